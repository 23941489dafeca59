#pragma once
// Whether this machine has a terminal description, apart from the terminal
// itself: terminfo's names (term.h) would clash with the terminal's own.

#include <string>

namespace tarnova {

/// Whether the terminal database has `type`.
bool terminalTypeKnown(const std::string& type);

}  // namespace tarnova
