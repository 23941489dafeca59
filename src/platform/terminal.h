#pragma once
// The real terminal: the 80 x 25 screen drawn through ncursesw at the
// terminal's top-left, and keys read from the terminal's bytes.
//
// Terminal output comes only from ncurses (cursor motion, clearing, colour
// pair 1 for light grey on black, cursor visibility), plus the terminal's own
// cursor-style string (Ss: DECSCUSR, reset with "ESC [ 0 q") when it has one.
// Every cell is drawn as a glyph: no byte of a source or an answer ever
// reaches the terminal as a control code.
//
// Keys are not read through ncurses: the bytes go to a KeyDecoder that knows
// the usual forms of every key whatever TERM says. They are read one byte at
// a time and only as the run needs them: what follows the Enter of the last
// answer stays in the terminal for the shell. Flow control (Ctrl-S, Ctrl-Q)
// is off while the program runs; Ctrl-C stays a signal. Resizes come through
// SIGWINCH and a size query, Ctrl-Z through SIGTSTP, both acted on where the
// program waits or draws.
//
// ncurses draws through a descriptor of its own, which an ending signal
// points at /dev/null when the terminal takes no output (signals.h); the
// terminal is then restored without ncurses, once it takes output again or a
// further signal gives that up.

#include <termios.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/key_decoder.h"

namespace tarnova {

class Terminal : public Display, public Keyboard {
  struct Passkey {};

 public:
  /// The terminal description to use for `term`: itself when this machine
  /// knows it, else the first of its family's generic ones that is there
  /// (xterm-256color or xterm for xterm and the emulators like it and for
  /// names ending in -256color, screen-256color or screen for screen and
  /// tmux), or vt100; empty when none can be loaded.
  static std::string chooseType(const std::string& term);
  /// Takes over the terminal on standard input and output as `type`;
  /// nothing when it cannot be used.
  static std::unique_ptr<Terminal> open(const std::string& type);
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
  void stopReading() override { reading_ = false; }

 private:
  /// What each screen byte is drawn as, for this terminal's colours.
  struct Cells;
  void setUp();
  /// Draws what changed; shows the size notice instead when too small.
  void draw();
  void drawRow(int row);
  bool tooSmall() const;
  void showSizeNotice();
  /// Waits up to `milliseconds` for a byte from the terminal and hands it to
  /// the decoder; whether one came.
  bool readInput(int milliseconds);
  /// Keys typed before the run asks for them: read and decoded as they come
  /// (waiting up to `milliseconds` for the first), up to an Enter, since
  /// what follows it may be the shell's; whether a byte came.
  bool readAhead(int milliseconds);
  /// Reads every key already typed, up to an Enter.
  void drainInput();
  /// Acts on a resize or a suspend that was signalled.
  void handleEvents();
  void resized();
  void repaint();
  /// Ctrl-L: the whole screen again, over whatever another program left.
  void repaintOverOthers();
  void suspend();
  /// Continued after a suspend: waits, stopped, while the program is in the
  /// background; false when a signal ends the run meanwhile.
  bool waitForForeground();
  void applyCursorShape();
  void resetCursorShape();
  /// Hands the terminal back to the shell; `signalsBefore`: as for writeOut.
  void restore(int signalsBefore);
  /// Writes to the terminal through standard output, waiting for a terminal
  /// that takes no output; once more than `signalsBefore` ending signals have
  /// come, only what it takes at once.
  void writeOut(std::string_view bytes, int signalsBefore) const;
  /// The final picture as text, for the shell's own screen, `rowEnd` before
  /// each row's newline.
  std::string finalText(const Screen& screen, const std::string& rowEnd) const;

  const Screen* screen_ = nullptr;
  bool dirty_[Screen::kRows + 1] = {};
  bool wholeScreenDirty_ = true;
  bool noticeShown_ = false;
  bool cursorVisible_ = false;
  bool insert_ = false;
  bool utf8_ = false;
  bool hasAlternateScreen_ = false;
  bool restored_ = false;
  bool hungUp_ = false;
  bool reading_ = true;     // keys are the run's until its last answer
  bool suspended_ = false;  // the terminal is the shell's since a suspend
  bool breakTyped_ = false;
  std::deque<Key> typedAhead_;  // decoded before the run asked for them
  int entersAhead_ = 0;         // the Enters among them
  int shownShape_ = -1;         // the cursor style last sent, if any
  int attribute_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::unique_ptr<KeyDecoder> decoder_;
  std::string cursorStyle_;  // the terminal's Ss string, if any
  std::string cursorReset_;  // its Ss with style 0, the terminal's default
  std::string leaveScreen_;  // out of the full screen without ncurses
  termios shellModes_{};
  std::unique_ptr<Cells> cells_;
};

}  // namespace tarnova
