#pragma once
// Signal handling. SIGINT, SIGTERM and SIGHUP only leave a note for the run
// (see console/interrupts.h). Fatal signals restore the terminal with bytes
// prepared in advance, then take their default action.

#include <termios.h>

#include <string>

namespace tarnova {

/// Installs the note-taking handlers for SIGINT, SIGTERM and SIGHUP, without
/// restarting interrupted calls so that waits notice them at once.
void installEndingSignals();

/// Prepares the emergency restore for SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
/// SIGILL and SIGQUIT: `bytes` are written to `fd` and `modes` set again.
void installCrashRestore(int fd, const std::string& bytes, const termios& modes);
/// The terminal is restored by the normal path from here on.
void removeCrashRestore();

}  // namespace tarnova
