#include "platform/transcript_display.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437.h"

namespace tarnova {

namespace {
constexpr std::size_t kFlushSize = 1 << 16;

// Byte 0 and the blank both show as U+0020, so both count as trailing blanks.
bool blankCell(std::uint8_t byte) { return byte == 32 || byte == 0; }

int lastUsedColumn(const Screen::Row& row) {
  int last = Screen::kColumns;
  while (last > 0 && blankCell(row[last - 1])) --last;
  return last;
}

void appendRowText(std::string& out, const Screen::Row& row) {
  const int last = lastUsedColumn(row);
  if (std::all_of(row.begin(), row.begin() + last, [](std::uint8_t b) { return b >= 32 && b < 127; })) {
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
  int lastRow = Screen::kRows;
  while (lastRow > 0 && lastUsedColumn(screen.rowAt(lastRow)) == 0) --lastRow;
  for (int row = 1; row <= lastRow; ++row) appendRow(screen.rowAt(row));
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
