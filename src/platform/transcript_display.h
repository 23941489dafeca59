#pragma once
// Batch mode's picture of the screen: standard output receives every row
// that scrolls off the top, when it scrolls, and at the end the final screen
// from row 1 to its last non-blank row. Each row is its glyphs in UTF-8,
// trailing blanks removed, ended by a newline.

#include <array>
#include <cstddef>
#include <string>

#include "console/display.h"
#include "console/screen.h"

namespace tarnova {

class TranscriptDisplay : public Display {
 public:
  explicit TranscriptDisplay(int fd) : fd_(fd) {}

  void rowScrollingOff(const Screen& screen) override;
  void finish(const Screen& screen) override;

  /// The text one row contributes to the transcript, newline included.
  static std::string rowText(const Screen::Row& row);

  /// Writes what is pending. A write that fails drops the rest of the
  /// transcript; the run goes on. Once a signal asks the run to end, only
  /// what standard output takes without waiting is written.
  void flush();
  /// The error number of the write that failed, or 0; a reader that went
  /// away (EPIPE) is no failure, only the end of the transcript.
  int failure() const { return failure_; }

 private:
  void appendRow(const Screen::Row& row);
  /// Whether standard output takes a write now; false after a failure.
  bool writable(bool wait);

  /// Rows are written out in blocks of this size; one row's text takes at
  /// most three bytes a cell and its newline.
  static constexpr std::size_t kFlushSize = 1 << 16;
  static constexpr std::size_t kMaxRowText = 3 * Screen::kColumns + 1;

  int fd_;
  std::array<char, kFlushSize + kMaxRowText> pending_;
  std::size_t length_ = 0;
  bool dropping_ = false;  // a write failed or the reader went away
  int failure_ = 0;
};

}  // namespace tarnova
