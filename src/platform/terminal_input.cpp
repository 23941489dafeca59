#include "platform/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/io.h"
#include "platform/signals.h"
#include "platform/terminal_session.h"

namespace tarnova {

namespace {

KeyDecoder makeDecoder(const TerminalSession& session) {
  KeyDecoder decoder(session.utf8() ? KeyDecoder::Encoding::Utf8 : KeyDecoder::Encoding::SingleByte,
                     KeyDecoder::escapeDelayFrom(std::getenv("ESCDELAY")));
  // The key database's own forms, beside the usual ones.
  const std::pair<const char*, Key::Code> databaseKeys[] = {
      {"khome", Key::Code::Home},      {"kend", Key::Code::End},   {"kich1", Key::Code::Insert},
      {"kdch1", Key::Code::Delete},    {"kcub1", Key::Code::Left}, {"kcuf1", Key::Code::Right},
      {"kEND5", Key::Code::EraseToEnd}};
  for (const auto& [name, code] : databaseKeys) decoder.addSequence(terminalCapability(name), Key::of(code));
  return decoder;
}

}  // namespace

TerminalInput::TerminalInput(const TerminalSession& session) : session_(session), decoder_(makeDecoder(session)) {}

bool TerminalInput::wait(int milliseconds, bool forByte) {
  // Nothing else wakes the program while it waits: no polling now and then
  // for signals, which wake it through their pipe.
  pollfd ready[2] = {{forByte ? STDIN_FILENO : -1, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  if (::poll(ready, 2, milliseconds) <= 0) return false;  // the time is up, or a signal cut it short
  if ((ready[1].revents & POLLIN) != 0) drainSignalWakes();
  if ((ready[0].revents & POLLIN) != 0) return true;
  // A terminal that has gone away answers at once, every time.
  if ((ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
  return false;
}

bool TerminalInput::readByte(int milliseconds) {
  if (!wait(milliseconds, true)) return false;
  // One byte at a time: a byte read is the run's for good, and those after
  // the Enter of the last answer are the shell's.
  char byte = 0;
  const ssize_t n = io::readSome(STDIN_FILENO, &byte, 1);
  if (n == 1) {
    // Bytes that came with this one (a key's sequence written at once, a
    // paste) belong with it whatever the escape delay: the decoder waits
    // for them instead of deciding on this one alone.
    pollfd more{STDIN_FILENO, POLLIN, 0};
    const bool moreWaiting = ::poll(&more, 1, 0) == 1 && (more.revents & POLLIN) != 0;
    // A pasted CR LF is one Enter: the LF that was already waiting when
    // the CR's Enter was taken is part of it. One that came later is an
    // Enter of its own, and after the last answer none is read at all.
    const bool partOfEnter = byte == '\n' && lineFeedEndsEnter_;
    lineFeedEndsEnter_ = false;
    lastByte_ = byte;
    decoder_.feed(partOfEnter ? std::string_view{} : std::string_view{&byte, 1}, KeyDecoder::Clock::now(), moreWaiting);
    moreWaiting_ = moreWaiting;
    return true;
  }
  // A signal that asks the run to end keeps the byte for later; anything
  // else is the terminal gone.
  if (n == 0 || errno != EINTR) hungUp_ = true;
  return false;
}

bool TerminalInput::gatherTypedKeys(int milliseconds) {
  // After the last answer, keys are for the shell; after an Enter typed
  // ahead they may be, if it ends the last answer.
  if (!reading_ || hungUp_ || session_.suspended() || entersTyped_ > 0) {
    if (milliseconds != 0) wait(milliseconds, false);
    return false;
  }
  if (!readByte(milliseconds)) return false;
  // Decoded now, so that the escape delay is judged by when the bytes came.
  const auto now = KeyDecoder::Clock::now();
  while (const std::optional<Key> key = decoded(now)) {
    typedKeys_.push_back(*key);
    if (key->code == Key::Code::Enter) ++entersTyped_;
  }
  return true;
}

void TerminalInput::gatherAllTyped() {
  while (gatherTypedKeys(0)) {
  }
}

std::optional<Key> TerminalInput::nextKey() {
  std::optional<Key> key;
  if (!typedKeys_.empty()) {
    key = typedKeys_.front();
    typedKeys_.pop_front();
    if (key->code == Key::Code::Enter) --entersTyped_;
  } else {
    key = decoded(KeyDecoder::Clock::now());
  }
  if (key && key->code == Key::Code::Break) breakTyped_ = true;
  return key;
}

std::optional<Key> TerminalInput::decoded(KeyDecoder::Time now) {
  std::optional<Key> key = decoder_.next(now);
  if (key && key->code == Key::Code::Enter) lineFeedEndsEnter_ = lastByte_ == '\r' && moreWaiting_;
  return key;
}

void TerminalInput::stopReading() {
  reading_ = false;
  while (decoder_.inPaste() && moreWaiting_ && !hungUp_ && readByte(0)) {
    while (decoded(KeyDecoder::Clock::now())) {
    }
  }
}

void TerminalInput::awaitKeyByte() {
  // Until a byte or a signal comes, or the decoder can wait no longer for
  // the rest of a key.
  int milliseconds = -1;
  if (const auto decides = decoder_.decidesAt()) {
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(*decides - KeyDecoder::Clock::now()).count();
    milliseconds = static_cast<int>(std::clamp<long>(until, 0, std::numeric_limits<int>::max()));
  }
  readByte(milliseconds);
}

}  // namespace tarnova
