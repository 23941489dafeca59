#pragma once
// A source handed to the line builder a line at a time, as the command line
// reads it in large blocks: what the reports need of the line being built is
// kept on the way (its length in the source, its place), and so is what the
// first bytes tell of the source's line ends.

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/batch_editor.h"
#include "cli/reports.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

/// What a source's first bytes tell of its line ends. Old CR-only text (a
/// carriage return with more after it, and no line feed at all) would be one
/// enormous line. Only the first Reports::kMeasureAtMost + 1 bytes count, as
/// for a line's length, wherever the reads of the source happen to end.
class LineEnds {
 public:
  /// Each block of the source as it is read, in order.
  void scan(std::string_view block);
  /// A one-line program ending in CR is one line as it is.
  bool crOnly() const { return !sawLineFeed_ && byteAfterReturn_; }

 private:
  bool sawLineFeed_ = false;
  bool sawCarriageReturn_ = false;
  bool byteAfterReturn_ = false;
  std::size_t noted_ = 0;
};

class LineFeeder {
 public:
  explicit LineFeeder(LineBuilder& builder) : builder_(builder) {}

  /// Feeds the bytes of `bytes` from `at` up to and including the next line
  /// feed, or to the end; `at` moves past what was taken. An ending of the
  /// edit goes up as it is thrown, `at` then past the byte it came at.
  void feedLine(std::string_view bytes, std::size_t& at);
  /// Feeds all of `bytes`; after an ending, unread() holds those the edit
  /// had not come to.
  void feed(std::string_view bytes);
  std::string_view unread() const { return unread_; }

  /// Counts the rest of the line an edit ended at, up to its line feed, so
  /// that its report can say how long it is: the bytes taken (the line feed
  /// included), and `ended` once the line feed came. A line is looked at no
  /// further than Reports::kMeasureAtMost + 1 bytes.
  std::size_t measure(std::string_view bytes, bool& ended);
  /// The line an edit ended at goes on past what is measured.
  bool pastMeasure() const { return lineBytes() > Reports::kMeasureAtMost; }
  /// The length of the line being built (or ended at) in the source.
  LineLength lineLength() const;
  /// The line an edit ended at is done with (skipped, or written as it is).
  void nextLine();

  /// feed has whole lines edited on threads where that is worth it (see
  /// BatchEditor). Not with keepLines, whose lines go through feedLine.
  void editInBatches(BatchEditor* batches) { batches_ = batches; }

  /// -k: the source bytes of the line being built are kept, so that a line
  /// that cannot be edited can be written as it is.
  void keepLines() { keeping_ = true; }
  std::string_view kept() const { return kept_; }

  /// Where the line being built is, for reports.
  LinePlace place() const { return {builder_.currentLine(), builder_.programLineNumber()}; }

 private:
  std::size_t lineBytes() const { return lineBytes_ + restOfLine_; }

  LineBuilder& builder_;
  std::string_view unread_;
  std::size_t lineBytes_ = 0;   // source bytes of the line being built
  std::size_t restOfLine_ = 0;  // the rest of a line an edit ended at
  bool keeping_ = false;
  BatchEditor* batches_ = nullptr;
  std::string kept_;  // with keepLines: the line being built, as the source has it
};

}  // namespace tarnova::cli
