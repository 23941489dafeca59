/*
 * Hands a program's bytes to the line builder block by block, keeping count of how far the current
 * line has come. When the builder throws RunEnd, the position reached and the unread rest of the
 * block are recorded before the exception goes on, so that the rest of the line can then be
 * measured and the next one started from zero counts. Separately, a bounded scan notes how the
 * first line ends.
 */
#include "cli/line_feeder.h"

#include <algorithm>
#include <cstring>

namespace tarnova::cli {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
// One byte past the limit, so that a line of just the limit can be told from a longer one.
constexpr std::size_t kMeasured = Reports::kMeasureAtMost + 1;
}  // namespace

void LineEnds::scan(std::string_view whole) {
  if (sawLineFeed_) return;  // nothing more to learn
  const std::string_view block = whole.substr(0, kMeasured - std::min(noted_, kMeasured));
  noted_ += block.size();
  if (block.empty()) return;
  const void* lf = std::memchr(block.data(), kLineFeed, block.size());
  const std::string_view bytes = block.substr(
      0, lf == nullptr ? block.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - block.data()));
  // A return may end one block and its follower open the next: "A\r" then "B" sets this, "A\r"
  // then "\n" does not.
  if (sawCarriageReturn_ && !bytes.empty()) byteAfterReturn_ = true;
  if (const void* cr = std::memchr(bytes.data(), kCarriageReturn, bytes.size()); cr != nullptr) {
    sawCarriageReturn_ = true;
    if (static_cast<const char*>(cr) + 1 != bytes.data() + bytes.size()) byteAfterReturn_ = true;
  }
  sawLineFeed_ = lf != nullptr;
}

void LineFeeder::feedLine(std::string_view bytes, std::size_t& at) {
  std::size_t taken = 0;
  bool finished = false;
  try {
    finished = builder_.acceptLine(bytes.substr(at), taken);
  } catch (const RunEnd&) {
    // `taken` is read even after the throw: the bytes the builder took before it still count
    // towards the line.
    if (keeping_) kept_.append(bytes.substr(at, taken));
    at += taken;
    lineBytes_ += taken;
    throw;
  }
  if (keeping_) {
    if (finished) {
      kept_.clear();
    } else {
      kept_.append(bytes.substr(at, taken));
    }
  }
  at += taken;
  // A finished line was written: the next one starts from nothing.
  lineBytes_ = finished ? 0 : lineBytes_ + taken;
}

void LineFeeder::feed(std::string_view bytes) {
  std::size_t at = 0;
  try {
    while (at < bytes.size()) {
      // Whole lines may go in batches, between two lines; the line a batch
      // stops before, and the part of a line a block ends in, go to the
      // builder here.
      if (batches_ != nullptr && batches_->wants(bytes.substr(at))) {
        at += batches_->feed(builder_, bytes.substr(at));
        if (at == bytes.size()) break;
      }
      feedLine(bytes, at);
    }
  } catch (const RunEnd&) {
    if (batches_ != nullptr) batches_->stop();
    // The clamp keeps substr from throwing out_of_range in place of RunEnd.
    unread_ = bytes.substr(std::min(at, bytes.size()));
    throw;
  }
  if (batches_ != nullptr) batches_->blockDone();
}

std::size_t LineFeeder::measure(std::string_view bytes, bool& ended) {
  const std::string_view looked = bytes.substr(0, kMeasured - std::min(lineBytes(), kMeasured));
  const void* lf = looked.empty() ? nullptr : std::memchr(looked.data(), kLineFeed, looked.size());
  const std::size_t counted =
      lf == nullptr ? looked.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - looked.data());
  restOfLine_ += counted;
  ended = lf != nullptr;
  // The line feed is consumed but not counted in the length: "ab\ncd" adds 2 and returns 3. With
  // the allowance used up, it returns 0 and `ended` is false.
  return counted + (ended ? 1 : 0);
}

void LineFeeder::nextLine() {
  lineBytes_ = restOfLine_ = 0;
  kept_.clear();
}

LineLength LineFeeder::lineLength() const {
  return pastMeasure() ? LineLength{Reports::kMeasureAtMost, true} : LineLength{lineBytes(), false};
}

}  // namespace tarnova::cli
