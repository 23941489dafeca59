#include "platform/batch_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/io.h"
#include "platform/utf8.h"

namespace tarnova {

namespace {

// The screen bytes of the first 255 characters of `line`, or nothing when
// it is no UTF-8. A character cut short where the line was cut (`cut`) is
// past them anyway.
std::optional<std::string> fromUtf8(std::string_view line, bool cut) {
  // DEL: no file name takes it.
  constexpr char kNoGlyph = 127;
  std::string typed;
  while (!line.empty() && typed.size() < kLongestAnswer) {
    const Utf8Step step = decodeUtf8(line);
    if (step.kind != Utf8Step::Kind::Character) {
      if (step.kind == Utf8Step::Kind::Incomplete && cut) break;
      return std::nullopt;
    }
    if (step.code < 0x80) {
      typed += static_cast<char>(step.code);
    } else {
      const std::optional<std::uint8_t> byte = cp437FromGlyph(step.code);
      typed += byte ? static_cast<char>(*byte) : kNoGlyph;
    }
    line.remove_prefix(step.length);
  }
  return typed;
}

}  // namespace

Key BatchKeyboard::next() {
  if (pending_.empty()) {
    std::string line;
    bool cut = false;
    switch (readLine(line, cut)) {
      case Line::Ended:
        return Key::of(Key::Code::EndOfInput);
      case Line::Interrupted:
        return Key::of(Key::Code::Interrupted);
      case Line::Read:
        break;
    }
    if (!firstLine_) firstLine_ = line;
    for (char c : typedBytes(line, cut, utf8_)) pending_.push_back(Key::typed(static_cast<std::uint8_t>(c)));
    pending_.push_back(Key::of(Key::Code::Enter));
  }
  const Key key = pending_.front();
  pending_.pop_front();
  return key;
}

BatchKeyboard::Line BatchKeyboard::fill() {
  // Standard input that never waits (/dev/zero) still lets a signal end the
  // run: the read does not start once one has come.
  const ssize_t n = io::readSome(fd_, buffer_, sizeof buffer_);
  if (n <= 0) {
    // A hangup brings its signal with the end of input: the run ends by the
    // signal, not by the input that ran out.
    if (interrupts::pending() != 0) return Line::Interrupted;
    exhausted_ = true;
    return Line::Ended;
  }
  start_ = 0;
  end_ = static_cast<std::size_t>(n);
  return Line::Read;
}

BatchKeyboard::Line BatchKeyboard::readLine(std::string& line, bool& cut) {
  // Room for 255 characters of four bytes and one more byte, so that a CR
  // right before the LF of a line of 255 characters is still seen and
  // dropped.
  constexpr std::size_t kKept = 4 * kLongestAnswer + 1;
  bool any = false;
  for (;;) {
    if (start_ == end_) {
      if (exhausted_) break;
      const Line got = fill();
      if (got == Line::Interrupted) return got;
      if (got == Line::Ended) break;
    }
    any = true;
    const char* from = buffer_ + start_;
    const std::size_t available = end_ - start_;
    const void* lf = std::memchr(from, '\n', available);
    const std::size_t length =
        lf == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(lf) - from);
    const std::size_t take = std::min(length, kKept - line.size());
    line.append(from, take);
    if (take < length) cut = true;
    start_ += length;
    if (lf != nullptr) {
      ++start_;  // the LF itself
      break;
    }
  }
  if (!any) return Line::Ended;
  if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
  return Line::Read;
}

std::string BatchKeyboard::typedBytes(const std::string& line, bool cut, bool utf8) {
  if (utf8) {
    if (const std::optional<std::string> characters = fromUtf8(line, cut)) return *characters;
  }
  return line.substr(0, kLongestAnswer);
}

}  // namespace tarnova
