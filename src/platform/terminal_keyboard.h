#pragma once
// The real keyboard: keys from the terminal's bytes (terminal_input.h), the
// picture brought up to date before each wait for one, and only then: keys
// that came together (a paste) are drawn once. Ctrl-L draws the
// screen again instead of reaching the answer; while the terminal is too
// small the notice stays and keys typed meanwhile wait.

#include "console/keyboard.h"

namespace tarnova {

class TerminalDisplay;
class TerminalInput;

class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(TerminalInput& input, TerminalDisplay& display) : input_(input), display_(display) {}

  Key next() override;
  void stopReading() override;

 private:
  TerminalInput& input_;
  TerminalDisplay& display_;
};

}  // namespace tarnova
