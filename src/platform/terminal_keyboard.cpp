#include "platform/terminal_keyboard.h"

#include "console/interrupts.h"
#include "platform/terminal_display.h"
#include "platform/terminal_input.h"

namespace tarnova {

Key TerminalKeyboard::next() {
  for (;;) {
    display_.actOnSignals();
    if (interrupts::pending() != 0) return Key::of(Key::Code::Interrupted);
    if (display_.tooSmall() && !input_.hungUp()) {
      // The notice stays until the terminal is larger; keys typed meanwhile wait.
      display_.drawChanges();
      input_.gatherTypedKeys(-1);
      continue;
    }
    if (const std::optional<Key> key = input_.nextKey()) {
      if (key->code == Key::Code::Repaint) {
        display_.drawOverOtherOutput();
        continue;
      }
      return *key;
    }
    if (input_.hungUp()) return Key::of(Key::Code::EndOfInput);
    // About to wait: the picture is brought up to date first.
    if (!input_.bytesWaiting()) display_.drawChanges();
    input_.awaitKeyByte();
  }
}

void TerminalKeyboard::stopReading() { input_.stopReading(); }

}  // namespace tarnova
