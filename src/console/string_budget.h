#pragma once
// The run's string storage, kept as an account only: the strings themselves
// live in ordinary std::string objects, and this tells whether the strings a
// step keeps alive would still fit in the storage the program had. When they
// would not, the run fails with "Out of string space".

#include <cstddef>

#include "console/run_end.h"

namespace tarnova {

class StringBudget {
 public:
  /// What remains of the 64 KB data area with both files open: the program's
  /// fixed data, a 512-byte stack and a 194-byte block per file come off it.
  static constexpr std::size_t kCapacity = 60000;
  /// The longest string there can be.
  static constexpr std::size_t kMaxLength = 32767;

  /// A string of `length` bytes takes its length rounded up to even, plus a
  /// two-byte descriptor.
  static constexpr std::size_t cost(std::size_t length) { return (length + 1) / 2 * 2 + 2; }

  /// The strings that live for the whole run: the two file names.
  void keepNames(std::size_t sourceLength, std::size_t outputLength) {
    names_ = cost(sourceLength) + cost(outputLength);
  }

  /// Fails with code 5 when a concatenation would exceed the longest string.
  static void checkConcatenation(std::size_t resultLength) {
    if (resultLength > kMaxLength) throw RunEnd::outOfStorage(ErrorCode::IllegalFunctionCall, resultLength);
  }

  /// Whether strings of these lengths fit beside the long-lived ones.
  template <typename... Lengths>
  bool fits(Lengths... liveLengths) const {
    return names_ + (cost(liveLengths) + ...) <= kCapacity;
  }
  /// Fails with code 14 unless they fit.
  /// The last length is the string being made.
  template <typename... Lengths>
  void require(Lengths... liveLengths) const {
    if (fits(liveLengths...)) return;
    std::size_t made = 0;
    ((made = static_cast<std::size_t>(liveLengths)), ...);
    throw RunEnd::outOfStorage(ErrorCode::OutOfStringSpace, made);
  }

 private:
  std::size_t names_ = 0;
};

}  // namespace tarnova
