#pragma once
// The edited program as text for a terminal, as an N-column editor lists it:
// each row of N cells on a terminal line of its own, so that the wrapping
// shows on a wider terminal too, and every byte that is not a line end
// (control bytes, a CR that ends no line, bytes 128 to 255) as its code page
// 437 glyph, one cell each, in UTF-8 or as an ASCII stand-in. No byte of a
// program ever reaches the terminal as a control code.
//
// Where the terminal has room (N + 2 columns or more), a row that continues
// a line gets a mark right of column N; with attributes allowed the mark is
// dim, and a line set apart (one -k left unedited) is in reverse video. SGR
// dim and reverse are the only control sequences written, none at all when
// TERM is dumb or NO_COLOR is set.

#include <string>
#include <string_view>

namespace tarnova::cli {

class TextRenderer {
 public:
  struct Style {
    bool utf8 = false;        // glyphs in UTF-8, else ASCII stand-ins
    int width = 80;           // the rows of the edit (-w)
    int terminalColumns = 0;  // how wide the terminal is; 0 when not known
    bool attributes = false;  // SGR allowed
  };

  explicit TextRenderer(const Style& style) : style_(style) {}

  /// Appends the text of the program bytes `bytes` to `text`.
  void render(std::string_view bytes, std::string& text);
  /// The program has ended: a last line without a line end gets one (a CR
  /// ending the program ends its last line).
  void finish(std::string& text);
  /// The bytes rendered from now on are set apart (reverse video), or not.
  void setApart(bool apart) { apart_ = apart; }

 private:
  void cell(std::uint8_t byte, std::string& text);
  void endRow(std::string& text);
  void endLine(std::string& text);

  Style style_;
  bool pendingReturn_ = false;  // a CR that may end a line
  int cells_ = 0;               // cells of the row being written
  bool continuation_ = false;   // the row continues a line
  bool lineOpen_ = false;       // the last line has no end yet
  bool apart_ = false;          // set apart: in reverse video
  bool inReverse_ = false;      // the reverse video is on
};

}  // namespace tarnova::cli
