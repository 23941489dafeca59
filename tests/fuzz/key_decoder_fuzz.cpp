// Terminal bytes through the key decoder, arriving in bursts with time gaps
// between them, as a terminal's reader hands them over. The first byte picks
// the escape delay (0, 1, 25 or 100 ms), the encoding and whether an endless
// escape string (a long OSC or CSI) follows the input. Then each burst is a
// gap byte (its low bits pick the gap, from none to far past the delay; bit
// 6 says more bytes had already arrived after the burst, as a reader that
// takes one byte at a time finds; the top bit first lets the time run to the
// decoder's own deadline), a length byte (1 to 16) and the burst's bytes.
//
// Properties, checked after every burst: no more keys than bytes have come;
// once the time has passed decidesAt(), next() hands out everything held
// (only a UTF-8 character short of a byte, which has no deadline, may wait,
// and anything while more bytes are said to be waiting);
// and the bytes held stay within a key's worth, however long the sequence
// they belong to.
//
// fuzz-max-len: 4096 (a few hundred bursts)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"

namespace {

using tarnova::Key;
using tarnova::KeyDecoder;
using tarnova::fuzz::require;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDelays[] = {0ms, 1ms, 25ms, 100ms};
// A sequence waiting for its next byte holds at most a key and what starts
// it (ESC ESC, an X10 report's bytes); one being swallowed holds nothing.
constexpr std::size_t kMostHeld = KeyDecoder::kLongestKey + 4;
// Bytes that go on a UTF-8 character wait however late they come: at most
// an ESC (Alt) and three bytes of a four-byte character.
constexpr std::size_t kMostWithoutDeadline = 4;
constexpr std::size_t kEndlessBytes = 8192;
constexpr std::size_t kEndlessBurst = 512;

class Run {
 public:
  Run(KeyDecoder::Encoding encoding, std::chrono::milliseconds delay) : decoder_(encoding, delay), delay_(delay) {
    // As a terminal's key database adds them.
    decoder_.addSequence(
        "\x1b"
        "D",
        Key::of(Key::Code::Left));
    decoder_.addSequence("\x1b[11^", Key::of(Key::Code::Home));
  }

  void wait(std::uint8_t gap) {
    if ((gap & 0x80) != 0) {
      if (const std::optional<KeyDecoder::Time> decides = decoder_.decidesAt()) {
        now_ = std::max(now_, *decides);
        drain();
        require(decoder_.empty(), "bytes held after their deadline");
      }
    }
    const std::chrono::microseconds gaps[] = {0us, 0us, 1ms, delay_ / 2, delay_, delay_ + 1ms, 3 * delay_ + 1ms, 10s};
    now_ += gaps[gap % std::size(gaps)];
    drain();
  }

  void feed(std::string_view bytes, bool moreWaiting = false) {
    moreWaiting_ = moreWaiting;
    decoder_.feed(bytes, now_, moreWaiting);
    fed_ += bytes.size();
    drain();
    require(decoder_.bytesHeld() <= kMostHeld, "more than a key's worth of bytes held");
  }

  /// Long after the last byte: everything goes that has a deadline.
  void finish() {
    if (moreWaiting_) feed({});
    now_ += 1h;
    drain();
    if (!decoder_.empty()) {
      require(!decoder_.decidesAt().has_value(), "bytes held long after their deadline");
      require(decoder_.bytesHeld() <= kMostWithoutDeadline, "bytes held without a deadline that are no character");
    }
  }

 private:
  void drain() {
    while (const std::optional<Key> key = decoder_.next(now_)) {
      ++keys_;
      require(keys_ <= fed_, "more keys than bytes");
      require(key->code != Key::Code::EndOfInput && key->code != Key::Code::Interrupted, "a key no byte can make");
      require(key->code == Key::Code::Byte || key->byte == 0, "a function key carrying a byte");
    }
    // Whatever still waits has a deadline ahead of now, or none at all.
    if (const std::optional<KeyDecoder::Time> decides = decoder_.decidesAt()) {
      require(*decides > now_, "bytes held past a deadline that has come");
    } else if (!decoder_.empty() && !moreWaiting_) {
      require(decoder_.bytesHeld() <= kMostWithoutDeadline, "bytes held without a deadline that are no character");
    }
  }

  KeyDecoder decoder_;
  std::chrono::milliseconds delay_;
  KeyDecoder::Time now_{};
  std::size_t fed_ = 0;
  std::size_t keys_ = 0;
  bool moreWaiting_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t config = data[0];
  const auto encoding = (config & 0x04) != 0 ? KeyDecoder::Encoding::SingleByte : KeyDecoder::Encoding::Utf8;
  Run run(encoding, kDelays[config & 0x03]);
  std::size_t i = 1;
  while (i + 2 <= size) {
    run.wait(data[i]);
    const std::size_t length = std::min<std::size_t>(1 + data[i + 1] % 16, size - i - 2);
    i += 2;
    if (length == 0) break;
    run.feed({reinterpret_cast<const char*>(data + i), length}, (data[i - 2] & 0x40) != 0);
    i += length;
  }
  if ((config & 0x08) != 0) {
    // A string or a control sequence that never ends, all of it in one go.
    run.feed((config & 0x10) != 0 ? "\x1b]" : "\x1b[");
    const std::string burst(kEndlessBurst, (config & 0x10) != 0 ? 'x' : '1');
    for (std::size_t sent = 0; sent < kEndlessBytes; sent += burst.size()) run.feed(burst);
  }
  run.finish();
  return 0;
}
