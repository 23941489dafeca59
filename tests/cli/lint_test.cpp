#include "cli/lint.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnova::cli {
namespace {

// A problem as the command line shows it, less the file: "LINE: [program line N: ]message".
std::string shown(const LintProblem& problem) {
  std::string text = std::to_string(problem.line) + ": ";
  if (problem.programLine) text += "program line " + std::to_string(*problem.programLine) + ": ";
  return text + problem.message;
}

// Feeds `program`'s lines (split at line feeds, a last line without one
// counted) and finishes: every problem in the order the lint gave them.
std::vector<std::string> lint(std::string_view program) {
  LineNumberLint lint;
  std::vector<std::string> problems;
  const LintSink sink = [&](const LintProblem& problem) {
    problems.push_back(shown(problem));
    return true;
  };
  std::int64_t line = 0;
  while (!program.empty()) {
    const std::size_t end = program.find('\n');
    EXPECT_TRUE(lint.feed(program.substr(0, end), ++line, sink));
    program.remove_prefix(end == std::string_view::npos ? program.size() : end + 1);
  }
  EXPECT_TRUE(lint.finish(sink));
  return problems;
}

struct Case {
  std::string_view program;
  std::vector<std::string> problems;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(lint(c.program), c.problems) << c.program;
}

const std::string kPast = "past 65529, the largest line number most interpreters take";
const std::string kSame = "the same number as the program line before it (loaded, this line replaces that one)";
const std::string kNoNumber = "no line number (a program line starts with its number)";
std::string outOfOrder(const std::string& before) {
  return "out of order: after program line " + before + " (loaded, this line moves before it)";
}

TEST(LineNumberLint, FindsKeywordsWhereTheInterpretersDoInCrunchedTextAndAnyCase) {
  expectCases({
      {"10 IFX=1THEN100", {"1: program line 10: THEN 100: no such line"}},
      {"10 GOTO100", {"1: program line 10: GOTO 100: no such line"}},
      {"10 IFA$=\"Y\"THEN200ELSE300",
       {"1: program line 10: THEN 200: no such line", "1: program line 10: ELSE 300: no such line"}},
      // Inside what looks like a name: IF A=B THEN 100, FOR I=A TO B.
      {"10 IFA=BTHEN100", {"1: program line 10: THEN 100: no such line"}},
      {"10 FORI=ATOB:GOSUB900:NEXT", {"1: program line 10: GOSUB 900: no such line"}},
      // A number's digits end where a keyword begins: 1 ELSE, not 1E.
      {"10 IF A THEN X=1ELSE200", {"1: program line 10: ELSE 200: no such line"}},
      {"10 if k then goto 90 else gosub 95",
       {"1: program line 10: GOTO 90: no such line", "1: program line 10: GOSUB 95: no such line"}},
      {"10 GO TO100:GO  \tTO 200:GO SUB300",
       {"1: program line 10: GO TO 100: no such line", "1: program line 10: GO TO 200: no such line",
        "1: program line 10: GO SUB 300: no such line"}},
      {"10 GOTO   0100", {"1: program line 10: GOTO 100: no such line"}},
      // GO without TO or SUB is a name.
      {"10 GO=1:GOT=2:G OTO 5", {}},
  });
}

TEST(LineNumberLint, NothingInALiteralARemarkOrDataIsAJump) {
  expectCases({
      {"10 PRINT \"GOTO 999\";\"THEN 998\"", {}},
      {"10 PRINT \"UNCLOSED GOTO 999", {}},
      {"10 PRINT \"A:\";:GOTO 999", {"1: program line 10: GOTO 999: no such line"}},
      {"10 REM GOTO 999", {}},
      {"10 PRINT X:REMGOTO 999:GOTO 998", {}},
      {"10 X=1' GOTO 999", {}},
      // DATA runs to the next colon outside quotation marks; an apostrophe is
      // one of its items' characters.
      {"10 DATA GOTO 999,\"A:GOSUB 998\",B'C:GOTO 997", {"1: program line 10: GOTO 997: no such line"}},
      // The old interpreters read REM here too, and so the rest as a remark.
      {"10 IFREMAIN>0THEN900", {}},
  });
}

TEST(LineNumberLint, TellsJumpsFromLookalikes) {
  expectCases({
      {"10 ON ERROR GOTO 0:ONERRORGOTO0:ON ERROR GOTO 00", {}},
      {"10 ON ERROR GOTO 900", {"1: program line 10: ON ERROR GOTO 900: no such line"}},
      {"10 ONERRORGOTO900", {"1: program line 10: ON ERROR GOTO 900: no such line"}},
      {"10 RESUME NEXT:RESUME 0:RESUME", {}},
      {"10 RESUME 100", {"1: program line 10: RESUME 100: no such line"}},
      {"10 RUN:RUN \"GAME\":RESTORE", {}},
      {"10 RUN 100:RESTORE 500",
       {"1: program line 10: RUN 100: no such line", "1: program line 10: RESTORE 500: no such line"}},
      {"10 RENUM 100,10:LIST 100-200:LLIST 300:DELETE 400-500:AUTO 600:EDIT 700", {}},
      {"10 IF ERL=100 THEN RESUME 200", {"1: program line 10: RESUME 200: no such line"}},
      // A trap's GOSUB 0 turns it off; in a list, 0 is a line like any other.
      {"10 ON KEY(1) GOSUB 0:ON TIMER(60) GOSUB 0:ONSTRIG(0)GOSUB0", {}},
      {"10 ON TIMER(60) GOSUB 900", {"1: program line 10: ON ... GOSUB 900: no such line"}},
      {"10 ON X GOSUB 0", {"1: program line 10: ON ... GOSUB 0: no such line"}},
      // Variables and expressions are not checked.
      {"10 GOTO X:GOSUB 100+N*10:GOTO 200 - N:RESTORE 30.5", {}},
      // ON begins a list only where it begins a statement: here it is a name's letters.
      {"10 IFDONE=1THEN GOTO 500", {"1: program line 10: GOTO 500: no such line"}},
      // An ON without its GOTO (ONE=1, as the old interpreters would read it)
      // ends with its statement.
      {"10 ONE=1:GOTO 100", {"1: program line 10: GOTO 100: no such line"}},
      {"10 IF X THEN ONE=2 ELSE GOTO 100", {"1: program line 10: GOTO 100: no such line"}},
      // Without ON there is no list.
      {"10 GOTO 100,200", {"1: program line 10: GOTO 100: no such line"}},
  });
}

TEST(LineNumberLint, ReadsTheListsOfOnGotoAndOnGosubWithTheirGaps) {
  expectCases({
      {"10 ON X GOTO 100,200,,300",
       {"1: program line 10: ON ... GOTO 100: no such line", "1: program line 10: ON ... GOTO 200: no such line",
        "1: program line 10: ON ... GOTO 300: no such line"}},
      {"10 ON X GOSUB ,200, 300 ,",
       {"1: program line 10: ON ... GOSUB 200: no such line", "1: program line 10: ON ... GOSUB 300: no such line"}},
      {"10 ONINT(RND(1)*2)+1GOSUB100,200",
       {"1: program line 10: ON ... GOSUB 100: no such line", "1: program line 10: ON ... GOSUB 200: no such line"}},
      // The list ends with its statement; after THEN a statement starts.
      {"10 IF X THEN ON Y GO TO 100 , 200 ELSE 300:GOTO 400",
       {"1: program line 10: ON ... GO TO 100: no such line", "1: program line 10: ON ... GO TO 200: no such line",
        "1: program line 10: ELSE 300: no such line", "1: program line 10: GOTO 400: no such line"}},
  });
}

TEST(LineNumberLint, ChecksEachNumberAgainstTheProgramLineBefore) {
  expectCases({
      {"10 PRINT\n20 PRINT\n20 PRINT\n15 PRINT\n30 PRINT",
       {"3: program line 20: " + kSame, "4: program line 15: " + outOfOrder("20")}},
      // Against the line before, not the largest so far: only the first line
      // of a misplaced run is out of order.
      {"10 A=1\n200 B=2\n30 C=3\n40 D=4", {"3: program line 30: " + outOfOrder("200")}},
      // Leading zeros and blanks count for nothing; lines without a number
      // and blank lines do not break the order.
      {"  10 A=1\n\t0020 B=2\nC=3\n\n 0015 D=4", {"3: " + kNoNumber, "5: program line 15: " + outOfOrder("20")}},
  });
}

TEST(LineNumberLint, TakesLineNumbersUpTo65529) {
  expectCases({
      {"0 GOTO 65529\n65529 GOTO 0", {}},
      {"65529 END\n65530 GOTO 65530",
       {"2: program line 65530: " + kPast, "2: program line 65530: GOTO 65530: " + kPast}},
      // A number too long for a program line is shown cut.
      {"10 REM\n1234567890123 REM\n20 GOTO 99999999999",
       {"2: line number 123456789...: " + kPast, "3: program line 20: " + outOfOrder("123456789..."),
        "3: program line 20: GOTO 999999999...: " + kPast}},
      // 2 to the 64th plus 10: no wrap-around makes it line 10.
      {"10 GOTO 18446744073709551626", {"1: program line 10: GOTO 184467440...: " + kPast}},
      {"0000000000010 GOTO 10", {}},
  });
}

TEST(LineNumberLint, ReportsLinesWithoutANumberAndSkipsEmptyBlankAndMarkedOnes) {
  expectCases({
      // Its jumps are not looked into.
      {"PRINT \"HELLO\"\n10 END\nGOTO 999", {"1: " + kNoNumber, "3: " + kNoNumber}},
      {"\n   \n\t\n\r\n10 END\n\n", {}},
      {"\xEF\xBB\xBF"
       "10 GOTO 20\n20 END",
       {}},
      {"\xEF\xBB\xBF\n10 END", {}},
      // Only the first line may begin with the mark.
      {"10 END\n\xEF\xBB\xBF"
       "20 END",
       {"2: " + kNoNumber}},
      {"10 GOTO 20\r\n20 GOTO 30\r\n", {"2: program line 20: GOTO 30: no such line"}},
  });
}

TEST(LineNumberLint, KnowsEveryNumberWhenItChecksTheJumps) {
  // Backwards, forwards, to itself, and from a line out of order; the
  // missing targets come after the problems found line by line, in the
  // order of their lines.
  EXPECT_EQ(
      lint("10 GOSUB 40:GOTO 70\n"
           "20 GOTO 10\n"
           "30 GOTO 30\n"
           "25 GOTO 60:GOTO 40\n"
           "40 RETURN\n"
           "50 GOTO 25"),
      (std::vector<std::string>{"4: program line 25: " + outOfOrder("30"), "1: program line 10: GOTO 70: no such line",
                                "4: program line 25: GOTO 60: no such line"}));
}

// A small trading game, as such programs were typed in.
constexpr std::string_view kSupplyRun = R"BAS(10 REM *** STARSHIP SUPPLY RUN ***
20 REM A TRADING GAME FOR ONE PLAYER
30 ON ERROR GOTO 900
40 DIM P(5),Q(5):RESTORE 800
50 FOR I=1 TO 5:READ N$(I),P(I):NEXT I
60 C=100:T=1
70 PRINT:PRINT "TURN";T;" CREDITS";C
80 PRINT "1 BUY  2 SELL  3 JUMP  4 QUIT"
90 INPUT "CHOICE";K
100 IF K<1 OR K>4 THEN 80
110 ON K GOSUB 200,300,400
120 IF K=4 THEN 600
130 T=T+1:IF T>20 THEN 600 ELSE 70
200 REM BUY: THEN GOTO 9999
210 INPUT "WHICH";I:IF I<1OR I>5 THEN 210
220 IF C<P(I) THEN PRINT "NOT ENOUGH CREDITS":RETURN
230 C=C-P(I):Q(I)=Q(I)+1:RETURN
300 REM SELL
310 INPUT "WHICH";I:IFQ(I)=0THEN PRINT"YOU HAVE NONE, GOTO 200 FIRST":RETURN
320 C=C+P(I):Q(I)=Q(I)-1:RETURN
400 ' JUMP TO THE NEXT STAR: PRICES CHANGE
410 FORI=1TO5:P(I)=INT(P(I)*(.5+RND(1))):NEXT
420 IF RND(1)<.1 THEN GOSUB 500
430 RETURN
500 PRINT "PIRATES! YOU LOSE HALF YOUR CREDITS":C=INT(C/2):RETURN
600 PRINT "GAME OVER. YOU END WITH";C;"CREDITS"
610 INPUT "PLAY AGAIN (Y/N)";A$:IFA$="Y"THEN RUN 40
620 END
800 DATA ORE,10,GRAIN,5,"MEDICINE: GOTO 1",40
810 DATA GOLD,60,SPICE,25
900 PRINT "ERROR";ERR;"IN LINE";ERL
910 IF ERR=4 THEN RESTORE 800:RESUME 40
920 RESUME NEXT
)BAS";

// The same after a careless edit: the pirates' line gone, a line's number
// typed twice, two DATA lines swapped, a menu item and a RESUME pointing
// nowhere, and a RETURN typed without its number.
constexpr std::string_view kSupplyRunEdited = R"BAS(10 REM *** STARSHIP SUPPLY RUN ***
30 ON ERROR GOTO 900
40 DIM P(5),Q(5):RESTORE 800
50 FOR I=1 TO 5:READ N$(I),P(I):NEXT I
60 C=100:T=1
70 PRINT:PRINT "TURN";T;" CREDITS";C
80 PRINT "1 BUY  2 SELL  3 JUMP  4 QUIT"
90 INPUT "CHOICE";K
100 IF K<1 OR K>4 THEN 80
110 ON K GOSUB 200,300,450
120 IF K=4 THEN 600
130 T=T+1:IF T>20 THEN 600 ELSE 70
200 REM BUY
210 INPUT "WHICH";I:IF I<1OR I>5 THEN 210
220 IF C<P(I) THEN PRINT "NOT ENOUGH CREDITS":RETURN
230 C=C-P(I):Q(I)=Q(I)+1:RETURN
300 REM SELL
300 INPUT "WHICH";I:IFQ(I)=0THEN PRINT"YOU HAVE NONE":RETURN
320 C=C+P(I):Q(I)=Q(I)-1:RETURN
400 REM JUMP TO THE NEXT STAR
410 FORI=1TO5:P(I)=INT(P(I)*(.5+RND(1))):NEXT
420 IF RND(1)<.1 THEN GOSUB 500
    RETURN
600 PRINT "GAME OVER. YOU END WITH";C;"CREDITS"
610 INPUT "PLAY AGAIN (Y/N)";A$:IFA$="Y"THEN RUN 40
620 END
810 DATA GOLD,60,SPICE,25
800 DATA ORE,10,GRAIN,5,MEDICINE,40
900 PRINT "ERROR";ERR;"IN LINE";ERL
910 IF ERR=4 THEN RESTORE 800:RESUME 45
920 RESUME NEXT
)BAS";

const std::vector<std::string> kSupplyRunEditedProblems{
    "18: program line 300: " + kSame,
    "23: " + kNoNumber,
    "28: program line 800: " + outOfOrder("810"),
    "10: program line 110: ON ... GOSUB 450: no such line",
    "22: program line 420: GOSUB 500: no such line",
    "30: program line 910: RESUME 45: no such line",
};

// The classic form: an empty line after each line, and blanks added at the
// breaks of a line stretched over rows.
std::string classicForm(std::string_view program) {
  std::string classic;
  for (char c : program) {
    classic += c;
    if (c == '\n') classic += '\n';
  }
  for (const std::string_view stretched : {"THEN RUN 40", "THEN GOSUB 500"}) {
    const std::size_t at = classic.find(stretched);
    if (at != std::string::npos) classic.insert(at + 5, "      ");
  }
  return classic;
}

TEST(LineNumberLint, FindsWhatACarelessEditBrokeInAWholeProgram) {
  EXPECT_EQ(lint(kSupplyRun), std::vector<std::string>{});
  EXPECT_EQ(lint(kSupplyRunEdited), kSupplyRunEditedProblems);
}

TEST(LineNumberLint, ReadsTheClassicFormAsThePlainOne) {
  const std::string classic = classicForm(kSupplyRunEdited);
  ASSERT_NE(classic.find("THEN       GOSUB 500"), std::string::npos);
  EXPECT_EQ(lint(classicForm(kSupplyRun)), std::vector<std::string>{});
  std::vector<std::string> problems;
  // Every line is one further down.
  for (const std::string& problem : kSupplyRunEditedProblems) {
    const std::size_t colon = problem.find(':');
    problems.push_back(std::to_string(2 * std::stol(problem.substr(0, colon)) - 1) + problem.substr(colon));
  }
  EXPECT_EQ(lint(classic), problems);
}

TEST(LineNumberLint, StopsWhenTheSinkSaysSoAndStartsAfreshAfterFinishing) {
  LineNumberLint lint;
  int taken = 0;
  const LintSink refuse = [&](const LintProblem&) {
    ++taken;
    return false;
  };
  // Two problems in the line, two missing targets: one of each is taken.
  EXPECT_FALSE(lint.feed("60000 GOTO 70001:GOTO 70002", 1, refuse));
  EXPECT_EQ(taken, 1);
  EXPECT_TRUE(lint.feed("60010 GOTO 98:GOTO 99", 2, refuse));
  EXPECT_FALSE(lint.finish(refuse));
  EXPECT_EQ(taken, 2);

  // Nothing of the first program is left: not its numbers (60000 is
  // neither there nor before 5), not its missing targets, and a mark may
  // lead the first line again.
  std::vector<std::string> problems;
  const LintSink keep = [&](const LintProblem& problem) {
    problems.push_back(shown(problem));
    return true;
  };
  EXPECT_TRUE(
      lint.feed("\xEF\xBB\xBF"
                "5 GOTO 60000",
                1, keep));
  EXPECT_TRUE(lint.finish(keep));
  EXPECT_EQ(problems, std::vector<std::string>{"1: program line 5: GOTO 60000: no such line"});
}

}  // namespace
}  // namespace tarnova::cli
