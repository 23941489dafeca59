#pragma once
// The real terminal, through ncursesw: draws the 80 x 25 screen at the
// terminal's top-left and reads keys through the terminal's key database.
//
// Terminal output comes only from ncurses (cursor motion, clearing, colour
// pair 1 for light grey on black, cursor visibility), plus the terminal's own
// cursor-style strings (Ss/Se) when it has them. Every cell is drawn as a
// glyph: no byte of a source or an answer ever reaches the terminal as a
// control code.

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/terminal_keys.h"

namespace tarnova {

class Terminal : public Display, public Keyboard {
  struct Passkey {};

 public:
  /// Takes over the terminal on standard input and output; nothing when it
  /// cannot be used (the run then goes on in batch mode).
  static std::unique_ptr<Terminal> open();
  /// Only open() makes one.
  explicit Terminal(Passkey);
  ~Terminal() override;

  // Display
  void rowChanged(int row) override;
  void cleared() override;
  void scrolled() override;
  void bell() override;
  void cursorVisible(bool visible) override;
  void insertMode(bool insert) override;
  void pause(const Screen& screen, int count) override;
  void refresh(const Screen& screen) override;
  void tick(const Screen& screen) override;
  void finish(const Screen& screen) override;

  // Keyboard
  Key next() override;

 private:
  struct Pending {
    bool isKeyCode;
    std::uint32_t value;
  };

  /// What each screen byte is drawn as, for this terminal's colours.
  struct Cells;
  void setUp();
  /// Draws what changed; shows the size notice instead when too small.
  void draw();
  void drawRow(int row);
  bool tooSmall() const;
  void showSizeNotice();
  /// Reads every key already typed into the type-ahead queue; handles resizes.
  void drainInput();
  /// Waits up to `milliseconds` for one key; false when none came.
  bool readKey(int milliseconds, Pending& key);
  void resized();
  /// Waits until the terminal is large enough again, keeping typed keys.
  void waitForSize();
  void applyCursorShape();
  void restore();

  const Screen* screen_ = nullptr;
  bool dirty_[Screen::kRows + 1] = {};
  bool wholeScreenDirty_ = true;
  bool cursorVisible_ = false;
  bool insert_ = false;
  bool utf8_ = false;
  bool hasAlternateScreen_ = false;
  bool restored_ = false;
  bool hungUp_ = false;
  int shownShape_ = -1;  // the cursor style last sent, if any
  int attribute_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::deque<Pending> typeAhead_;
  ExtendedKeys extendedKeys_;
  std::unique_ptr<Cells> cells_;
  std::string cursorStyle_;  // the terminal's Ss string, if any
  std::string cursorReset_;  // its Se string, if any
};

}  // namespace tarnova
