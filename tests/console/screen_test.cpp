#include "console/screen.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/test_console.h"

namespace tarnova {
namespace {

using testing::RecordingDisplay;
using testing::rowString;

struct ByteRuleCase {
  const char* what;
  int row, column;    // cursor before
  std::string bytes;  // written with put() one at a time, or with write() at once
  int endRow, endColumn;
  std::string rowText;  // the start row afterwards, trailing blanks cut
};

// Names the case in test names and failure messages.
void PrintTo(const ByteRuleCase& c, std::ostream* os) { *os << c.what; }

enum class Path { Put, Write };

void PrintTo(Path path, std::ostream* os) { *os << (path == Path::Put ? "put" : "write"); }

class ScreenByteRules : public ::testing::TestWithParam<std::tuple<ByteRuleCase, Path>> {};

TEST_P(ScreenByteRules, MoveTheCursorAndWriteCells) {
  const auto& [c, path] = GetParam();
  RecordingDisplay display;
  Screen screen(display);
  screen.locate(c.row, c.column);
  if (path == Path::Put) {
    for (char b : c.bytes) screen.put(static_cast<std::uint8_t>(b));
  } else {
    screen.write(c.bytes);
  }
  EXPECT_EQ(screen.row(), c.endRow) << c.what;
  EXPECT_EQ(screen.column(), c.endColumn) << c.what;
  EXPECT_EQ(rowString(screen, c.row), c.rowText) << c.what;
}

const std::string kDigits = "0123456789ABCDEF";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenByteRules,
    ::testing::Combine(::testing::Values(
        ByteRuleCase{"glyph advances", 3, 1, "AB", 3, 3, "AB"},
        ByteRuleCase{"column 80 moves on at once", 3, 79, "AB", 4, 1, std::string(78, ' ') + "AB"},
        ByteRuleCase{"a row and more", 3, 1, std::string(80, 'X') + "YZ", 4, 3, std::string(80, 'X')},
        ByteRuleCase{"carriage return", 3, 10, "\r", 4, 1, ""},
        ByteRuleCase{"line feed", 3, 10, "\n", 4, 1, ""},
        ByteRuleCase{"CR LF advances two rows", 3, 10, "\r\n", 5, 1, ""},
        ByteRuleCase{"full row then CR leaves an empty row", 3, 1, std::string(80, 'X') + "\r", 5, 1,
                     std::string(80, 'X')},
        ByteRuleCase{"tab from column 1", 3, 1, "\tX", 3, 10, "        X"},
        ByteRuleCase{"tab writes at least one blank", 3, 8, "\tX", 3, 10, "        X"},
        ByteRuleCase{"tab from column 9", 3, 9, "\t", 3, 17, ""},
        ByteRuleCase{"tab in column 80", 3, 80, "\t", 4, 1, ""},
        ByteRuleCase{"tab after text", 3, 1, "ABC\tD", 3, 10, "ABC     D"},
        ByteRuleCase{"bell shows nothing", 3, 5, "\a", 3, 5, ""},
        ByteRuleCase{"bell inside text", 3, 1, "AB\aCD", 3, 5, "ABCD"},
        ByteRuleCase{"28 moves right", 3, 5, "\x1c", 3, 6, ""},
        ByteRuleCase{"28 in column 80 goes to the next row", 3, 80, "\x1c", 4, 1, ""},
        ByteRuleCase{"29 moves left", 3, 5, "\x1d", 3, 4, ""},
        ByteRuleCase{"29 from column 1 to the end of the row above", 3, 1, "\x1d", 2, 80, ""},
        ByteRuleCase{"29 at the top left stays", 1, 1, "\x1d", 1, 1, ""},
        // Inside runs of glyphs, and past the first eight and sixteen of them.
        ByteRuleCase{"28 after text skips a cell", 3, 1, "AB\x1c" "C", 3, 5, "AB C"},
        ByteRuleCase{"28 after nine glyphs", 3, 1, kDigits.substr(0, 9) + "\x1c" "X", 3, 12, "012345678 X"},
        ByteRuleCase{"28 after sixteen glyphs", 3, 1, kDigits + "\x1c\x1c" "X", 3, 20, kDigits + "  X"},
        ByteRuleCase{"29 after text writes over", 3, 1, "ABC\x1d" "Z", 3, 4, "ABZ"},
        ByteRuleCase{"29 after nine glyphs", 3, 1, kDigits.substr(0, 9) + "\x1d\x1d" "XY", 3, 10, "0123456XY"},
        ByteRuleCase{"29 after sixteen glyphs", 3, 1, kDigits + "\x1d" "X", 3, 17, kDigits.substr(0, 15) + "X"},
        ByteRuleCase{"CR after twelve glyphs", 3, 1, kDigits.substr(0, 12) + "\rX", 4, 2, kDigits.substr(0, 12)},
        ByteRuleCase{"form feed after text", 3, 1, kDigits + "\f", 1, 1, ""},
        ByteRuleCase{"other control bytes are glyphs", 3, 1, std::string("\x00\x01\x08\x0b\x1b\x1f\x7f", 7), 3, 8,
                     std::string("\x00\x01\x08\x0b\x1b\x1f\x7f", 7)},
        ByteRuleCase{"control glyphs after eight glyphs", 3, 1, kDigits.substr(0, 8) + "\x1b\x01\x1e\x7f", 3, 13,
                     kDigits.substr(0, 8) + "\x1b\x01\x1e\x7f"},
        ByteRuleCase{"high bytes are glyphs", 3, 1, "\xb0\xff", 3, 3, "\xb0\xff"}),
                       ::testing::Values(Path::Put, Path::Write)));
// clang-format on

TEST(Screen, FormFeedClearsAndHomes) {
  RecordingDisplay display;
  Screen screen(display);
  for (char b : std::string("ABC\r\nDEF\f")) screen.put(static_cast<std::uint8_t>(b));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  for (int row = 1; row <= Screen::kRows; ++row) EXPECT_EQ(rowString(screen, row), "") << "row " << row;
  EXPECT_TRUE(display.scrolledOff.empty());
}

TEST(Screen, LeavingRow24ScrollsRows1To24AndKeepsRow25) {
  RecordingDisplay display;
  Screen screen(display);
  screen.locate(25, 1);
  screen.put('Z');
  screen.locate(1, 1);
  for (int row = 1; row <= 24; ++row) {
    screen.put(static_cast<std::uint8_t>('a' + row - 1));
    screen.put('\r');
  }
  // The 24th CR moved on from row 24: row 1 ("a") scrolled off.
  ASSERT_EQ(display.scrolledOff, std::vector<std::string>{"a"});
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(rowString(screen, 1), "b");
  EXPECT_EQ(rowString(screen, 23), "x");
  EXPECT_EQ(rowString(screen, 24), "");
  EXPECT_EQ(rowString(screen, 25), "Z");
}

TEST(Screen, WritingColumn80OfRow24ScrollsAtOnce) {
  RecordingDisplay display;
  Screen screen(display);
  screen.locate(1, 1);
  screen.put('T');
  screen.locate(24, 80);
  screen.put('E');
  EXPECT_EQ(display.scrolledOff, std::vector<std::string>{"T"});
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(rowString(screen, 23), std::string(79, ' ') + "E");
}

TEST(Screen, NewRowFromRow25ScrollsToRow24) {
  RecordingDisplay display;
  Screen screen(display);
  screen.locate(25, 3);
  screen.put('\r');
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(display.scrolledOff.size(), 1u);
}

TEST(Screen, ManyScrollsKeepRowOrder) {
  RecordingDisplay display;
  Screen screen(display);
  for (int i = 0; i < 100; ++i) {
    for (char b : std::to_string(i)) screen.put(static_cast<std::uint8_t>(b));
    screen.put('\r');
  }
  ASSERT_EQ(display.scrolledOff.size(), 77u);
  EXPECT_EQ(display.scrolledOff.front(), "0");
  EXPECT_EQ(display.scrolledOff.back(), "76");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(rowString(screen, row), std::to_string(76 + row)) << row;
}

}  // namespace
}  // namespace tarnova
