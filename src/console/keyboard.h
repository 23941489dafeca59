#pragma once
// Key events as the line editor sees them, whatever delivers them: the real
// keyboard or the lines of standard input in batch mode.

#include <cstddef>
#include <cstdint>

namespace tarnova {

/// The most characters an answer can hold, however it is typed.
inline constexpr std::size_t kLongestAnswer = 255;

struct Key {
  enum class Code {
    Byte,  // a character to type; `byte` holds it
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    EraseToEnd,   // erase from the cursor to the end of the answer
    EraseWord,    // erase the word before the cursor (Ctrl-W)
    Escape,       // erase the whole answer
    Insert,       // toggle insert / overwrite
    Break,        // Ctrl-C or Ctrl-Break
    EndOfInput,   // nothing more will ever be typed
    Interrupted,  // a signal arrived while waiting; no key was typed
    Unbound,      // a key with no function here
    Repaint,      // draw the whole screen again (Ctrl-L); nothing for the answer
  };
  Code code;
  std::uint8_t byte = 0;

  static Key of(Code c) { return {c, 0}; }
  static Key typed(std::uint8_t b) { return {Code::Byte, b}; }
  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// Waits for the next key.
  virtual Key next() = 0;
  /// The run asks for nothing more: keys typed from now on are not its own
  /// and are left for whoever reads the keyboard next.
  virtual void stopReading() {}
};

}  // namespace tarnova
