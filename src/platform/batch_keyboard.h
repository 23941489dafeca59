#pragma once
// Batch mode's keyboard: each answer is the next line of standard input,
// typed key by key and then Enter. A CR right before the LF is dropped, a
// last line without LF counts, and only the first 255 characters are typed:
// the rest of a longer line is skipped up to its LF without being kept, so
// an endless line costs no memory, and a signal still ends the run.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "console/keyboard.h"

namespace tarnova {

class BatchKeyboard : public Keyboard {
 public:
  explicit BatchKeyboard(int fd) : fd_(fd) {}
  Key next() override;
  /// The first line read, if one was: what was given as the first answer.
  const std::optional<std::string>& firstLine() const { return firstLine_; }

 private:
  enum class Line { Read, Ended, Interrupted };
  /// Reads the next line, its first 255 characters into `line`.
  Line readLine(std::string& line);
  /// Reads more of standard input into the buffer; false at its end.
  Line fill();

  int fd_;
  std::deque<Key> pending_;
  char buffer_[1 << 16];
  std::size_t start_ = 0;  // unread bytes of buffer_ are [start_, end_)
  std::size_t end_ = 0;
  bool exhausted_ = false;
  std::optional<std::string> firstLine_;
};

}  // namespace tarnova
