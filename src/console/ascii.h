#pragma once
// Letter case as names on the systems these programs come from know it:
// ASCII letters only, whatever the locale; bytes above 127 are compared as
// they are.

#include <algorithm>
#include <string_view>

namespace tarnova {

constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

}  // namespace tarnova
