#pragma once
// What the line builder tells of the lines it writes, counted for the
// reports: how many got blanks, whether the source looks edited already
// (every line followed by an empty line), and each line that grew past
// --max-line, told as it is written.

#include <cstdint>
#include <functional>

#include "cli/reports.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

class LineTally : public LineListener {
 public:
  using PastMaxLine = std::function<void(const LinePlace&, std::size_t length)>;

  /// Listens to `builder`; `maxLine` 0 sets no limit.
  LineTally(LineBuilder& builder, long maxLine, PastMaxLine pastMaxLine);
  ~LineTally() override;
  LineTally(const LineTally&) = delete;
  LineTally& operator=(const LineTally&) = delete;

  std::int64_t wrapped() const { return wrapped_; }
  /// Every line followed by an empty one: the mark of an edit done already.
  bool looksEdited() const { return written_ >= 2 && written_ % 2 == 0 && alternating_; }

  /// Reading characters: `told` hears of the first line that holds bytes
  /// that are no UTF-8 character, once.
  void onInvalidCharacters(std::function<void(const LinePlace&)> told) { invalidCharacters_ = std::move(told); }

  void lineWrapped() override { ++wrapped_; }
  void lineWritten(std::size_t length) override;
  void lineHeldInvalidCharacters() override;

 private:
  LineBuilder& builder_;
  long maxLine_;
  PastMaxLine pastMaxLine_;
  std::int64_t written_ = 0;
  std::int64_t wrapped_ = 0;
  bool alternating_ = true;
  std::function<void(const LinePlace&)> invalidCharacters_;
};

}  // namespace tarnova::cli
