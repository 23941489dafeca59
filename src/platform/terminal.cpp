#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/transcript_display.h"

namespace tarnova {

namespace {

constexpr int kNeededColumns = Screen::kColumns;
constexpr int kNeededRows = Screen::kRows - 1;  // row 25 is never written
constexpr short kGreyOnBlack = 1;
constexpr auto kDrawInterval = std::chrono::milliseconds(50);
// A title-screen pause counts to 25000 in about a second.
constexpr auto kPauseStep = std::chrono::microseconds(40);
constexpr int kKeyPollMilliseconds = 100;
// Private key code for Ctrl-End on terminals whose key database lacks it.
constexpr int kControlEndFallback = KEY_MAX + 1;

// DECSCUSR shapes: underline while overwriting, block while inserting.
constexpr int kOverwriteShape = 4;
constexpr int kInsertShape = 2;

std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

bool wantsColour() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  termios shellModes{};
  if (::tcgetattr(STDIN_FILENO, &shellModes) != 0) return nullptr;
  if (newterm(nullptr, stdout, stdin) == nullptr) return nullptr;
  auto terminal = std::make_unique<Terminal>(Passkey{});
  terminal->setUp();

  // Everything a crash needs to leave the terminal usable, prepared now.
  const std::string restore = capability("rmcup") + capability("sgr0") + capability("op") + capability("cnorm") +
                              capability("rmkx") + terminal->cursorReset_ + "\r\n";
  installCrashRestore(STDOUT_FILENO, restore, shellModes);
  return terminal;
}

struct Terminal::Cells {
  cchar_t glyph[256];  // UTF-8 terminals
  chtype ascii[256];   // the others: plain ASCII stand-ins
};

Terminal::Terminal(Passkey) : cells_(std::make_unique<Cells>()) {}

void Terminal::setUp() {
  cbreak();  // Ctrl-C stays a signal, so it interrupts waits and work alike
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);

  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  hasAlternateScreen_ = !capability("rmcup").empty();

  short pair = 0;
  if (wantsColour() && has_colors()) {
    start_color();
    use_default_colors();
    init_pair(kGreyOnBlack, COLOR_WHITE, COLOR_BLACK);
    pair = kGreyOnBlack;
    attribute_ = static_cast<int>(COLOR_PAIR(kGreyOnBlack));
  }
  for (int b = 0; b < 256; ++b) {
    const wchar_t text[2] = {static_cast<wchar_t>(cp437Glyph(static_cast<std::uint8_t>(b))), L'\0'};
    setcchar(&cells_->glyph[b], text, A_NORMAL, pair, nullptr);
    cells_->ascii[b] = static_cast<chtype>(static_cast<unsigned char>(cp437Ascii(static_cast<std::uint8_t>(b)))) |
                       static_cast<chtype>(attribute_);
  }

  const std::string controlEnd = capability("kEND5");
  if (!controlEnd.empty() && key_defined(controlEnd.c_str()) > 0) {
    extendedKeys_.controlEnd = key_defined(controlEnd.c_str());
  } else if (define_key("\x1b[1;5F", kControlEndFallback) == OK) {
    extendedKeys_.controlEnd = kControlEndFallback;
  }

  cursorStyle_ = capability("Ss");
  cursorReset_ = capability("Se");
  if (cursorReset_.empty() && !cursorStyle_.empty()) cursorReset_ = tiparm(cursorStyle_.c_str(), 0);

  curs_set(0);
  erase();
}

Terminal::~Terminal() {
  if (!restored_) restore();
}

void Terminal::rowChanged(int row) { dirty_[row] = true; }
void Terminal::cleared() { wholeScreenDirty_ = true; }
void Terminal::scrolled() { wholeScreenDirty_ = true; }
void Terminal::bell() { beep(); }

void Terminal::cursorVisible(bool visible) { cursorVisible_ = visible; }

void Terminal::insertMode(bool insert) { insert_ = insert; }

void Terminal::applyCursorShape() {
  const int shape = insert_ ? kInsertShape : kOverwriteShape;
  if (cursorStyle_.empty() || shape == shownShape_) return;
  shownShape_ = shape;
  putp(tiparm(cursorStyle_.c_str(), shape));
  std::fflush(stdout);  // putp writes through stdio, apart from ncurses' own output
}

bool Terminal::tooSmall() const { return COLS < kNeededColumns || LINES < kNeededRows; }

void Terminal::drawRow(int row) {
  if (row > LINES) return;
  const Screen::Row& cells = screen_->rowAt(row);
  if (utf8_) {
    cchar_t line[Screen::kColumns];
    for (int i = 0; i < Screen::kColumns; ++i) line[i] = cells_->glyph[cells[i]];
    mvadd_wchnstr(row - 1, 0, line, Screen::kColumns);
  } else {
    chtype line[Screen::kColumns];
    for (int i = 0; i < Screen::kColumns; ++i) line[i] = cells_->ascii[cells[i]];
    mvaddchnstr(row - 1, 0, line, Screen::kColumns);
  }
}

void Terminal::draw() {
  if (screen_ == nullptr) return;
  if (tooSmall()) {
    showSizeNotice();
    return;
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
    curs_set(!cursorStyle_.empty() || !insert_ ? 1 : 2);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (cursorVisible_) applyCursorShape();
  lastDraw_ = std::chrono::steady_clock::now();
}

void Terminal::showSizeNotice() {
  erase();
  curs_set(0);
  mvprintw(0, 0, "TARNOVA needs a terminal of at least %d x %d.", kNeededColumns, kNeededRows);
  mvprintw(1, 0, "This one is %d x %d: please make it larger.", COLS, LINES);
  wnoutrefresh(stdscr);
  doupdate();
  wholeScreenDirty_ = true;
}

bool Terminal::readKey(int milliseconds, Pending& key) {
  wtimeout(stdscr, milliseconds);
  wint_t ch = 0;
  const int kind = wget_wch(stdscr, &ch);
  if (kind == ERR) {
    // A terminal that has gone away returns at once, every time.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
    return false;
  }
  if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
    resized();
    return false;
  }
  key = {kind == KEY_CODE_YES, static_cast<std::uint32_t>(ch)};
  return true;
}

void Terminal::resized() {
  wholeScreenDirty_ = true;
  clearok(curscr, TRUE);
  draw();
}

void Terminal::drainInput() {
  Pending key{};
  while (readKey(0, key)) typeAhead_.push_back(key);
}

void Terminal::waitForSize() {
  showSizeNotice();
  while (tooSmall() && interrupts::pending() == 0 && !hungUp_) {
    Pending key{};
    if (readKey(kKeyPollMilliseconds, key)) typeAhead_.push_back(key);
  }
  draw();
}

void Terminal::pause(const Screen& screen, int count) {
  screen_ = &screen;
  draw();
  const auto deadline = std::chrono::steady_clock::now() + count * kPauseStep;
  while (interrupts::pending() == 0) {
    if (tooSmall()) waitForSize();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    Pending key{};
    if (readKey(static_cast<int>(std::min<long>(left.count(), kKeyPollMilliseconds)), key)) typeAhead_.push_back(key);
  }
}

void Terminal::refresh(const Screen& screen) {
  screen_ = &screen;
  draw();
}

void Terminal::tick(const Screen& screen) {
  if (std::chrono::steady_clock::now() - lastDraw_ < kDrawInterval) return;
  screen_ = &screen;
  drainInput();
  draw();
  if (tooSmall()) waitForSize();
}

Key Terminal::next() {
  for (;;) {
    if (tooSmall() && !hungUp_) waitForSize();
    if (interrupts::pending() != 0) return Key::of(Key::Code::Interrupted);
    if (hungUp_ && typeAhead_.empty()) return Key::of(Key::Code::EndOfInput);
    Pending key{};
    if (!typeAhead_.empty()) {
      key = typeAhead_.front();
      typeAhead_.pop_front();
    } else if (!readKey(kKeyPollMilliseconds, key)) {
      continue;
    }
    return decodeTerminalKey(key.isKeyCode, key.value, extendedKeys_);
  }
}

void Terminal::finish(const Screen& screen) {
  screen_ = &screen;
  cursorVisible_ = false;
  if (!tooSmall()) draw();
  restore();
  if (!hasAlternateScreen_) return;
  // The terminal went back to the shell's own screen: show the final picture
  // there, so that it stays visible above the prompt.
  std::string text;
  for (int row = 1; row <= screen.lastNonBlankRow(); ++row) {
    if (utf8_) {
      text += TranscriptDisplay::rowText(screen.rowAt(row));
    } else {
      std::string line;
      for (std::uint8_t b : screen.rowAt(row)) line += cp437Ascii(b);
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Terminal::restore() {
  restored_ = true;
  if (screen_ != nullptr && !hasAlternateScreen_) {
    // Leave the cursor below the final picture, where the prompt will go.
    move(std::min(screen_->lastNonBlankRow(), LINES - 1), 0);
  }
  if (!cursorReset_.empty()) {
    putp(cursorReset_.c_str());
    std::fflush(stdout);
  }
  curs_set(1);
  wnoutrefresh(stdscr);
  doupdate();
  // Keys typed for this program must not go on to the shell.
  flushinp();
  endwin();
  removeCrashRestore();
}

}  // namespace tarnova
