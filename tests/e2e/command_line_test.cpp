// The command line through the built program, in a scratch folder: one table
// of invocations with their exit status, standard error, standard output and
// the files they leave; then what is written where (modes, links, devices,
// the same file under another name), standard output as a terminal, failing
// or gone, and what a failure or a signal leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::closedWithEndMark;
using testing::kCRLF;
using testing::letters;

// The programs every invocation finds in its folder.
const std::string kProgram = "10 PRINT \"HELLO\"" + kCRLF + "20 GOTO 10" + kCRLF;
const std::string kProgramEdited =
    closedWithEndMark("10 PRINT \"HELLO\"" + kCRLF + kCRLF + "20 GOTO 10" + kCRLF + kCRLF);
// LF lines, the last without a line end.
const std::string kLfProgram = "10 PRINT 1\n20 END";
const std::string kLfProgramEdited = closedWithEndMark("10 PRINT 1\n" + kCRLF + "20 END" + kCRLF);
// A line that each width wraps its own way.
const std::string kWideLine = "10 " + letters(127) + " X";
const std::string kWide = kWideLine + kCRLF + "20 END" + kCRLF;
std::string wideAt(const std::string& wrapped) { return wrapped + kCRLF + "20 END" + kCRLF; }
const std::string kBlanks120 = std::string(120, ' ');
// Line 2 has no place to break in its first 79 bytes (its number and its
// letters hold together); line 3 neither, and it has no number.
const std::string kBad = "10 REM OK" + kCRLF + "20" + letters(90) + kCRLF + letters(100) + kCRLF;

const std::map<std::string, std::string> kFixtures{
    {"A.BAS", kProgram},
    {"b.bas", kLfProgram},
    {"WIDE.BAS", kWide},
    {"BAD.BAS", kBad},
    {"LONG.BAS", letters(140) + kCRLF},
    {"TAIL.BAS", "10 A" + kCRLF + "\x1aXY"},
    {"FILLED.BAS", closedWithEndMark("10 A" + kCRLF)},
    {"games/lunar_lander.bas", kProgram},
    // Jumps to lines that are not there, in crunched text and spaced, and
    // what only looks like a jump: in a literal, a remark, DATA.
    {"JUMPS.BAS", "10 PRINT \"GOTO 99\":REM GOSUB 98" + kCRLF + "20 IFX=1THEN100ELSE30" + kCRLF +
                      "30 ON K GOTO 10,,45 : DATA GOTO 97" + kCRLF + "40 ON ERROR GOTO 0: RESUME NEXT" + kCRLF +
                      "50 GO TO 65' GOTO 96" + kCRLF + "60 RESTORE 70: RUN 10" + kCRLF},
    {"TOKEN.BAS", "\xff\x0e\x08\x0a" + std::string(1, '\0') + "\x91 \"HI\"" + std::string(3, '\0')},
    {"WIDE16.BAS", "\xfe\xff" + std::string(1, '\0') + "1" + std::string(1, '\0') + "0"},
    {"other/lunar_lander.bas", kLfProgram},
};

/// Every file under the folder (paths relative to it), hidden ones included,
/// the tests' own standard streams left out.
std::map<std::string, std::string> filesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    if (name == ".stdout" || name == ".stderr") continue;
    files[name] = testing::readFile(entry.path().string());
  }
  return files;
}

const char* const kUsage =
    "Usage: tarnova [OPTION]... SOURCE [-o OUTPUT]\n"
    "       tarnova [OPTION]... -d FOLDER SOURCE...\n"
    "       tarnova --plain -i [OPTION]... SOURCE...\n"
    "       tarnova --unwrap [OPTION]... SOURCE [-o OUTPUT]\n"
    "       tarnova --check [OPTION]... SOURCE...\n"
    "       tarnova --lint [OPTION]... SOURCE...\n"
    "Try 'tarnova --help' for more information.\n";

std::string usage(const std::string& problem) { return "tarnova: " + problem + "\n" + kUsage; }

struct Invocation {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> input;  // standard input; closed when there is none
  int status;
  std::string err;
  std::string out;
  std::map<std::string, std::string> madeFiles;  // files that are there afterwards besides the fixtures
};

void PrintTo(const Invocation& c, std::ostream* os) { *os << c.what; }

const std::string kNoBreak = "no place to break in its first 79 bytes";

const Invocation kInvocations[] = {
    // One program, to a file or to standard output.
    {"SOURCE -o OUTPUT", {"A.BAS", "-o", "OUT.BAS"}, {}, 0, "", "", {{"OUT.BAS", kProgramEdited}}},
    {"-o before SOURCE, long form", {"--output=OUT.BAS", "A.BAS"}, {}, 0, "", "", {{"OUT.BAS", kProgramEdited}}},
    {"SOURCE alone: standard output", {"A.BAS"}, {}, 0, "", kProgramEdited, {}},
    {"-o -: standard output", {"A.BAS", "-o", "-"}, {}, 0, "", kProgramEdited, {}},
    {"LF lines, the last without one", {"b.bas", "-o", "b.out"}, {}, 0, "", "", {{"b.out", kLfProgramEdited}}},
    {"SOURCE - reads standard input", {"-"}, kProgram, 0, "", kProgramEdited, {}},
    {"--plain keeps each line end", {"--plain", "-"}, kLfProgram, 0, "", kLfProgram, {}},
    {"--plain CR LF", {"--plain", "A.BAS"}, {}, 0, "", kProgram, {}},
    {"-- ends the options", {"--plain", "--", "-"}, kProgram, 0, "", kProgram, {}},
    // Widths.
    {"-w 20", {"-w", "20", "--plain", "WIDE.BAS"}, {}, 0, "", wideAt("10 " + kBlanks120 + letters(127) + " X"), {}},
    {"-w40", {"-w40", "--plain", "WIDE.BAS"}, {}, 0, "", wideAt("10 " + kBlanks120 + letters(127) + " X"), {}},
    {"--width=80 is the default",
     {"--width=80", "--plain", "WIDE.BAS"},
     {},
     0,
     "",
     wideAt("10 " + std::string(80, ' ') + letters(127) + " X"),
     {}},
    {"--width 132",
     {"--width", "132", "--plain", "WIDE.BAS"},
     {},
     0,
     "",
     wideAt("10 " + letters(127) + " " + std::string(4, ' ') + "X"),
     {}},
    {"-w 250", {"-w", "250", "--plain", "WIDE.BAS"}, {}, 0, "", kWide, {}},
    // Folders of programs.
    {"-d FOLDER, made when missing",
     {"-d", "out/new", "A.BAS", "b.bas"},
     {},
     0,
     "",
     "",
     {{"out/new/A.BAS", kProgramEdited}, {"out/new/b.bas", kLfProgramEdited}}},
    {"-v names each program",
     {"-v", "-d", "out", "A.BAS", "WIDE.BAS"},
     {},
     0,
     "tarnova: A.BAS -> out/A.BAS: 2 lines, 0 wrapped\ntarnova: WIDE.BAS -> out/WIDE.BAS: 2 lines, 1 wrapped\n",
     "",
     {{"out/A.BAS", kProgramEdited},
      {"out/WIDE.BAS", closedWithEndMark("10 " + std::string(80, ' ') + letters(127) + " X" + kCRLF + kCRLF + "20 END" +
                                         kCRLF + kCRLF)}}},
    // Check mode.
    {"--check, nothing to report", {"--check", "A.BAS", "b.bas", "WIDE.BAS"}, {}, 0, "", "", {}},
    {"--check reports each line and goes on",
     {"--check", "A.BAS", "BAD.BAS"},
     {},
     1,
     "",
     "BAD.BAS:2: program line 20: " + kNoBreak + "\nBAD.BAS:3: " + kNoBreak + "\n",
     {}},
    {"--check at width 132",
     {"--check", "-w", "132", "BAD.BAS", "LONG.BAS", "WIDE.BAS"},
     {},
     1,
     "",
     "LONG.BAS:1: no place to break in its first 131 bytes\n",
     {}},
    {"--check at width 250", {"--check", "-w", "250", "LONG.BAS"}, {}, 0, "", "", {}},
    {"--check --max-line",
     {"--check", "--max-line", "100", "WIDE.BAS"},
     {},
     1,
     "",
     "WIDE.BAS:1: program line 10: 212 bytes long once edited, past 100\n",
     {}},
    {"--lint: jumps to no line",
     {"--lint", "JUMPS.BAS", "A.BAS"},
     {},
     1,
     "",
     "JUMPS.BAS:2: program line 20: THEN 100: no such line\nJUMPS.BAS:3: program line 30: ON ... GOTO 45: no such "
     "line\nJUMPS.BAS:5: program line 50: GO TO 65: no such line\nJUMPS.BAS:6: program line 60: RESTORE 70: no such "
     "line\n",
     {}},
    {"--lint of an edited program: its empty lines are no lines", {"--lint", "FILLED.BAS"}, {}, 0, "", "", {}},
    {"--lint and --check together",
     {"--lint", "--check", "BAD.BAS"},
     {},
     1,
     "",
     "BAD.BAS:2: program line 20: " + kNoBreak + "\nBAD.BAS:3: " + kNoBreak +
         "\nBAD.BAS:3: no line number (a program line "
         "starts with its number)\n",
     {}},
    // Trouble, a SOURCE that cannot be read, is status 2, as diff and grep
    // have it, and wins over a problem.
    {"--check of a missing SOURCE",
     {"--check", "A.BAS", "none.bas"},
     {},
     2,
     "tarnova: none.bas: No such file or directory\n",
     "",
     {}},
    // What an edit cannot do, reported by line.
    {"a line with no place to break",
     {"BAD.BAS", "-o", "OUT.BAS"},
     {},
     1,
     "tarnova: BAD.BAS:2: program line 20: " + kNoBreak + "\n",
     "",
     {}},
    // The plain form holds a last line without a line end until the source
    // ends; the edit ending in it still measures it where it is held.
    {"the plain form's last line, without a line end, cannot be edited",
     {"--plain", "-"},
     "10 REM OK\n20" + letters(90),
     1,
     "tarnova: standard input:2: program line 20: " + kNoBreak + "\n",
     "10 REM OK\n",
     {}},
    // A listing typed in may have blanks before its numbers.
    {"a line whose number follows blanks is named by it",
     {"--plain", "--max-line=50", "-"},
     "10 REM OK" + kCRLF + "   20 REM" + letters(60) + kCRLF,
     0,
     "tarnova: standard input:2: warning: program line 20: 69 bytes long once edited, past 50\n",
     "10 REM OK" + kCRLF + "   20 REM" + letters(60) + kCRLF,
     {}},
    // Read as UTF-8 from its first line past ASCII, the unwrapping counts a
    // later invalid byte as one column, as the plain form does, and says so.
    {"--unwrap tells of bytes that are no UTF-8 character",
     {"--unwrap", "-"},
     "10 PRINT \"\xC3\xA9\"\n20 PRINT \"\xFF\"\n",
     0,
     "tarnova: standard input:2: warning: program line 20: bytes that are no UTF-8 character, each counted as one "
     "column (the first such line)\n",
     "10 PRINT \"\xC3\xA9\"\n20 PRINT \"\xFF\"\n",
     {}},
    {"warnings: past --max-line, after the end mark",
     {"--max-line=200", "-"},
     kWide + "\x1a" + "TRAILER",
     0,
     "tarnova: standard input:1: warning: program line 10: 212 bytes long once edited, past 200\n"
     "tarnova: standard input: warning: 7 bytes after the end mark (Ctrl-Z) were not read\n",
     closedWithEndMark("10 " + std::string(80, ' ') + letters(127) + " X" + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF),
     {}},
    {"bytes after the end mark, counted in a file",
     {"--plain", "TAIL.BAS"},
     {},
     0,
     "tarnova: TAIL.BAS: warning: 2 bytes after the end mark (Ctrl-Z) were not read\n",
     "10 A" + kCRLF,
     {}},
    {"zero filler after the end mark is no warning", {"--plain", "FILLED.BAS"}, {}, 0, "", "10 A" + kCRLF, {}},
    {"an endless line of bytes that hold together",
     {"/dev/zero", "-o", "OUT.BAS"},
     {},
     1,
     "tarnova: /dev/zero:1: " + kNoBreak + "\n",
     "",
     {}},
    {"a source that looks edited already",
     {"--plain", "-"},
     "10 A" + kCRLF + kCRLF + "20 B" + kCRLF + kCRLF,
     0,
     "tarnova: standard input: warning: every line is followed by an empty line: it looks edited already (another "
     "edit adds more blanks and empty lines; --unwrap gives back the program it was made from)\n",
     "10 A" + kCRLF + kCRLF + "20 B" + kCRLF + kCRLF,
     {}},
    {"a source that looks edited already, checked",
     {"--check", "-"},
     "10 A" + kCRLF + kCRLF + "20 B" + kCRLF + kCRLF,
     0,
     "tarnova: standard input: warning: every line is followed by an empty line: it looks edited already (what is "
     "judged is an edit of the edit, which adds more blanks and empty lines; --unwrap gives back the program it was "
     "made from)\n",
     "",
     {}},
    {"a program saved in binary, to a file",
     {"TOKEN.BAS", "-o", "OUT.BAS"},
     {},
     1,
     "tarnova: TOKEN.BAS: not a text program: it looks tokenised (saved in binary); save it as text (ASCII) and "
     "edit that\n",
     "",
     {}},
    {"a program saved in binary, to standard output",
     {"TOKEN.BAS"},
     {},
     1,
     "tarnova: TOKEN.BAS: not a text program: it looks tokenised (saved in binary); save it as text (ASCII) and "
     "edit that\n",
     "",
     {}},
    {"a program saved in binary, from a pipe",
     {"--check", "-"},
     "\x01\x08\x0b\x08\x0a" + std::string(1, '\0') + "\x99\"HI\"",
     2,
     "tarnova: standard input: not a text program: it looks tokenised (saved in binary); save it as text (ASCII) "
     "and edit that\n",
     "",
     {}},
    {"UTF-16 text",
     {"--plain", "WIDE16.BAS", "-o", "OUT.BAS"},
     {},
     1,
     "tarnova: WIDE16.BAS: not a text program: it is UTF-16 text; save it as UTF-8 or ASCII\n",
     "",
     {}},
    {"old CR-only text",
     {"-", "-o", "OUT.BAS"},
     "10 PRINT 1\r20 END\r",
     1,
     "tarnova: standard input: has carriage returns but no line feed (old CR-only text): not edited, as its lines "
     "would be one enormous line\n",
     "",
     {}},
    {"one line ending in CR is a program of one line",
     {"-"},
     "10 PRINT 1\r",
     0,
     "",
     closedWithEndMark("10 PRINT 1\r" + kCRLF),
     {}},
    // Files that cannot be read or written.
    {"a missing SOURCE", {"none.bas"}, {}, 1, "tarnova: none.bas: No such file or directory\n", "", {}},
    {"a folder as SOURCE without -d",
     {"games", "-o", "OUT.BAS"},
     {},
     2,
     usage("a folder SOURCE needs -d FOLDER, -i, --check or --lint"),
     "",
     {}},
    {"--check of a missing SOURCE and a problem",
     {"--check", "BAD.BAS", "none.bas"},
     {},
     2,
     "tarnova: none.bas: No such file or directory\n",
     "BAD.BAS:2: program line 20: " + kNoBreak + "\nBAD.BAS:3: " + kNoBreak + "\n",
     {}},
    {"-q: no warnings",
     {"-q", "--max-line=200", "-"},
     kWide + "\x1a" + "TRAILER",
     0,
     "",
     closedWithEndMark("10 " + std::string(80, ' ') + letters(127) + " X" + kCRLF + kCRLF + "20 END" + kCRLF + kCRLF),
     {}},
    {"-q keeps the reports of failures",
     {"-q", "BAD.BAS", "-o", "OUT.BAS"},
     {},
     1,
     "tarnova: BAD.BAS:2: program line 20: " + kNoBreak + "\n",
     "",
     {}},
    {"--stdin-filename names standard input",
     {"--check", "--stdin-filename", "games/x.bas", "-"},
     kBad,
     1,
     "",
     "games/x.bas:2: program line 20: " + kNoBreak + "\ngames/x.bas:3: " + kNoBreak + "\n",
     {}},
    {"a folder SOURCE under -d keeps its tree",
     {"-d", "out", "games", "other"},
     {},
     2,
     "tarnova: games/lunar_lander.bas and other/lunar_lander.bas would both be written to out/lunar_lander.bas\n" +
         usage("nothing was written"),
     "",
     {}},
    {"--parents keeps each SOURCE's path",
     {"--parents", "-d", "out", "games/lunar_lander.bas", "other/lunar_lander.bas"},
     {},
     0,
     "",
     "",
     {{"out/games/lunar_lander.bas", kProgramEdited}, {"out/other/lunar_lander.bas", kLfProgramEdited}}},
    {"a folder SOURCE", {"-d", "out", "games"}, {}, 0, "", "", {{"out/lunar_lander.bas", kProgramEdited}}},
    // -k: a line that cannot be edited is written as it is, with a warning.
    {"-k writes a line that cannot be edited as it is",
     {"-k", "BAD.BAS", "-o", "OUT.BAS"},
     {},
     0,
     "tarnova: BAD.BAS:2: warning: program line 20: " + kNoBreak +
         "; written as it is\ntarnova: BAD.BAS:3: warning: " + kNoBreak + "; written as it is\n",
     "",
     {{"OUT.BAS", closedWithEndMark("10 REM OK" + kCRLF + kCRLF + "20" + letters(90) + kCRLF + kCRLF + letters(100) +
                                    kCRLF + kCRLF)}}},
    {"-k as an editor's filter", {"-k", "-q", "--plain", "-"}, kBad, 0, "", kBad, {}},
    {"-k with --check",
     {"-k", "--check", "BAD.BAS"},
     {},
     2,
     usage("-k writes each line; --check writes nothing"),
     "",
     {}},
    // Standard output gets every whole line before one that cannot be edited.
    {"standard output up to the line that cannot be edited",
     {"--plain", "BAD.BAS"},
     {},
     1,
     "tarnova: BAD.BAS:2: program line 20: " + kNoBreak + "\n",
     "10 REM OK" + kCRLF,
     {}},
    {"an empty SOURCE name", {""}, {}, 1, "tarnova: '': empty file name\n", "", {}},
    {"--check of an empty SOURCE name", {"--check", ""}, {}, 2, "tarnova: '': empty file name\n", "", {}},
    {"-d makes nothing when nothing is written",
     {"-d", "made", "none.bas"},
     {},
     1,
     "tarnova: none.bas: No such file or directory\n",
     "",
     {}},
    {"an OUTPUT in a missing folder",
     {"A.BAS", "-o", "none/OUT.BAS"},
     {},
     1,
     "tarnova: none/OUT.BAS: No such file or directory\n",
     "",
     {}},
    {"a folder as OUTPUT", {"A.BAS", "-o", "games"}, {}, 1, "tarnova: games: Is a directory\n", "", {}},
    {"-d under a file", {"-d", "A.BAS/out", "b.bas"}, {}, 1, "tarnova: A.BAS: Not a directory\n", "", {}},
    {"one program fails, the others are written",
     {"-d", "out", "A.BAS", "none.bas", "b.bas"},
     {},
     1,
     "tarnova: none.bas: No such file or directory\n",
     "",
     {{"out/A.BAS", kProgramEdited}, {"out/b.bas", kLfProgramEdited}}},
    {"OUTPUT is SOURCE",
     {"A.BAS", "-o", "./A.BAS"},
     {},
     1,
     "tarnova: ./A.BAS: is the source itself: nothing was written\n",
     "",
     {}},
    // Wrong usage: status 2, nothing written.
    {"two SOURCEs without -d",
     {"A.BAS", "b.bas"},
     {},
     2,
     usage("several SOURCEs need -d FOLDER, -i, --check or --lint"),
     "",
     {}},
    {"-w 5", {"-w", "5", "A.BAS"}, {}, 2, usage("the width must be a number from 20 to 250, not '5'"), "", {}},
    {"-w 251", {"-w251", "A.BAS"}, {}, 2, usage("the width must be a number from 20 to 250, not '251'"), "", {}},
    {"--width=wide",
     {"--width=wide", "A.BAS"},
     {},
     2,
     usage("the width must be a number from 20 to 250, not 'wide'"),
     "",
     {}},
    {"--max-line -1",
     {"--max-line", "-1", "A.BAS"},
     {},
     2,
     usage("--max-line must be a number from 0 to 1000000, not '-1'"),
     "",
     {}},
    {"an unknown option", {"--frob", "A.BAS"}, {}, 2, usage("unknown option '--frob'"), "", {}},
    {"an unknown short option", {"-x", "A.BAS"}, {}, 2, usage("unknown option '-x'"), "", {}},
    {"a value missing", {"A.BAS", "-o"}, {}, 2, usage("option '-o' needs a value"), "", {}},
    {"an empty OUTPUT name", {"A.BAS", "-o", ""}, {}, 2, usage("-o needs a file name"), "", {}},
    {"no SOURCE", {"-v"}, {}, 2, usage("no SOURCE given"), "", {}},
    {"- under -d", {"-d", "out", "-"}, {}, 2, usage("standard input (\"-\") has no name to write under -d"), "", {}},
    {"-o with -d", {"-o", "X", "-d", "out", "A.BAS"}, {}, 2, usage("-o and -d do not go together"), "", {}},
    {"--check with -o",
     {"--check", "-o", "X", "A.BAS"},
     {},
     2,
     usage("--check writes nothing: no -o or -d with it"),
     "",
     {}},
    {"two SOURCEs of one name under -d",
     {"-d", "out", "games/lunar_lander.bas", "other/lunar_lander.bas"},
     {},
     2,
     "tarnova: games/lunar_lander.bas and other/lunar_lander.bas would both be written to "
     "out/lunar_lander.bas\n" +
         usage("nothing was written"),
     "",
     {}},
    {"-d: a destination that is a link to another SOURCE",
     {"-d", "links", "A.BAS", "b.bas"},
     {},
     2,
     "tarnova: A.BAS would be written to links/A.BAS, which is the source b.bas\n" + usage("nothing was written"),
     "",
     {}},
    {"- under -d refused before -v says anything",
     {"-v", "-d", "out/", "-"},
     "10 A\n",
     2,
     usage("standard input (\"-\") has no name to write under -d"),
     "",
     {}},
    {"-v of one line",
     {"-v", "-d", "out/", "TAIL.BAS"},
     {},
     0,
     "tarnova: TAIL.BAS: warning: 2 bytes after the end mark (Ctrl-Z) were not read\n"
     "tarnova: TAIL.BAS -> out/TAIL.BAS: 1 line, 0 wrapped\n",
     "",
     {{"out/TAIL.BAS", closedWithEndMark("10 A" + kCRLF + kCRLF)}}},
    {"a long option given a value",
     {"--verbose=1", "A.BAS"},
     {},
     2,
     usage("option '--verbose' takes no value"),
     "",
     {}},
    {"an ambiguous long option",
     {"--ver", "A.BAS"},
     {},
     2,
     usage("option '--ver' is ambiguous; possibilities: --verbose --version"),
     "",
     {}},
    {"a SOURCE given twice under -d",
     {"-d", "out", "A.BAS", "A.BAS"},
     {},
     2,
     "tarnova: A.BAS and A.BAS would both be written to out/A.BAS\n" + usage("nothing was written"),
     "",
     {}},
    {"-d of the SOURCE's own folder",
     {"-d", "games", "A.BAS", "games/lunar_lander.bas"},
     {},
     2,
     "tarnova: games/lunar_lander.bas would be written to games/lunar_lander.bas, the source itself\n" +
         usage("nothing was written"),
     "",
     {}},
};

class Invocations : public ::testing::TestWithParam<Invocation> {};

TEST_P(Invocations, GiveTheirStatusReportsAndBytes) {
  const Invocation& c = GetParam();
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.file("games").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0777), 0);
  for (const auto& [name, bytes] : kFixtures) dir.write(name, bytes);
  // A folder whose A.BAS is a link to another program.
  ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("../b.bas", dir.file("links/A.BAS").c_str()), 0);

  const Call call = tarnova(dir, c.args, c.input);
  EXPECT_EQ(call.status, c.status) << c.what;
  EXPECT_EQ(call.err, c.err) << c.what;
  expectSameBytes(c.out, call.out, std::string(c.what) + ": standard output");
  std::map<std::string, std::string> expected = kFixtures;
  expected.insert(c.madeFiles.begin(), c.madeFiles.end());
  const std::map<std::string, std::string> after = filesUnder(dir.path());
  // Every file compared, so that a half-made or temporary file shows too.
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) names.insert(name);
  std::set<std::string> expectedNames;
  for (const auto& [name, bytes] : expected) expectedNames.insert(name);
  EXPECT_EQ(names, expectedNames) << c.what;
  for (const auto& [name, bytes] : expected) {
    if (after.count(name) != 0) expectSameBytes(bytes, after.at(name), std::string(c.what) + ": " + name);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Invocations, ::testing::ValuesIn(kInvocations));

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheProgram) {
  ScratchDir dir;
  const Call help = tarnova(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"-o, --output", "-d, --directory", "--check", "--plain", "-w, --width", "--max-line",
                             "-v, --verbose", "-h, --help", "--version", "Exit status"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Every form the short usage gives, --help gives too.
  const Call wrong = tarnova(dir, {"--no-such-option"});
  std::size_t forms = 0;
  for (std::size_t at = 0; (at = wrong.err.find("tarnova ", at)) != std::string::npos; ++forms) {
    const std::size_t end = wrong.err.find('\n', at);
    const std::string form = wrong.err.substr(at, end - at);
    if (form.find('\'') == std::string::npos) {
      EXPECT_NE(help.out.find(form), std::string::npos) << form;
    }
    at = end;
  }
  EXPECT_GE(forms, 6u) << wrong.err;
  const Call version = tarnova(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tarnova ", 0), 0u) << version.out;
}

// The same program through the dialogue and through the command line: the
// same bytes, whatever the lines hold.
TEST(CommandLine, WritesWhatTheDialogueWrites) {
  std::string source;
  for (int i = 0; i < 400; ++i) {
    source += std::to_string(10 * i) + " PRINT \"" + letters(static_cast<std::size_t>(i % 37)) + "\";X" +
              std::to_string(i) + ":" + letters(static_cast<std::size_t>(i % 91)) + " " + letters(i % 13) +
              (i % 3 == 0 ? "\n" : kCRLF);
  }
  source += "9999 END";
  ScratchDir dir;
  dir.write("PROG.BAS", source);
  const RunResult dialogue = runBatch(dir, std::string("PROG.BAS\nDIALOG.BAS\n"));
  ASSERT_EQ(dialogue.status, 0);
  const Call call = tarnova(dir, {"PROG.BAS", "-o", "cli.bas"});
  ASSERT_EQ(call.status, 0) << call.err;
  expectSameBytes(dir.read("DIALOG.BAS"), dir.read("cli.bas"), "the command line's output");
}

// Outputs: the mode of a new and of a replaced file, links, devices.
TEST(CommandLine, ANewOutputGetsTheModeANewFileGetsAndAReplacedOneKeepsItsOwn) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  const mode_t mask = ::umask(027);
  const Call fresh = tarnova(dir, {"A.BAS", "-o", "new.bas"});
  ::umask(mask);
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.bas").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  dir.write("old.bas", "old");
  ASSERT_EQ(::chmod(dir.file("old.bas").c_str(), 0604), 0);
  const Call replaced = tarnova(dir, {"A.BAS", "-o", "old.bas"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  ASSERT_EQ(::stat(dir.file("old.bas").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.read("old.bas"), kProgramEdited);
}

TEST(CommandLine, AnOutputThatIsALinkHasItsTargetReplacedAndTheLinkStays) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0777), 0);
  dir.write("real/target.bas", "old");
  ASSERT_EQ(::symlink("real/target.bas", dir.file("link.bas").c_str()), 0);
  // A link to a file not there yet makes that file.
  ASSERT_EQ(::symlink("real/later.bas", dir.file("dangling.bas").c_str()), 0);
  for (const char* link : {"link.bas", "dangling.bas"}) {
    const Call call = tarnova(dir, {"A.BAS", "-o", link});
    EXPECT_EQ(call.status, 0) << call.err;
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(dir.read("real/target.bas"), kProgramEdited);
  EXPECT_EQ(dir.read("real/later.bas"), kProgramEdited);
  EXPECT_EQ(filesUnder(dir.file("real")).size(), 2u) << "a temporary file was left";
}

TEST(CommandLine, AnOutputThatIsNoFileOfAFolderIsWrittenDirectly) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  EXPECT_EQ(tarnova(dir, {"A.BAS", "-o", "/dev/null"}).status, 0);
  // A FIFO: the reader gets the program as it is written.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  testing::Launch reader;
  reader.binary = "/bin/cat";
  reader.arguments = {dir.file("fifo")};
  reader.output = testing::Stream::path(dir.file("from-fifo"));
  testing::Process cat(reader);
  const Call call = tarnova(dir, {"A.BAS", "-o", "fifo"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(cat.wait().status, 0);
  EXPECT_EQ(dir.read("from-fifo"), kProgramEdited);
  // /dev/fd/1 is standard output.
  const Call fd = tarnova(dir, {"A.BAS", "-o", "/dev/fd/1"});
  EXPECT_EQ(fd.status, 0) << fd.err;
  EXPECT_EQ(fd.out, kProgramEdited);
}

// Under -d, a file found beneath a folder SOURCE whose destination is that
// very file (a hard link of it in FOLDER) refuses the whole call before
// anything is written, as a SOURCE named on the command line does.
TEST(CommandLine, AFoundFileWhoseDestinationIsItselfRefusesTheCall) {
  ScratchDir dir;
  dir.write("progs/A.BAS", kProgram);
  dir.write("progs/B.BAS", kWide);
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
  ASSERT_EQ(::link(dir.file("progs/A.BAS").c_str(), dir.file("out/A.BAS").c_str()), 0);
  const Call call = tarnova(dir, {"-d", "out", "progs"});
  EXPECT_EQ(call.status, 2);
  EXPECT_EQ(call.err.substr(0, call.err.find("Usage:")),
            "tarnova: progs/A.BAS would be written to out/A.BAS, the source itself\ntarnova: nothing was written\n");
  EXPECT_FALSE(dir.exists("out/B.BAS")) << "something was written";
  EXPECT_EQ(dir.read("progs/A.BAS"), kProgram);
}

TEST(CommandLine, TheSourceUnderAnotherNameIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  ASSERT_EQ(::link(dir.file("A.BAS").c_str(), dir.file("hard.bas").c_str()), 0);
  ASSERT_EQ(::symlink("A.BAS", dir.file("soft.bas").c_str()), 0);
  for (const char* other : {"hard.bas", "soft.bas"}) {
    const Call call = tarnova(dir, {"A.BAS", "-o", other});
    EXPECT_EQ(call.status, 1) << other;
    EXPECT_EQ(call.err, "tarnova: " + std::string(other) + ": is the source itself: nothing was written\n");
    EXPECT_EQ(dir.read("A.BAS"), kProgram);
  }
  // Standard output that is the source's own file, as `tarnova A.BAS >> A.BAS`
  // makes it: the program inherits it from the test's own standard output.
  testing::Launch launch = launchIn(dir, {"A.BAS"});
  launch.output = testing::Stream::inherit();
  const int appended = ::open(dir.file("A.BAS").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appended, 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(appended, STDOUT_FILENO);
  const testing::Exit exit = testing::run(launch);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(appended);
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(dir.read(".stderr"), "tarnova: standard output: is the source itself: nothing was written\n");
  EXPECT_EQ(dir.read("A.BAS"), kProgram);
}

// What a call shows on a terminal of `columns` columns (a pty, raw, so that
// the bytes read here are the bytes written there).
std::string shownOnTerminal(const ScratchDir& dir, const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                            unsigned short columns = 80) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(slaveFd, 0);
  termios modes{};
  EXPECT_EQ(::tcgetattr(slaveFd, &modes), 0);
  ::cfmakeraw(&modes);
  EXPECT_EQ(::tcsetattr(slaveFd, TCSANOW, &modes), 0);
  const winsize size{24, columns, 0, 0};
  EXPECT_EQ(::ioctl(slaveFd, TIOCSWINSZ, &size), 0);
  testing::Launch launch = launchIn(dir, args);
  launch.output = testing::Stream::path(slave);
  launch.environment = environment;
  const testing::Exit exit = testing::run(launch);
  ::close(slaveFd);
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once nothing holds the terminal open
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  EXPECT_EQ(exit.status, 0) << dir.read(".stderr");
  return shown;
}

// Standard output on a terminal: the program as text, never a raw control
// code, each line on a line of its own.
TEST(CommandLine, ATerminalAsStandardOutputShowsTheProgramAsText) {
  const std::string source =
      "10 PRINT \"A\x01\"" + kCRLF + "20 X=1\x82\tY\r2" + kCRLF + "30 \x1b[2J" + kCRLF + "40 END";
  struct Case {
    const char* locale;
    std::string shown;
    std::vector<std::string> args;
  };
  const std::string utf8 = "10 PRINT \"A\u263a\"\n20 X=1\u00e9\u25cbY\u266a2\n30 \u2190[2J\n40 END\n";
  const Case cases[] = {
      {"C.UTF-8", utf8, {"P.BAS"}},
      {"C", "10 PRINT \"A?\"\n20 X=1e?Y?2\n30 ?[2J\n40 END\n", {"P.BAS"}},
      // The terminal named as an OUTPUT: as text too, never raw codes.
      {"C.UTF-8", utf8, {"P.BAS", "-o", "/dev/stdout"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("P.BAS", source);
    const std::string shown = shownOnTerminal(dir, c.args, {{"LC_ALL", c.locale}, {"LANG", c.locale}});
    expectSameBytes(c.shown, shown, std::string("shown with ") + c.locale);
  }
}

// On a terminal the program is listed as an editor of the edit's width shows
// it: rows of N cells, each on a line of its own, a row that continues a
// line marked (dim where the terminal may have attributes) when there is
// room for the mark.
TEST(CommandLine, ATerminalIsShownTheRowsOfTheEditsWidth) {
  const std::string line = "10 " + letters(60) + " X";
  ScratchDir dir;
  dir.write("W.BAS", line + kCRLF + "20 END" + kCRLF);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    unsigned short columns;
    std::string shown;
  };
  const std::string dim = "\x1b[2m\u21aa\x1b[0m";
  const std::string utf8 = "C.UTF-8";
  // What -w 40 makes of the line, cut into its rows of 40.
  const std::string edited = [&] {
    ScratchDir edit;
    edit.write("W.BAS", line + kCRLF);
    EXPECT_EQ(tarnova(edit, {"--plain", "-w", "40", "W.BAS", "-o", "E.BAS"}).status, 0);
    return edit.read("E.BAS");
  }();
  std::vector<std::string> rows;
  for (std::size_t at = 0; at + 2 < edited.size(); at += 40)
    rows.push_back(edited.substr(at, std::min<std::size_t>(40, edited.size() - 2 - at)));
  auto listed = [&](const std::string& mark) {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      text += rows[r];
      if (r > 0 && !mark.empty()) text += std::string(40 - rows[r].size() + 1, ' ') + mark;
      text += "\n";
    }
    return text + "20 END\n";
  };
  const Case cases[] = {
      {"200 columns, -w 40", {"-w", "40", "W.BAS"}, {{"LC_ALL", utf8}, {"TERM", "xterm"}}, 200, listed(dim)},
      {"NO_COLOR",
       {"-w", "40", "W.BAS"},
       {{"LC_ALL", utf8}, {"TERM", "xterm"}, {"NO_COLOR", "1"}},
       200,
       listed("\u21aa")},
      {"TERM=dumb", {"-w", "40", "W.BAS"}, {{"LC_ALL", utf8}, {"TERM", "dumb"}}, 200, listed("\u21aa")},
      {"no room for the mark", {"-w", "40", "W.BAS"}, {{"LC_ALL", utf8}, {"TERM", "xterm"}}, 41, listed("")},
      {"ASCII", {"-w", "40", "W.BAS"}, {{"LC_ALL", "C"}, {"TERM", "xterm"}}, 80, listed("\x1b[2m+\x1b[0m")},
  };
  for (const Case& c : cases) expectSameBytes(c.shown, shownOnTerminal(dir, c.args, c.environment, c.columns), c.what);
  // A line left unedited by -k is shown in reverse video, row by row.
  ScratchDir bad;
  bad.write("B.BAS", "10 REM OK" + kCRLF + "20" + letters(90) + kCRLF);
  EXPECT_EQ(shownOnTerminal(bad, {"-k", "-q", "B.BAS"}, {{"LC_ALL", utf8}, {"TERM", "xterm"}}, 200),
            "10 REM OK\n\x1b[7m20" + letters(78) + "\x1b[0m\n\x1b[7m" + letters(90).substr(78) + "\x1b[0m" +
                std::string(80 - 12 + 1, ' ') + dim + "\n");
  EXPECT_EQ(shownOnTerminal(bad, {"-k", "-q", "B.BAS"}, {{"LC_ALL", utf8}, {"TERM", "xterm"}, {"NO_COLOR", "1"}}, 200),
            "10 REM OK\n20" + letters(78) + "\n" + letters(90).substr(78) + std::string(80 - 12 + 1, ' ') + "\u21aa\n");
  // At 80 columns nothing wraps this line on 80: one row of 65 bytes.
  EXPECT_EQ(shownOnTerminal(dir, {"W.BAS"}, {{"LC_ALL", utf8}, {"TERM", "xterm"}}, 200), line + "\n20 END\n");
}

// A program much larger than the blocks it is written in, with a line near
// its end that cannot be edited: standard output gets every line before it,
// whole, and nothing after it; -k writes that line as it is and goes on.
TEST(CommandLine, AFilterGetsEveryWholeLineBeforeOneThatCannotBeEdited) {
  std::string before;
  for (int i = 1; before.size() < (3 << 20); ++i)
    before += std::to_string(i) + " PRINT \"" + letters(60) + "\"" + kCRLF;
  const std::string bad = "65000" + letters(100) + kCRLF;
  const std::string after = "65001 END" + kCRLF;
  ScratchDir dir;
  dir.write("BIG.BAS", before + bad + after);
  const Call failing = tarnova(dir, {"--plain", "BIG.BAS"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.out.size(), before.size()) << "cut inside a line, or lines missing";
  EXPECT_TRUE(failing.out == before);
  const Call kept = tarnova(dir, {"--plain", "-k", "-q", "BIG.BAS"});
  EXPECT_EQ(kept.status, 0);
  EXPECT_TRUE(kept.out == before + bad + after);
  // A line longer than is held is kept too: what is held goes out, and the
  // rest follows as it comes, in the plain form and in the dialogue's.
  std::string endless = "10";
  while (endless.size() < 3000000) endless += letters(26);
  dir.write("HUGE.BAS", "5 REM" + kCRLF + endless + kCRLF + "20 END" + kCRLF);
  const Call huge = tarnova(dir, {"--plain", "-k", "HUGE.BAS"});
  EXPECT_EQ(huge.status, 0);
  EXPECT_TRUE(huge.out == "5 REM" + kCRLF + endless + kCRLF + "20 END" + kCRLF) << huge.out.size();
  EXPECT_EQ(huge.err, "tarnova: HUGE.BAS:2: warning: program line 10: " + kNoBreak + "; written as it is\n");
  const Call records = tarnova(dir, {"-k", "-q", "HUGE.BAS"});
  EXPECT_EQ(records.status, 0);
  EXPECT_EQ(records.out.substr(0, 9 + endless.size() + 2), "5 REM" + kCRLF + kCRLF + endless + kCRLF);
  // Old CR-only text is no line to keep: told, and nothing of it written.
  std::string crOnly;
  for (int i = 1; crOnly.size() < 1200000; ++i) crOnly += std::to_string(10 * i) + " PRINT " + letters(70) + "\r";
  dir.write("OLD.BAS", crOnly);
  const Call old = tarnova(dir, {"--plain", "-k", "OLD.BAS"});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.out, "");
  EXPECT_NE(old.err.find("(old CR-only text)"), std::string::npos) << old.err;
}

TEST(CommandLine, AFailingStandardOutputStopsTheWork) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  dir.write("BAD.BAS", kBad);
  // A full device: a message.
  testing::Launch full = launchIn(dir, {"A.BAS"});
  full.output = testing::Stream::path("/dev/full");
  Call call = finished(dir, testing::run(full));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "tarnova: standard output: No space left on device\n");
  // --check too, and it stops at once instead of reading on; not having
  // said what it found is trouble (2), not a finding (1).
  testing::Launch check = launchIn(dir, {"--check", "BAD.BAS", "BAD.BAS", "none.bas"});
  check.output = testing::Stream::path("/dev/full");
  call = finished(dir, testing::run(check));
  EXPECT_EQ(call.status, 2);
  EXPECT_EQ(call.err, "tarnova: standard output: No space left on device\n");
  // --help and --version too.
  for (const char* option : {"--help", "--version"}) {
    testing::Launch shown = launchIn(dir, {option});
    shown.output = testing::Stream::path("/dev/full");
    call = finished(dir, testing::run(shown));
    EXPECT_EQ(call.status, 1) << option;
    EXPECT_EQ(call.err, "tarnova: standard output: No space left on device\n") << option;
  }
  // A reader that went away: status 1 and nothing said, as a pipe into head wants.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i) + " PRINT " + letters(40) + kCRLF;
  dir.write("BIG.BAS", big);
  testing::Launch gone = launchIn(dir, {"BIG.BAS"});
  gone.output = testing::Stream::pipe();
  testing::Process process(gone);
  process.closeOutput();
  call = finished(dir, process.wait());
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "");
}

// Failures leave nothing half-made: an existing output stays as it was and
// no temporary file is left.
TEST(CommandLine, AnEndingBeforeTheProgramIsCompleteLeavesTheOutputAsItWas) {
  ScratchDir dir;
  dir.write("BAD.BAS", kBad);
  dir.write("OUT.BAS", "the old output");
  const Call stop = tarnova(dir, {"BAD.BAS", "-o", "OUT.BAS"});
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(dir.read("OUT.BAS"), "the old output");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"BAD.BAS", "OUT.BAS"}));
  for (const auto& [name, bytes] : filesUnder(dir.path())) EXPECT_EQ(name.find(".tarnova-"), std::string::npos) << name;
}

std::string bigProgram() {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += std::to_string(i) + " PRINT " + letters(30) + kCRLF;
  return big;
}

// A file-size limit (ulimit -f) is met like a full disk.
TEST(CommandLine, AFileSizeLimitIsReportedAndLeavesNothingHalfMade) {
  ScratchDir dir;
  dir.write("BIG.BAS", bigProgram());
  dir.write("OUT.BAS", "the old output");
  testing::Launch launch = launchIn(dir, {"BIG.BAS", "-o", "OUT.BAS"});
  launch.fileSizeLimit = 64 << 10;
  const Call call = finished(dir, testing::run(launch));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "tarnova: OUT.BAS: File too large\n");
  EXPECT_EQ(filesUnder(dir.path()),
            (std::map<std::string, std::string>{{"BIG.BAS", bigProgram()}, {"OUT.BAS", "the old output"}}));
}

// A file system that fills up: a small tmpfs of its own, where the system
// lets the test mount one.
TEST(CommandLine, AFullDiskIsReportedAndLeavesNothingHalfMade) {
  ScratchDir dir;
  const std::string mount = dir.file("small");
  ASSERT_EQ(::mkdir(mount.c_str(), 0777), 0);
  if (::mount("tarnova-test", mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount};
  dir.write("BIG.BAS", bigProgram());
  dir.write("A.BAS", kProgram);
  dir.write("b.bas", kLfProgram);
  dir.write("small/OUT.BAS", "the old output");
  const Call full = tarnova(dir, {"BIG.BAS", "-o", "small/OUT.BAS"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "tarnova: small/OUT.BAS: No space left on device\n");
  EXPECT_EQ(dir.read("small/OUT.BAS"), "the old output");
  // Under -d: the program that did not fit is reported, the others written.
  const Call folder = tarnova(dir, {"-d", "small/out", "A.BAS", "BIG.BAS", "b.bas"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "tarnova: small/out/BIG.BAS: No space left on device\n");
  const std::map<std::string, std::string> left = filesUnder(mount);
  EXPECT_EQ(left, (std::map<std::string, std::string>{
                      {"OUT.BAS", "the old output"}, {"out/A.BAS", kProgramEdited}, {"out/b.bas", kLfProgramEdited}}));
}

// A program bind-mounted over an entry of a folder SOURCE is what the name
// opens, whatever the entry under the mount was: the folder's own entry
// still says FIFO, while the file met at that name is a program. A walk
// finds it as it finds any program; nothing follows a link to get there.
TEST(CommandLine, AProgramMountedOverAnEntryOfAFolderIsFound) {
  ScratchDir dir;
  dir.write("progs/A.BAS", kProgram);
  dir.write("elsewhere/M.BAS", kLfProgram);
  ASSERT_EQ(::mkfifo(dir.file("progs/fifo.bas").c_str(), 0600), 0);
  const std::string target = dir.file("progs/fifo.bas");
  if (::mount(dir.file("elsewhere/M.BAS").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no file can be bind-mounted here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{target};
  const Call call = tarnova(dir, {"-d", "out", "progs"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(filesUnder(dir.file("out")),
            (std::map<std::string, std::string>{{"A.BAS", kProgramEdited}, {"fifo.bas", kLfProgramEdited}}));
}

// A signal in the middle of a folder of programs: the programs finished stay,
// the one it came at leaves nothing, and the program dies of the signal.
TEST(CommandLine, ASignalInTheMiddleOfAFolderKeepsWhatWasFinished) {
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir dir;
    dir.write("A.BAS", kProgram);
    dir.write("C.BAS", kProgram);
    ASSERT_EQ(::mkfifo(dir.file("slow.bas").c_str(), 0666), 0);
    testing::Launch launch = launchIn(dir, {"-d", "out", "A.BAS", "slow.bas", "C.BAS"});
    launch.newProcessGroup = true;
    testing::Process process(launch);
    // The program waits for the rest of slow.bas, half of it written.
    const int writer = ::open(dir.file("slow.bas").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string half = "10 PRINT 1" + kCRLF + "20 PRI";
    ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    ASSERT_TRUE(process.waitUntilSleeping());
    process.signal(signo);
    const Call call = finished(dir, process.wait());
    ::close(writer);
    EXPECT_TRUE(call.bySignal) << signo;
    EXPECT_EQ(call.status, 128 + signo);
    EXPECT_EQ(filesUnder(dir.file("out")), (std::map<std::string, std::string>{{"A.BAS", kProgramEdited}}))
        << "signal " << signo;
  }
}

// What a standard stream or a source that does not end, stalls or waits
// does to a call.
TEST(CommandLine, ClosedStandardStreamsAreReportedNotWrittenAround) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  testing::Launch noOutput = launchIn(dir, {"A.BAS"});
  noOutput.output = testing::Stream::closed();
  Call call = finished(dir, testing::run(noOutput));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "tarnova: standard output: Bad file descriptor\n");
  testing::Launch noInput = launchIn(dir, {"-", "-o", "OUT.BAS"});
  noInput.input = testing::Stream::closed();
  call = finished(dir, testing::run(noInput));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "tarnova: standard input: Bad file descriptor\n");
  EXPECT_FALSE(dir.exists("OUT.BAS"));
}

TEST(CommandLine, APipeThatStaysOpenAfterTheEndMarkIsNotWaitedFor) {
  ScratchDir dir;
  testing::Launch launch = launchIn(dir, {"--plain", "-"});
  launch.input = testing::Stream::pipe();
  testing::Process process(launch);
  ASSERT_TRUE(
      process.write("10 A\n\x1a"
                    "BC"));
  const Call call = finished(dir, process.wait(std::chrono::seconds(10)));  // the pipe still open
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.out, "10 A\n");
  EXPECT_EQ(call.err, "tarnova: standard input: warning: the bytes after the end mark (Ctrl-Z) were not read\n");
}

TEST(CommandLine, ALineTooLongToEditIsMeasuredSoFarAndNoFurther) {
  ScratchDir dir;
  std::string endless = "10";
  while (endless.size() < 1500000) endless += " A";
  dir.write("HUGE.BAS", endless);
  const Call call = tarnova(dir, {"HUGE.BAS", "-o", "OUT.BAS"});
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(
      call.err,
      "tarnova: HUGE.BAS:1: program line 10: too long to edit (more than 1,000,000 bytes; the string storage ran out "
      "when the edit had made 20,003 bytes of it, blanks included)\n");
  // A line a little shorter than the limit reaches it once wrapped.
  std::string line = "20";
  while (line.size() < 18500) line += " " + letters(47);
  dir.write("NEAR.BAS", line + kCRLF);
  EXPECT_EQ(tarnova(dir, {"--max-line=0", "NEAR.BAS"}).err,
            "tarnova: NEAR.BAS:1: program line 20: too long to edit (18,531 bytes; the string storage ran out when the "
            "edit had made 20,031 bytes of it, blanks included)\n");
  // --check reads such a line no further either, and its check of the
  // source ends there, wherever the line lies in the reads of the source: a
  // source that never ends is one problem, not a check that never ends.
  const std::string after = "\n" + letters(100) + "\n";  // would be a problem of its own
  std::string lines;
  while (lines.size() < 100000) lines += "5 REM " + letters(90) + "\n";
  for (const std::string& before : {std::string(), lines}) {
    const Call check = tarnova(dir, {"--check", "-"}, before + endless + after);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "standard input:" + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) +
                             ": program line 10: too long to edit (more than 1,000,000 bytes; the string storage ran "
                             "out when the edit had made 20,003 bytes of it, blanks included); the rest of the source "
                             "is not checked\n");
  }
  testing::Launch zeros = launchIn(dir, {"--check", "/dev/zero"});
  Call check = finished(dir, testing::run(zeros, std::chrono::seconds(10)));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "/dev/zero:1: no place to break in its first 79 bytes; the rest of the source is not checked\n");
  // Old CR-only text longer than is measured is still told as what it is,
  // by its first bytes, in an edit and in a check.
  std::string crOnly;
  for (int i = 1; crOnly.size() < 1200000; ++i) crOnly += std::to_string(10 * i) + " PRINT " + std::to_string(i) + "\r";
  dir.write("OLD.BAS", crOnly);
  const std::string told =
      "OLD.BAS: has carriage returns but no line feed in its first 1,000,000 bytes (old CR-only text): not edited, "
      "as its lines would be one enormous line\n";
  const Call edit = tarnova(dir, {"OLD.BAS", "-o", "OUT.BAS"});
  EXPECT_EQ(edit.status, 1);
  EXPECT_EQ(edit.err, "tarnova: " + told);
  EXPECT_FALSE(dir.exists("OUT.BAS"));
  // A check cannot look at its lines: trouble.
  check = tarnova(dir, {"--check", "OLD.BAS"});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.err, "tarnova: " + told);
}

// -d makes a program's folders only once the program is known to be one to
// write: a SOURCE that is missing or not text leaves no empty folder behind.
TEST(CommandLine, NoFolderIsMadeForAProgramNotWritten) {
  ScratchDir dir;
  dir.write("BIN.BAS", "\x01\x08\x0b\x08\x0a" + std::string(1, '\0') + "\x99\"HI\"");
  dir.write("src/C.BAS", kProgram);
  const Call call = tarnova(dir, {"-d", "out/sub", "--parents", "none.bas", "BIN.BAS"});
  EXPECT_EQ(call.status, 1);
  EXPECT_FALSE(dir.exists("out")) << call.err;
  // The folder a program's own path needs under --parents is made with it.
  const Call made = tarnova(dir, {"-d", "out", "--parents", "src/C.BAS"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(dir.exists("out/src/C.BAS"));
}

// A folder made for a program whose edit then fails is taken back when
// nothing went into it: folders that were there, and those that got an
// output, stay.
TEST(CommandLine, AFolderMadeForAProgramThatFailedIsTakenBack) {
  const std::string bad = "10" + letters(100) + kCRLF;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> there;    // folders there before the call
    std::vector<std::string> kept;     // paths there after it
    std::vector<std::string> removed;  // paths gone after it
  };
  const std::vector<Case> cases{
      {"one program", {"-d", "new/deeper", "BAD.BAS"}, {}, {}, {"new"}},
      {"a folder that was there", {"-d", "old/deeper", "BAD.BAS"}, {"old"}, {"old"}, {"old/deeper"}},
      {"a tree", {"-d", "out", "tree"}, {}, {"out/ok/OK.BAS"}, {"out/bad"}},
      {"--parents",
       {"-d", "out", "--parents", "tree/bad/BAD.BAS", "tree/ok/OK.BAS"},
       {},
       {"out/tree/ok/OK.BAS"},
       {"out/tree/bad"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("BAD.BAS", bad);
    dir.write("tree/bad/BAD.BAS", bad);
    dir.write("tree/ok/OK.BAS", kProgram);
    for (const std::string& folder : c.there) ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0777), 0);
    const Call call = tarnova(dir, c.args);
    EXPECT_EQ(call.status, 1) << c.what;
    for (const std::string& path : c.kept) EXPECT_TRUE(dir.exists(path)) << c.what << ": " << path;
    for (const std::string& path : c.removed) EXPECT_FALSE(dir.exists(path)) << c.what << ": " << path;
  }
}

// Under so few descriptors that a folder can be made but not then opened,
// the call fails with the folder made and empty: it is still the call's own
// and goes, at whichever limit the making stopped.
TEST(CommandLine, AFolderMadeUnderFewDescriptorsIsTakenBack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own checks need more descriptors than these limits leave";
  for (const long descriptors : {4L, 5L, 6L, 7L}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(descriptors));
    ScratchDir dir;
    dir.write("A.BAS", kProgram);
    testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out/x/y/z", "A.BAS"});
    launch.descriptorLimit = descriptors;
    const Call call = finished(dir, testing::run(launch));
    if (call.status == 0) continue;
    EXPECT_EQ(call.status, 1) << call.err;
    EXPECT_FALSE(dir.exists("out")) << call.err;
  }
}

// A folder the call made and another put in its place meanwhile is the
// other's, even empty: it stays. Made again where the call's was removed, it
// often has the same inode number: only when the folder was made tells them
// apart.
TEST(CommandLine, AFolderPutInPlaceOfOneTheCallMadeStays) {
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed and made again" : "renamed away");
    ScratchDir dir;
    dir.write("a/BAD.BAS", "10" + letters(100) + kCRLF);
    ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo(dir.file("b/F.BAS").c_str(), 0666), 0);
    // a/BAD.BAS fails with out/a made; then the call waits on the FIFO, with
    // out/b made and held.
    testing::Process process(launchIn(dir, {"-d", "out", "--parents", "a/BAD.BAS", "b/F.BAS"}));
    const int writer = ::open(dir.file("b/F.BAS").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::string program;
    for (int i = 0; i < 20; ++i) program += kProgram;
    ASSERT_EQ(::write(writer, program.data(), program.size()), static_cast<ssize_t>(program.size()));
    ASSERT_TRUE(process.waitUntilSleeping());
    const std::string made = dir.file("out/a");
    const ino_t before = inode(made);
    ASSERT_NE(before, 0U);
    if (removed) {
      // Made again until it gets the inode number back, as ext4 mostly gives it.
      for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::rmdir(made.c_str()), 0);
        ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
        if (inode(made) == before) break;
      }
    } else {
      ASSERT_EQ(::rename(made.c_str(), dir.file("out/moved").c_str()), 0);
      ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
    }
    ::close(writer);
    const Call call = finished(dir, process.wait());
    EXPECT_EQ(call.status, 1) << call.err;
    EXPECT_TRUE(dir.exists("out/b/F.BAS")) << call.err;
    EXPECT_TRUE(dir.exists("out/a")) << "another's folder was removed";
  }
}

// A folder that may be listed but not entered (read without search
// permission): its programs' names are seen and nothing of them can be
// looked at. Each is told, never passed over as gone.
TEST(CommandLine, AFolderThatCanBeListedButNotEnteredIsTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whom a folder refuses";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  dir.write("in/B.BAS", kProgram);
  dir.write("in/sub/A.BAS", kProgram);
  ASSERT_EQ(::chmod(dir.file("in").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("in/sub").c_str(), 0444), 0);
  for (const bool check : {false, true}) {
    testing::Launch launch =
        launchIn(dir, check ? std::vector<std::string>{"--check", "in"} : std::vector<std::string>{"-d", "out", "in"});
    launch.user = 65534;
    const Call call = finished(dir, testing::run(launch));
    EXPECT_EQ(call.status, check ? 2 : 1) << check;
    EXPECT_EQ(call.err, "tarnova: in/sub/A.BAS: Permission denied\n") << check;
  }
  EXPECT_TRUE(dir.exists("out/B.BAS"));
  ::chmod(dir.file("in/sub").c_str(), 0755);
}

// Where the file system does not say when a folder was made (ramfs), a
// folder of the same place and inode number may be another's: the call's
// own empty folder is left rather than risk that.
TEST(CommandLine, AFolderWhoseMakingTimeIsUnknownIsLeft) {
  ScratchDir dir;
  dir.write("BAD.BAS", "10" + letters(100) + kCRLF);
  const std::string mount = dir.file("ram");
  ASSERT_EQ(::mkdir(mount.c_str(), 0777), 0);
  if (::mount("tarnova-test", mount.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "no ramfs can be mounted here (" << std::strerror(errno) << ")";
  }
  const Call call = tarnova(dir, {"-d", "ram/new", "BAD.BAS"});
  const bool left = dir.exists("ram/new");
  ::umount2(mount.c_str(), MNT_DETACH);
  EXPECT_EQ(call.status, 1);
  EXPECT_TRUE(left);
}

TEST(CommandLine, PathsOfAnyLength) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  // Folders deeper than the host takes in one path (made by -d a folder at
  // a time), and a name of the longest a folder takes.
  std::string far = dir.path();
  for (int i = 0; i < 25; ++i) far += "/" + std::string(200, static_cast<char>('a' + i));
  ASSERT_GT(far.size(), static_cast<std::size_t>(PATH_MAX));
  Call call = tarnova(dir, {"-d", far, "A.BAS"});
  ASSERT_EQ(call.status, 0) << call.err;
  const std::string farFile = far + "/A.BAS";
  const std::string longName = std::string(255, 'n');
  call = tarnova(dir, {farFile, "-o", longName});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(dir.read(longName), closedWithEndMark("10 PRINT \"HELLO\"" + kCRLF + kCRLF + kCRLF + kCRLF + "20 GOTO 10" +
                                                  kCRLF + kCRLF + kCRLF + kCRLF));
  // Written over by rename, far away, and read back.
  call = tarnova(dir, {"--plain", "A.BAS", "-o", farFile});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(tarnova(dir, {"--plain", farFile}).out, kProgram);
}

TEST(CommandLine, OptionsAfterOperandsHoldWhatEverPOSIXLY_CORRECTSays) {
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  testing::Launch launch = launchIn(dir, {"A.BAS", "-o", "OUT.BAS"});
  launch.environment = {{"POSIXLY_CORRECT", "1"}};
  const Call call = finished(dir, testing::run(launch));
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(dir.read("OUT.BAS"), kProgramEdited);
}

TEST(CommandLine, ASignalEndsTheCallWhereverItWaits) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += std::to_string(i) + " PRINT " + letters(30) + kCRLF;
  // Lines no edit can break, and lines that grow past 255 bytes.
  std::string manyProblems;
  std::string manyWarnings;
  for (int i = 1; i <= 5000; ++i) {
    manyProblems += std::to_string(i) + " PRINT \"" + std::string(150, 'X') + "\"" + kCRLF;
    manyWarnings += std::to_string(i) + " PRINT";
    for (int word = 0; word < 30; ++word) manyWarnings += " " + letters(8);
    manyWarnings += kCRLF;
  }
  struct Wait {
    const char* what;
    std::vector<std::string> args;
    const std::string* source;  // written as the call's SOURCE first, if any
    const char* sourceName;
    testing::Stream output;
    testing::Stream error;
  };
  const std::vector<Wait> waits = {
      {"opening a FIFO that has no writer yet", {"fifo.bas", "-o", "OUT.BAS"}, nullptr, "", {}, {}},
      {"a standard output nobody reads", {"BIG.BAS"}, &big, "BIG.BAS", testing::Stream::pipe(), {}},
      // A report the signal cut short is not taken up again.
      {"--check's problems to a stalled standard output",
       {"--check", "BAD.BAS"},
       &manyProblems,
       "BAD.BAS",
       testing::Stream::pipe(),
       {}},
      {"warnings to a stalled standard error",
       {"WIDE.BAS", "-o", "OUT.BAS"},
       &manyWarnings,
       "WIDE.BAS",
       {},
       testing::Stream::pipe()},
  };
  for (const int signo : {SIGTERM, SIGINT}) {
    for (const Wait& w : waits) {
      ScratchDir dir;
      ASSERT_EQ(::mkfifo(dir.file("fifo.bas").c_str(), 0666), 0);
      if (w.source != nullptr) dir.write(w.sourceName, *w.source);
      testing::Launch launch = launchIn(dir, w.args);
      if (w.output.kind == testing::Stream::Kind::Pipe) launch.output = w.output;
      if (w.error.kind == testing::Stream::Kind::Pipe) launch.error = w.error;
      testing::Process process(launch);
      ASSERT_TRUE(process.waitUntilSleeping()) << w.what;
      process.signal(signo);
      const Call call = finished(dir, process.wait(std::chrono::seconds(10)));
      EXPECT_TRUE(call.bySignal) << w.what << ", signal " << signo;
      EXPECT_EQ(call.status, 128 + signo) << w.what;
      EXPECT_EQ(call.err, "") << w.what;
      // Nothing half-made: only the source is left.
      EXPECT_EQ(filesUnder(dir.path()).size(), w.source != nullptr ? 1U : 0U) << w.what;
    }
  }
}

// The folder of a -d call swapped for a link to the sources' folder while a
// program waits: the output in progress goes to the folder it was begun in,
// and a later program's source is never written over.
TEST(CommandLine, AFolderSwappedMeanwhileCannotSendTheWorkOntoASource) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.file("games").c_str(), 0777), 0);
  dir.write("games/b.bas", kProgram);
  ASSERT_EQ(::mkfifo(dir.file("games/a.bas").c_str(), 0666), 0);
  testing::Launch launch = launchIn(dir, {"-d", "wrapped", "games/a.bas", "games/b.bas"});
  testing::Process process(launch);
  const int writer = ::open(dir.file("games/a.bas").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // More than the program's first bytes, which it judges before it makes the
  // output: the output's folder is open when the folder is swapped.
  std::string program;
  std::string edited;
  for (int i = 0; i < 20; ++i) {
    program += kProgram;
    edited += "10 PRINT \"HELLO\"" + kCRLF + kCRLF + "20 GOTO 10" + kCRLF + kCRLF;
  }
  ASSERT_EQ(::write(writer, program.data(), program.size()), static_cast<ssize_t>(program.size()));
  ASSERT_TRUE(process.waitUntilSleeping());
  ASSERT_EQ(::rename(dir.file("wrapped").c_str(), dir.file("wrapped.old").c_str()), 0);
  ASSERT_EQ(::symlink("games", dir.file("wrapped").c_str()), 0);
  ::close(writer);
  const Call call = finished(dir, process.wait());
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "tarnova: wrapped/b.bas: is the source games/b.bas: nothing was written\n");
  EXPECT_EQ(dir.read("games/b.bas"), kProgram);
  EXPECT_EQ(filesUnder(dir.file("wrapped.old")),
            (std::map<std::string, std::string>{{"a.bas", testing::closedWithEndMark(edited)}}));
}

// What a user can act on: the folder that takes no new file is named as the
// folder, and a SOURCE whose name begins with "-" is pointed out.
TEST(CommandLine, MessagesNameWhatToActOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user whom a folder refuses";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("A.BAS", kProgram);
  ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0555), 0);
  testing::Launch launch = launchIn(dir, {"A.BAS", "-o", "ro/OUT.BAS"});
  launch.user = 65534;
  const Call refused = finished(dir, testing::run(launch));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tarnova: ro/: Permission denied: no new file can be made in this folder (for ro/OUT.BAS)\n");
  dir.write("-dash.bas", kProgram);
  const Call dash = tarnova(dir, {"-d", "out", "A.BAS", "-dash.bas"});
  EXPECT_EQ(dash.status, 2);
  EXPECT_EQ(dash.err, usage("-d is given twice; '-dash.bas' is a file: put '--' before the SOURCEs, or name it as "
                            "./-dash.bas"));
}

// -i replaces each SOURCE by its plain edit, only when that changes it, and
// refuses what it must not write over.
// One file reached twice (named twice, or named and beneath a folder named
// too) is edited over itself once, with a word: the second edit would find
// the first's output in its place.
TEST(CommandLine, InPlaceAFileGivenTwiceIsEditedOnce) {
  const std::string edited = wideAt("10 " + std::string(80, ' ') + letters(127) + " X");
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{"WIDE.BAS", "WIDE.BAS"}, {"games", "games/WIDE.BAS"}, {"./WIDE.BAS", "WIDE.BAS"}}) {
    ScratchDir dir;
    dir.write("WIDE.BAS", kWide);
    dir.write("games/WIDE.BAS", kWide);
    std::vector<std::string> args{"--plain", "-i"};
    args.insert(args.end(), given.begin(), given.end());
    const Call call = tarnova(dir, args);
    EXPECT_EQ(call.status, 0) << given[0] << ": " << call.err;
    EXPECT_EQ(call.err, "tarnova: " + given[1] +
                            ": warning: this file is edited by this call already (it is given twice): edited once\n");
    const std::string path = given[1] == "games/WIDE.BAS" ? "games/WIDE.BAS" : "WIDE.BAS";
    EXPECT_EQ(dir.read(path), edited) << given[0];
    EXPECT_EQ(filesUnder(dir.path()).size(), 2u) << "a temporary file was left";
  }
}

// Two names of one file (hard links), both named: the first is replaced by a
// new file, so the second still holds the old text when its turn comes. It
// is a SOURCE the user asked to edit, not the same path given twice: left
// as it is, a second identical call would still change it.
TEST(CommandLine, InPlaceEditsEachHardLinkedNameThatIsNamed) {
  const std::string edited = wideAt("10 " + std::string(80, ' ') + letters(127) + " X");
  for (const std::vector<std::string>& given : {std::vector<std::string>{"WIDE.BAS", "LINKED.BAS"}, {"games"}}) {
    ScratchDir dir;
    dir.write("WIDE.BAS", kWide);
    ASSERT_EQ(::link(dir.file("WIDE.BAS").c_str(), dir.file("LINKED.BAS").c_str()), 0);
    dir.write("games/a.bas", kWide);
    ASSERT_EQ(::link(dir.file("games/a.bas").c_str(), dir.file("games/b.bas").c_str()), 0);
    std::vector<std::string> args{"--plain", "-i"};
    args.insert(args.end(), given.begin(), given.end());
    const Call first = tarnova(dir, args);
    EXPECT_EQ(first.status, 0) << given[0] << ": " << first.err;
    EXPECT_EQ(first.err.find("it is given twice"), std::string::npos) << given[0] << ": " << first.err;
    const std::string second = given[0] == "games" ? "games/b.bas" : "LINKED.BAS";
    EXPECT_EQ(dir.read(second), edited) << given[0];
    const Call again = tarnova(dir, args);
    EXPECT_EQ(again.status, 0) << given[0] << ": " << again.err;
    EXPECT_EQ(dir.read(second), edited) << given[0] << ": the second call changed it";
  }
}

// A file of two names, given twice under one of them (once through a
// symbolic link): edited once, as a file of one name is.
TEST(CommandLine, InPlaceAHardLinkedFileGivenTwiceUnderOneNameIsEditedOnce) {
  const std::string edited = wideAt("10 " + std::string(80, ' ') + letters(127) + " X");
  ScratchDir dir;
  dir.write("WIDE.BAS", kWide);
  ASSERT_EQ(::link(dir.file("WIDE.BAS").c_str(), dir.file("OTHER.BAS").c_str()), 0);
  ASSERT_EQ(::symlink("WIDE.BAS", dir.file("TO-WIDE.BAS").c_str()), 0);
  const Call call = tarnova(dir, {"--plain", "-i", "WIDE.BAS", "TO-WIDE.BAS"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_NE(call.err.find("TO-WIDE.BAS: warning: this file is edited by this call already"), std::string::npos)
      << call.err;
  EXPECT_EQ(dir.read("WIDE.BAS"), edited);
  EXPECT_EQ(dir.read("OTHER.BAS"), kWide) << "a name not given keeps the old text";
}

// A file given twice whose edit failed the first time was not edited: no
// word may say that it was.
TEST(CommandLine, InPlaceAFailedFileGivenTwiceIsNotCalledEdited) {
  ScratchDir dir;
  dir.write("BAD.BAS", "10" + letters(100) + kCRLF);
  const Call call = tarnova(dir, {"--plain", "-i", "BAD.BAS", "./BAD.BAS"});
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err.find("edited once"), std::string::npos) << call.err;
}

// The edit ends at the end mark (Ctrl-Z), and -i writes it over the file:
// text after the mark would be lost with it, so such a file is left as it
// is. Filler (zero bytes, more Ctrl-Z) is dropped, with a word for Ctrl-Z.
TEST(CommandLine, InPlaceLeavesAFileWithTextAfterItsEndMarkAsItIs) {
  const std::string edited = wideAt("10 " + std::string(80, ' ') + letters(127) + " X");
  const std::string left =
      "tarnova: W.BAS: 15 bytes after the end mark (Ctrl-Z), which the edit would drop: left as it is\n";
  struct Case {
    const char* what;
    std::string after;  // what follows the end mark
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases{
      {"notes after the mark", "NOTES: keep me\n", {"--plain", "-i", "W.BAS"}, 1, left},
      {"--unwrap too", "NOTES: keep me\n", {"--unwrap", "-i", "W.BAS"}, 1, left},
      {"text after Ctrl-Z filler", std::string(14, '\x1a') + "X", {"--plain", "-i", "W.BAS"}, 1, left},
      {"a folder's file", "NOTES: keep me\n", {"--plain", "-i", "."}, 1, "tarnova: ./W.BAS" + left.substr(14)},
      {"Ctrl-Z filler",
       std::string(3, '\x1a') + std::string(4, '\0'),
       {"--plain", "-i", "W.BAS"},
       0,
       "tarnova: W.BAS: warning: 7 bytes of filler after the end mark (Ctrl-Z) were dropped\n"},
      {"zero filler", std::string(100, '\0'), {"--plain", "-i", "W.BAS"}, 0, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string source = kWide + "\x1a" + c.after;
    dir.write("W.BAS", source);
    const Call call = tarnova(dir, c.args);
    EXPECT_EQ(call.status, c.status) << c.what;
    EXPECT_EQ(call.err, c.err) << c.what;
    EXPECT_EQ(dir.read("W.BAS"), c.status == 0 ? edited : source) << c.what;
    EXPECT_EQ(filesUnder(dir.path()).size(), 1u) << c.what << ": a temporary file was left";
  }
}

TEST(CommandLine, InPlaceReplacesEachSourceOnlyWhenItsEditChangesIt) {
  ScratchDir dir;
  dir.write("WIDE.BAS", kWide);
  dir.write("A.BAS", kProgram);
  dir.write("games/x.bas", kWide);
  const struct timespec old[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("A.BAS").c_str(), old, 0), 0);
  const Call call = tarnova(dir, {"--plain", "-i", "WIDE.BAS", "A.BAS", "games"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(dir.read("WIDE.BAS"), wideAt("10 " + std::string(80, ' ') + letters(127) + " X"));
  EXPECT_EQ(dir.read("games/x.bas"), dir.read("WIDE.BAS"));
  EXPECT_EQ(dir.read("A.BAS"), kProgram);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("A.BAS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577836800) << "an unchanged file was written";
  EXPECT_EQ(filesUnder(dir.path()).size(), 3u) << "a temporary file was left";
  // Usage: the plain form only, and nothing else to write.
  EXPECT_EQ(tarnova(dir, {"-i", "A.BAS"}).err,
            usage("-i replaces each SOURCE with its plain form: it needs --plain or --unwrap"));
  EXPECT_EQ(tarnova(dir, {"--plain", "-i", "-"}).status, 2);
  EXPECT_EQ(tarnova(dir, {"--plain", "-i", "A.BAS", "-o", "X"}).status, 2);
  // Not a file of a folder.
  ASSERT_EQ(::mkfifo(dir.file("fifo.bas").c_str(), 0666), 0);
  const int writer = ::open(dir.file("fifo.bas").c_str(), O_RDWR);
  ASSERT_EQ(::write(writer, kProgram.data(), kProgram.size()), static_cast<ssize_t>(kProgram.size()));
  ::close(writer);
  const Call fifo = tarnova(dir, {"--plain", "-i", "/dev/null", "fifo.bas"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err.substr(0, fifo.err.find('\n') + 1),
            "tarnova: /dev/null: -i edits files of a folder, and this is none: left as it is\n");
  // Other names keep the old text, as with any replace-by-rename.
  ASSERT_EQ(::link(dir.file("WIDE.BAS").c_str(), dir.file("LINKED.BAS").c_str()), 0);
  dir.write("WIDE.BAS", kWide);
  ::unlink(dir.file("LINKED.BAS").c_str());
  ASSERT_EQ(::link(dir.file("WIDE.BAS").c_str(), dir.file("LINKED.BAS").c_str()), 0);
  const Call linked = tarnova(dir, {"--plain", "-i", "WIDE.BAS"});
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(linked.err, "tarnova: WIDE.BAS: warning: it has 1 other name (hard links), which keep the old text\n");
  EXPECT_EQ(dir.read("LINKED.BAS"), kWide);
}

// A file written over is never handed to the caller, as a rename by an
// ordinary user would make it: -i and -o alike leave it as it was.
TEST(CommandLine, AReplacedFileIsNeverHandedToTheCaller) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  for (const bool inPlace : {true, false}) {
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    dir.write("THEIRS.BAS", kWide);
    dir.write("MINE.BAS", kWide);
    ASSERT_EQ(::chown(dir.file("MINE.BAS").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chown(dir.file("THEIRS.BAS").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.file("THEIRS.BAS").c_str(), 0666), 0);
    testing::Launch launch = launchIn(dir, inPlace ? std::vector<std::string>{"--plain", "-i", "THEIRS.BAS"}
                                                   : std::vector<std::string>{"MINE.BAS", "-o", "THEIRS.BAS"});
    launch.user = 4321;
    const Call call = finished(dir, testing::run(launch));
    EXPECT_EQ(call.status, 1) << inPlace;
    EXPECT_EQ(
        call.err,
        "tarnova: THEIRS.BAS: its owner and group could not be kept: left as it was, rather than made the caller's\n")
        << inPlace;
    EXPECT_EQ(dir.read("THEIRS.BAS"), kWide) << inPlace;
  }
}

TEST(CommandLine, AReplacedFileKeepsItsOwnerWhereTheUserMayKeepIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ScratchDir dir;
  dir.write("A.BAS", kProgram);
  dir.write("OUT.BAS", "theirs");
  ASSERT_EQ(::chown(dir.file("OUT.BAS").c_str(), 65534, 65534), 0);
  const Call call = tarnova(dir, {"A.BAS", "-o", "OUT.BAS"});
  ASSERT_EQ(call.status, 0) << call.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT.BAS").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

}  // namespace
}  // namespace tarnova::e2e
