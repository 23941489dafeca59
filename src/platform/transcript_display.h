#pragma once
// Batch mode's picture of the screen: standard output receives every row
// that scrolls off the top, when it scrolls, and at the end the final screen
// from row 1 to its last non-blank row. Each row is its glyphs in UTF-8,
// trailing blanks removed, ended by a newline. Rows wiped by a clear are not
// written.
//
// Live, when standard output is a terminal, the same text is written as it
// happens: before a key is awaited, the rows above the cursor and the
// cursor's row up to the cursor, so that each question shows before it is
// answered; the rest of a row once the cursor has left it. Where the terminal
// itself shows the answers as they are typed (standard input a terminal that
// echoes), their rows are not written again.

#include <array>
#include <cstddef>
#include <string>

#include "console/display.h"
#include "console/screen.h"

namespace tarnova {

class TranscriptDisplay : public Display {
 public:
  explicit TranscriptDisplay(int fd) : fd_(fd) {}
  /// `live`: written as it happens; `answersShown`: the terminal shows the answers.
  TranscriptDisplay(int fd, bool live, bool answersShown) : fd_(fd), live_(live), answersShown_(answersShown) {}

  void rowScrollingOff(const Screen& screen) override;
  void cleared() override;
  void refresh(const Screen& screen) override;
  void answerEnded(const Screen& screen) override;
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
  /// The text of the screen's row from cell `from` on.
  void appendRow(const Screen& screen, int row, int from);
  /// Writes the screen's rows not yet written before logical row `logical`
  /// (1 is the first row since the screen was last cleared).
  void writeRowsBefore(const Screen& screen, long logical);

  /// Rows are written out in blocks of this size; one row's text takes at
  /// most three bytes a cell and its newline.
  static constexpr std::size_t kFlushSize = 1 << 16;
  static constexpr std::size_t kMaxRowText = 3 * Screen::kColumns + 1;

  int fd_;
  std::array<char, kFlushSize + kMaxRowText> pending_;
  std::size_t length_ = 0;
  bool dropping_ = false;  // a write failed or the reader went away
  int failure_ = 0;
  bool live_ = false;
  bool answersShown_ = false;
  long scrolls_ = 0;        // rows scrolled off since the last clear
  long written_ = 0;        // logical rows written whole
  int partial_ = 0;         // cells of the next logical row written already
  bool answering_ = false;  // an answer's question is out, the terminal shows the rest
};

}  // namespace tarnova
