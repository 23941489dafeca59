// The key decoder on byte sequences as terminals send them: every usual form
// of the editor's keys, sequences that are no key taken whole, Alt keys,
// characters in UTF-8 and single-byte locales, and the escape delay judged
// by when the bytes arrived.

#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarnova {

// Keys in failure messages, by name.
void PrintTo(const Key& key, std::ostream* os) {
  static const char* const kNames[] = {"Byte",  "Enter",      "Backspace",   "Delete",    "Left",   "Right",
                                       "Home",  "End",        "EraseToEnd",  "EraseWord", "Escape", "Insert",
                                       "Break", "EndOfInput", "Interrupted", "Unbound",   "Repaint"};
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

const Time kStart{};

/// Bytes that arrive `at` milliseconds after the start.
struct Burst {
  std::string bytes;
  int at = 0;
};

struct DecodeCase {
  const char* what;
  std::vector<Burst> bursts;
  std::vector<Key> keys;  // decoded by long after the last byte
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

std::vector<Key> decodeAll(KeyDecoder& decoder, const std::vector<Burst>& bursts) {
  for (const Burst& b : bursts) decoder.feed(b.bytes, kStart + std::chrono::milliseconds(b.at));
  std::vector<Key> keys;
  const Time later = kStart + 10s;
  while (const std::optional<Key> key = decoder.next(later)) keys.push_back(*key);
  EXPECT_TRUE(decoder.empty());
  return keys;
}

Key typed(char c) { return Key::typed(static_cast<std::uint8_t>(c)); }
Key key(C code) { return Key::of(code); }
const Key kBell = Key::of(C::Unbound);

class Utf8Keys : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Keys, DecodeAsTheEditorsKeys) {
  const DecodeCase& c = GetParam();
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
        DecodeCase{"a keypad in application mode", {{"\x1bOp\x1bOy\x1bOk\x1bOM"}},
                   {typed('0'), typed('9'), typed('+'), key(C::Enter)}},
        DecodeCase{"Alt with a letter", {{"\x1b" "a" "b"}}, {kBell, typed('b')}},
        DecodeCase{"Alt-Enter neither ends nor erases", {{"\x1b\r\x1b\x7f"}}, {kBell, kBell}},
        DecodeCase{"Alt with an arrow", {{"\x1b\x1b[D"}}, {kBell}},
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
        DecodeCase{"a character split over two reads", {{"\xc3", 0}, {"\xa9", 30}}, {Key::typed(130)}}));
// clang-format on

TEST(KeyDecoder, ASingleByteLocaleDecodesByteByByte) {
  // In the C locale only ASCII is a character: a Latin-1 e-acute is one bell.
  KeyDecoder decoder(KeyDecoder::Encoding::SingleByte, 100ms);
  EXPECT_EQ(decodeAll(decoder, {{"\xe9"
                                 "a\x1b[4~"}}),
            (std::vector<Key>{kBell, typed('a'), key(C::End)}));
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceOnlyForTheDelay) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  decoder.feed("\x1b[", kStart);
  EXPECT_EQ(decoder.next(kStart + 50ms), std::nullopt);
  EXPECT_EQ(decoder.decidesAt(), kStart + 100ms);
  decoder.feed("D", kStart + 80ms);
  EXPECT_EQ(decoder.next(kStart + 80ms), key(C::Left));
  decoder.feed("\x1b", kStart + 200ms);
  EXPECT_EQ(decoder.next(kStart + 299ms), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 300ms), key(C::Escape));
  EXPECT_TRUE(decoder.empty());
}

TEST(KeyDecoder, SequencesOfTheKeyDatabaseCountToo) {
  KeyDecoder decoder(KeyDecoder::Encoding::Utf8, 100ms);
  decoder.addSequence(
      "\x1b"
      "D",
      key(C::Left));  // vt52
  decoder.addSequence("\x1b[11^", key(C::Home));
  EXPECT_EQ(decodeAll(decoder, {{"\x1b"
                                 "D\x1b[11^\x1b"
                                 "E"}}),
            (std::vector<Key>{key(C::Left), key(C::Home), kBell}));
}

TEST(KeyDecoder, TheEscapeDelayComesFromEscdelay) {
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(nullptr), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom(""), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("25"), 25ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("0"), 0ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("abc"), 100ms);
  EXPECT_EQ(KeyDecoder::escapeDelayFrom("-5"), 100ms);
}

}  // namespace
}  // namespace tarnova
