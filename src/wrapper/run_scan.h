#pragma once
// One pass over a run of bytes the line builder may take in one step.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnova {

/// The bytes of a run: how many come before the first line feed (at most
/// `n`), whether those hold an odd number of quotation marks, and where the
/// first blank among them is (`length` when there is none).
struct RunScan {
  std::size_t length;
  bool oddQuotes;
  std::size_t firstBlank;
};

namespace scan {
inline constexpr char kBlank = 32;
inline constexpr char kQuote = 34;
inline constexpr char kLineFeed = 10;
}  // namespace scan

#if defined(__SSE2__)
// Sixteen bytes at a time, as bit masks (the byte mask of the processor's
// vector compare): one pass finds the line feed, counts the marks before it
// and, with kFirstBlank, finds the first blank (without, firstBlank is
// `length`). The last sixteen bytes are read again, with those already
// looked at shifted out.
template <bool kFirstBlank = true>
inline RunScan scanRun(const char* bytes, std::size_t n) {
  using scan::kBlank;
  using scan::kLineFeed;
  using scan::kQuote;
  std::size_t firstBlank = n;
  if (n < 16) {
    bool odd = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == static_cast<char>(kLineFeed)) return {i, odd, std::min(firstBlank, i)};
      odd ^= bytes[i] == static_cast<char>(kQuote);
      if (kFirstBlank && bytes[i] == static_cast<char>(kBlank) && firstBlank == n) firstBlank = i;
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
    unsigned blanks = kFirstBlank && firstBlank == n ? mask(lanes == kBlanks) >> skip : 0;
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
  return {length, __builtin_parity(odd) != 0, std::min(firstBlank, length)};
}
#else
namespace scan {

// Whether `n` bytes hold an odd number of quotation marks: sixteen bytes at a
// time, the last sixteen read again with those already looked at masked out.
inline bool oddQuotes(const char* bytes, std::size_t n) {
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

}  // namespace scan

template <bool kFirstBlank = true>
inline RunScan scanRun(const char* bytes, std::size_t n) {
  using scan::kBlank;
  using scan::kLineFeed;
  const void* lf = std::memchr(bytes, kLineFeed, n);
  const std::size_t length = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes);
  const void* blank = kFirstBlank && length != 0 ? std::memchr(bytes, kBlank, length) : nullptr;
  return {length, scan::oddQuotes(bytes, length),
          blank == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(blank) - bytes)};
}
#endif

namespace scan {

/// Whether a byte may end a row by the dialogue's own table (the fill of
/// statements 30 to 50): all but letters, digits, byte 0, the carriage
/// return, "!", the quotation mark, "#", "%", "&" and ".". NearestBreak's
/// compares decide the same.
constexpr bool breaksByDialogueTable(std::uint8_t b) {
  const auto lower = static_cast<std::uint8_t>(b | 0x20);
  const bool letter = static_cast<std::uint8_t>(lower - 'a') <= 25;
  const bool digit = static_cast<std::uint8_t>(b - '0') <= 9;
  const bool mark = static_cast<std::uint8_t>(b - '!') <= 5 && b != '$';
  return !(letter || digit || mark || b == 0 || b == 13 || b == '.');
}

}  // namespace scan

#if defined(__SSE2__)
/// The search for a row's break point by the dialogue's table, sixteen bytes
/// at a time from the end of `bytes`: one past the last byte that may end a
/// row and lies outside literals, or 0 when none of the last `bytes.size()
/// / 16 * 16` does; `searched` says how many bytes at the end were looked
/// at, `inString` is the literal flag before them once they are. Byte i is
/// in a literal when the flag at the end, flipped by each quotation mark
/// from i on, is set there, as the byte-by-byte search finds it.
inline std::size_t nearestBreak(std::string_view bytes, bool& inString, std::size_t& searched) {
  using Lanes = unsigned char __attribute__((vector_size(16)));
  using Chars = char __attribute__((vector_size(16)));
  auto splat = [](unsigned char c) { return Lanes{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c}; };
  auto mask = [](auto lanes) {
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars>(lanes)));
  };
  std::size_t end = bytes.size();
  searched = 0;
  while (end >= 16) {
    Lanes v;
    std::memcpy(&v, bytes.data() + end - 16, sizeof v);
    const auto letter = ((v | splat(0x20)) - splat('a')) <= splat(25);
    const auto digit = (v - splat('0')) <= splat(9);
    const auto mark = ((v - splat('!')) <= splat(5)) & (v != splat('$'));
    const auto holds = letter | digit | mark | (v == splat(0)) | (v == splat(13)) | (v == splat('.'));
    const unsigned quotes = mask(v == splat('"'));
    // Bit i: whether the marks from byte i to the block's end are odd.
    unsigned odd = quotes;
    odd ^= odd >> 1;
    odd ^= odd >> 2;
    odd ^= odd >> 4;
    odd ^= odd >> 8;
    const unsigned literal = inString ? ~odd : odd;
    const unsigned breaks = ~mask(holds) & ~literal & 0xFFFFU;
    if (breaks != 0) return end - 16 + static_cast<std::size_t>(31 - __builtin_clz(breaks)) + 1;
    inString = inString != ((odd & 1) != 0);
    end -= 16;
    searched += 16;
  }
  return 0;
}
#endif

}  // namespace tarnova
