#include "platform/batch_keyboard.h"

#include <unistd.h>

#include <cerrno>

#include "console/interrupts.h"

namespace tarnova {

Key BatchKeyboard::next() {
  interrupted_ = false;
  if (pending_.empty()) {
    std::string line;
    if (!readLine(line)) return Key::of(interrupted_ ? Key::Code::Interrupted : Key::Code::EndOfInput);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLongestAnswer) line.resize(kLongestAnswer);
    for (char c : line) pending_.push_back(Key::typed(static_cast<std::uint8_t>(c)));
    pending_.push_back(Key::of(Key::Code::Enter));
  }
  const Key key = pending_.front();
  pending_.pop_front();
  return key;
}

bool BatchKeyboard::readLine(std::string& line) {
  for (;;) {
    if (const std::size_t lf = buffered_.find('\n'); lf != std::string::npos) {
      line = buffered_.substr(0, lf);
      buffered_.erase(0, lf + 1);
      return true;
    }
    if (exhausted_) {
      if (buffered_.empty()) return false;
      line.swap(buffered_);
      buffered_.clear();
      return true;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      // A signal came while waiting: let the run look at it.
      if (interrupts::pending() != 0) {
        interrupted_ = true;
        return false;
      }
      continue;
    }
    if (n <= 0) {
      exhausted_ = true;
    } else {
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace tarnova
