#pragma once
// Batch mode's keyboard: each answer is the next line of standard input,
// typed key by key and then Enter. A CR right before the LF is dropped, a
// last line without LF counts, and only the first 255 characters are typed.

#include <deque>
#include <string>

#include "console/keyboard.h"

namespace tarnova {

class BatchKeyboard : public Keyboard {
 public:
  explicit BatchKeyboard(int fd) : fd_(fd) {}
  Key next() override;

 private:
  /// Reads the next line; false when standard input is exhausted.
  bool readLine(std::string& line);

  int fd_;
  std::deque<Key> pending_;
  std::string buffered_;
  bool exhausted_ = false;
  bool interrupted_ = false;
};

}  // namespace tarnova
