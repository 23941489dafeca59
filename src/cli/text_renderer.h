#pragma once
// The edited program as text for a terminal: each line on a terminal line of
// its own, and every other byte (control bytes, CR that ends no line, bytes
// 128 to 255) as its code page 437 glyph, in UTF-8 or as an ASCII stand-in.
// No byte of a program ever reaches the terminal as a control code.

#include <string>
#include <string_view>

namespace tarnova::cli {

class TextRenderer {
 public:
  explicit TextRenderer(bool utf8) : utf8_(utf8) {}

  /// Appends the text of the program bytes `bytes` to `text`.
  void render(std::string_view bytes, std::string& text);
  /// The program has ended: a last line without a line end gets one (a CR
  /// ending the program ends its last line).
  void finish(std::string& text);

 private:
  void glyph(std::uint8_t byte, std::string& text);

  bool utf8_;
  bool pendingReturn_ = false;  // a CR that may end a line
  bool lineOpen_ = false;       // the last line has no end yet
};

}  // namespace tarnova::cli
