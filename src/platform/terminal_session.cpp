#include "platform/terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/io.h"
#include "platform/signals.h"

namespace tarnova {

namespace {

// DECSCUSR's shape 0: the terminal's own default.
constexpr int kDefaultShape = 0;

}  // namespace

std::string terminalCapability(const char* name) {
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

TerminalSession::TerminalSession(Passkey) {}

std::unique_ptr<TerminalSession> TerminalSession::open(const std::string& type) {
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
  // The size is the terminal's own, never LINES and COLUMNS left exported
  // by a shell from another size.
  use_env(FALSE);
  use_tioctl(TRUE);
  if (newterm(type.c_str(), drawing, stdin) == nullptr) {
    std::fclose(drawing);
    return nullptr;
  }
  auto session = std::make_unique<TerminalSession>(Passkey{});
  session->shellModes_ = shellModes;
  session->setUp();

  // Everything needed to leave the terminal usable without ncurses (after a
  // crash, or when ncurses' output was given up), prepared now.
  session->leaveScreen_ = terminalCapability("rmcup") + terminalCapability("sgr0") + terminalCapability("op") +
                          terminalCapability("cnorm") + session->cursorReset_;
  installCrashRestore(STDOUT_FILENO, session->leaveScreen_ + "\r\n", shellModes);
  guardTerminalOutput(drawingFd);
  return session;
}

void TerminalSession::setUp() {
  cbreak();  // Ctrl-C stays a signal, so it interrupts waits and work alike
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read by TerminalInput, not by ncurses, which must not look for
  // them either.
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

  utf8_ = localeIsUtf8();
  hasAlternateScreen_ = !terminalCapability("rmcup").empty();
  eraseBelow_ = terminalCapability("ed");
  cursorStyle_ = terminalCapability("Ss");
  if (!cursorStyle_.empty()) cursorReset_ = tiparm(cursorStyle_.c_str(), kDefaultShape);
  installTerminalSignals();
}

TerminalSession::~TerminalSession() {
  if (!handedBack_) handBack(false, {}, endingSignalsSeen());
}

bool TerminalSession::inForeground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

bool TerminalSession::suspend() {
  // Back to the shell's modes while stopped, as at the end.
  endwin();
  std::fflush(stdout);
  stopForSuspend();
  // Continued. A signal that came meanwhile (the shell's kill sends a stopped
  // job SIGTERM and SIGCONT, and leaves it in the background) ends the run
  // now, and the terminal stays the shell's.
  suspended_ = true;
  if (!waitForForeground()) return false;
  suspended_ = false;
  return true;
}

bool TerminalSession::waitForForeground() {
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

void TerminalSession::writeOut(std::string_view bytes, int signalsBefore) const {
  std::fflush(stdout);
  // A terminal that takes no output keeps this waiting until it does, or
  // until a further ending signal: after that, only what it takes at once.
  io::writeAll(STDOUT_FILENO, bytes,
               {io::OnEnding::Hurry, [signalsBefore] { return endingSignalsSeen() != signalsBefore; }});
}

void TerminalSession::handBack(bool discardTyped, std::string_view afterwards, int signalsBefore) {
  handedBack_ = true;
  // Also in the background (a job stopped and continued with bg, that then
  // ends): setting the modes and writing go through instead of stopping it.
  const TerminalAccessInBackground inBackground;
  if (!suspended_) {
    // From the background the keys not yet read are the shell's in any case.
    if (discardTyped && inForeground()) ::tcflush(STDIN_FILENO, TCIFLUSH);
    endwin();
    if (terminalOutputGivenUp()) {
      // The drawing was given up (the terminal took no output, or the
      // program was in the background, when the run was ended), and ncurses'
      // own restore of the modes went to /dev/null with it: the modes are set
      // here at once, and the way out of the full screen waits for the
      // terminal to take it.
      ::tcsetattr(STDIN_FILENO, TCSANOW, &shellModes_);
      std::string out = leaveScreen_;
      const std::string moveTo = terminalCapability("cup");
      if (!hasAlternateScreen_ && !moveTo.empty()) out += std::string(tiparm(moveTo.c_str(), LINES - 1, 0)) + "\n";
      writeOut(out, signalsBefore);
    } else if (!afterwards.empty()) {
      writeOut(afterwards, signalsBefore);
    }
  }
  unguardTerminalOutput();
  removeTerminalSignals();
  removeCrashRestore();
}

}  // namespace tarnova
