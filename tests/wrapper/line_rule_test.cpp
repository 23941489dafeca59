// The rule when it reads characters (UTF-8), through the real line builder,
// fed every way at every width: a character is one column and never split,
// a break may follow a character past ASCII, and bytes that are no character
// count as bytes.

#include "wrapper/line_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/wrap_check.h"
#include "wrapper/line_builder_fixture.h"
#include "wrapper/utf8.h"

namespace tarnova {
namespace {

using testing::Builder;
using testing::kCRLF;
using testing::kPaths;
using testing::letters;
using testing::Path;

std::string times(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const std::string kE = "\xC3\xA9";              // é, two bytes
const std::string kEuro = "\xE2\x82\xAC";       // three bytes
const std::string kClef = "\xF0\x9D\x84\x9E";   // four bytes
const std::string kMark{utf8::kByteOrderMark};  // U+FEFF

struct CharacterCase {
  const char* what;
  std::function<std::string(int)> before;   // earlier lines
  std::function<std::string(int)> line;     // without its line end
  std::function<std::string(int)> wrapped;  // as written
  std::function<int(int)> column;           // after the last character of `line`
};

void PrintTo(const CharacterCase& c, std::ostream* os) { *os << c.what; }

std::string none(int /*n*/) { return ""; }
std::string laterLine(int /*n*/) { return "1" + kCRLF; }

const CharacterCase kCases[] = {
    // The two-byte characters are break points: the last of them ends the row.
    {"two-byte characters in a REM row", none, [](int n) { return "10 REM " + times(kE, n - 9) + "AB"; },
     [](int n) { return "10 REM " + times(kE, n - 9) + blanks(5) + "AB"; }, [](int /*n*/) { return 6; }},
    // In bytes the row would end inside the character.
    {"a character past ASCII ends the row of a later line", laterLine,
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + kE + "MORE"; },
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + kE + blanks(2) + "MORE"; },
     [](int /*n*/) { return 6; }},
    {"a literal of three-byte characters pushed along from row to row", none,
     [](int n) { return "10 PRINT \"" + times(kEuro, 3 * n) + "\""; },
     [](int n) { return "10 PRINT " + blanks(4 * n - 6) + "\"" + times(kEuro, 3 * n) + "\""; },
     [](int n) { return n + 6; }},
    // The indent column is the character column of the first blank.
    {"four-byte characters before a first blank late in the row", none,
     [](int n) { return times(kClef, n - 10) + " " + letters(20); },
     [](int n) { return times(kClef, n - 10) + " " + blanks(n) + letters(20); }, [](int n) { return n + 12; }},
    {"a byte-order mark opens the first line and counts no column", none,
     [](int n) { return kMark + "10 REM " + letters(static_cast<std::size_t>(n - 8)); },
     [](int n) { return kMark + "10 REM " + blanks(n - 4) + letters(static_cast<std::size_t>(n - 8)); },
     [](int n) { return n - 4; }},
    // Anywhere else it is a character like any other, and a break point.
    {"a byte-order mark on a later line", laterLine,
     [](int n) { return kMark + letters(static_cast<std::size_t>(n - 2)) + "Z"; },
     [](int n) { return kMark + blanks(n) + letters(static_cast<std::size_t>(n - 2)) + "Z"; },
     [](int n) { return n + 1; }},
    // Bytes that are no character: each one column and a break point, as
    // bytes are, so blanks may go in between them.
    {"a character cut short at the row's end", laterLine,
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + "\xE2\x82" + "MORE"; },
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + "\xE2" + blanks(2) + "\x82" + "MORE"; },
     [](int /*n*/) { return 7; }},
    {"the first two bytes of a four-byte character, broken off", laterLine,
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + "\xF0\x9F" + "X"; },
     [](int n) { return letters(static_cast<std::size_t>(n - 2)) + "\xF0" + blanks(2) + "\x9F" + "X"; },
     [](int /*n*/) { return 4; }},
    // Two breaks: the first moves the literal to row 2, the second pushes it
    // on a row, the third finds the semicolon after it: K = 3N + 2, one
    // blank. At 250 columns the literal is 736 bytes when it is pushed, and
    // the third break falls past the end of the blanks the second put in
    // (the line buffer's two pieces).
    {"a break point after a literal pushed along", none,
     [](int n) { return "10 PRINT \"" + times(kEuro, n - 4) + "\";" + letters(static_cast<std::size_t>(2 * n - 5)); },
     [](int n) {
       return "10 PRINT " + blanks(2 * n - 6) + "\"" + times(kEuro, n - 4) + "\";" + blanks(1) +
              letters(static_cast<std::size_t>(2 * n - 5));
     },
     [](int n) { return n - 1; }},
};

const int kWidths[] = {LineBuilder::kNarrowest, 40, LineBuilder::kRowWidth, 132, LineBuilder::kWidest};

class Characters : public ::testing::TestWithParam<std::tuple<CharacterCase, int, Path>> {};

TEST_P(Characters, AreColumnsThatNoBreakSplits) {
  const auto& [c, width, path] = GetParam();
  Builder b(path, width);
  b.readingCharacters().feed(c.before(width) + c.line(width), false);
  ASSERT_FALSE(b.ending) << c.what;
  EXPECT_EQ(b.builder.state().column, c.column(width)) << c.what;
  b.feed(kCRLF);
  ASSERT_FALSE(b.ending) << c.what;
  const std::string out = b.output();
  const std::string wrapped = c.wrapped(width);
  ASSERT_GE(out.size(), wrapped.size() + 4) << c.what;
  EXPECT_EQ(out.substr(out.size() - wrapped.size() - 4), wrapped + kCRLF + kCRLF) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Characters,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kWidths),
                                            ::testing::ValuesIn(kPaths)));

class CharacterPaths : public ::testing::TestWithParam<std::tuple<int, Path>> {};

TEST_P(CharacterPaths, AByteOrderMarkIsNoBreakPoint) {
  const auto& [width, path] = GetParam();
  Builder b(path, width);
  b.readingCharacters().feed(kMark + letters(static_cast<std::size_t>(width - 1)) + "Z" + kCRLF);
  ASSERT_TRUE(b.ending);
  EXPECT_EQ(b.ending->kind, RunEnd::Kind::Stop);
  EXPECT_EQ(b.t.console.statement(), 340);
}

// The line builder tells its listener of a line with bytes that are no
// character once, while that line is the one being built.
TEST_P(CharacterPaths, TheListenerHearsOnceOfEachLineWithBytesThatAreNoCharacter) {
  struct Heard : LineListener {
    explicit Heard(const LineBuilder& b) : builder(b) {}
    void lineHeldInvalidCharacters() override { lines.push_back(builder.currentLine()); }
    const LineBuilder& builder;
    std::vector<std::int64_t> lines;
  };
  const auto& [width, path] = GetParam();
  Builder b(path, width);
  Heard heard(b.builder);
  b.builder.listen(&heard);
  // Line 1: a lone continuation byte and a cut character; line 3: a lead
  // byte the line feed cuts short; line 5: a cut character that is the
  // source's last byte.
  b.readingCharacters().feed("10 A\x80 B\xE2\x82 C" + kCRLF + "20 " + kEuro + kCRLF + "30 \xC3\n40 \xFF\xFE" + kCRLF +
                             "50 \xF0\x9F");
  ASSERT_FALSE(b.ending);
  EXPECT_EQ(heard.lines, (std::vector<std::int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(b.builder.lineCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(Widths, CharacterPaths,
                         ::testing::Combine(::testing::ValuesIn(kWidths), ::testing::ValuesIn(kPaths)));

TEST(Characters, TheStringStorageStillCountsBytes) {
  // 8,000 letters in a literal fit (the line grows to some 16,000 bytes);
  // 8,000 three-byte characters do not.
  for (const Path path : kPaths) {
    Builder letterLine(path);
    letterLine.readingCharacters().feed("10 PRINT \"" + letters(8000) + "\"" + kCRLF);
    EXPECT_FALSE(letterLine.ending);
    Builder euroLine(path);
    euroLine.readingCharacters().feed("10 PRINT \"" + times(kEuro, 8000) + "\"" + kCRLF);
    ASSERT_TRUE(euroLine.ending);
    EXPECT_EQ(euroLine.ending->code, ErrorCode::OutOfStringSpace);
    EXPECT_EQ(euroLine.t.console.statement(), 370);
  }
}

TEST(Characters, TheWayOfReadingChangesAtALineStart) {
  Builder b(Path::ByteByByte);
  b.feed("10 A", false);
  b.builder.readCharacters(true);
  EXPECT_FALSE(b.builder.readingCharacters()) << "a line that has begun is read as it began";
  b.feed(kCRLF, false);
  EXPECT_TRUE(b.builder.readingCharacters());
  b.builder.readCharacters(false);
  EXPECT_FALSE(b.builder.readingCharacters()) << "no byte of this line yet: at once";
}

// What reading characters means, as an oracle: a line of characters wraps
// as the line of bytes in which each character past ASCII is one byte from
// 128 to 255 (which may be followed by a break, as such a character may).
// Random lines of ASCII and characters of two to four bytes, both ways,
// then the bytes put back: the same lines, the same endings.
TEST(Characters, WrapAsTheirBytesWouldIfEachWereOne) {
  std::mt19937 random(1983);
  const std::vector<std::string> pieces{"A", "B7", " ", "  ", "\"", ";", ":", "=", "\r", "X$", kE, kEuro, kClef, kMark};
  const std::string stand = "\xA4";  // one byte from 128 to 255 for each character past ASCII
  int compared = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int width = kWidths[trial % 5];
    const bool firstLine = trial % 2 == 0;
    std::string line = firstLine ? "" : "1" + kCRLF;
    std::string asBytes = line;
    std::vector<std::string> characters;
    if (firstLine && random() % 4 == 0) line = kMark;
    const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(4 * width));
    while (static_cast<int>(line.size()) < length) {
      const std::string& piece = pieces[random() % pieces.size()];
      line += piece;
      // A byte-order mark that opens the source counts nothing.
      if (line == kMark && firstLine) continue;
      if (static_cast<unsigned char>(piece[0]) >= 0x80) {
        asBytes += stand;
        characters.push_back(piece);
      } else {
        asBytes += piece;
      }
    }
    const bool opensWithMark = firstLine && line.starts_with(kMark);
    line += kCRLF;
    asBytes += kCRLF;
    const Path path = kPaths[trial % 3];
    Builder readingCharacters(path, width);
    readingCharacters.readingCharacters().feed(line);
    Builder readingBytes(path, width);
    readingBytes.feed(asBytes);
    ASSERT_EQ(readingCharacters.ending.has_value(), readingBytes.ending.has_value()) << line;
    if (readingBytes.ending) {
      EXPECT_EQ(readingCharacters.t.console.statement(), readingBytes.t.console.statement()) << line;
      continue;
    }
    std::string expected = opensWithMark ? kMark : "";
    std::size_t next = 0;
    for (const char c : readingBytes.output()) {
      if (std::string(1, c) == stand) {
        expected += characters[next++];
      } else {
        expected += c;
      }
    }
    const std::string out = readingCharacters.output();
    EXPECT_EQ(out, expected) << "width " << width << ": " << testing::escaped(line);
    EXPECT_TRUE(utf8::valid(out)) << line;
    ++compared;
  }
  EXPECT_GT(compared, 300) << "too few lines could be edited to compare";
}

// Bytes that are no character count as bytes: lines of such bytes (lone
// continuation bytes, bytes no character begins with, characters cut short
// by what follows) wrap exactly as when bytes are read, and so does ASCII.
TEST(Characters, BytesThatAreNoneAndAsciiWrapAsBytes) {
  std::mt19937 random(2024);
  const std::vector<std::string> pieces{"A",
                                        "9",
                                        " ",
                                        "\"",
                                        ";",
                                        "\r",
                                        "\x80",
                                        "\xBF",
                                        "\xC0",
                                        "\xF8\xFF",
                                        "\xA0\xA1",
                                        "\xE2\x82"
                                        "A",
                                        "\xC3 ",
                                        "\xF0\x9F\x98;",
                                        "\xED\xA0",
                                        "\xF4\x90\x80"};
  for (int trial = 0; trial < 400; ++trial) {
    const int width = kWidths[trial % 5];
    std::string line = trial % 2 == 0 ? "" : "1" + kCRLF;
    const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(4 * width));
    while (static_cast<int>(line.size()) < length) line += pieces[random() % pieces.size()];
    line += kCRLF;
    const Path path = kPaths[trial % 3];
    Builder readingCharacters(path, width);
    readingCharacters.readingCharacters().feed(line);
    Builder readingBytes(path, width);
    readingBytes.feed(line);
    ASSERT_EQ(readingCharacters.ending.has_value(), readingBytes.ending.has_value()) << line;
    EXPECT_EQ(readingCharacters.t.console.statement(), readingBytes.t.console.statement()) << line;
    EXPECT_EQ(readingCharacters.output(), readingBytes.output()) << line;
  }
}

// Valid UTF-8 in gives valid UTF-8 out, with nothing but blanks put in.
TEST(Characters, OnlyBlanksGoInAndNeverInsideACharacter) {
  std::mt19937 random(7);
  const std::vector<std::string> pieces{"PRINT", " ", "\"", ",", kE, kEuro, kClef, "1", "'"};
  for (int trial = 0; trial < 300; ++trial) {
    const int width = kWidths[trial % 5];
    std::string source;
    for (int l = 0; l < 3; ++l) {
      std::string line = std::to_string(10 * (l + 1)) + " ";
      const auto length = random() % static_cast<unsigned>(3 * width);
      while (line.size() < length) line += pieces[random() % pieces.size()];
      source += line + kCRLF;
    }
    Builder b(kPaths[trial % 3], width);
    b.readingCharacters().feed(source);
    if (b.ending) continue;
    const std::string out = b.output();
    EXPECT_TRUE(utf8::valid(out)) << source;
    const testing::WrapCheck check = testing::checkWrapped(source, testing::closedWithEndMark(out), true);
    EXPECT_TRUE(check.ok()) << check.problem << ": " << source;
  }
}

}  // namespace
}  // namespace tarnova
