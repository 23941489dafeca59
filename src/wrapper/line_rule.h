#pragma once
// The rule by which a line gets its blanks (statements 230 to 370): each byte
// is appended, and when it brings the column to the end of a row, the
// nearest break-permitting byte outside string literals is found and blanks
// go in after it, so that the rest of the line continues on the next row
// under the line's first statement column.
//
// One rule, run by two hosts: the line builder's, whose statements, string
// storage and failures are the console's (a failure ends the run), and one
// for lines edited apart from the console (wrapper/apart_host.h: the unwrap
// search's trial lines, the command line's lines edited on threads), which
// only needs to hear that a line cannot be edited. A host provides
//
//   void setStatement(int statement);
//   bool checkConcatenation(std::size_t resultLength);  // false: code 5
//   bool fits(lengths...) const;      // the strings alive fit the storage
//   bool require(lengths...);         // as fits; false: code 14
//   void stop();                      // statement 340: no break point
//   void cannotPlace();               // statement 360: negative blank count
//   void wrapped();                   // the line got its first blanks
//   void invalidCharacters();         // reading characters: the line holds
//                                     // bytes that are none (told once)
//
// where a false return, or a return from stop() or cannotPlace(), tells the
// rule to give the line up; the line builder's host never returns from a
// failure.
//
// Rows are 80 columns wide in the dialogue; the command line may choose
// another width N, and then every 80 of the rule is N and every 79 is N - 1.
//
// The rule counts bytes, one column each, as the dialogue always has. The
// command line may have it read characters instead (UTF-8, wrapper/utf8.h):
// a character is one column and is never split, a break may follow a
// character past ASCII as it may follow a byte from 128 to 255, and the
// columns, the indent column and the break point's place K in the blank
// count are counted in characters; the blanks go in after the break point's
// last byte. Bytes that are no character count one column each, as bytes
// do. A byte-order mark that opens the first line counts no column and is
// no break point. The string storage counts bytes in either way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wrapper/break_class_table.h"
#include "wrapper/line_buffer.h"
#include "wrapper/run_scan.h"
#include "wrapper/utf8.h"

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
    // The table the run fills, which nearly every rule uses (one for each
    // program of a call), is looked at once.
    static const BreakClassTable filled = fillBreakClassTable();
    static const Kinds ofFilled = kindsOf(filled);
    const Kinds kinds = table.entries == filled.entries ? ofFilled : kindsOf(table);
    byteKinds_ = kinds.byByte;
    dialogueTable_ = kinds.dialogueTable;
  }

  WrapState& state() { return state_; }
  const WrapState& state() const { return state_; }
  int width() const { return width_; }
  /// Whether the table is the dialogue's own, whose break points the search
  /// finds sixteen bytes at a time where the processor has vector compares.
  bool dialogueTable() const { return dialogueTable_; }

  /// Empties the line; `first` names the first line of a source, whose
  /// indent column starts at 0 instead of 1. The line count stays.
  void startLine(bool first) {
    WrapState& s = state_;
    s.column = 1;
    s.lineBuffer.clear();
    searchedTo_ = 0;
    lastBreakPoint_ = 0;
    settled_ = 0;
    s.indentColumn = first ? 0 : 1;
    s.indentSeen = 0;
    s.breakCount = 0;
    s.inString = 0;
    firstLine_ = first;
    characters_ = charactersNext_;
    held_ = 0;
    byteOrderMark_ = 0;
    toldInvalid_ = false;
    searchedColumns_ = 0;
    searchedOdd_ = false;
    lastBreakColumns_ = 0;
  }

  /// Whether lines are read as characters or as bytes: at once when no byte
  /// of the line has come yet, otherwise from the next line on.
  void readCharacters(bool on) {
    charactersNext_ = on;
    if (state_.lineBuffer.empty()) characters_ = on;
  }
  bool readingCharacters() const { return characters_; }

  /// How many of the line's first bytes no later break can move: up to the
  /// end of the blanks put in last (a break never falls before them), or
  /// none before the first break.
  std::size_t settled() const { return settled_; }

  /// Everything the rule holds of the line but its bytes, for a search that
  /// tries lines and goes back (the unwrap search).
  struct Point {
    std::size_t length;
    std::size_t settled;
    std::size_t searchedTo;
    std::size_t lastBreakPoint;
    long searchedColumns;
    long lastBreakColumns;
    std::size_t byteOrderMark;
    std::int16_t column;
    std::int16_t indentColumn;
    std::int16_t indentSeen;
    std::int16_t inString;
    std::int16_t breakCount;
    std::uint8_t held;
    std::uint8_t heldLength;
    std::uint8_t heldLead;
    bool searchedOdd;
    bool toldInvalid;
  };
  Point point() const {
    const WrapState& s = state_;
    return {s.lineBuffer.size(), settled_,       searchedTo_, lastBreakPoint_, searchedColumns_,
            lastBreakColumns_,   byteOrderMark_, s.column,    s.indentColumn,  s.indentSeen,
            s.inString,          s.breakCount,   held_,       heldLength_,     heldLead_,
            searchedOdd_,        toldInvalid_};
  }
  /// Back to where the rule stood at `p`, in the same line: its first
  /// p.settled bytes are as they were then (no break since can have moved
  /// them), and `rest` is what followed them.
  void goBack(const Point& p, std::string_view rest) {
    WrapState& s = state_;
    s.lineBuffer.truncate(p.settled);
    s.lineBuffer.append(rest.data(), rest.size());
    settled_ = p.settled;
    searchedTo_ = p.searchedTo;
    lastBreakPoint_ = p.lastBreakPoint;
    searchedColumns_ = p.searchedColumns;
    lastBreakColumns_ = p.lastBreakColumns;
    byteOrderMark_ = p.byteOrderMark;
    s.column = p.column;
    s.indentColumn = p.indentColumn;
    s.indentSeen = p.indentSeen;
    s.inString = p.inString;
    s.breakCount = p.breakCount;
    held_ = p.held;
    heldLength_ = p.heldLength;
    heldLead_ = p.heldLead;
    searchedOdd_ = p.searchedOdd;
    toldInvalid_ = p.toldInvalid;
  }

  /// The line has no more bytes (its end, or the source's): bytes held as
  /// the start of a character that did not come are none, and count as
  /// bytes. False when that gave the line up.
  bool endLine() { return held_ == 0 || releaseHeld(); }

  /// Statements 230 to 370 for one byte.
  Step acceptByte(std::uint8_t c) {
    if (characters_) return acceptCharacterByte(c);
    return acceptColumn<false>(c);
  }

  /// Takes, in one step, the leading bytes of `bytes` that acceptByte would
  /// only append (statements 230 to 270): none is a line feed, none brings
  /// `column` to a multiple of the width and all fit in the string storage.
  /// Returns how many it took, possibly none.
  std::size_t takeRun(std::string_view bytes) {
    // Characters past ASCII go byte by byte, and so does anything after the
    // first bytes of one. Only a row's bytes are looked at: a run never
    // takes more.
    if (characters_) {
      if (held_ != 0) return 0;
      const std::string_view row = bytes.substr(0, static_cast<std::size_t>(width_ - 1 - intoRow(state_.column)));
      bytes = row.substr(0, asciiPrefix(row));
    }
    return takeBytes(bytes);
  }

 private:
  /// Statements 230 to 370 for a byte that is one column: any byte when
  /// reading bytes, and when reading characters, ASCII and bytes that are no
  /// character.
  template <bool kCharacters>
  Step acceptColumn(std::uint8_t c) {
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
    if constexpr (kCharacters) {
      return breakAtCharacters(s.lineBuffer.size()) ? Step::Went : Step::Failed;
    } else {
      return breakLine() ? Step::Went : Step::Failed;
    }
  }

  /// acceptByte when reading characters; out of line, so as to cost the
  /// reading of bytes nothing but the test of the flag.
  [[gnu::noinline]] Step acceptCharacterByte(std::uint8_t c) {
    WrapState& s = state_;
    if (held_ != 0) {
      if (utf8::continues(heldLead_, held_, c)) {
        host_.setStatement(250);
        const std::size_t length = s.lineBuffer.size();
        if (!host_.checkConcatenation(length + 1) || !host_.require(length, 1, length + 1)) return Step::Failed;
        s.lineBuffer.push_back(static_cast<char>(c));
        if (++held_ < heldLength_) return Step::Went;
        held_ = 0;
        if (firstLine_ && s.lineBuffer.size() == utf8::kByteOrderMark.size() && s.lineBuffer == utf8::kByteOrderMark) {
          byteOrderMark_ = utf8::kByteOrderMark.size();
          return Step::Went;
        }
        ++s.column;
        host_.setStatement(270);
        if (intoRow(s.column) != 0) return Step::Went;
        return breakAtCharacters(s.lineBuffer.size()) ? Step::Went : Step::Failed;
      }
      // What was held is no character; the byte that said so starts afresh.
      if (!releaseHeld()) return Step::Failed;
    }
    if (c < 0x80) return acceptColumn<true>(c);
    const int length = utf8::sequenceLength(c);
    if (length == 0) {
      tellInvalid();
      return acceptColumn<true>(c);
    }
    host_.setStatement(250);
    const std::size_t size = s.lineBuffer.size();
    if (!host_.checkConcatenation(size + 1) || !host_.require(size, 1, size + 1)) return Step::Failed;
    s.lineBuffer.push_back(static_cast<char>(c));
    held_ = 1;
    heldLength_ = static_cast<std::uint8_t>(length);
    heldLead_ = c;
    return Step::Went;
  }

  /// The bytes held at the end of the line are no character: each counts a
  /// column and faces the break test in turn, as bytes do.
  bool releaseHeld() {
    WrapState& s = state_;
    tellInvalid();
    for (int left = held_ - 1; left >= 0; --left) {
      held_ = static_cast<std::uint8_t>(left);
      ++s.column;
      host_.setStatement(270);
      if (intoRow(s.column) != 0) continue;
      // Blanks go in before the held bytes: those still to come stay last.
      if (!breakAtCharacters(s.lineBuffer.size() - static_cast<std::size_t>(left))) return false;
    }
    return true;
  }

  void tellInvalid() {
    if (toldInvalid_) return;
    toldInvalid_ = true;
    host_.invalidCharacters();
  }

  /// The length of the ASCII bytes that open `bytes`.
  static std::size_t asciiPrefix(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080U) != 0) break;
    }
    while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
    return i;
  }

  std::size_t takeBytes(std::string_view bytes) {
    WrapState& s = state_;
    // The byte that brings column to the next multiple of the width faces the
    // break test, so the run stops before it; a line feed ends it too.
    // Once the indent column is known, the run's blanks do not matter.
    const std::size_t looked = std::min(bytes.size(), static_cast<std::size_t>(width_ - 1 - intoRow(s.column)));
    const RunScan scan = s.indentSeen == 0 ? scanRun<true>(bytes.data(), looked) : scanRun<false>(bytes.data(), looked);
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
  /// Statements 280 to 370 when reading bytes. Out of line: acceptByte, run
  /// for every byte, would otherwise save and restore the registers the
  /// search needs on every call.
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
    std::size_t front = fresh.size();  // the bytes still to search
#if defined(__SSE2__)
    if (dialogueTable_) {
      bool literal = searching != 0;
      std::size_t looked = 0;
      if (const std::size_t at = nearestBreak(fresh, literal, looked); at != 0) {
        k = static_cast<long>(searchedTo_ + at);
        front = 0;
      } else {
        front -= looked;
        searching = literal ? rule::kTrue : std::int16_t{0};
      }
    }
#endif
    for (auto j = static_cast<long>(front); j >= 1; --j) {
      const std::uint8_t kind = byteKinds_[static_cast<std::uint8_t>(fresh[static_cast<std::size_t>(j - 1)])];
      if ((kind & kQuoteKind) != 0) searching = static_cast<std::int16_t>(~searching);
      if ((kind & kBreakKind) != 0 && searching == 0) {
        k = static_cast<long>(searchedTo_) + j;
        break;
      }
    }
    if (k == 0) k = static_cast<long>(lastBreakPoint_);
    const long w = placeBlanks(k, k);
    if (w < 0) return false;
    searchedTo_ = s.lineBuffer.size();
    return true;
  }

  /// Statements 280 to 370 when reading characters, for a break test that
  /// comes after the line's first `end` bytes (bytes held after them are no
  /// character and face the test later). The search goes forward through
  /// the bytes that came since the last one, as only from the front can
  /// characters be told apart.
  [[gnu::noinline]] bool breakAtCharacters(std::size_t end) {
    WrapState& s = state_;
    host_.setStatement(280);
    ++s.breakCount;

    host_.setStatement(290);
    long k = 0;
    long columns = 0;  // the columns up to and including the byte at k
    std::size_t at = searchedTo_;
    long counted = searchedColumns_;
    bool odd = searchedOdd_;
    if (at < byteOrderMark_) at = byteOrderMark_;
    const std::string_view fresh = s.lineBuffer.from(searchedTo_);
    const std::string_view range = fresh.substr(at - searchedTo_, end - at);
    if (asciiPrefix(range) == range.size()) {
      // ASCII since the last search: a byte is a column, and the search
      // goes back from the end as when reading bytes. The bytes held after
      // `end` are no quotation marks.
      std::int16_t searching = s.inString;
      for (auto j = static_cast<long>(range.size()); j >= 1; --j) {
        const std::uint8_t kind = byteKinds_[static_cast<std::uint8_t>(range[static_cast<std::size_t>(j - 1)])];
        if ((kind & kQuoteKind) != 0) searching = static_cast<std::int16_t>(~searching);
        if ((kind & kBreakKind) != 0 && searching == 0) {
          k = static_cast<long>(at) + j;
          columns = counted + j;
          break;
        }
      }
      counted += static_cast<long>(range.size());
      odd = s.inString != 0;
      at = end;
    }
    while (at < end) {
      const std::string_view rest = fresh.substr(at - searchedTo_, end - at);
      const auto b = static_cast<std::uint8_t>(rest[0]);
      const std::size_t length = b < 0x80 ? 1 : std::max<std::size_t>(utf8::characterAt(rest), 1);
      at += length;
      ++counted;
      // A character past ASCII is a break point as its first byte is.
      const std::uint8_t kind = byteKinds_[b];
      if ((kind & kQuoteKind) != 0) {
        odd = !odd;
      } else if ((kind & kBreakKind) != 0 && !odd) {
        k = static_cast<long>(at);
        columns = counted;
      }
    }
    if (k == 0) {
      k = static_cast<long>(lastBreakPoint_);
      columns = lastBreakColumns_;
    }
    const long w = placeBlanks(k, columns);
    if (w < 0) return false;
    searchedTo_ = end + static_cast<std::size_t>(w);
    searchedColumns_ = counted + w;
    searchedOdd_ = odd;
    lastBreakColumns_ = (byteKinds_[rule::kBlank] & kBreakKind) != 0 && w > 0 ? columns + w : columns;
    return true;
  }

  /// Statements 340 to 370: the blanks after the first `k` bytes of the line
  /// (0: no break point), where the line's first `columns` columns end.
  /// The blank count, or -1 when the line was given up.
  long placeBlanks(long k, long columns) {
    WrapState& s = state_;
    host_.setStatement(340);
    if (k == 0) {
      host_.stop();
      return -1;
    }

    host_.setStatement(360);
    const long w = long{width_} * s.breakCount + s.indentColumn - columns;
    if (w < 0) {
      host_.cannotPlace();
      return -1;
    }

    host_.setStatement(370);
    const std::size_t length = s.lineBuffer.size();
    const auto blanks = static_cast<std::size_t>(w);
    const auto kept = static_cast<std::size_t>(k);
    // The old line, its two pieces with the blanks, and the new line.
    if (!host_.checkConcatenation(length + blanks) ||
        !host_.require(length, kept, blanks, length - kept, length + blanks)) {
      return -1;
    }
    s.lineBuffer.insert(kept, blanks, static_cast<char>(rule::kBlank));
    s.column = static_cast<std::int16_t>(w);
    // The blanks are outside any literal, so the last of them is the nearest
    // break point now, and nothing after it is one.
    const bool blankBreaks = (byteKinds_[rule::kBlank] & kBreakKind) != 0;
    lastBreakPoint_ = blanks > 0 && blankBreaks ? kept + blanks : kept;
    settled_ = kept + blanks;
    if (s.breakCount == 1) host_.wrapped();
    return w;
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
  // Whether the table is the dialogue's own, whose break points the search
  // finds by vector compares.
  bool dialogueTable_ = false;

  struct Kinds {
    std::array<std::uint8_t, 256> byByte;
    bool dialogueTable;
  };
  static Kinds kindsOf(const BreakClassTable& table) {
    Kinds kinds{{}, true};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      kinds.byByte[byte] = static_cast<std::uint8_t>((byte == rule::kQuote ? kQuoteKind : 0) |
                                                     (table.breakAfter(byte) ? kBreakKind : 0));
      if (table.breakAfter(byte) != scan::breaksByDialogueTable(byte)) kinds.dialogueTable = false;
    }
    return kinds;
  }
  const int width_;
  WrapState state_;
  // What the break searches of the current line have found, so that no byte
  // is searched twice: the bytes before searchedTo_ hold no break point
  // after lastBreakPoint_ (0: none at all). The search flag needs no
  // keeping, as the quotation marks before a byte decide whether it is in a
  // literal, whatever comes after it.
  std::size_t searchedTo_ = 0;
  std::size_t lastBreakPoint_ = 0;
  std::size_t settled_ = 0;

  // Reading characters.
  bool characters_ = false;
  bool charactersNext_ = false;
  bool firstLine_ = false;
  // The first bytes of a character, appended but not yet counted: how many,
  // of how many, and the first of them.
  std::uint8_t held_ = 0;
  std::uint8_t heldLength_ = 0;
  std::uint8_t heldLead_ = 0;
  // The byte-order mark's bytes at the start of the line (0 or 3).
  std::size_t byteOrderMark_ = 0;
  bool toldInvalid_ = false;
  // Where the characters' search stands: the columns of the bytes before
  // searchedTo_, whether those hold an odd number of quotation marks, and
  // the columns up to and including lastBreakPoint_.
  long searchedColumns_ = 0;
  bool searchedOdd_ = false;
  long lastBreakColumns_ = 0;
};

}  // namespace tarnova
