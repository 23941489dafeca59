#pragma once
// Batch mode's picture of the screen: standard output receives every row
// that scrolls off the top, when it scrolls, and at the end the final screen
// from row 1 to its last non-blank row. Each row is its glyphs in UTF-8,
// trailing blanks removed, ended by a newline.

#include <string>

#include "console/display.h"
#include "console/screen.h"

namespace tarnova {

class TranscriptDisplay : public Display {
 public:
  explicit TranscriptDisplay(int fd) : fd_(fd) {}
  ~TranscriptDisplay() override { flush(); }

  void rowScrollingOff(const Screen& screen) override;
  void finish(const Screen& screen) override;

  /// The text one row contributes to the transcript, newline included.
  static std::string rowText(const Screen::Row& row);

  void flush();

 private:
  void appendRow(const Screen::Row& row);

  int fd_;
  std::string pending_;
};

}  // namespace tarnova
