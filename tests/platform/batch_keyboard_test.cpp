// Batch mode's answers: the lines of standard input as the keys they type,
// in a UTF-8 locale as the characters they spell (each as the screen byte
// that shows it, as at the terminal) and byte for byte otherwise.

#include "platform/batch_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace tarnova {
namespace {

struct LineCase {
  const char* what;
  std::string line;
  bool utf8;
  std::string typed;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class TypedBytes : public ::testing::TestWithParam<LineCase> {};

TEST_P(TypedBytes, AreTheScreenBytesOfTheLine) {
  const LineCase& c = GetParam();
  EXPECT_EQ(BatchKeyboard::typedBytes(c.line, false, c.utf8), c.typed) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedBytes,
    ::testing::Values(
        LineCase{"ASCII as it is", "GOOD.BAS\t", true, "GOOD.BAS\t"},
        LineCase{"characters with glyphs as their bytes", "PR\u00dcF OUT\u00e9 \u2554\u2550\u00a0", true,
                 "PR\x9a" "F OUT\x82 \xc9\xcd\xff"},
        LineCase{"a character no byte shows as DEL", "PRICE\u20ac.BAS", true, "PRICE\x7f.BAS"},
        LineCase{"a glyph of a control byte is no typed character", "\u263a", true, "\x7f"},
        LineCase{"no UTF-8: bytes as they are", "OUT\xe9.BAS \xc3\xa9", true, "OUT\xe9.BAS \xc3\xa9"},
        LineCase{"a character cut short: bytes as they are", "A\xc3", true, "A\xc3"},
        LineCase{"another locale: bytes as they are", "PR\u00dcF", false, "PR\xc3\x9c" "F"},
        LineCase{"only 255 bytes in another locale", std::string(300, 'x'), false, std::string(255, 'x')}));
// clang-format on

TEST(TypedBytes, At255CharactersWhateverTheirBytes) {
  std::string eAcutes;
  for (int i = 0; i < 300; ++i) eAcutes += "\u00e9";
  EXPECT_EQ(BatchKeyboard::typedBytes(eAcutes, false, true), std::string(255, '\x82'));
  EXPECT_EQ(BatchKeyboard::typedBytes(eAcutes, false, false), eAcutes.substr(0, 255));
  // A line cut where its kept start ends mid-character: the character cut
  // short is past the 255 that count.
  std::string euros;
  for (int i = 0; i < 340; ++i) euros += "\u20ac";
  euros += "\xe2\x82";
  EXPECT_EQ(BatchKeyboard::typedBytes(euros, true, true), std::string(255, '\x7f'));
}

std::vector<Key> keysOf(const std::string& input, bool utf8) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  BatchKeyboard keyboard(fds[0], utf8);
  std::vector<Key> keys;
  for (Key key = keyboard.next(); key.code != Key::Code::EndOfInput; key = keyboard.next()) keys.push_back(key);
  ::close(fds[0]);
  return keys;
}

TEST(BatchKeyboard, EachLineTypesItsCharactersThenEnter) {
  const Key enter = Key::of(Key::Code::Enter);
  EXPECT_EQ(keysOf("PR\u00dcF\r\nA\n\u00e9", true),
            (std::vector<Key>{Key::typed('P'), Key::typed('R'), Key::typed(154), Key::typed('F'), enter,
                              Key::typed('A'), enter, Key::typed(130), enter}));
  EXPECT_EQ(keysOf("\u00e9\r\n", false), (std::vector<Key>{Key::typed(0xc3), Key::typed(0xa9), enter}));
  // A line of 255 characters of two bytes keeps all of them, and its CR goes.
  std::string line;
  for (int i = 0; i < 255; ++i) line += "\u00e9";
  const std::vector<Key> keys = keysOf(line + "\r\n", true);
  ASSERT_EQ(keys.size(), 256u);
  EXPECT_EQ(keys[254], Key::typed(130));
  EXPECT_EQ(keys[255], enter);
}

}  // namespace
}  // namespace tarnova
