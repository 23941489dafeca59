#include "platform/transcript_display.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/io.h"

namespace tarnova {

namespace {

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

// Writes the glyphs of cells [from, to) at `out` and gives the end.
char* renderCells(char* out, const Screen::Row& row, int from, int to) {
  // The transcript is UTF-8 whatever the locale.
  for (int i = from; i < to; ++i) {
    const std::string_view glyph = cellText(row[i], true);
    out = std::copy(glyph.begin(), glyph.end(), out);
  }
  return out;
}

#if defined(__SSE2__)
// The cells of a row up to the last that is not a blank: all eighty are
// looked at, sixteen at a time, whatever the row's length, with no branch
// on where its text ends (a search that stopped at the last cell used would
// guess that wrong at every other row).
int usedLength(const std::uint8_t* cells) {
  using Lanes = char __attribute__((vector_size(16)));
  constexpr Lanes kBlankLanes = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  auto blanks = [cells](int at) {
    Lanes lanes;
    std::memcpy(&lanes, cells + at, sizeof lanes);
    return static_cast<std::uint64_t>(static_cast<unsigned>(__builtin_ia32_pmovmskb128(lanes == kBlankLanes)));
  };
  static_assert(Screen::kColumns == 80);
  const std::uint64_t usedLow = ~(blanks(0) | blanks(16) << 16 | blanks(32) << 32 | blanks(48) << 48);
  const auto usedHigh = static_cast<unsigned>(~blanks(64) & 0xFFFFU);
  const int high = 32 - std::countl_zero(usedHigh);
  const int low = 64 - std::countl_zero(usedLow);
  return high != 0 ? 64 + high : low;
}
#else
// The cells of a row up to the last that is not a blank, a word at a time
// from the end.
int usedLength(const std::uint8_t* cells) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  for (int end = Screen::kColumns; end > 0; end -= 8) {
    std::uint64_t word;
    std::memcpy(&word, cells + end - 8, sizeof word);
    const std::uint64_t differs = word ^ kBlanks;
    if (differs == 0) continue;
    // Cells are in memory order: the last cell is the word's highest byte on
    // a little-endian machine, its lowest on a big-endian one.
    return end -
           (std::endian::native == std::endian::little ? std::countl_zero(differs) : std::countr_zero(differs)) / 8;
  }
  return 0;
}
#endif

// The text of a row known to be printable ASCII (Screen::rowIsAscii): its
// bytes as they are, up to the last that is not a blank. Byte 0, which also
// shows as a blank, is not ASCII and so is in no such row.
char* renderAsciiRow(char* out, const Screen::Row& row) {
  std::memcpy(out, row.data(), Screen::kColumns);
  const int last = usedLength(row.data());
  out[last] = '\n';
  return out + last + 1;
}

// Writes the text of the row from cell `from` on at `out`, which has room for
// kMaxRowText bytes: the glyphs up to the last one that is not blank, and a
// newline. Gives the end.
char* renderRow(char* out, const Screen::Row& row, int from = 0) {
  const int last = lastUsedColumn(row);
  // Most rows are plain ASCII, copied as they are: all 80 cells, a length
  // known in advance being quicker to copy than the used part alone.
  if (from == 0 && plainAscii(row.data(), last)) {
    std::memcpy(out, row.data(), Screen::kColumns);
    out[last] = '\n';
    return out + last + 1;
  }
  out = renderCells(out, row, from, std::max(from, last));
  *out++ = '\n';
  return out;
}
}  // namespace

std::string TranscriptDisplay::rowText(const Screen::Row& row) {
  char text[kMaxRowText];
  return std::string(text, renderRow(text, row));
}

void TranscriptDisplay::appendRow(const Screen& screen, int row, int from) {
  if (dropping_) return;
  char* const out = pending_.data() + length_;
  char* const end = from == 0 && screen.rowIsAscii(row) ? renderAsciiRow(out, screen.rowAt(row))
                                                        : renderRow(out, screen.rowAt(row), from);
  length_ = static_cast<std::size_t>(end - pending_.data());
  if (length_ >= kFlushSize) flush();
}

void TranscriptDisplay::writeRowsBefore(const Screen& screen, long logical) {
  // Rows scrolled off are written already; the others are on the screen.
  for (long next = written_ + 1; next < logical; ++next) {
    const int row = static_cast<int>(next - scrolls_);
    appendRow(screen, row, partial_);
    partial_ = 0;
    written_ = next;
  }
}

void TranscriptDisplay::rowScrollingOff(const Screen& screen) {
  // Mostly every row above is written already, only row 1 is left, and it
  // is plain text.
  if (written_ == scrolls_ && partial_ == 0 && screen.rowIsAscii(1)) {
    length_ = static_cast<std::size_t>(renderAsciiRow(pending_.data() + length_, screen.rowAt(1)) - pending_.data());
    written_ = ++scrolls_;
    if (length_ >= kFlushSize) flush();
    return;
  }
  writeRowsBefore(screen, scrolls_ + 2);
  ++scrolls_;
}

void TranscriptDisplay::cleared() {
  // What the clear wiped is never written; a row begun stays a line of its own.
  if (live_ && partial_ > 0 && !dropping_) pending_[length_++] = '\n';
  scrolls_ = 0;
  written_ = 0;
  partial_ = 0;
}

void TranscriptDisplay::refresh(const Screen& screen) {
  // Where the terminal echoes what is typed, the answer shows as it is
  // typed: once its question is out, nothing more until it is ended.
  if (!live_ || (answersShown_ && answering_)) return;
  answering_ = answersShown_;
  // Before a key is awaited: the rows above the cursor, and the cursor's row
  // as far as the cursor, so that the question shows before it is answered.
  const long cursor = scrolls_ + screen.row();
  writeRowsBefore(screen, cursor);
  const int upTo = screen.column() - 1;
  if (!dropping_ && upTo > partial_) {
    length_ = static_cast<std::size_t>(
        renderCells(pending_.data() + length_, screen.rowAt(screen.row()), partial_, upTo) - pending_.data());
    partial_ = upTo;
  }
  flush();
}

void TranscriptDisplay::answerEnded(const Screen& screen) {
  // The terminal showed the answer as it was typed, and its line end: its
  // rows are on the terminal already.
  if (!live_ || !answersShown_) return;
  written_ = std::max(written_, scrolls_ + screen.row() - 1);
  partial_ = 0;
  answering_ = false;
}

void TranscriptDisplay::finish(const Screen& screen) {
  writeRowsBefore(screen, scrolls_ + screen.lastNonBlankRow() + 1);
  flush();
}

void TranscriptDisplay::flush() {
  if (dropping_) {
    length_ = 0;
    return;
  }
  // After a signal the run is ending: a reader that does not read must not
  // keep it from going, so only what standard output takes at once goes.
  std::size_t done = 0;
  const int error = io::writeAll(fd_, {pending_.data(), length_}, {io::OnEnding::Hurry, {}}, &done);
  if (error != 0 && error != EINTR) {
    // A closed, full or failing standard output must not stop the file work:
    // the rest of the transcript is dropped, and the failure told at the end.
    // A reader that went away only ends the transcript.
    dropping_ = true;
    if (error != EPIPE && failure_ == 0) failure_ = error;
    length_ = 0;
    return;
  }
  // What a signal kept from being written waits at the front for the last try.
  std::memmove(pending_.data(), pending_.data() + done, length_ - done);
  length_ -= done;
}

}  // namespace tarnova
