#pragma once
// Small pieces of test data and of failure messages that many tests share.

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace tarnova::testing {

inline const std::string kCRLF = "\r\n";
inline constexpr char kEndMark = '\x1a';

/// `n` capital letters, A to Z and again: a word that no row may end in.
inline std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

/// What a closed output file holds after `bytes`: one end mark, then zero
/// filler to a whole 128-byte record.
inline std::string closedWithEndMark(std::string bytes) {
  bytes += kEndMark;
  bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
  return bytes;
}

/// The reports a source's content can end a run with, when the answers and
/// the files are fine.
inline const std::set<std::string> kContentReports{"STOP in line 340", "Illegal function call in line 360",
                                                   "Out of string space in line 250",
                                                   "Out of string space in line 370"};

/// Whether a source looks saved in binary form, and is refused before the
/// output is made: its first byte 254 or 255, or a NUL among its first 256
/// bytes before any end mark.
inline bool savedInBinary(std::string_view source) {
  const std::string_view first = source.substr(0, std::min<std::size_t>(256, source.find(kEndMark)));
  if (first.empty()) return false;
  const auto lead = static_cast<unsigned char>(first[0]);
  return lead == 254 || lead == 255 || first.find('\0') != std::string_view::npos;
}

/// Text ahead of the bytes a test is about, so that a NUL among them or a
/// byte 255 first does not make the source look saved in binary: 256 bytes
/// and more of short program lines.
inline const std::string kTextAhead = [] {
  std::string s;
  for (int i = 1; s.size() < 256; ++i) s += std::to_string(i) + " REM TEXT AHEAD OF THE BYTES\r\n";
  return s;
}();

/// Bytes as readable text: printable ASCII as it is, anything else as \xNN.
inline std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    if (b >= 32 && b < 127 && b != '\\') {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace tarnova::testing
