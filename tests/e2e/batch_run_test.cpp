// Whole runs of the built program in batch mode: every row of the transcript
// and every byte of the output file, for a normal run and for each way a run
// can fail.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;
using testing::letters;
// The end mark as a string, so that it can be joined to other strings and searched for in expected
// bytes.
const std::string kEndMark(1, testing::kEndMark);

/// The output file's bytes for these lines: each with an empty line after
/// it, one end mark, zero filler to a whole record.
std::string outputFile(const std::vector<std::string>& lines) {
  std::string bytes;
  // The first line end closes the line and the second makes the empty line, so "10 X" takes 4 + 2
  // + 2 = 8 bytes before the end mark.
  for (const std::string& line : lines) bytes += line + kCRLF + kCRLF;
  return testing::closedWithEndMark(bytes);
}

/// The transcript up to the empty row before the first echoed line.
std::vector<std::string> dialogue(const std::string& source, const std::string& output, bool extension) {
  std::vector<std::string> rows{"", "Enter the name of the source Basic program: ? " + source};
  // This row is expected when the program itself added the extension; the question's row above
  // still shows the name as it was typed.
  if (extension) rows.push_back("\".BAS\" EXTENSION ASSUMED FOR SOURCE...");
  rows.push_back("");
  rows.push_back("Enter the name of the output file: ? " + output);
  rows.push_back("");
  return rows;
}

// Joins blocks of expected rows in reading order. The first operand is taken by value and
// extended, so the caller's rows stay unchanged. A bare braced list cannot be an operand, which is
// why callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The count comes with its leading blank, as in " 3", so the finished row has two blanks after
// "lines". The source is given with any extension the program added.
std::vector<std::string> report(const std::string& lines, const std::string& source, const std::string& output) {
  return {"", "Total lines " + lines, "Program " + source + " has been edited and placed in file " + output};
}

// Two of the three lines are 79 characters long and must be broken: 7 + 72 for the REM line and 11
// + 1 + 66 + 1 for the literal. The transcript shows five rows, but the count stays at 3 because
// it counts source lines.
TEST(BatchRun, WrapsLongLinesAndReportsTheCount) {
  ScratchDir dir;
  const std::string rem = "20 REM " + letters(72);
  const std::string literal = "30 PRINT X;\"" + letters(66) + "\"";
  dir.write("PROG.bas", "10 PRINT \"HELLO\"" + kCRLF + rem + kCRLF + literal + kCRLF + kEndMark);
  const RunResult run = runBatch(dir, "PROG\nOUT.BAS\n");
  EXPECT_EQ(run.status, 0);
  expectSameRows(dialogue("PROG", "OUT.BAS", true) +
                     std::vector<std::string>{"10 PRINT \"HELLO\"", "20 REM", "   " + letters(72), "30 PRINT X;",
                                              "   \"" + letters(66) + "\""} +
                     report(" 3", "PROG.bas", "OUT.BAS"),
                 run.transcript);
  // A break is written as blanks inside the same line, not as a line end. The blanks fill the
  // 80-column row and indent the next one by 3: 7 + 76 = 83 for the REM line, 11 + 72 = 83 for the
  // PRINT line.
  expectSameBytes(outputFile({"10 PRINT \"HELLO\"", "20 REM " + std::string(76, ' ') + letters(72),
                              "30 PRINT X;" + std::string(72, ' ') + "\"" + letters(66) + "\""}),
                  dir.read("OUT.BAS"), "OUT.BAS");
}

TEST(BatchRun, ANameWithItsExtensionIsTakenAsItIs) {
  ScratchDir dir;
  dir.write("A.BAS", "10 END" + kCRLF);
  const RunResult run = runBatch(dir, "A.BAS\r\nB\r\n");  // CR LF answers work too
  EXPECT_EQ(run.status, 0);
  expectSameRows(dialogue("A.BAS", "B", false) + std::vector<std::string>{"10 END"} + report(" 1", "A.BAS", "B"),
                 run.transcript);
  expectSameBytes(outputFile({"10 END"}), dir.read("B"), "B");
}

TEST(BatchRun, AnEmptySourceGivesAnEmptyProgram) {
  // No bytes at all, an end mark alone, and an end mark with text behind it must all count as zero
  // lines; whatever follows the mark is not read as program text.
  for (const std::string& source : {std::string(), kEndMark, kEndMark + "10 IGNORED" + kCRLF}) {
    ScratchDir dir;
    dir.write("E.BAS", source);
    const RunResult run = runBatch(dir, "E.BAS\nO\n");
    EXPECT_EQ(run.status, 0);
    expectSameRows(dialogue("E.BAS", "O", false) + report(" 0", "E.BAS", "O"), run.transcript);
    expectSameBytes(outputFile({}), dir.read("O"), "O");
  }
}

TEST(BatchRun, ASourceWithoutEndMarkEndsAtItsLastByte) {
  // Lengths around a record boundary; no zero byte may appear after the data.
  for (std::size_t total : {127u, 128u, 129u, 200u, 255u, 256u, 257u}) {
    ScratchDir dir;
    std::string source;
    std::vector<std::string> lines;
    // Each full line takes 12 bytes, 10 of text and 2 for the line end. Keeping just the first
    // digit of the index holds that length once the index reaches 10.
    while (source.size() + 12 <= total) {
      lines.push_back("10 PRINT " + std::to_string(lines.size()).substr(0, 1));
      source += lines.back() + kCRLF;
    }
    // The rest must not be empty, since the count below adds one for it: 127 bytes give 10 full
    // lines and 7 letters. A new total must therefore not be a multiple of 12.
    const std::string last(total - source.size(), 'Z');  // a last line without line feed
    source += last;
    ASSERT_EQ(source.size(), total);
    dir.write("S.BAS", source);
    const RunResult run = runBatch(dir, "S.BAS\nO\n");
    EXPECT_EQ(run.status, 0) << total;
    // The last line gets only the statement end after its own bytes.
    std::string expected = outputFile(lines);
    // The unfinished line goes in front of the end mark with a single line end and no empty line
    // after it. That moves the mark, so the filler is measured again to the next multiple of 128:
    // a mark at offset 149 gives 256 bytes.
    expected.insert(expected.find(kEndMark), last + kCRLF);
    expected.resize((expected.find(kEndMark) + 128) / 128 * 128, '\0');
    expectSameBytes(expected, dir.read("O"), "source of " + std::to_string(total) + " bytes");
    // The line feed in the searched text keeps a count of 11 from matching a longer number that
    // starts with 11.
    EXPECT_EQ(run.transcript.find("Total lines  " + std::to_string(lines.size() + 1) + "\n") != std::string::npos, true)
        << run.transcript;
  }
}

TEST(BatchRun, RedoFromStartAsksAgain) {
  ScratchDir dir;
  dir.write("A.BAS", "1" + kCRLF);
  // The comma makes the first answer malformed, so the question returns as a bare question mark.
  // The second answer is echoed with its leading blanks and quotes, yet the file opened and
  // reported is plain A.BAS.
  const RunResult run = runBatch(dir, "A,B\n  \"A.BAS\"  \nO\n");
  EXPECT_EQ(run.status, 0);
  expectSameRows(std::vector<std::string>{"", "Enter the name of the source Basic program: ? A,B", "?Redo from start",
                                          "?   \"A.BAS\"", "", "Enter the name of the output file: ? O", "", "1"} +
                     report(" 1", "A.BAS", "O"),
                 run.transcript);
}

TEST(BatchRun, ExhaustedInputEndsWithTheBreakReport) {
  struct Case {
    std::string input;
    std::vector<std::string> rows;
  };
  // The break row follows the open question directly, without the empty row that comes before a
  // failure report.
  const std::vector<Case> cases{
      {"", {"", "Enter the name of the source Basic program: ?", "*Break*"}},
      {"A.BAS\n",
       {"", "Enter the name of the source Basic program: ? A.BAS", "", "Enter the name of the output file: ?",
        "*Break*"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("A.BAS", "1" + kCRLF);
    const RunResult run = runBatch(dir, c.input);
    EXPECT_EQ(run.status, 130);
    expectSameRows(c.rows, run.transcript);
  }
}

// Serves failures that come after both questions were answered. With no echoes, two empty rows
// stand before the report: the one that ends the dialogue and the one that belongs to the report.
std::vector<std::string> failureAfterDialogue(const std::string& source, const std::string& output, bool extension,
                                              const std::vector<std::string>& echoes, const std::string& report) {
  return dialogue(source, output, extension) + echoes + std::vector<std::string>{"", report};
}

std::string ninetyNineCharacterLiteralLine() {
  std::string literal;
  // Nine groups of ten letters and a blank make the 99 characters between the quotes.
  for (int group = 0; group < 9; ++group) literal += letters(10) + " ";
  std::string line = "100 PRINT \"" + literal + "\"";
  // Appends :A=1 to :M=13, which is 9 * 4 + 4 * 5 = 56 characters. With 11 before the literal, 99
  // in it and the closing quote, the line is 167 long.
  for (int i = 0; i < 13; ++i) line += ":" + std::string(1, static_cast<char>('A' + i)) + "=" + std::to_string(i + 1);
  return line;
}

// One failing run. The source text is stored as S.BAS whatever the answers say, so a case for a
// missing source just names another file.
struct FailureCase {
  const char* what;
  std::string answers;
  std::string source;  // S.BAS
  std::vector<std::string> rows;
  std::string output;  // OUT.BAS afterwards; empty when it must not exist
};

// Names the case in test names and failure messages.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own; each case gets a fresh scratch directory in the test body, so cases
// cannot affect each other.
class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndWithTheirReportAndStatus1) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  dir.write("S.BAS", c.source);
  const RunResult run = runBatch(dir, c.answers);
  EXPECT_EQ(run.status, 1) << c.what;
  expectSameRows(c.rows, run.transcript);
  expectSameBytes(c.source, dir.read("S.BAS"), std::string(c.what) + ": the source must stay untouched");
  // An output that was opened holds at least an end mark, even with no lines in it, so the empty
  // string is free to mean that there is no file.
  if (c.output.empty()) {
    EXPECT_FALSE(dir.exists("OUT.BAS")) << c.what;
  } else {
    expectSameBytes(c.output, dir.read("OUT.BAS"), std::string(c.what) + ": OUT.BAS");
  }
}

// One short line that passes unchanged. Put before a failing line, it shows that work done before
// the failure is kept and the output is still closed properly.
const std::string kSmall = "10 X" + kCRLF;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        FailureCase{"a source name under four characters", "S\n", kSmall,
                    {"", "Enter the name of the source Basic program: ? S", "", "Illegal function call in line 110"},
                    ""},
        FailureCase{"an empty source name", "\n", kSmall,
                    {"", "Enter the name of the source Basic program: ?", "", "Illegal function call in line 110"},
                    ""},
        FailureCase{"a short extension gets a second dot", "TEST.B\nOUT.BAS\n", kSmall,
                    failureAfterDialogue("TEST.B", "OUT.BAS", true, {}, "Bad file number in line 170"), ""},
        FailureCase{"a directory in the name", "../S.BAS\nOUT.BAS\n", kSmall,
                    failureAfterDialogue("../S.BAS", "OUT.BAS", false, {}, "Bad file number in line 170"), ""},
        FailureCase{"a missing source", "NONE.BAS\nOUT.BAS\n", kSmall,
                    failureAfterDialogue("NONE.BAS", "OUT.BAS", false, {}, "File not found in line 170"), ""},
        FailureCase{"a malformed output name", "S.BAS\nOUT.BAS.X\n", kSmall,
                    failureAfterDialogue("S.BAS", "OUT.BAS.X", false, {}, "Bad file number in line 180"), ""},
        FailureCase{"the source as output", "S.BAS\nS.BAS\n", kSmall,
                    failureAfterDialogue("S.BAS", "S.BAS", false, {}, "File already open in line 180"), ""},
        FailureCase{"the source on another drive", "S.BAS\nb:S.BAS\n", kSmall,
                    failureAfterDialogue("S.BAS", "b:S.BAS", false, {}, "File already open in line 180"), ""},
        FailureCase{"the keyboard as output", "S.BAS\nKYBD:\n", kSmall,
                    failureAfterDialogue("S.BAS", "KYBD:", false, {}, "Bad file mode in line 180"), ""},
        FailureCase{"a serial port as output", "S.BAS\nCOM1:\n", kSmall,
                    failureAfterDialogue("S.BAS", "COM1:", false, {}, "Device Unavailable in line 180"), ""},
        FailureCase{"79 letters stop the run", "S.BAS\nOUT.BAS\n", kSmall + letters(79) + "MORE" + kCRLF,
                    failureAfterDialogue("S.BAS", "OUT.BAS", false, {"10 X"}, "STOP in line 340"),
                    outputFile({"10 X"})},
        FailureCase{"a break row count past the line", "S.BAS\nOUT.BAS\n",
                    kSmall + ninetyNineCharacterLiteralLine() + kCRLF + "20 END" + kCRLF,
                    failureAfterDialogue("S.BAS", "OUT.BAS", false, {"10 X"}, "Illegal function call in line 360"),
                    outputFile({"10 X"})}));
// clang-format on

TEST(BatchRun, ALineOfTwentyThousandBytesRunsOutOfStringSpace) {
  ScratchDir dir;
  // Grows by 4 bytes a step from 2, so it stops at 22002. It has break points throughout, which
  // means that the length alone ends the run and not a missing place to break.
  std::string line = "20";
  while (line.size() < 22000) line += " A+B";
  dir.write("S.BAS", kSmall + line);
  const RunResult run = runBatch(dir, "S.BAS\nOUT.BAS\n");
  EXPECT_EQ(run.status, 1);
  expectSameRows(failureAfterDialogue("S.BAS", "OUT.BAS", false, {"10 X"}, "Out of string space in line 370"),
                 run.transcript);
  // The line that failed leaves neither an echo nor any bytes; the line before it remains,
  // followed by the end mark.
  expectSameBytes(outputFile({"10 X"}), dir.read("OUT.BAS"), "OUT.BAS");
}

TEST(BatchRun, ALinkToTheSourceIsNeverReplaced) {
  ScratchDir dir;
  dir.write("S.BAS", kSmall);
  // A symbolic link and a hard link both lead to the source under another name, so comparing names
  // is not enough to notice that the output would overwrite it.
  ASSERT_EQ(::symlink("S.BAS", dir.file("LINK.BAS").c_str()), 0);
  ASSERT_EQ(::link(dir.file("S.BAS").c_str(), dir.file("HARD.BAS").c_str()), 0);
  // Both runs share one directory, which works because a refused run must leave the source as it
  // was; the bytes are compared after each.
  for (const std::string output : {"LINK.BAS", "HARD.BAS"}) {
    const RunResult run = runBatch(dir, "S.BAS\n" + output + "\n");
    EXPECT_EQ(run.status, 1);
    expectSameRows(failureAfterDialogue("S.BAS", output, false, {}, "File already open in line 180"), run.transcript);
    expectSameBytes(kSmall, dir.read("S.BAS"), "the source through " + output);
  }
}

TEST(BatchRun, AnExistingOutputIsReplaced) {
  ScratchDir dir;
  dir.write("S.BAS", kSmall);
  // Longer than the single 128-byte record that replaces it, so any old bytes left behind the new
  // end would show in the comparison.
  dir.write("OUT.BAS", std::string(1000, 'o'));
  const RunResult run = runBatch(dir, "S.BAS\nOUT.BAS\n");
  EXPECT_EQ(run.status, 0);
  expectSameBytes(outputFile({"10 X"}), dir.read("OUT.BAS"), "OUT.BAS");
}

TEST(BatchRun, AFullDiskIsReportedByTheStatementThatWrote) {
  // Every write to this device fails for lack of space, which stands in for a full disk. Systems
  // without it skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  {
    // Nothing reaches a record before the end: the last record fails on closing.
    ScratchDir dir;
    dir.write("S.BAS", kSmall);
    // An output name with a directory in it is refused, so the device is reached through a link
    // with a plain name.
    ASSERT_EQ(::symlink("/dev/full", dir.file("FULL.BAS").c_str()), 0);
    const RunResult run = runBatch(dir, "S.BAS\nFULL.BAS\n");
    EXPECT_EQ(run.status, 1);
    // The 8 bytes and the end mark stay below one record, so the success report is already on
    // screen when closing fails.
    expectSameRows(dialogue("S.BAS", "FULL.BAS", false) + std::vector<std::string>{"10 X"} +
                       report(" 1", "S.BAS", "FULL.BAS") + std::vector<std::string>{"", "", "Disk full in line 460"},
                   run.transcript);
  }
  {
    // The line that completes the first record fails; the lines before it were shown.
    ScratchDir dir;
    std::string source;
    std::vector<std::string> echoes;
    for (int i = 0; i < 12; ++i) {
      const std::string line = "10 PRINT " + std::to_string(i % 10);  // 14 bytes in the file
      source += line + kCRLF;
      // Nine lines fill 126 of the record's 128 bytes and the tenth crosses the edge. Its write
      // fails before its echo, so nine rows are expected although the source has twelve lines.
      if (i < 9) echoes.push_back(line);
    }
    dir.write("S.BAS", source);
    ASSERT_EQ(::symlink("/dev/full", dir.file("FULL.BAS").c_str()), 0);
    const RunResult run = runBatch(dir, "S.BAS\nFULL.BAS\n");
    EXPECT_EQ(run.status, 1);
    expectSameRows(failureAfterDialogue("S.BAS", "FULL.BAS", false, echoes, "Disk full in line 410"), run.transcript);
  }
}

// `cat prog.bas | tarnova > out` runs the dialogue with program lines as its
// answers, as it always would; then one line on standard error says how a
// program is edited from standard input. Names, even odd ones, get no word.
TEST(BatchRun, AProgramGivenAsTheAnswersGetsAHint) {
  const std::string hint =
      "tarnova: standard input holds a program, not the answers to the two questions; to edit a program from "
      "standard input: tarnova - (or tarnova --plain -)\n";
  struct Case {
    const char* answers;
    bool hinted;
  };
  // A leading number alone brings no hint: 10.BAS and 1ABC also start with digits but can be
  // names. Neither file exists here, so a failed run by itself must stay silent as well.
  const Case cases[] = {
      {"10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n", true},
      {"100REM CRUNCHED AND LONGER THAN A NAME\n", true},
      {"S.BAS\nO.BAS\n", false},
      {"10.BAS\nO.BAS\n", false},
      {"1ABC\nO.BAS\n", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", "10 END" + kCRLF);
    // The launch is set up by hand so that standard error lands in a file of its own. That file
    // must hold exactly the hint or nothing; the exit status is not compared, as some of these
    // runs fail and others succeed.
    testing::Launch launch;
    launch.binary = TARNOVA_BINARY;
    launch.directory = dir.path();
    launch.input = testing::Stream::bytes(c.answers);
    launch.output = testing::Stream::path(dir.file(".stdout"));
    launch.error = testing::Stream::path(dir.file(".stderr"));
    testing::run(launch);
    EXPECT_EQ(dir.read(".stderr"), c.hinted ? hint : "") << c.answers;
  }
}

}  // namespace
}  // namespace tarnova::e2e
