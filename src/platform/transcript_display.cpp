#include "platform/transcript_display.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace tarnova {

namespace {
constexpr std::size_t kFlushSize = 1 << 16;

// Byte 0 and the blank both show as U+0020, so both count as trailing blanks.
bool blankCell(std::uint8_t byte) { return byte == 32 || byte == 0; }

int lastUsedColumn(const Screen::Row& row) {
  int last = Screen::kColumns;
  // Whole words of blanks first: rows are mostly shorter than 80.
  while (last >= 8) {
    std::uint64_t word;
    std::memcpy(&word, row.data() + last - 8, sizeof word);
    if (word != 0x2020202020202020u) break;
    last -= 8;
  }
  while (last > 0 && blankCell(row[last - 1])) --last;
  return last;
}

// Whether every byte is printable ASCII (32 to 126), eight at a time: a
// word is let through only when no byte is below 32 or above 126. The word
// test may send a plain word to the byte test, never the other way round.
bool plainAscii(const std::uint8_t* bytes, int count) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    const std::uint64_t below32 = (word - 32 * kOnes) & ~word;
    const std::uint64_t above126 = (word + kOnes) | word;
    if (((below32 | above126) & kHighBits) != 0) break;
  }
  for (; i < count; ++i) {
    if (bytes[i] < 32 || bytes[i] > 126) return false;
  }
  return true;
}

void appendRowText(std::string& out, const Screen::Row& row) {
  const int last = lastUsedColumn(row);
  // Most rows are plain ASCII, copied as they are.
  if (plainAscii(row.data(), last)) {
    out.append(reinterpret_cast<const char*>(row.data()), static_cast<std::size_t>(last));
    out += '\n';
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(last) * 3 + 1);
  char* p = out.data() + start;
  for (int i = 0; i < last; ++i) {
    const Utf8Glyph& glyph = kCp437Utf8[row[i]];
    std::copy_n(glyph.bytes, 3, p);
    p += glyph.length;
  }
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}
}  // namespace

std::string TranscriptDisplay::rowText(const Screen::Row& row) {
  std::string text;
  appendRowText(text, row);
  return text;
}

void TranscriptDisplay::appendRow(const Screen::Row& row) {
  appendRowText(pending_, row);
  if (pending_.size() >= kFlushSize) flush();
}

void TranscriptDisplay::rowScrollingOff(const Screen& screen) { appendRow(screen.rowAt(1)); }

void TranscriptDisplay::finish(const Screen& screen) {
  for (int row = 1; row <= screen.lastNonBlankRow(); ++row) appendRow(screen.rowAt(row));
  flush();
}

void TranscriptDisplay::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A closed or failing standard output must not stop the file work; the
    // rest of the transcript is dropped.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

}  // namespace tarnova
