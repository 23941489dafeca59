/*
 * Turns the lead byte into a length and its payload bits, then folds in six bits from each
 * following byte, keeping nothing between calls.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace tarnova {

Utf8Step decodeUtf8(std::string_view bytes) {
  const Utf8Step invalid{Utf8Step::Kind::Invalid};
  if (bytes.empty()) return {Utf8Step::Kind::Incomplete};
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Step::Kind::Character, lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return invalid;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Tested per byte, so a wrong byte already present gives Invalid, not Incomplete.
    if (k >= bytes.size()) return {Utf8Step::Kind::Incomplete};
    const auto b = static_cast<std::uint8_t>(bytes[k]);
    if ((b & 0xc0) != 0x80) return invalid;
    // The second byte alone settles these ranges: 0xe0 0x9f could reach only 0x7ff, which fits two
    // bytes.
    if (k == 1 && ((lead == 0xe0 && b < 0xa0) || (lead == 0xed && b > 0x9f) || (lead == 0xf0 && b < 0x90) ||
                   (lead == 0xf4 && b > 0x8f))) {
      return invalid;
    }
    // For 0xe2 0x82 0xac: 0x2, then 0x82, then 0x20ac.
    code = (code << 6) | (b & 0x3f);
  }
  return {Utf8Step::Kind::Character, code, length};
}

}  // namespace tarnova
