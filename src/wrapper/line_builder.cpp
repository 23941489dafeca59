#include "wrapper/line_builder.h"

#include <algorithm>
#include <cstring>

namespace tarnova {

namespace {
constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kQuote = 34;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::int16_t kTrue = -1;
}  // namespace

namespace {

// The bytes of a run: how many come before the first line feed (at most
// `n`), whether those hold an odd number of quotation marks, and where the
// first blank among them is (`length` when there is none).
struct RunScan {
  std::size_t length;
  bool oddQuotes;
  std::size_t firstBlank;
};

#if defined(__SSE2__)
// Sixteen bytes at a time, as bit masks (the byte mask of the processor's
// vector compare): one pass finds the line feed, counts the marks before it
// and finds the first blank. The last sixteen bytes are read again, with
// those already looked at shifted out.
RunScan scanRun(const char* bytes, std::size_t n) {
  std::size_t firstBlank = n;
  if (n < 16) {
    bool odd = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == static_cast<char>(kLineFeed)) return {i, odd, std::min(firstBlank, i)};
      odd ^= bytes[i] == static_cast<char>(kQuote);
      if (bytes[i] == static_cast<char>(kBlank) && firstBlank == n) firstBlank = i;
    }
    return {n, odd, firstBlank};
  }
  using Lanes = char __attribute__((vector_size(16)));
  constexpr auto kQ = static_cast<char>(kQuote);
  constexpr auto kLf = static_cast<char>(kLineFeed);
  constexpr Lanes kQuotes = {kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ};
  constexpr auto kB = static_cast<char>(kBlank);
  constexpr Lanes kLineFeeds = {kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf, kLf};
  constexpr Lanes kBlanks = {kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB, kB};
  auto mask = [](Lanes equal) { return static_cast<unsigned>(__builtin_ia32_pmovmskb128(equal)); };
  unsigned odd = 0;
  // One block's masks, `skip` lanes already looked at; true at a line feed.
  auto block = [&](std::size_t at, unsigned skip, std::size_t& length) {
    Lanes lanes;
    std::memcpy(&lanes, bytes + at, sizeof lanes);
    const unsigned quotes = mask(lanes == kQuotes) >> skip;
    const unsigned feeds = mask(lanes == kLineFeeds) >> skip;
    unsigned blanks = firstBlank == n ? mask(lanes == kBlanks) >> skip : 0;
    if (feeds == 0) {
      odd ^= quotes;
    } else {
      const unsigned before = (1U << static_cast<unsigned>(__builtin_ctz(feeds))) - 1;
      odd ^= quotes & before;
      blanks &= before;
      length = at + skip + static_cast<std::size_t>(__builtin_ctz(feeds));
    }
    if (blanks != 0) firstBlank = at + skip + static_cast<std::size_t>(__builtin_ctz(blanks));
    return feeds != 0;
  };
  std::size_t length = n;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (block(i, 0, length)) break;
  }
  if (i + 16 > n && i < n) block(n - 16, static_cast<unsigned>(16 - (n - i)), length);
  return {length, (__builtin_popcount(odd) & 1) != 0, std::min(firstBlank, length)};
}
#else
// Whether `n` bytes hold an odd number of quotation marks: sixteen bytes at a
// time, the last sixteen read again with those already looked at masked out.
bool oddQuotes(const char* bytes, std::size_t n) {
  if (n < 16) {
    bool odd = false;
    for (std::size_t i = 0; i < n; ++i) odd ^= bytes[i] == static_cast<char>(kQuote);
    return odd;
  }
  using Lanes = std::uint8_t __attribute__((vector_size(16)));
  constexpr Lanes kQuotes = {kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote,
                             kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote, kQuote};
  constexpr Lanes kIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Lanes odd = {};  // each lane all ones when it saw an odd number of marks
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Lanes lanes;
    std::memcpy(&lanes, bytes + i, sizeof lanes);
    odd ^= reinterpret_cast<Lanes>(lanes == kQuotes);
  }
  if (i < n) {
    Lanes lanes;
    std::memcpy(&lanes, bytes + n - 16, sizeof lanes);
    const auto seen = static_cast<std::uint8_t>(16 - (n - i));  // lanes counted above
    const Lanes fresh = reinterpret_cast<Lanes>(kIndex >= seen);
    odd ^= reinterpret_cast<Lanes>(lanes == kQuotes) & fresh;
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &odd, sizeof halves);
  std::uint64_t x = halves[0] ^ halves[1];
  x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  return (x & 1) != 0;
}

RunScan scanRun(const char* bytes, std::size_t n) {
  const void* lf = std::memchr(bytes, kLineFeed, n);
  const std::size_t length = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
  const void* blank = std::memchr(bytes, kBlank, length);
  return {length, oddQuotes(bytes, length),
          blank == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(blank) - bytes)};
}
#endif

}  // namespace

LineBuilder::LineBuilder(Console& console, BreakClassTable table, int width) : console_(console), width_(width) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    byteKinds_[byte] =
        static_cast<std::uint8_t>((byte == kQuote ? kQuoteKind : 0) | (table.breakAfter(byte) ? kBreakKind : 0));
  }
}

void LineBuilder::startWrapState() {
  console_.setStatement(190);
  state_.lineBuffer.clear();
  searchedTo_ = 0;
  lastBreakPoint_ = 0;
  state_.column = 1;
  console_.setStatement(200);
  // The first line of a file starts from indent column 0; every later line
  // starts from 1. It shows only when a line breaks before its first blank.
  state_.indentColumn = 0;
  state_.indentSeen = 0;
  state_.inString = 0;
  console_.setStatement(210);
  state_.breakCount = 0;
  state_.lineCount = 0;
}

void LineBuilder::acceptByte(std::uint8_t c) {
  WrapState& s = state_;
  console_.setStatement(230);
  if (c == kBlank && s.indentSeen == 0) {
    s.indentSeen = kTrue;
    s.indentColumn = s.column;
  }
  console_.setStatement(240);
  if (c == kQuote) s.inString = static_cast<std::int16_t>(~s.inString);

  console_.setStatement(250);
  const std::size_t length = s.lineBuffer.size();
  StringBudget::checkConcatenation(length + 1);
  // The old line, the one-byte string and the longer copy are alive at once.
  console_.stringBudget().require(length, 1, length + 1);
  ++s.column;
  s.lineBuffer.push_back(static_cast<char>(c));
  if (c == kLineFeed) return finishLine(s.lineBuffer.size() - 1);

  console_.setStatement(270);
  if (intoRow(s.column) != 0 || c == kCarriageReturn) return;
  breakLine();
}

std::size_t LineBuilder::acceptRun(std::string_view bytes) { return takeRun(bytes); }

bool LineBuilder::acceptLine(std::string_view bytes, std::size_t& taken) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A run stops before a line feed or the byte that faces the break test,
    // or takes nothing: either way the next byte goes on its own.
    done += takeRun(bytes.substr(done));
    if (done == bytes.size()) break;
    const auto c = static_cast<std::uint8_t>(bytes[done]);
    taken = done + 1;
    acceptByte(c);
    ++done;
    if (c == kLineFeed) return true;
  }
  taken = done;
  return false;
}

inline std::size_t LineBuilder::takeRun(std::string_view bytes) {
  WrapState& s = state_;
  // The byte that brings column to the next multiple of the width faces the
  // break test, so the run stops before it; a line feed ends it too.
  const RunScan scan =
      scanRun(bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(width_ - 1 - intoRow(s.column))));
  const std::size_t n = scan.length;
  if (n == 0) return 0;
  // The strings grow by one byte at a time. When the last of those steps
  // would not fit, some byte of the run fails at 250: acceptByte finds which.
  const std::size_t longest = s.lineBuffer.size() + n;
  if (longest > StringBudget::kMaxLength || !console_.stringBudget().fits(longest - 1, 1, longest)) return 0;
  const char* const run = bytes.data();

  console_.setStatement(230);
  if (s.indentSeen == 0 && scan.firstBlank < n) {
    s.indentSeen = kTrue;
    s.indentColumn = static_cast<std::int16_t>(s.column + static_cast<long>(scan.firstBlank));
  }
  console_.setStatement(240);
  // Each quotation mark in the run flips the flag once.
  if (scan.oddQuotes) s.inString = static_cast<std::int16_t>(~s.inString);
  console_.setStatement(250);
  s.column = static_cast<std::int16_t>(s.column + static_cast<long>(n));
  s.lineBuffer.append(run, n);
  console_.setStatement(270);
  return n;
}

void LineBuilder::breakLine() {
  WrapState& s = state_;
  console_.setStatement(280);
  ++s.breakCount;

  console_.setStatement(290);
  std::int16_t searching = s.inString;
  long k = 0;
  // Only the bytes that came since the last search are looked at; before
  // them, the nearest break point is known.
  const std::string_view fresh = s.lineBuffer.from(searchedTo_);
  for (auto j = static_cast<long>(fresh.size()); j >= 1; --j) {
    const std::uint8_t kind = byteKinds_[static_cast<std::uint8_t>(fresh[static_cast<std::size_t>(j - 1)])];
    if ((kind & kQuoteKind) != 0) searching = static_cast<std::int16_t>(~searching);
    if ((kind & kBreakKind) != 0 && searching == 0) {
      k = static_cast<long>(searchedTo_) + j;
      break;
    }
  }
  if (k == 0) k = static_cast<long>(lastBreakPoint_);

  console_.setStatement(340);
  if (k == 0) console_.stopRun();

  console_.setStatement(360);
  const long w = long{width_} * s.breakCount + s.indentColumn - k;
  if (w < 0) console_.fail(ErrorCode::IllegalFunctionCall, Cause::RowsCannotBePlaced);

  console_.setStatement(370);
  const std::size_t length = s.lineBuffer.size();
  const auto blanks = static_cast<std::size_t>(w);
  const auto kept = static_cast<std::size_t>(k);
  StringBudget::checkConcatenation(length + blanks);
  // The old line, its two pieces with the blanks, and the new line.
  console_.stringBudget().require(length, kept, blanks, length - kept, length + blanks);
  s.lineBuffer.insert(kept, blanks, static_cast<char>(kBlank));
  s.column = static_cast<std::int16_t>(w);
  // The blanks are outside any literal, so the last of them is the nearest
  // break point now, and nothing after it is one.
  const bool blankBreaks = (byteKinds_[kBlank] & kBreakKind) != 0;
  lastBreakPoint_ = blanks > 0 && blankBreaks ? kept + blanks : kept;
  searchedTo_ = length + blanks;
  if (s.breakCount == 1 && listener_ != nullptr) listener_->lineWrapped();
}

void LineBuilder::finishLine(std::size_t echoLength) {
  WrapState& s = state_;
  console_.setStatement(390);
  ++s.lineCount;
  console_.setStatement(400);
  const std::string_view line = s.lineBuffer.whole();
  const std::string_view echo = line.substr(0, echoLength);
  console_.setStatement(410);
  s.column = 1;
  console_.printString(Console::kOutputFile, line, End::Statement);
  console_.printString(Console::kScreen, echo, End::Semicolon);
  if (listener_ != nullptr) {
    // The length as edited, without the line's own end.
    std::size_t length = s.lineBuffer.size();
    if (length > 0 && s.lineBuffer[length - 1] == kLineFeed) --length;
    if (length > 0 && s.lineBuffer[length - 1] == kCarriageReturn) --length;
    listener_->lineWritten(length);
  }
  startNextLine();
}

void LineBuilder::startNextLine() {
  WrapState& s = state_;
  s.column = 1;
  s.lineBuffer.clear();
  searchedTo_ = 0;
  lastBreakPoint_ = 0;
  s.indentColumn = 1;
  s.indentSeen = 0;
  s.breakCount = 0;
  console_.setStatement(420);
  s.inString = 0;
}

void LineBuilder::finishSource() {
  if (!state_.lineBuffer.empty()) finishLine(state_.lineBuffer.size());
}

void LineBuilder::abandonLine() {
  ++state_.lineCount;
  startNextLine();
}

std::optional<long> LineBuilder::programLineNumber() const {
  const LineBuffer& line = state_.lineBuffer;
  long number = 0;
  std::size_t digits = 0;
  for (; digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
    number = number * 10 + (line[digits] - '0');
  }
  // No program line number is longer; a longer run of digits is none.
  if (digits == 0 || (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')) return std::nullopt;
  return number;
}

}  // namespace tarnova
