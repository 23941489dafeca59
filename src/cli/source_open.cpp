#include "cli/source_open.h"

#include <sys/stat.h>

#include <cerrno>

#include "console/interrupts.h"
#include "platform/paths.h"
#include "wrapper/source_form.h"

namespace tarnova::cli {

std::unique_ptr<SourceReader> openSource(const Options& options, const Job& job, Reports& reports,
                                         EditOutcome& outcome) {
  const std::string name = sourceName(job.source, options.stdinFilename);
  if (job.source.empty()) {
    reports.emptyName();
    outcome.trouble = true;
    return nullptr;
  }
  // -i writes over the source itself, which must be a file of a folder: a
  // FIFO is not even opened, as that could wait for a writer. (What a walk
  // found is a file of a folder, and is opened only as that file.)
  if (struct stat st{}; options.inPlace && !job.found && statPath(job.source, st) == 0 && !S_ISREG(st.st_mode)) {
    reports.notAFile(name);
    return nullptr;
  }
  int error = 0;
  auto reader = job.found ? std::make_unique<SourceReader>(job.source, *job.found, error)
                          : std::make_unique<SourceReader>(job.source, error);
  if (reader->replacedSinceFound()) {
    reports.replacedSinceFound(name);
    outcome.trouble = true;
    return nullptr;
  }
  if (error == EINTR && interrupts::pending() != 0) {
    outcome.signal = interrupts::pending();  // the wait for a FIFO's writer
    return nullptr;
  }
  if (error != 0) {
    reports.hostProblem(name, error);
    outcome.trouble = true;
    return nullptr;
  }
  // A program saved in binary form would be "edited" with success into
  // nonsense: refused before anything is made. A device is a stream of
  // bytes, not a saved program.
  if (const SourceForm form = reader->isDevice() ? SourceForm::Text : sourceFormOf(reader->opening(kJudgedBytes));
      form != SourceForm::Text) {
    if (interrupts::pending() != 0) {
      outcome.signal = interrupts::pending();
    } else if (reader->error() != 0) {
      reports.hostProblem(name, reader->error());
      outcome.trouble = true;
    } else {
      reports.notText(name, form);
      // --check cannot say whether such a program has problems.
      if (options.check) outcome.trouble = true;
    }
    return nullptr;
  }
  return reader;
}

}  // namespace tarnova::cli
