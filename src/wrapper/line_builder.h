#pragma once
// The line builder: takes the source one byte at a time, builds each program
// line, and whenever a line reaches column 79 of a screen row inserts blanks
// after the nearest break-permitting byte outside string literals, so that the
// rest of the line continues on the next row under its first statement
// column. Finished lines go to file 2 and are echoed on the screen.
//
// Rows are 80 columns wide in the dialogue; the command line may choose
// another width N, and then every 80 of the rule is N and every 79 is N - 1.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "wrapper/break_class_table.h"

namespace tarnova {

/// The line being built. A line never grows past the longest string there
/// can be (the string storage fails first), so its room is taken once and
/// adding bytes is a copy, never a reallocation.
///
/// Blanks go in behind the end of the line. Where the break point is near
/// the end, the bytes after it are moved on; where it is far back (a run
/// pushed along from row to row because its only break point comes early),
/// the bytes after it are moved once to the second half of the room, and the
/// line is kept in two pieces with a gap between them: later blanks go in at
/// the end of the first piece, whose end never moves back (a break never
/// falls before the blanks of the break before it), and bytes cross from the
/// second piece to the first only once. whole() closes the gap.
class LineBuffer {
 public:
  static constexpr std::size_t kRoom = StringBudget::kMaxLength;

  LineBuffer() : bytes_(std::make_unique_for_overwrite<char[]>(2 * kRoom)) {}
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return i < front_ ? bytes_[i] : bytes_[i + gap_]; }
  char back() const { return (*this)[size_ - 1]; }
  /// The bytes from `at` to the end, which lie in one piece when `at` is not
  /// before the end of the last blanks put in (or the line is whole).
  std::string_view from(std::size_t at) const { return {bytes_.get() + at + gap_, size_ - at}; }
  /// The line in one piece.
  std::string_view whole() {
    if (gap_ != 0) {
      std::memmove(bytes_.get() + front_, bytes_.get() + front_ + gap_, size_ - front_);
      gap_ = 0;
    }
    return {bytes_.get(), size_};
  }

  // The caller has checked that the result is at most kRoom bytes.
  void clear() { size_ = front_ = gap_ = 0; }
  void push_back(char c) { bytes_[size_++ + gap_] = c; }
  void append(const char* bytes, std::size_t n) {
    if (n == 0) return;  // an empty source may have no pointer
    std::memcpy(bytes_.get() + size_ + gap_, bytes, n);
    size_ += n;
  }
  /// `count` bytes `c` after the first `at` bytes.
  void insert(std::size_t at, std::size_t count, char c) {
    // Only a table by which blanks hold a row together lets a break fall
    // among the blanks of the one before.
    if (at < front_) whole();
    const std::size_t rest = size_ - at;
    if (gap_ == 0 && rest <= kNearEnd) {
      std::memmove(bytes_.get() + at + count, bytes_.get() + at, rest);
      std::memset(bytes_.get() + at, c, count);
      size_ += count;
      return;
    }
    if (gap_ == 0) {
      // The second half of the room holds the rest from now on: the first
      // piece and the rest together never pass kRoom bytes.
      std::memcpy(bytes_.get() + kRoom, bytes_.get() + at, rest);
      gap_ = kRoom - at;
    } else {
      std::memcpy(bytes_.get() + front_, bytes_.get() + front_ + gap_, at - front_);
    }
    std::memset(bytes_.get() + at, c, count);
    front_ = at + count;
    gap_ -= count;
    size_ += count;
    if (size_ == front_) gap_ = 0;
  }

  friend bool operator==(const LineBuffer& a, std::string_view b) {
    if (a.size_ != b.size()) return false;
    if (a.gap_ == 0) return std::string_view(a.bytes_.get(), a.size_) == b;
    return std::string_view(a.bytes_.get(), a.front_) == b.substr(0, a.front_) &&
           a.from(a.front_) == b.substr(a.front_);
  }

 private:
  /// How far back from the end a break point may lie for the bytes after it
  /// to be moved on in place: further back, it is pushing a run along.
  static constexpr std::size_t kNearEnd = 512;

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  // The line is bytes_[0, front_) followed by size_ - front_ bytes from
  // bytes_[front_ + gap_]; in one piece when gap_ is 0.
  std::size_t front_ = 0;
  std::size_t gap_ = 0;
};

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

/// What the line builder tells whoever edits programs by path (the command
/// line); the dialogue does not listen.
class LineListener {
 public:
  virtual ~LineListener() = default;
  /// The line being built got its first run of blanks.
  virtual void lineWrapped() {}
  /// A line was printed to file 2: `length` bytes as edited, its line end
  /// not counted.
  virtual void lineWritten(std::size_t /*length*/) {}
};

class LineBuilder {
 public:
  /// The dialogue's rows.
  static constexpr int kRowWidth = 80;
  /// The widths the command line may choose.
  static constexpr int kNarrowest = 20;
  static constexpr int kWidest = 250;

  LineBuilder(Console& console, BreakClassTable table, int width = kRowWidth);

  /// Statements 190 to 210.
  void startWrapState();
  /// Statements 230 to 430.
  void acceptByte(std::uint8_t c);
  /// Takes, in one step, the leading bytes of `bytes` that acceptByte would
  /// only append (statements 230 to 270): none is a line feed, none brings
  /// `column` to a multiple of 80 and all fit in the string storage. Returns
  /// how many it took, possibly none; the byte after them goes to acceptByte.
  std::size_t acceptRun(std::string_view bytes);
  /// Takes the bytes of `bytes` up to and including its first line feed, as
  /// acceptRun and acceptByte would take them one after the other; true when
  /// a line feed was taken (the line is finished). `taken` says how many
  /// bytes were taken, the one an ending came at included.
  bool acceptLine(std::string_view bytes, std::size_t& taken);
  /// The source has ended: a last line without a line feed is finished like
  /// any other, so no program line is lost.
  void finishSource();

  /// The command line's check goes on after a line that cannot be edited:
  /// that line is counted and dropped, and the next starts afresh.
  void abandonLine();
  void listen(LineListener* listener) { listener_ = listener; }

  const WrapState& state() const { return state_; }
  std::int64_t lineCount() const { return state_.lineCount; }
  /// The line now being built, counting from 1.
  std::int64_t currentLine() const { return state_.lineCount + 1; }
  /// The number the line being built starts with, if it starts with one to
  /// nine digits.
  std::optional<long> programLineNumber() const;
  int width() const { return width_; }

 private:
  std::size_t takeRun(std::string_view bytes);
  /// Statements 280 to 370. Out of line: acceptByte, run for every byte,
  /// would otherwise save and restore the registers the search needs on
  /// every call.
  [[gnu::noinline]] void breakLine();
  /// Statements 390 to 420; `echoLength` leaves out the line feed if any.
  void finishLine(std::size_t echoLength);

  /// column modulo the width. The column is mostly within the first rows,
  /// and then the division is spared.
  int intoRow(int column) const {
    if (column < width_) return column;
    if (column < 2 * width_) return column - width_;
    return column % width_;
  }

  /// Resets the state for the next line (statements 410 and 420).
  void startNextLine();

  Console& console_;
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
  LineListener* listener_ = nullptr;
};

}  // namespace tarnova
