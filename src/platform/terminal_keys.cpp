/*
 * Turns one value read through curses into a Key, by one of two routes: characters go through a
 * switch on control codes and then the code page 437 lookup, key codes through a switch on KEY_
 * constants. No state is kept between calls.
 */
#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"

namespace tarnova {

namespace {

using C = Key::Code;

Key decodeCharacter(std::uint32_t ch) {
  switch (ch) {
    case '\r':
    case '\n':
      return Key::of(C::Enter);
    case 8:
    case 127:
      return Key::of(C::Backspace);
    case 27:
      return Key::of(C::Escape);
    case 1:
      return Key::of(C::Home);  // Ctrl-A
    case 5:
      return Key::of(C::End);  // Ctrl-E
    case 11:
      return Key::of(C::EraseToEnd);  // Ctrl-K
    case 21:
      return Key::of(C::Escape);  // Ctrl-U: erase the answer
    case 3:
      return Key::of(C::Break);  // Ctrl-C, when it arrives as a byte
    // Returned before the lookup below, so a tab stays byte 9 whatever the glyph table holds.
    case '\t':
      return Key::typed('\t');
    default:
      break;
  }
  // A character with no code page byte becomes Unbound, not a substitute.
  if (const auto byte = cp437FromGlyph(ch)) return Key::typed(*byte);
  return Key::of(C::Unbound);
}

}  // namespace

Key decodeTerminalKey(bool isKeyCode, std::uint32_t value, const ExtendedKeys& extended) {
  // The ranges overlap: 260 is KEY_LEFT as a key code, but U+0104 as a character.
  if (!isKeyCode) return decodeCharacter(value);
  const int code = static_cast<int>(value);
  // Known only at run time, so it cannot be a case label; the default -1 equals no KEY_ code.
  if (code == extended.controlEnd) return Key::of(C::EraseToEnd);
  switch (code) {
    case KEY_ENTER:
      return Key::of(C::Enter);
    case KEY_BACKSPACE:
      return Key::of(C::Backspace);
    case KEY_DC:
      return Key::of(C::Delete);
    case KEY_LEFT:
      return Key::of(C::Left);
    case KEY_RIGHT:
      return Key::of(C::Right);
    case KEY_HOME:
    case KEY_A1:  // keypad Home
    case KEY_FIND:
      return Key::of(C::Home);
    case KEY_END:
    case KEY_C1:  // keypad End
    case KEY_SELECT:
      return Key::of(C::End);
    case KEY_IC:
      return Key::of(C::Insert);
    case KEY_EOL:
      return Key::of(C::EraseToEnd);
    default:
      return Key::of(C::Unbound);
  }
}

}  // namespace tarnova
