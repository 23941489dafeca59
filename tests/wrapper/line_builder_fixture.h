#pragma once
// A line builder on an in-memory console, fed a whole source one of three
// ways: byte by byte through acceptByte; as the dialogue's run feeds it, what
// is left of each 128-byte record through acceptLine; and as the command
// line feeds it, each line with its line feed through acceptLine. Every way
// must give the same lines, rows and endings.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/fixtures.h"
#include "support/test_console.h"
#include "wrapper/line_builder.h"

namespace tarnova::testing {

enum class Path { ByteByByte, InRuns, InLines };
inline const Path kPaths[] = {Path::ByteByByte, Path::InRuns, Path::InLines};

// Names the path in test names and failure messages.
inline void PrintTo(Path path, std::ostream* os) {
  *os << (path == Path::ByteByByte ? "byte by byte" : path == Path::InRuns ? "in runs" : "in lines");
}

// A line builder writing to OUT.BAS, fed whole sources one way or the other.
struct Builder {
  explicit Builder(Path p, int width = LineBuilder::kRowWidth, BreakClassTable table = fillBreakClassTable())
      : path(p), builder(t.console, table, width) {
    t.console.openOutput(Console::kOutputFile, "OUT.BAS");
    builder.startWrapState();
  }

  /// The builder reads characters (UTF-8) from the start.
  Builder& readingCharacters() {
    builder.readCharacters(true);
    return *this;
  }

  /// Feeds every byte and, with `finish`, ends the source; stops at the first
  /// ending. `afterStep` is called after every call into the builder.
  Builder& feed(const std::string& bytes, bool finish = true, const std::function<void()>& afterStep = {}) {
    try {
      if (path == Path::ByteByByte) {
        for (char c : bytes) {
          builder.acceptByte(static_cast<std::uint8_t>(c));
          if (afterStep) afterStep();
        }
      } else if (path == Path::InRuns) {
        feedInRuns(bytes, afterStep);
      } else {
        feedInLines(bytes, afterStep);
      }
      if (finish) builder.finishSource();
    } catch (const RunEnd& end) {
      ending = end;
    }
    return *this;
  }

  /// The output file's text before its end mark.
  std::string output() {
    t.console.conclude(ending.value_or(RunEnd::complete()));
    const std::string all = t.host.contents("OUT.BAS");
    return all.substr(0, all.rfind(kEndMark));
  }

  Path path;
  TestConsole t;
  LineBuilder builder;
  std::optional<RunEnd> ending;
  std::size_t fed = 0;  // source bytes fed so far, for record boundaries

 private:
  // As the run does it: what is left of the current 128-byte record goes to
  // acceptLine, which takes it up to its first line feed.
  void feedInRuns(std::string_view rest, const std::function<void()>& afterStep) {
    while (!rest.empty()) {
      const std::size_t record = 128 - fed % 128;
      std::size_t taken = 0;
      // A byte at a time when a test watches the steps: it looks at the
      // state right after each break, which a longer piece would go past.
      builder.acceptLine(rest.substr(0, afterStep ? 1 : record), taken);
      rest.remove_prefix(taken);
      fed += taken;
      if (afterStep) afterStep();
    }
  }

  // As the command line does it: each line with its line feed in one call
  // (a byte at a time when `afterStep` watches every step).
  void feedInLines(std::string_view rest, const std::function<void()>& afterStep) {
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::size_t line = lf == std::string_view::npos ? rest.size() : lf + 1;
      const std::size_t piece = afterStep ? 1 : rest.size();
      std::size_t taken = 0;
      const bool finished = builder.acceptLine(rest.substr(0, piece), taken);
      // The call stops right after the line feed, and nowhere else.
      EXPECT_EQ(taken, std::min(piece, line));
      EXPECT_EQ(finished, taken == line && lf != std::string_view::npos);
      rest.remove_prefix(taken);
      if (afterStep) afterStep();
    }
  }
};

}  // namespace tarnova::testing
