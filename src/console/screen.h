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
  /// put() for every byte, with runs of glyphs written a row at a time.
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
  /// The lowest row holding anything but blanks and zero bytes (both show as
  /// a blank), or 0 when the screen is blank.
  int lastNonBlankRow() const;
  Display& display() { return display_; }

 private:
  // Rows 1 to 24 live in a ring so that a scroll costs one row, not 24.
  int physical(int row) const { return row == kRows ? kRows - 1 : (top_ + row - 1) % kScrollRows; }
  void writeGlyph(std::uint8_t byte) {
    rows_[physical(row_)][column_ - 1] = byte;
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
  int top_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool cursorVisible_ = false;
};

}  // namespace tarnova
