#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace tarnova {

namespace {
constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::array<bool, 256> glyphTable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = true;
  for (int b : {7, 9, 10, 12, 13, 28, 29}) table[b] = false;
  return table;
}
}  // namespace

const std::array<bool, 256> Screen::kGlyphs = glyphTable();

Screen::Screen(Display& display) : display_(display) {
  for (auto& r : rows_) r.fill(kBlank);
}

void Screen::write(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!isGlyph(data[i])) {
      control(data[i++]);
      continue;
    }
    const std::size_t room = static_cast<std::size_t>(kColumns - column_) + 1;
    const std::size_t limit = std::min(room, bytes.size() - i);
    std::size_t run = 1;
    // Eight bytes at a time while none is below 32 (only those can act).
    while (run + 8 <= limit) {
      std::uint64_t word;
      std::memcpy(&word, data + i + run, sizeof word);
      if (((word - 0x2020202020202020u) & ~word & 0x8080808080808080u) != 0) break;
      run += 8;
    }
    while (run < limit && kGlyphs[data[i + run]]) ++run;
    std::copy_n(data + i, run, rows_[physical(row_)].begin() + (column_ - 1));
    display_.rowChanged(row_);
    i += run;
    if (run == room) {
      newRow();  // column 80 was written
    } else {
      column_ += static_cast<int>(run);
    }
  }
}

void Screen::control(std::uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
    case kLineFeed:
      newRow();
      return;
    case kTab:
      do {
        writeGlyph(kBlank);
      } while ((column_ - 1) % 8 != 0);
      return;
    case kBell:
      display_.bell();
      return;
    case kFormFeed:
      clear();
      return;
    case kCursorRight:
      // Moves like a written glyph, so column 80 goes on to the next row.
      if (column_ == kColumns) {
        newRow();
      } else {
        ++column_;
      }
      return;
    case kCursorLeft:
      cursorLeft();
      return;
    default:
      writeGlyph(byte);
  }
}

void Screen::cursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = kColumns;
  }
}

void Screen::newRow() {
  column_ = 1;
  if (row_ >= kScrollRows) {
    scrollUp();
    row_ = kScrollRows;
  } else {
    ++row_;
  }
}

void Screen::scrollUp() {
  display_.rowScrollingOff(*this);
  rows_[top_].fill(kBlank);  // the old row 1 comes back as the new row 24
  top_ = (top_ + 1) % kScrollRows;
  display_.scrolled();
}

void Screen::clear() {
  for (auto& r : rows_) r.fill(kBlank);
  top_ = 0;
  row_ = 1;
  column_ = 1;
  display_.cleared();
}

void Screen::locate(int row, int column) {
  row_ = row;
  column_ = column;
}

void Screen::setCell(int row, int column, std::uint8_t byte) {
  rows_[physical(row)][column - 1] = byte;
  display_.rowChanged(row);
}

int Screen::lastNonBlankRow() const {
  for (int row = kRows; row >= 1; --row) {
    const Row& cells = rowAt(row);
    if (std::any_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b != kBlank && b != 0; })) return row;
  }
  return 0;
}

void Screen::setCursorVisible(bool visible) {
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  display_.cursorVisible(visible);
}

}  // namespace tarnova
