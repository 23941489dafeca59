#include "console/line_editor.h"

#include <algorithm>
#include <csignal>

#include "console/interrupts.h"
#include "console/run_end.h"

namespace tarnova {

LineEditor::LineEditor(Screen& screen)
    : screen_(screen), start_(static_cast<long>(screen.row() - 1) * Screen::kColumns + screen.column() - 1) {}

std::string LineEditor::read(Keyboard& keyboard) {
  screen_.setCursorVisible(true);
  screen_.setInsertMode(insert_);
  while (!done_) {
    screen_.display().refresh(screen_);
    // A key read before the signal was noticed was typed before it, so it
    // still counts.
    apply(keyboard.next());
    // Ctrl-C arrives as SIGINT: while typing it is the break key. Any other
    // ending signal ends the run as it would anywhere else.
    if (const int signal = interrupts::pending(); signal != 0 && !done_) {
      if (signal != SIGINT) throw RunEnd::bySignal(signal);
      breakAnswer(SIGINT);
    }
  }
  screen_.setCursorVisible(false);
  if (insert_) screen_.setInsertMode(false);
  screen_.display().answerEnded(screen_);
  return text_;
}

void LineEditor::apply(Key key) {
  using C = Key::Code;
  switch (key.code) {
    case C::Byte:
      type(key.byte);
      break;
    case C::Enter:
      // The line end goes below the whole answer, wherever the cursor was.
      toEndOfAnswer();
      screen_.put(13);
      done_ = true;
      return;
    case C::Backspace:
      if (cursor_ == 0) return refuse();
      --cursor_;
      erase(cursor_, 1);
      break;
    case C::Delete:
      if (cursor_ == text_.size()) return refuse();
      erase(cursor_, 1);
      break;
    case C::Left:
      if (cursor_ == 0) return refuse();
      --cursor_;
      break;
    case C::Right:
      if (cursor_ == text_.size()) return refuse();
      ++cursor_;
      break;
    case C::Home:
      cursor_ = 0;
      break;
    case C::End:
      cursor_ = text_.size();
      break;
    case C::EraseToEnd:
      erase(cursor_, text_.size() - cursor_);
      break;
    case C::Escape:
      cursor_ = 0;
      erase(0, text_.size());
      break;
    case C::EraseWord: {
      // As readline's Ctrl-W: the blanks before the cursor, then the word.
      if (cursor_ == 0) return refuse();
      std::size_t from = cursor_;
      auto blank = [this](std::size_t i) { return text_[i] == ' ' || text_[i] == '\t'; };
      while (from > 0 && blank(from - 1)) --from;
      while (from > 0 && !blank(from - 1)) --from;
      const std::size_t count = cursor_ - from;
      cursor_ = from;
      erase(from, count);
      break;
    }
    case C::Insert:
      insert_ = !insert_;
      screen_.setInsertMode(insert_);
      break;
    case C::Break:
      // Ctrl-C typed as a key is the same break as its signal.
      breakAnswer(SIGINT);
    case C::EndOfInput:
      breakAnswer(0);
    case C::Unbound:
      return refuse();
    case C::Interrupted:
    case C::Repaint:
      return;
  }
  showCursor();
}

void LineEditor::breakAnswer(int signal) {
  // The break report starts with a line end: from below the answer too.
  toEndOfAnswer();
  screen_.setCursorVisible(false);
  throw RunEnd::brk(signal);
}

void LineEditor::type(std::uint8_t byte) {
  const bool overwriting = !insert_ && cursor_ < text_.size();
  if (!overwriting && text_.size() == kMaxLength) return refuse();
  const std::size_t oldLength = text_.size();
  if (overwriting) {
    text_[cursor_] = static_cast<char>(byte);
  } else {
    text_.insert(text_.begin() + static_cast<long>(cursor_), static_cast<char>(byte));
  }
  redraw(cursor_, oldLength);
  ++cursor_;
}

void LineEditor::erase(std::size_t from, std::size_t count) {
  if (count == 0) return;
  const std::size_t oldLength = text_.size();
  text_.erase(from, count);
  redraw(from, oldLength);
}

void LineEditor::redraw(std::size_t from, std::size_t oldLength) {
  const std::size_t end = std::max(oldLength, text_.size());
  // Place the last cell first so that any scroll happens before drawing.
  if (end > from) {
    int row = 0, column = 0;
    place(end - 1, row, column);
  }
  for (std::size_t i = from; i < end; ++i) {
    int row = 0, column = 0;
    place(i, row, column);
    screen_.setCell(row, column, i < text_.size() ? static_cast<std::uint8_t>(text_[i]) : 32);
  }
}

void LineEditor::place(std::size_t index, int& row, int& column) {
  long linear = start_ + static_cast<long>(index);
  while (linear / Screen::kColumns + 1 > Screen::kScrollRows && start_ >= Screen::kColumns) {
    screen_.scrollUp();
    start_ -= Screen::kColumns;
    linear -= Screen::kColumns;
  }
  row = static_cast<int>(linear / Screen::kColumns) + 1;
  column = static_cast<int>(linear % Screen::kColumns) + 1;
}

void LineEditor::toEndOfAnswer() {
  int row = 0, column = 0;
  place(text_.size(), row, column);
  screen_.locate(row, column);
}

void LineEditor::showCursor() {
  int row = 0, column = 0;
  place(cursor_, row, column);
  screen_.locate(row, column);
}

}  // namespace tarnova
