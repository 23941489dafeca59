#include "cli/plain_lines.h"

#include <cstring>

#include "wrapper/unwrap.h"
#include "wrapper/utf8.h"

namespace tarnova::cli {

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

PlainLines::PlainLines(LineBuilder& builder, Encoding encoding, Sink sink)
    : builder_(builder), decided_(encoding != Encoding::Decide), sink_(std::move(sink)) {
  if (encoding == Encoding::Utf8) builder_.readCharacters(true);
}

void PlainLines::feed(std::string_view block) {
  std::size_t at = 0;
  while (at < block.size()) {
    const void* found = std::memchr(block.data() + at, '\n', block.size() - at);
    const std::size_t end =
        found == nullptr ? block.size() : static_cast<std::size_t>(static_cast<const char*>(found) - block.data()) + 1;
    const std::string_view piece = block.substr(at, end - at);
    at = end;
    if (passing_) {
      sink_.edit(piece);
      if (found != nullptr) passing_ = false;
      continue;
    }
    if (found == nullptr && held_.size() + piece.size() > kHeldAtMost) {
      // Longer than any edit: judged by what is held, and passed on whole
      // from there, in one piece with what is held so that an edit that
      // ends in it sees the rest of the block.
      held_.append(piece);
      decideEncoding(std::string_view(held_).substr(0, kHeldAtMost));
      passing_ = true;
      sink_.edit(takeHeld());
      continue;
    }
    if (found == nullptr) {
      held_.append(piece);
      continue;
    }
    if (held_.empty()) {
      judge(piece);
    } else {
      held_.append(piece);
      judge(takeHeld());
    }
  }
}

void PlainLines::finish() {
  if (held_.empty()) return;
  judge(takeHeld());
}

std::string_view PlainLines::takeHeld() {
  judging_.clear();
  judging_.swap(held_);
  return judging_;
}

void PlainLines::decideEncoding(std::string_view bytes) {
  if (decided_ || !utf8::hasHighBytes(bytes)) return;
  decided_ = true;
  // Takes effect at once: no byte of this line has gone to the builder yet.
  if (utf8::valid(bytes)) builder_.readCharacters(true);
}

void PlainLines::judge(std::string_view line) {
  const std::string_view content = withoutLineEnd(line);
  decideEncoding(content);
  const int width = builder_.width();
  if (content.size() >= static_cast<std::size_t>(width) &&
      unwrap::isEditOfShorterLine(content, {width, builder_.lineCount() == 0, builder_.readingCharacters()})) {
    sink_.asItIs(line);
    return;
  }
  sink_.edit(line);
}

}  // namespace tarnova::cli
