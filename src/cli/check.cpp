#include "cli/check.h"

#include <cerrno>

#include "cli/line_tally.h"
#include "cli/lint.h"
#include "cli/output.h"
#include "cli/plain_lines.h"
#include "cli/round_trip.h"
#include "cli/source_open.h"
#include "cli/source_reader.h"
#include "console/interrupts.h"
#include "wrapper/source_form.h"

namespace tarnova::cli {

namespace {

// Thrown when a problem cannot be written to standard output: the call
// stops at once.
struct ProblemsNotWritten {};

// Feeds a source to the line builder as an edit would, and where a line
// cannot be edited reports it, drops it and goes on from its line feed.
// With --lint each line goes to the lint of line numbers as well.
class Checker {
 public:
  Checker(const std::string& name, int width, bool lint, ProgramRun& run, Reports& reports)
      : name_(name), width_(width), run_(run), reports_(reports) {
    if (lint) lint_.emplace();
  }

  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && !gaveUp_) {
      const std::size_t from = at;
      if (skipping_) {
        at += skip(bytes.substr(at));
        lintPiece(bytes.substr(from, at - from));
        continue;
      }
      try {
        run_.feeder().feedLine(bytes, at);
      } catch (const RunEnd& end) {
        if (!contentEnding(end)) throw;
        lintPiece(bytes.substr(from, std::min(at, bytes.size()) - from));
        cannotBeEdited(end, at > 0 && bytes[at - 1] == '\n');
        continue;
      }
      lintPiece(bytes.substr(from, at - from));
    }
  }

  /// A whole line that is an edit already: no problem, only counted (and
  /// linted).
  void passLine(std::string_view line) {
    if (gaveUp_) return;
    lintPiece(line);
    run_.builder().abandonLine();
    run_.feeder().nextLine();
  }

  /// The end of the source: a last line without a line feed is judged too.
  void finish() {
    if (skipping_) reportSkipped();
    try {
      run_.builder().finishSource();
    } catch (const RunEnd& end) {
      if (!contentEnding(end)) throw;
      cannotBeEdited(end, true);
    }
    if (!lint_) return;
    if (!line_.empty()) lintLine();
    if (!lint_->finish(lintSink())) throw ProblemsNotWritten{};
  }

  /// A line went on past what is measured: the source is read no further.
  bool gaveUp() const { return gaveUp_; }
  bool problems() const { return problems_ != 0; }
  void countProblem() { ++problems_; }

 private:
  LintSink lintSink() {
    return [this](const LintProblem& problem) {
      ++problems_;
      return reports_.checkProblem(name_, {problem.line, problem.programLine}, problem.message);
    };
  }

  // The source's bytes in order, cut into lines for the lint; a line is
  // looked at no further than an edit measures it.
  void lintPiece(std::string_view piece) {
    if (!lint_) return;
    while (!piece.empty()) {
      const std::size_t lf = piece.find('\n');
      const std::string_view part = piece.substr(0, lf == std::string_view::npos ? piece.size() : lf);
      line_.append(part.substr(0, Reports::kMeasureAtMost + 1 - std::min(line_.size(), Reports::kMeasureAtMost + 1)));
      if (lf == std::string_view::npos) return;
      lintLine();
      piece.remove_prefix(lf + 1);
    }
  }

  void lintLine() {
    if (!lint_->feed(line_, ++lintedLines_, lintSink())) throw ProblemsNotWritten{};
    line_.clear();
  }

  void cannotBeEdited(const RunEnd& end, bool atLineFeed) {
    ++problems_;
    failure_ = end;
    failedAt_ = run_.feeder().place();
    run_.builder().abandonLine();
    skipping_ = true;
    if (atLineFeed) reportSkipped();
  }

  // Skips to the end of the line that could not be edited; the bytes taken.
  std::size_t skip(std::string_view bytes) {
    bool ended = false;
    const std::size_t taken = run_.feeder().measure(bytes, ended);
    if (ended) {
      reportSkipped();
    } else if (run_.feeder().pastMeasure()) {
      // As long as an edit measures a line: one that goes on (/dev/zero)
      // would keep the check reading for ever. Its check ends here.
      gaveUp_ = true;
    }
    return taken;
  }

  // The report of a skipped line waits for its end, to say how long it is.
  void reportSkipped() {
    skipping_ = false;
    const LineLength length = run_.feeder().lineLength();
    run_.feeder().nextLine();
    if (!reports_.checkEnding(name_, failedAt_, failure_, width_, length, gaveUp_)) throw ProblemsNotWritten{};
  }

  const std::string& name_;
  int width_;
  ProgramRun& run_;
  Reports& reports_;
  bool skipping_ = false;
  bool gaveUp_ = false;
  std::int64_t problems_ = 0;
  RunEnd failure_ = RunEnd::complete();
  LinePlace failedAt_;
  std::optional<LineNumberLint> lint_;
  std::string line_;  // the line being cut for the lint
  std::int64_t lintedLines_ = 0;
};

}  // namespace

EditOutcome checkProgram(const Options& options, const Job& job, Reports& reports, bool& outputFailed) {
  EditOutcome outcome;
  const std::string name = sourceName(job.source, options.stdinFilename);
  const std::unique_ptr<SourceReader> opened = openSource(options, job, reports, outcome);
  if (!opened) return outcome;
  SourceReader& reader = *opened;
  OutputTrouble trouble;
  const std::unique_ptr<Output> nowhere = openOutput(Destination::nowhere(), {}, {}, trouble);
  OutputWriter writer(*nowhere);
  ProgramRun run(writer, options.width);
  Checker checker(name, options.width, options.lint, run, reports);
  LineTally tally(run.builder(), options.maxLine, [&](const LinePlace& place, std::size_t length) {
    checker.countProblem();
    if (!reports.checkPastMaxLine(name, place, length, options.maxLine)) throw ProblemsNotWritten{};
  });
  tally.onInvalidCharacters([&](const LinePlace& place) { reports.invalidCharacters(name, place); });
  Console& console = run.console();
  bool crOnly = false;
  RunEnd ending = RunEnd::complete();
  try {
    console.openOutputAtPath(Console::kOutputFile, "", SequentialFile::Form::Records);
    run.builder().startWrapState();
    // --from-width: the program as it was before its edit is checked.
    std::optional<UnwrappedProgram> unwrapped;
    if (options.fromWidth) {
      const WholeSource whole = readWhole(reader);
      if (reader.error() == 0 && interrupts::pending() == 0) {
        unwrapped = unwrapProgram(whole.text, whole.end, *options.fromWidth, options.encoding, keepEditsAt(options));
      }
    }
    std::optional<PlainLines> lines;
    if (options.plain) {
      lines.emplace(run.builder(), options.encoding,
                    PlainLines::Sink{[&](std::string_view bytes) { checker.feed(bytes); },
                                     [&](std::string_view line) { checker.passLine(line); }});
    }
    bool given = false;
    auto next = [&]() -> std::string_view {
      if (!options.fromWidth) return reader.next();
      if (given || !unwrapped) return {};
      given = true;
      return unwrapped->text;
    };
    for (std::string_view block = next(); !block.empty(); block = next()) {
      console.poll();
      run.lineEnds().scan(block);
      if (lines) {
        lines->feed(block);
      } else {
        checker.feed(block);
      }
      if (checker.gaveUp()) break;
    }
    console.poll();
    // Old CR-only text would be one enormous line: refused, as by an edit.
    crOnly = reader.error() == 0 && run.lineEnds().crOnly();
    if (reader.error() == 0 && !crOnly) {
      if (lines && !checker.gaveUp()) lines->finish();
      checker.finish();
    }
  } catch (const RunEnd& end) {
    ending = end;
  } catch (const ProblemsNotWritten&) {
    outputFailed = true;
    ending = RunEnd::failure(ErrorCode::DeviceIOError);
  }
  console.conclude(ending);
  const RunEnd& result = console.outcome();
  outcome.signal = result.signal;
  if (outcome.signal != 0 || outputFailed) return outcome;
  if (crOnly) {
    reports.crOnly(name, checker.gaveUp());
    outcome.trouble = true;  // not a program's lines that can be checked
    return outcome;
  }
  if (reader.error() != 0) {
    reports.hostProblem(name, reader.error());
    outcome.trouble = true;
    return outcome;
  }
  if (reader.textAfterEndMark()) reports.bytesAfterEndMark(name, reader.afterEndMark(), reader.countedToTheEnd());
  if (tally.looksEdited()) reports.looksEdited(name, true);
  switch (reader.changedWhileRead()) {
    case SourceReader::Change::Replaced:
      reports.sourceReplaced(name);
      break;
    case SourceReader::Change::Resized:
      reports.sourceResized(name, reader.sizeWhenOpened(), reader.sizeNow());
      break;
    case SourceReader::Change::Written:
      reports.sourceWritten(name);
      break;
    case SourceReader::Change::None:
      break;
  }
  if (options.verbose) reports.verbose(name, std::nullopt, run.builder().lineCount(), tally.wrapped());
  outcome.ok = !checker.problems();
  return outcome;
}

}  // namespace tarnova::cli
