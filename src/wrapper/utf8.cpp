/*
 * Checks bytes against the lead and continuation rules of the header; whole-text validation steps
 * through the single-character check, with a shortcut for ASCII.
 */
#include "wrapper/utf8.h"

#include <cstring>

namespace tarnova::utf8 {

std::size_t characterAt(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const int length = sequenceLength(lead);
  // Also keeps the loop below inside the view: E2 82 alone needs three bytes and gives 0.
  if (length == 0 || bytes.size() < static_cast<std::size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if (!continues(lead, i, static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]))) return 0;
  }
  return static_cast<std::size_t>(length);
}

bool valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII eight bytes at a time, the common case.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      // Copied because the offset may be unaligned; the mask test works in either byte order.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080U) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t length = characterAt(bytes.substr(i));
    // The rest is not empty here, so 0 means a malformed sequence.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool hasHighBytes(std::string_view bytes) {
  for (const char c : bytes) {
    // Where char is signed, high bytes would compare as negative without the cast.
    if (static_cast<std::uint8_t>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace tarnova::utf8
