#pragma once
// The opening display: a double-line box in the middle of the screen, first
// with the maker's name and notice, then with the program's name and
// subtitle, each for a pause; then a blank screen.

#include "console/console.h"

namespace tarnova {

void showTitleScreen(Console& console);

}  // namespace tarnova
