#pragma once
// Signals that ask the run to end (SIGTERM, SIGHUP, SIGINT and the others
// whose default action ends a process) only leave a note here; the run looks
// at it where it waits or loops and ends through its one ending path.

#include <csignal>

namespace tarnova::interrupts {

extern volatile std::sig_atomic_t gPendingSignal;

/// Async-signal-safe: records the signal for the run to notice. The first
/// one counts: the run ends by it, whatever comes while it ends.
inline void note(int signal) noexcept {
  if (gPendingSignal == 0) gPendingSignal = signal;
}
/// The signal waiting to be handled, or 0.
inline int pending() noexcept { return gPendingSignal; }
inline void clear() noexcept { gPendingSignal = 0; }

}  // namespace tarnova::interrupts
