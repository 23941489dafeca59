#pragma once
// The line the line builder is building: source bytes and the blanks put in
// at its breaks.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/string_budget.h"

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
  /// Whether the bytes from `at` on begin with `bytes`.
  bool holds(std::size_t at, std::string_view bytes) const {
    if (at + bytes.size() > size_) return false;
    const std::size_t inFront = at < front_ ? std::min(front_ - at, bytes.size()) : 0;
    return std::memcmp(bytes_.get() + at, bytes.data(), inFront) == 0 &&
           std::memcmp(bytes_.get() + at + inFront + gap_, bytes.data() + inFront, bytes.size() - inFront) == 0;
  }
  /// The line in one piece.
  std::string_view whole() {
    if (gap_ != 0) {
      std::memmove(bytes_.get() + front_, bytes_.get() + front_ + gap_, size_ - front_);
      front_ = gap_ = 0;
    }
    return {bytes_.get(), size_};
  }

  // The caller has checked that the result is at most kRoom bytes.
  void clear() { size_ = front_ = gap_ = 0; }
  /// Keeps the first `n` bytes.
  void truncate(std::size_t n) {
    if (n < front_) whole();
    size_ = n;
    if (size_ == front_) front_ = gap_ = 0;
  }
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
    if (size_ == front_) front_ = gap_ = 0;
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
  // bytes_[front_ + gap_]; in one piece (and front_ 0) when gap_ is 0.
  std::size_t front_ = 0;
  std::size_t gap_ = 0;
};

}  // namespace tarnova
