#pragma once
// BASIC-like programs made up for the benchmarks: numbered lines of
// assignments, PRINT, IF, FOR/NEXT, GOSUB and friends, CR LF after each line.
// The same seed always gives the same program. Every line has break points
// at most a few bytes apart and only short string literals, so a run over
// it never stops early.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnova::bench {

struct ProgramShape {
  /// Bytes per line before its CR LF.
  std::size_t minLine;
  std::size_t maxLine;
  /// Out of 100: how often a statement is chosen from the string and
  /// operator heavy kinds rather than from all kinds.
  unsigned stringHeavy;
};

inline constexpr ProgramShape kShortLines{10, 60, 20};
inline constexpr ProgramShape kLongLines{150, 300, 80};
inline constexpr ProgramShape kMixedLines{10, 300, 40};

struct Program {
  std::string text;
  std::int64_t lines = 0;
};

/// Whole lines until the text holds at least `size` bytes.
Program generateProgram(const ProgramShape& shape, std::size_t size, std::uint32_t seed);

}  // namespace tarnova::bench
