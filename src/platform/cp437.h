#pragma once
// Code page 437: the glyph each screen byte shows, and the text that shows
// it where the locale is UTF-8 (the glyph itself) or not (a plain ASCII
// stand-in). Every picture of the screen takes its text from here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnova {

/// The Unicode code point of a byte's glyph. Byte 0 shows as a blank and 255
/// as a no-break space; 1 to 31 and 127 are the graphic glyphs, never controls.
char32_t cp437Glyph(std::uint8_t byte);

/// The glyph of each byte encoded as UTF-8: one to three bytes.
struct Utf8Glyph {
  char bytes[3];
  std::uint8_t length;
};
extern const std::array<Utf8Glyph, 256> kCp437Utf8;

/// The screen byte whose glyph a typed character is: printable ASCII as
/// itself, other characters through the glyphs of bytes 128 to 255; nothing
/// when no byte shows that character.
std::optional<std::uint8_t> cp437FromGlyph(char32_t glyph);

/// A plain ASCII stand-in for terminals without UTF-8: printable ASCII as
/// itself, box lines as "+", "-", "|", "=", anything else as a look-alike or "?".
char cp437Ascii(std::uint8_t byte);

/// The text that shows `byte` in a cell: its glyph in UTF-8 when `utf8`, its
/// ASCII stand-in (one character) otherwise.
std::string_view cellText(std::uint8_t byte, bool utf8);

/// A name's bytes as UTF-8 text: bytes 128 to 255 as their glyphs, the
/// others as they are. In a UTF-8 locale this is the name the host knows a
/// file by (130 is the é of "é.BAS").
std::string utf8Name(std::string_view bytes);

/// Whether the locale's character set is UTF-8, so that glyphs can be shown
/// as themselves (and typed characters decoded from it).
bool localeIsUtf8();

}  // namespace tarnova
