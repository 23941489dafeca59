// The console: print items on the screen and on files, the keyboard answer
// as it asks it, and the one ending path with its reports.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include "support/test_console.h"

namespace tarnova {
namespace {

using testing::TestConsole;

// Runs f and hands back the RunEnd it throws, which is how the console leaves a run. An exception
// of another type passes through and fails the test by itself.
template <typename F>
RunEnd endingOf(F&& f) {
  try {
    f();
  } catch (const RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the run did not end";
  // Reached only when f returned normally. The failure is already recorded, so this value just
  // lets the caller go on.
  return RunEnd::complete();
}

struct FitCase {
  int column;  // cursor column before the item
  std::size_t length;
  // True when the item must start at column 1 of the row below.
  bool newRowFirst;
};

// Names the case in test names and failure messages.
void PrintTo(const FitCase& c, std::ostream* os) { *os << "column " << c.column << ", length " << c.length; }

class FitRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRule, StartsANewRowOnlyWhenTheItemDoesNotFit) {
  const FitCase& c = GetParam();
  TestConsole t;
  // Row 3 leaves a free row beneath, where a moved item shows up, and its cells are empty before
  // the item is printed.
  t.screen.locate(3, c.column);
  t.console.printString(Console::kScreen, std::string(c.length, 'x'), End::Semicolon);
  // An item fits when column + length - 1 is at most 80. From column 41, 40 characters end at 80
  // and stay, while 41 would need column 81 and move. At column 1 a new row would gain nothing, so
  // even 300 characters start there.
  EXPECT_EQ(t.screen.cell(3, c.column) == 'x', !c.newRowFirst) << "column " << c.column << ", length " << c.length;
  if (c.newRowFirst) {
    EXPECT_EQ(t.screen.cell(4, 1), 'x');
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FitRule,
                         ::testing::Values(FitCase{1, 300, false},  // never from column 1
                                           FitCase{2, 79, false}, FitCase{2, 80, true}, FitCase{41, 40, false},
                                           FitCase{41, 41, true}, FitCase{80, 1, false}, FitCase{80, 2, true},
                                           FitCase{2, 256, true}));
// clang-format on

TEST(Printing, IntegerItemsHaveASignAndATrailingBlank) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, " 0 "}, {123, " 123 "}, {-5, "-5 "}, {32767, " 32767 "}, {40000, " 40000 "}, {-32768, "-32768 "}};
  for (const auto& [value, text] : cases) {
    // Each value gets a fresh console, so the item starts at row 1, column 1, and the file name is
    // unused.
    TestConsole t;
    t.console.printInteger(Console::kScreen, value, End::Semicolon);
    std::string shown(t.screen.rowAt(1).begin(), t.screen.rowAt(1).begin() + static_cast<long>(text.size()));
    EXPECT_EQ(shown, text) << value;
    // The trailing blank counts as printed: " 123 " has five characters and leaves the cursor in
    // column 6. Reading the cells alone could not tell that blank from an empty cell.
    EXPECT_EQ(t.screen.column(), static_cast<int>(text.size()) + 1) << value;
    t.console.openOutput(2, "OUT.BAS");
    t.console.printInteger(2, value, End::Statement);
    // Concluding the run closes the file, which puts the end mark in it; the contents are compared
    // only after that.
    t.console.conclude(RunEnd::complete());
    // The three bytes beyond the text are CR, LF and the end mark 0x1a. A file gets the same sign
    // place and trailing blank as the screen.
    EXPECT_EQ(t.host.contents("OUT.BAS").substr(0, text.size() + 3), text + "\r\n\x1a") << value;
  }
}

TEST(Printing, IntegerItemsCountTheirBlankInTheFitRule) {
  TestConsole t;
  t.screen.locate(3, 78);
  t.console.printInteger(Console::kScreen, 5, End::Semicolon);  // 3 cells: 78 to 80
  EXPECT_EQ(t.screen.cell(3, 79), '5');
  // Three cells from column 79 would reach column 81, so the item moves to row 6. Its blank for
  // the sign takes column 1 and the digit column 2.
  t.screen.locate(5, 79);
  t.console.printInteger(Console::kScreen, 5, End::Semicolon);
  EXPECT_EQ(t.screen.cell(6, 2), '5');
}

TEST(Printing, StatementEndIsCROnTheScreenAndCRLFInAFile) {
  TestConsole t;
  t.console.openOutput(2, "OUT.BAS");
  // On the screen a string that does not fit starts a new row. In a file the next item, AB, must
  // follow directly on the hundred letters.
  t.console.printString(2, std::string(100, 'y'), End::Semicolon);  // files have no width
  t.console.printString(2, "AB", End::Statement);
  t.console.printEnd(2);
  t.console.printString(Console::kScreen, "AB", End::Statement);
  // The line end after AB has already moved the cursor to row 2, so this one leaves that row empty
  // and C lands on row 3.
  t.console.printEnd(Console::kScreen);
  t.console.printString(Console::kScreen, "C", End::Statement);
  EXPECT_EQ(t.rows(), (std::vector<std::string>{"AB", "", "C"}));
  // endRun does not return: it throws the ending, which is then passed to conclude, as a normal
  // end with status 0.
  const RunEnd end = endingOf([&] { t.console.endRun(); });
  EXPECT_EQ(t.console.conclude(end), 0);
  std::string expected = std::string(100, 'y') + "AB\r\n\r\n\x1a";
  // The text is 100 + 2 letters, two line ends of 2 bytes and the end mark, 107 bytes in all. Zero
  // bytes fill it up to 128, so the file's size has to match as well.
  expected.resize(128, '\0');
  EXPECT_EQ(t.host.contents("OUT.BAS"), expected);
}

TEST(Printing, StringItemsSendControlBytesThroughTheScreenRules) {
  // The string is in two pieces because a hex escape takes in each hex digit that follows it. D is
  // one, so without the split the last control byte and the D would be read as a single escape.
  TestConsole t;
  // Tab to column 9, CR to row 2, then three steps left: back to row 1, column 79.
  t.console.printString(Console::kScreen,
                        "A\tB\rC\x1d\x1d\x1d"
                        "D",
                        End::Semicolon);
  // A stands in column 1 and B in column 9, after the tab. Filling up to 78 blanks puts the D
  // added below in column 79, where the three steps left end.
  std::string first = "A       B";
  first.resize(78, ' ');
  EXPECT_EQ(t.rows(), (std::vector<std::string>{first + "D", "C"}));
}

TEST(Printing, ChannelErrors) {
  TestConsole t;
  t.host.put("IN.BAS", "x");
  // Channel 2 has not been opened, which is a bad number. Channel 1 below is open, but for
  // reading, so printing to it is a bad mode instead.
  EXPECT_EQ(endingOf([&] { t.console.printString(2, "x", End::Statement); }).code, ErrorCode::BadFileNumber);
  t.console.openInput(1, "IN.BAS");
  EXPECT_EQ(endingOf([&] { t.console.printString(1, "x", End::Statement); }).code, ErrorCode::BadFileMode);
  EXPECT_EQ(endingOf([&] { t.console.atEnd(2); }).code, ErrorCode::BadFileNumber);
}

TEST(Printing, LocateChecksItsRange) {
  // Rows run from 1 to 25 and columns from 1 to 80. Each pair breaks one limit by one and keeps
  // the other value in range.
  for (const std::pair<int, int>& place : std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    TestConsole t;
    EXPECT_EQ(endingOf([&] { t.console.locate(place.first, place.second); }).code, ErrorCode::IllegalFunctionCall);
  }
  TestConsole t;
  // The far corner must still be accepted, so the limits themselves belong to the range.
  t.console.locate(25, 80);
  EXPECT_EQ(t.screen.row(), 25);
}

TEST(KeyboardAnswer, WritesTheQuestionMarkAndReturnsTheValue) {
  TestConsole t;
  t.console.printString(Console::kScreen, "Name: ", End::Semicolon);
  // The answer is queued before it is asked for, as askString reads the line within the call.
  t.keyboard.line("  \"A,B\"  ");
  EXPECT_EQ(t.console.askString(), "A,B");
  // The screen shows the line as typed, with its leading blanks and quotes, though the value
  // returned has neither. The first of the three blanks after the question mark belongs to the
  // prompt.
  EXPECT_EQ(t.rows(), std::vector<std::string>{"Name: ?   \"A,B\""});
  EXPECT_EQ(t.screen.row(), 2);
}

TEST(KeyboardAnswer, MalformedAnswersAreAskedAgain) {
  TestConsole t;
  t.console.printString(Console::kScreen, "Q", End::Semicolon);
  t.keyboard.line("A,B");
  t.keyboard.line("\"X\"Y");
  t.keyboard.line("OK");
  EXPECT_EQ(t.console.askString(), "OK");
  // Only the question is put again: the Q printed by the caller stays on the first row, and the
  // later rows begin with the question mark. Each refused answer uses up one queued line, so the
  // third is the one returned.
  EXPECT_EQ(t.rows(), (std::vector<std::string>{"Q? A,B", "?Redo from start", "? \"X\"Y", "?Redo from start", "? OK"}));
}

TEST(KeyboardAnswer, ExhaustedInputEndsWithTheBreak) {
  TestConsole t;
  // No line is queued, so the keyboard is at its end as soon as the question mark is written.
  const RunEnd end = endingOf([&] { t.console.askString(); });
  EXPECT_EQ(end.kind, RunEnd::Kind::Break);
  // 130 is 128 plus 2, the number of SIGINT, the status shells give for a program stopped from the
  // keyboard.
  EXPECT_EQ(t.console.conclude(end), 130);
  EXPECT_EQ(t.rows(), (std::vector<std::string>{"?", "*Break*"}));
}

TEST(Ending, ReportsQuoteTheStatementAndCloseTheOutput) {
  struct Case {
    RunEnd end;
    std::vector<std::string> rows;
    int status;
  };
  const std::vector<Case> cases{
      {RunEnd::failure(ErrorCode::DiskFull), {"text", "Disk full in line 410"}, 1},
      {RunEnd::stop(), {"text", "STOP in line 410"}, 1},
      {RunEnd::complete(), {"text"}, 0},
  };
  for (const Case& c : cases) {
    TestConsole t;
    t.console.openOutput(2, "OUT.BAS");
    t.console.printString(2, "line", End::Statement);
    t.console.printString(Console::kScreen, "text", End::Semicolon);
    // Reports quote the statement set last, so it must be set before the run is concluded. The
    // normal end prints no report and leaves the number unused.
    t.console.setStatement(410);
    EXPECT_EQ(t.console.conclude(c.end), c.status);
    EXPECT_EQ(t.rows(), c.rows);
    // Failure reports end with a line end and a further one; the normal end with one.
    EXPECT_EQ(t.screen.row(), c.status == 0 ? 2 : 4);
    // The output gets its end mark after a failure or a stop as well as after a normal end, so all
    // three endings must close it in full.
    EXPECT_EQ(t.host.contents("OUT.BAS").substr(0, 7), "line\r\n\x1a");
    EXPECT_EQ(t.host.openHandles(), 0);
  }
}

TEST(Ending, EveryCodeIsReportedWithItsMessage) {
  // clang-format off
  const std::vector<std::pair<ErrorCode, std::string>> reports{
      {ErrorCode::IllegalFunctionCall, "Illegal function call in line 170"},
      {ErrorCode::OutOfMemory, "Out of memory in line 170"},
      {ErrorCode::OutOfStringSpace, "Out of string space in line 170"},
      {ErrorCode::BadFileNumber, "Bad file number in line 170"},
      {ErrorCode::FileNotFound, "File not found in line 170"},
      {ErrorCode::BadFileMode, "Bad file mode in line 170"},
      {ErrorCode::FileAlreadyOpen, "File already open in line 170"},
      {ErrorCode::DeviceIOError, "Device I/O Error in line 170"},
      {ErrorCode::DiskFull, "Disk full in line 170"},
      {ErrorCode::TooManyFiles, "Too many files in line 170"},
      {ErrorCode::DeviceUnavailable, "Device Unavailable in line 170"},
      {ErrorCode::DiskWriteProtect, "Disk Write Protect in line 170"},
      {ErrorCode::DiskNotReady, "Disk not Ready in line 170"},
      {ErrorCode::DiskMediaError, "Disk Media Error in line 170"},
  };
  // clang-format on
  for (const auto& [code, report] : reports) {
    // A console has one ending, so each code needs its own.
    TestConsole t;
    // With the cursor behind the Q, the report has to begin a new row; otherwise it would be
    // joined to the Q.
    t.console.printString(Console::kScreen, "Q", End::Semicolon);
    t.console.setStatement(170);
    EXPECT_EQ(t.console.conclude(RunEnd::failure(code)), 1) << report;
    // A line end, the report and its line end, then one more line end.
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Q", report})) << report;
    EXPECT_EQ(t.screen.row(), 4) << report;
  }
}

TEST(Ending, AFailureWhileClosingAtTheEndIsReported) {
  TestConsole t;
  t.console.openOutput(2, "OUT.BAS");
  // The fault is set after the file is opened, so that opening succeeds and the first failure
  // comes when the file is closed.
  t.host.writeFault = testing::failing(ErrorCode::DiskFull);
  t.host.writeFaultAt = 0;
  t.console.setStatement(460);
  // The run itself went well, but its output was not saved, so the status must change from 0 to 1.
  EXPECT_EQ(t.console.conclude(RunEnd::complete()), 1);
  // Row 1 empty, the line end of the normal end, then the report's own line end.
  EXPECT_EQ(t.rows(), (std::vector<std::string>{"", "", "Disk full in line 460"}));
  // The failed write leaves nothing behind, not even the end mark.
  EXPECT_EQ(t.host.contents("OUT.BAS"), "");
}

TEST(Ending, AnOutputThatCannotBeClosedAfterAnyEndingIsOneMoreReport) {
  // The disk fills with the last record, the one with the end mark: the
  // file stays without it, and the screen says so after the first report.
  struct Case {
    RunEnd end;
    std::vector<std::string> rows;
    int status;
  };
  const std::vector<Case> cases{
      {RunEnd::stop(), {"text", "STOP in line 340", "", "", "Disk full in line 340"}, 1},
      {RunEnd::failure(ErrorCode::IllegalFunctionCall),
       {"text", "Illegal function call in line 340", "", "", "Disk full in line 340"},
       1},
      {RunEnd::brk(SIGINT), {"text", "*Break*", "", "Disk full in line 340"}, 130},
      {RunEnd::brk(0), {"text", "*Break*", "", "Disk full in line 340"}, 130},
      {RunEnd::bySignal(SIGTERM), {"text", "Disk full in line 340"}, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    TestConsole t;
    t.console.openOutput(Console::kOutputFile, "OUT.BAS");
    // These 8 bytes with the line end do not fill a 128-byte record, so they are held back and
    // written only at the close. That is why printing succeeds here and the fault strikes during
    // conclude.
    t.console.printString(Console::kOutputFile, "10 END", End::Statement);
    t.console.printString(Console::kScreen, "text", End::Semicolon);
    t.host.writeFault = testing::failing(ErrorCode::DiskFull);
    t.console.setStatement(340);
    // The status is that of the first ending, whatever the close does: 130 after a break, and 128
    // + 15 = 143 after SIGTERM. The second row serves as the label of a case, so each needs at
    // least two rows.
    EXPECT_EQ(t.console.conclude(c.end), c.status) << c.rows[1];
    // An ending by signal has no report of its own, so the disk error is the only one. After a
    // stop or an error two empty rows come before it, after a break just one.
    EXPECT_EQ(t.rows(), c.rows);
    // The ending stays what it was: a signal still ends the program.
    EXPECT_EQ(t.console.outcome().kind, c.end.kind) << c.rows[1];
    EXPECT_EQ(t.console.outcome().signal, c.end.signal) << c.rows[1];
    EXPECT_EQ(t.host.contents("OUT.BAS"), "") << c.rows[1];
    // The handle must be given back even though the last write failed.
    EXPECT_EQ(t.host.openHandles(), 0) << c.rows[1];
  }
}

}  // namespace
}  // namespace tarnova
