/*
 * Checks how a Screen turns bytes into cells, cursor moves and Display callbacks. The first half
 * states the rules by fixed expectations: control bytes, the wrap after column 80, and the
 * scrolling of rows 1 to 24 while row 25 stays. The second half writes the same bytes by put() and
 * by write(), takes the put() result as the reference, and demands the same cells, cursor,
 * plain-row flags and callbacks. Its inputs concentrate on row ends, scrolling and control bytes
 * among runs of text.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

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

// Combine() runs each case once by either route, so both must give the same cursor and row.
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
  // Looks at the row the bytes started on, even when the cursor has left it: after "\r" on row 3
  // the cursor is on row 4, and row 3 is checked.
  EXPECT_EQ(rowString(screen, c.row), c.rowText) << c.what;
}

// Sixteen different glyphs. The cases put a control byte after a run of 8, 9, 12 or 16 of them,
// and a glyph that is shifted or lost shows in the row text.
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
  // The CR goes to row 2 and the LF to row 3, so there is text on two rows when the form feed
  // comes.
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
  // One scroll moves each row up by one, so the b from row 2 is on row 1, the x from row 24 is on
  // row 23, and row 24 is blank.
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
  // The wrap after column 80 is not put off until the next glyph: this one byte scrolls the
  // screen, which carries the E up to row 23.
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
  // There is no row 26 to go to and row 25 does not scroll, so the cursor lands on row 24.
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
  // The first 23 returns move the cursor from row 1 to row 24 and the other 77 scroll. That pushes
  // out 0 to 76 and leaves 77 to 99 on rows 1 to 23, so row r holds 76 + r.
  ASSERT_EQ(display.scrolledOff.size(), 77u);
  EXPECT_EQ(display.scrolledOff.front(), "0");
  EXPECT_EQ(display.scrolledOff.back(), "76");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(rowString(screen, row), std::to_string(76 + row)) << row;
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// Every callback as a line of text, a rowChanged that repeats the one before
// it left out: write() tells of a run once, put() of each of its bytes.
class EventLog : public Display {
 public:
  void rowScrollingOff(const Screen& screen) override {
    // The text has to be read here, while row 1 still holds it; after the scroll the text of row 2
    // is there.
    const Screen::Row& row = screen.rowAt(1);
    add("off " + std::string(row.begin(), row.end()));
  }
  void cleared() override { add("cleared"); }
  void rowChanged(int row) override { add("changed " + std::to_string(row)); }
  void scrolled() override { add("scrolled"); }
  void bell() override { add("bell"); }
  std::vector<std::string> events;

 private:
  void add(const std::string& event) {
    // Drops only a direct repeat. Two glyphs put on row 3 log "changed 3" once, as one write() of
    // both does, but a bell between them keeps both entries.
    if (event.starts_with("changed") && !events.empty() && events.back() == event) return;
    events.push_back(event);
  }
};

struct EchoCase {
  std::string what;
  int row, column;  // cursor before
  std::string bytes;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.what; }

// The same bytes written three ways: put() one byte at a time, write() at
// once, and write() in pieces of seven bytes, which end runs anywhere.
struct ThreeScreens {
  explicit ThreeScreens(const EchoCase& c) {
    for (Screen* screen : {&byBytes, &whole, &pieces}) screen->locate(c.row, c.column);
    for (char b : c.bytes) byBytes.put(static_cast<std::uint8_t>(b));
    whole.write(c.bytes);
    // substr() cuts the last piece short: ten bytes go as seven and three. With no bytes the loop
    // makes no call, while the line above still makes one empty write().
    for (std::size_t at = 0; at < c.bytes.size(); at += 7) pieces.write(std::string_view(c.bytes).substr(at, 7));
  }
  // Logs before screens: members are built in order of declaration, and each screen is built on
  // its log.
  EventLog byBytesLog, wholeLog, piecesLog;
  Screen byBytes{byBytesLog}, whole{wholeLog}, pieces{piecesLog};
};

class ScreenWriteAgainstPut : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ScreenWriteAgainstPut, SameCellsCursorCallbacksAndPlainRows) {
  const EchoCase& c = GetParam();
  ThreeScreens s(c);
  // Both write() screens are compared with byBytes and not with each other, so a failure names the
  // way that differs from put().
  for (const auto& [screen, log, how] :
       {std::tuple{&s.whole, &s.wholeLog, "write"}, std::tuple{&s.pieces, &s.piecesLog, "write in pieces"}}) {
    EXPECT_EQ(screen->row(), s.byBytes.row()) << how;
    EXPECT_EQ(screen->column(), s.byBytes.column()) << how;
    for (int row = 1; row <= Screen::kRows; ++row) {
      EXPECT_EQ(screen->rowAt(row), s.byBytes.rowAt(row)) << how << ", row " << row;
      EXPECT_EQ(screen->rowIsAscii(row), s.byBytes.rowIsAscii(row)) << how << ", row " << row;
    }
    EXPECT_EQ(log->events, s.byBytesLog.events) << how;
  }
}

// A row said to be plain text holds only printable ASCII; and the rows the
// echo of plain text wrote are said to be.
TEST_P(ScreenWriteAgainstPut, PlainRowsHoldOnlyPrintableAscii) {
  const EchoCase& c = GetParam();
  ThreeScreens s(c);
  // True only for printable text and row ends; with other bytes the second check below asks for
  // nothing.
  const bool plain = std::all_of(c.bytes.begin(), c.bytes.end(), [](char b) {
    const auto byte = static_cast<std::uint8_t>(b);
    return Screen::isAscii(byte) || byte == '\r' || byte == '\n';
  });
  for (int row = 1; row <= Screen::kRows; ++row) {
    const Screen::Row& cells = s.whole.rowAt(row);
    const bool ascii = std::all_of(cells.begin(), cells.end(), Screen::isAscii);
    // The flag may be false for a row of printable cells, but it must not be true for a row that
    // holds another byte.
    EXPECT_TRUE(ascii || !s.whole.rowIsAscii(row)) << "row " << row;
    EXPECT_TRUE(s.whole.rowIsAscii(row) || !plain) << "row " << row;
  }
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// A row that held another byte is plain text again once blanked, by a
// scroll or a clear, or rows would go the slow way for good.
TEST(ScreenPlainRows, ABlankedRowIsPlainAgain) {
  EventLog log;
  Screen screen(log);
  const auto allPlain = [&screen] {
    for (int row = 1; row <= Screen::kRows; ++row) {
      if (!screen.rowIsAscii(row)) return false;
    }
    return true;
  };
  screen.locate(25, 1);
  screen.put(0xb0);
  screen.locate(1, 1);
  // The 24th return scrolls once, which leaves 0xdb on rows 1 to 23 and a blank row 24.
  screen.write(repeated("\xdb\r", 24));
  EXPECT_FALSE(screen.rowIsAscii(1));
  EXPECT_FALSE(screen.rowIsAscii(25));
  // Each of these lines is written on row 24 and scrolls once, so together they push out the rows
  // with 0xdb. Row 25 does not scroll and keeps its 0xb0, which is why the loop stops at
  // kScrollRows.
  screen.write(repeated("PLAIN\r", 24));
  for (int row = 1; row <= Screen::kScrollRows; ++row) EXPECT_TRUE(screen.rowIsAscii(row)) << "row " << row;
  screen.put('\f');
  EXPECT_TRUE(allPlain());
  screen.setCell(3, 7, 0xc9);  // as the line editor writes
  EXPECT_FALSE(screen.rowIsAscii(3));
  // Row 3 now holds only printable cells, yet the flag stays false until the row is blanked.
  screen.setCell(3, 7, 'A');
  EXPECT_FALSE(screen.rowIsAscii(3)) << "no cell is looked at again";
  screen.clear();
  EXPECT_TRUE(allPlain());
}

// Text like the echo of a wrapped line: the piece kept, blanks up to the
// indent of the next row, and the rest.
std::string wrapped(int pieces) {
  // A piece with a one-digit number is 31 bytes of text and 53 blanks, 84 in all. From column 1
  // the next two pieces therefore start at columns 5 and 9, and the blanks cross the row end at a
  // different point each time.
  std::string text;
  for (int i = 0; i < pieces; ++i)
    text += "10 PRINT \"ITEM\"; N(" + std::to_string(i) + "): GOTO 100" + std::string(53, ' ');
  return text + "\r";
}

// Ninety different characters without a blank: ten more than a row holds, so one copy wraps, and a
// cell that is shifted or left out does not match.
const std::string kText = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+,-./:;<=>?@[]^_{|}~";

std::string rowsOfEveryLength() {
  std::string text;
  // Starts with an empty row and ends with a full one, whose return comes after the wrap and so
  // leaves an empty row below it.
  for (std::size_t n = 0; n <= 80; ++n) text += kText.substr(0, n) + "\r";
  return text;
}

// One byte put among plain text at an offset near where the sixteen- and
// thirty-two-byte steps end.
std::vector<EchoCase> oneByteAmongText() {
  std::vector<EchoCase> cases;
  for (const std::uint8_t odd : {0, 1, 7, 9, 10, 12, 13, 27, 28, 29, 31, 127, 128, 176, 255}) {
    // Offsets count from 0 and the text starts in column 1, so 79 is the byte for column 80 and 80
    // is the first one on the next row.
    for (const std::size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 78, 79, 80}) {
      std::string text = kText.substr(0, 90);
      text[at] = static_cast<char>(odd);
      // Starting on row 24 lets the wrap and the final return scroll, so the order of the scroll
      // callbacks is compared too.
      cases.push_back({"byte " + std::to_string(odd) + " at " + std::to_string(at), 24, 1, text + "\r"});
    }
  }
  return cases;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Echoes, ScreenWriteAgainstPut,
    ::testing::Values(
        EchoCase{"a short line", 24, 1, "10 END\r"},
        EchoCase{"an empty echo", 24, 1, ""},
        EchoCase{"exactly a row", 24, 1, std::string(80, 'X') + "\r"},
        EchoCase{"a row and one byte", 24, 1, std::string(81, 'X') + "\r"},
        EchoCase{"rows of every length up to 80", 24, 1, rowsOfEveryLength()},
        EchoCase{"wrapped lines of three rows", 24, 1, repeated(wrapped(3), 20)},
        EchoCase{"a 3,000-byte line", 24, 1, repeated(kText, 34) + "\r"},
        EchoCase{"lines ended by CR LF", 24, 1, repeated("20 PRINT X\r\n", 30)},
        EchoCase{"from the top of a blank screen", 1, 1, repeated("30 REM A REMARK OF SOME LENGTH\r", 40)},
        EchoCase{"from the middle of a row", 12, 41, repeated(kText, 3)},
        EchoCase{"from column 80", 24, 80, kText},
        EchoCase{"on row 25", 25, 1, repeated(kText, 2) + "\r"},
        EchoCase{"trailing blanks", 24, 1, repeated("40 X = 1" + std::string(100, ' ') + "\r", 10)},
        EchoCase{"high bytes in a literal", 24, 1, "50 PRINT \"\xc9\xcd\xcd\xbb caf\x82\"\r" + repeated(kText, 2) + "\r"},
        EchoCase{"plain text over a row that held a high byte", 20, 1, "\xb0\r\x1d" + kText},
        EchoCase{"a high byte over a plain row", 20, 1, kText + "\x1d\x1d\x1d\xdb"},
        EchoCase{"tab inside text", 24, 1, repeated("60 A\tB\tC" + kText + "\r", 5)},
        EchoCase{"bells", 24, 1, "AB\a\aCD\r" + kText + "\a"},
        EchoCase{"cursor keys across row ends", 24, 75, "ABCDEFGH\x1d\x1d\x1d\x1d\x1d\x1d\x1dxy\x1c\x1c" + kText},
        EchoCase{"form feed and after", 24, 1, repeated(kText, 2) + "\f" + repeated(kText, 2) + "\r"},
        EchoCase{"control glyphs among text", 24, 1, repeated(std::string("70 \x01\x02\x1b\x1f\x7f ") + kText + "\r", 4)},
        EchoCase{"byte 0 among text", 24, 1, repeated(std::string("80 A\0B", 6) + kText + "\r", 4)}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return "Case" + std::to_string(info.index); });

// 15 byte values at 14 offsets give 210 cases, and each runs through both tests of the suite.
INSTANTIATE_TEST_SUITE_P(OneByte, ScreenWriteAgainstPut, ::testing::ValuesIn(oneByteAmongText()));
// clang-format on

}  // namespace
}  // namespace tarnova
