// The key decoder on byte sequences as terminals send them: every usual form
// of the editor's keys, sequences that are no key taken whole however long,
// Alt keys, runs of Escapes, characters in UTF-8 and single-byte locales, and
// the escape delay judged by when the bytes arrived.

#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarnova {

// Keys in failure messages, by name.
void PrintTo(const Key& key, std::ostream* os) {
  // The code's number is the index here, so the names must stand in the order of the enumerators
  // of Key::Code. A code added or moved there without the same change here prints a wrong name or
  // reads past the end of the table.
  static const char* const kNames[] = {"Byte",  "Enter",      "Backspace",   "Delete",    "Left",   "Right",
                                       "Home",  "End",        "EraseToEnd",  "EraseWord", "Escape", "Insert",
                                       "Break", "EndOfInput", "Interrupted", "Unbound",   "Repaint"};
  // Only a Byte key carries a value worth showing. It is printed through int because a uint8_t
  // would be streamed as a raw character: the key for byte 130 reads "typed 130".
  if (key.code == Key::Code::Byte) {
    *os << "typed " << static_cast<int>(key.byte);
  } else {
    *os << kNames[static_cast<int>(key.code)];
  }
}

namespace {

using C = Key::Code;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Time = KeyDecoder::Time;

// A value-initialised time point, used as a fixed origin. The times handed to the decoder are
// offsets from it, so the tests never read a clock or sleep, and a wait of seconds costs nothing.
const Time kStart{};

/// Bytes that arrive `at` milliseconds after the start.
struct Burst {
  // A std::string, so that a burst can hold a NUL byte. Such a burst needs the s suffix on its
  // literal, as in the case of Ctrl-S and Ctrl-Q: a plain literal would end before the \x00 and
  // one bell would be missing.
  std::string bytes;
  int at = 0;
};

// One row of the table below. The parameterised test builds a new decoder for each row, so no row
// sees bytes or paste state left by another.
struct DecodeCase {
  const char* what;
  // In order of arrival: decodeAll takes the time of the last burst as the end of the input.
  std::vector<Burst> bursts;
  std::vector<Key> keys;  // decoded by long after the last byte
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failing case would be reported by its contents, thousands of bytes for
// the long strings, and not by its name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

// Decoded as a terminal's reader does: the keys each burst completes are
// taken when it arrives, and the rest long after the last byte.
std::vector<Key> decodeAll(KeyDecoder& decoder, const std::vector<Burst>& bursts) {
  std::vector<Key> keys;
  for (const Burst& b : bursts) {
    const Time when = kStart + std::chrono::milliseconds(b.at);
    // Without the third argument nothing is said to follow these bytes, so an unfinished sequence
    // at their end starts waiting from `when`. Taking the keys before the next feed matters: an
    // Escape whose delay is over must be settled by time and not by what comes later.
    decoder.feed(b.bytes, when);
    while (const std::optional<Key> key = decoder.next(when)) keys.push_back(*key);
  }
  // Ten seconds is far beyond the longest delay used here, 100 ms, so a held Escape or unfinished
  // sequence has to be decided. The test for an empty list keeps back() from being called on an
  // empty vector.
  const Time later = kStart + std::chrono::milliseconds(bursts.empty() ? 0 : bursts.back().at) + 10s;
  while (const std::optional<Key> key = decoder.next(later)) keys.push_back(*key);
  // A character still short of a byte has no deadline and would remain held, which fails here.
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(decoder.empty());
  return keys;
}

// `bytes` coming one at a time, a millisecond apart from `at` on, as a slow
// link or a reader that takes one byte at a time delivers them.
std::vector<Burst> trickle(const std::string& bytes, int at = 0) {
  std::vector<Burst> bursts;
  // "\x1b[D" becomes Escape at 0, "[" at 1 and "D" at 2 ms. A string of thousands of bytes thus
  // takes seconds in all with gaps of 1 ms, which shows that the delay counts from the latest byte
  // and not from the first.
  for (char c : bytes) bursts.push_back({std::string(1, c), at++});
  return bursts;
}

// Adds one late burst to a trickle. Its time is counted from the start, not from the end of the
// trickle: four bytes and 300 'z' arrive at 0 to 303 ms, so an "x" at 1000 comes after a pause of
// 697 ms.
std::vector<Burst> operator+(std::vector<Burst> first, const Burst& then) {
  first.push_back(then);
  return first;
}

// The cast keeps a character above 127 from turning negative where plain char is signed.
Key typed(char c) { return Key::typed(static_cast<std::uint8_t>(c)); }
Key key(C code) { return Key::of(code); }
// What input that is no key of the editor decodes to. A whole sequence gives one, however long,
// and so does a valid character without a glyph, but a malformed character gives one for each of
// its bytes: C0 AF is two bells.
const Key kBell = Key::of(C::Unbound);

class Utf8Keys : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Keys, DecodeAsTheEditorsKeys) {
  const DecodeCase& c = GetParam();
  // The times in the table are chosen around this delay. Escape at 0, "[" at 60 and "4~" at 120 ms
  // still make End, since no gap exceeds 100 ms, while "[D" coming 150 ms after Escape is two
  // typed characters.
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  EXPECT_EQ(decodeAll(decoder, c.bursts), c.keys) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Keys,
    ::testing::Values(
        DecodeCase{"plain characters", {{"aZ~ "}}, {typed('a'), typed('Z'), typed('~'), typed(' ')}},
        DecodeCase{"control keys", {{"\r\n\x7f\x08\x01\x05\x0b\x15\x17\x0c\x03\t"}},
                   {key(C::Enter), key(C::Enter), key(C::Backspace), key(C::Backspace), key(C::Home), key(C::End),
                    key(C::EraseToEnd), key(C::Escape), key(C::EraseWord), key(C::Repaint), key(C::Break), typed('\t')}},
        DecodeCase{"Ctrl-S, Ctrl-Q and other control keys do nothing", {{"\x13\x11\x02\x00"s}},
                   {kBell, kBell, kBell, kBell}},
        DecodeCase{"Home in every form", {{"\x1b[1~\x1b[H\x1bOH\x1b[7~"}},
                   {key(C::Home), key(C::Home), key(C::Home), key(C::Home)}},
        DecodeCase{"End in every form", {{"\x1b[4~\x1b[F\x1bOF\x1b[8~"}},
                   {key(C::End), key(C::End), key(C::End), key(C::End)}},
        DecodeCase{"Insert and Delete", {{"\x1b[2~\x1b[3~"}}, {key(C::Insert), key(C::Delete)}},
        DecodeCase{"Ctrl-End of xterm and of rxvt", {{"\x1b[1;5F\x1b[8^"}},
                   {key(C::EraseToEnd), key(C::EraseToEnd)}},
        DecodeCase{"rxvt's shifted keys end at $", {{"\x1b[7$\x1b[8$\x1b[2$\x1b[3$" "x"}},
                   {kBell, kBell, kBell, kBell, typed('x')}},
        DecodeCase{"rxvt's shifted key, then a key within the delay", {{"\x1b[7$", 0}, {"x", 20}},
                   {kBell, typed('x')}},
        DecodeCase{"rxvt's Ctrl and Ctrl-Shift keys", {{"\x1b[7^\x1b[8^\x1b[3^\x1b[7@\x1b[2@" "x"}},
                   {kBell, key(C::EraseToEnd), kBell, kBell, kBell, typed('x')}},
        DecodeCase{"a $ after other parameters is an intermediate", {{"\x1b[?1;2$y" "x\x1b[1;2$y" "z"}},
                   {kBell, typed('x'), kBell, typed('z')}},
        DecodeCase{"arrows in both modes", {{"\x1b[D\x1bOD\x1b[C\x1bOC"}},
                   {key(C::Left), key(C::Left), key(C::Right), key(C::Right)}},
        DecodeCase{"up and down do nothing", {{"\x1b[A\x1bOB"}}, {kBell, kBell}},
        DecodeCase{"function keys, PageUp, Ctrl-Left, Shift-F1", {{"\x1bOP\x1b[15~\x1b[5~\x1b[1;5D\x1b[1;2P\x1bO2P"}},
                   {kBell, kBell, kBell, kBell, kBell, kBell}},
        DecodeCase{"the Linux console's F1", {{"\x1b[[A" "x"}}, {kBell, typed('x')}},
        DecodeCase{"focus events", {{"\x1b[I\x1b[O"}}, {kBell, kBell}},
        DecodeCase{"an X10 mouse report, its three bytes included", {{"\x1b[M !!" "a"}}, {kBell, typed('a')}},
        DecodeCase{"an X10 report whose bytes look like keys", {{"\x1b[M\x1b[D" "a"}}, {kBell, typed('a')}},
        DecodeCase{"an SGR mouse report", {{"\x1b[<0;12;5M" "b"}}, {kBell, typed('b')}},
        DecodeCase{"bracketed paste markers", {{"\x1b[200~hi\x1b[201~"}}, {kBell, typed('h'), typed('i'), kBell}},
        DecodeCase{"an OSC string up to BEL, and up to ST", {{"\x1b]11;rgb:0/0/0\x07" "c\x1b]2;t\x1b\\" "d"}},
                   {kBell, typed('c'), kBell, typed('d')}},
        DecodeCase{"an OSC string longer than any key, at once", {{"\x1b]0;" + std::string(5000, 'x') + "\x07" "c"}},
                   {kBell, typed('c')}},
        DecodeCase{"an OSC string longer than any key, byte by byte",
                   trickle("\x1b]0;" + std::string(20000, 'x') + "\x07" "c"), {kBell, typed('c')}},
        DecodeCase{"a long DCS string up to ST, then a key",
                   trickle("\x1bP" + std::string(300, 'q') + "\x1b\\\x1b[D"), {kBell, key(C::Left)}},
        DecodeCase{"a long string cut short by ESC, which starts the next key",
                   trickle("\x1b]" + std::string(300, 'y') + "\x1b[D"), {kBell, key(C::Left)}},
        DecodeCase{"a long string cut short by a pause",
                   trickle("\x1b]2;" + std::string(300, 'z')) + Burst{"x", 1000}, {kBell, typed('x')}},
        DecodeCase{"a long string cut short by a pause at its ESC",
                   trickle("\x1b_" + std::string(300, 'z') + "\x1b") + Burst{"\\", 1000},
                   {kBell, key(C::Escape), typed('\\')}},
        DecodeCase{"a control sequence longer than any key",
                   trickle("\x1b[" + std::string(5000, '1') + "D" "e"), {kBell, typed('e')}},
        DecodeCase{"a long control sequence with intermediates",
                   trickle("\x1b[" + std::string(50, ';') + "  q" "e"), {kBell, typed('e')}},
        DecodeCase{"a long control sequence ended by a byte that is no part of it",
                   trickle("\x1b[" + std::string(50, '2') + "\r"), {kBell, key(C::Enter)}},
        DecodeCase{"a long control sequence cut short by a pause",
                   trickle("\x1bO" + std::string(40, '1')) + Burst{"D", 900}, {kBell, typed('D')}},
        DecodeCase{"a keypad in application mode", {{"\x1bOp\x1bOy\x1bOk\x1bOM"}},
                   {typed('0'), typed('9'), typed('+'), key(C::Enter)}},
        DecodeCase{"Alt with a letter", {{"\x1b" "a" "b"}}, {kBell, typed('b')}},
        DecodeCase{"Alt-Enter neither ends nor erases", {{"\x1b\r\x1b\x7f"}}, {kBell, kBell}},
        DecodeCase{"Alt with an arrow", {{"\x1b\x1b[D"}}, {kBell}},
        DecodeCase{"Escape pressed twice", {{"\x1b\x1b"}}, {key(C::Escape), key(C::Escape)}},
        DecodeCase{"Escape pressed twice, then a letter", {{"\x1b\x1b" "a"}}, {key(C::Escape), kBell}},
        DecodeCase{"Escapes, then Alt with an arrow", {{"\x1b\x1b\x1b\x1b[D" "x"}},
                   {key(C::Escape), key(C::Escape), kBell, typed('x')}},
        DecodeCase{"Alt with a sequence too long to be a key",
                   trickle("\x1b\x1b[" + std::string(100, '1') + "D" "e"), {kBell, typed('e')}},
        DecodeCase{"Alt with a character of two bytes", {{"\x1b\xc3\xa9" "e"}}, {kBell, typed('e')}},
        DecodeCase{"a lone Escape", {{"\x1b"}}, {key(C::Escape)}},
        DecodeCase{"Escape, then a letter a second later", {{"\x1b", 0}, {"x", 1000}}, {key(C::Escape), typed('x')}},
        DecodeCase{"a sequence split within the delay", {{"\x1b", 0}, {"[", 60}, {"4~", 120}}, {key(C::End)}},
        DecodeCase{"a sequence split after the delay", {{"\x1b", 0}, {"[D", 150}},
                   {key(C::Escape), typed('['), typed('D')}},
        DecodeCase{"a sequence cut short is swallowed", {{"\x1b[1;", 0}, {"x", 500}}, {kBell, typed('x')}},
        DecodeCase{"a control byte ends a sequence and counts itself", {{"\x1b[1\r"}}, {kBell, key(C::Enter)}},
        DecodeCase{"characters with glyphs", {{"\xc3\xa9\xe2\x95\x94\xc2\xa0"}},
                   {Key::typed(130), Key::typed(201), Key::typed(255)}},
        DecodeCase{"a character without a glyph", {{"\xe4\xb8\xad" "a"}}, {kBell, typed('a')}},
        DecodeCase{"an invalid byte loses nothing after it", {{"\xe9" "ab"}}, {kBell, typed('a'), typed('b')}},
        DecodeCase{"a character cut short", {{"\xe2\x95" "a"}}, {kBell, kBell, typed('a')}},
        DecodeCase{"an overlong form", {{"\xc0\xaf" "a"}}, {kBell, kBell, typed('a')}},
        DecodeCase{"a character split over two reads", {{"\xc3", 0}, {"\xa9", 30}}, {Key::typed(130)}},
        DecodeCase{"a character split by more than the delay", {{"\xe2\x95", 0}, {"\x94", 700}},
                   {Key::typed(201)}},
        DecodeCase{"Alt with a character split by more than the delay", {{"\x1b\xc3", 0}, {"\xa9" "e", 500}},
                   {kBell, typed('e')}},
        DecodeCase{"a character cut short by a late key", {{"\xc3", 0}, {"a", 500}}, {kBell, typed('a')}}));
// clang-format on

TEST(KeyDecoder, ASingleByteLocaleDecodesByteByByte) {
  // In the C locale only ASCII is a character: a Latin-1 e-acute is one bell.
  KeyDecoder decoder(KeyDecoder::Encoding::SingleByte, 100ms);
  // The literal is split because a hex escape takes in every hex digit after it, and "a" is one:
  // "\xe9a" would be a single escape too large for a char.
  EXPECT_EQ(decodeAll(decoder, {{"\xe9"
                                 "a\x1b[4~"}}),
            (std::vector<Key>{kBell, typed('a'), key(C::End)}));
}

// Bytes of one write, taken by a reader one at a time: each fed with the
// time they arrived and whether more had come after it, the keys taken at
// once after each byte.
std::vector<Key> decodeAsRead(KeyDecoder& decoder, const std::string& bytes, Time when) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The flag is true for all but the last byte: true, true, false for "\x1b[D". It alone tells
    // the decoder that a held Escape is not yet the end, as the time is the same for each byte.
    decoder.feed(bytes.substr(i, 1), when, i + 1 < bytes.size());
    while (const std::optional<Key> key = decoder.next(when)) keys.push_back(*key);
  }
  return keys;
}

TEST(KeyDecoder, BytesThatArrivedTogetherAreOneKeyWhateverTheDelay) {
  // No delay at all is the hard case: a held Escape is then due at the very moment it is fed, and
  // only the word that more bytes follow keeps the sequence whole.
  for (const auto delay : {0ms, 1ms, 25ms, 100ms}) {
    KeyDecoder decoder(KeyDecoder::Encoding::Utf8, delay);
    // The "x" directly after the BEL shows that swallowing the string stops at its terminator and
    // takes no byte of the next key.
    EXPECT_EQ(decodeAsRead(decoder, "\x1b[D\x1b[1~\x1b[3~\x1bOH\x1b]2;t\x07x", kStart),
              (std::vector<Key>{key(C::Left), key(C::Home), key(C::Delete), key(C::Home), kBell, typed('x')}))
        << delay.count() << " ms";
    EXPECT_TRUE(decoder.empty());
    // Nothing waits past the last byte: an Escape alone is decided at once
    // when there is no delay.
    decoder.feed("\x1b", kStart + 1s);
    // The deadline itself counts as passed: the Escape is decided at exactly its arrival plus the
    // delay, which for 0 ms is the arrival.
    EXPECT_EQ(decoder.next(kStart + 1s + delay), key(C::Escape)) << delay.count() << " ms";
  }
}

TEST(KeyDecoder, WithoutADelayBytesThatCameApartAreKeysApart) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 0ms);
  // The Escape is taken at 0 ms, before "[D" is fed, so nothing is left for those two bytes to
  // continue and they are plain characters.
  EXPECT_EQ(decodeAll(decoder, {{"\x1b", 0}, {"[D", 1}}), (std::vector<Key>{key(C::Escape), typed('['), typed('D')}));
  // Fed one at a time with nothing said to follow, each decides at once.
  EXPECT_EQ(decodeAll(decoder, trickle("\x1b[D")), (std::vector<Key>{key(C::Escape), typed('['), typed('D')}));
}

TEST(KeyDecoder, MoreBytesWaitingHoldOffEveryDeadline) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 25ms);
  decoder.feed("\x1b", kStart, true);
  // No value means there is no moment to wait for: time alone will decide nothing until more bytes
  // are fed.
  EXPECT_EQ(decoder.decidesAt(), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 1s), std::nullopt);
  decoder.feed("[", kStart + 1s, true);
  EXPECT_EQ(decoder.next(kStart + 2s), std::nullopt);
  // The time is that of arrival and may lie before a time already asked about, here 1 s after a
  // question at 2 s. A reader that falls behind may therefore pass the true arrival times.
  decoder.feed("C", kStart + 1s);
  EXPECT_EQ(decoder.next(kStart + 2s), key(C::Right));
  // A string being swallowed goes on too.
  decoder.feed("\x1b]" + std::string(100, 'x'), kStart + 3s, true);
  EXPECT_EQ(decoder.next(kStart + 5s), std::nullopt);
  decoder.feed("\x07", kStart + 3s);
  // One bell for the whole string of 103 bytes: Escape, "]", 100 times "x" and the BEL.
  EXPECT_EQ(decoder.next(kStart + 5s), kBell);
  EXPECT_TRUE(decoder.empty());
}

TEST(KeyDecoder, KnowsWhenTheKeysComeFromABracketedPaste) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  // The steps run in order on one decoder, so the paste state carries over from each to the next.
  // "\x1b[20~" shares its first bytes with the paste markers and must leave the state alone.
  const struct {
    const char* bytes;
    std::vector<Key> keys;
    bool inPaste;
  } steps[] = {
      {"a", {typed('a')}, false},
      {"\x1b[201~", {kBell}, false},  // an end without a start
      {"\x1b[200~b\r", {kBell, typed('b'), key(C::Enter)}, true},
      {"\x1b[20~c", {kBell, typed('c')}, true},
      {"\x1b[201~", {kBell}, false},
  };
  for (const auto& step : steps) {
    // Fed and asked at the same instant, so each step must be decided by its bytes alone, with no
    // delay running out.
    decoder.feed(step.bytes, kStart);
    std::vector<Key> keys;
    while (const std::optional<Key> next = decoder.next(kStart)) keys.push_back(*next);
    EXPECT_EQ(keys, step.keys) << step.bytes;
    EXPECT_EQ(decoder.inPaste(), step.inPaste) << step.bytes;
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceOnlyForTheDelay) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  decoder.feed("\x1b[", kStart);
  EXPECT_EQ(decoder.next(kStart + 50ms), std::nullopt);
  EXPECT_EQ(decoder.decidesAt(), kStart + 100ms);
  decoder.feed("D", kStart + 80ms);
  // The last byte completes the sequence, so the key comes at once, 20 ms before the deadline.
  EXPECT_EQ(decoder.next(kStart + 80ms), key(C::Left));
  decoder.feed("\x1b", kStart + 200ms);
  // 99 ms after the Escape arrived it may still begin a sequence; one millisecond later it is a
  // key of its own.
  EXPECT_EQ(decoder.next(kStart + 299ms), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 300ms), key(C::Escape));
  EXPECT_TRUE(decoder.empty());
}

TEST(KeyDecoder, ARunOfEscapesOfAnyLengthIsThatManyEscapes) {
  // As a paste of them delivers: far more than any call stack is deep.
  constexpr std::size_t kCount = 1'000'000;
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  decoder.feed(std::string(kCount, '\x1b'), kStart);
  std::size_t escapes = 0;
  // Asked a second after arrival, past the delay, so the last Escape can no longer be the start of
  // a sequence or of an Alt key.
  while (const std::optional<Key> next = decoder.next(kStart + 1s)) {
    // Fatal, so that a wrong key ends the test at once and does not report up to a million
    // failures.
    ASSERT_EQ(*next, key(C::Escape));
    ++escapes;
  }
  EXPECT_EQ(escapes, kCount);
  EXPECT_TRUE(decoder.empty());
}

TEST(KeyDecoder, ACharacterShortOfAByteWaitsWithoutADeadline) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  decoder.feed("\xe2\x95", kStart);
  // Fifty times the delay and still held. An Escape means something alone, but two bytes of a
  // three-byte character mean nothing yet, so only further bytes settle them: the missing one
  // completes the character, another key turns them into bells.
  EXPECT_EQ(decoder.next(kStart + 5s), std::nullopt);
  EXPECT_EQ(decoder.decidesAt(), std::nullopt);
  decoder.feed("\x97", kStart + 6s);
  EXPECT_EQ(decoder.next(kStart + 6s), Key::typed(187));  // U+2557
  // A sequence being swallowed is decided on after the delay, as any other.
  decoder.feed("\x1b]" + std::string(100, 'x'), kStart + 7s);
  EXPECT_EQ(decoder.next(kStart + 7s), std::nullopt);
  EXPECT_EQ(decoder.decidesAt(), kStart + 7s + 100ms);
  // No terminator came, so the deadline ends the string and all its bytes together give one bell.
  EXPECT_EQ(decoder.next(kStart + 7s + 100ms), kBell);
  EXPECT_TRUE(decoder.empty());
}

TEST(KeyDecoder, SequencesOfTheKeyDatabaseCountToo) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  // An added sequence comes before the reading as Alt with a letter, which would make these two
  // bytes a bell.
  decoder.addSequence(
      "\x1b"
      "D",
      key(C::Left));  // vt52
  decoder.addSequence("\x1b[11^", key(C::Home));
  // "\x1b" followed by "E" was not added and stays an Alt key, one bell. The literals are split
  // because D and E are hex digits that the escape before them would take in.
  EXPECT_EQ(decodeAll(decoder, {{"\x1b"
                                 "D\x1b[11^\x1b"
                                 "E"}}),
            (std::vector<Key>{key(C::Left), key(C::Home), kBell}));
}

TEST(KeyDecoder, TheEscapeDelayComesFromEscdelay) {
  // A null pointer is what getenv returns for a variable that is not set. Unset, empty, not a
  // number and negative all fall back to 100 ms.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(nullptr), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(""), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("25"), 25ms);
  // Zero is a setting of its own and not a missing one: it must not fall back to the default.
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("0"), 0ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("abc"), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("-5"), 100ms);
}

}  // namespace
}  // namespace tarnova
