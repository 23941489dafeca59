#pragma once
// The keys a terminal sends, decoded from its bytes as they arrive, whatever
// TERM says: characters in the locale's encoding, control keys, and escape
// sequences in all their usual forms (CSI "ESC [", SS3 "ESC O", the Linux
// console's "ESC [ [", X10 mouse reports, strings such as OSC), each taken
// whole as one key. A sequence that is no key of the editor, Alt with a key
// (ESC and that key), a character the screen has no glyph for and a byte the
// locale cannot decode all become one key with no function (a bell).
//
// An Escape stands alone when nothing follows it within the escape delay;
// bytes that follow within the delay of the byte before them belong to the
// same sequence, and so do bytes that arrived together, whatever the delay
// (even none): the delay only decides when nothing more has come. It is
// judged by when the bytes arrived, so keys typed
// ahead while the program was busy decode as they were typed. Two Escapes in
// a row are Escape pressed twice unless a sequence follows the second (Alt
// with a cursor key), so a run of them costs no more than one at a time. The
// bytes that go on a UTF-8 character can be nothing else: they are waited
// for however late they come.
//
// A sequence longer than any key (a long OSC or DCS string, a control
// sequence with a great many parameters) is swallowed as it comes: its bytes
// go as they arrive, none of them kept, however long it is.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/keyboard.h"

namespace tarnova {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  /// How the locale's characters are encoded: UTF-8, or one byte each
  /// (decoded with btowc, so in the C locale only ASCII is a character).
  enum class Encoding { Utf8, SingleByte };
  static constexpr std::chrono::milliseconds kDefaultEscapeDelay{100};
  /// No key of the editor or of a key database is longer than this; a
  /// sequence that is, is no key, and is swallowed as it comes instead of
  /// being kept.
  static constexpr std::size_t kLongestKey = 32;

  KeyDecoder(Encoding encoding, std::chrono::milliseconds escapeDelay);

  /// The escape delay ESCDELAY asks for (milliseconds), or the default.
  static std::chrono::milliseconds escapeDelayFrom(const char* value);

  /// A sequence this terminal's key database names, recognised besides the
  /// usual forms (for instance vt52's "ESC D" for Left).
  void addSequence(std::string bytes, Key key);

  /// Bytes the terminal sent, read at `when`. `moreWaiting`: more bytes had
  /// arrived already after these (a reader that takes them one at a time):
  /// they belong to the key being read whatever the delay, so nothing held
  /// is decided on for want of a byte until the next feed, whose bytes count
  /// as arrived with these.
  void feed(std::string_view bytes, Time when, bool moreWaiting = false);
  /// The next whole key, if the bytes held make one by `now`.
  std::optional<Key> next(Time now);
  /// When the bytes held, which may still be the start of a longer key, will
  /// be decided on if nothing more arrives; nothing when no bytes wait, and
  /// while more bytes are waiting to be fed.
  std::optional<Time> decidesAt() const;
  bool empty() const { return bytes_.empty() && !swallowing_; }
  /// Whether the keys come from a bracketed paste: its start marker
  /// (ESC [ 200 ~) was decoded, and its end marker not yet. Both are keys
  /// with no function, whoever turned the terminal's paste mode on.
  bool inPaste() const { return inPaste_; }
  /// How many bytes wait to be decoded: never much more than a key's worth,
  /// however long the sequence they belong to.
  std::size_t bytesHeld() const { return bytes_.size(); }

 private:
  struct Arrived {
    std::uint8_t byte;
    Time when;
  };
  /// What a sequence too long to be a key is, for where it ends.
  enum class Swallow { None, String, ControlSequence };
  /// A key made of the first `length` bytes held, or the need to wait. A
  /// wait on a sequence too long to be a key says so: its first `length`
  /// bytes can go, and the rest of it is swallowed as it comes.
  struct Parsed {
    bool wait = false;
    std::size_t length = 0;
    Key key = Key::of(Key::Code::Unbound);
    Swallow swallow = Swallow::None;
    bool intermediates = false;                  // a control sequence's intermediate bytes came
    std::optional<bool> pasting = std::nullopt;  // a bracketed paste's start (true) or end marker
  };
  /// The sequence being swallowed: what it is, when its last byte came.
  struct Swallowing {
    Swallow kind;
    Time last;
    bool intermediates;
  };
  enum class Ahead { Byte, Gap, Wait };

  /// Whether byte `i` belongs to the key being read: it is there and came
  /// within the delay of the one before (Byte), it came too late or will
  /// have by `now` (Gap), or it may still come (Wait).
  Ahead ahead(std::size_t i, Time now) const;
  /// Whether nothing came within the delay after `last`, as of `now`.
  bool nothingCameBy(Time last, Time now) const;
  /// Nothing when byte `i` belongs to the key being read; otherwise what the
  /// key is for now: `onGap` when the byte came too late or will have,
  /// `onWait` while it may still come.
  std::optional<Parsed> unlessThere(std::size_t i, Time now, const Parsed& onGap, const Parsed& onWait) const;
  /// The same, waiting on a key that is not too long yet.
  std::optional<Parsed> unlessThere(std::size_t i, Time now, const Parsed& onGap) const;
  /// The wait for the byte after [start, end): a sequence already too long
  /// to be a key says it can go, and of which `kind` its rest is.
  static Parsed waitFor(std::size_t start, std::size_t end, Swallow kind, bool intermediates);
  Parsed parseFrom(std::size_t start, Time now) const;
  Parsed parseEscape(std::size_t start, Time now) const;
  Parsed parseControlSequence(std::size_t start, Time now) const;
  Parsed parseShift3(std::size_t start, Time now) const;
  Parsed parseString(std::size_t start, Time now) const;
  Parsed parseCharacter(std::size_t start) const;
  /// The rest of a sequence being swallowed: its one key once it has ended.
  std::optional<Key> swallow(Time now);
  std::optional<Key> endSwallowing();
  void drop(std::size_t count);
  /// A sequence of the key database, by its bytes.
  std::optional<Key> known(std::size_t start, std::size_t length) const;

  Encoding encoding_;
  std::chrono::milliseconds escapeDelay_;
  std::deque<Arrived> bytes_;
  std::optional<Swallowing> swallowing_;
  bool moreWaiting_ = false;  // the last feed said more bytes had come after it
  Time lastFed_{};            // when the bytes of the last feed arrived
  bool inPaste_ = false;
  std::vector<std::pair<std::string, Key>> sequences_;
};

}  // namespace tarnova
