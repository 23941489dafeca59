#include "platform/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "console/interrupts.h"

namespace tarnova {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};

// Filled before the handler is installed and never changed while it is.
char restoreBytes[512];
std::size_t restoreLength = 0;
int restoreFd = -1;
termios restoreModes{};

extern "C" void noteSignal(int signal) { interrupts::note(signal); }

extern "C" void restoreAndDie(int signal) {
  // Only async-signal-safe calls here; the return values are ignored since
  // there is nothing left to do if they fail.
  if (restoreFd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(restoreFd, restoreBytes, restoreLength);
    ::tcsetattr(restoreFd, TCSANOW, &restoreModes);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns so the note is seen
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void installEndingSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller chose to ignore (nohup, a background job) stays so.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    setHandler(signal, noteSignal);
  }
}

void installCrashRestore(int fd, const std::string& bytes, const termios& modes) {
  restoreLength = std::min(bytes.size(), sizeof restoreBytes);
  std::memcpy(restoreBytes, bytes.data(), restoreLength);
  restoreModes = modes;
  restoreFd = fd;
  for (int signal : kFatalSignals) setHandler(signal, restoreAndDie);
}

void removeCrashRestore() {
  for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
  restoreFd = -1;
}

}  // namespace tarnova
