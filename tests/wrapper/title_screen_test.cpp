/*
 * Runs the title screen on a test console, then compares the screens recorded at its pauses with
 * rows built by the box helpers.
 */
#include "wrapper/title_screen.h"

#include <gtest/gtest.h>

#include "support/test_console.h"

namespace tarnova {
namespace {

// The box in code page 437 bytes: corners 201 187 200 188, lines 205 and 186.
std::string boxEdge(char left, char right) { return std::string(24, ' ') + left + std::string(29, '\xcd') + right; }
std::string boxSide(const std::string& inside) {
  std::string row = std::string(24, ' ') + '\xba' + inside;
  // 24 margin columns, the left side and 29 inside make 54, so the right side lines up with the
  // corners of boxEdge; longer text would be cut.
  row.resize(54, ' ');
  return row + '\xba';
}

TEST(TitleScreen, ShowsTheMakerThenTheNameInTheBoxThenABlankScreen) {
  testing::TestConsole t;
  showTitleScreen(t.console);

  const std::vector<int> pauses{25000, 25000};
  EXPECT_EQ(t.display.pauses, pauses);
  // Stops here on a wrong count, as both screens are indexed below.
  ASSERT_EQ(t.display.pauseScreens.size(), 2u);

  std::vector<std::string> first(25, "");
  first[9] = boxEdge('\xc9', '\xbb');
  first[10] = boxSide("");
  first[11] = boxSide("    Quillmarsh  Software");
  first[12] = boxSide("     Copyright (C) 2026");
  first[13] = boxSide("");
  first[14] = boxEdge('\xc8', '\xbc');
  EXPECT_EQ(t.display.pauseScreens[0], first);

  // The eraser and the longer name line leave nothing of the first texts.
  std::vector<std::string> second = first;
  // These texts end 23 and 19 columns inside the box, the first ones 24 and 23, so uncleared tails
  // would show.
  second[11] = boxSide("      BASIC LINE EDITOR");
  second[12] = boxSide("            TARNOVA");
  EXPECT_EQ(t.display.pauseScreens[1], second);

  EXPECT_TRUE(t.rows().empty());
  EXPECT_EQ(t.screen.row(), 1);
  EXPECT_EQ(t.screen.column(), 1);
  EXPECT_TRUE(t.display.scrolledOff.empty());
}

}  // namespace
}  // namespace tarnova
