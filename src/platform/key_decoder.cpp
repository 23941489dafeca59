#include "platform/key_decoder.h"

#include <cstdlib>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace tarnova {

namespace {

using C = Key::Code;

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCancel = 0x18;
constexpr std::uint8_t kSubstitute = 0x1a;

Key unbound() { return Key::of(C::Unbound); }

bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }
bool isParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3f; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }

Key controlKey(std::uint8_t b) {
  switch (b) {
    case '\r':
    case '\n':
      return Key::of(C::Enter);
    case 8:
    case 127:
      return Key::of(C::Backspace);
    case 1:
      return Key::of(C::Home);  // Ctrl-A
    case 5:
      return Key::of(C::End);  // Ctrl-E
    case 11:
      return Key::of(C::EraseToEnd);  // Ctrl-K
    case 21:
      return Key::of(C::Escape);  // Ctrl-U: erase the answer
    case 23:
      return Key::of(C::EraseWord);  // Ctrl-W
    case 12:
      return Key::of(C::Repaint);  // Ctrl-L
    case 3:
      return Key::of(C::Break);  // Ctrl-C, when it arrives as a byte
    case '\t':
      return Key::typed('\t');
    default:
      break;
  }
  if (b >= 32 && b < 127) return Key::typed(b);
  return unbound();  // Ctrl-S, Ctrl-Q and the other control keys do nothing
}

Key glyphKey(char32_t character) {
  if (const auto byte = cp437FromGlyph(character)) return Key::typed(*byte);
  return unbound();  // no screen byte shows it
}

// The editor's keys among the control sequences "ESC [ params final".
Key controlSequenceKey(std::string_view params, std::uint8_t final) {
  switch (final) {
    case '~':
      if (params == "1" || params == "7") return Key::of(C::Home);
      if (params == "4" || params == "8") return Key::of(C::End);
      if (params == "2") return Key::of(C::Insert);
      if (params == "3") return Key::of(C::Delete);
      break;
    case '^':  // rxvt's Ctrl keys; its Shift keys end in '$', Ctrl-Shift in '@'
      if (params == "8") return Key::of(C::EraseToEnd);  // Ctrl-End
      break;
    case 'F':
      if (params.empty()) return Key::of(C::End);
      if (params == "1;5") return Key::of(C::EraseToEnd);  // Ctrl-End
      break;
    case 'H':
      if (params.empty()) return Key::of(C::Home);
      break;
    case 'D':
      if (params.empty()) return Key::of(C::Left);
      break;
    case 'C':
      if (params.empty()) return Key::of(C::Right);
      break;
    default:
      break;
  }
  return unbound();
}

// "ESC O final": cursor keys in application mode and the numeric keypad.
Key shift3Key(std::uint8_t final) {
  switch (final) {
    case 'H':
      return Key::of(C::Home);
    case 'F':
      return Key::of(C::End);
    case 'D':
      return Key::of(C::Left);
    case 'C':
      return Key::of(C::Right);
    case 'M':
      return Key::of(C::Enter);  // the keypad's Enter
    case 'X':
      return Key::typed('=');
    default:
      break;
  }
  // The keypad's * + , - . / and digits.
  if (final >= 'j' && final <= 'y') return Key::typed(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j']));
  return unbound();
}

}  // namespace

KeyDecoder::KeyDecoder(Encoding encoding, std::chrono::milliseconds escapeDelay)
    : encoding_(encoding), escapeDelay_(escapeDelay) {}

std::chrono::milliseconds KeyDecoder::escapeDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultEscapeDelay;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return kDefaultEscapeDelay;
  return std::chrono::milliseconds(ms);
}

void KeyDecoder::addSequence(std::string bytes, Key key) {
  if (bytes.size() >= 2 && bytes.size() <= kLongestKey && static_cast<std::uint8_t>(bytes[0]) == kEscape) {
    sequences_.emplace_back(bytes, key);
  }
}

void KeyDecoder::feed(std::string_view bytes, Time when, bool moreWaiting) {
  // Bytes that were waiting already at the last feed arrived by then.
  if (moreWaiting_) when = lastFed_;
  for (char c : bytes) bytes_.push_back({static_cast<std::uint8_t>(c), when});
  lastFed_ = when;
  moreWaiting_ = moreWaiting;
}

bool KeyDecoder::nothingCameBy(Time last, Time now) const { return !moreWaiting_ && now - last >= escapeDelay_; }

std::optional<KeyDecoder::Time> KeyDecoder::decidesAt() const {
  // Bytes already waiting decide first, whatever the time.
  if (moreWaiting_) return std::nullopt;
  if (bytes_.empty()) {
    if (swallowing_) return swallowing_->last + escapeDelay_;
    return std::nullopt;
  }
  const Time deadline = bytes_.back().when + escapeDelay_;
  // A character still short of a byte waits for it without a deadline.
  if (!swallowing_ && parseFrom(0, deadline).wait) return std::nullopt;
  return deadline;
}

std::optional<Key> KeyDecoder::next(Time now) {
  if (swallowing_) return swallow(now);
  if (bytes_.empty()) return std::nullopt;
  const Parsed parsed = parseFrom(0, now);
  if (parsed.wait) {
    if (parsed.swallow == Swallow::None) return std::nullopt;
    // Too long to be a key: what came of it goes now, the rest as it comes.
    swallowing_ = Swallowing{parsed.swallow, bytes_[parsed.length - 1].when, parsed.intermediates};
    drop(parsed.length);
    return swallow(now);
  }
  drop(parsed.length);
  if (parsed.pasting) inPaste_ = *parsed.pasting;
  return parsed.key;
}

void KeyDecoder::drop(std::size_t count) { bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(count)); }

std::optional<Key> KeyDecoder::endSwallowing() {
  swallowing_.reset();
  return unbound();
}

std::optional<Key> KeyDecoder::swallow(Time now) {
  Swallowing& s = *swallowing_;
  while (!bytes_.empty()) {
    const Arrived a = bytes_.front();
    // Cut short by a pause: what came after it is read afresh.
    if (a.when - s.last > escapeDelay_) return endSwallowing();
    if (s.kind == Swallow::String) {
      if (a.byte == kEscape) {
        // ST (ESC \) ends the string; any other ESC ends it and starts what follows.
        if (bytes_.size() < 2) {
          if (nothingCameBy(a.when, now)) return endSwallowing();
          return std::nullopt;
        }
        if (bytes_[1].byte == '\\' && bytes_[1].when - a.when <= escapeDelay_) drop(2);
        return endSwallowing();
      }
      drop(1);
      s.last = a.when;
      if (a.byte == kBell || a.byte == kCancel || a.byte == kSubstitute) return endSwallowing();
      continue;
    }
    const bool parameter = isParameter(a.byte) && !s.intermediates;
    if (!parameter && !isIntermediate(a.byte)) {
      // A final byte ends the sequence; any other byte ends it and is read afresh.
      if (isFinal(a.byte)) drop(1);
      return endSwallowing();
    }
    if (!parameter) s.intermediates = true;
    drop(1);
    s.last = a.when;
  }
  if (nothingCameBy(s.last, now)) return endSwallowing();
  return std::nullopt;
}

KeyDecoder::Ahead KeyDecoder::ahead(std::size_t i, Time now) const {
  if (i < bytes_.size()) return bytes_[i].when - bytes_[i - 1].when > escapeDelay_ ? Ahead::Gap : Ahead::Byte;
  return nothingCameBy(bytes_[i - 1].when, now) ? Ahead::Gap : Ahead::Wait;
}

std::optional<KeyDecoder::Parsed> KeyDecoder::unlessThere(std::size_t i, Time now, const Parsed& onGap,
                                                          const Parsed& onWait) const {
  switch (ahead(i, now)) {
    case Ahead::Wait:
      return onWait;
    case Ahead::Gap:
      return onGap;
    case Ahead::Byte:
      break;
  }
  return std::nullopt;
}

std::optional<KeyDecoder::Parsed> KeyDecoder::unlessThere(std::size_t i, Time now, const Parsed& onGap) const {
  return unlessThere(i, now, onGap, Parsed{true});
}

KeyDecoder::Parsed KeyDecoder::parseFrom(std::size_t start, Time now) const {
  const std::uint8_t b = bytes_[start].byte;
  if (b == kEscape) {
    Parsed parsed = parseEscape(start, now);
    if (!parsed.wait) {
      if (const std::optional<Key> key = known(start, parsed.length)) parsed.key = *key;
    }
    return parsed;
  }
  if (b < 0x80) return {false, 1, controlKey(b)};
  return parseCharacter(start);
}

KeyDecoder::Parsed KeyDecoder::parseEscape(std::size_t start, Time now) const {
  const Parsed loneEscape{false, 1, Key::of(C::Escape)};
  if (const auto missing = unlessThere(start + 1, now, loneEscape)) return *missing;
  switch (bytes_[start + 1].byte) {
    case '[':
      return parseControlSequence(start, now);
    case 'O':
      return parseShift3(start, now);
    case 'P':  // DCS
    case ']':  // OSC
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      return parseString(start, now);
    default:
      break;
  }
  if (bytes_[start + 1].byte == kEscape) {
    // Escape pressed twice, unless a sequence follows the second (Alt with a
    // cursor key): only then are both one key. So each ESC of a long run of
    // them is decided on its own.
    if (const auto missing = unlessThere(start + 2, now, loneEscape)) return *missing;
    const std::uint8_t third = bytes_[start + 2].byte;
    if (third != '[' && third != 'O') return loneEscape;
    // A sequence follows the second ESC, so this goes no deeper.
    const Parsed inner = parseEscape(start + 1, now);
    if (inner.wait)
      return {true, inner.swallow == Swallow::None ? 0 : 1 + inner.length, unbound(), inner.swallow,
              inner.intermediates};
    return {false, 1 + inner.length, unbound()};
  }
  // Alt with a key: ESC, then that key, both one key with no function.
  const Parsed inner = parseFrom(start + 1, now);
  if (inner.wait) return {true};
  return {false, 1 + inner.length, unbound()};
}

KeyDecoder::Parsed KeyDecoder::parseControlSequence(std::size_t start, Time now) const {
  std::size_t i = start + 2;
  auto cut = [&](std::size_t end) { return Parsed{false, end - start, unbound()}; };
  if (const auto missing = unlessThere(i, now, cut(i))) return *missing;  // Alt-[
  if (bytes_[i].byte == '[') {
    // The Linux console's function keys: ESC [ [ A to E.
    if (const auto missing = unlessThere(i + 1, now, cut(i + 1))) return *missing;
    return isFinal(bytes_[i + 1].byte) ? cut(i + 2) : cut(i + 1);
  }
  std::string params;
  while (i < bytes_.size() && ahead(i, now) == Ahead::Byte && isParameter(bytes_[i].byte)) {
    if (params.size() <= kLongestKey) params += static_cast<char>(bytes_[i].byte);
    ++i;
  }
  // rxvt's shifted keys end in "$" (ESC [ 7 $ is Shift-Home), an
  // intermediate byte anywhere else: after plain digits it ends the key.
  if (i < bytes_.size() && ahead(i, now) == Ahead::Byte && bytes_[i].byte == '$' && !params.empty() &&
      params.find_first_not_of("0123456789") == std::string::npos) {
    return {false, i + 1 - start, controlSequenceKey(params, '$')};
  }
  bool intermediates = false;
  while (i < bytes_.size() && ahead(i, now) == Ahead::Byte && isIntermediate(bytes_[i].byte)) {
    intermediates = true;
    ++i;
  }
  // Cut short, what came is swallowed; too long to wait for, it goes as it comes.
  if (const auto missing = unlessThere(i, now, cut(i), waitFor(start, i, Swallow::ControlSequence, intermediates))) {
    return *missing;
  }
  const std::uint8_t final = bytes_[i].byte;
  // A byte that cannot be in a sequence ends it, and is read afresh.
  if (!isFinal(final)) return cut(i);
  ++i;
  if (final == 'M' && params.empty() && !intermediates) {
    // An X10 mouse report: three bytes of button and position follow.
    for (std::size_t k = 0; k < 3; ++k, ++i) {
      if (const auto missing = unlessThere(i, now, cut(i))) return *missing;
    }
    return cut(i);
  }
  if (intermediates) return cut(i);
  Parsed parsed{false, i - start, controlSequenceKey(params, final)};
  if (final == '~' && (params == "200" || params == "201")) parsed.pasting = params == "200";
  return parsed;
}

KeyDecoder::Parsed KeyDecoder::parseShift3(std::size_t start, Time now) const {
  std::size_t i = start + 2;
  auto cut = [&](std::size_t end) { return Parsed{false, end - start, unbound()}; };
  bool params = false;
  while (i < bytes_.size() && ahead(i, now) == Ahead::Byte && isParameter(bytes_[i].byte)) {
    params = true;
    ++i;
  }
  // Alt-O, or a sequence cut short.
  if (const auto missing = unlessThere(i, now, cut(i), waitFor(start, i, Swallow::ControlSequence, false))) {
    return *missing;
  }
  const std::uint8_t final = bytes_[i].byte;
  if (!isFinal(final)) return cut(i);
  return {false, i + 1 - start, params ? unbound() : shift3Key(final)};
}

KeyDecoder::Parsed KeyDecoder::parseString(std::size_t start, Time now) const {
  // Up to BEL or ST (ESC \), as long as the bytes keep coming; once too long
  // to be a key, the rest is swallowed as it comes (see swallow).
  auto cut = [&](std::size_t end) { return Parsed{false, end - start, unbound()}; };
  for (std::size_t i = start + 2;; ++i) {
    if (const auto missing = unlessThere(i, now, cut(i), waitFor(start, i, Swallow::String, false))) return *missing;
    const std::uint8_t b = bytes_[i].byte;
    if (b == kBell || b == kCancel || b == kSubstitute) return cut(i + 1);  // BEL ends it, CAN and SUB cancel it
    if (b == kEscape) {
      if (const auto missing = unlessThere(i + 1, now, cut(i), waitFor(start, i, Swallow::String, false))) {
        return *missing;
      }
      return bytes_[i + 1].byte == '\\' ? cut(i + 2) : cut(i);
    }
  }
}

KeyDecoder::Parsed KeyDecoder::waitFor(std::size_t start, std::size_t end, Swallow kind, bool intermediates) {
  if (end - start <= kLongestKey) return Parsed{true};
  return {true, end - start, unbound(), kind, intermediates};
}

KeyDecoder::Parsed KeyDecoder::parseCharacter(std::size_t start) const {
  const std::uint8_t lead = bytes_[start].byte;
  if (encoding_ == Encoding::SingleByte) {
    const std::wint_t character = std::btowc(lead);
    return {false, 1, character == WEOF ? unbound() : glyphKey(static_cast<char32_t>(character))};
  }
  char held[4];
  std::size_t count = 0;
  for (; count < sizeof held && start + count < bytes_.size(); ++count)
    held[count] = static_cast<char>(bytes_[start + count].byte);
  const Utf8Step step = decodeUtf8({held, count});
  switch (step.kind) {
    case Utf8Step::Kind::Character:
      return {false, step.length, glyphKey(step.code)};
    case Utf8Step::Kind::Incomplete:
      // A byte that goes on a character can be nothing else, so it is waited
      // for however late it comes (a character split over a slow link).
      return {true};
    case Utf8Step::Kind::Invalid:
      break;
  }
  // A byte that cannot start a character, or a character cut short, is one
  // key with no function; what follows it is read afresh.
  return {false, 1, unbound()};
}

std::optional<Key> KeyDecoder::known(std::size_t start, std::size_t length) const {
  for (const auto& [sequence, key] : sequences_) {
    if (sequence.size() != length) continue;
    bool same = true;
    for (std::size_t k = 0; k < length && same; ++k)
      same = static_cast<std::uint8_t>(sequence[k]) == bytes_[start + k].byte;
    if (same) return key;
  }
  return std::nullopt;
}

}  // namespace tarnova
