// The line builder with its print path: every byte through acceptByte (or a
// line at a time through acceptLine, as the command line feeds it), each
// finished line printed to file 2 (128-byte records to a host that swallows
// them) and echoed on a screen whose display shows nothing. Then the same
// programs through the whole run (dialogue, reading file 1 record by record,
// the driver's loop, the report), still on in-memory parts. Besides the
// generated programs, programs of lines that push a long run along from row
// to row (PushedAlong): their rate per byte should stay within 2 x that of
// the others. Reported in bytes of source per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/run_end.h"
#include "program_generator.h"
#include "support/memory_host_files.h"
#include "support/test_console.h"
#include "wrapper/break_class_table.h"
#include "wrapper/line_builder.h"
#include "wrapper/run_driver.h"
#include "wrapper/unwrap.h"

namespace tarnova::bench {
namespace {

/// A console on in-memory parts that cost nothing of their own: a display
/// that shows nothing, host files that only count what is written.
struct BenchConsole {
  /// With `openOutput`, file 2 is open for output at once, as the run has it
  /// when its lines start.
  explicit BenchConsole(bool openOutput) {
    host.discardWrites = true;
    if (openOutput) console.openOutput(Console::kOutputFile, "OUT.BAS");
  }

  Display display;
  testing::ScriptedKeyboard keyboard;
  testing::MemoryHostFiles host;
  Screen screen{display};
  Console console{screen, keyboard, host};
};

constexpr std::size_t kProgramSize = 1 << 20;
constexpr std::uint32_t kSeed = 19830;

const Program& program(const ProgramShape& shape) {
  // Made once per shape, before any timing starts.
  if (&shape == &kShortLines) {
    static const Program p = generateProgram(shape, kProgramSize, kSeed);
    return p;
  }
  if (&shape == &kLongLines) {
    static const Program p = generateProgram(shape, kProgramSize, kSeed);
    return p;
  }
  static const Program p = generateProgram(shape, kProgramSize, kSeed);
  return p;
}

void report(benchmark::State& state, const Program& p) {
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * static_cast<std::int64_t>(p.text.size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(iterations * p.lines), benchmark::Counter::kIsRate);
  state.counters["avg_line"] = static_cast<double>(p.text.size()) / static_cast<double>(p.lines);
}

const char* describe(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::Stop:
      return "the run stopped (a line without a break point)";
    case RunEnd::Kind::Failure:
      return "the run failed";
    default:
      return "the run ended early";
  }
}

// Lines that push one long run along from row to row, because their only
// break point comes early: each break finds it far back and moves the whole
// run on by a row of blanks. A program of such lines, as large as the others.
enum class Pushed { Literal3000, Literal9000, Rem9000 };

const Program& pushedProgram(Pushed kind) {
  auto make = [](const std::string& line) {
    Program p;
    while (p.text.size() < kProgramSize) {
      ++p.lines;
      p.text += std::to_string(10 * p.lines) + line + "\r\n";
    }
    return p;
  };
  // Words and blanks inside the literal: none of them may end a row there.
  auto literal = [](std::size_t length) {
    std::string text;
    while (text.size() < length) text += text.size() % 11 == 10 ? ' ' : static_cast<char>('A' + text.size() % 26);
    return " PRINT \"" + text + "\";X";
  };
  std::string letters;
  while (letters.size() < 9000) letters += static_cast<char>('A' + letters.size() % 26);
  static const Program literal3000 = make(literal(3000));
  static const Program literal9000 = make(literal(9000));
  static const Program rem9000 = make(" REM " + letters);
  switch (kind) {
    case Pushed::Literal3000:
      return literal3000;
    case Pushed::Literal9000:
      return literal9000;
    default:
      return rem9000;
  }
}

// How the builder is fed: byte by byte (acceptByte), or a line at a time as
// the command line feeds it (acceptLine), reading bytes or characters.
enum class Feed { Bytes, Lines, Characters };

// The builder alone, the source already in memory. The builder keeps going
// from one pass to the next: every pass ends with a whole line.
void feedBuilder(benchmark::State& state, const Program& p, Feed feed) {
  BenchConsole bench(true);
  LineBuilder builder(bench.console, fillBreakClassTable());
  builder.startWrapState();
  builder.readCharacters(feed == Feed::Characters);
  try {
    for (auto _ : state) {
      if (feed == Feed::Bytes) {
        for (const char c : p.text) builder.acceptByte(static_cast<std::uint8_t>(c));
      } else {
        std::string_view rest = p.text;
        for (std::size_t taken = 0; !rest.empty(); rest.remove_prefix(taken)) builder.acceptLine(rest, taken);
      }
    }
  } catch (const RunEnd& end) {
    state.SkipWithError(describe(end));
    return;
  }
  benchmark::DoNotOptimize(bench.host.bytesWritten());
  if (builder.lineCount() != static_cast<std::int64_t>(state.iterations()) * p.lines) {
    state.SkipWithError("wrong line count");
    return;
  }
  report(state, p);
}

void BM_LineBuilder(benchmark::State& state, const ProgramShape* shape) {
  feedBuilder(state, program(*shape), Feed::Bytes);
}
void BM_LineBuilderLines(benchmark::State& state, const ProgramShape* shape) {
  feedBuilder(state, program(*shape), Feed::Lines);
}
// The long lines read as characters: as they are (ASCII), and with every
// capital E a two-byte character (about one byte in twenty).
const Program& withCharacters() {
  static const Program p = [] {
    Program q = program(kLongLines);
    std::string text;
    for (const char c : q.text) text += c == 'E' ? std::string("\xC3\x89") : std::string(1, c);
    q.text = text;
    return q;
  }();
  return p;
}
void BM_LineBuilderCharacters(benchmark::State& state, bool ascii) {
  feedBuilder(state, ascii ? program(kLongLines) : withCharacters(), Feed::Characters);
}
void BM_PushedAlong(benchmark::State& state, Pushed kind) { feedBuilder(state, pushedProgram(kind), Feed::Bytes); }
void BM_PushedAlongLines(benchmark::State& state, Pushed kind) { feedBuilder(state, pushedProgram(kind), Feed::Lines); }

// The whole run as the program makes it, answers typed from a script. A
// fresh console for each pass, built with the timer stopped.
void wholeRun(benchmark::State& state, const Program& p) {
  const std::string source = p.text + '\x1a';
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchConsole>(false);
    bench->host.put("SOURCE.BAS", source);
    bench->keyboard.line("SOURCE.BAS");
    bench->keyboard.line("OUT.BAS");
    state.ResumeTiming();
    const int status = runDialogue(bench->console);
    if (status != 0) {
      state.SkipWithError("the run did not complete");
      return;
    }
    // Each line and its line end, and the end mark in the last record.
    if (bench->host.bytesWritten() < p.text.size()) {
      state.SkipWithError("output too short");
      return;
    }
    benchmark::DoNotOptimize(bench->host.bytesWritten());
  }
  report(state, p);
}

// Unwrapping: each line of a program as the command line edits it at 80
// columns (its line end left out), given back by unwrapLine. Reported in
// bytes of edited text per second; every line must come back as it was.
struct EditedProgram {
  std::vector<std::string> lines;
  std::vector<std::string> sources;
  std::int64_t bytes = 0;
};

EditedProgram editedProgram(const Program& p, bool characters) {
  EditedProgram edited;
  std::string_view rest = p.text;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string source(rest.substr(0, end));
    rest.remove_prefix(end + 2);
    const unwrap::EditedAt at{LineBuilder::kRowWidth, first, characters};
    first = false;
    const std::optional<std::string> line = unwrap::edit(source, at);
    if (!line) continue;
    edited.lines.push_back(*line);
    edited.sources.push_back(source);
    edited.bytes += static_cast<std::int64_t>(line->size());
  }
  return edited;
}

void unwrapLines(benchmark::State& state, const Program& p) {
  const EditedProgram edited = editedProgram(p, false);
  for (auto _ : state) {
    for (std::size_t i = 0; i < edited.lines.size(); ++i) {
      const unwrap::Unwrapped u = unwrap::unwrapLine(edited.lines[i], {LineBuilder::kRowWidth, i == 0, false});
      benchmark::DoNotOptimize(u.line.data());
      if (u.line.size() > edited.sources[i].size()) {
        state.SkipWithError("a line came back longer than it was");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * edited.bytes);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(static_cast<std::int64_t>(state.iterations()) *
                                                                     static_cast<std::int64_t>(edited.lines.size())),
                                                 benchmark::Counter::kIsRate);
}

void BM_Unwrap(benchmark::State& state, const ProgramShape* shape) { unwrapLines(state, program(*shape)); }

// The plain form's question for each line it edits: is it the edit of a
// shorter line already? Asked of a program's own lines (no) and of its
// edited lines (mostly yes).
void BM_IsEditOfShorterLine(benchmark::State& state, bool edited) {
  const EditedProgram p = editedProgram(program(kLongLines), false);
  const std::vector<std::string>& lines = edited ? p.lines : p.sources;
  std::int64_t bytes = 0;
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size());
  for (auto _ : state) {
    std::size_t yes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      yes += unwrap::isEditOfShorterLine(lines[i], {LineBuilder::kRowWidth, i == 0, false}) ? 1 : 0;
    }
    benchmark::DoNotOptimize(yes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
void BM_UnwrapPushed(benchmark::State& state, Pushed kind) { unwrapLines(state, pushedProgram(kind)); }

void BM_WholeRun(benchmark::State& state, const ProgramShape* shape) { wholeRun(state, program(*shape)); }
void BM_WholeRunPushed(benchmark::State& state, Pushed kind) { wholeRun(state, pushedProgram(kind)); }

BENCHMARK_CAPTURE(BM_LineBuilder, short_lines_10_60, &kShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilder, long_lines_150_300, &kLongLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilder, mixed_lines_10_300, &kMixedLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlong, literal_3000, Pushed::Literal3000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlong, literal_9000, Pushed::Literal9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlong, rem_9000, Pushed::Rem9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilderLines, long_lines_150_300, &kLongLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilderLines, mixed_lines_10_300, &kMixedLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilderCharacters, long_lines_ascii, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineBuilderCharacters, long_lines_utf8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlongLines, literal_3000, Pushed::Literal3000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlongLines, literal_9000, Pushed::Literal9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PushedAlongLines, rem_9000, Pushed::Rem9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeRun, short_lines_10_60, &kShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeRun, long_lines_150_300, &kLongLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeRunPushed, literal_9000, Pushed::Literal9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unwrap, short_lines_10_60, &kShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unwrap, long_lines_150_300, &kLongLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unwrap, mixed_lines_10_300, &kMixedLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsEditOfShorterLine, program_lines, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IsEditOfShorterLine, edited_lines, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnwrapPushed, literal_3000, Pushed::Literal3000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnwrapPushed, literal_9000, Pushed::Literal9000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnwrapPushed, rem_9000, Pushed::Rem9000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnova::bench
