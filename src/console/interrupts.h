#pragma once
// Signals that ask the run to end (SIGTERM, SIGHUP, SIGINT and the others
// whose default action ends a process) only leave a note here; the run looks
// at it where it waits or loops and ends through its one ending path.

#include <atomic>

namespace tarnova::interrupts {

// Lock-free, so a signal handler may set it, and atomic, so the threads that
// read ahead for the command line may look at it too.
extern std::atomic<int> gPendingSignal;
static_assert(std::atomic<int>::is_always_lock_free);

/// Async-signal-safe: records the signal for the run to notice. The first
/// one counts: the run ends by it, whatever comes while it ends.
inline void note(int signal) noexcept {
  int none = 0;
  gPendingSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}
/// The signal waiting to be handled, or 0.
inline int pending() noexcept { return gPendingSignal.load(std::memory_order_relaxed); }
inline void clear() noexcept { gPendingSignal.store(0, std::memory_order_relaxed); }

}  // namespace tarnova::interrupts
