/*
 * Finds the BASIC keyword that starts at a given byte of a line by trying a constant table in
 * order. matchKeyword passes over entries by first character and wanted role, then matchSpelling
 * compares the whole spelling, and the first match wins. No state is kept between calls, and the
 * result points into the table, so it stays valid.
 */
#include "cli/basic_keywords.h"

#include <array>

namespace tarnova::cli {

namespace {

using R = KeywordRole;

// Spellings must be in capitals: only the text is folded before the comparison.
constexpr auto kKeywords = std::to_array<Keyword>({
    {"GO SUB", R::Gosub},
    {"GOSUB", R::Gosub},
    {"GO TO", R::Goto},
    {"GOTO", R::Goto},
    {"THEN", R::Branch},
    {"ELSE", R::Branch},
    {"RESTORE", R::OptionalLine},
    {"RUN", R::OptionalLine},
    {"RESUME", R::Resume},
    {"ON", R::On},
    {"ERROR", R::OnError},
    {"TIMER", R::OnEvent},
    {"STRIG", R::OnEvent},
    {"PLAY", R::OnEvent},
    {"KEY", R::OnEvent},
    {"COM", R::OnEvent},
    {"PEN", R::OnEvent},
    {"REM", R::Remark},
    {"'", R::Remark},
    {"DATA", R::Data},
    {"DELETE", R::LineArguments},
    {"RENUM", R::LineArguments},
    {"LLIST", R::LineArguments},
    {"LIST", R::LineArguments},
    {"AUTO", R::LineArguments},
    {"EDIT", R::LineArguments},
});

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length of `spelling` at `at` in `text`, or 0.
std::size_t matchSpelling(std::string_view text, std::size_t at, std::string_view spelling) {
  std::size_t i = at;
  for (char want : spelling) {
    if (want == ' ') {
      // At least one blank is required, so GOTO fails the GO TO spelling and needs its own entry.
      if (i >= text.size() || !isBlank(text[i])) return 0;
      while (i < text.size() && isBlank(text[i])) ++i;
      continue;
    }
    if (i >= text.size() || upper(text[i]) != want) return 0;
    ++i;
  }
  // Counts bytes of text, not of the spelling: GO TO written with two blanks gives 6.
  return i - at;
}

}  // namespace

std::span<const Keyword> basicKeywords() { return kKeywords; }

KeywordMatch matchKeyword(std::string_view text, std::size_t at, KeywordRoles wanted) {
  if (at >= text.size()) return {};
  const char first = upper(text[at]);
  // Most bytes begin no keyword: letters and the apostrophe are all that can.
  if (first != '\'' && (first < 'A' || first > 'Z')) return {};
  for (const Keyword& keyword : kKeywords) {
    if (keyword.spelling[0] != first || (wanted & roles(keyword.role)) == 0) continue;
    if (const std::size_t length = matchSpelling(text, at, keyword.spelling)) return {&keyword, length};
  }
  return {};
}

}  // namespace tarnova::cli
