/*
 * Checks the limits of the string space at their exact edges: the cost of single strings, the sum
 * of live strings and kept names against the capacity, and the longest concatenation.
 */
#include "console/string_space.h"

#include <gtest/gtest.h>

#include "console/run_end.h"

namespace tarnova {
namespace {

TEST(StringSpace, AStringCostsItsEvenLengthPlusTwo) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 2}, {1, 4}, {2, 4}, {3, 6}, {255, 258}};
  for (const auto& [length, cost] : cases) EXPECT_EQ(StringSpace::cost(length), cost) << length;
}

template <typename... Lengths>
bool fits(const StringSpace& space, Lengths... lengths) {
  try {
    // Returning normally means the strings fit. Any error code other than OutOfStringSpace fails
    // the test even where false was expected.
    space.require(lengths...);
    return true;
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ErrorCode::OutOfStringSpace);
    return false;
  }
}

TEST(StringSpace, FailsWhenTheLiveStringsExceedTheCapacity) {
  StringSpace space;
  EXPECT_TRUE(fits(space, StringSpace::kCapacity - 2));
  EXPECT_FALSE(fits(space, StringSpace::kCapacity - 1));
  EXPECT_TRUE(fits(space, 29998u, 29998u));  // 30000 + 30000
  // The odd length costs 30002, which makes 60002. Together with the checks above this fixes the
  // capacity at exactly 60000 bytes.
  EXPECT_FALSE(fits(space, 29998u, 29999u));
  space.keepNames(7, 7);  // 10 + 10 bytes
  EXPECT_TRUE(fits(space, StringSpace::kCapacity - 22));
  EXPECT_FALSE(fits(space, StringSpace::kCapacity - 21));
}

TEST(StringSpace, ConcatenationsAreLimitedTo32767Bytes) {
  EXPECT_NO_THROW(StringSpace::checkConcatenation(32767));
  try {
    StringSpace::checkConcatenation(32768);
    ADD_FAILURE() << "no failure";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ErrorCode::IllegalFunctionCall);
  }
}

}  // namespace
}  // namespace tarnova
