#pragma once
// Batch mode's keyboard: each answer is the next line of standard input,
// typed key by key and then Enter. A CR right before the LF is dropped, a
// last line without LF counts, and only the first 255 characters are typed:
// the rest of a longer line is skipped up to its LF without being kept, so
// an endless line costs no memory, and a signal still ends the run.
//
// In a UTF-8 locale a line that is valid UTF-8 is read as the characters it
// spells, as the terminal reads what is typed: each character that a screen
// byte shows is typed as that byte (é as 130), and one that none shows as
// DEL, which no file name takes, so that such a name is malformed instead of
// becoming another file's. Any other line, and every line in other locales,
// is typed byte for byte.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "console/keyboard.h"

namespace tarnova {

class BatchKeyboard : public Keyboard {
 public:
  /// Answers from `fd`; `utf8`: the locale is UTF-8.
  explicit BatchKeyboard(int fd, bool utf8 = false) : fd_(fd), utf8_(utf8) {}
  Key next() override;
  /// The first line read, if one was: what was given as the first answer.
  const std::optional<std::string>& firstLine() const { return firstLine_; }

  /// The bytes an answer line types, at most 255 of them; `cut`: the line
  /// went on past `line`.
  static std::string typedBytes(const std::string& line, bool cut, bool utf8);

 private:
  enum class Line { Read, Ended, Interrupted };
  /// Reads the next line, the start of it that can hold its first 255
  /// characters into `line`; `cut` tells whether more of it was skipped.
  Line readLine(std::string& line, bool& cut);
  /// Reads more of standard input into the buffer; false at its end.
  Line fill();

  int fd_;
  bool utf8_;
  std::deque<Key> pending_;
  char buffer_[1 << 16];
  std::size_t start_ = 0;  // unread bytes of buffer_ are [start_, end_)
  std::size_t end_ = 0;
  bool exhausted_ = false;
  std::optional<std::string> firstLine_;
};

}  // namespace tarnova
