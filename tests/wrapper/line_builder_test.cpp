// The line builder's rules, each case fed three ways: byte by byte through
// acceptByte; as the dialogue's run feeds it, what is left of each 128-byte
// record through acceptLine; and as the command line feeds it, each line
// with its line feed through acceptLine.
// Every way must give the same lines, rows and endings, at every width.

#include "wrapper/line_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_console.h"
#include "wrapper/line_builder_fixture.h"
#include "wrapper/run_scan.h"

namespace tarnova {
namespace {

using testing::Builder;
using testing::kCRLF;
using testing::kPaths;
using testing::letters;
using testing::Path;

class LineBuilderPaths : public ::testing::TestWithParam<Path> {};

TEST_P(LineBuilderPaths, ShortLinesAreCopiedWithAnEmptyLineAfterEach) {
  Builder b(GetParam());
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

class Breaks : public ::testing::TestWithParam<std::tuple<BreakCase, Path>> {};

TEST_P(Breaks, InsertBlanksAfterTheNearestBreakPoint) {
  const auto& [c, path] = GetParam();
  Builder b(path);
  b.feed(c.before + c.line, false);
  ASSERT_FALSE(b.ending) << c.what;
  EXPECT_EQ(b.builder.state().column, c.column) << c.what;
  b.feed(kCRLF);
  const std::string out = b.output();
  ASSERT_GE(out.size(), c.wrapped.size() + 4) << c.what;
  EXPECT_EQ(out.substr(out.size() - c.wrapped.size() - 4), c.wrapped + kCRLF + kCRLF) << c.what;
}

const std::string kLetters72 = letters(72);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Breaks,
    ::testing::Combine(::testing::Values(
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
                  "10 A$" + std::string(78, ' ') + letters(74) + "B", 79},
        // A quotation mark inside the run flips the string state: the blank
        // after the closed literal is the break point, not the one in it.
        BreakCase{"blank after a closed literal", "", "10 \"A B\" " + letters(70) + "Q",
                  "10 \"A B\" " + std::string(74, ' ') + letters(70) + "Q", 75},
        // An open literal: nothing inside it may end the row.
        BreakCase{"open literal reaching column 79", "", "10 X \"AB CD " + letters(67) + "Z",
                  "10 X " + std::string(78, ' ') + "\"AB CD " + letters(67) + "Z", 79},
        // The first blank far into the row sets the indent column: K = 71,
        // W = 80 + 71 - 71.
        BreakCase{"first blank late in the row", "", letters(70) + " " + letters(20),
                  letters(70) + " " + std::string(80, ' ') + letters(20), 92},
        // The second break of a line counts a second row of 80: K = 124,
        // W = 160 + 3 - 124 = 39.
        BreakCase{"second break of a line", "",
                  "10 " + std::string(70, 'A') + " " + std::string(40, 'B') + " " + std::string(60, 'C'),
                  "10 " + std::string(70, 'A') + " " + std::string(9, ' ') + std::string(40, 'B') + " " +
                      std::string(39, ' ') + std::string(60, 'C'),
                  64}),
                       ::testing::ValuesIn(kPaths)));
// clang-format on

// The same rules at other widths N: the byte that brings the column to a
// multiple of N faces the break test, blanks = N x breaks + indent column - K,
// and every 79 becomes N - 1. Each case is written for any N; at 80 it gives
// the bytes of the table above.
struct WidthCase {
  const char* what;
  std::function<BreakCase(int)> at;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.what; }

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string run(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

const WidthCase kWidthCases[] = {
    {"the row's last byte in a REM line",
     [](int n) {
       return BreakCase{"", "", "10 REM " + letters(n - 8), "10 REM " + blanks(n - 4) + letters(n - 8),
                        static_cast<std::int16_t>(n - 4)};
     }},
    {"a blank three bytes before the row's end",
     [](int n) {
       return BreakCase{"", "", "100 " + letters(n - 8) + " XYZ", "100 " + letters(n - 8) + " " + blanks(7) + "XYZ", 8};
     }},
    {"the row's last byte a blank",
     [](int n) {
       return BreakCase{"", "", "10 " + letters(n - 5) + " Q", "10 " + letters(n - 5) + " " + blanks(4) + "Q", 5};
     }},
    {"a semicolon last in the row of a later line",
     [](int n) {
       return BreakCase{"", "1" + kCRLF, letters(n - 2) + ";MORE", letters(n - 2) + ";" + blanks(2) + "MORE", 6};
     }},
    {"a literal closed in the row's last byte",
     [](int n) {
       return BreakCase{"", "", "10 PRINT X;\"" + letters(n - 14) + "\"",
                        "10 PRINT X;" + blanks(n - 8) + "\"" + letters(n - 14) + "\"",
                        static_cast<std::int16_t>(n - 8)};
     }},
    {"a literal still open at the row's end",
     [](int n) {
       return BreakCase{"", "", "10 X \"AB CD " + letters(n - 13) + "Z",
                        "10 X " + blanks(n - 2) + "\"AB CD " + letters(n - 13) + "Z", static_cast<std::int16_t>(n - 1)};
     }},
    {"a second break of the line",
     [](int n) {
       return BreakCase{
           "", "", "10 " + run(n - 10, 'A') + " " + run(n / 2, 'B') + " " + run(3 * n / 4, 'C'),
           "10 " + run(n - 10, 'A') + " " + blanks(9) + run(n / 2, 'B') + " " + blanks(n / 2 - 1) + run(3 * n / 4, 'C'),
           static_cast<std::int16_t>(3 * n / 4 + 4)};
     }},
    // The only break point before the literal is the blank after PRINT: the
    // first break moves the literal to row 2, and every later one finds the
    // last of the blanks put in before it and moves it on by a whole row.
    // Triggers at source bytes N - 1, N + 5, 2N + 5, ..., 3N + 5: four breaks.
    {"a literal pushed along from row to row",
     [](int n) {
       return BreakCase{"", "", "10 PRINT \"" + letters(3 * n) + "\"",
                        "10 PRINT " + blanks(4 * n - 6) + "\"" + letters(3 * n) + "\"",
                        static_cast<std::int16_t>(n + 6)};
     }},
    // Long enough that the bytes after the break point are moved out of the
    // way once instead of at every break: m + 1 breaks for m rows.
    {"a literal pushed along for hundreds of bytes",
     [](int n) {
       const int rows = std::max(3, 1 + 600 / n);
       return BreakCase{"", "", "10 PRINT \"" + letters(rows * n) + "\"",
                        "10 PRINT " + blanks((rows + 1) * n - 6) + "\"" + letters(rows * n) + "\"",
                        static_cast<std::int16_t>(n + 6)};
     }},
    {"a carriage return as the row's last byte",
     [](int n) {
       // No test at the CR; the next comes a row later and finds the indent blank.
       return BreakCase{"", "", "10 " + letters(n - 5) + "\r" + letters(n + 1),
                        "10 " + blanks(n) + letters(n - 5) + "\r" + letters(n + 1), static_cast<std::int16_t>(n + 1)};
     }},
};

const int kWidths[] = {LineBuilder::kNarrowest, 40, LineBuilder::kRowWidth, 132, LineBuilder::kWidest};

class BreaksAtWidth : public ::testing::TestWithParam<std::tuple<WidthCase, int, Path>> {};

TEST_P(BreaksAtWidth, FollowTheRuleWithTheWidthForEighty) {
  const auto& [widthCase, width, path] = GetParam();
  const BreakCase c = widthCase.at(width);
  Builder b(path, width);
  b.feed(c.before + c.line, false);
  ASSERT_FALSE(b.ending) << widthCase.what;
  EXPECT_EQ(b.builder.state().column, c.column) << widthCase.what;
  b.feed(kCRLF);
  ASSERT_FALSE(b.ending) << widthCase.what;
  const std::string out = b.output();
  ASSERT_GE(out.size(), c.wrapped.size() + 4) << widthCase.what;
  EXPECT_EQ(out.substr(out.size() - c.wrapped.size() - 4), c.wrapped + kCRLF + kCRLF) << widthCase.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BreaksAtWidth,
                         ::testing::Combine(::testing::ValuesIn(kWidthCases), ::testing::ValuesIn(kWidths),
                                            ::testing::ValuesIn(kPaths)));

class WidthPaths : public ::testing::TestWithParam<std::tuple<int, Path>> {};

TEST_P(WidthPaths, NoBreakPointInTheFirstWidthLessOneBytesStopsAt340) {
  const auto& [width, path] = GetParam();
  const std::string fits = letters(width - 2) + kCRLF;  // never faces the test
  Builder b(path, width);
  b.feed(fits + letters(width - 1) + "MORE" + kCRLF);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
  EXPECT_EQ(b.t.console.statement(), 340);
  EXPECT_EQ(b.builder.currentLine(), 2);
  EXPECT_EQ(b.output(), fits + kCRLF);
}

// What the command line hears: a line got blanks (once per line, however
// many breaks), and each line's length as edited without its line end.
TEST_P(WidthPaths, TheListenerHearsOfWrappedAndWrittenLines) {
  struct Heard : LineListener {
    void lineWrapped() override { ++wrapped; }
    void lineWritten(std::size_t length) override { lengths.push_back(length); }
    int wrapped = 0;
    std::vector<std::size_t> lengths;
  };
  const auto& [width, path] = GetParam();
  const BreakCase once = kWidthCases[0].at(width);
  const BreakCase twice = kWidthCases[6].at(width);
  Builder b(path, width);
  Heard heard;
  b.builder.listen(&heard);
  b.feed("10 A\n" + once.line + kCRLF + twice.line + kCRLF + "20 END");
  ASSERT_FALSE(b.ending);
  EXPECT_EQ(heard.wrapped, 2);
  EXPECT_EQ(heard.lengths, (std::vector<std::size_t>{4, once.wrapped.size(), twice.wrapped.size(), 6}));
}

INSTANTIATE_TEST_SUITE_P(Widths, WidthPaths,
                         ::testing::Combine(::testing::ValuesIn(kWidths), ::testing::ValuesIn(kPaths)));

TEST(LineBuilder, NamesTheProgramLineNumberOfTheLineBeingBuilt) {
  const std::vector<std::pair<std::string, std::optional<long>>> cases{
      {"3070 PRINT X", 3070},
      {"10", 10},
      {"0 REM", 0},
      {" 10 X", 10},  // blanks before the number, as a listing typed in may have
      {"   ", std::nullopt},
      {"\t10 X", 10},
      {"\xEF\xBB\xBF"
       "10 X",
       10},  // a byte-order mark an editor put in
      {"X=1", std::nullopt},
      {"", std::nullopt},
      {"123456789 REM", 123456789},
      {"1234567890 REM", std::nullopt},  // no line number is longer
  };
  for (const auto& [line, number] : cases) {
    Builder b(Path::ByteByByte);
    b.feed("5 FIRST" + kCRLF + line, false);
    EXPECT_EQ(b.builder.programLineNumber(), number) << line;
    EXPECT_EQ(b.builder.currentLine(), 2) << line;
  }
}

TEST(LineBuilder, AnAbandonedLineIsCountedAndTheNextStartsAfresh) {
  Builder b(Path::ByteByByte);
  b.feed("10 \"OPEN LITERAL", false);
  b.builder.abandonLine();
  EXPECT_EQ(b.builder.lineCount(), 1);
  EXPECT_EQ(b.builder.currentLine(), 2);
  // The quotation mark of the dropped line does not carry over (or the
  // blank after REM would count as inside a literal), nor its text.
  const BreakCase next = kWidthCases[0].at(LineBuilder::kRowWidth);
  b.feed(next.line + kCRLF);
  EXPECT_FALSE(b.ending);
  EXPECT_EQ(b.output(), next.wrapped + kCRLF + kCRLF);
}

TEST_P(LineBuilderPaths, RemLineOf79BytesKeepsItsState) {
  Builder b(GetParam());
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

TEST_P(LineBuilderPaths, SeventyNineLettersStopTheRunAt340) {
  Builder b(GetParam());
  b.feed("10 X" + kCRLF + letters(79) + "MORE" + kCRLF);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
  EXPECT_EQ(b.t.console.statement(), 340);
  EXPECT_EQ(b.builder.lineCount(), 1);
  EXPECT_EQ(b.builder.state().lineBuffer, letters(79));
  EXPECT_EQ(b.output(), "10 X" + kCRLF + kCRLF);
}

TEST_P(LineBuilderPaths, ZeroBytesAreNeverBreakPoints) {
  Builder b(GetParam());
  b.feed("10" + std::string(77, '\0'));
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
}

TEST_P(LineBuilderPaths, NinetyNineCharacterLiteralEndsWithCode5At360) {
  std::string literal;
  for (int group = 0; group < 9; ++group) literal += letters(10) + " ";
  ASSERT_EQ(literal.size(), 99u);
  std::string line = "100 PRINT \"" + literal + "\"";
  for (int i = 0; i < 13; ++i) line += ":" + std::string(1, static_cast<char>('A' + i)) + "=" + std::to_string(i + 1);

  Builder b(GetParam());
  // The blank count of each break, as column holds it right after the break.
  std::vector<std::int16_t> blanks;
  std::int16_t breaks = 0;
  b.feed(line, false, [&] {
    if (b.builder.state().breakCount == breaks) return;
    breaks = b.builder.state().breakCount;
    blanks.push_back(b.builder.state().column);
  });
  ASSERT_TRUE(b.ending) << "the run did not end";
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Failure);
  EXPECT_EQ(b.ending->code, ErrorCode::IllegalFunctionCall);
  EXPECT_EQ(b.t.console.statement(), 360);
  EXPECT_EQ(blanks, (std::vector<std::int16_t>{74, 80}));  // K = 10, W = 74; K = 84, W = 80
  EXPECT_EQ(b.builder.state().breakCount, 3);
  // The failing byte is the equals sign of the thirteenth assignment, buffer byte 319.
  EXPECT_EQ(b.builder.state().lineBuffer.size(), 319u);
  EXPECT_EQ(b.builder.state().lineBuffer.back(), '=');
}

TEST_P(LineBuilderPaths, BareLineFeedLinesEchoOnOneRow) {
  Builder b(GetParam());
  b.feed("10 A\n20 B\n");
  EXPECT_EQ(b.t.rows(), std::vector<std::string>{"10 A20 B"});
  EXPECT_EQ(b.output(), "10 A\n" + kCRLF + "20 B\n" + kCRLF);
}

TEST_P(LineBuilderPaths, EchoesObeyTheFitRule) {
  Builder b(GetParam());
  // After an echo of 4 bytes without CR, 76 columns remain: 75 bytes and a CR
  // fit, 77 and a CR do not.
  b.feed("10 A\n" + letters(75) + kCRLF + "10 B\n" + "20 " + letters(74) + kCRLF);
  EXPECT_EQ(b.t.rows(), (std::vector<std::string>{"10 A" + letters(75), "10 B", "20 " + letters(74)}));
}

TEST_P(LineBuilderPaths, ACarriageReturnAtColumn80SkipsTheBreakTest) {
  // The CR is byte 79: no break there. The next test comes at column 160,
  // and the search passes the CR (no break point) back to the indent blank:
  // K = 3, W = 80 + 3 - 3 = 80, a whole row of blanks.
  Builder b(GetParam());
  b.feed("10 " + letters(75) + "\r" + letters(81) + kCRLF);
  EXPECT_FALSE(b.ending);
  EXPECT_EQ(b.output(), "10 " + std::string(80, ' ') + letters(75) + "\r" + letters(81) + kCRLF + kCRLF);
}

TEST_P(LineBuilderPaths, ALastLineWithoutLineFeedIsFinishedLikeAnyOther) {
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
    Builder b(GetParam());
    b.feed(c.source);
    EXPECT_FALSE(b.ending);
    EXPECT_EQ(b.builder.lineCount(), c.count) << c.source;
    EXPECT_EQ(b.t.rows(), c.rows) << c.source;
    EXPECT_EQ(b.output(), c.output) << c.source;
  }
}

TEST_P(LineBuilderPaths, CountsPast32767Lines) {
  Builder b(GetParam());
  std::string source;
  for (int i = 0; i < 32770; ++i) source += "1\n";
  b.feed(source);
  EXPECT_EQ(b.builder.lineCount(), 32770);
}

TEST_P(LineBuilderPaths, ALineOfTwentyThousandBytesRunsOutOfStringSpaceIn370) {
  Builder b(GetParam());
  b.t.console.stringBudget().keepNames(7, 7);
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

TEST_P(LineBuilderPaths, APushedLiteralRunsOutOfStringSpaceIn370AtTheSameByte) {
  // Break j >= 2 comes at source byte 85 + 80 (j - 2) with the line
  // 159 + 160 (j - 2) bytes long, of which 83 + 80 (j - 2) stay before the 80
  // blanks. The old line, its two pieces, the blanks and the new line first
  // pass the 60000 bytes of string storage at break 126: a line of 19999
  // bytes, at source byte 10005.
  Builder b(GetParam());
  b.feed("10 PRINT \"" + letters(12000) + "\"" + kCRLF);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->code, ErrorCode::OutOfStringSpace);
  EXPECT_EQ(b.t.console.statement(), 370);
  EXPECT_EQ(b.builder.state().breakCount, 126);
  EXPECT_EQ(b.builder.state().lineBuffer.size(), 19999u);
  EXPECT_EQ(b.builder.state().lineBuffer.back(), letters(10005 - 10).back());
}

TEST_P(LineBuilderPaths, ALongLineWithoutBreaksRunsOutOfStringSpaceIn250) {
  // Carriage returns never cause a break, so the line only grows.
  Builder b(GetParam());
  b.feed(std::string(40000, '\r'));
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->code, ErrorCode::OutOfStringSpace);
  EXPECT_EQ(b.t.console.statement(), 250);
  // 29998 + 4 + 30000 bytes would exceed the 60000 available.
  EXPECT_EQ(b.builder.state().lineBuffer.size(), 29996u);
}

TEST_P(LineBuilderPaths, AFullDiskStopsAtTheLineThatFilledTheRecord) {
  Builder b(GetParam());
  b.t.host.writeFault = testing::failing(ErrorCode::DiskFull);
  b.t.host.writeFaultAt = 1;  // the second record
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

TEST_P(LineBuilderPaths, UnderATableByWhichBlanksHoldTogetherEveryBreakFallsAtTheSamePoint) {
  // The semicolon is the line's only break point, and the blanks put in
  // after it are none: break j puts 80 j - 3 blanks before those of the
  // breaks before it and sets the column three short of the next row end.
  // Triggers at source bytes 79, 82, ..., 109: eleven breaks.
  BreakClassTable table = fillBreakClassTable();
  table.entries[' '] = 0;
  Builder b(GetParam(), LineBuilder::kRowWidth, table);
  const std::string literal = "\"" + letters(104) + "\"";
  b.feed("10;" + literal + kCRLF);
  ASSERT_FALSE(b.ending);
  int blanks = 0;
  for (int j = 1; j <= 11; ++j) blanks += 80 * j - 3;
  EXPECT_EQ(b.output(), "10;" + std::string(static_cast<std::size_t>(blanks), ' ') + literal + kCRLF + kCRLF);
}

TEST(LineBuilder, ARunStopsBeforeTheLineFeedAndBeforeTheBreakTest) {
  Builder b(Path::InRuns);
  EXPECT_EQ(b.builder.acceptRun("10 A" + kCRLF), 5u);  // up to the CR, not the LF
  b.builder.acceptByte('\n');
  EXPECT_EQ(b.builder.acceptRun(letters(200)), 78u);  // the 79th byte faces the test
  EXPECT_EQ(b.builder.state().column, 79);
  EXPECT_EQ(b.builder.acceptRun(letters(5)), 0u);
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
    Builder bytes(Path::ByteByByte);
    Builder runs(Path::InRuns);
    bytes.feed(source);
    runs.feed(source);
    EXPECT_EQ(bytes.ending.has_value(), runs.ending.has_value()) << source;
    EXPECT_EQ(bytes.t.console.statement(), runs.t.console.statement()) << source;
    EXPECT_EQ(bytes.builder.lineCount(), runs.builder.lineCount()) << source;
    EXPECT_EQ(bytes.t.rows(), runs.t.rows()) << source;
    EXPECT_EQ(bytes.output(), runs.output()) << source;
  }
}

// The dialogue's own table is searched for break points sixteen bytes at a
// time; that is the table the run fills.
TEST(LineBuilder, TheTableTheRunFillsIsTheOneSearchedByVectorCompares) {
  const BreakClassTable table = fillBreakClassTable();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(scan::breaksByDialogueTable(byte), table.breakAfter(byte)) << "byte " << b;
  }
}

// Any other table is searched byte by byte. Random lines rich in quotation
// marks, blanks and bytes that hold a row together come out the same both
// ways: by the dialogue's table, and by a copy of it that differs only for
// byte 255, which no line holds. Widths, every feeding path, and lines that
// cannot be edited (statements 340 and 360) are among them.
TEST(LineBuilder, TheVectorSearchFindsTheBreaksTheByteSearchFinds) {
  BreakClassTable other = fillBreakClassTable();
  other.entries[255] = 0;
  // The first searches by compares, the other byte by byte: else the
  // comparison below would set a search against itself.
  {
    Builder byTable(Path::InLines, LineBuilder::kRowWidth);
    Builder byCopy(Path::InLines, LineBuilder::kRowWidth, other);
    ASSERT_TRUE(byTable.builder.dialogueTable());
    ASSERT_FALSE(byCopy.builder.dialogueTable());
  }
  const std::vector<std::string> pieces{"A",
                                        "Z9",
                                        "\"",
                                        "\"\"",
                                        " ",
                                        "   ",
                                        ";",
                                        ":",
                                        ",",
                                        "$",
                                        "#",
                                        "%",
                                        ".",
                                        "!",
                                        "&",
                                        "\r",
                                        "(",
                                        "+",
                                        std::string(1, '\0'),
                                        "\xA0",
                                        letters(20),
                                        "\"" + letters(30) + "\"",
                                        "PRINT \"",
                                        std::string(17, ' ')};
  std::mt19937 random(1987);
  int wrapped = 0;
  int failed = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const int width = kWidths[trial % 5];
    std::string source;
    for (int line = 0; line < 2; ++line) {
      const auto length = 1 + random() % static_cast<unsigned>(4 * width);
      std::string text;
      while (text.size() < length) text += pieces[random() % pieces.size()];
      source += text + kCRLF;
    }
    const Path path = kPaths[trial % 3];
    Builder byVectors(path, width);
    Builder byBytes(path, width, other);
    byVectors.feed(source);
    byBytes.feed(source);
    ASSERT_EQ(byVectors.ending.has_value(), byBytes.ending.has_value()) << testing::escaped(source);
    EXPECT_EQ(byVectors.t.console.statement(), byBytes.t.console.statement()) << testing::escaped(source);
    EXPECT_EQ(byVectors.builder.lineCount(), byBytes.builder.lineCount()) << testing::escaped(source);
    EXPECT_EQ(byVectors.output(), byBytes.output()) << "width " << width << ": " << testing::escaped(source);
    if (byVectors.ending) {
      ++failed;
    } else if (byVectors.output().size() > source.size() + 2 * kCRLF.size()) {
      ++wrapped;
    }
  }
  // Both kinds of line must be well represented for the comparison to mean much.
  EXPECT_GT(wrapped, 300);
  EXPECT_GT(failed, 100);
}

INSTANTIATE_TEST_SUITE_P(Paths, LineBuilderPaths, ::testing::ValuesIn(kPaths));

}  // namespace
}  // namespace tarnova
