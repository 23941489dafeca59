#include "cli/program_edit.h"

#include <cerrno>

#include "cli/line_tally.h"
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
Refused measureEndingLine(ProgramRun& run, SourceReader& reader) {
  LineFeeder& feeder = run.feeder();
  bool ended = false;
  feeder.measure(feeder.unread(), ended);
  bool sourceEnded = false;
  while (!ended && !feeder.pastMeasure() && interrupts::pending() == 0) {
    const std::string_view block = reader.next();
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

// Gives an output up; a temporary file that could not be removed is told
// after the reason.
void abandon(Output& output, const Destination& destination, Reports& reports) {
  if (const int left = output.abandon(); left != 0) {
    reports.temporaryLeftBehind(destination, output.leftBehindName(), left);
  }
}

// Says how an edit that no signal ended went; whether it was made.
bool reportEdit(const Options& options, const std::string& name, const Destination& destination,
                const SourceReader& reader, ProgramRun& run, const LineTally& tally, Refused refused,
                Reports& reports) {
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
  if (reader.textAfterEndMark()) reports.bytesAfterEndMark(name, reader.afterEndMark(), reader.countedToTheEnd());
  if (tally.looksEdited()) reports.looksEdited(name);
  switch (reader.changedWhileRead()) {
    case SourceReader::Change::Replaced:
      reports.sourceReplaced(name);
      break;
    case SourceReader::Change::Resized:
      reports.sourceResized(name, reader.sizeWhenOpened(), reader.sizeNow());
      break;
    case SourceReader::Change::None:
      break;
  }
  if (options.verbose) reports.verbose(name, destination, run.builder().lineCount(), tally.wrapped());
  return true;
}

}  // namespace

EditOutcome editProgram(const Options& options, const std::string& source, const Destination& destination,
                        const CallFiles& files, CommitGroup& group, Reports& reports) {
  EditOutcome outcome;
  const std::string name = sourceName(source, options.stdinFilename);
  int error = 0;
  SourceReader reader(source, error);
  if (error == EINTR && interrupts::pending() != 0) {
    outcome.signal = interrupts::pending();  // the wait for a FIFO's writer
    return outcome;
  }
  if (error != 0) {
    reports.hostProblem(name, error);
    outcome.trouble = true;
    return outcome;
  }
  // A program saved in binary form would be "edited" with success into
  // nonsense: refused before anything is made. A device is a stream of
  // bytes, not a saved program.
  if (const SourceForm form = reader.isDevice() ? SourceForm::Text : sourceFormOf(reader.opening(kJudgedBytes));
      form != SourceForm::Text) {
    if (interrupts::pending() != 0) {
      outcome.signal = interrupts::pending();
    } else if (reader.error() != 0) {
      reports.hostProblem(name, reader.error());
      outcome.trouble = true;
    } else {
      reports.notText(name, form);
    }
    return outcome;
  }
  OutputTrouble trouble;
  std::unique_ptr<Output> output = openOutput(destination, files, {options.sync, options.width}, trouble);
  if (!output) {
    if (trouble.kind == OutputTrouble::Kind::Host && trouble.error == EINTR && interrupts::pending() != 0) {
      outcome.signal = interrupts::pending();  // the wait for a FIFO's reader
    } else {
      reports.outputTrouble(destination, trouble);
    }
    return outcome;
  }

  OutputWriter writer(*output);
  ProgramRun run(writer, options.width);
  Console& console = run.console();
  LineTally tally(run.builder(), options.maxLine, [&](const LinePlace& place, std::size_t length) {
    reports.pastMaxLine(name, place, length, options.maxLine);
  });
  // A terminal shows the program as text: the plain form.
  const bool plain = options.plain || output->showsText();
  Refused refused = Refused::No;
  RunEnd ending = RunEnd::complete();
  try {
    console.openOutputAtPath(Console::kOutputFile, destination.shown(),
                             plain ? SequentialFile::Form::Plain : SequentialFile::Form::Records);
    run.builder().startWrapState();
    for (std::string_view block = reader.next(); !block.empty(); block = reader.next()) {
      console.poll();
      run.lineEnds().scan(block);
      run.feeder().feed(block);
    }
    console.poll();
    if (reader.error() != 0) {
      refused = Refused::Unreadable;
    } else if (run.lineEnds().crOnly()) {
      // Old CR-only text would be one enormous line: refused, nothing written.
      refused = Refused::CrOnly;
    } else {
      run.builder().finishSource();
    }
    // A complete edit: `ending` says so already, with no throw to pay for in
    // each program of a folder.
  } catch (const RunEnd& end) {
    ending = end;
  }
  if (refused != Refused::No) ending = RunEnd::failure(ErrorCode::BadFileMode);
  if (contentEnding(ending)) {
    refused = measureEndingLine(run, reader);
    if (interrupts::pending() != 0) ending = RunEnd::forSignal(interrupts::pending());
  }
  console.conclude(ending);
  const RunEnd& result = console.outcome();

  outcome.signal = result.signal;
  if (outcome.signal != 0) {
    abandon(*output, destination, reports);
    return outcome;
  }
  outcome.ok = reportEdit(options, name, destination, reader, run, tally, refused, reports);
  // Only a complete edit is put in place; any other ending leaves nothing
  // half-made (a stream keeps the whole lines it was given).
  if (outcome.ok) {
    outcome.ok = group.add(std::move(output), destination);
  } else {
    abandon(*output, destination, reports);
  }
  return outcome;
}

}  // namespace tarnova::cli
