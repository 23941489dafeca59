#include "wrapper/title_screen.h"

#include <string>

namespace tarnova {

namespace {

// Code page 437 double-line box pieces.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

constexpr const char* kMakerLine = "Quillmarsh  Software";
constexpr const char* kNoticeLine = "Copyright (C) 2026";  // 18 characters
constexpr const char* kEraser = "                     ";
constexpr const char* kNameLine = "       TARNOVA       ";
constexpr const char* kSubtitleLine = "  BASIC LINE EDITOR  ";
constexpr int kPauseCount = 25000;

void writeAt(Console& console, int row, int column, const std::string& text) {
  console.locate(row, column);
  console.printString(Console::kScreen, text, End::Statement);
}

}  // namespace

void showTitleScreen(Console& console) {
  console.clearScreen();
  writeAt(console, 10, 25, std::string(30, kHorizontal));
  writeAt(console, 10, 25, std::string(1, kTopLeft));
  writeAt(console, 10, 55, std::string(1, kTopRight));
  for (int i = 1; i <= 5; ++i) {
    writeAt(console, i + 10, 25, std::string(1, kVertical));
    writeAt(console, i + 10, 55, std::string(1, kVertical));
  }
  writeAt(console, 15, 25, std::string(1, kBottomLeft));
  writeAt(console, 15, 55, std::string(1, kBottomRight));
  writeAt(console, 15, 26, std::string(29, kHorizontal));
  writeAt(console, 12, 30, kMakerLine);
  writeAt(console, 13, 31, kNoticeLine);
  console.pause(kPauseCount);
  console.poll();

  writeAt(console, 12, 30, kEraser);
  writeAt(console, 13, 31, kNameLine);
  writeAt(console, 12, 30, kSubtitleLine);
  console.pause(kPauseCount);
  console.poll();

  console.clearScreen();
}

}  // namespace tarnova
