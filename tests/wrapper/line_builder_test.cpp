#include "wrapper/line_builder.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/test_console.h"

namespace tarnova {
namespace {

using testing::TestConsole;

const std::string kCRLF = "\r\n";

// A line builder writing to OUT.BAS, fed whole sources.
struct Builder {
  TestConsole t;
  LineBuilder builder{t.console, fillBreakClassTable()};
  std::optional<RunEnd> ending;

  Builder() {
    t.console.openOutput(2, "OUT.BAS");
    builder.startWrapState();
  }
  /// Feeds every byte; stops at the first ending.
  Builder& feed(const std::string& bytes, bool finish = true) {
    try {
      for (char c : bytes) builder.acceptByte(static_cast<std::uint8_t>(c));
      if (finish) builder.finishSource();
    } catch (const RunEnd& end) {
      ending = end;
    }
    return *this;
  }
  /// The output file's text before its end mark.
  std::string output() {
    t.console.conclude(ending.value_or(RunEnd::complete()));
    const std::string all = t.host.contents("OUT.BAS");
    return all.substr(0, all.rfind('\x1a'));
  }
};

std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST(LineBuilder, ShortLinesAreCopiedWithAnEmptyLineAfterEach) {
  Builder b;
  const std::string remLine = "10 REM " + letters(71);  // 78 bytes: never broken
  b.feed(remLine + kCRLF + "20 END" + kCRLF);
  EXPECT_EQ(b.builder.lineCount(), 2);
  EXPECT_EQ(b.t.rows(), (std::vector<std::string>{remLine, "20 END"}));
  EXPECT_EQ(b.output(), remLine + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF);
}

struct BreakCase {
  const char* what;
  std::string before;   // earlier lines, so indentColumn starts at 1
  std::string line;     // without its line end
  std::string wrapped;  // the line as written, without its line end
  std::int16_t column;  // column after the last byte of `line`
};

// Names the case in test names and failure messages.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.what; }

class Breaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Breaks, InsertBlanksAfterTheNearestBreakPoint) {
  const BreakCase& c = GetParam();
  Builder b;
  b.feed(c.before + c.line, false);
  ASSERT_FALSE(b.ending) << c.what;
  EXPECT_EQ(b.builder.state().column, c.column) << c.what;
  b.feed(kCRLF);
  const std::string out = b.output();
  EXPECT_EQ(out.substr(out.size() - c.wrapped.size() - 4), c.wrapped + kCRLF + kCRLF) << c.what;
}

const std::string kLetters72 = letters(72);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Breaks,
    ::testing::Values(
        // The 79th byte triggers the break; the search stops at the blank after REM.
        BreakCase{"79-byte REM line", "", "10 REM " + kLetters72,
                  "10 REM " + std::string(76, ' ') + kLetters72, 76},
        // indentColumn 4; the 77th byte is a blank: K = 77, W = 7.
        BreakCase{"blank as 77th byte", "", "100 " + letters(72) + " XY" + "Z",
                  "100 " + letters(72) + " " + std::string(7, ' ') + "XYZ", 8},
        // K = 79 and W = indentColumn + 1.
        BreakCase{"79th byte a blank", "", "10 " + letters(75) + " " + "Q",
                  "10 " + letters(75) + " " + std::string(4, ' ') + "Q", 4 + 1},
        BreakCase{"semicolon as 79th byte of the first line", "", letters(78) + ";" + "MORE",
                  letters(78) + ";" + std::string(1, ' ') + "MORE", 1 + 4},
        BreakCase{"semicolon as 79th byte of a later line", "1" + kCRLF, letters(78) + ";" + "MORE",
                  letters(78) + ";" + std::string(2, ' ') + "MORE", 2 + 4},
        // The literal is moved whole even though its closing quote is byte 79.
        BreakCase{"literal ending in column 79", "", "10 PRINT X;\"" + letters(66) + "\"",
                  "10 PRINT X;" + std::string(72, ' ') + "\"" + letters(66) + "\"", 72},
        BreakCase{"dollar sign permits a break", "", "10 A$" + letters(74) + "B",
                  "10 A$" + std::string(78, ' ') + letters(74) + "B", 79}));
// clang-format on

TEST(LineBuilder, RemLineOf79BytesKeepsItsState) {
  Builder b;
  b.feed("10 REM " + kLetters72, false);
  const WrapState& s = b.builder.state();
  EXPECT_EQ(s.indentColumn, 3);
  EXPECT_EQ(s.breakCount, 1);
  EXPECT_EQ(s.column, 76);
  EXPECT_EQ(s.lineBuffer.size(), 7u + 76u + 72u);
  b.feed(kCRLF);
  // Echo: row 1 ends with the blanks, row 2 holds the letters from column 4.
  EXPECT_EQ(b.t.rows(), (std::vector<std::string>{"10 REM", "   " + kLetters72}));
}

TEST(LineBuilder, SeventyNineLettersStopTheRunAt340) {
  Builder b;
  b.feed("10 X" + kCRLF + letters(79) + "MORE" + kCRLF);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
  EXPECT_EQ(b.t.console.statement(), 340);
  EXPECT_EQ(b.builder.lineCount(), 1);
  EXPECT_EQ(b.output(), "10 X" + kCRLF + kCRLF);
}

TEST(LineBuilder, ZeroBytesAreNeverBreakPoints) {
  Builder b;
  b.feed("10" + std::string(77, '\0'));
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
}

TEST(LineBuilder, NinetyNineCharacterLiteralEndsWithCode5At360) {
  std::string literal;
  for (int group = 0; group < 9; ++group) literal += letters(10) + " ";
  ASSERT_EQ(literal.size(), 99u);
  std::string line = "100 PRINT \"" + literal + "\"";
  for (int i = 0; i < 13; ++i) line += ":" + std::string(1, static_cast<char>('A' + i)) + "=" + std::to_string(i + 1);

  Builder b;
  // Feed up to the byte before the third break, watching the first two.
  std::vector<std::pair<long, std::int16_t>> breaks;  // buffer length before the break, W
  try {
    for (char c : line) {
      const std::int16_t before = b.builder.state().breakCount;
      b.builder.acceptByte(static_cast<std::uint8_t>(c));
      if (b.builder.state().breakCount != before) breaks.emplace_back(0, b.builder.state().column);
    }
    ADD_FAILURE() << "the run did not end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::Failure);
    EXPECT_EQ(end.code, ErrorCode::IllegalFunctionCall);
  }
  EXPECT_EQ(b.t.console.statement(), 360);
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_EQ(breaks[0].second, 74);  // K = 10, W = 74
  EXPECT_EQ(breaks[1].second, 80);  // K = 84, W = 80
  EXPECT_EQ(b.builder.state().breakCount, 3);
  // The failing byte is the equals sign of the thirteenth assignment, buffer byte 319.
  EXPECT_EQ(b.builder.state().lineBuffer.size(), 319u);
  EXPECT_EQ(b.builder.state().lineBuffer.back(), '=');
}

TEST(LineBuilder, BareLineFeedLinesEchoOnOneRow) {
  Builder b;
  b.feed("10 A\n20 B\n");
  EXPECT_EQ(b.t.rows(), std::vector<std::string>{"10 A20 B"});
  EXPECT_EQ(b.output(), "10 A\n" + kCRLF + "20 B\n" + kCRLF);
}

TEST(LineBuilder, EchoesObeyTheFitRule) {
  Builder b;
  // After an echo of 4 bytes without CR, 76 columns remain: 75 bytes and a CR
  // fit, 77 and a CR do not.
  b.feed("10 A\n" + letters(75) + kCRLF + "10 B\n" + "20 " + letters(74) + kCRLF);
  EXPECT_EQ(b.t.rows(), (std::vector<std::string>{"10 A" + letters(75), "10 B", "20 " + letters(74)}));
}

TEST(LineBuilder, ALastLineWithoutLineFeedIsFinishedLikeAnyOther) {
  struct Case {
    std::string source;
    std::string output;
    std::vector<std::string> rows;
    std::int64_t count;
  };
  const std::vector<Case> cases{
      {"10 A" + kCRLF + "20 B", "10 A" + kCRLF + kCRLF + "20 B" + kCRLF, {"10 A", "20 B"}, 2},
      {"10 A" + kCRLF + "20 B\r", "10 A" + kCRLF + kCRLF + "20 B\r" + kCRLF, {"10 A", "20 B"}, 2},
      {"10 REM " + kLetters72,
       "10 REM " + std::string(76, ' ') + kLetters72 + kCRLF,
       {"10 REM", "   " + kLetters72},
       1},
      {"", "", {}, 0},
  };
  for (const Case& c : cases) {
    Builder b;
    b.feed(c.source);
    EXPECT_FALSE(b.ending);
    EXPECT_EQ(b.builder.lineCount(), c.count) << c.source;
    EXPECT_EQ(b.t.rows(), c.rows) << c.source;
    EXPECT_EQ(b.output(), c.output) << c.source;
  }
}

TEST(LineBuilder, CountsPast32767Lines) {
  Builder b;
  std::string source;
  for (int i = 0; i < 32770; ++i) source += "1\n";
  b.feed(source);
  EXPECT_EQ(b.builder.lineCount(), 32770);
}

TEST(LineBuilder, ALineOfTwentyThousandBytesRunsOutOfStringSpaceIn370) {
  Builder b;
  b.t.console.strings().keepNames(7, 7);
  std::string line = "10";
  while (line.size() < 25000) line += " A";
  b.feed("5 REM FIRST" + kCRLF + line);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->code, ErrorCode::OutOfStringSpace);
  EXPECT_EQ(b.t.console.statement(), 370);
  const std::size_t reached = b.builder.state().lineBuffer.size();
  EXPECT_GT(reached, 19000u);
  EXPECT_LT(reached, 20100u);
  EXPECT_EQ(b.output(), "5 REM FIRST" + kCRLF + kCRLF);
}

TEST(LineBuilder, ALongLineWithoutBreaksRunsOutOfStringSpaceIn250) {
  // Carriage returns never cause a break, so the line only grows.
  Builder b;
  b.feed(std::string(40000, '\r'));
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->code, ErrorCode::OutOfStringSpace);
  EXPECT_EQ(b.t.console.statement(), 250);
  // 29998 + 4 + 30000 bytes would exceed the 60000 available.
  EXPECT_EQ(b.builder.state().lineBuffer.size(), 29996u);
}

TEST(LineBuilder, AFullDiskStopsAtTheLineThatFilledTheRecord) {
  Builder b;
  b.t.host.writeError = ENOSPC;
  b.t.host.writeErrorAt = 1;  // the second record
  std::string source;
  for (int i = 0; i < 20; ++i) source += "10 PRINT " + std::to_string(i) + kCRLF;  // 13 or 14 bytes + 2
  b.feed(source);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->code, ErrorCode::DiskFull);
  EXPECT_EQ(b.t.console.statement(), 410);
  // Lines take 14 bytes (0 to 9) or 15 bytes (10 on) in the file: the 18th
  // line completes byte 256, the second record, and fails; it was counted but
  // not echoed.
  EXPECT_EQ(b.builder.lineCount(), 18);
  EXPECT_EQ(b.t.rows().size(), 17u);
  EXPECT_EQ(b.t.rows().back(), "10 PRINT 16");
  b.t.console.conclude(*b.ending);
  EXPECT_EQ(b.t.host.contents("OUT.BAS").size(), 128u);
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// Feeds a source the way the run does: runs where acceptRun takes them,
// single bytes otherwise.
void feedInRuns(LineBuilder& builder, const std::string& source) {
  std::string_view rest = source;
  while (!rest.empty()) {
    // Offer at most what one record would hold, as the run does.
    const std::size_t taken = builder.acceptRun(rest.substr(0, 128));
    if (taken != 0) {
      rest.remove_prefix(taken);
    } else {
      builder.acceptByte(static_cast<std::uint8_t>(rest.front()));
      rest.remove_prefix(1);
    }
  }
  builder.finishSource();
}

TEST(LineBuilder, RunsGiveTheSameResultAsSingleBytes) {
  std::string literal;
  for (int group = 0; group < 9; ++group) literal += letters(10) + " ";
  const std::vector<std::string> sources{
      "10 REM " + letters(72) + kCRLF + "20 PRINT \"" + letters(70) + "\";X" + kCRLF,
      letters(78) + ";" + letters(200) + " " + letters(30) + kCRLF,
      "100 PRINT \"" + literal + "\":A=1:B=2" + kCRLF,
      std::string(300, ' ') + "X" + kCRLF + std::string(79, '\r') + "A B" + kCRLF,
      "10 A\n20 B\n" + std::string("1 \"\"\"\" ") + letters(90) + "\"" + letters(50) + kCRLF + "9",
  };
  for (const std::string& source : sources) {
    Builder bytes;
    Builder runs;
    bytes.feed(source);
    try {
      feedInRuns(runs.builder, source);
    } catch (const RunEnd& end) {
      runs.ending = end;
    }
    EXPECT_EQ(bytes.ending.has_value(), runs.ending.has_value()) << source;
    EXPECT_EQ(bytes.t.console.statement(), runs.t.console.statement()) << source;
    EXPECT_EQ(bytes.builder.lineCount(), runs.builder.lineCount()) << source;
    EXPECT_EQ(bytes.t.rows(), runs.t.rows()) << source;
    EXPECT_EQ(bytes.output(), runs.output()) << source;
  }
}

TEST(LineBuilder, ARunStopsBeforeTheLineFeedAndBeforeTheBreakTest) {
  Builder b;
  EXPECT_EQ(b.builder.acceptRun("10 A" + kCRLF), 5u);  // up to the CR, not the LF
  b.builder.acceptByte('\n');
  EXPECT_EQ(b.builder.acceptRun(letters(200)), 78u);  // the 79th byte faces the test
  EXPECT_EQ(b.builder.state().column, 79);
  EXPECT_EQ(b.builder.acceptRun(letters(5)), 0u);
}

}  // namespace
}  // namespace tarnova
