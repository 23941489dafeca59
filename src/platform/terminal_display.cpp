#include "platform/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminal_input.h"
#include "platform/terminal_session.h"

namespace tarnova {

namespace {

constexpr int kNeededColumns = Screen::kColumns;
constexpr int kNeededRows = Screen::kRows - 1;  // row 25 is never written
constexpr auto kDrawInterval = std::chrono::milliseconds(50);
// A title-screen pause counts to 25000 in about a second.
constexpr auto kPauseStep = std::chrono::microseconds(40);

// DECSCUSR shapes: underline while overwriting, block while inserting.
constexpr int kOverwriteShape = 4;
constexpr int kInsertShape = 2;

bool wantsColour() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

}  // namespace

struct TerminalDisplay::Cells {
  cchar_t glyph[256];  // UTF-8 terminals
  chtype ascii[256];   // the others: plain ASCII stand-ins
};

TerminalDisplay::TerminalDisplay(TerminalSession& session, TerminalInput& input)
    : session_(session), input_(input), cells_(std::make_unique<Cells>()) {
  // Light grey on black as the terminal's normal colours, not as a colour
  // pair: ncurses goes back to its normal colours after every update, and
  // with a pair that meant setting and resetting them around each change.
  if (wantsColour() && has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const wchar_t text[2] = {static_cast<wchar_t>(cp437Glyph(byte)), L'\0'};
    setcchar(&cells_->glyph[b], text, A_NORMAL, 0, nullptr);
    cells_->ascii[b] = static_cast<chtype>(static_cast<unsigned char>(cellText(byte, false)[0]));
  }
  curs_set(0);
  erase();
}

TerminalDisplay::~TerminalDisplay() {
  if (!session_.handedBack()) restore(endingSignalsSeen());
}

void TerminalDisplay::rowChanged(int row) { dirty_[row] = true; }
void TerminalDisplay::cleared() { wholeScreenDirty_ = true; }
void TerminalDisplay::scrolled() { wholeScreenDirty_ = true; }
// Rung with the next picture: the keys that came together (a paste, the
// bytes of one character the locale cannot decode) ring once, not once each.
void TerminalDisplay::bell() { bellDue_ = true; }

void TerminalDisplay::cursorVisible(bool visible) { cursorVisible_ = visible; }

void TerminalDisplay::insertMode(bool insert) { insert_ = insert; }

void TerminalDisplay::applyCursorShape() {
  const int shape = insert_ ? kInsertShape : kOverwriteShape;
  if (session_.cursorStyle().empty() || shape == shownShape_) return;
  shownShape_ = shape;
  putp(tiparm(session_.cursorStyle().c_str(), shape));
  std::fflush(stdout);  // putp writes through stdio, apart from ncurses' own output
}

void TerminalDisplay::resetCursorShape() {
  if (session_.cursorReset().empty()) return;
  putp(session_.cursorReset().c_str());
  std::fflush(stdout);
  shownShape_ = -1;
}

bool TerminalDisplay::tooSmall() const { return COLS < kNeededColumns || LINES < kNeededRows; }

void TerminalDisplay::drawRow(int row) {
  if (row > LINES) return;
  const Screen::Row& cells = screen_->rowAt(row);
  if (session_.utf8()) {
    cchar_t line[Screen::kColumns];
    for (int i = 0; i < Screen::kColumns; ++i) line[i] = cells_->glyph[cells[i]];
    mvadd_wchnstr(row - 1, 0, line, Screen::kColumns);
  } else {
    chtype line[Screen::kColumns];
    for (int i = 0; i < Screen::kColumns; ++i) line[i] = cells_->ascii[cells[i]];
    mvaddchnstr(row - 1, 0, line, Screen::kColumns);
  }
}

void TerminalDisplay::drawChanges() {
  if (screen_ == nullptr || session_.suspended()) return;
  if (bellDue_) {
    beep();
    bellDue_ = false;
  }
  if (tooSmall()) {
    if (!noticeShown_) showSizeNotice();
    return;
  }
  if (noticeShown_) {
    noticeShown_ = false;
    wholeScreenDirty_ = true;
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (wholeScreenDirty_ || dirty_[row]) drawRow(row);
    dirty_[row] = false;
  }
  wholeScreenDirty_ = false;
  move(std::min(screen_->row(), LINES) - 1, screen_->column() - 1);
  if (!cursorVisible_) {
    curs_set(0);
  } else {
    // Without a cursor-style string, "very visible" marks insert mode.
    curs_set(!session_.cursorStyle().empty() || !insert_ ? 1 : 2);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (cursorVisible_) applyCursorShape();
  lastDraw_ = std::chrono::steady_clock::now();
}

std::vector<std::string> sizeNotice(int columns, int lines) {
  auto size = [](int width, int height) { return std::to_string(width) + " x " + std::to_string(height); };
  // Each sentence on lines of its own, broken between words; a size stays
  // whole, and only a word wider than the terminal is cut.
  const std::vector<std::vector<std::string>> sentences{
      {"TARNOVA", "needs", "a", "terminal", "of", "at", "least", size(kNeededColumns, kNeededRows) + "."},
      {"This", "one", "is", size(columns, lines) + ":", "please", "make", "it", "larger."}};
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::string> notice;
  for (const auto& words : sentences) {
    std::string line;
    for (std::string word : words) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        notice.push_back(line);
        line.clear();
      }
      while (word.size() > width) {
        notice.push_back(word.substr(0, width));
        word.erase(0, width);
      }
      line += (line.empty() ? "" : " ") + word;
    }
    notice.push_back(line);
  }
  if (notice.size() > static_cast<std::size_t>(std::max(lines, 0))) notice.resize(static_cast<std::size_t>(lines));
  return notice;
}

void TerminalDisplay::showSizeNotice() {
  erase();
  curs_set(0);
  const std::vector<std::string> notice = sizeNotice(COLS, LINES);
  for (std::size_t row = 0; row < notice.size(); ++row) mvaddstr(static_cast<int>(row), 0, notice[row].c_str());
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
  lastDraw_ = std::chrono::steady_clock::now();
}

void TerminalDisplay::actOnSignals() {
  if (takeResize()) fitNewSize();
  // A run that is ending is not stopped on its way out.
  if (takeSuspend() && interrupts::pending() == 0) suspend();
}

void TerminalDisplay::fitNewSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  noticeShown_ = false;
  if (session_.hasAlternateScreen()) {
    drawAfresh();
    return;
  }
  // On the shell's own screen every cell is written again, the screen's or
  // the size notice's, instead of the screen being cleared first: some
  // terminals (tmux among them) keep what a clear wipes in their scrollback,
  // and old pictures and notices would pile up there. Where the resize left
  // the cursor is not known either: it is sent home, through stdio like
  // every string written apart from ncurses' own output.
  clearok(curscr, FALSE);
  redrawwin(stdscr);
  mvcur(-1, -1, 0, 0);
  std::fflush(stdout);
  wholeScreenDirty_ = true;
  drawChanges();
}

void TerminalDisplay::drawAfresh() {
  wholeScreenDirty_ = true;
  clearok(curscr, TRUE);
  drawChanges();
}

void TerminalDisplay::drawOverOtherOutput() {
  // Another program that wrote over the screen may have left its own
  // attributes, character set and cursor behind, which ncurses, believing
  // its own, would draw the screen with. Each is set back first: some
  // attributes are set and cleared through ncurses, G0 and the shift state
  // go back to ASCII where the terminal has character sets at all, and the
  // cursor is hidden through ncurses whatever it believed, so that drawing
  // shows it again when it should be seen.
  vidattr(A_BOLD | A_ALTCHARSET);
  vidattr(A_NORMAL);
  if (!terminalCapability("smacs").empty()) std::fputs("\017\033(B", stdout);
  std::fflush(stdout);
  if (curs_set(0) == 0) {
    curs_set(1);
    curs_set(0);
  }
  shownShape_ = -1;
  drawAfresh();
}

void TerminalDisplay::suspend() {
  // The shell's cursor while stopped, as at the end.
  resetCursorShape();
  if (!session_.suspend()) return;
  // The next update brings the program's modes back.
  drawAfresh();
}

void TerminalDisplay::pause(const Screen& screen, int count) {
  screen_ = &screen;
  drawChanges();
  const auto deadline = std::chrono::steady_clock::now() + count * kPauseStep;
  while (interrupts::pending() == 0) {
    actOnSignals();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    input_.gatherTypedKeys(static_cast<int>(left.count()));
  }
}

void TerminalDisplay::refresh(const Screen& screen) {
  // Drawn once the keyboard is about to wait (TerminalKeyboard::next): keys
  // that came together are drawn, and ring, once.
  screen_ = &screen;
}

void TerminalDisplay::showWorkSoFar(const Screen& screen) {
  screen_ = &screen;
  actOnSignals();
  drawChanges();
}

void TerminalDisplay::tick(const Screen& screen) {
  if (std::chrono::steady_clock::now() - lastDraw_ < kDrawInterval) return;
  screen_ = &screen;
  // The work goes on whatever the size; a terminal too small shows the notice.
  actOnSignals();
  input_.gatherAllTyped();
  drawChanges();
}

std::string TerminalDisplay::finalText(const Screen& screen, const std::string& rowEnd) const {
  std::string text;
  for (int row = 1; row <= screen.lastNonBlankRow(); ++row) {
    std::string line;
    for (std::uint8_t b : screen.rowAt(row)) line += cellText(b, session_.utf8());
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + rowEnd + "\n";
  }
  return text;
}

void TerminalDisplay::finish(const Screen& screen) {
  screen_ = &screen;
  cursorVisible_ = false;
  // The last picture and the restore go through in the background too,
  // instead of stopping the program there (SIGTTOU) short of its end.
  const TerminalAccessInBackground inBackground;
  const int signalsBefore = endingSignalsSeen();
  const bool small = tooSmall();
  const bool suspended = session_.suspended();
  if (!small) drawChanges();
  restore(signalsBefore);
  // Ended while suspended, in the background: the terminal is the shell's.
  if (suspended && !TerminalSession::inForeground()) return;
  const bool givenUp = terminalOutputGivenUp();
  // On the shell's own screen (after the alternate one, after the size
  // notice, after a suspend, or when the drawing was given up) the final
  // picture is shown again, so that it stays above the prompt.
  const bool alternate = session_.hasAlternateScreen();
  if (!alternate && !small && !suspended && !givenUp) return;
  std::string text;
  const std::string home = terminalCapability("cup");
  if (small && !alternate && !suspended && !givenUp && !home.empty()) {
    // The notice is on the shell's screen: written over from the top, row by
    // row, and not cleared, since some terminals (tmux among them) keep what
    // a clear wipes in their scrollback.
    text = tiparm(home.c_str(), 0, 0);
    text += finalText(screen, terminalCapability("el")) + session_.eraseBelow();
  } else {
    text = finalText(screen, "");
  }
  session_.writeOut(text, signalsBefore);
}

void TerminalDisplay::restore(int signalsBefore) {
  // Also in the background: see TerminalSession::handBack.
  const TerminalAccessInBackground inBackground;
  std::string afterwards;
  if (!session_.suspended() && !terminalOutputGivenUp()) {
    resetCursorShape();
    curs_set(1);
    wnoutrefresh(stdscr);
    doupdate();
    const std::string moveTo = terminalCapability("cup");
    if (screen_ != nullptr && !session_.hasAlternateScreen() && !tooSmall() && !moveTo.empty()) {
      // The final picture is on the shell's screen: the prompt goes right
      // under its last row, not at the bottom of the terminal.
      const int below = screen_->lastNonBlankRow();
      afterwards = tiparm(moveTo.c_str(), std::min(below, LINES - 1), 0);
      if (below >= LINES) afterwards += "\n";
    }
  }
  // After Ctrl-C (or the break key), keys not yet read go, as a shell
  // discards them; at any other ending they are left for whoever reads the
  // terminal next.
  session_.handBack(interrupts::pending() == SIGINT || input_.breakTyped(), afterwards, signalsBefore);
}

}  // namespace tarnova
