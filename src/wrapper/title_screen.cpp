/*
 * Draws a box by absolute cursor positions, shows two sets of text lines in it one after the
 * other, and clears the screen. Nothing is erased between the sets: later writes cover earlier
 * ones, so both the order of the calls and the text widths matter.
 */
#include "wrapper/title_screen.h"

#include <string>
#include <string_view>

namespace tarnova {

namespace {

// Code page 437 double-line box pieces.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

constexpr std::string_view kMakerLine = "Quillmarsh  Software";
constexpr std::string_view kNoticeLine = "Copyright (C) 2026";
constexpr std::string_view kEraser = "                     ";
constexpr std::string_view kNameLine = "       TARNOVA       ";
constexpr std::string_view kSubtitleLine = "  BASIC LINE EDITOR  ";
// The eraser and the 21-character name line must cover the maker line and
// the notice completely.
static_assert(kMakerLine.size() == 20 && kNoticeLine.size() == 18);
static_assert(kEraser.size() == 21 && kNameLine.size() == 21 && kSubtitleLine.size() == 21);
constexpr int kPauseCount = 25000;

void writeAt(Console& console, int row, int column, std::string_view text) {
  console.locate(row, column);
  console.printString(Console::kScreen, text, End::Statement);
}

}  // namespace

void showTitleScreen(Console& console) {
  console.clearScreen();
  // Fills columns 25 to 54; the left corner then replaces the first piece, and the right corner
  // goes in column 55.
  writeAt(console, 10, 25, std::string(30, kHorizontal));
  writeAt(console, 10, 25, std::string(1, kTopLeft));
  writeAt(console, 10, 55, std::string(1, kTopRight));
  // Covers rows 11 to 15; the verticals in row 15 are overwritten by the bottom corners.
  for (int i = 1; i <= 5; ++i) {
    writeAt(console, i + 10, 25, std::string(1, kVertical));
    writeAt(console, i + 10, 55, std::string(1, kVertical));
  }
  writeAt(console, 15, 25, std::string(1, kBottomLeft));
  writeAt(console, 15, 55, std::string(1, kBottomRight));
  // Starts one column in and stops at 54, sparing both corners.
  writeAt(console, 15, 26, std::string(29, kHorizontal));
  writeAt(console, 12, 30, kMakerLine);
  writeAt(console, 13, 31, kNoticeLine);
  console.pause(kPauseCount);
  console.poll();

  writeAt(console, 12, 30, kEraser);
  // Columns 31 to 51 cover the 18-character notice, which ended in column 48.
  writeAt(console, 13, 31, kNameLine);
  writeAt(console, 12, 30, kSubtitleLine);
  console.pause(kPauseCount);
  console.poll();

  console.clearScreen();
}

}  // namespace tarnova
