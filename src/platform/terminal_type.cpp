#include "platform/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace tarnova {

bool terminalTypeKnown(const std::string& type) {
  TERMINAL* previous = cur_term;
  int error = 0;
  // With an error pointer, setupterm says nothing and does not exit.
  if (setupterm(type.c_str(), STDOUT_FILENO, &error) != OK) return false;
  del_curterm(cur_term);
  set_curterm(previous);
  return true;
}

}  // namespace tarnova
