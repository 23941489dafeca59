#pragma once
// Signal handling.
//
// Every catchable signal whose default action ends the process (HUP, INT,
// QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU) only leaves a note for
// the run (console/interrupts.h), which ends through its one ending path:
// files closed, terminal restored, report shown. Then dieOf() lets the signal
// take its default action, so the caller sees the death by that signal. A
// signal that comes while a completed run writes its last rows ends it too.
// PIPE and XFSZ are ignored, so that a write to a reader that went away or
// past the file-size limit fails instead of killing the run. Crash signals
// (SEGV, BUS, FPE, ILL, ABRT) restore the terminal with bytes prepared in
// advance, on a stack of their own (a stack overflow is a crash too), then
// take their default action.

#include <signal.h>
#include <termios.h>

#include <string>

namespace tarnova {

/// Installs the note-taking handlers, without restarting interrupted calls
/// so that waits notice them at once, and ignores SIGPIPE and SIGXFSZ. A
/// signal the caller left ignored (nohup, a background job) stays ignored.
void installEndingSignals();

/// Dies of `signal` by its default action, with core dumps off (the run ended
/// cleanly); called once the run's ending has cleaned up.
[[noreturn]] void dieOf(int signal);

/// The terminal's own signals, which only leave a flag for it to act on where
/// it waits or draws: SIGWINCH (the size changed) and SIGTSTP (Ctrl-Z; not
/// when the caller ignores it).
void installTerminalSignals();
void removeTerminalSignals();
/// Readable once any of the handlers here has run since it was last drained
/// (-1 before installTerminalSignals): a wait that polls it beside what it
/// waits for is woken by a signal however close to the wait it came.
int signalWakeFd();
/// Empties it, once a wait found it readable.
void drainSignalWakes();
/// Whether the terminal was resized, or a suspend asked for, since the last look.
bool takeResize();
bool takeSuspend();
/// Stops the program as SIGTSTP's default would, until it is continued.
void stopForSuspend();

/// Prepares the emergency restore for the crash signals: `bytes` are written
/// to `fd` and `modes` set again.
void installCrashRestore(int fd, const std::string& bytes, const termios& modes);
/// The terminal is restored by the normal path from here on.
void removeCrashRestore();

/// How many ending signals have come so far, the first included.
int endingSignalsSeen();

/// A terminal whose output is stopped (tcflow, a terminal that stopped
/// reading, a frozen link) would keep a write to it blocked, and the run from
/// ever ending: ncurses retries a write a signal cut short. So does a
/// program in the background that the terminal stops (SIGTTOU) at each try.
/// So an ending signal that finds `fd`, the drawing's own descriptor of the
/// terminal, taking no output, or the program in the background, points it
/// at /dev/null: the blocked write goes through and the run ends. The
/// terminal is then restored through other descriptors.
void guardTerminalOutput(int fd);
void unguardTerminalOutput();
/// Whether an ending signal gave the drawing's output up that way.
bool terminalOutputGivenUp();

/// While one lives, SIGTTOU is blocked: the terminal's restore goes through
/// even where the program is in the background, where setting the modes or
/// writing would otherwise stop it until it is brought back.
class TerminalAccessInBackground {
 public:
  TerminalAccessInBackground();
  ~TerminalAccessInBackground();
  TerminalAccessInBackground(const TerminalAccessInBackground&) = delete;
  TerminalAccessInBackground& operator=(const TerminalAccessInBackground&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace tarnova
