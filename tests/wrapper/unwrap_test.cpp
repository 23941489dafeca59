// Unwrapping, judged against the line builder: every edit here is the real
// builder's output for the line (fed as the command line feeds it), and the
// properties are the promises of unwrap.h, over lines made up at every
// width, reading bytes and characters, as a source's first line and later.

#include "wrapper/unwrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/line_layout.h"
#include "wrapper/line_builder_fixture.h"
#include "wrapper/utf8.h"

namespace tarnova {
namespace {

using testing::Builder;
using testing::kCRLF;
using testing::letters;
using testing::Path;
using unwrap::EditedAt;
using unwrap::TextBreak;

const int kWidths[] = {20, 40, 80, 132, 250};

// The line builder's edit of `line`: its bytes as written, the line end
// left out; nothing when the builder could not edit it.
std::optional<std::string> builderEdit(const std::string& line, const EditedAt& at) {
  Builder b(Path::InLines, at.width);
  if (at.characters) b.readingCharacters();
  const std::string before = at.firstLine ? "" : "1" + kCRLF;
  b.feed(before + line + kCRLF);
  if (b.ending) return std::nullopt;
  const std::string out = b.output();
  // Each line is followed by its own CR LF and the statement's.
  const std::size_t skip = at.firstLine ? 0 : before.size() + kCRLF.size();
  return out.substr(skip, out.size() - skip - 2 * kCRLF.size());
}

using Layout = testing::LineLayout;
constexpr auto layout = testing::layoutOf;

// Made-up program lines: statements with blanks between their words (one
// to three), literals short and long, remarks, DATA; sometimes crunched,
// sometimes with characters past ASCII or bytes that are none.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  std::string line(int width, bool characters) {
    std::string s = std::to_string(10 * (1 + below(999)));
    const std::size_t target = 1 + below(static_cast<std::size_t>(4 * width));
    while (s.size() < target) {
      s += sep();
      switch (below(9)) {
        case 0:
          s += "PRINT" + sep() + literal(characters) + (chance(50) ? ";" + name() : "");
          break;
        case 1:
          s += name() + sep() + "=" + sep() + name() + sep() + "+" + sep() + std::to_string(below(1000));
          break;
        case 2:
          s += "REM" + sep() + words(characters);
          return s;
        case 3:
          s += "DATA" + sep() + words(characters) + "," + sep() + literal(characters) + "," + words(characters);
          break;
        case 4:
          s += "IF" + sep() + name() + "<>" + name() + sep() + "THEN" + sep() + std::to_string(10 * below(100));
          break;
        case 5:
          s += "' " + words(characters);
          return s;
        case 6:
          s += "GOSUB" + sep() + std::to_string(below(10000));
          break;
        case 7:
          s += name() + "$=" + literal(characters);
          break;
        default:
          s += chance(50) ? ":" : ";";
      }
    }
    return s;
  }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
  std::string sep() {
    const std::size_t n = below(10);
    return std::string(n < 2 ? 0 : n < 8 ? 1 : n - 6, ' ');
  }
  std::string name() { return std::string(1, static_cast<char>('A' + below(26))) + (chance(30) ? "1" : ""); }
  std::string text(bool characters) {
    static const std::vector<std::string> pieces{"AB", "X", "HELLO", "7", ".", "-", "("};
    static const std::vector<std::string> wide{"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
    if (characters && chance(20)) return wide[below(wide.size())];
    if (!characters && chance(5)) return "\xE9";
    return pieces[below(pieces.size())];
  }
  std::string words(bool characters) {
    std::string w;
    const std::size_t n = 1 + below(12);
    for (std::size_t i = 0; i < n; ++i) w += (i == 0 ? "" : sep() + " ") + text(characters);
    return w;
  }
  std::string literal(bool characters) {
    std::string l = "\"";
    const std::size_t n = chance(15) ? 20 + below(150) : below(12);
    while (l.size() < n + 1) l += chance(20) ? " " : text(characters);
    return l + "\"";
  }
  std::mt19937 random_;
};

struct Mode {
  int width;
  bool characters;
  bool firstLine;
};
void PrintTo(const Mode& m, std::ostream* os) {
  *os << m.width << (m.characters ? " characters" : " bytes") << (m.firstLine ? " first line" : " later line");
}
std::vector<Mode> allModes() {
  std::vector<Mode> modes;
  for (const int w : kWidths) {
    for (const bool characters : {false, true}) {
      for (const bool first : {true, false}) modes.push_back({w, characters, first});
    }
  }
  return modes;
}

class Unwrapping : public ::testing::TestWithParam<Mode> {};

// For every line S that is no edit of a shorter line and whose edit E
// succeeds: U = unwrap(E) edits to E, is no longer than S and differs from
// it only in how many blanks stand at breaks; S edited twice comes back to
// such a line too, mostly to U itself.
TEST_P(Unwrapping, GivesBackALineThatEditsToTheSameBytes) {
  const Mode m = GetParam();
  const EditedAt at{m.width, m.firstLine, m.characters};
  LineMaker maker(static_cast<std::uint32_t>(m.width * 4 + m.characters * 2 + m.firstLine));
  int checked = 0;
  int shortened = 0;
  int twice = 0;
  int backTwice = 0;  // undone twice
  int sameTwice = 0;  // to the same line as the edit once
  for (int trial = 0; trial < 250; ++trial) {
    const std::string s = maker.line(m.width, m.characters);
    const std::optional<std::string> e = builderEdit(s, at);
    if (!e || unwrap::isEditOfShorterLine(s, at)) continue;
    const unwrap::Unwrapped u = unwrap::unwrapLine(*e, at);
    ASSERT_EQ(builderEdit(u.line, at), e) << testing::escaped(s);
    ASSERT_LE(u.line.size(), s.size()) << testing::escaped(s);
    const Layout ls = layout(s);
    const Layout lu = layout(u.line);
    const Layout le = layout(*e);
    ASSERT_EQ(lu.bytes, ls.bytes) << testing::escaped(s);
    // Where U and S differ, the edit put blanks in: a break of E (not
    // always one of S's own edit: a shorter line may break where S did not
    // and still edit to E).
    for (std::size_t r = 0; r < ls.blanksBefore.size(); ++r) {
      if (lu.blanksBefore[r] != ls.blanksBefore[r]) {
        EXPECT_GT(le.blanksBefore[r], lu.blanksBefore[r]) << "not at a break: " << testing::escaped(s);
      }
    }
    EXPECT_EQ(u.rounds > 0, *e != u.line);
    ++checked;
    shortened += *e != s;
    // Edited twice: each round's line edits to the one before it, and the
    // last has the bytes of S but for blanks.
    if (const std::optional<std::string> e2 = builderEdit(*e, at); e2 && *e2 != *e) {
      const unwrap::Unwrapped u2 = unwrap::unwrapLine(*e2, at);
      std::optional<std::string> again = u2.line;
      for (int r = 0; r < u2.rounds && again; ++r) again = builderEdit(*again, at);
      EXPECT_EQ(again, e2) << "edited twice: " << testing::escaped(s);
      EXPECT_EQ(layout(u2.line).bytes, ls.bytes) << "edited twice: " << testing::escaped(s);
      EXPECT_LE(u2.line.size(), e->size()) << "edited twice: " << testing::escaped(s);
      ++twice;
      backTwice += u2.rounds >= 2;
      sameTwice += u2.line == u.line;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(shortened, 10) << "too few lines got blanks";
  EXPECT_GT(twice, 10);
  // Undone twice (back to the first form, but for blanks at breaks) most
  // of the time: a line edited twice can have a shorter preimage that is no
  // edit, and then only the look of an edit leads back.
  EXPECT_GE(2 * backTwice, twice);
  EXPECT_GE(5 * sameTwice, 2 * twice) << "the line edited twice unwraps to what the line edited once does";
}

// The search's answer against every line there is: on short lines at the
// narrow widths, all the ways to shorten the blank runs, each edited, the
// shortest that edits to E taken (on a tie, the one with more blanks at the
// earliest run). The same lines also answer isEditOfShorterLine.
TEST_P(Unwrapping, FindsTheShortestOfAllLinesThatEditToTheLine) {
  const Mode m = GetParam();
  if (m.width > 40) GTEST_SKIP() << "every way to shorten a line is tried at the narrow widths only";
  const EditedAt at{m.width, m.firstLine, m.characters};
  LineMaker maker(static_cast<std::uint32_t>(7 + m.width + m.characters + 2 * m.firstLine));
  int compared = 0;
  for (int trial = 0; trial < 400 && compared < 120; ++trial) {
    const std::string s = maker.line(m.width, m.characters);
    const std::optional<std::string> e = builderEdit(s, at);
    if (!e) continue;
    const Layout le = layout(*e);
    std::size_t ways = 1;
    for (const std::size_t r : le.blanksBefore) ways *= r + 1;
    if (ways > 4000) continue;
    // Every combination of run lengths; a line does not start with a
    // blank the edit put in.
    std::optional<std::string> best;
    std::vector<std::size_t> bestRuns;
    std::vector<std::size_t> runs(le.blanksBefore.size(), 0);
    for (std::size_t way = 0; way < ways; ++way) {
      std::size_t rest = way;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        runs[r] = rest % (le.blanksBefore[r] + 1);
        rest /= le.blanksBefore[r] + 1;
      }
      if (le.blanksBefore[0] > 0 && runs[0] == 0) continue;
      std::string line;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        line += std::string(runs[r], ' ');
        if (r < le.bytes.size()) line += le.bytes[r];
      }
      if (unwrap::edit(line, at) != e) continue;
      const bool better = !best || line.size() < best->size() ||
                          (line.size() == best->size() &&
                           std::lexicographical_compare(bestRuns.begin(), bestRuns.end(), runs.begin(), runs.end()));
      if (better) {
        best = line;
        bestRuns = runs;
      }
    }
    EXPECT_EQ(unwrap::shortestPreimage(*e, at), best) << testing::escaped(*e);
    EXPECT_EQ(unwrap::isEditOfShorterLine(*e, at), best && best->size() < e->size()) << testing::escaped(*e);
    ++compared;
  }
  EXPECT_GT(compared, 60);
}

// unwrap::edit runs the line builder's rule on its own host: it must say
// what the builder writes, failures included.
TEST_P(Unwrapping, EditsAsTheLineBuilderDoes) {
  const Mode m = GetParam();
  const EditedAt at{m.width, m.firstLine, m.characters};
  LineMaker maker(static_cast<std::uint32_t>(99 + m.width));
  std::mt19937 random(static_cast<std::uint32_t>(m.width));
  for (int trial = 0; trial < 200; ++trial) {
    std::string s = maker.line(m.width, m.characters);
    // Now and then a line no edit can take: letters past a row, a long
    // literal with more after it.
    if (trial % 10 == 0) s += letters(static_cast<std::size_t>(m.width + 5));
    if (trial % 10 == 1) s = "10 PRINT \"" + letters(static_cast<std::size_t>(2 * m.width)) + "\":A=1:B=2:C=3:D=4";
    EXPECT_EQ(unwrap::edit(s, at), builderEdit(s, at)) << testing::escaped(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Unwrapping, ::testing::ValuesIn(allModes()));

TEST(Unwrap, NamesNoLineForALineThatIsNoEdit) {
  const EditedAt at{20, false, false};
  // 19 bytes: its own edit breaks it, and nothing shorter reaches a row end.
  EXPECT_EQ(unwrap::shortestPreimage("10 PRINT A+B+C+D+EF", at), std::nullopt);
  EXPECT_FALSE(unwrap::isEditOfShorterLine("10 PRINT A+B+C+D+EF", at));
  const unwrap::Unwrapped u = unwrap::unwrapLine("10 PRINT A+B+C+D+EF", at);
  EXPECT_EQ(u.line, "10 PRINT A+B+C+D+EF");
  EXPECT_EQ(u.rounds, 0);
  // A line that is its own edit: itself.
  EXPECT_EQ(unwrap::shortestPreimage("10 END", at), "10 END");
  EXPECT_EQ(unwrap::shortestPreimage("", at), "");
}

// isEditOfShorterLine answers most lines without a search, from the blanks
// the first break of any edit puts in (columns N to N + I); these edited
// lines are where that look must not say no.
TEST(Unwrap, TellsAnEditOfAShorterLineWhereTheFirstBreakIsUnusual) {
  struct Case {
    const char* what;
    std::string line;
    EditedAt at;
  };
  const std::vector<Case> cases{
      // The indent column is that of the first blank, in a literal or not.
      {"first blank in a literal", "10\"A B\" ABCDEFGHI;ABCDEFGHIJK;" + letters(10), {20, true, false}},
      // No test at a carriage return: the first break comes a row later.
      {"a carriage return at column N - 1", "10 " + letters(15) + "\r;" + letters(40), {20, false, false}},
      {"a break point before the first blank", "10;" + letters(14) + " " + letters(20), {20, false, false}},
      {"a byte-order mark and characters",
       std::string(utf8::kByteOrderMark) + "10 PRINT \xC3\xA9;\xC3\xA9;" + letters(30),
       {20, true, true}},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> e = builderEdit(c.line, c.at);
    ASSERT_TRUE(e) << c.what;
    ASSERT_GT(e->size(), c.line.size()) << c.what << ": no blanks went in";
    EXPECT_TRUE(unwrap::isEditOfShorterLine(*e, c.at)) << c.what << ": " << testing::escaped(*e);
    EXPECT_FALSE(unwrap::isEditOfShorterLine(c.line, c.at)) << c.what;
  }
}

// Reading characters, a break made when held bytes turn out to be no
// character puts its blanks between them; one such break is taken out.
TEST(Unwrap, TakesOutTheBlanksOfABreakInsideACutCharacter) {
  const EditedAt at{20, false, true};
  // E2 82 is held until the quotation mark says it is no character; the
  // break at E2 puts its blanks between E2 and 82.
  const std::string s = "10 PRINT A;B;C;D$;\xE2\x82\"X\"";
  const std::optional<std::string> e = builderEdit(s, at);
  ASSERT_TRUE(e);
  ASSERT_NE(e->find("\xE2 "), std::string::npos) << testing::escaped(*e);
  const unwrap::Unwrapped u = unwrap::unwrapLine(*e, at);
  EXPECT_EQ(u.rounds, 1);
  EXPECT_EQ(u.line, s);
}

// Where the blanks taken out were text to BASIC: in a remark, after an
// apostrophe, inside an unquoted DATA item (not before an item, where READ
// skips them, nor in code or a literal).
TEST(Unwrap, ToldWhereABreakStoodInsideARemarkOrADataItem) {
  struct Case {
    const char* what;
    std::string line;  // unwrapped
    std::vector<TextBreak> breaks;
  };
  const int n = 20;
  const EditedAt at{n, true, false};
  const std::vector<Case> cases{
      {"a remark", "10 REM ONE TWO THREE FOUR", {{14, 1, 0, TextBreak::In::Remark}}},
      {"crunched", "10REM ONE TWO THREE FOUR", {{13, 1, 0, TextBreak::In::Remark}}},
      {"an apostrophe", "10 X=1 ' ONE TWO THREE", {{16, 1, 0, TextBreak::In::Remark}}},
      {"a tab after the number", "10\tREM ONE TWO THREE FOUR", {{14, 1, 0, TextBreak::In::Remark}}},
      {"a tab before the number", "\t10 REM ONE TWO THREE", {{15, 1, 0, TextBreak::In::Remark}}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "10 REM ONE TWO THREE",
       {{17, 1, 0, TextBreak::In::Remark}}},
      {"inside a DATA item", "10 DATA ALPHA BETA GAMMA,D", {{18, 1, 0, TextBreak::In::Data}}},
      {"before a DATA item", "10 DATA ALPHABETAGAM,DELTA", {}},
      {"code", "10 PRINT A;B;C;D;E;F;G;H", {}},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> e = builderEdit(c.line, at);
    ASSERT_TRUE(e) << c.what;
    const unwrap::Unwrapped u = unwrap::unwrapLine(*e, at);
    ASSERT_EQ(u.line, c.line) << c.what;
    // The blanks taken out are those the edit put in.
    std::vector<TextBreak> expected = c.breaks;
    for (TextBreak& b : expected) b.removed = e->size() - c.line.size();
    EXPECT_EQ(u.textBreaks, expected) << c.what << ": " << *e;
  }
}

// A line may look edited twice and be edited once: here its leading blanks
// run past a row end, so that its edit has blanks from column N - 1 to
// N + 3 as an edit of an edit has (a carriage return after its first
// bytes makes the search for two edits' blanks find a line). That line,
// unwrapped in turn, is a blank longer than the line the edit was made
// from: the line must come back as it was.
TEST(Unwrap, ALineThatOnlyLooksEditedTwiceComesBackNoLonger) {
  for (const int n : {20, 40, 80}) {
    for (const bool first : {false, true}) {
      const EditedAt at{n, first, false};
      const std::string s = std::string(static_cast<std::size_t>(2 * n - 7), ' ') + ";E\rB ABC";
      const std::optional<std::string> e = builderEdit(s, at);
      ASSERT_TRUE(e && e->size() > s.size()) << n << " " << first;
      ASSERT_FALSE(unwrap::isEditOfShorterLine(s, at)) << n << " " << first;
      const unwrap::Unwrapped u = unwrap::unwrapLine(*e, at);
      EXPECT_EQ(u.line, s) << n << " " << first << ": " << testing::escaped(u.line);
      EXPECT_EQ(u.rounds, 1) << n << " " << first;
    }
  }
}

}  // namespace
}  // namespace tarnova
