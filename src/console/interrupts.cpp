#include "console/interrupts.h"

namespace tarnova::interrupts {

volatile std::sig_atomic_t gPendingSignal = 0;

}  // namespace tarnova::interrupts
