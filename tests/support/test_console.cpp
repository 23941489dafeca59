/*
 * Turns screen rows into strings a test can compare and feeds the console queued keys. Rows are
 * copied as they scroll off, so a transcript can put them ahead of what the screen still shows.
 */
#include "support/test_console.h"

namespace tarnova::testing {

std::string rowString(const Screen& screen, int row) {
  const Screen::Row& cells = screen.rowAt(row);
  std::string text(cells.begin(), cells.end());
  // In an all-blank row npos + 1 wraps to 0 and everything is erased; "AB  " is cut from index 2.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void RecordingDisplay::rowScrollingOff(const Screen& screen) { scrolledOff.push_back(rowString(screen, 1)); }

void RecordingDisplay::pause(const Screen& screen, int count) {
  pauses.push_back(count);
  std::vector<std::string> rows;
  for (int row = 1; row <= Screen::kRows; ++row) rows.push_back(rowString(screen, row));
  pauseScreens.push_back(rows);
}

Key ScriptedKeyboard::next() {
  // A used-up script gives end of input on every further call.
  if (keys.empty()) return Key::of(Key::Code::EndOfInput);
  const Key key = keys.front();
  keys.pop_front();
  return key;
}

void ScriptedKeyboard::type(const std::string& text) {
  for (char c : text) keys.push_back(Key::typed(static_cast<std::uint8_t>(c)));
}

void ScriptedKeyboard::line(const std::string& text) {
  type(text);
  press(Key::Code::Enter);
}

std::vector<std::string> TestConsole::rows() const {
  std::vector<std::string> result;
  // Blank rows above the last filled one stay as empty strings.
  for (int row = 1; row <= screen.lastNonBlankRow(); ++row) result.push_back(rowString(screen, row));
  return result;
}

std::vector<std::string> TestConsole::transcript() const {
  std::vector<std::string> result = display.scrolledOff;
  for (const std::string& row : rows()) result.push_back(row);
  return result;
}

}  // namespace tarnova::testing
