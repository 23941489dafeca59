#pragma once
// A program line taken apart as the edit sees it: the bytes that are not
// blanks of runs outside string literals, and how many such blanks stand
// before each of them (and at the end). Two lines that differ only in how
// many blanks stand at their breaks have the same bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnova::testing {

struct LineLayout {
  std::string bytes;
  std::vector<std::size_t> blanksBefore{0};
};

inline LineLayout layoutOf(std::string_view line) {
  LineLayout l;
  bool inLiteral = false;
  for (const char c : line) {
    if (c == ' ' && !inLiteral) {
      ++l.blanksBefore.back();
      continue;
    }
    inLiteral ^= c == '"';
    l.bytes += c;
    l.blanksBefore.push_back(0);
  }
  return l;
}

}  // namespace tarnova::testing
