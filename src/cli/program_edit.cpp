#include "cli/program_edit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/atomic_file.h"
#include "cli/batch_editor.h"
#include "cli/direct_output.h"
#include "cli/in_place.h"
#include "cli/line_tally.h"
#include "cli/plain_lines.h"
#include "cli/round_trip.h"
#include "cli/source_open.h"
#include "cli/source_reader.h"
#include "console/interrupts.h"
#include "wrapper/source_form.h"

namespace tarnova::cli {

namespace {

// Why an edit was not made at all, beyond what its ending says.
enum class Refused { No, CrOnly, CrOnlyInFirstBytes, Unreadable };

// Reads on to the end of the line an edit ended at, so that its report can
// say how long the line is; and tells old CR-only text, which the builder
// takes as one line, by there being no line feed to the end of the source.
Refused measureEndingLine(ProgramRun& run, SourceReader& reader, const std::function<std::string_view()>& next) {
  LineFeeder& feeder = run.feeder();
  bool ended = false;
  feeder.measure(feeder.unread(), ended);
  bool sourceEnded = false;
  while (!ended && !feeder.pastMeasure() && interrupts::pending() == 0) {
    const std::string_view block = next();
    sourceEnded = block.empty() && reader.error() == 0;
    if (block.empty()) break;
    run.lineEnds().scan(block);
    feeder.measure(block, ended);
  }
  // Old CR-only text longer than is measured is told by its first bytes.
  const bool cut = !sourceEnded && feeder.pastMeasure();
  if ((sourceEnded || cut) && run.lineEnds().crOnly()) return cut ? Refused::CrOnlyInFirstBytes : Refused::CrOnly;
  return Refused::No;
}

// -k: a line that cannot be edited is written as the source has it, whole,
// with a warning in place of the report, and the edit goes on with the
// next line. The line is held until its line feed, so that a stream never
// gets half of it; one longer than an edit measures ends the edit after all.
class LineKeeper {
 public:
  LineKeeper(ProgramRun& run, Output& output, const Options& options, const std::string& name, Reports& reports)
      : run_(run), output_(output), options_(options), name_(name), reports_(reports) {
    run_.feeder().keepLines();
  }

  void feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (passing_) {
        at += passOn(bytes.substr(at));
        continue;
      }
      try {
        run_.feeder().feedLine(bytes, at);
      } catch (const RunEnd& end) {
        if (!contentEnding(end)) throw;
        keep(end, at > 0 && bytes[at - 1] == '\n');
      }
    }
  }

  /// The end of the source: a last line without a line feed is kept too.
  void finish() {
    if (passing_) return writeKept();
    try {
      run_.builder().finishSource();
    } catch (const RunEnd& end) {
      if (!contentEnding(end)) throw;
      keep(end, true);
    }
  }

 private:
  void keep(const RunEnd& end, bool whole) {
    failure_ = end;
    at_ = run_.feeder().place();
    line_.assign(run_.feeder().kept());
    passing_ = true;
    if (whole) writeKept();
  }

  // The rest of a kept line, up to its line feed; the bytes taken.
  std::size_t passOn(std::string_view bytes) {
    if (streaming_) return streamOn(bytes);
    bool ended = false;
    const std::size_t taken = run_.feeder().measure(bytes, ended);
    line_.append(bytes.substr(0, taken));
    if (run_.feeder().pastMeasure()) {
      // Old CR-only text is not a line to keep: it is told as what it is.
      if (run_.lineEnds().crOnly()) throw failure_;
      // A line this long is held no further: what is held goes out, and
      // the rest follows as it comes.
      startApart();
      run_.console().printString(Console::kOutputFile, line_, End::Semicolon);
      line_.clear();
      streaming_ = true;
      return taken;
    }
    if (ended) writeKept();
    return taken;
  }

  std::size_t streamOn(std::string_view bytes) {
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t taken =
        lf == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
    if (lf == nullptr) {
      run_.console().printString(Console::kOutputFile, bytes, End::Semicolon);
    } else {
      line_.assign(bytes.substr(0, taken));
      writeKept();
    }
    return taken;
  }

  // On a terminal the line is set apart, so that it shows it was left so.
  void startApart() {
    if (apart_ || !output_.showsText()) return;
    run_.console().flush(Console::kOutputFile);
    output_.setApart(true);
    apart_ = true;
  }

  void writeKept() {
    passing_ = false;
    Console& console = run_.console();
    startApart();
    console.printString(Console::kOutputFile, line_, End::Statement);
    if (apart_) {
      console.flush(Console::kOutputFile);
      output_.setApart(false);
      apart_ = false;
    }
    streaming_ = false;
    reports_.keptAsItIs(name_, at_, failure_, options_.width, run_.feeder().lineLength());
    // Counted, and the next line starts afresh.
    run_.builder().abandonLine();
    run_.feeder().nextLine();
    line_.clear();
  }

  ProgramRun& run_;
  Output& output_;
  const Options& options_;
  const std::string& name_;
  Reports& reports_;
  bool passing_ = false;    // the rest of a kept line is on its way
  bool streaming_ = false;  // past what is held: it goes out as it comes
  bool apart_ = false;
  RunEnd failure_ = RunEnd::complete();
  LinePlace at_;
  std::string line_;
};

// Gives an output up; a temporary file that could not be removed is told
// after the reason.
void abandon(Output& output, const Destination& destination, Reports& reports) {
  if (const int left = output.abandon(); left != 0) {
    reports.temporaryLeftBehind(destination, output.leftBehindName(), left);
  }
}

// What an unwrapping could not be sure of: blanks taken out inside a remark
// or an unquoted DATA item, lines taken back over more than one edit, and a
// width no line was edited at; and bytes that are no UTF-8 character, unless
// the plain form's edit after it tells them.
void reportUnwrapped(const std::string& name, const UnwrappedProgram& unwrapped, int width, bool editTellsCharacters,
                     Reports& reports) {
  for (const TextBreakNote& note : unwrapped.textBreaks) {
    reports.textBreak(name, {note.line, note.programLine}, note.where);
  }
  for (const EditedTwiceNote& note : unwrapped.editedTwice) {
    reports.editedTwice(name, {note.line, note.programLine}, note.rounds);
  }
  if (const std::optional<InputLine>& bad = unwrapped.invalidCharacters; bad && !editTellsCharacters) {
    reports.invalidCharacters(name, {bad->line, bad->programLine});
  }
  if (unwrapped.anyLongLine && unwrapped.unwrapped == 0 && unwrapped.keptAsEdits == 0) {
    reports.noEditAtWidth(name, width);
  }
}

// Says how an edit that no signal ended went; whether it was made.
bool reportEdit(const Options& options, const std::string& name, const Destination& destination,
                const SourceReader& reader, ProgramRun& run, const LineTally& tally, Refused refused,
                const std::optional<UnwrappedProgram>& unwrapped, Reports& reports) {
  const RunEnd& result = run.console().outcome();
  switch (refused) {
    case Refused::CrOnly:
    case Refused::CrOnlyInFirstBytes:
      reports.crOnly(name, refused == Refused::CrOnlyInFirstBytes);
      return false;
    case Refused::Unreadable:
      reports.hostProblem(name, reader.error());
      return false;
    case Refused::No:
      break;
  }
  if (result.cause == Cause::Host) {
    // The output could not be written: the host's reason, unless standard
    // output's reader went away (as `| head` does), which needs no word.
    if (destination.kind != Destination::Kind::StandardOutput || result.hostError != EPIPE) {
      reports.hostProblem(destination.shown(), result.hostError);
    }
    return false;
  }
  if (result.kind != RunEnd::Kind::Complete) {
    reports.lineEnding(name, run.feeder().place(), result, options.width, run.feeder().lineLength());
    return false;
  }
  // -i writes over the source: text after its end mark would be lost with
  // it, so such a file is left as it is.
  if (options.inPlace && reader.moreThanFillerAfterEndMark()) {
    reports.textAfterEndMarkKept(name, reader.afterEndMark());
    return false;
  }
  if (reader.textAfterEndMark()) {
    reports.bytesAfterEndMark(name, reader.afterEndMark(), reader.countedToTheEnd(), options.inPlace);
  }
  if (tally.looksEdited()) reports.looksEdited(name);
  if (unwrapped) {
    reportUnwrapped(name, *unwrapped, options.unwrap ? options.width : *options.fromWidth,
                    !options.unwrap && options.plain, reports);
  }
  const SourceReader::Change change = reader.changedWhileRead();
  // -i writes over the source: one that changed meanwhile is left as it is.
  if (options.inPlace && change != SourceReader::Change::None) {
    reports.changedWhileEdited(name);
    return false;
  }
  switch (change) {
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
  if (options.verbose) {
    if (options.unwrap) {
      reports.verbose(name, destination, unwrapped->lines, unwrapped->unwrapped, "unwrapped");
    } else {
      reports.verbose(name, destination, run.builder().lineCount(), tally.wrapped());
    }
  }
  return true;
}

}  // namespace

ProgramEdit::ProgramEdit(const Options& options, const Job& job, const CallFiles& files, Reports& reports,
                         const Prepare& prepare, bool lookAhead)
    : options_(options),
      source_(job.source),
      name_(sourceName(job.source, options.stdinFilename)),
      destination_(job.destination) {
  open(job, files, reports, prepare, lookAhead);
  if (!ready_) reader_.reset();  // nothing more to read: not held open
}

void ProgramEdit::open(const Job& job, const CallFiles& files, Reports& reports, const Prepare& prepare,
                       bool lookAhead) {
  const Options& options = options_;
  const std::string& name = name_;
  reader_ = openSource(options, job, reports, outcome_);
  if (!reader_) return;
  SourceReader& reader = *reader_;
  // The folders it goes into are made only for a program that is to be
  // written.
  if (!prepare(destination_, reports)) return;
  files_ = files;
  if (files.held != nullptr) {
    held_ = *files.held;  // as made for this program: the next may hold another
    files_.held = &held_;
  }
  // -i writes over the source itself, which must be a file of a folder.
  if (options.inPlace) {
    if (!reader.isRegular()) {
      reports.notAFile(name);
      return;
    }
    struct stat st {};
    if (::fstat(reader.descriptor(), &st) == 0) files_.replacing = FileId::of(st);
    if (files_.replacing && files.written != nullptr && files.written->editedInPlace(*files_.replacing, job.source)) {
      reports.editedInPlaceAlready(name);
      outcome_.ok = true;
      return;
    }
    files_.replacingAsOpened = reader.stampWhenOpened();
  }
  ready_ = true;
  if (lookAhead && !options.inPlace && reader.isRegular() && !BatchEditor::worthIt(reader.sizeWhenOpened())) {
    lookAtOutput();
  }
}

void ProgramEdit::lookAtOutput() {
  // Only a name not there yet in the folder held open: anything else (a file
  // to replace, a FIFO that waits for its reader) is made where the rest of
  // the call goes on.
  if (destination_.kind != Destination::Kind::Path || destination_.within >= 0 || !held_.folder) return;
  const PathParts parts = splitPath(destination_.path);
  if (parts.name.empty() || held_.path != parts.folder || DirectOutput::descriptorNamed(destination_.path)) return;
  struct stat st {};
  if (::fstatat(held_.folder->get(), parts.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  newName_ = parts.name;
}

void ProgramEdit::edit(Reports& reports) {
  if (!ready_) return;
  ready_ = false;
  const Options& options = options_;
  const std::string& name = name_;
  const Destination& destination = destination_;
  SourceReader& reader = *reader_;
  EditOutcome& outcome = outcome_;
  OutputTrouble trouble;
  const OutputRules rules{options.sync, options.width};
  std::unique_ptr<Output> output = newName_.empty()
                                       ? openOutput(destination, files_, rules, trouble)
                                       : AtomicFile::create(held_.folder, newName_, nullptr, files_, rules, trouble);
  if (!output) {
    if (trouble.kind == OutputTrouble::Kind::Host && trouble.error == EINTR && interrupts::pending() != 0) {
      outcome.signal = interrupts::pending();  // the wait for a FIFO's reader
    } else {
      reports.outputTrouble(destination, trouble);
    }
    return;
  }

  InPlaceOutput* inPlace = nullptr;
  if (options.inPlace) {
    auto compared = std::make_unique<InPlaceOutput>(std::move(output), reader.descriptor(), reader.sizeWhenOpened());
    inPlace = compared.get();
    output = std::move(compared);
  }
  OutputWriter writer(*output);
  ProgramRun run(writer, options.width);
  Console& console = run.console();
  LineTally tally(run.builder(), options.maxLine, [&](const LinePlace& place, std::size_t length) {
    reports.pastMaxLine(name, place, length, options.maxLine);
  });
  tally.onInvalidCharacters([&](const LinePlace& place) { reports.invalidCharacters(name, place); });
  // A terminal shows the program as text: the plain form. --unwrap writes
  // that form.
  const bool plain = options.plain || options.unwrap || output->showsText();
  Refused refused = Refused::No;
  RunEnd ending = RunEnd::complete();
  std::optional<LineKeeper> keeper;
  if (options.keepGoing) keeper.emplace(run, *output, options, name, reports);
  // A large file's lines are edited on threads, in the classic form, where
  // the builder takes whole lines as they come.
  std::optional<BatchEditor> batches;
  if (!plain && !keeper && !options.unwrap && reader.isRegular() && BatchEditor::worthIt(reader.sizeWhenOpened())) {
    batches.emplace(static_cast<std::size_t>(options.maxLine), &reader);
    run.feeder().editInBatches(&*batches);
    reader.readBlocksOf(BatchEditor::kBlock);
  }
  // --unwrap and --from-width read the source whole first: the program as
  // it was before its edit is what is written, or edited.
  std::optional<UnwrappedProgram> unwrapped;
  bool unwrappedGiven = false;
  const std::function<std::string_view()> next = [&]() -> std::string_view {
    if (!unwrapped) return reader.next();
    if (unwrappedGiven) return {};
    unwrappedGiven = true;
    return unwrapped->text;
  };
  auto toBuilder = [&](std::string_view bytes) {
    if (keeper) {
      keeper->feed(bytes);
    } else {
      run.feeder().feed(bytes);
    }
  };
  std::optional<PlainLines> lines;
  if (plain && !options.unwrap) {
    lines.emplace(run.builder(), options.encoding, PlainLines::Sink{toBuilder, [&](std::string_view line) {
                                                                      // An edit already: written as it is, and counted.
                                                                      console.printString(Console::kOutputFile, line,
                                                                                          End::Statement);
                                                                      run.builder().abandonLine();
                                                                      run.feeder().nextLine();
                                                                    }});
  }
  try {
    console.openOutputAtPath(Console::kOutputFile, destination.shown(),
                             plain ? SequentialFile::Form::Plain : SequentialFile::Form::Records);
    run.builder().startWrapState();
    if (options.unwrap || options.fromWidth) {
      const WholeSource whole = readWhole(reader);
      if (reader.error() == 0 && interrupts::pending() == 0) {
        unwrapped = unwrapProgram(whole.text, whole.end, options.unwrap ? options.width : *options.fromWidth,
                                  options.encoding, keepEditsAt(options));
      }
    }
    if (options.unwrap) {
      console.poll();
      if (reader.error() != 0) {
        refused = Refused::Unreadable;
      } else if (unwrapped) {
        console.printString(Console::kOutputFile, unwrapped->text, End::Semicolon);
      }
    } else {
      for (std::string_view block = next(); !block.empty(); block = next()) {
        console.poll();
        run.lineEnds().scan(block);
        if (lines) {
          lines->feed(block);
        } else {
          toBuilder(block);
        }
      }
      console.poll();
      if (reader.error() != 0) {
        refused = Refused::Unreadable;
      } else if (run.lineEnds().crOnly()) {
        // Old CR-only text would be one enormous line: refused, nothing written.
        refused = Refused::CrOnly;
      } else {
        if (lines) lines->finish();
        if (keeper) {
          keeper->finish();
        } else {
          run.builder().finishSource();
        }
      }
    }
    // A complete edit: `ending` says so already, with no throw to pay for in
    // each program of a folder.
  } catch (const RunEnd& end) {
    ending = end;
  }
  // Nothing is edited ahead any more: the reader may read on.
  if (batches) batches->stop();
  if (refused != Refused::No) ending = RunEnd::failure(ErrorCode::BadFileMode);
  if (contentEnding(ending)) {
    refused = measureEndingLine(run, reader, next);
    if (interrupts::pending() != 0) ending = RunEnd::forSignal(interrupts::pending());
  }
  console.conclude(ending);
  const RunEnd& result = console.outcome();

  outcome.signal = result.signal;
  if (outcome.signal != 0) {
    abandon(*output, destination, reports);
    return;
  }
  outcome.ok = reportEdit(options, name, destination, reader, run, tally, refused, unwrapped, reports);
  // Only a complete edit is put in place; any other ending leaves nothing
  // half-made (a stream keeps the whole lines it was given). -i leaves a
  // file its edit does not change as it is, time stamps and all.
  const bool unchanged = inPlace != nullptr && inPlace->unchanged();
  // Edited (or found to need no edit): given again under this name, it is
  // edited once. One whose edit failed is tried again.
  if (outcome.ok && inPlace != nullptr && files_.replacing && files_.written != nullptr) {
    files_.written->editedInPlaceNow(*files_.replacing, reader.links(), source_);
  }
  if (!outcome.ok || unchanged) {
    abandon(*output, destination, reports);
    return;
  }
  if (inPlace != nullptr && reader.links() > 1) reports.otherNamesKeepOldText(name, reader.links());
  output_ = std::move(output);
}

EditOutcome ProgramEdit::finish(CommitGroup& group) {
  reader_.reset();
  if (output_) outcome_.ok = group.add(std::move(output_), destination_);
  return outcome_;
}

void ProgramEdit::giveUp(Reports& reports) {
  reader_.reset();
  if (output_) abandon(*output_, destination_, reports);
  output_.reset();
}

ProgramEdit::~ProgramEdit() = default;

std::uint64_t ProgramEdit::sourceSize() const { return reader_ ? reader_->sizeWhenOpened() : 0; }

EditOutcome editProgram(const Options& options, const Job& job, const CallFiles& files, CommitGroup& group,
                        Reports& reports, const ProgramEdit::Prepare& prepare) {
  ProgramEdit program(options, job, files, reports, prepare, false);
  program.edit(reports);
  return program.finish(group);
}

}  // namespace tarnova::cli
