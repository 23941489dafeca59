/*
 * Pins down when strings count as too much: what one string costs, when the live strings together
 * with the kept names overflow the capacity, and how long a concatenation may get before it fails.
 */
#include "console/string_budget.h"

#include <gtest/gtest.h>

#include "console/run_end.h"

namespace tarnova {
namespace {

TEST(StringBudget, AStringCostsItsEvenLengthPlusTwo) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 2}, {1, 4}, {2, 4}, {3, 6}, {255, 258}};
  for (const auto& [length, cost] : cases) EXPECT_EQ(StringBudget::cost(length), cost) << length;
}

template <typename... Lengths>
bool fits(const StringBudget& budget, Lengths... lengths) {
  // A refusal shows only as a thrown RunEnd, so the helper turns it into false and checks its
  // code. Probes leave nothing behind, so they can follow each other on one budget.
  try {
    budget.require(lengths...);
    return true;
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ErrorCode::OutOfStringSpace);
    return false;
  }
}

TEST(StringBudget, FailsWhenTheLiveStringsExceedTheCapacity) {
  StringBudget budget;
  EXPECT_TRUE(fits(budget, StringBudget::kCapacity - 2));
  EXPECT_FALSE(fits(budget, StringBudget::kCapacity - 1));
  EXPECT_TRUE(fits(budget, 29998u, 29998u));  // 30000 + 30000
  EXPECT_FALSE(fits(budget, 29998u, 29999u));
  budget.keepNames(7, 7);  // 10 + 10 bytes
  EXPECT_TRUE(fits(budget, StringBudget::kCapacity - 22));
  // The odd length rounds up to kCapacity - 20 and costs kCapacity - 18; the names' 20 bytes then
  // overshoot by 2.
  EXPECT_FALSE(fits(budget, StringBudget::kCapacity - 21));
}

TEST(StringBudget, ConcatenationsAreLimitedTo32767Bytes) {
  EXPECT_NO_THROW(StringBudget::checkConcatenation(32767));
  try {
    StringBudget::checkConcatenation(32768);
    ADD_FAILURE() << "no failure";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, ErrorCode::IllegalFunctionCall);
  }
}

}  // namespace
}  // namespace tarnova
