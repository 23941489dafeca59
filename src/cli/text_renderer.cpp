#include "cli/text_renderer.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tarnova::cli {

namespace {
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kNormal = "\x1b[0m";
constexpr std::string_view kMarkUtf8 = "\u21aa";  // RIGHTWARDS ARROW WITH HOOK: this row goes on from the one above
constexpr std::string_view kMarkAscii = "+";
}  // namespace

void TextRenderer::cell(std::uint8_t byte, std::string& text) {
  // A row that is full ends before the next cell: the line goes on below.
  if (cells_ == style_.width) {
    endRow(text);
    continuation_ = true;
  }
  // Reverse video from a row's first cell set apart to its last, never
  // across a line end.
  if (apart_ && style_.attributes && !inReverse_) {
    text += kReverse;
    inReverse_ = true;
  }
  text += cellText(byte, style_.utf8);
  ++cells_;
  lineOpen_ = true;
}

void TextRenderer::endRow(std::string& text) {
  if (inReverse_) {
    text += kNormal;
    inReverse_ = false;
  }
  if (continuation_ && style_.terminalColumns >= style_.width + 2) {
    text.append(static_cast<std::size_t>(style_.width) - static_cast<std::size_t>(cells_) + 1, ' ');
    if (style_.attributes) text += kDim;
    text += style_.utf8 ? kMarkUtf8 : kMarkAscii;
    if (style_.attributes) text += kNormal;
  }
  text += '\n';
  cells_ = 0;
}

void TextRenderer::endLine(std::string& text) {
  endRow(text);
  continuation_ = false;
  lineOpen_ = false;
}

void TextRenderer::render(std::string_view bytes, std::string& text) {
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (b != '\n') cell('\r', text);  // a CR that ends no line is a byte like another
    }
    if (b == '\r') {
      pendingReturn_ = true;
    } else if (b == '\n') {
      endLine(text);
    } else {
      cell(b, text);
    }
  }
}

void TextRenderer::finish(std::string& text) {
  if (pendingReturn_ || lineOpen_) endLine(text);
  pendingReturn_ = false;
}

}  // namespace tarnova::cli
