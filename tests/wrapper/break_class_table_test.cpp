/*
 * Checks the filled table in two ways: chosen codes, many of them at the edges of the digit and
 * letter ranges, must hold 0 or -1, and a count of the zeros must come to 70, so a stray zero at a
 * code not listed fails too.
 */
#include "wrapper/break_class_table.h"

#include <gtest/gtest.h>

namespace tarnova {
namespace {

TEST(BreakClassTable, HoldsNamesNumbersSuffixesAndLiteralsTogether) {
  const BreakClassTable table = fillBreakClassTable();
  // Code 256 lies past every byte value, so the table needs at least 257 entries.
  const std::vector<std::pair<int, std::int16_t>> cases{
      {0, 0},    {13, 0},   {'!', 0},  {'"', 0},  {'#', 0},  {'%', 0},   {'&', 0},   {'.', 0},  {'0', 0},
      {'9', 0},  {'A', 0},  {'Z', 0},  {'a', 0},  {'z', 0},  {'$', -1},  {' ', -1},  {10, -1},  {9, -1},
      {1, -1},   {26, -1},  {'+', -1}, {'-', -1}, {'*', -1}, {'/', -1},  {'\\', -1}, {'^', -1}, {'=', -1},
      {'<', -1}, {'(', -1}, {',', -1}, {';', -1}, {':', -1}, {'\'', -1}, {'?', -1},  {'_', -1}, {'@', -1},
      {'[', -1}, {'`', -1}, {'{', -1}, {127, -1}, {128, -1}, {255, -1},  {256, -1}};
  for (const auto& [code, entry] : cases) EXPECT_EQ(table.entries[code], entry) << "code " << code;

  int holding = 0;
  for (std::int16_t e : table.entries) holding += e == 0;
  EXPECT_EQ(holding, 1 + 1 + 6 + 10 + 52) << "NUL, CR, six punctuation marks, digits, letters";
}

}  // namespace
}  // namespace tarnova
