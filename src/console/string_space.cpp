/*
 * Checks string lengths against fixed limits and throws to end the run when one is exceeded; the
 * cost stored by keepNames is the starting sum of each later require.
 */
#include "console/string_space.h"

#include "console/run_end.h"

namespace tarnova {

void StringSpace::keepNames(std::size_t sourceLength, std::size_t outputLength) {
  names_ = cost(sourceLength) + cost(outputLength);
}

void StringSpace::checkConcatenation(std::size_t resultLength) {
  if (resultLength > kMaxLength) throw RunEnd::failure(ErrorCode::IllegalFunctionCall);
}

void StringSpace::require(std::initializer_list<std::size_t> liveLengths) const {
  std::size_t total = names_;
  for (std::size_t length : liveLengths) total += cost(length);
  // A total of exactly kCapacity still fits.
  if (total > kCapacity) throw RunEnd::failure(ErrorCode::OutOfStringSpace);
}

}  // namespace tarnova
