#include "platform/transcript_display.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "platform/cp437.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string_view>

namespace tarnova {
namespace {

Screen::Row rowOf(const std::string& bytes) {
  Screen::Row row;
  row.fill(' ');
  std::copy(bytes.begin(), bytes.end(), row.begin());
  return row;
}

TEST(Transcript, RowsAreGlyphsInUtf8WithTrailingBlanksCut) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "\n"},
      {"AB  C", "AB  C\n"},
      {std::string("A\0\0", 3), "A\n"},  // byte 0 shows as a blank
      {std::string("\0B", 2), " B\n"},
      {"\xff", "\u00a0\n"},  // 255 is a no-break space, not a blank
      {"\x01\x0d\x1a\x7f", "\u263a\u266a\u2192\u2302\n"},
      {"\xc9\xcd\xbb\xba\xc8\xbc", "\u2554\u2550\u2557\u2551\u255a\u255d\n"},
      {"\x80\xe1\xfa\xfe", "\u00c7\u00df\u00b7\u25a0\n"},
      {std::string(80, 'x'), std::string(80, 'x') + "\n"},
  };
  for (const auto& [cells, text] : cases) EXPECT_EQ(TranscriptDisplay::rowText(rowOf(cells)), text);
}

TEST(Glyphs, EveryByteHasAGlyphAndNoneIsAControl) {
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(glyph >= 0x20 && !(glyph >= 0x7f && glyph < 0xa0)) << "byte " << b;
    const char ascii = cp437Ascii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7f) << "byte " << b;
  }
  EXPECT_EQ(cp437Ascii(205), '=');
  EXPECT_EQ(cp437Ascii(186), '|');
  EXPECT_EQ(cp437Ascii(201), '+');
}

TEST(Glyphs, ACellsTextIsItsGlyphInUtf8OrItsStandIn) {
  const struct {
    std::uint8_t byte;
    std::string_view utf8;
    std::string_view ascii;
  } cases[] = {
      {'A', "A", "A"},      {0, " ", " "},        {255, "\u00a0", " "}, {130, "\u00e9", "e"},
      {205, "\u2550", "="}, {201, "\u2554", "+"}, {1, "\u263a", "?"},   {127, "\u2302", "?"},
      {219, "\u2588", "#"}, {250, "\u00b7", "."}, {176, "\u2591", "#"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellText(c.byte, true), c.utf8) << "byte " << int(c.byte);
    EXPECT_EQ(cellText(c.byte, false), c.ascii) << "byte " << int(c.byte);
  }
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cellText(byte, true), std::string_view(kCp437Utf8[b].bytes, kCp437Utf8[b].length)) << "byte " << b;
    EXPECT_EQ(cellText(byte, false), std::string(1, cp437Ascii(byte))) << "byte " << b;
  }
}

TEST(Glyphs, ANamesBytesPastAsciiAreSpelledByTheirGlyphs) {
  EXPECT_EQ(utf8Name("OUT\x82.BAS"), "OUT\u00e9.BAS");
  EXPECT_EQ(utf8Name("PR\x9a"
                     "F.\xc9\xcd\xff"),
            "PR\u00dcF.\u2554\u2550\u00a0");
  EXPECT_EQ(utf8Name("A\x01\x7f~"), "A\x01\x7f~");  // ASCII as it is
  EXPECT_EQ(utf8Name(""), "");
}

TEST(Glyphs, TheLocaleDecidesWhetherGlyphsAreUtf8) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_FALSE(localeIsUtf8());
  if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
    EXPECT_TRUE(localeIsUtf8());
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// The row's text cell by cell, the slow way.
std::string expectedText(const Screen::Row& row) {
  int last = Screen::kColumns;
  while (last > 0 && (row[last - 1] == ' ' || row[last - 1] == 0)) --last;
  std::string text;
  for (int i = 0; i < last; ++i) text.append(kCp437Utf8[row[i]].bytes, kCp437Utf8[row[i]].length);
  return text + "\n";
}

TEST(Transcript, OneUnusualByteAnywhereInAFullOrShortRow) {
  for (std::uint8_t odd : {0, 1, 31, 126, 127, 128, 255}) {
    for (int length : {80, 41, 8, 1}) {
      for (int position = 0; position < length; ++position) {
        Screen::Row row;
        row.fill(' ');
        std::fill(row.begin(), row.begin() + length, 'x');
        row[position] = odd;
        EXPECT_EQ(TranscriptDisplay::rowText(row), expectedText(row))
            << "byte " << int(odd) << " at column " << position + 1 << " of " << length;
      }
    }
  }
}

TEST(Transcript, TrailingBlanksAndZeroBytesMixed) {
  Screen::Row row;
  row.fill(' ');
  row[0] = 'A';
  row[30] = 0;
  row[63] = 0;
  row[79] = 0;
  EXPECT_EQ(TranscriptDisplay::rowText(row), "A\n");
  row[70] = 'Z';
  EXPECT_EQ(TranscriptDisplay::rowText(row), expectedText(row));
}

// Plain rows scrolling off are written from their cells as they are, cut
// after the last that is not blank: rows of every length from 0 to 80, with
// blanks inside them, each ending where its last letter is.
TEST(Transcript, PlainRowsOfEveryLengthScrollOffWithTrailingBlanksCut) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::string expected;
  {
    TranscriptDisplay display(fileno(out));
    Screen screen(display);
    for (int length = 0; length <= Screen::kColumns; ++length) {
      std::string text(static_cast<std::size_t>(length), ' ');
      for (int i = 0; i < length; i += 3) text[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
      if (length > 0) text.back() = 'Z';
      // A full row moves the cursor to the next row by itself.
      screen.write(length == Screen::kColumns ? text : text + "\r");
      expected += text + "\n";
    }
    // Enough rows after them to scroll every one of them off.
    for (int row = 0; row < Screen::kRows; ++row) screen.write("\r");
    display.finish(screen);
  }
  std::string written(200 * 81, '\0');
  written.resize(::pread(fileno(out), written.data(), written.size(), 0));
  std::fclose(out);
  EXPECT_EQ(written.substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// A keyboard that types answers and, each time a key is asked for, notes
// what the transcript holds so far.
class WatchingKeyboard : public Keyboard {
 public:
  WatchingKeyboard(int fd, std::vector<std::string> answers) : fd_(fd) {
    for (const std::string& answer : answers) {
      for (char c : answer) keys_.push_back(Key::typed(static_cast<std::uint8_t>(c)));
      keys_.push_back(Key::of(Key::Code::Enter));
    }
  }
  Key next() override {
    seen.push_back(contents());
    if (keys_.empty()) return Key::of(Key::Code::EndOfInput);
    const Key key = keys_.front();
    keys_.erase(keys_.begin());
    return key;
  }
  std::string contents() const {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }
  std::vector<std::string> seen;  // the transcript at each key asked for

 private:
  int fd_;
  std::vector<Key> keys_;
};

struct LiveRun {
  explicit LiveRun(bool answersShown) : out(std::tmpfile()), display(fileno(out), true, answersShown) {}
  ~LiveRun() { std::fclose(out); }
  std::FILE* out;
  TranscriptDisplay display;
};

// A dialogue of two questions on a screen whose display is the live transcript.
std::string dialogue(TranscriptDisplay& display, WatchingKeyboard& keyboard) {
  Screen screen(display);
  struct NoFiles : HostFiles {
    HostStatus openRead(const std::string&, Handle&) override { return HostStatus::failed(ErrorCode::FileNotFound); }
    HostStatus create(const std::string&, std::span<const Handle>, Handle&) override {
      return HostStatus::failed(ErrorCode::TooManyFiles);
    }
    HostStatus openPrinter(int, Handle&) override { return HostStatus::failed(ErrorCode::DeviceUnavailable); }
    HostStatus read(Handle, std::uint8_t*, std::size_t, std::size_t&) override { return HostStatus::done(); }
    HostStatus write(Handle, const std::uint8_t*, std::size_t) override { return HostStatus::done(); }
    HostStatus close(Handle) override { return HostStatus::done(); }
    bool sameFile(Handle, const std::string&) override { return false; }
  } host;
  Console console(screen, keyboard, host);
  console.printEnd(Console::kScreen);
  console.printString(Console::kScreen, "First? ", End::Semicolon);
  console.askString();
  console.printString(Console::kScreen, "Second: ", End::Semicolon);
  console.askString();
  console.printString(Console::kScreen, "Done", End::Statement);
  console.conclude(RunEnd::complete());
  return keyboard.contents();
}

TEST(LiveTranscript, EachQuestionIsWrittenBeforeItsAnswerIsRead) {
  LiveRun run(false);
  WatchingKeyboard keyboard(fileno(run.out), {"ONE", "TWO"});
  const std::string all = dialogue(run.display, keyboard);
  // Before the first key of each answer, the question is out, up to the cursor.
  ASSERT_GE(keyboard.seen.size(), 5u);
  EXPECT_EQ(keyboard.seen[0], "\nFirst? ? ");
  EXPECT_EQ(keyboard.seen[4], "\nFirst? ? ONE\nSecond: ? ");
  // At the end: the same text the transcript to a file or pipe would hold.
  EXPECT_EQ(all, "\nFirst? ? ONE\nSecond: ? TWO\nDone\n");
}

TEST(LiveTranscript, AnswersTheTerminalShowedAreNotWrittenAgain) {
  LiveRun run(true);
  WatchingKeyboard keyboard(fileno(run.out), {"ONE", "TWO"});
  const std::string all = dialogue(run.display, keyboard);
  ASSERT_GE(keyboard.seen.size(), 5u);
  EXPECT_EQ(keyboard.seen[0], "\nFirst? ? ");
  EXPECT_EQ(keyboard.seen[3], "\nFirst? ? ") << "the answer is not written while it is typed";
  // The terminal echoed "ONE" and its line end.
  EXPECT_EQ(keyboard.seen[4], "\nFirst? ? Second: ? ");
  EXPECT_EQ(all, "\nFirst? ? Second: ? Done\n");
}

TEST(LiveTranscript, ARowBegunBeforeAKeyIsFinishedWhenItScrollsOff) {
  // The question is out on row 1 before its answer is read; the rest of the
  // row follows once it scrolls off, many rows later and with no key asked
  // for in between, and the question is not written twice.
  LiveRun run(false);
  Screen screen(run.display);
  screen.write("Q? ");
  run.display.refresh(screen);
  std::string rows = "ANSWER\r";
  for (int i = 0; i < 30; ++i) rows += "LINE " + std::to_string(i) + "\r";
  screen.write(rows);
  run.display.finish(screen);
  std::string expected = "Q? ANSWER\n";
  for (int i = 0; i < 30; ++i) expected += "LINE " + std::to_string(i) + "\n";
  WatchingKeyboard file(fileno(run.out), {});
  EXPECT_EQ(file.contents(), expected);
}

TEST(LiveTranscript, ATranscriptToAFileIsWrittenOnlyAsRowsGo) {
  // Not live: nothing before the end of a screen that never scrolled.
  std::FILE* out = std::tmpfile();
  TranscriptDisplay display(fileno(out));
  WatchingKeyboard keyboard(fileno(out), {"ONE", "TWO"});
  const std::string all = dialogue(display, keyboard);
  for (const std::string& seen : keyboard.seen) EXPECT_EQ(seen, "");
  EXPECT_EQ(all, "\nFirst? ? ONE\nSecond: ? TWO\nDone\n");
  std::fclose(out);
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// Sends every callback on to the transcript and beside it makes the text
// the transcript should hold, cell by cell from what the screen shows.
class SlowTranscript : public Display {
 public:
  explicit SlowTranscript(TranscriptDisplay& transcript) : transcript_(transcript) {}
  void rowScrollingOff(const Screen& screen) override {
    expected += expectedText(screen.rowAt(1));
    transcript_.rowScrollingOff(screen);
  }
  void cleared() override { transcript_.cleared(); }
  void finish(const Screen& screen) override {
    for (int row = 1; row <= screen.lastNonBlankRow(); ++row) expected += expectedText(screen.rowAt(row));
    transcript_.finish(screen);
  }
  std::string expected;

 private:
  TranscriptDisplay& transcript_;
};

std::string fileText(std::FILE* file) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fileno(file), buffer, sizeof buffer, at);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// Rows made by echoes of every kind, written the screen's fast way, then
// rendered by the transcript: plain rows copied as they are, the others cell
// by cell, and either way the same text as cell by cell.
TEST(Transcript, PlainRowsAsTheSlowWayWouldWriteThem) {
  std::string echo;
  // Plain rows of every length, with blanks inside and at the end, and
  // the last non-blank cell in every column.
  for (int n = 0; n <= 80; ++n) echo += std::string(static_cast<std::size_t>(n), 'x') + "\r";
  for (int n = 1; n <= 80; ++n) echo += std::string(static_cast<std::size_t>(n - 1), ' ') + "y\r";
  for (int n = 1; n <= 80; ++n) echo += "a b" + std::string(static_cast<std::size_t>(n), ' ') + "c\r";
  // Rows that are not plain: a high byte, byte 0, a control glyph, a high
  // byte written over plain text and plain text over a high byte.
  echo += "caf\x82 \xc9\xcd\xbb\r";
  echo += std::string("A\0B\0", 4) + "\r";
  echo += "\x01 smile\x7f\r";
  echo += "PLAIN TEXT\x1d\x1d\x1d\xdb\r";
  echo +=
      "\xb0\x1d"
      "covered\r";
  echo += "tab\tand\tbell\a\r";
  // Wrapped lines and more than a transcript block of them.
  for (int i = 0; i < 1500; ++i) {
    echo +=
        std::to_string(i) + " PRINT \"SOME TEXT\"; A(" + std::to_string(i) + ")" + std::string(60, ' ') + "GOTO 10\r";
  }
  std::FILE* out = std::tmpfile();
  TranscriptDisplay transcript(fileno(out));
  SlowTranscript display(transcript);
  Screen screen(display);
  screen.write(echo);
  screen.write("\f");
  screen.write("AFTER A CLEAR\r\xb3 the last rows stay on the screen");
  screen.setCell(24, 80, '!');
  display.finish(screen);
  EXPECT_GT(display.expected.size(), std::size_t{1} << 16) << "more than one block of the transcript";
  EXPECT_EQ(fileText(out), display.expected);
  std::fclose(out);
}

}  // namespace
}  // namespace tarnova
