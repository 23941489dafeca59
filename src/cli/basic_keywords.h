#pragma once
// The BASIC keywords --lint knows, in one table, and how they are found in a
// program line: the way the old interpreters tokenise, by trying keywords at
// every position outside string literals, in any letter case, whether or not
// blanks stand around them (IFX=1THEN100, FORI=ATOB is FOR I=A TO B). Only
// the keywords that tell where a jump, a remark or a DATA statement is are
// here; every other byte is passed over one at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnova::cli {

/// What a keyword means to the scan of a line. A role is looked for only
/// where it can act (KeywordRole's comments); elsewhere the keyword's letters
/// are ordinary bytes.
enum class KeywordRole : std::uint8_t {
  Goto,           // GOTO, GO TO: a line number follows; after ON a list of them
  Gosub,          // GOSUB, GO SUB: the same
  Branch,         // THEN, ELSE: a line number right after is a jump, else a statement starts
  OptionalLine,   // RESTORE, RUN: a line number after it, if any, is a jump
  Resume,         // RESUME: a line number other than 0 is a jump (RESUME NEXT, RESUME 0 are none)
  On,             // ON, at the start of a statement only: GOTO or GOSUB after it takes a list
  OnError,        // ERROR right after ON: GOTO takes one line number, and 0 is none
  OnEvent,        // KEY, TIMER, COM, PEN, PLAY, STRIG right after ON: GOSUB 0 is none
  Remark,         // REM, ': the rest of the line
  Data,           // DATA: everything up to the next : outside quotation marks
  LineArguments,  // RENUM, LIST, LLIST, DELETE, AUTO, EDIT: line numbers, but no jumps
};

struct Keyword {
  /// As messages write it; matched with letters in any case, and its blank
  /// (GO TO) stands for one or more blanks (spaces or tabs).
  std::string_view spelling;
  KeywordRole role;
};

/// The table, longest spelling first where one could begin another.
std::span<const Keyword> basicKeywords();

/// A set of roles, as bits (1 << role).
using KeywordRoles = std::uint32_t;
constexpr KeywordRoles roles(KeywordRole role) { return KeywordRoles{1} << static_cast<unsigned>(role); }

struct KeywordMatch {
  const Keyword* keyword = nullptr;  // none matched
  std::size_t length = 0;            // the bytes it took, blanks inside it included
};

/// The keyword of one of `wanted`'s roles that `text` holds at `at`, if any.
KeywordMatch matchKeyword(std::string_view text, std::size_t at, KeywordRoles wanted);

/// A space or a tab.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace tarnova::cli
