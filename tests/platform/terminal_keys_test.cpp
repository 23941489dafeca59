/*
 * Checks how one input event from the terminal becomes an editor key, through a table of events
 * and the keys expected for them. An event is a number and a flag that tells a Unicode character
 * from a curses key code, as the two kinds of number overlap.
 */
#include "platform/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace tarnova {
namespace {

using C = Key::Code;

TEST(TerminalKeys, MapToEditorKeys) {
  // Tells the decoder which key code means erase to end here; the table's key code 600 relies on
  // it.
  const ExtendedKeys extended{600};
  struct Case {
    bool isKeyCode;
    std::uint32_t value;
    Key key;
  };
  const std::vector<Case> cases{
      {false, 'a', Key::typed('a')},
      {false, ' ', Key::typed(' ')},
      {false, '~', Key::typed('~')},
      {false, U'\u00e9', Key::typed(130)},  // é is byte 130 of the screen's glyphs
      {false, U'\u2554', Key::typed(201)},
      {false, U'\u00a0', Key::typed(255)},
      {false, U'\u4e2d', Key::of(C::Unbound)},  // no byte shows it
      {false, '\t', Key::typed(9)},
      {false, '\r', Key::of(C::Enter)},
      {false, '\n', Key::of(C::Enter)},
      {false, 127, Key::of(C::Backspace)},
      {false, 8, Key::of(C::Backspace)},
      {false, 27, Key::of(C::Escape)},
      {false, 1, Key::of(C::Home)},
      {false, 5, Key::of(C::End)},
      {false, 11, Key::of(C::EraseToEnd)},
      {false, 21, Key::of(C::Escape)},
      {false, 3, Key::of(C::Break)},
      {false, 2, Key::of(C::Unbound)},
      {false, 0x7f + 1, Key::of(C::Unbound)},
      {true, KEY_ENTER, Key::of(C::Enter)},
      {true, KEY_BACKSPACE, Key::of(C::Backspace)},
      {true, KEY_DC, Key::of(C::Delete)},
      {true, KEY_LEFT, Key::of(C::Left)},
      {true, KEY_RIGHT, Key::of(C::Right)},
      {true, KEY_HOME, Key::of(C::Home)},
      {true, KEY_END, Key::of(C::End)},
      {true, KEY_IC, Key::of(C::Insert)},
      {true, 600, Key::of(C::EraseToEnd)},
      {true, KEY_UP, Key::of(C::Unbound)},
      {true, KEY_F(1), Key::of(C::Unbound)},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each wrong entry, named by its kind and
  // number.
  for (const Case& c : cases) {
    EXPECT_EQ(decodeTerminalKey(c.isKeyCode, c.value, extended), c.key)
        << (c.isKeyCode ? "key code " : "character ") << c.value;
  }
}

}  // namespace
}  // namespace tarnova
