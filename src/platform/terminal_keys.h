#pragma once
// What a key read from the terminal means to the line editor.

#include <cstdint>

#include "console/keyboard.h"

namespace tarnova {

/// Key codes that ncurses gives only through its extended key names, found
/// once the terminal is set up; -1 when the terminal has no such key.
struct ExtendedKeys {
  int controlEnd = -1;
};

/// `isKeyCode`: `value` is an ncurses KEY_ code rather than a character.
Key decodeTerminalKey(bool isKeyCode, std::uint32_t value, const ExtendedKeys& extended);

}  // namespace tarnova
