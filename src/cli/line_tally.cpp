#include "cli/line_tally.h"

namespace tarnova::cli {

LineTally::LineTally(LineBuilder& builder, long maxLine, PastMaxLine pastMaxLine)
    : builder_(builder), maxLine_(maxLine), pastMaxLine_(std::move(pastMaxLine)) {
  builder_.listen(this);
}

LineTally::~LineTally() { builder_.listen(nullptr); }

void LineTally::lineWritten(std::size_t length) {
  ++written_;
  // Odd lines (1, 3, ...) must have text, even ones none.
  if ((written_ % 2 == 1) != (length != 0)) alternating_ = false;
  if (maxLine_ == 0 || length <= static_cast<std::size_t>(maxLine_)) return;
  // The line was counted: it is the last one, not the one being built.
  pastMaxLine_({builder_.lineCount(), builder_.programLineNumber()}, length);
}

void LineTally::lineHeldInvalidCharacters() {
  if (!invalidCharacters_) return;
  // The line being built: it is not written yet.
  invalidCharacters_({builder_.currentLine(), builder_.programLineNumber()});
  invalidCharacters_ = nullptr;
}

}  // namespace tarnova::cli
