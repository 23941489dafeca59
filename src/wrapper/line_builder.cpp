#include "wrapper/line_builder.h"

#include <algorithm>
#include <cstring>

#include "wrapper/line_number.h"

namespace tarnova {

using rule::kCarriageReturn;
using rule::kLineFeed;

LineBuilder::LineBuilder(Console& console, BreakClassTable table, int width)
    : console_(console), table_(table), rule_(ConsoleHost(console_, listener_), table_, width) {}

void LineBuilder::startWrapState() {
  console_.setStatement(190);
  // 190: an empty line at column 1; 200: the first line of a file starts from
  // indent column 0 (every later line from 1, which shows only when a line
  // breaks before its first blank), no blank or quotation mark seen yet;
  // 210: no break.
  rule_.startLine(true);
  console_.setStatement(210);
  rule_.state().lineCount = 0;
}

std::size_t LineBuilder::acceptRun(std::string_view bytes) { return rule_.takeRun(bytes); }

bool LineBuilder::acceptLine(std::string_view bytes, std::size_t& taken) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A run stops before a line feed or the byte that faces the break test,
    // or takes nothing: either way the next byte goes on its own.
    done += acceptRun(bytes.substr(done));
    if (done == bytes.size()) break;
    const auto c = static_cast<std::uint8_t>(bytes[done]);
    taken = done + 1;
    acceptByte(c);
    ++done;
    if (c == kLineFeed) return true;
  }
  taken = done;
  return false;
}

void LineBuilder::finishLine(std::size_t echoLength) {
  WrapState& s = rule_.state();
  console_.setStatement(390);
  ++s.lineCount;
  console_.setStatement(400);
  const std::string_view line = s.lineBuffer.whole();
  const std::string_view echo = line.substr(0, echoLength);
  console_.setStatement(410);
  s.column = 1;
  console_.printString(Console::kOutputFile, line, End::Statement);
  console_.printString(Console::kScreen, echo, End::Semicolon);
  if (listener_ != nullptr) {
    // The length as edited, without the line's own end.
    std::size_t length = s.lineBuffer.size();
    if (length > 0 && s.lineBuffer[length - 1] == kLineFeed) --length;
    if (length > 0 && s.lineBuffer[length - 1] == kCarriageReturn) --length;
    listener_->lineWritten(length);
  }
  startNextLine();
}

LineBatch::Setup LineBuilder::batchSetup(std::size_t longestWritten) const {
  return {table_, rule_.width(), console_.stringBudget(), console_.statementEnd(Console::kOutputFile), longestWritten};
}

void LineBuilder::takeBatch(const LineBatch& batch, std::size_t from, std::size_t to) {
  if (from == to) return;
  const std::vector<LineBatch::Line>& lines = batch.lines();
  const std::size_t start = from == 0 ? 0 : lines[from - 1].outputEnd;
  WrapState& s = rule_.state();
  // Between two lines, where the builder stands at statement 420: the lines
  // go out as finishLine prints them, and are counted and told.
  console_.printString(Console::kOutputFile, batch.output().substr(start, lines[to - 1].outputEnd - start),
                       End::Semicolon);
  for (std::size_t i = from; i < to; ++i) {
    ++s.lineCount;
    if (listener_ == nullptr) continue;
    if (lines[i].wrapped) listener_->lineWrapped();
    listener_->lineWritten(lines[i].length);
  }
}

void LineBuilder::startNextLine() {
  // The line, the indent column, the flags and the break count; 420: the
  // string flag.
  rule_.startLine(false);
  console_.setStatement(420);
}

void LineBuilder::finishSource() {
  rule_.endLine();
  if (!rule_.state().lineBuffer.empty()) finishLine(rule_.state().lineBuffer.size());
}

void LineBuilder::abandonLine() {
  ++rule_.state().lineCount;
  startNextLine();
}

std::optional<long> LineBuilder::programLineNumber() const { return leadingLineNumber(rule_.state().lineBuffer); }

}  // namespace tarnova
