#include "wrapper/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnova {
namespace {

struct Sequence {
  std::string bytes;
  std::size_t character;  // length of the character at the start; 0: none
};

TEST(Utf8, TellsCharactersFromBytesThatAreNone) {
  const std::vector<Sequence> cases{
      {"A", 1},
      {"\xC2\x80", 2},          // U+0080, the first two-byte one
      {"\xDF\xBF", 2},          // U+07FF
      {"\xE0\xA0\x80", 3},      // U+0800
      {"\xEF\xBF\xBF", 3},      // U+FFFF
      {"\xEF\xBB\xBF", 3},      // the byte-order mark
      {"\xED\x9F\xBF", 3},      // U+D7FF, just before the surrogates
      {"\xF0\x90\x80\x80", 4},  // U+10000
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last
      {"\xC3\xA9\x80", 2},      // what follows the character does not count
      {"", 0},
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\x80", 0},          // overlong forms
      {"\xC1\xBF", 0},          //
      {"\xE0\x80\x80", 0},      //
      {"\xF0\x80\x80\x80", 0},  //
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // no character begins with F5 to FF
      {"\xFF", 0},              //
      {"\xE2\x82", 0},          // cut short
      {"\xE2\x82X", 0},         // broken off
      {"\xF0\x9F\x98", 0},      //
  };
  for (const Sequence& c : cases) {
    EXPECT_EQ(utf8::characterAt(c.bytes), c.character) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8::valid(c.bytes), c.character == c.bytes.size()) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, JudgesWholeTextsPastTheirAsciiStretches) {
  // Eight bytes at a time are looked at as one: a bad byte after such a
  // stretch, inside one and in the short rest must each be found.
  EXPECT_TRUE(utf8::valid("10 PRINT \"caf\xC3\xA9\" : REM \xE2\x82\xAC 12345678"));
  EXPECT_FALSE(utf8::valid("12345678\xFF"));
  EXPECT_FALSE(
      utf8::valid("1234\xFF"
                  "5678"));
  EXPECT_FALSE(utf8::valid("12345678ABCDEFGH\xC3"));
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_FALSE(utf8::hasHighBytes("10 PRINT \"X\"\r\n"));
  EXPECT_TRUE(utf8::hasHighBytes("10 REM \xFF"));
  EXPECT_TRUE(utf8::hasHighBytes("\x80"));
}

}  // namespace
}  // namespace tarnova
