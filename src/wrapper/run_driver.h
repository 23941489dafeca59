#pragma once
// The whole run in its fixed order: the dialogue for the two names, the
// extension rule, opening both files, every source byte through the line
// builder, and the report.

#include "console/console.h"

namespace tarnova {

/// Statements 30 to 460. Ends by throwing the run's ending.
[[noreturn]] void runDriver(Console& console);

/// The title screen (when given), then the driver, through the one ending
/// path; returns the exit status.
int runDialogue(Console& console, void (*titleScreen)(Console&) = nullptr);

}  // namespace tarnova
