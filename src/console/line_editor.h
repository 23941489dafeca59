#pragma once
// The typing part of a keyboard answer: a line of at most 255 characters,
// edited in place on the screen from the cursor on.

#include <cstddef>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"

namespace tarnova {

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = kLongestAnswer;

  explicit LineEditor(Screen& screen);

  /// Edits until Enter and returns the typed line; the cursor then stands at
  /// column 1 of the row below the answer. Break and the end of input end the
  /// run with the break report.
  std::string read(Keyboard& keyboard);

  // The state, for tests that stop between keys.
  void apply(Key key);
  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool insertMode() const { return insert_; }
  bool done() const { return done_; }

 private:
  /// Ends the run with the break report; `signal` is SIGINT for Ctrl-C, 0
  /// when nothing more can be typed.
  [[noreturn]] void breakAnswer(int signal);
  void type(std::uint8_t byte);
  void erase(std::size_t from, std::size_t count);
  void refuse() { screen_.bell(); }
  /// Redraws cells from `from` to the longer of the old and new text.
  void redraw(std::size_t from, std::size_t oldLength);
  /// Screen row and column of text position `index`, scrolling the screen
  /// when that position lies below row 24.
  void place(std::size_t index, int& row, int& column);
  void showCursor();
  /// The cursor to just after the answer's last character.
  void toEndOfAnswer();

  Screen& screen_;
  long start_;  // linear cell index of text position 0: (row - 1) * 80 + column - 1
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  bool done_ = false;
};

}  // namespace tarnova
