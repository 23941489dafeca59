#pragma once
// Which bytes a screen row may end after. Entries are truth values: -1 true,
// 0 false. Letters, digits, the type suffixes, the quotation mark, "." and
// the carriage return hold a row together; everything else may end one.

#include <array>
#include <cstdint>

namespace tarnova {

struct BreakClassTable {
  /// Index 256 exists but no byte reaches it.
  std::array<std::int16_t, 257> entries{};

  bool breakAfter(std::uint8_t byte) const { return entries[byte] == -1; }
};

/// Statements 30 to 50: the fill, later steps overwriting earlier ones.
BreakClassTable fillBreakClassTable();

}  // namespace tarnova
