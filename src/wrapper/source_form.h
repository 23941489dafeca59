#pragma once
// Whether a source is a program saved as text at all. Disk BASICs also save
// programs in binary form, and collections keep both under the same ".BAS"
// name: edited as text, such a file would be corrupted with success (a line
// end inserted after every byte 10, the end at the first byte 26). Its first
// bytes tell: UTF-16 text starts with a byte-order mark and has a NUL in
// every other byte; the tokenised and protected forms start with 255 and
// 254; and the forms that start with a load address, a line link and a
// binary line number have a NUL within their first 256 bytes, where no text
// program has one before its end mark.

#include <cstddef>
#include <string_view>

namespace tarnova {

enum class SourceForm { Text, Tokenised, Utf16 };

/// How many of a source's first bytes are judged.
inline constexpr std::size_t kJudgedBytes = 256;

/// The form of a source from its first bytes: up to kJudgedBytes of them,
/// and none after an end mark.
SourceForm sourceFormOf(std::string_view first);

}  // namespace tarnova
