#pragma once
// The 25 x 80 text screen: one byte per cell, shown as its code page 437
// glyph, and the cursor. It is the single truth of what is on the screen.

#include <array>
#include <cstdint>
#include <string_view>

#include "console/display.h"

namespace tarnova {

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  /// Rows 1 to 24 scroll; row 25 never moves.
  static constexpr int kScrollRows = 24;
  using Row = std::array<std::uint8_t, kColumns>;
  /// Bytes that are simply shown; the others (7, 9, 10, 12, 13, 28, 29) act.
  static const std::array<bool, 256> kGlyphs;
  /// Printable ASCII, 32 to 126: glyphs that are their own text.
  static bool isAscii(std::uint8_t byte) { return byte >= 32 && byte <= 126; }

  explicit Screen(Display& display);

  /// Writes one byte with the screen byte rules (glyphs, CR, LF, tab, bell,
  /// form feed, 28, 29).
  void put(std::uint8_t byte) {
    if (isGlyph(byte)) {
      writeGlyph(byte);
    } else {
      control(byte);
    }
  }
  /// put() for every byte, with runs of glyphs written a row at a time: the
  /// same cells, cursor and callbacks, except that rowChanged comes once a
  /// run instead of once a byte. Runs of printable ASCII, the bulk of what
  /// the dialogue echoes, are found sixteen bytes at a time and keep their
  /// row known as plain text (rowIsAscii).
  void write(std::string_view bytes);
  /// Whether a byte is simply shown, not acted on.
  static bool isGlyph(std::uint8_t byte) { return kGlyphs[byte]; }
  void clear();
  /// Moves the cursor; callers check the range.
  void locate(int row, int column);
  /// Column 1 of the next row, scrolling when leaving row 24 or 25.
  void newRow();
  /// Rows 1 to 24 up by one; row 24 becomes blank.
  void scrollUp();
  /// Writes a glyph into a cell without moving the cursor (the line editor).
  void setCell(int row, int column, std::uint8_t byte);
  void bell() { display_.bell(); }
  void setCursorVisible(bool visible);
  void setInsertMode(bool insert) { display_.insertMode(insert); }

  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  std::uint8_t cell(int row, int column) const { return rowAt(row)[column - 1]; }
  const Row& rowAt(int row) const { return rows_[physical(row)]; }
  /// Whether every cell of the row is known to hold printable ASCII, so that
  /// its text is its bytes; known from what was written, without looking at
  /// the cells. False means "not known": a row that ever held another byte
  /// stays so until it is blanked.
  bool rowIsAscii(int row) const { return asciiRows_[physical(row)]; }
  /// The lowest row holding anything but blanks and zero bytes (both show as
  /// a blank), or 0 when the screen is blank.
  int lastNonBlankRow() const;
  Display& display() { return display_; }

 private:
  // Rows 1 to 24 live in a ring so that a scroll costs one row, not 24.
  int physical(int row) const {
    if (row == kRows) return kRows - 1;
    const int ring = top_ + row - 1;
    return ring < kScrollRows ? ring : ring - kScrollRows;
  }
  void writeGlyph(std::uint8_t byte) {
    const int p = physical(row_);
    rows_[p][column_ - 1] = byte;
    asciiRows_[p] = asciiRows_[p] && isAscii(byte);
    display_.rowChanged(row_);
    if (column_ == kColumns) {
      newRow();
    } else {
      ++column_;
    }
  }
  void control(std::uint8_t byte);
  void cursorLeft();

  Display& display_;
  std::array<Row, kRows> rows_{};
  std::array<bool, kRows> asciiRows_{};  // by physical row, see rowIsAscii
  int top_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = false;
};

}  // namespace tarnova
