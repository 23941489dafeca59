#pragma once
// Checks an output file against its source without knowing where the line
// builder chose to break: the builder only ever inserts blanks, so the output
// must be the source's lines, each with some runs of blanks (byte 32) inserted
// after its first byte and followed by one statement end (CR LF), then one
// Ctrl-Z and zero filler to a whole 128-byte record.
//
// Header only, so that the fuzz targets, the unit tests and the end-to-end
// tests (which do not link the program's libraries) can all use it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace tarnova::testing {

inline constexpr std::size_t kRecord = 128;

/// The source's program lines: its bytes up to the first Ctrl-Z, cut after
/// each line feed; a last piece without line feed is a line of its own.
inline std::vector<std::string_view> sourceLines(std::string_view source) {
  source = source.substr(0, source.find(kEndMark));
  std::vector<std::string_view> lines;
  while (!source.empty()) {
    const std::size_t lf = source.find('\n');
    const std::size_t length = lf == std::string_view::npos ? source.size() : lf + 1;
    lines.push_back(source.substr(0, length));
    source.remove_prefix(length);
  }
  return lines;
}

struct WrapCheck {
  /// Empty when the output is right; otherwise what is wrong, and where.
  std::string problem;
  /// Offset in the output just after each line's statement end.
  std::vector<std::size_t> lineEnds;
  /// Number of lines in the source.
  std::size_t sourceLines = 0;

  bool ok() const { return problem.empty(); }
};

/// `complete`: every source line must be in the output. Otherwise the output
/// may stop after any whole line (a run that ended early), but what it holds
/// must still be right and properly closed.
inline WrapCheck checkWrapped(std::string_view source, std::string_view output, bool complete) {
  WrapCheck check;
  const std::vector<std::string_view> lines = sourceLines(source);
  check.sourceLines = lines.size();
  auto fail = [&check](std::string what, std::size_t offset) {
    check.problem = std::move(what) + " at output byte " + std::to_string(offset);
    return check;
  };

  // The end: one end mark in the last record, zero bytes after it.
  if (output.empty() || output.size() % kRecord != 0) {
    return fail("size " + std::to_string(output.size()) + " is not a whole number of records", output.size());
  }
  const std::size_t mark = output.find(kEndMark);
  if (mark == std::string_view::npos) return fail("no end mark", output.size());
  if (mark < output.size() - kRecord) return fail("the end mark is not in the last record", mark);
  for (std::size_t i = mark + 1; i < output.size(); ++i) {
    if (output[i] != 0) return fail("filler after the end mark is not zero", i);
  }
  const std::string_view body = output.substr(0, mark);

  std::size_t at = 0;
  for (std::string_view line : lines) {
    if (at == body.size() && !complete) break;
    // Blanks go in after a byte of the line, never before its first one.
    if (at >= body.size() || body[at] != line[0]) {
      return fail("line " + std::to_string(check.lineEnds.size() + 1) + " does not start here", at);
    }
    ++at;
    for (std::size_t j = 1; j < line.size(); ++j) {
      // Greedy matching is exact here: only blanks may be skipped, and a
      // blank of the line may as well match the first blank of a run.
      while (at < body.size() && body[at] != line[j] && body[at] == ' ') ++at;
      if (at >= body.size() || body[at] != line[j]) {
        return fail("source byte " + std::to_string(j) + " of line " + std::to_string(check.lineEnds.size() + 1) +
                        " is missing or changed",
                    at);
      }
      ++at;
    }
    // A line cut at its line feed is finished right there; only the last
    // line of a source without line feed may end in inserted blanks.
    if (line.back() != '\n') {
      while (at < body.size() && body[at] == ' ') ++at;
    }
    if (body.substr(at, 2) != "\r\n") {
      return fail("line " + std::to_string(check.lineEnds.size() + 1) + " lacks its statement end", at);
    }
    at += 2;
    check.lineEnds.push_back(at);
  }
  if (at != body.size()) return fail("bytes after the last line", at);
  return check;
}

}  // namespace tarnova::testing
