/*
 * Defines the process-wide signal note, starting at 0 for none pending.
 */
#include "console/interrupts.h"

namespace tarnova::interrupts {

std::atomic<int> gPendingSignal{0};

}  // namespace tarnova::interrupts
