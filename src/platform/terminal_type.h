#pragma once
// Which terminal description to use: the terminal database's own entry for
// TERM, or a generic one of its family when this machine lacks it. Kept apart
// from the terminal itself: terminfo's names (term.h) would clash with its.

#include <string>

namespace tarnova {

/// Whether the terminal database has `type`.
bool terminalTypeKnown(const std::string& type);

/// The terminal description to use for `term`: itself when this machine
/// knows it, else the first of its family's generic ones that is there
/// (xterm-256color or xterm for xterm and the emulators like it and for
/// names ending in -256color, screen-256color or screen for screen and
/// tmux), or vt100; empty when none can be loaded.
std::string chooseTerminalType(const std::string& term);

}  // namespace tarnova
