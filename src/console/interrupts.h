#pragma once
// Signals that ask the run to end (SIGINT, SIGTERM, SIGHUP) only leave a note
// here; the run looks at it where it waits or loops and ends through its one
// ending path.

namespace tarnova::interrupts {

/// Async-signal-safe: records the signal for the run to notice.
void note(int signal) noexcept;
/// The signal waiting to be handled, or 0.
int pending() noexcept;
void clear() noexcept;

}  // namespace tarnova::interrupts
