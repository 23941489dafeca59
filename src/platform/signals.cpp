#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/interrupts.h"
#include "platform/io.h"

namespace tarnova {

namespace {

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Filled before the handler is installed and never changed while it is.
char restoreBytes[512];
std::size_t restoreLength = 0;
int restoreFd = -1;
termios restoreModes{};

// A crash handler runs here, so that a stack overflow can still restore the
// terminal: on the stack that overflowed it could not even start.
alignas(16) std::array<char, std::size_t{64} * 1024> crashStack;

volatile std::sig_atomic_t gEndingSignals = 0;
volatile std::sig_atomic_t gGuardedFd = -1;
volatile std::sig_atomic_t gOutputGivenUp = 0;
int gNullFd = -1;
// How long an ending signal waits for the terminal to take output before it
// gives the drawing up: a terminal that is only busy is not given up.
constexpr int kStalledMilliseconds = 100;

// The wake pipe's ends: its write end is written by every handler, so that
// a wait that polls the read end as well is woken by a signal however close
// to the wait it came (a handler only leaves a flag, which a wait that has
// just looked at it would not see until something else woke it).
volatile std::sig_atomic_t gWakeRead = -1;
volatile std::sig_atomic_t gWakeWrite = -1;

// Only ::write can be called in a handler; a full pipe wakes its waiter
// already.
void wake() {
  if (gWakeWrite < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(gWakeWrite, &byte, 1);
}

extern "C" void noteSignal(int signal) {
  const int savedErrno = errno;
  interrupts::note(signal);
  wake();
  gEndingSignals = gEndingSignals + 1;
  if (gGuardedFd >= 0 && gOutputGivenUp == 0) {
    const pid_t foreground = ::tcgetpgrp(gGuardedFd);
    const bool background = foreground > 0 && foreground != ::getpgrp();
    pollfd output{gGuardedFd, POLLOUT, 0};
    if ((background || ::poll(&output, 1, kStalledMilliseconds) == 0) && ::dup2(gNullFd, gGuardedFd) >= 0) {
      gOutputGivenUp = 1;
    }
  }
  errno = savedErrno;
}

volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gSuspend = 0;
bool gSuspendHandled = false;

extern "C" void noteResize(int) {
  const int savedErrno = errno;
  gResized = 1;
  wake();
  errno = savedErrno;
}

extern "C" void noteSuspend(int) {
  const int savedErrno = errno;
  gSuspend = 1;
  wake();
  errno = savedErrno;
}

// How a handler runs: on the ordinary stack, or on the crash stack with
// SIGTTOU held off (a crash in the background must not stop at the
// restore's tcsetattr).
enum class Stack { Ordinary, Crash };

// Every handler, SIG_DFL and SIG_IGN are installed here. No SA_RESTART: a
// blocked read returns, so that the note is seen.
void setHandler(int signal, void (*handler)(int), Stack stack = Stack::Ordinary) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (stack == Stack::Crash) {
    sigaddset(&action.sa_mask, SIGTTOU);
    action.sa_flags = SA_ONSTACK;
  }
  ::sigaction(signal, &action, nullptr);
}

extern "C" void restoreAndDie(int signal) {
  // Only async-signal-safe calls here; the return values are ignored since
  // there is nothing left to do if they fail.
  if (restoreFd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(restoreFd, restoreBytes, restoreLength);
    ::tcsetattr(restoreFd, TCSANOW, &restoreModes);
  }
  setHandler(signal, SIG_DFL);
  std::raise(signal);
}

bool ignoredByCaller(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void installEndingSignals() {
  for (int signal : kEndingSignals) {
    if (!ignoredByCaller(signal)) setHandler(signal, noteSignal);
  }
  setHandler(SIGPIPE, SIG_IGN);
  setHandler(SIGXFSZ, SIG_IGN);
}

void dieOf(int signal) {
  // The run ended cleanly: a core file (SIGQUIT, SIGXCPU) would only be litter.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  setHandler(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  // Not reached unless the signal's default action does not end the process.
  ::_exit(128 + signal);
}

void installTerminalSignals() {
  if (gWakeRead < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      gWakeRead = ends[0];
      gWakeWrite = ends[1];
    }
  }
  setHandler(SIGWINCH, noteResize);
  gSuspendHandled = !ignoredByCaller(SIGTSTP);
  if (gSuspendHandled) setHandler(SIGTSTP, noteSuspend);
}

void removeTerminalSignals() {
  setHandler(SIGWINCH, SIG_DFL);
  if (gSuspendHandled) setHandler(SIGTSTP, SIG_DFL);
  gSuspendHandled = false;
}

int signalWakeFd() { return gWakeRead; }

void drainSignalWakes() {
  // Only called once a wait found it readable, so the read takes at once.
  char bytes[256];
  if (gWakeRead >= 0) io::readSome(gWakeRead, bytes, sizeof bytes);
}

bool takeResize() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

bool takeSuspend() {
  if (gSuspend == 0) return false;
  gSuspend = 0;
  return true;
}

void stopForSuspend() {
  setHandler(SIGTSTP, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(SIGTSTP);  // stopped here until continued
  setHandler(SIGTSTP, noteSuspend);
}

void installCrashRestore(int fd, const std::string& bytes, const termios& modes) {
  restoreLength = std::min(bytes.size(), sizeof restoreBytes);
  std::memcpy(restoreBytes, bytes.data(), restoreLength);
  restoreModes = modes;
  restoreFd = fd;
  stack_t stack{};
  stack.ss_sp = crashStack.data();
  stack.ss_size = crashStack.size();
  ::sigaltstack(&stack, nullptr);
  for (int signal : kCrashSignals) setHandler(signal, restoreAndDie, Stack::Crash);
}

void removeCrashRestore() {
  for (int signal : kCrashSignals) setHandler(signal, SIG_DFL);
  restoreFd = -1;
}

int endingSignalsSeen() { return gEndingSignals; }

void guardTerminalOutput(int fd) {
  if (gNullFd < 0) gNullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (gNullFd < 0) return;
  gOutputGivenUp = 0;
  gGuardedFd = fd;
}

void unguardTerminalOutput() { gGuardedFd = -1; }

bool terminalOutputGivenUp() { return gOutputGivenUp != 0; }

TerminalAccessInBackground::TerminalAccessInBackground() {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &only, &previous_);
}

TerminalAccessInBackground::~TerminalAccessInBackground() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tarnova
