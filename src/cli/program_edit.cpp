#include "cli/program_edit.h"

#include <cstring>

#include "cli/source_reader.h"
#include "console/console.h"
#include "console/interrupts.h"
#include "wrapper/break_class_table.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

namespace {

constexpr char kLineFeed = '\n';
// How far a line too long to edit is read on to say how long it is: an
// endless one (/dev/zero) is "more than" this. A line is judged by its first
// kMeasureAtMost + 1 bytes wherever the reads of the source happen to end,
// and so is whether a source is old CR-only text.
constexpr std::size_t kMeasureAtMost = 1000000;
constexpr std::size_t kMeasured = kMeasureAtMost + 1;
constexpr char kCarriageReturn = '\r';

// The command line asks no questions.
class NoKeyboard : public Keyboard {
 public:
  Key next() override { return Key::of(Key::Code::EndOfInput); }
};

// What a source's content can end an edit with, as the dialogue would have
// reported it: statement 340's stop, code 5 at 360, code 14 at 250 or 370.
bool contentEnding(const RunEnd& end) {
  if (end.kind == RunEnd::Kind::Stop) return true;
  return end.kind == RunEnd::Kind::Failure &&
         (end.code == ErrorCode::IllegalFunctionCall || end.code == ErrorCode::OutOfStringSpace);
}

// Thrown when --check cannot write a problem to standard output: the call
// stops at once.
struct CheckOutputFailed {};

// Feeds a source to the line builder and keeps what the messages need: the
// line being built, its length in the source, whether the source has line
// feeds at all, and the lines the edit wrapped or took past --max-line.
class Feeder : public LineListener {
 public:
  Feeder(const Options& options, const std::string& name, Reports& reports, Console& console, LineBuilder& builder)
      : options_(options), name_(name), reports_(reports), console_(console), builder_(builder) {
    builder_.listen(this);
  }

  /// One block of the source. Under --check a line that cannot be edited is
  /// reported and skipped to its line feed; any other ending goes up.
  void feed(std::string_view bytes) {
    if (!sawLineFeed_) note(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (skipping_) {
        i += skip(bytes.substr(i));
        if (gaveUp_) return;
        continue;
      }
      try {
        i = feedLine(bytes, i);
      } catch (const RunEnd& end) {
        if (!options_.check || !contentEnding(end)) {
          unread_ = bytes.substr(std::min(i, bytes.size()));  // for measure()
          throw;
        }
        lineCannotBeEdited(end, i > 0 && bytes[i - 1] == kLineFeed);
      }
    }
  }

  /// The end of the source: a last line without a line feed is finished.
  void finish() {
    if (skipping_) reportSkipped();
    try {
      builder_.finishSource();
    } catch (const RunEnd& end) {
      if (!options_.check || !contentEnding(end)) throw;
      lineCannotBeEdited(end, true);
    }
  }

  /// The bytes of the block an edit ended in that it had not come to.
  std::string_view unread() const { return unread_; }

  /// The rest of the line an edit ended at, up to its line feed, so that the
  /// message can say how long the line is; true once its line feed came.
  /// `fed` bytes are of a block fed already; others are new to the feeder.
  bool measure(std::string_view bytes, bool fed) {
    if (!fed && !sawLineFeed_) note(bytes);
    const std::string_view looked = bytes.substr(0, kMeasured - std::min(lineBytes(), kMeasured));
    const void* lf = std::memchr(looked.data(), kLineFeed, looked.size());
    restOfLine_ +=
        lf == nullptr ? looked.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - looked.data());
    return lf != nullptr;
  }

  /// Whether the line an edit ended at goes on past what is measured.
  bool pastMeasure() const { return lineBytes() > kMeasureAtMost; }

  /// The report of the edit's ending at the line it came at.
  void reportEnding(const RunEnd& end) {
    reports_.lineProblem(name_, place(), message(end, console_.statement(), lineBytes()));
  }

  /// Old CR-only text: no line feed, and a carriage return with more after
  /// it (a one-line program ending in CR is one line as it is).
  bool crOnly() const { return !sawLineFeed_ && byteAfterReturn_; }
  bool problems() const { return problems_ != 0; }
  /// --check: a line went on past what is measured; the source is read no further.
  bool gaveUp() const { return gaveUp_; }
  std::int64_t lines() const { return builder_.lineCount(); }
  std::int64_t wrapped() const { return wrapped_; }
  /// Every line followed by an empty one: the mark of an edit done already.
  bool looksEdited() const { return written_ >= 2 && written_ % 2 == 0 && alternating_; }

  // LineListener
  void lineWrapped() override { ++wrapped_; }
  void lineWritten(std::size_t length) override {
    ++written_;
    // Odd lines (1, 3, ...) must have text, even ones none.
    if ((written_ % 2 == 1) != (length != 0)) alternating_ = false;
    lineBytes_ = 0;
    if (options_.maxLine == 0 || length <= static_cast<std::size_t>(options_.maxLine)) return;
    // The line was counted: it is the last one, not the one being built.
    const LinePlace at{builder_.lineCount(), builder_.programLineNumber()};
    if (!options_.check) return reports_.pastMaxLine(name_, at, length, options_.maxLine);
    ++problems_;
    if (!reports_.checkPastMaxLine(name_, at, length, options_.maxLine)) throw CheckOutputFailed{};
  }

 private:
  LinePlace place() const { return {builder_.currentLine(), builder_.programLineNumber()}; }
  std::size_t lineBytes() const { return lineBytes_ + restOfLine_; }

  // Source bytes of the line being built, and what the whole source holds.
  // What a block of the source, before its first line feed, tells of the
  // source's line ends.
  void note(std::string_view whole) {
    // Only the first bytes of a source count, as for a line's length.
    const std::string_view block = whole.substr(0, kMeasured - std::min(noted_, kMeasured));
    noted_ += block.size();
    if (block.empty()) return;
    const void* lf = std::memchr(block.data(), kLineFeed, block.size());
    const std::string_view bytes = block.substr(
        0, lf == nullptr ? block.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - block.data()));
    if (sawCarriageReturn_ && !bytes.empty()) byteAfterReturn_ = true;
    if (const void* cr = std::memchr(bytes.data(), kCarriageReturn, bytes.size()); cr != nullptr) {
      sawCarriageReturn_ = true;
      if (static_cast<const char*>(cr) + 1 != bytes.data() + bytes.size()) byteAfterReturn_ = true;
    }
    sawLineFeed_ = lf != nullptr;
  }

  // The bytes from `from` up to and including the next line feed; the
  // position after them. Where an ending came, `from` says (the byte it came
  // at counted).
  std::size_t feedLine(std::string_view bytes, std::size_t& from) {
    std::size_t taken = 0;
    bool finished = false;
    try {
      finished = builder_.acceptLine(bytes.substr(from), taken);
    } catch (const RunEnd&) {
      from += taken;
      lineBytes_ += taken;
      throw;
    }
    from += taken;
    // A finished line was counted and its count cleared when it was written.
    if (!finished) lineBytes_ += taken;
    return from;
  }

  std::string message(const RunEnd& end, int statement, std::size_t bytes) const {
    if (end.kind == RunEnd::Kind::Stop) return Reports::noBreak(builder_.width());
    if (end.code == ErrorCode::IllegalFunctionCall && statement == 360) return Reports::cannotPlace();
    // Out of string space, or a string past 32767 bytes.
    if (bytes > kMeasureAtMost) return Reports::tooLong(kMeasureAtMost, true);
    return Reports::tooLong(bytes);
  }

  void lineCannotBeEdited(const RunEnd& end, bool atLineFeed) {
    ++problems_;
    failure_ = end;
    statement_ = console_.statement();
    failedAt_ = place();
    builder_.abandonLine();
    skipping_ = true;
    restOfLine_ = 0;
    if (atLineFeed) reportSkipped();
  }

  // Skips to the end of the line that could not be edited; the bytes taken.
  std::size_t skip(std::string_view bytes) {
    const std::size_t before = restOfLine_;
    const bool ended = measure(bytes, true);
    const std::size_t taken = restOfLine_ - before + (ended ? 1 : 0);
    if (ended) {
      reportSkipped();
    } else if (pastMeasure()) {
      // As long as an edit measures a line: one that goes on (/dev/zero)
      // would keep the check reading for ever. Its check ends here.
      gaveUp_ = true;
    }
    return taken;
  }

  // The message of a skipped line waits for its end, to say how long it is.
  void reportSkipped() {
    skipping_ = false;
    std::string text = message(failure_, statement_, lineBytes());
    if (gaveUp_) text += "; the rest of the source is not checked";
    lineBytes_ = 0;
    restOfLine_ = 0;
    if (!reports_.checkProblem(name_, failedAt_, text)) throw CheckOutputFailed{};
  }

  const Options& options_;
  const std::string& name_;
  Reports& reports_;
  Console& console_;
  LineBuilder& builder_;
  bool sawLineFeed_ = false;
  bool sawCarriageReturn_ = false;
  bool byteAfterReturn_ = false;
  std::size_t noted_ = 0;  // bytes of the source note() has looked at
  std::string_view unread_;
  std::size_t lineBytes_ = 0;   // source bytes of the line being built
  std::size_t restOfLine_ = 0;  // the rest of a line an edit ended at
  std::int64_t written_ = 0;
  std::int64_t wrapped_ = 0;
  std::int64_t problems_ = 0;
  bool alternating_ = true;
  // --check: the line being skipped.
  bool skipping_ = false;
  bool gaveUp_ = false;
  RunEnd failure_ = RunEnd::complete();
  int statement_ = 0;
  LinePlace failedAt_;
};

}  // namespace

EditOutcome editProgram(const Options& options, const std::string& source, const std::string& destination,
                        const std::vector<OutputFiles::Source>& sources, Reports& reports) {
  EditOutcome outcome;
  const std::string name = source == "-" ? "standard input" : source;
  const std::string shownDestination = destination == OutputFiles::kStandardOutput ? "standard output" : destination;

  int error = 0;
  SourceReader reader(source, error);
  if (error == EINTR && interrupts::pending() != 0) {
    outcome.signal = interrupts::pending();  // the wait for a FIFO's writer
    return outcome;
  }
  if (error != 0) {
    reports.fileProblem(name, std::strerror(error));
    return outcome;
  }

  Display noDisplay;
  Screen screen(noDisplay);
  NoKeyboard keyboard;
  OutputFiles host;
  host.protect(sources);
  Console console(screen, keyboard, host);
  console.workWithoutScreen();
  LineBuilder builder(console, fillBreakClassTable(), options.width);
  Feeder feeder(options, name, reports, console, builder);

  // A terminal shows the program as text: the plain form.
  const bool plain = options.plain || OutputFiles::isTerminal(destination);
  bool crOnly = false;
  bool crOnlyCut = false;  // told by the first bytes of a source longer than is measured
  bool checkOutputFailed = false;
  RunEnd ending = RunEnd::complete();
  try {
    console.openOutputOnHost(Console::kOutputFile, destination,
                             plain ? SequentialFile::Form::Plain : SequentialFile::Form::Records);
    builder.startWrapState();
    for (std::string_view block = reader.next(); !block.empty(); block = reader.next()) {
      console.poll();
      feeder.feed(block);
      if (feeder.gaveUp()) break;
    }
    console.poll();
    if (reader.error() != 0) throw RunEnd::failure(ErrorCode::DiskMediaError);
    // Old CR-only text would be one enormous line: refused, nothing written.
    if (feeder.crOnly()) {
      crOnly = true;
      crOnlyCut = feeder.gaveUp();
      throw RunEnd::stop();
    }
    feeder.finish();
    // A complete edit: `ending` says so already, with no throw to pay for
    // in each program of a folder.
  } catch (const RunEnd& end) {
    ending = end;
  } catch (const CheckOutputFailed&) {
    checkOutputFailed = true;
    ending = RunEnd::failure(ErrorCode::DeviceIOError);
  }
  // The line an edit ended at is read to its end, so that the report can say
  // how long it is; and old CR-only text, one line to the builder, is found
  // so: no line feed to the end of the source.
  if (contentEnding(ending) && !crOnly) {
    bool measured = feeder.measure(feeder.unread(), true);
    bool sourceEnded = false;
    while (!measured && !feeder.pastMeasure() && interrupts::pending() == 0) {
      const std::string_view block = reader.next();
      sourceEnded = block.empty() && reader.error() == 0;
      if (block.empty()) break;
      measured = feeder.measure(block, false);
    }
    if (interrupts::pending() != 0) ending = RunEnd::forSignal(interrupts::pending());
    // Old CR-only text longer than is measured is told by its first bytes.
    crOnlyCut = !sourceEnded && feeder.pastMeasure();
    crOnly = (sourceEnded || crOnlyCut) && feeder.crOnly();
  }
  console.conclude(ending);
  const RunEnd& result = console.outcome();
  // A temporary file that could not be removed is told after the reason.
  struct LeftBehind {
    LeftBehind(Reports& r, const OutputFiles& h, const std::string& f) : reports(r), host(h), file(f) {}
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
    ~LeftBehind() {
      if (!host.leftBehind().empty()) reports.fileProblem(file, host.leftBehind());
    }
    Reports& reports;
    const OutputFiles& host;
    const std::string& file;
  } leftBehind(reports, host, shownDestination);

  outcome.signal = result.signal;
  if (result.kind == RunEnd::Kind::Signal || result.kind == RunEnd::Kind::Break) return outcome;
  if (checkOutputFailed) return outcome;  // reported by the call, once
  if (crOnly) {
    const std::string where = crOnlyCut ? " in its first " + Reports::grouped(kMeasureAtMost) + " bytes" : "";
    reports.fileProblem(name, "has carriage returns but no line feed" + where +
                                  " (old CR-only text): not edited, as its lines would be one enormous line");
    return outcome;
  }
  if (reader.error() != 0) {
    reports.fileProblem(name, std::strerror(reader.error()));
    return outcome;
  }
  if (result.kind == RunEnd::Kind::Failure && !contentEnding(result)) {
    // The output could not be made or written: the host's reason.
    if (host.readerGone()) return outcome;
    const std::string file =
        host.lastErrorFile() == OutputFiles::kStandardOutput ? shownDestination : host.lastErrorFile();
    std::string text = host.lastMessage();
    if (text.empty()) text = host.lastError() != 0 ? std::strerror(host.lastError()) : errorMessage(*result.code);
    reports.fileProblem(file.empty() ? shownDestination : file, text);
    return outcome;
  }
  if (result.kind != RunEnd::Kind::Complete) {
    feeder.reportEnding(result);
    return outcome;
  }
  if (reader.textAfterEndMark()) {
    const bool one = reader.countedToTheEnd() && reader.afterEndMark() == 1;
    reports.warning(name, (reader.countedToTheEnd() ? Reports::counted(reader.afterEndMark(), "byte") : "the bytes") +
                              " after the end mark (Ctrl-Z) " + (one ? "was" : "were") + " not read");
  }
  if (feeder.looksEdited()) {
    reports.warning(name,
                    "every line is followed by an empty line: it looks edited already (another edit adds more "
                    "blanks and empty lines)");
  }
  if (options.verbose) {
    reports.note("tarnova: " + name + " -> " +
                 (options.check ? std::string("(checked, nothing written)") : shownDestination) + ": " +
                 Reports::counted(static_cast<std::uint64_t>(feeder.lines()), "line") + ", " +
                 std::to_string(feeder.wrapped()) + " wrapped\n");
  }
  outcome.ok = !feeder.problems();
  return outcome;
}

}  // namespace tarnova::cli
