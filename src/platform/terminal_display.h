#pragma once
// The 80 x 25 screen drawn through ncursesw at the terminal's top-left.
//
// Terminal output comes only from ncurses (cursor motion, clearing, light
// grey on black as its normal colours, cursor visibility), plus the terminal's own
// cursor-style string (Ss: DECSCUSR, reset with "ESC [ 0 q") when it has one.
// Every cell is drawn as a glyph: no byte of a source or an answer ever
// reaches the terminal as a control code. Rows that changed are drawn at
// most every 50 ms while the run works, and always before a key is awaited;
// a terminal smaller than 80 x 24 shows a notice instead, the work going on.
// At the end the final picture stays on the shell's screen.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/screen.h"

namespace tarnova {

class TerminalInput;
class TerminalSession;

/// The notice a terminal of `columns` x `lines`, too small, shows instead of
/// the screen: its lines, broken between words to fit, as many as fit.
std::vector<std::string> sizeNotice(int columns, int lines);

class TerminalDisplay : public Display {
 public:
  /// Draws on `session`'s terminal; keys typed while the run pauses or works
  /// are gathered through `input`.
  TerminalDisplay(TerminalSession& session, TerminalInput& input);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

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

  /// The run waits for something other than a key (a source that is a
  /// pipe): what it did so far is shown, and signals acted on.
  void showWorkSoFar(const Screen& screen);
  /// Acts on a resize or a suspend that was signalled.
  void actOnSignals();
  /// Draws the rows that changed since the last drawing, or the size
  /// notice when the terminal is too small.
  void drawChanges();
  /// Ctrl-L: every row again, over whatever another program left on the
  /// terminal, its attributes and character set included.
  void drawOverOtherOutput();
  bool tooSmall() const;

 private:
  /// What each screen byte is drawn as, for this terminal's colours.
  struct Cells;
  void drawRow(int row);
  void showSizeNotice();
  /// Every row again, on a terminal cleared first.
  void drawAfresh();
  /// The terminal's size changed: ncurses told, the screen drawn to fit.
  void fitNewSize();
  void suspend();
  void applyCursorShape();
  void resetCursorShape();
  /// Hands the terminal back to the shell; `signalsBefore`: as for
  /// TerminalSession::writeOut.
  void restore(int signalsBefore);
  /// The final picture as text, for the shell's own screen, `rowEnd` before
  /// each row's newline.
  std::string finalText(const Screen& screen, const std::string& rowEnd) const;

  TerminalSession& session_;
  TerminalInput& input_;
  const Screen* screen_ = nullptr;
  bool dirty_[Screen::kRows + 1] = {};
  bool wholeScreenDirty_ = true;
  bool noticeShown_ = false;
  bool cursorVisible_ = false;
  bool insert_ = false;
  bool bellDue_ = false;  // rung with the next picture
  int shownShape_ = -1;   // the cursor style last sent, if any
  std::chrono::steady_clock::time_point lastDraw_{};
  std::unique_ptr<Cells> cells_;
};

}  // namespace tarnova
