#pragma once
// The plain form's reading of a source: each line is looked at whole before
// the line builder gets it, for what only a whole line tells.
// - How bytes past ASCII count: at the first line that holds one, the
//   source is read as UTF-8 characters from there on when that line is
//   valid UTF-8, else as bytes (unless --encoding chose).
// - Whether the line is already exactly the edit of a shorter line at the
//   width: it is then left as it is, so that editing the plain form's
//   output again changes nothing.
// A line longer than any edit can be (the string storage bounds an edit's
// line) is no edit: it goes to the builder as it comes, not held.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

class PlainLines {
 public:
  struct Sink {
    /// Bytes for the line builder, in order: a whole line, or pieces of one
    /// too long to hold.
    std::function<void(std::string_view bytes)> edit;
    /// A whole line, its line end included, to be written as it is.
    std::function<void(std::string_view line)> asItIs;
  };

  /// No line longer than this is held to be judged.
  static constexpr std::size_t kHeldAtMost = std::size_t{64} << 10;

  PlainLines(LineBuilder& builder, Encoding encoding, Sink sink);

  /// Each block of the source, in order.
  void feed(std::string_view block);
  /// The end of the source: a last line without a line end is judged too.
  void finish();

 private:
  void judge(std::string_view line);
  void decideEncoding(std::string_view bytes);
  // The held line, whole, moved to where it stays while it is judged.
  std::string_view takeHeld();

  LineBuilder& builder_;
  bool decided_;
  Sink sink_;
  std::string held_;  // a line begun in an earlier block
  // The line being judged, once whole: kept here, not on the stack, as the
  // builder's feeder still points into it when an edit ends in it.
  std::string judging_;
  bool passing_ = false;  // the rest of a line too long to hold
};

}  // namespace tarnova::cli
