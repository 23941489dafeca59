#pragma once
// The rule by which a line gets its blanks (statements 230 to 370): each byte
// is appended, and when it brings the column to the end of a row, the
// nearest break-permitting byte outside string literals is found and blanks
// go in after it, so that the rest of the line continues on the next row
// under the line's first statement column.
//
// One rule, run by two hosts: the line builder's, whose statements, string
// storage and failures are the console's (a failure ends the run), and the
// unwrap search's, which runs the edit on lines it makes up and only needs
// to hear that one cannot be edited. A host provides
//
//   void setStatement(int statement);
//   bool checkConcatenation(std::size_t resultLength);  // false: code 5
//   bool fits(lengths...) const;      // the strings alive fit the storage
//   bool require(lengths...);         // as fits; false: code 14
//   bool stop();                      // statement 340: no break point
//   bool cannotPlace();               // statement 360: negative blank count
//   void wrapped();                   // the line got its first blanks
//
// where a false return tells the rule to give the line up; the line
// builder's host never returns from a failure.
//
// Rows are 80 columns wide in the dialogue; the command line may choose
// another width N, and then every 80 of the rule is N and every 79 is N - 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wrapper/break_class_table.h"
#include "wrapper/line_buffer.h"

namespace tarnova {

struct WrapState {
  LineBuffer lineBuffer;
  std::int16_t column = 1;
  std::int16_t indentColumn = 0;
  std::int16_t indentSeen = 0;
  std::int16_t inString = 0;
  std::int16_t breakCount = 0;
  /// Wide, so that sources of more than 32767 lines are counted right.
  std::int64_t lineCount = 0;
};

/// The bytes of a run: how many come before the first line feed (at most
/// `n`), whether those hold an odd number of quotation marks, and where the
/// first blank among them is (`length` when there is none).
struct RunScan {
  std::size_t length;
  bool oddQuotes;
  std::size_t firstBlank;
};
RunScan scanRun(const char* bytes, std::size_t n);

namespace rule {
inline constexpr std::uint8_t kBlank = 32;
inline constexpr std::uint8_t kQuote = 34;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::int16_t kTrue = -1;
}  // namespace rule

template <typename Host>
class LineRule {
 public:
  /// What became of a byte.
  enum class Step : std::uint8_t {
    Went,      // appended, the line goes on
    LineFeed,  // the line feed was appended: the line is complete
    Failed,    // the line cannot be edited (only a host that returns says so)
  };

  /// The host is kept by value: it is a small handle (the line builder's
  /// holds two references), and a reference to it would be reloaded after
  /// every byte the rule stores.
  LineRule(Host host, const BreakClassTable& table, int width) : host_(host), width_(width) {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      byteKinds_[byte] = static_cast<std::uint8_t>((byte == rule::kQuote ? kQuoteKind : 0) |
                                                   (table.breakAfter(byte) ? kBreakKind : 0));
    }
  }

  WrapState& state() { return state_; }
  const WrapState& state() const { return state_; }
  int width() const { return width_; }

  /// Empties the line; `first` names the first line of a source, whose
  /// indent column starts at 0 instead of 1. The line count stays.
  void startLine(bool first) {
    WrapState& s = state_;
    s.column = 1;
    s.lineBuffer.clear();
    searchedTo_ = 0;
    lastBreakPoint_ = 0;
    s.indentColumn = first ? 0 : 1;
    s.indentSeen = 0;
    s.breakCount = 0;
    s.inString = 0;
  }

  /// Statements 230 to 370 for one byte.
  Step acceptByte(std::uint8_t c) {
    WrapState& s = state_;
    host_.setStatement(230);
    if (c == rule::kBlank && s.indentSeen == 0) {
      s.indentSeen = rule::kTrue;
      s.indentColumn = s.column;
    }
    host_.setStatement(240);
    if (c == rule::kQuote) s.inString = static_cast<std::int16_t>(~s.inString);

    host_.setStatement(250);
    const std::size_t length = s.lineBuffer.size();
    // The old line, the one-byte string and the longer copy are alive at once.
    if (!host_.checkConcatenation(length + 1) || !host_.require(length, 1, length + 1)) return Step::Failed;
    ++s.column;
    s.lineBuffer.push_back(static_cast<char>(c));
    if (c == rule::kLineFeed) return Step::LineFeed;

    host_.setStatement(270);
    if (intoRow(s.column) != 0 || c == rule::kCarriageReturn) return Step::Went;
    return breakLine() ? Step::Went : Step::Failed;
  }

  /// Takes, in one step, the leading bytes of `bytes` that acceptByte would
  /// only append (statements 230 to 270): none is a line feed, none brings
  /// `column` to a multiple of the width and all fit in the string storage.
  /// Returns how many it took, possibly none.
  std::size_t takeRun(std::string_view bytes) {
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
    if (longest > StringBudget::kMaxLength || !host_.fits(longest - 1, 1, longest)) return 0;

    host_.setStatement(230);
    if (s.indentSeen == 0 && scan.firstBlank < n) {
      s.indentSeen = rule::kTrue;
      s.indentColumn = static_cast<std::int16_t>(s.column + static_cast<long>(scan.firstBlank));
    }
    host_.setStatement(240);
    // Each quotation mark in the run flips the flag once.
    if (scan.oddQuotes) s.inString = static_cast<std::int16_t>(~s.inString);
    host_.setStatement(250);
    s.column = static_cast<std::int16_t>(s.column + static_cast<long>(n));
    s.lineBuffer.append(bytes.data(), n);
    host_.setStatement(270);
    return n;
  }

 private:
  /// Statements 280 to 370. Out of line: acceptByte, run for every byte,
  /// would otherwise save and restore the registers the search needs on
  /// every call.
  [[gnu::noinline]] bool breakLine() {
    WrapState& s = state_;
    host_.setStatement(280);
    ++s.breakCount;

    host_.setStatement(290);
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

    host_.setStatement(340);
    if (k == 0) return host_.stop();

    host_.setStatement(360);
    const long w = long{width_} * s.breakCount + s.indentColumn - k;
    if (w < 0) return host_.cannotPlace();

    host_.setStatement(370);
    const std::size_t length = s.lineBuffer.size();
    const auto blanks = static_cast<std::size_t>(w);
    const auto kept = static_cast<std::size_t>(k);
    // The old line, its two pieces with the blanks, and the new line.
    if (!host_.checkConcatenation(length + blanks) ||
        !host_.require(length, kept, blanks, length - kept, length + blanks)) {
      return false;
    }
    s.lineBuffer.insert(kept, blanks, static_cast<char>(rule::kBlank));
    s.column = static_cast<std::int16_t>(w);
    // The blanks are outside any literal, so the last of them is the nearest
    // break point now, and nothing after it is one.
    const bool blankBreaks = (byteKinds_[rule::kBlank] & kBreakKind) != 0;
    lastBreakPoint_ = blanks > 0 && blankBreaks ? kept + blanks : kept;
    searchedTo_ = length + blanks;
    if (s.breakCount == 1) host_.wrapped();
    return true;
  }

  /// column modulo the width. The column is mostly within the first rows,
  /// and then the division is spared.
  int intoRow(int column) const {
    if (column < width_) return column;
    if (column < 2 * width_) return column - width_;
    return column % width_;
  }

  Host host_;
  // What the search for a break point needs of each byte, in one lookup:
  // the table's entry and whether it is a quotation mark.
  static constexpr std::uint8_t kBreakKind = 1;
  static constexpr std::uint8_t kQuoteKind = 2;
  std::array<std::uint8_t, 256> byteKinds_{};
  const int width_;
  WrapState state_;
  // What the break searches of the current line have found, so that no byte
  // is searched twice: the bytes before searchedTo_ hold no break point
  // after lastBreakPoint_ (0: none at all). The search flag needs no
  // keeping, as the quotation marks before a byte decide whether it is in a
  // literal, whatever comes after it.
  std::size_t searchedTo_ = 0;
  std::size_t lastBreakPoint_ = 0;
};

}  // namespace tarnova
