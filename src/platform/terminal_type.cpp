#include "platform/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace tarnova {

namespace {

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Emulators that are xterm-like whatever their names say, as "foot" or
// "foot-direct".
bool xtermLike(std::string_view term) {
  for (std::string_view family : {"alacritty", "foot", "kitty", "wezterm", "ghostty", "contour"}) {
    if (startsWith(term, family) && (term.size() == family.size() || term[family.size()] == '-')) return true;
  }
  return false;
}

}  // namespace

bool terminalTypeKnown(const std::string& type) {
  TERMINAL* previous = cur_term;
  int error = 0;
  // With an error pointer, setupterm says nothing and does not exit.
  if (setupterm(type.c_str(), STDOUT_FILENO, &error) != OK) return false;
  del_curterm(cur_term);
  set_curterm(previous);
  return true;
}

std::string chooseTerminalType(const std::string& term) {
  if (!term.empty() && terminalTypeKnown(term)) return term;
  // The family's generic descriptions, nearest first; vt100 for any terminal.
  std::vector<const char*> generic;
  if (startsWith(term, "screen")) {
    generic = {"screen-256color", "screen"};
  } else if (startsWith(term, "tmux")) {
    generic = {"tmux-256color", "screen-256color", "screen"};
  } else if (startsWith(term, "xterm") || xtermLike(term) || endsWith(term, "-256color")) {
    generic = {"xterm-256color", "xterm"};
  }
  generic.push_back("vt100");
  for (const char* name : generic) {
    if (terminalTypeKnown(name)) return name;
  }
  return {};
}

}  // namespace tarnova
