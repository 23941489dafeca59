#pragma once
// UTF-8 as the line builder reads it when it reads characters: a character
// is one Unicode scalar value in its shortest form (no surrogates, nothing
// past U+10FFFF), one to four bytes. Bytes that begin no such sequence, or
// a sequence cut short, are no character; each of them stands alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnova::utf8 {

/// The byte-order mark, U+FEFF.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// How many bytes a character that begins with `lead` has: 1 for ASCII, 2
/// to 4 for the lead bytes of longer ones, 0 for a byte no character begins
/// with (a continuation byte, C0, C1, F5 to FF).
constexpr int sequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

/// Whether `byte` may stand at `index` (1 to 3) of a character that begins
/// with `lead`. The second byte's range shuts out the overlong forms, the
/// surrogates and what lies past U+10FFFF.
constexpr bool continues(std::uint8_t lead, int index, std::uint8_t byte) {
  if (index > 1) return byte >= 0x80 && byte <= 0xBF;
  switch (lead) {
    case 0xE0:
      return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
      return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
      return byte >= 0x80 && byte <= 0x8F;
    default:
      return byte >= 0x80 && byte <= 0xBF;
  }
}

/// The length of the character at the start of `bytes`, or 0 when the
/// bytes there are no character (or `bytes` is empty).
std::size_t characterAt(std::string_view bytes);

/// Whether `bytes` is UTF-8 through and through.
bool valid(std::string_view bytes);

/// Whether `bytes` holds a byte from 128 to 255.
bool hasHighBytes(std::string_view bytes);

}  // namespace tarnova::utf8
