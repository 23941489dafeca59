#include "console/interrupts.h"

#include <csignal>

namespace tarnova::interrupts {

namespace {
volatile std::sig_atomic_t pendingSignal = 0;
}

void note(int signal) noexcept { pendingSignal = signal; }
int pending() noexcept { return pendingSignal; }
void clear() noexcept { pendingSignal = 0; }

}  // namespace tarnova::interrupts
