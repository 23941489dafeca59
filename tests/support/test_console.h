#pragma once
// A whole console on in-memory parts: a screen whose display records what it
// was told, a keyboard that types a script, and in-memory host files.

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/memory_host_files.h"

namespace tarnova::testing {

class RecordingDisplay : public Display {
 public:
  void rowScrollingOff(const Screen& screen) override;
  void bell() override { ++bells; }
  void cursorVisible(bool visible) override { cursorChanges.push_back(visible); }
  void insertMode(bool insert) override { insertChanges.push_back(insert); }
  void pause(const Screen& screen, int count) override;

  /// Rows that scrolled off the top, as cell bytes with trailing blanks cut.
  std::vector<std::string> scrolledOff;
  int bells = 0;
  std::vector<bool> cursorChanges;
  std::vector<bool> insertChanges;
  std::vector<int> pauses;
  /// Rows 1 to 25 as they stood at each pause.
  std::vector<std::vector<std::string>> pauseScreens;
};

class ScriptedKeyboard : public Keyboard {
 public:
  Key next() override;
  /// Each byte of `text` as a typed key.
  void type(const std::string& text);
  /// A line of text, then Enter.
  void line(const std::string& text);
  void press(Key::Code code) { keys.push_back(Key::of(code)); }
  std::deque<Key> keys;
};

/// A row's cell bytes with trailing blanks cut.
std::string rowString(const Screen& screen, int row);

struct TestConsole {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  MemoryHostFiles host;
  Screen screen{display};
  Console console{screen, keyboard, host};

  /// Rows 1 to the last non-blank one, each with trailing blanks cut.
  std::vector<std::string> rows() const;
  /// Everything shown: rows scrolled off, then the screen's rows.
  std::vector<std::string> transcript() const;
};

}  // namespace tarnova::testing
