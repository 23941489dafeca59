#include "platform/transcript_display.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace tarnova {
namespace {

Screen::Row rowOf(const std::string& bytes) {
  Screen::Row row;
  row.fill(' ');
  std::copy(bytes.begin(), bytes.end(), row.begin());
  return row;
}

TEST(Transcript, RowsAreGlyphsInUtf8WithTrailingBlanksCut) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "\n"},
      {"AB  C", "AB  C\n"},
      {std::string("A\0\0", 3), "A\n"},  // byte 0 shows as a blank
      {std::string("\0B", 2), " B\n"},
      {"\xff", "\u00a0\n"},  // 255 is a no-break space, not a blank
      {"\x01\x0d\x1a\x7f", "\u263a\u266a\u2192\u2302\n"},
      {"\xc9\xcd\xbb\xba\xc8\xbc", "\u2554\u2550\u2557\u2551\u255a\u255d\n"},
      {"\x80\xe1\xfa\xfe", "\u00c7\u00df\u00b7\u25a0\n"},
      {std::string(80, 'x'), std::string(80, 'x') + "\n"},
  };
  for (const auto& [cells, text] : cases) EXPECT_EQ(TranscriptDisplay::rowText(rowOf(cells)), text);
}

TEST(Glyphs, EveryByteHasAGlyphAndNoneIsAControl) {
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(glyph >= 0x20 && !(glyph >= 0x7f && glyph < 0xa0)) << "byte " << b;
    const char ascii = cp437Ascii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7f) << "byte " << b;
  }
  EXPECT_EQ(cp437Ascii(205), '=');
  EXPECT_EQ(cp437Ascii(186), '|');
  EXPECT_EQ(cp437Ascii(201), '+');
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// The row's text cell by cell, the slow way.
std::string expectedText(const Screen::Row& row) {
  int last = Screen::kColumns;
  while (last > 0 && (row[last - 1] == ' ' || row[last - 1] == 0)) --last;
  std::string text;
  for (int i = 0; i < last; ++i) text.append(kCp437Utf8[row[i]].bytes, kCp437Utf8[row[i]].length);
  return text + "\n";
}

TEST(Transcript, OneUnusualByteAnywhereInAFullOrShortRow) {
  for (std::uint8_t odd : {0, 1, 31, 126, 127, 128, 255}) {
    for (int length : {80, 41, 8, 1}) {
      for (int position = 0; position < length; ++position) {
        Screen::Row row;
        row.fill(' ');
        std::fill(row.begin(), row.begin() + length, 'x');
        row[position] = odd;
        EXPECT_EQ(TranscriptDisplay::rowText(row), expectedText(row))
            << "byte " << int(odd) << " at column " << position + 1 << " of " << length;
      }
    }
  }
}

TEST(Transcript, TrailingBlanksAndZeroBytesMixed) {
  Screen::Row row;
  row.fill(' ');
  row[0] = 'A';
  row[30] = 0;
  row[63] = 0;
  row[79] = 0;
  EXPECT_EQ(TranscriptDisplay::rowText(row), "A\n");
  row[70] = 'Z';
  EXPECT_EQ(TranscriptDisplay::rowText(row), expectedText(row));
}

}  // namespace
}  // namespace tarnova
