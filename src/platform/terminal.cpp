#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminal_type.h"
#include "platform/transcript_display.h"

namespace tarnova {

namespace {

constexpr int kNeededColumns = Screen::kColumns;
constexpr int kNeededRows = Screen::kRows - 1;  // row 25 is never written
constexpr short kGreyOnBlack = 1;
constexpr auto kDrawInterval = std::chrono::milliseconds(50);
// A title-screen pause counts to 25000 in about a second.
constexpr auto kPauseStep = std::chrono::microseconds(40);
// The longest wait without looking at signals and resizes.
constexpr int kPollMilliseconds = 100;

// DECSCUSR shapes: underline while overwriting, block while inserting, and
// 0 for the terminal's own default.
constexpr int kOverwriteShape = 4;
constexpr int kInsertShape = 2;
constexpr int kDefaultShape = 0;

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

struct Terminal::Cells {
  cchar_t glyph[256];  // UTF-8 terminals
  chtype ascii[256];   // the others: plain ASCII stand-ins
};

Terminal::Terminal(Passkey) : cells_(std::make_unique<Cells>()) {}

std::string Terminal::chooseType(const std::string& term) {
  if (!term.empty() && terminalTypeKnown(term)) return term;
  const char* const xterms[] = {"xterm-256color", "xterm"};
  const char* const others[] = {"vt100"};
  const bool xterm = term.rfind("xterm", 0) == 0;
  for (const char* generic : xterm ? std::span<const char* const>(xterms) : std::span<const char* const>(others)) {
    if (terminalTypeKnown(generic)) return generic;
  }
  return {};
}

std::unique_ptr<Terminal> Terminal::open(const std::string& type) {
  termios shellModes{};
  if (::tcgetattr(STDIN_FILENO, &shellModes) != 0) return nullptr;
  if (newterm(type.c_str(), stdout, stdin) == nullptr) return nullptr;
  auto terminal = std::make_unique<Terminal>(Passkey{});
  terminal->setUp();

  // Everything a crash needs to leave the terminal usable, prepared now.
  const std::string restore = capability("rmcup") + capability("sgr0") + capability("op") + capability("cnorm") +
                              terminal->cursorReset_ + "\r\n";
  installCrashRestore(STDOUT_FILENO, restore, shellModes);
  return terminal;
}

void Terminal::setUp() {
  cbreak();  // Ctrl-C stays a signal, so it interrupts waits and work alike
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read here, not by ncurses, which must not look for them either.
  typeahead(-1);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);

  // Ctrl-S and Ctrl-Q are keys, not flow control; everything else of the
  // modes stays as cbreak leaves it. The shell's modes come back at the end.
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= static_cast<tcflag_t>(~IXON);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }

  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  hasAlternateScreen_ = !capability("rmcup").empty();
  decoder_ = std::make_unique<KeyDecoder>(utf8_ ? KeyDecoder::Encoding::Utf8 : KeyDecoder::Encoding::SingleByte,
                                          KeyDecoder::escapeDelayFrom(std::getenv("ESCDELAY")));
  // The key database's own forms, beside the usual ones.
  const std::pair<const char*, Key::Code> databaseKeys[] = {
      {"khome", Key::Code::Home},      {"kend", Key::Code::End},   {"kich1", Key::Code::Insert},
      {"kdch1", Key::Code::Delete},    {"kcub1", Key::Code::Left}, {"kcuf1", Key::Code::Right},
      {"kEND5", Key::Code::EraseToEnd}};
  for (const auto& [name, code] : databaseKeys) decoder_->addSequence(capability(name), Key::of(code));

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

  cursorStyle_ = capability("Ss");
  if (!cursorStyle_.empty()) cursorReset_ = tiparm(cursorStyle_.c_str(), kDefaultShape);

  curs_set(0);
  erase();
  installTerminalSignals();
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

void Terminal::resetCursorShape() {
  if (cursorReset_.empty()) return;
  putp(cursorReset_.c_str());
  std::fflush(stdout);
  shownShape_ = -1;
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
  noticeShown_ = true;
  lastDraw_ = std::chrono::steady_clock::now();
}

bool Terminal::readInput(int milliseconds) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, milliseconds) <= 0) return false;  // nothing yet, or a signal
  if ((input.revents & POLLIN) == 0) {
    // A terminal that has gone away answers at once, every time.
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
    return false;
  }
  char bytes[4096];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n > 0) {
    decoder_->feed({bytes, static_cast<std::size_t>(n)}, KeyDecoder::Clock::now());
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) hungUp_ = true;
  return false;
}

void Terminal::drainInput() {
  if (!reading_) return;  // after the last answer, keys are for the shell
  while (!hungUp_ && readInput(0)) {
  }
}

void Terminal::handleEvents() {
  if (takeResize()) resized();
  if (takeSuspend()) suspend();
}

void Terminal::resized() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  noticeShown_ = false;
  repaint();
}

void Terminal::repaint() {
  wholeScreenDirty_ = true;
  clearok(curscr, TRUE);
  draw();
}

void Terminal::suspend() {
  // Back to the shell's modes and cursor while stopped, as at the end.
  resetCursorShape();
  endwin();
  std::fflush(stdout);
  stopForSuspend();
  // Continued: the next update brings the program's modes back.
  repaint();
}

void Terminal::pause(const Screen& screen, int count) {
  screen_ = &screen;
  draw();
  const auto deadline = std::chrono::steady_clock::now() + count * kPauseStep;
  while (interrupts::pending() == 0) {
    handleEvents();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int wait = static_cast<int>(std::min<long>(left.count(), kPollMilliseconds));
    if (reading_ && !hungUp_) {
      readInput(wait);
    } else {
      ::poll(nullptr, 0, wait);
    }
  }
}

void Terminal::refresh(const Screen& screen) {
  screen_ = &screen;
  handleEvents();
  draw();
}

void Terminal::tick(const Screen& screen) {
  if (std::chrono::steady_clock::now() - lastDraw_ < kDrawInterval) return;
  screen_ = &screen;
  // The work goes on whatever the size; a terminal too small shows the notice.
  handleEvents();
  drainInput();
  draw();
}

Key Terminal::next() {
  for (;;) {
    handleEvents();
    if (interrupts::pending() != 0) return Key::of(Key::Code::Interrupted);
    if (tooSmall() && !hungUp_) {
      // The notice stays until the terminal is larger; keys typed meanwhile wait.
      draw();
      readInput(kPollMilliseconds);
      continue;
    }
    const auto now = KeyDecoder::Clock::now();
    if (const std::optional<Key> key = decoder_->next(now)) {
      if (key->code == Key::Code::Repaint) {
        repaint();
        continue;
      }
      return *key;
    }
    if (hungUp_) return Key::of(Key::Code::EndOfInput);
    int wait = kPollMilliseconds;
    if (const auto decides = decoder_->decidesAt()) {
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(*decides - now).count();
      wait = static_cast<int>(std::clamp<long>(until, 0, kPollMilliseconds));
    }
    readInput(wait);
  }
}

std::string Terminal::finalText(const Screen& screen) const {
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
  return text;
}

void Terminal::finish(const Screen& screen) {
  screen_ = &screen;
  cursorVisible_ = false;
  const bool small = tooSmall();
  if (!small) draw();
  restore();
  // On the shell's own screen (after the alternate one, or after the size
  // notice) the final picture is shown again, so that it stays above the prompt.
  if (hasAlternateScreen_ || small) {
    const std::string text = finalText(screen);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

void Terminal::restore() {
  restored_ = true;
  resetCursorShape();
  curs_set(1);
  wnoutrefresh(stdscr);
  doupdate();
  // After Ctrl-C, keys not yet read go, as a shell discards them; at any
  // other ending they are left for whoever reads the terminal next.
  if (interrupts::pending() == SIGINT) ::tcflush(STDIN_FILENO, TCIFLUSH);
  endwin();
  if (screen_ != nullptr && !hasAlternateScreen_ && !tooSmall()) {
    // The final picture is on the shell's screen: the prompt goes right under
    // its last row, not at the bottom of the terminal.
    const std::string moveTo = capability("cup");
    const int below = screen_->lastNonBlankRow();
    if (!moveTo.empty()) {
      putp(tiparm(moveTo.c_str(), std::min(below, LINES - 1), 0));
      if (below >= LINES) std::fputs("\n", stdout);
      std::fflush(stdout);
    }
  }
  removeTerminalSignals();
  removeCrashRestore();
}

}  // namespace tarnova
