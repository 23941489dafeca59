#include "platform/batch_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/interrupts.h"
#include "platform/io.h"

namespace tarnova {

Key BatchKeyboard::next() {
  if (pending_.empty()) {
    std::string line;
    switch (readLine(line)) {
      case Line::Ended:
        return Key::of(Key::Code::EndOfInput);
      case Line::Interrupted:
        return Key::of(Key::Code::Interrupted);
      case Line::Read:
        break;
    }
    if (!firstLine_) firstLine_ = line;
    for (char c : line) pending_.push_back(Key::typed(static_cast<std::uint8_t>(c)));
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

BatchKeyboard::Line BatchKeyboard::readLine(std::string& line) {
  // One more than an answer holds, so that a CR right before the LF of a
  // line of 255 characters is still seen and dropped.
  constexpr std::size_t kKept = kLongestAnswer + 1;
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
    if (line.size() < kKept) line.append(from, std::min(length, kKept - line.size()));
    start_ += length;
    if (lf != nullptr) {
      ++start_;  // the LF itself
      break;
    }
  }
  if (!any) return Line::Ended;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLongestAnswer) line.resize(kLongestAnswer);
  return Line::Read;
}

}  // namespace tarnova
