// The round trips through the built program, as a user makes them from a
// shell: --unwrap and how it tells the classic form from the plain one, the
// warnings of what it cannot be sure of, --from-width, the plain form edited
// again (on its own output, in place), and how the plain form counts bytes
// past ASCII (--encoding); with the usage these options refuse.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::closedWithEndMark;
using testing::kCRLF;
using testing::letters;

// What a call that must go well writes to standard output.
std::string edited(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::optional<std::string>& input = std::nullopt) {
  const Call call = tarnova(dir, args, input);
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.err, "");
  return call.out;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// A line whose only break point is the blank after its number, and its edit
// at 80 columns, as the dialogue writes it.
const std::string kWideLine = "10 " + letters(127) + " X";
const std::string kWideAt80 = "10 " + blanks(80) + letters(127) + " X";

// A program that wraps at every width, in several ways: after ";", after a
// blank, around a string literal, a line with only one place to break; CR LF
// and LF lines, the last without a line end. No blank in it stands beside a
// place a row may end where the program could do without it, so its unwrap
// is the program itself.
const std::string kGame =
    "10 REM GAME" + kCRLF +
    "20 PRINT \"SCORE\";A;B;C;D;E;F;G;H;I;J;K;L;M;N;O;P;Q;R;S;T;U;V;W;X;Y;Z;A1;B1;C1;D1;E1;F1;G1;H1;I1;J1;K1;L1;M1;"
    "N1;O1;P1;Q1;R1;S1;T1;U1;V1;W1;X1;Y1;Z1" +
    kCRLF + "30 IF X>10 THEN PRINT \"HIGH\":GOTO 20 ELSE X=X+1:Y=Y*2:Z=(X+Y)/(Z-1):GOSUB 1000:PRINT X,Y,Z:GOTO 30\n" +
    "40 " + letters(100) + " X" + kCRLF + "50 END";

const int kWidths[] = {20, 40, 64, 80, 132};

// --unwrap on what a user may hand it: the classic form (every line followed
// by the empty line the edit adds, the end mark and zero filler to a whole
// record) loses those; anything else is the plain form, whose empty lines are
// lines of the program. Either way each line that is an edit is taken back.
struct Unwrapping {
  const char* what;
  std::string input;  // IN.BAS
  std::string out;
  std::string err;
  std::vector<std::string> args{"--unwrap", "IN.BAS"};
};

void PrintTo(const Unwrapping& c, std::ostream* os) { *os << c.what; }

const std::string kEdited = kWideAt80 + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF;  // the classic text
const std::string kClassic = closedWithEndMark(kEdited);
const std::string kProgram = kWideLine + kCRLF + "20 END" + kCRLF;
// What a near miss gives: the plain form, empty lines and all.
const std::string kWithEmptyLines = kWideLine + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF;
const std::string kNoEdit =
    "tarnova: IN.BAS: warning: no line is the edit of a shorter line at width 80: the program may have been edited at "
    "another width\n";

const Unwrapping kUnwrappings[] = {
    {"the classic form", kClassic, kProgram, ""},
    {"the classic form of LF lines, the last without a line end",
     closedWithEndMark(kWideAt80 + "\n" + kCRLF + "20 END" + kCRLF), kWideLine + "\n20 END", ""},
    // The edit's record of a last line without its own line end has no empty
    // line after it: that is the classic form too.
    {"the classic form, its last line without one", closedWithEndMark(kWideAt80 + kCRLF + kCRLF + "20 END" + kCRLF),
     kWideLine + kCRLF + "20 END", ""},
    {"the classic form of a program with an empty line",
     closedWithEndMark(kWideAt80 + kCRLF + kCRLF + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF),
     kWideLine + kCRLF + kCRLF + "20 END" + kCRLF, ""},
    {"the plain form", kWideAt80 + kCRLF + "20 END" + kCRLF, kProgram, ""},
    {"the plain form, LF lines", kWideAt80 + "\n20 END", kWideLine + "\n20 END", ""},
    // Near misses: the plain form.
    {"filler one byte short of a record", kClassic.substr(0, kClassic.size() - 1), kWithEmptyLines, ""},
    {"filler one byte past a record", kClassic + std::string(1, '\0'), kWithEmptyLines, ""},
    {"no end mark", kEdited, kWithEmptyLines, ""},
    {"a record missing its empty line", closedWithEndMark(kWideAt80 + kCRLF + "20 END" + kCRLF + kCRLF),
     kWideLine + kCRLF + "20 END" + kCRLF + kCRLF, ""},
    {"empty lines of LF only", closedWithEndMark(kWideAt80 + "\n\n20 END\n\n"), kWideLine + "\n\n20 END\n\n", ""},
    {"text after the end mark", kClassic.substr(0, kClassic.size() - 1) + "X", kWithEmptyLines,
     "tarnova: IN.BAS: warning: " + std::to_string(kClassic.size() - kEdited.size() - 1) +
         " bytes after the end mark (Ctrl-Z) were not read\n"},
    // Standard input that is a file is counted to its end as a file is.
    {"standard input from a file", kClassic, kProgram, "", {"--unwrap", "-"}},
    {"standard input from a file, filler short",
     kClassic.substr(0, kClassic.size() - 1),
     kWithEmptyLines,
     "",
     {"--unwrap", "-"}},
    // Lines that are no edit at the width are copied as they are; when no
    // line is one, the width may be wrong.
    {"a line that cannot be edited", "20" + letters(90) + kCRLF, "20" + letters(90) + kCRLF, kNoEdit},
    {"blanks where no row ends", "10 PRINT A;    B;" + letters(80) + "\n", "10 PRINT A;    B;" + letters(80) + "\n",
     kNoEdit},
    {"lines no edit and an edit", "20" + letters(90) + kCRLF + kWideAt80 + kCRLF,
     "20" + letters(90) + kCRLF + kWideLine + kCRLF, ""},
    {"edited at 40, unwrapped at 80", "10 " + blanks(120) + letters(127) + " X\n",
     "10 " + blanks(120) + letters(127) + " X\n", kNoEdit},
    {"edited at 40, unwrapped at 40",
     "10 " + blanks(120) + letters(127) + " X\n",
     kWideLine + "\n",
     "",
     {"--unwrap", "-w", "40", "IN.BAS"}},
    // No line long enough to have been wrapped: nothing to say of the width.
    {"short lines only", closedWithEndMark("10 PRINT 1" + kCRLF + kCRLF), "10 PRINT 1" + kCRLF, ""},
    {"empty", "", "", ""},
};

class Unwrappings : public ::testing::TestWithParam<Unwrapping> {};

TEST_P(Unwrappings, TellTheFormAndGiveThePlainFormBack) {
  const Unwrapping& c = GetParam();
  ScratchDir dir;
  dir.write("IN.BAS", c.input);
  const Call call = tarnova(dir, c.args, c.input);
  EXPECT_EQ(call.status, 0) << c.what;
  EXPECT_EQ(call.err, c.err) << c.what;
  expectSameBytes(c.out, call.out, c.what);
  EXPECT_EQ(dir.read("IN.BAS"), c.input) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Unwrappings, ::testing::ValuesIn(kUnwrappings));

// Through a pipe the same bytes tell the same form as in a file: the pipe
// is read on to its end after the end mark, and the filler counted.
TEST(RoundTrip, ThroughAPipeTheFormIsToldAsInAFile) {
  const std::vector<std::pair<std::string, bool>> inputs{
      {kClassic, true},
      {kClassic.substr(0, kClassic.size() - 1), false},  // the filler one byte short
      {kEdited + "\x1a", false},                         // no filler at all
  };
  for (const auto& [input, classic] : inputs) {
    const std::string what = std::to_string(input.size()) + " bytes";
    ScratchDir dir;
    dir.write("IN.BAS", input);
    const Call named = tarnova(dir, {"--unwrap", "IN.BAS"});
    testing::Launch launch = launchIn(dir, {"--unwrap", "-"});
    launch.input = testing::Stream::pipe();
    testing::Process process(launch);
    ASSERT_TRUE(process.write(input));
    process.closeInput();
    const Call piped = finished(dir, process.wait());
    EXPECT_EQ(piped.status, 0) << what;
    EXPECT_EQ(piped.err, "") << what;
    expectSameBytes(named.out, piped.out, what + " through a pipe");
    if (classic) {
      expectSameBytes(kProgram, piped.out, what + ": the classic form");
    } else {
      EXPECT_NE(piped.out, kProgram) << what << ": the empty lines are the program's";
    }
  }
}

// The guarantee, both forms, at several widths: the unwrapped edit is the
// program, and editing it again gives the first edit byte for byte.
TEST(RoundTrip, AnEditUnwrappedAndEditedAgainIsTheSameEdit) {
  ScratchDir dir;
  dir.write("GAME.BAS", kGame);
  for (const int width : kWidths) {
    for (const bool plain : {false, true}) {
      const std::string w = std::to_string(width);
      const std::string what = std::string(plain ? "--plain" : "classic") + " -w " + w;
      std::vector<std::string> edit{"-w", w, "GAME.BAS"};
      if (plain) edit.insert(edit.begin(), "--plain");
      const std::string first = edited(dir, edit);
      EXPECT_NE(first, kGame) << what << ": the program must wrap";
      dir.write("EDITED.BAS", first);
      const std::string unwrapped = edited(dir, {"--unwrap", "-w", w, "EDITED.BAS"});
      expectSameBytes(kGame, unwrapped, what + ": unwrapped");
      dir.write("BACK.BAS", unwrapped);
      edit.back() = "BACK.BAS";
      expectSameBytes(first, edited(dir, edit), what + ": edited again");
    }
  }
}

// Where the blanks taken out stood where BASIC does not ignore them: in a
// remark or inside an unquoted DATA item; elsewhere no word. Each line has
// its one break at 80 columns after the last blank or comma in its first 79
// bytes, where 83 - that place blanks go in (the next byte goes to column 84,
// under the statement). -q says nothing of it.
struct TextBreakCase {
  const char* what;
  std::string line;       // the program line, before its edit
  std::string unwrapped;  // what --unwrap gives back, when other than the line
  std::string warning;    // after "program line 10: "
};

void PrintTo(const TextBreakCase& c, std::ostream* os) { *os << c.what; }

const std::string kWords = [] {
  std::string s;
  for (int i = 0; i < 8; ++i) s += " ABCDEFGHI";
  return s;
}();
const std::string kOwnBlanks = ", where some may have been the program's own";

const TextBreakCase kTextBreaks[] = {
    {"a REM", "10 REM" + kWords, "", "6 blanks taken out at a break inside a remark" + kOwnBlanks},
    {"a REM after a colon", "10 X=1:REM" + kWords, "", "12 blanks taken out at a break inside a remark" + kOwnBlanks},
    {"a REM after THEN", "10 IF X THEN REM" + kWords, "", "6 blanks taken out at a break inside a remark" + kOwnBlanks},
    {"an apostrophe", "10 PRINT X'" + kWords, "", "11 blanks taken out at a break inside a remark" + kOwnBlanks},
    {"an unquoted DATA item", "10 DATA" + kWords, "",
     "5 blanks taken out at a break inside an unquoted DATA item" + kOwnBlanks},
    {"an unquoted item after a quoted one", "10 DATA \"A B\"," + kWords.substr(1), "",
     "9 blanks taken out at a break inside an unquoted DATA item" + kOwnBlanks},
    // Blanks before a DATA item are no part of it.
    {"a break after a DATA comma",
     "10 DATA" +
         [] {
           std::string s;
           for (int i = 0; i < 8; ++i) s += ",ABCDEFGHI";
           return s;
         }(),
     "", ""},
    // The comma at 74 is a break point too, and with no blank after it the
    // edit is the same: the shortest line takes the blank out.
    {"a blank after a DATA comma",
     "10 DATA" +
         [] {
           std::string s;
           for (int i = 0; i < 8; ++i) s += ", ABCDEFGHI";
           return s;
         }(),
     "10 DATA" +
         [] {
           std::string s;
           for (int i = 0; i < 8; ++i) s += (i == 6 ? "," : ", ") + std::string("ABCDEFGHI");
           return s;
         }(),
     ""},
    {"code", "10 PRINT" + kWords, "", ""},
    {"REM in a literal", "10 PRINT \"REM\"" + kWords, "", ""},
    {"a name holding REM", "10 PREMIUM=1" + kWords, "", ""},
    {"code after DATA", "10 DATA X:PRINT" + kWords, "", ""},
};

class TextBreaks : public ::testing::TestWithParam<TextBreakCase> {};

TEST_P(TextBreaks, AreWarnedOfWhereBlanksMayHaveBeenTheProgramsOwn) {
  const TextBreakCase& c = GetParam();
  ScratchDir dir;
  const std::string program = c.line + kCRLF;
  const std::string edit = edited(dir, {"--plain", "-"}, program);
  ASSERT_NE(edit.find(blanks(4)), std::string::npos) << c.what << ": the line must wrap at 80";
  dir.write("EDITED.BAS", edit);
  const std::string expected = (c.unwrapped.empty() ? c.line : c.unwrapped) + kCRLF;
  const Call call = tarnova(dir, {"--unwrap", "EDITED.BAS"});
  EXPECT_EQ(call.status, 0) << c.what;
  EXPECT_EQ(call.err, c.warning.empty() ? "" : "tarnova: EDITED.BAS:1: warning: program line 10: " + c.warning + "\n")
      << c.what;
  expectSameBytes(expected, call.out, c.what);
  const Call quiet = tarnova(dir, {"-q", "--unwrap", "EDITED.BAS"});
  EXPECT_EQ(quiet.status, 0) << c.what;
  EXPECT_EQ(quiet.err, "") << c.what << ": -q";
  expectSameBytes(expected, quiet.out, std::string(c.what) + ": -q");
}

INSTANTIATE_TEST_SUITE_P(Table, TextBreaks, ::testing::ValuesIn(kTextBreaks));

// A line the classic form edited twice (the output's lines edited again)
// comes back over both edits, with a word that its blanks came back from
// two; editing the result twice gives the input back. The warning names the
// input's own line: in the classic form, the empty lines count.
TEST(RoundTrip, ALineEditedTwiceIsTakenBackOverBothEdits) {
  ScratchDir dir;
  const std::string program = "10 PRINT 1" + kCRLF + "20 PRINT" + kWords + kCRLF;
  dir.write("PROG.BAS", program);
  dir.write("ONCE.BAS", edited(dir, {"PROG.BAS"}));
  const Call twice = tarnova(dir, {"ONCE.BAS"});
  ASSERT_EQ(twice.status, 0);
  ASSERT_NE(twice.err.find("it looks edited already"), std::string::npos) << twice.err;
  dir.write("TWICE.BAS", twice.out);

  const Call back = tarnova(dir, {"--unwrap", "TWICE.BAS"});
  EXPECT_EQ(back.status, 0);
  // The lines of the first edit's output, its empty lines among them.
  expectSameBytes("10 PRINT 1" + kCRLF + kCRLF + "20 PRINT" + kWords + kCRLF + kCRLF, back.out, "unwrapped");
  EXPECT_EQ(back.err,
            "tarnova: TWICE.BAS:5: warning: program line 20: taken back over 2 edits, as a line edited more than once; "
            "had it been edited once, editing it again gives other blanks\n");
  EXPECT_EQ(tarnova(dir, {"-q", "--unwrap", "TWICE.BAS"}).err, "");
  // Taken back over its one edit, the first edit's output gives no such word.
  const Call once = tarnova(dir, {"--unwrap", "ONCE.BAS"});
  EXPECT_EQ(once.err, "");
  expectSameBytes(program, once.out, "unwrapped once");
}

// --from-width N -w M: the unwrapped program edited at M, in either form,
// from either form; over a folder, a tree keeps its shape.
TEST(RoundTrip, FromWidthReWrapsAsTheUnwrappedProgramEditedAtTheNewWidth) {
  ScratchDir dir;
  dir.write("GAME.BAS", kGame);
  for (const bool plainBefore : {false, true}) {
    dir.write("AT80.BAS", edited(dir, plainBefore ? std::vector<std::string>{"--plain", "GAME.BAS"}
                                                  : std::vector<std::string>{"GAME.BAS"}));
    for (const int width : {40, 64, 132}) {
      for (const bool plainAfter : {false, true}) {
        const std::string w = std::to_string(width);
        const std::string what = std::string(plainBefore ? "plain" : "classic") + " at 80 to " +
                                 (plainAfter ? "plain" : "classic") + " at " + w;
        std::vector<std::string> direct{"-w", w, "GAME.BAS"};
        std::vector<std::string> rewrap{"--from-width", "80", "-w", w, "AT80.BAS"};
        if (plainAfter) {
          direct.insert(direct.begin(), "--plain");
          rewrap.insert(rewrap.begin(), "--plain");
        }
        expectSameBytes(edited(dir, direct), edited(dir, rewrap), what);
      }
    }
  }
  // Edited at 40, taken from 40: the width of the unwrap is --from-width's.
  dir.write("AT40.BAS", edited(dir, {"--plain", "-w", "40", "GAME.BAS"}));
  expectSameBytes(edited(dir, {"--plain", "GAME.BAS"}), edited(dir, {"--plain", "--from-width=40", "AT40.BAS"}),
                  "40 to 80");
  // A width no line was edited at is told as --unwrap tells it, and the
  // lines are edited as they are.
  dir.write("WIDE40.BAS", "10 " + blanks(120) + letters(127) + " X\n");
  const Call wrongWidth = tarnova(dir, {"--plain", "--from-width", "80", "-w", "132", "WIDE40.BAS"});
  const Call asItIs = tarnova(dir, {"--plain", "-w", "132", "WIDE40.BAS"});
  EXPECT_EQ(wrongWidth.status, 0);
  EXPECT_EQ(wrongWidth.err, asItIs.err +
                                "tarnova: WIDE40.BAS: warning: no line is the edit of a shorter line at width 80: the "
                                "program may have been edited at another width\n");
  expectSameBytes(asItIs.out, wrongWidth.out, "from the wrong width");
}

TEST(RoundTrip, AFolderIsReWrappedAndUnwrappedKeepingItsTree) {
  ScratchDir dir;
  const std::map<std::string, std::string> programs{{"a.bas", kGame},
                                                    {"sub/b.BAS", "10 REM B" + kCRLF + "20 PRINT" + kWords + kCRLF},
                                                    {"sub/deeper/c.bas", "10 PRINT" + kWords + "\n"}};
  for (const auto& [name, bytes] : programs) dir.write("games/" + name, bytes);
  dir.write("games/notes.txt", "not a program\n");
  ASSERT_EQ(tarnova(dir, {"--plain", "-d", "at80", "games"}).status, 0);
  const Call rewrap = tarnova(dir, {"--plain", "--from-width", "80", "-w", "64", "-d", "at64", "at80"});
  EXPECT_EQ(rewrap.status, 0) << rewrap.err;
  const Call unwrap = tarnova(dir, {"--unwrap", "-d", "back", "at80"});
  EXPECT_EQ(unwrap.status, 0);
  EXPECT_EQ(unwrap.err, "");
  for (const auto& [name, bytes] : programs) {
    expectSameBytes(edited(dir, {"--plain", "-w", "64", "games/" + name}), dir.read("at64/" + name), "at64/" + name);
    expectSameBytes(bytes, dir.read("back/" + name), "back/" + name);
  }
  EXPECT_FALSE(dir.exists("at64/notes.txt"));
  EXPECT_FALSE(dir.exists("back/notes.txt"));
}

// The plain form leaves a line that is an edit already as it is, so editing
// its output again changes nothing: on standard output, and in place, where
// the file is not even written.
TEST(RoundTrip, ThePlainFormEditedAgainChangesNothing) {
  ScratchDir dir;
  const std::string accented = "10 REM X" + [] {
    std::string s;
    for (int i = 0; i < 72; ++i) s += "\xc3\xa9";
    return s;
  }() + "\n20 PRINT" + kWords + "\n";
  dir.write("GAME.BAS", kGame);
  dir.write("ACCENTED.BAS", accented);
  const std::pair<std::string, std::vector<int>> programs[] = {{"GAME.BAS", {20, 40, 64, 80, 132}},
                                                               {"ACCENTED.BAS", {20, 40, 64, 80}}};
  for (const auto& [name, widths] : programs) {
    for (const int width : widths) {
      const std::string w = std::to_string(width);
      const std::string once = edited(dir, {"--plain", "-w", w, name});
      EXPECT_NE(once, dir.read(name)) << name << " -w " << w << ": the program must wrap";
      dir.write("ONCE.BAS", once);
      expectSameBytes(once, edited(dir, {"--plain", "-w", w, "ONCE.BAS"}), name + " -w " + w + " again");
    }
  }
}

TEST(RoundTrip, InPlaceThePlainFormIsWrittenOnceAndUnwrapGivesTheProgramBack) {
  ScratchDir dir;
  dir.write("GAME.BAS", kGame);
  const std::string plain = edited(dir, {"--plain", "GAME.BAS"});
  dir.write("PROG.BAS", kGame);
  EXPECT_EQ(tarnova(dir, {"--plain", "-i", "PROG.BAS"}).status, 0);
  expectSameBytes(plain, dir.read("PROG.BAS"), "edited in place");

  const struct timespec old[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("PROG.BAS").c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("PROG.BAS").c_str(), &before), 0);
  const Call again = tarnova(dir, {"--plain", "-i", "PROG.BAS"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "");
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("PROG.BAS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_mtim.tv_sec, 1577836800) << "the file was written";
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  expectSameBytes(plain, dir.read("PROG.BAS"), "edited in place again");

  const Call back = tarnova(dir, {"--unwrap", "-i", "PROG.BAS"});
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.err, "");
  expectSameBytes(kGame, dir.read("PROG.BAS"), "unwrapped in place");
  // The program itself has nothing to unwrap: it is left as it is.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("PROG.BAS").c_str(), old, 0), 0);
  ASSERT_EQ(::stat(dir.file("PROG.BAS").c_str(), &before), 0);
  EXPECT_EQ(tarnova(dir, {"--unwrap", "-i", "PROG.BAS"}).status, 0);
  ASSERT_EQ(::stat(dir.file("PROG.BAS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1577836800);
  expectSameBytes(kGame, dir.read("PROG.BAS"), "unwrapped in place again");
}

// A re-wrap run again on its own output: a row end of the new width can
// fall where the old width's does (column 79 is a row end at 40 and at 80),
// so the new edit's lines may look like edits at the old width too. They are
// the plain form's own edits at the new width, and are left as they are.
TEST(RoundTrip, AReWrapInPlaceRunAgainChangesNothing) {
  const std::string program =
      "10 PRINT \"A\": PRINT \"B\": PRINT \"C\": PRINT \"D\": PRINT \"E\": PRINT \"F\": PRINT \"G\": PRINT \"H\": "
      "PRINT \"I\": PRINT \"J\": PRINT \"K\": PRINT \"L\"\n20 END\n";
  ScratchDir dir;
  for (const std::vector<std::string>& widths : {std::vector<std::string>{"80", "40"}, {"40", "20"}, {"80", "80"}}) {
    const std::string what = "--from-width " + widths[0] + " -w " + widths[1];
    dir.write("P.BAS", program);
    const std::string first = edited(dir, {"--plain", "-w", widths[0], "P.BAS"});
    dir.write("P.BAS", first);
    ASSERT_EQ(tarnova(dir, {"--plain", "-q", "-i", "--from-width", widths[0], "-w", widths[1], "P.BAS"}).status, 0)
        << what;
    const std::string once = dir.read("P.BAS");
    EXPECT_NE(once.find("\n20 END\n"), std::string::npos) << what;

    const struct timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("P.BAS").c_str(), old, 0), 0);
    const Call again = tarnova(dir, {"--plain", "-i", "--from-width", widths[0], "-w", widths[1], "P.BAS"});
    EXPECT_EQ(again.status, 0) << what;
    EXPECT_EQ(again.err, "") << what << ": the lines are edits at the new width, no sign of a wrong width";
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("P.BAS").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1577836800) << what << ": the file was written again";
    expectSameBytes(once, dir.read("P.BAS"), what + " again");
  }
}

// How the plain form counts bytes past ASCII. The line "10 REM X" and 72
// letters e-acute: as characters, the letter at column 79 is the 71st and 4
// blanks go in after it (80 + 3 - 79); as bytes, column 79 is the first byte
// of the 36th letter, and the 4 blanks go in between its two bytes.
struct EncodingCase {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.what; }

std::string eAcute(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xc3\xa9";
  return s;
}

const std::string kAccented = "10 REM X" + eAcute(72) + "\n";
const std::string kByCharacters = "10 REM X" + eAcute(71) + blanks(4) + eAcute(1) + "\n";
const std::string kByBytes = "10 REM X" + eAcute(35) + "\xc3" + blanks(4) + "\xa9" + eAcute(36) + "\n";
// The break is inside the remark.
const std::string kRemarkBlanks =
    "tarnova: standard input:1: warning: program line 10: 4 blanks taken out at a break inside a remark, where some "
    "may have been the program's own\n";
const std::string kInvalid = "bytes that are no UTF-8 character, each counted as one column (the first such line)";

const EncodingCase kEncodings[] = {
    {"decided: UTF-8", {"--plain", "-"}, kAccented, kByCharacters, ""},
    {"--encoding=utf-8", {"--plain", "--encoding=utf-8", "-"}, kAccented, kByCharacters, ""},
    {"--encoding UTF8", {"--plain", "--encoding", "UTF8", "-"}, kAccented, kByCharacters, ""},
    {"--encoding=cp437", {"--plain", "--encoding=cp437", "-"}, kAccented, kByBytes, ""},
    {"a byte-order mark counts no column",
     {"--plain", "-"},
     "\xef\xbb\xbf" + kAccented,
     "\xef\xbb\xbf" + kByCharacters,
     ""},
    // Decided at the first line with a byte past ASCII.
    {"decided after ASCII lines", {"--plain", "-"}, "5 PRINT 1\n" + kAccented, "5 PRINT 1\n" + kByCharacters, ""},
    {"decided: bytes, at a line of code page 437",
     {"--plain", "-"},
     "5 REM \x82\n" + kAccented,
     "5 REM \x82\n" + kByBytes,
     ""},
    // Later invalid bytes count one column each, told once, at the first
    // such line: here the byte 255 moves the break one letter back.
    {"UTF-8, then lines that are none",
     {"--plain", "-"},
     "5 REM \xc3\xa9\n6 REM \x82\n10 REM X\xff" + eAcute(72) + "\n7 REM \xff\n",
     "5 REM \xc3\xa9\n6 REM \x82\n10 REM X\xff" + eAcute(70) + blanks(4) + eAcute(2) + "\n7 REM \xff\n",
     "tarnova: standard input:2: warning: program line 6: " + kInvalid + "\n"},
    {"--encoding=utf-8 on a line that is none",
     {"--plain", "--encoding=utf-8", "-"},
     "5 REM \x82\n" + kAccented,
     "5 REM \x82\n" + kByCharacters,
     "tarnova: standard input:1: warning: program line 5: " + kInvalid + "\n"},
    {"-q", {"-q", "--plain", "--encoding=utf-8", "-"}, "5 REM \x82\n" + kAccented, "5 REM \x82\n" + kByCharacters, ""},
    {"--encoding=cp437 on UTF-8 is no fault",
     {"--plain", "--encoding=cp437", "-"},
     "5 REM \xc3\xa9\n",
     "5 REM \xc3\xa9\n",
     ""},
    // The classic form counts bytes, as the dialogue does.
    {"the classic form", {"-"}, kAccented, closedWithEndMark(kByBytes + kCRLF), ""},
    // --unwrap reads the plain form as that form's edit read it.
    {"--unwrap, decided", {"--unwrap", "-"}, kByCharacters, kAccented, kRemarkBlanks},
    {"--unwrap --encoding=cp437", {"--unwrap", "--encoding=cp437", "-"}, kByBytes, kAccented, kRemarkBlanks},
    {"--unwrap, decided: bytes", {"--unwrap", "-"}, kByBytes, kAccented, kRemarkBlanks},
    {"--unwrap --encoding=utf-8 of the bytes' edit",
     {"--unwrap", "--encoding=utf-8", "-"},
     kByBytes,
     kByBytes,
     // The bytes' edit cut an é in two: read as characters, that is no
     // UTF-8 character, told as the plain form tells it.
     "tarnova: standard input:1: warning: program line 10: bytes that are no UTF-8 character, each counted as one "
     "column (the first such line)\n"
     "tarnova: standard input: warning: no line is the edit of a shorter line at width 80: the program may have been "
     "edited at another width\n"},
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, CountCharactersOrBytes) {
  const EncodingCase& c = GetParam();
  ScratchDir dir;
  const Call call = tarnova(dir, c.args, c.input);
  EXPECT_EQ(call.status, 0) << c.what;
  EXPECT_EQ(call.err, c.err) << c.what;
  expectSameBytes(c.out, call.out, c.what);
}

INSTANTIATE_TEST_SUITE_P(Table, Encodings, ::testing::ValuesIn(kEncodings));

// Wrong usage: status 2, the problem named, nothing written.
struct Misuse {
  std::vector<std::string> args;
  std::string problem;
};

const Misuse kMisuses[] = {
    {{"--encoding=utf-8", "A.BAS"},
     "--encoding chooses how the plain form counts: it needs --plain or --unwrap (the classic form counts bytes)"},
    {{"--encoding=cp437", "--from-width", "80", "A.BAS"},
     "--encoding chooses how the plain form counts: it needs --plain or --unwrap (the classic form counts bytes)"},
    {{"--plain", "--encoding=latin1", "A.BAS"}, "--encoding is cp437 or utf-8, not 'latin1'"},
    {{"--unwrap", "--check", "A.BAS"}, "--unwrap writes the program as it was; --check writes nothing"},
    {{"--lint", "--unwrap", "A.BAS"}, "--unwrap writes the program as it was; --lint writes nothing"},
    {{"--unwrap", "--from-width", "80", "A.BAS"}, "--from-width unwraps and then edits: no --unwrap with it"},
    {{"--from-width", "19", "A.BAS"}, "--from-width must be a number from 20 to 250, not '19'"},
    {{"--from-width=251", "A.BAS"}, "--from-width must be a number from 20 to 250, not '251'"},
    {{"--from-width", "0", "A.BAS"}, "--from-width must be a number from 20 to 250, not '0'"},
    {{"--from-width", "-80", "A.BAS"}, "--from-width must be a number from 20 to 250, not '-80'"},
    {{"--from-width", "8O", "A.BAS"}, "--from-width must be a number from 20 to 250, not '8O'"},
    {{"--from-width=", "A.BAS"}, "--from-width must be a number from 20 to 250, not ''"},
    {{"--unwrap", "A.BAS", "B.BAS"}, "several SOURCEs need -d FOLDER, -i, --check or --lint"},
};

TEST(RoundTrip, WrongUsageIsRefusedWithStatus2) {
  ScratchDir dir;
  dir.write("A.BAS", kGame);
  dir.write("B.BAS", kGame);
  for (const Misuse& c : kMisuses) {
    std::string what;
    for (const std::string& arg : c.args) what += arg + " ";
    const Call call = tarnova(dir, c.args);
    EXPECT_EQ(call.status, 2) << what;
    EXPECT_EQ(call.out, "") << what;
    EXPECT_EQ(call.err.substr(0, call.err.find('\n') + 1), "tarnova: " + c.problem + "\n") << what;
    EXPECT_NE(call.err.find("Try 'tarnova --help' for more information.\n"), std::string::npos) << what;
    EXPECT_EQ(dir.read("A.BAS"), kGame) << what;
  }
  // The ends of the range are widths.
  dir.write("AT20.BAS", edited(dir, {"--plain", "-w", "20", "A.BAS"}));
  expectSameBytes(edited(dir, {"--plain", "A.BAS"}), edited(dir, {"--plain", "--from-width", "20", "AT20.BAS"}),
                  "--from-width 20");
  expectSameBytes(edited(dir, {"--plain", "A.BAS"}), edited(dir, {"--plain", "--from-width", "250", "A.BAS"}),
                  "--from-width 250");
}

}  // namespace
}  // namespace tarnova::e2e
