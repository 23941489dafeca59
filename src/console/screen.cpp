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
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t load(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

#if defined(__SSE2__)
// How many of the first `limit` bytes are printable ASCII, up to the first
// that is not: sixteen bytes at a time as a bit mask (the byte mask of the
// processor's vector compare), thirty-two while all are, the last sixteen
// read again with those already looked at shifted out. Adding 96 takes 32
// to 126 to -128 to -34 as signed bytes, every other byte above -34.
std::size_t asciiPrefix(const std::uint8_t* bytes, std::size_t limit) {
  using Unsigned = unsigned char __attribute__((vector_size(16)));
  using Signed = signed char __attribute__((vector_size(16)));
  using Bytes = char __attribute__((vector_size(16)));
  auto outside = [bytes](std::size_t at) {
    Unsigned lanes;
    std::memcpy(&lanes, bytes + at, sizeof lanes);
    return reinterpret_cast<Signed>(lanes + 96) > -34;
  };
  auto mask = [](Signed lanes) {
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(lanes)));
  };
  std::size_t n = 0;
  while (n + 32 <= limit && mask(outside(n) | outside(n + 16)) == 0) n += 32;
  for (; n + 16 <= limit; n += 16) {
    if (const unsigned at = mask(outside(n))) return n + static_cast<std::size_t>(__builtin_ctz(at));
  }
  if (n == limit) return n;
  if (limit >= 16) {
    const unsigned at = mask(outside(limit - 16)) >> (16 - (limit - n));
    return at == 0 ? limit : n + static_cast<std::size_t>(__builtin_ctz(at));
  }
  while (n < limit && Screen::isAscii(bytes[n])) ++n;
  return n;
}
#else
// A word's bytes are all printable ASCII when none is below 32 and none
// above 126 (adding 1 to 127 or more sets the high bit, as does 128 or more
// itself).
bool asciiWord(std::uint64_t word) {
  const std::uint64_t below32 = (word - 32 * kOnes) & ~word;
  const std::uint64_t above126 = (word + kOnes) | word;
  return ((below32 | above126) & kHighBits) == 0;
}

// How many of the first `limit` bytes are printable ASCII, up to the first
// that is not, eight at a time while a word's bytes all are.
std::size_t asciiPrefix(const std::uint8_t* bytes, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit && asciiWord(load(bytes + n))) n += 8;
  while (n < limit && Screen::isAscii(bytes[n])) ++n;
  return n;
}
#endif

// How many of the first `limit` bytes are glyphs, up to the first that acts:
// eight at a time while none is below 32, where all that act are.
std::size_t glyphPrefix(const std::uint8_t* bytes, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t word = load(bytes + n);
    if (((word - 32 * kOnes) & ~word & kHighBits) != 0) break;
    n += 8;
  }
  while (n < limit && Screen::isGlyph(bytes[n])) ++n;
  return n;
}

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
  asciiRows_.fill(true);
}

void Screen::write(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!isGlyph(data[i])) {
      // A carriage return ends most rows the dialogue echoes.
      if (data[i] == kCarriageReturn) {
        newRow();
      } else {
        control(data[i]);
      }
      ++i;
      continue;
    }
    const std::size_t room = static_cast<std::size_t>(kColumns - column_) + 1;
    const std::size_t limit = std::min(room, bytes.size() - i);
    const std::uint8_t* const run = data + i;
    std::size_t length = asciiPrefix(run, limit);
    const bool ascii = length == limit || !isGlyph(run[length]);
    if (!ascii) length += glyphPrefix(run + length, limit - length);
    const int p = physical(row_);
    std::memcpy(rows_[p].data() + (column_ - 1), run, length);
    asciiRows_[p] = asciiRows_[p] && ascii;
    display_.rowChanged(row_);
    i += length;
    if (length == room) {
      newRow();  // column 80 was written
    } else {
      column_ += static_cast<int>(length);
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
  asciiRows_[top_] = true;
  top_ = top_ + 1 < kScrollRows ? top_ + 1 : 0;
  display_.scrolled();
}

void Screen::clear() {
  for (auto& r : rows_) r.fill(kBlank);
  asciiRows_.fill(true);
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
  const int p = physical(row);
  rows_[p][column - 1] = byte;
  asciiRows_[p] = asciiRows_[p] && isAscii(byte);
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
