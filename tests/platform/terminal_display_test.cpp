// The notice a terminal too small for the screen shows: its two sentences,
// broken between words to fit the terminal's width, a size never broken.

#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnova {
namespace {

using Lines = std::vector<std::string>;

TEST(SizeNotice, FitsTheTerminalBrokenBetweenWords) {
  const struct {
    int columns, lines;
    Lines notice;
  } cases[] = {
      {79, 24, {"TARNOVA needs a terminal of at least 80 x 24.", "This one is 79 x 24: please make it larger."}},
      {45, 20, {"TARNOVA needs a terminal of at least 80 x 24.", "This one is 45 x 20: please make it larger."}},
      {40, 12, {"TARNOVA needs a terminal of at least", "80 x 24.", "This one is 40 x 12: please make it", "larger."}},
      {30, 10, {"TARNOVA needs a terminal of at", "least 80 x 24.", "This one is 30 x 10: please", "make it larger."}},
      {12,
       20,
       {"TARNOVA", "needs a", "terminal of", "at least", "80 x 24.", "This one is", "12 x 20:", "please make",
        "it larger."}},
      {6,
       40,
       {"TARNOV", "A", "needs", "a", "termin", "al of", "at", "least", "80 x 2", "4.", "This", "one is", "6 x 40", ":",
        "please", "make", "it", "larger", "."}},
      {40, 3, {"TARNOVA needs a terminal of at least", "80 x 24.", "This one is 40 x 3: please make it"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeNotice(c.columns, c.lines), c.notice) << c.columns << " x " << c.lines;
  }
}

}  // namespace
}  // namespace tarnova
