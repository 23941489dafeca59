#pragma once
// The program line number a line starts with, as messages name it.

#include <cstddef>
#include <optional>

namespace tarnova {

/// The number a line starts with after any blanks or tabs, and after the UTF-8
/// byte-order mark a first line may begin with: one to nine digits. No
/// program line number is longer, so a longer run of digits is none. `Bytes`
/// is anything with size() and operator[] giving a char (the line being
/// built, which may lie in two pieces, or a string_view).
template <class Bytes>
std::optional<long> leadingLineNumber(const Bytes& line) {
  std::size_t i = 0;
  if (line.size() >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF') i = 3;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  long number = 0;
  std::size_t digits = 0;
  for (; i < line.size() && digits < 9 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    number = number * 10 + (line[i] - '0');
  }
  if (digits == 0 || (i < line.size() && line[i] >= '0' && line[i] <= '9')) return std::nullopt;
  return number;
}

}  // namespace tarnova
