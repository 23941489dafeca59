// The built program on input nobody should give it: sources of every byte
// value, programs saved in binary form, lines of thousands of bytes,
// malformed names, over-long answers and standard input that ends or is
// closed at each question. Whatever comes in, the run must end by its own
// report with status 0, 1 or 130 (never by a signal), leave the source as it
// was, and leave an output that is either absent or a right, properly closed
// copy of the lines it got to.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/wrap_check.h"

namespace tarnova::e2e {
namespace {

using testing::closedWithEndMark;
using testing::kContentReports;
using testing::kCRLF;
using testing::kTextAhead;
using testing::savedInBinary;
const std::string kAnswers = "S.BAS\nO.BAS\n";
const std::string kCompleted = "Program S.BAS has been edited and placed in file O.BAS";

std::string lastRow(const std::string& transcript) {
  const std::vector<std::string> rows = transcriptRows(transcript);
  return rows.empty() ? std::string() : rows.back();
}

bool hasRow(const std::string& transcript, const std::string& row) {
  const std::vector<std::string> rows = transcriptRows(transcript);
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

/// The output for a source none of whose lines reaches column 79: every
/// line unchanged, each followed by a statement end.
std::string unwrapped(const std::string& source) {
  std::string out;
  for (std::string_view line : testing::sourceLines(source)) out += std::string(line) + kCRLF;
  return closedWithEndMark(out);
}

bool noLineReachesColumn79(const std::string& source) {
  for (std::string_view line : testing::sourceLines(source)) {
    if (line.size() > 78) return false;
  }
  return true;
}

/// Runs S.BAS = `source` with the usual answers and checks what holds for any
/// source. Returns the run for checks of its own.
RunResult runSource(const std::string& source, const std::string& what) {
  ScratchDir dir;
  dir.write("S.BAS", source);
  const RunResult run = runBatch(dir, kAnswers);
  expectSameBytes(source, dir.read("S.BAS"), what + ": the source must stay untouched");
  if (savedInBinary(source)) {
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(lastRow(run.transcript), "Bad file mode in line 170") << what;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"S.BAS"})) << what << ": nothing may be created";
    return run;
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"S.BAS", "O.BAS"})) << what;
  const std::string output = dir.read("O.BAS");
  const std::vector<std::string> rows = transcriptRows(run.transcript);
  if (noLineReachesColumn79(source)) {
    EXPECT_EQ(run.status, 0) << what << ": no line needs a break";
    expectSameBytes(unwrapped(source), output, what + ": O.BAS");
  }
  if (run.status == 0) {
    const testing::WrapCheck check = testing::checkWrapped(source, output, true);
    EXPECT_TRUE(check.ok()) << what << ": " << check.problem;
    EXPECT_GE(rows.size(), 2u) << what;
    if (rows.size() >= 2) {
      EXPECT_EQ(rows[rows.size() - 2], "Total lines  " + std::to_string(check.sourceLines)) << what;
      EXPECT_EQ(rows.back(), kCompleted) << what;
    }
  } else {
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(kContentReports.count(lastRow(run.transcript)), 1u)
        << what << ": unexpected last row [" << lastRow(run.transcript) << "]";
    const testing::WrapCheck check = testing::checkWrapped(source, output, false);
    EXPECT_TRUE(check.ok()) << what << ": " << check.problem;
  }
  return run;
}

std::string bytesFrom(int first, int last, int step, bool withEndMark) {
  std::string s;
  for (int b = first; b != last + step; b += step) {
    if (b != 26 || withEndMark) s += static_cast<char>(b);
  }
  return s;
}

std::string allValuesShuffled(unsigned seed, int rounds) {
  std::string values = bytesFrom(0, 255, 1, false);
  std::string s;
  std::mt19937 random(seed);
  for (int i = 0; i < rounds; ++i) {
    std::shuffle(values.begin(), values.end(), random);
    s += values;
  }
  return s;
}

TEST(BadInput, SourcesOfEveryByteValue) {
  struct Case {
    const char* what;
    std::string source;
    std::optional<int> status;  // when it can be told beforehand
  };
  std::string onePerLine;
  std::string blankAfterEach;
  for (int b = 0; b < 256; ++b) {
    if (b == 26) continue;
    onePerLine += std::string(1, static_cast<char>(b)) + kCRLF;
    blankAfterEach += std::string(1, static_cast<char>(b)) + " ";
  }
  std::string ascending20;
  for (int i = 0; i < 20; ++i) ascending20 += bytesFrom(0, 255, 1, false);
  // Each case once as it is (most look saved in binary, and are refused) and
  // once after text, which takes every byte value through the edit.
  std::vector<Case> cases{
      // The end mark at 26 leaves two short lines.
      {"ascending", bytesFrom(0, 255, 1, true), 0},
      {"ascending without end mark", bytesFrom(0, 255, 1, false), std::nullopt},
      {"descending", bytesFrom(255, 0, -1, true), std::nullopt},
      {"descending, end mark last", bytesFrom(255, 0, -1, false) + "\x1a", std::nullopt},
      {"one value per line", onePerLine + std::string("\x1a") + "10 AFTER THE END", 0},
      // A blank after every byte leaves a break point everywhere but inside
      // the literal opened by the one quotation mark.
      {"a blank after each value", blankAfterEach, 0},
      {"shuffled", allValuesShuffled(1, 4), std::nullopt},
      {"shuffled again", allValuesShuffled(2, 4), std::nullopt},
      {"ascending twenty times", ascending20, std::nullopt},
  };
  const std::size_t asGiven = cases.size();
  for (std::size_t i = 0; i < asGiven; ++i) {
    cases.push_back({cases[i].what, kTextAhead + cases[i].source, cases[i].status});
  }
  for (const Case& c : cases) {
    const RunResult run = runSource(c.source, c.what);
    if (c.status && !savedInBinary(c.source)) {
      EXPECT_EQ(run.status, *c.status) << c.what << "\n" << run.transcript;
    }
  }
}

// The dialogue refuses a program saved in binary before it writes anything:
// 54 in line 170 (the command line's refusal is in its own tests). Text
// after a byte-order mark is text.
TEST(BadInput, ProgramsSavedInBinaryAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::string source;
    bool refused;
  };
  const std::string program = "10 PRINT \"HELLO\"" + kCRLF + "20 GOTO 10" + kCRLF;
  std::string utf16 = "\xff\xfe";
  for (const char c : program) utf16 += std::string{c, '\0'};
  const Case cases[] = {
      {"tokenised", "\xff\x0e\x08\x0a" + std::string(1, '\0') + "\x91 \"HI\"" + std::string(3, '\0'), true},
      {"protected", "\xfe\x5a\x13\x7f\x41\x42", true},
      {"load address and binary line numbers", "\x01\x08\x0b\x08\x0a" + std::string(1, '\0') + "\x99\"HI\"", true},
      {"UTF-16", utf16, true},
      {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + program, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", c.source);
    const RunResult dialogue = runBatch(dir, "S.BAS\nO.BAS\n");
    if (!c.refused) {
      EXPECT_EQ(dialogue.status, 0) << c.what;
      continue;
    }
    EXPECT_EQ(dialogue.status, 1) << c.what;
    EXPECT_EQ(lastRow(dialogue.transcript), "Bad file mode in line 170") << c.what;
    EXPECT_FALSE(dir.exists("O.BAS")) << c.what;
  }
}

bool holdsARowTogether(int b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '#' || b == '%' ||
         b == '!' || b == '&' || b == '"' || b == '.' || b == 0;
}

TEST(BadInput, ALongRunOfEachByteValue) {
  // A line of one byte value a hundred times: with no break point among its
  // first 79 bytes the run stops at 340 and nothing is written; any other
  // value lets every row end. Carriage returns are never cut: at column 80
  // a CR is where the line ends.
  for (int b = 0; b < 256; ++b) {
    const std::string source = kTextAhead + std::string(100, static_cast<char>(b)) + kCRLF;
    const std::string what = "a hundred bytes " + std::to_string(b);
    const RunResult run = runSource(source, what);
    if (holdsARowTogether(b)) {
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(lastRow(run.transcript), "STOP in line 340") << what;
    } else {
      EXPECT_EQ(run.status, 0) << what << "\n" << run.transcript;
    }
  }
}

TEST(BadInput, VeryLongLines) {
  auto repeat = [](const std::string& unit, std::size_t length) {
    std::string s;
    while (s.size() < length) s += unit;
    return s;
  };
  struct Case {
    const char* what;
    std::string source;
    std::optional<std::string> lastRow;  // when it can be told beforehand
  };
  const std::vector<Case> cases{
      {"letters only", "10 X" + kCRLF + repeat("ABCDEFGHIJ", 5000) + kCRLF, "STOP in line 340"},
      {"digits only, no line end", repeat("0123456789", 5000), "STOP in line 340"},
      {"operators only", repeat("+-*/", 6000) + kCRLF, kCompleted},
      {"blanks only", std::string(6000, ' ') + kCRLF, kCompleted},
      {"bytes 128 to 255 only", repeat(bytesFrom(128, 255, 1, false), 6000), kCompleted},
      {"short words", "10 REM" + repeat(" WORD", 6000) + kCRLF + "20 END" + kCRLF, kCompleted},
      {"an expression without line end", "10 X=" + repeat("A1+B2*", 8000), kCompleted},
      {"one long literal", "10 PRINT \"" + repeat("HELLO WORLD ", 4000) + "\"" + kCRLF, std::nullopt},
      {"many literals", "10 PRINT" + repeat(" \"AB CD\";", 4000) + kCRLF, std::nullopt},
      {"about twenty thousand bytes", "10 X" + kCRLF + "20" + repeat(" A+B", 22000), "Out of string space in line 370"},
      {"carriage returns only", std::string(40000, '\r'), "Out of string space in line 250"},
      {"a long line after many short ones", repeat("1 A" + kCRLF, 3000) + repeat("A1 ", 7000), kCompleted},
  };
  for (const Case& c : cases) {
    const RunResult run = runSource(c.source, c.what);
    if (c.lastRow) {
      EXPECT_EQ(lastRow(run.transcript), *c.lastRow) << c.what;
    }
  }
}

TEST(BadInput, MalformedNames) {
  // Each name as the source and as the output. As the source it first gets
  // ".bas" unless its fourth character from the end is a dot; none of these
  // becomes well-formed that way.
  // clang-format off
  const std::vector<std::string> names{
      // nothing after the drive
      "A:", "b:",
      // no such drive
      "Z:PROG.BAS", "z:PROG.BAS", "1:PROG.BAS", "AB:PROG.BAS", ":PROG.BAS", "A:B:C.BAS",
      // control bytes
      "PR\x01G.BAS", "PR\x7fG.BAS", "PR\tG.BAS", "PR\rG.BAS", std::string("PR\0G.BAS", 8), "\x1b[2J.BAS",
      // directories
      "DIR/P.BAS", "/TMP/P.BAS", "DIR\\P.BAS", "A:\\P.BAS", "P.BAS/",
      // a leading dot
      ".BAS", ".PROFILE", "..",
      // nine characters before the dot
      "NINECHARS.BAS", "ABCDEFGHI.B",
      // a second dot
      "A.B.BAS", "A.BAS.",
      // text after a device's colon
      "KYBD:X", "SCRN:.BAS", "LPT1:O.BAS", "COM1:A",
  };
  // clang-format on
  const std::string source = "10 PRINT 1" + kCRLF;
  for (const std::string& name : names) {
    for (const bool asSource : {true, false}) {
      ScratchDir dir;
      dir.write("S.BAS", source);
      const std::string what = std::string(asSource ? "source" : "output") + " name [" + name + "]";
      const RunResult run = runBatch(dir, asSource ? name + "\nO.BAS\n" : "S.BAS\n" + name + "\n");
      EXPECT_EQ(run.status, 1) << what;
      const std::string report = !asSource         ? "Bad file number in line 180"
                                 : name.size() < 4 ? "Illegal function call in line 110"
                                                   : "Bad file number in line 170";
      EXPECT_EQ(lastRow(run.transcript), report) << what << "\n" << run.transcript;
      expectSameBytes(source, dir.read("S.BAS"), what + ": the source must stay untouched");
      EXPECT_EQ(dir.names(), std::set<std::string>{"S.BAS"}) << what << ": nothing may be created";
    }
  }
}

TEST(BadInput, OnlyTheFirst255CharactersOfAnAnswerCount) {
  // A quoted name followed by blanks is the name alone; anything else after
  // the closing quote makes the answer malformed, but only when it lies
  // within the first 255 characters.
  auto quotedThen = [](const std::string& name, std::size_t xAt, std::size_t length) {
    std::string answer = "\"" + name + "\"";
    answer.resize(length, ' ');
    answer[xAt - 1] = 'X';
    return answer;
  };
  struct Case {
    const char* what;
    std::string input;
    bool redo;           // "?Redo from start" is shown
    std::string output;  // the file written
  };
  const std::vector<Case> cases{
      {"X as character 255", quotedThen("S.BAS", 255, 255) + "\nS.BAS\nO.BAS\n", true, "O.BAS"},
      {"X as character 256", quotedThen("S.BAS", 256, 256) + "\nO.BAS\n", false, "O.BAS"},
      {"X far out", quotedThen("S.BAS", 4000, 5000) + "\nO.BAS\n", false, "O.BAS"},
      // The rest of a long line is dropped, not taken as the next answer.
      {"a second name after character 255", "\"S.BAS\"" + std::string(300, ' ') + "O2.BAS\nO.BAS\n", false, "O.BAS"},
      {"the output answer too", "S.BAS\n" + quotedThen("O.BAS", 256, 3000) + "\n", false, "O.BAS"},
      // Without a dot, a long name keeps 8 characters and 3 for its extension.
      {"300 letters as the output",
       "S.BAS\n" + std::string(100, 'A') + std::string(100, 'B') + std::string(100, 'C') + "\n", false, "AAAAAAAA.AAA"},
  };
  const std::string source = "10 PRINT 1" + kCRLF + "20 END" + kCRLF;
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    const RunResult run = runBatch(dir, c.input);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.transcript;
    EXPECT_EQ(hasRow(run.transcript, "?Redo from start"), c.redo) << c.what << "\n" << run.transcript;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"S.BAS", c.output})) << c.what;
    expectSameBytes(unwrapped(source), dir.read(c.output), std::string(c.what) + ": " + c.output);
    expectSameBytes(source, dir.read("S.BAS"), std::string(c.what) + ": the source must stay untouched");
  }
}

TEST(BadInput, InputThatEndsAtEachQuestionGivesTheBreakReport) {
  const std::string q1 = "Enter the name of the source Basic program: ?";
  const std::string q2 = "Enter the name of the output file: ?";
  struct Case {
    const char* what;
    std::optional<std::string> input;  // nothing: standard input closed
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"standard input closed", std::nullopt, {"", q1, "*Break*"}},
      {"empty input", "", {"", q1, "*Break*"}},
      {"ends after the source name", "S.BAS\n", {"", q1 + " S.BAS", "", q2, "*Break*"}},
      {"a last answer without line feed", "S.BAS", {"", q1 + " S.BAS", "", q2, "*Break*"}},
      {"ends after a malformed first answer", "A,B\n", {"", q1 + " A,B", "?Redo from start", "?", "*Break*"}},
      {"ends after a malformed second answer",
       "S.BAS\n\"O\"X\n",
       {"", q1 + " S.BAS", "", q2 + " \"O\"X", "?Redo from start", "?", "*Break*"}},
  };
  const std::string source = "10 PRINT 1" + kCRLF;
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    const RunResult ended = runBatch(dir, c.input);
    EXPECT_FALSE(ended.killedBySignal) << c.what << ": killed by signal " << ended.status - 128;
    EXPECT_EQ(ended.status, 130) << c.what;
    expectSameRows(c.rows, ended.transcript);
    expectSameBytes(source, dir.read("S.BAS"), std::string(c.what) + ": the source must stay untouched");
    EXPECT_EQ(dir.names(), std::set<std::string>{"S.BAS"}) << c.what << ": nothing may be created";
  }
}

}  // namespace
}  // namespace tarnova::e2e
