#pragma once
// Reading UTF-8, one character at a time: by the key decoder as the bytes
// arrive, by batch mode a line at a time.

#include <cstddef>
#include <string_view>

namespace tarnova {

struct Utf8Step {
  enum class Kind {
    Character,   // a whole character: `code`, `length` bytes
    Incomplete,  // the start of one, which more bytes may complete
    Invalid,     // a first byte that starts no character (length 1)
  };
  Kind kind;
  char32_t code = 0;
  std::size_t length = 1;
};

/// The character `bytes` starts with. Overlong forms, surrogates and
/// anything past U+10FFFF are invalid, as is a character cut short by a
/// byte that cannot go on it.
Utf8Step decodeUtf8(std::string_view bytes);

}  // namespace tarnova
