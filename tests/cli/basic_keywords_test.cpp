/*
 * Checks that no keyword hides a longer one listed after it, and that matching at a given position
 * heeds the wanted roles, ignores case and reports how much text it covered.
 */
#include "cli/basic_keywords.h"

#include <gtest/gtest.h>

namespace tarnova::cli {
namespace {

TEST(BasicKeywords, NoKeywordHidesALongerOneAfterIt) {
  const auto table = basicKeywords();
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      // Two equal spellings fail here too, while a shorter later one passes, as substr then yields
      // all of it.
      EXPECT_NE(table[j].spelling.substr(0, table[i].spelling.size()), table[i].spelling)
          << table[i].spelling << " comes before " << table[j].spelling << " and would match first";
    }
  }
}

TEST(BasicKeywords, MatchesInAnyCaseWithBlanksOnlyWhereTheSpellingHasOne) {
  const KeywordRoles jumps = roles(KeywordRole::Goto) | roles(KeywordRole::Gosub);
  struct Case {
    std::string_view text;
    std::size_t at;
    std::string_view keyword;  // empty: none
    std::size_t length;
  };
  // Lengths count the text matched, not the spelling: GO, blank, tab, blank, TO makes 7, though
  // "GO TO" has 5.
  const std::vector<Case> cases{
      {"10 goTo100", 3, "GOTO", 4},
      {"GO \t TO 5", 0, "GO TO", 7},
      {"GO SUB", 0, "GO SUB", 6},
      {"XGOSUB", 1, "GOSUB", 5},
      {"XGOSUB", 0, "", 0},
      {"GOT", 0, "", 0},
      {"GO", 0, "", 0},
      {"GO T", 0, "", 0},
      {"G OTO", 0, "", 0},
      {"THEN 100", 0, "", 0},  // not a wanted role
  };
  for (const Case& c : cases) {
    const KeywordMatch match = matchKeyword(c.text, c.at, jumps);
    // A failed match has a null keyword, compared here as an empty spelling.
    EXPECT_EQ(match.keyword == nullptr ? std::string_view() : match.keyword->spelling, c.keyword) << c.text;
    EXPECT_EQ(match.length, c.length) << c.text;
  }
}

}  // namespace
}  // namespace tarnova::cli
