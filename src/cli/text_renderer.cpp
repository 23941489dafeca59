#include "cli/text_renderer.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tarnova::cli {

void TextRenderer::glyph(std::uint8_t byte, std::string& text) {
  if (utf8_) {
    text.append(kCp437Utf8[byte].bytes, kCp437Utf8[byte].length);
  } else {
    text += cp437Ascii(byte);
  }
  lineOpen_ = true;
}

void TextRenderer::render(std::string_view bytes, std::string& text) {
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (b != '\n') glyph('\r', text);  // a CR that ends no line is a byte like another
    }
    if (b == '\r') {
      pendingReturn_ = true;
    } else if (b == '\n') {
      text += '\n';
      lineOpen_ = false;
    } else {
      glyph(b, text);
    }
  }
}

void TextRenderer::finish(std::string& text) {
  if (pendingReturn_ || lineOpen_) text += '\n';
  pendingReturn_ = false;
  lineOpen_ = false;
}

}  // namespace tarnova::cli
