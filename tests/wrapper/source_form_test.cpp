// Programs saved in binary form told from text by their first bytes. The
// binary headers are built from what the formats are documented to hold,
// byte by byte; no saved program was copied.

#include "wrapper/source_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnova {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

std::string utf16(const std::string& text, bool littleEndian) {
  std::string s = littleEndian ? bytes({0xff, 0xfe}) : bytes({0xfe, 0xff});
  for (const char c : text) s += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  return s;
}

TEST(SourceForm, BinaryHeadersAreRefusedAndTextNever) {
  const std::string program = "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n";
  struct Case {
    const char* what;
    std::string first;
    SourceForm form;
  };
  const Case cases[] = {
      // A disk BASIC's tokenised form: 255, then each line's link to the
      // next, its number (both two bytes, low first) and its tokens, ended
      // by a NUL.
      {"tokenised", bytes({0xff, 0x0e, 0x08, 0x0a, 0x00, 0x91, 0x20, 0x22, 0x48, 0x49, 0x22, 0x00}),
       SourceForm::Tokenised},
      // The protected form: 254, then enciphered bytes with no NUL needed.
      {"protected", bytes({0xfe, 0x5a, 0x13, 0x7f, 0x41, 0x42, 0x43}), SourceForm::Tokenised},
      // A load address (0x0801), a line link and the binary line number 10:
      // its low byte is a line feed, which comes before the first NUL.
      {"load address, line number 10",
       bytes({0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00}),
       SourceForm::Tokenised},
      // The same with line 1000, whose first NUL ends the first line far on.
      {"a NUL late in the first 256 bytes",
       "\x01\x08\x80\x08\xe8\x03\x8f" + std::string(200, 'A') + std::string(1, '\0'), SourceForm::Tokenised},
      {"UTF-16, little-endian", utf16(program, true), SourceForm::Utf16},
      {"UTF-16, big-endian", utf16(program, false), SourceForm::Utf16},
      {"UTF-16 of other letters", bytes({0xff, 0xfe, 0x10, 0x04, 0x11, 0x04}), SourceForm::Tokenised},
      // Text.
      {"an empty source", "", SourceForm::Text},
      {"a program", program, SourceForm::Text},
      {"a program after a UTF-8 byte-order mark", "\xef\xbb\xbf" + program, SourceForm::Text},
      {"bytes 128 to 253 first", "\x80\x9a REM" + program, SourceForm::Text},
      {"control bytes other than NUL", "10 PRINT \"\x01\x07\x1b\"\r\n", SourceForm::Text},
      {"a NUL past the first 256 bytes", std::string(256, 'A') + std::string(1, '\0'), SourceForm::Text},
  };
  for (const Case& c : cases) EXPECT_EQ(sourceFormOf(c.first), c.form) << c.what;
}

}  // namespace
}  // namespace tarnova
