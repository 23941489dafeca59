#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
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
#include <vector>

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

// A terminal description's string, without its padding ("$<5>"): only
// putp would act on that, and some of these strings are written directly.
std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string text = value;
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    if (text.find_first_not_of("0123456789.*/", at + 2) != end) {
      at += 2;
      continue;
    }
    text.erase(at, end + 1 - at);
  }
  return text;
}

bool wantsColour() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

bool inForeground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Emulators that are xterm-like whatever their names say, as "foot" or
// "foot-direct".
bool xtermLike(std::string_view term) {
  for (std::string_view family : {"alacritty", "foot", "kitty", "wezterm", "ghostty", "contour"}) {
    if (startsWith(term, family) && (term.size() == family.size() || term[family.size()] == '-')) return true;
  }
  return false;
}

}  // namespace

struct Terminal::Cells {
  cchar_t glyph[256];  // UTF-8 terminals
  chtype ascii[256];   // the others: plain ASCII stand-ins
};

Terminal::Terminal(Passkey) : cells_(std::make_unique<Cells>()) {}

std::string Terminal::chooseType(const std::string& term) {
  if (!term.empty() && terminalTypeKnown(term)) return term;
  // The family's generic descriptions, nearest first; vt100 for any terminal.
  std::vector<const char*> generic;
  if (startsWith(term, "screen")) {
    generic = {"screen-256color", "screen"};
  } else if (startsWith(term, "tmux")) {
    generic = {"tmux-256color", "screen-256color", "screen"};
  } else if (startsWith(term, "xterm") || xtermLike(term) || endsWith(term, "-256color")) {
    generic = {"xterm-256color", "xterm"};
  }
  generic.push_back("vt100");
  for (const char* name : generic) {
    if (terminalTypeKnown(name)) return name;
  }
  return {};
}

std::unique_ptr<Terminal> Terminal::open(const std::string& type) {
  termios shellModes{};
  if (::tcgetattr(STDIN_FILENO, &shellModes) != 0) return nullptr;
  // ncurses draws through a descriptor of its own, which an ending signal can
  // point elsewhere when the terminal takes no output (signals.h).
  const int drawingFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (drawingFd < 0) return nullptr;
  FILE* drawing = ::fdopen(drawingFd, "w");
  if (drawing == nullptr) {
    ::close(drawingFd);
    return nullptr;
  }
  if (newterm(type.c_str(), drawing, stdin) == nullptr) {
    std::fclose(drawing);
    return nullptr;
  }
  auto terminal = std::make_unique<Terminal>(Passkey{});
  terminal->shellModes_ = shellModes;
  terminal->setUp();

  // Everything needed to leave the terminal usable without ncurses (after a
  // crash, or when ncurses' output was given up), prepared now.
  terminal->leaveScreen_ =
      capability("rmcup") + capability("sgr0") + capability("op") + capability("cnorm") + terminal->cursorReset_;
  installCrashRestore(STDOUT_FILENO, terminal->leaveScreen_ + "\r\n", shellModes);
  guardTerminalOutput(drawingFd);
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
  if (!restored_) restore(endingSignalsSeen());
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
  if (screen_ == nullptr || suspended_) return;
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
  // One byte at a time: a byte read is the run's for good, and those after
  // the Enter of the last answer are the shell's.
  char byte = 0;
  const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
  if (n == 1) {
    decoder_->feed({&byte, 1}, KeyDecoder::Clock::now());
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) hungUp_ = true;
  return false;
}

bool Terminal::readAhead(int milliseconds) {
  // After the last answer, keys are for the shell; after an Enter typed
  // ahead they may be, if it ends the last answer.
  if (!reading_ || hungUp_ || suspended_ || entersAhead_ > 0) {
    if (milliseconds > 0) ::poll(nullptr, 0, milliseconds);
    return false;
  }
  if (!readInput(milliseconds)) return false;
  // Decoded now, so that the escape delay is judged by when the bytes came.
  const auto now = KeyDecoder::Clock::now();
  while (const std::optional<Key> key = decoder_->next(now)) {
    typedAhead_.push_back(*key);
    if (key->code == Key::Code::Enter) ++entersAhead_;
  }
  return true;
}

void Terminal::drainInput() {
  while (readAhead(0)) {
  }
}

void Terminal::handleEvents() {
  if (takeResize()) resized();
  // A run that is ending is not stopped on its way out.
  if (takeSuspend() && interrupts::pending() == 0) suspend();
}

void Terminal::resized() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  noticeShown_ = false;
  if (hasAlternateScreen_ || tooSmall()) {
    repaint();
    return;
  }
  // On the shell's own screen every cell is written again instead of the
  // screen being cleared first: some terminals (tmux among them) keep what a
  // clear wipes in their scrollback, and the notice would stay there. Where
  // the resize left the cursor is not known either.
  clearok(curscr, FALSE);
  redrawwin(stdscr);
  mvcur(-1, -1, 0, 0);
  wholeScreenDirty_ = true;
  draw();
}

void Terminal::repaint() {
  wholeScreenDirty_ = true;
  clearok(curscr, TRUE);
  draw();
}

void Terminal::repaintOverOthers() {
  // Another program that wrote over the screen may have left its own
  // attributes, character set and cursor behind, which ncurses, believing
  // its own, would draw the screen with. Each is set back first: some
  // attributes are set and cleared through ncurses, G0 and the shift state
  // go back to ASCII where the terminal has character sets at all, and the
  // cursor is hidden through ncurses whatever it believed, so that drawing
  // shows it again when it should be seen.
  vidattr(A_BOLD | A_ALTCHARSET);
  vidattr(A_NORMAL);
  if (!capability("smacs").empty()) std::fputs("\017\033(B", stdout);
  std::fflush(stdout);
  if (curs_set(0) == 0) {
    curs_set(1);
    curs_set(0);
  }
  shownShape_ = -1;
  repaint();
}

void Terminal::suspend() {
  // Back to the shell's modes and cursor while stopped, as at the end.
  resetCursorShape();
  endwin();
  std::fflush(stdout);
  stopForSuspend();
  // Continued. A signal that came meanwhile (the shell's kill sends a stopped
  // job SIGTERM and SIGCONT, and leaves it in the background) ends the run
  // now, and the terminal stays the shell's.
  suspended_ = true;
  if (!waitForForeground()) return;
  suspended_ = false;
  // The next update brings the program's modes back.
  repaint();
}

bool Terminal::waitForForeground() {
  termios modes{};
  if (interrupts::pending() != 0) return false;
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return true;
  // Setting the modes as they are is what a program in the background may
  // not do: the terminal stops it with SIGTTOU, as the shell expects of a
  // full-screen job continued with bg, and the call goes through once it is
  // brought to the foreground. Left to ncurses the same stop would come, but
  // ncurses retries the call an ending signal cut short, so the job would
  // stop again instead of ending.
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0 && errno == EINTR && interrupts::pending() == 0) {
  }
  return interrupts::pending() == 0;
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
    readAhead(wait);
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
      readAhead(kPollMilliseconds);
      continue;
    }
    const auto now = KeyDecoder::Clock::now();
    std::optional<Key> key;
    if (!typedAhead_.empty()) {
      key = typedAhead_.front();
      typedAhead_.pop_front();
      if (key->code == Key::Code::Enter) --entersAhead_;
    } else {
      key = decoder_->next(now);
    }
    if (key) {
      if (key->code == Key::Code::Repaint) {
        repaintOverOthers();
        continue;
      }
      if (key->code == Key::Code::Break) breakTyped_ = true;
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

std::string Terminal::finalText(const Screen& screen, const std::string& rowEnd) const {
  std::string text;
  for (int row = 1; row <= screen.lastNonBlankRow(); ++row) {
    std::string line;
    if (utf8_) {
      line = TranscriptDisplay::rowText(screen.rowAt(row));
      line.pop_back();  // its newline
    } else {
      for (std::uint8_t b : screen.rowAt(row)) line += cp437Ascii(b);
      line.erase(line.find_last_not_of(' ') + 1);
    }
    text += line + rowEnd + "\n";
  }
  return text;
}

void Terminal::finish(const Screen& screen) {
  screen_ = &screen;
  cursorVisible_ = false;
  // The last picture and the restore go through in the background too,
  // instead of stopping the program there (SIGTTOU) short of its end.
  const TerminalAccessInBackground inBackground;
  const int signalsBefore = endingSignalsSeen();
  const bool small = tooSmall();
  const bool suspended = suspended_;
  if (!small) draw();
  restore(signalsBefore);
  // Ended while suspended, in the background: the terminal is the shell's.
  if (suspended && !inForeground()) return;
  const bool givenUp = terminalOutputGivenUp();
  // On the shell's own screen (after the alternate one, after the size
  // notice, after a suspend, or when the drawing was given up) the final
  // picture is shown again, so that it stays above the prompt.
  if (!hasAlternateScreen_ && !small && !suspended && !givenUp) return;
  std::string text;
  const std::string home = capability("cup");
  if (small && !hasAlternateScreen_ && !suspended && !givenUp && !home.empty()) {
    // The notice is on the shell's screen: written over from the top, row by
    // row, and not cleared, since some terminals (tmux among them) keep what
    // a clear wipes in their scrollback.
    text = tiparm(home.c_str(), 0, 0);
    text += finalText(screen, capability("el")) + capability("ed");
  } else {
    text = finalText(screen, "");
  }
  writeOut(text, signalsBefore);
}

void Terminal::restore(int signalsBefore) {
  restored_ = true;
  // Also in the background (a job stopped and continued with bg, that then
  // ends): setting the modes and writing go through instead of stopping it.
  const TerminalAccessInBackground inBackground;
  if (!suspended_) {
    if (!terminalOutputGivenUp()) {
      resetCursorShape();
      curs_set(1);
      wnoutrefresh(stdscr);
      doupdate();
    }
    // After Ctrl-C (or the break key), keys not yet read go, as a shell
    // discards them; at any other ending they are left for whoever reads the
    // terminal next. From the background they are the shell's in any case.
    if ((interrupts::pending() == SIGINT || breakTyped_) && inForeground()) ::tcflush(STDIN_FILENO, TCIFLUSH);
    endwin();
    const std::string moveTo = capability("cup");
    if (terminalOutputGivenUp()) {
      // The drawing was given up (the terminal took no output, or the
      // program was in the background, when the run was ended), and ncurses'
      // own restore of the modes went to /dev/null with it: the modes are set
      // here at once, and the way out of the full screen waits for the
      // terminal to take it.
      ::tcsetattr(STDIN_FILENO, TCSANOW, &shellModes_);
      std::string out = leaveScreen_;
      if (!hasAlternateScreen_ && !moveTo.empty()) out += std::string(tiparm(moveTo.c_str(), LINES - 1, 0)) + "\n";
      writeOut(out, signalsBefore);
    } else if (screen_ != nullptr && !hasAlternateScreen_ && !tooSmall() && !moveTo.empty()) {
      // The final picture is on the shell's screen: the prompt goes right
      // under its last row, not at the bottom of the terminal.
      const int below = screen_->lastNonBlankRow();
      std::string out = tiparm(moveTo.c_str(), std::min(below, LINES - 1), 0);
      if (below >= LINES) out += "\n";
      writeOut(out, signalsBefore);
    }
  }
  unguardTerminalOutput();
  removeTerminalSignals();
  removeCrashRestore();
}

void Terminal::writeOut(std::string_view bytes, int signalsBefore) const {
  std::fflush(stdout);
  while (!bytes.empty()) {
    // A terminal that takes no output keeps this waiting until it does, or
    // until a further ending signal: after that, only what it takes at once.
    if (endingSignalsSeen() != signalsBefore) {
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&output, 1, 0) <= 0) return;
    }
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace tarnova
