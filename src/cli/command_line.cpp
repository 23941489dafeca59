#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>

#include "cli/check.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/program_edit.h"
#include "cli/reports.h"
#include "console/interrupts.h"
#include "platform/signals.h"

namespace tarnova::cli {

namespace {

constexpr int kUsageStatus = 2;

// The status of text put out with stdio: a standard output that failed is
// said so, as for an edited program; a reader that went away is not.
int shown(Reports& reports) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  if (errno != EPIPE) reports.hostProblem("standard output", errno != 0 ? errno : EIO);
  return 1;
}

int run(int argc, char** argv, const char* version, const StreamsClosed& closed, Reports& reports) {
  const Parsed parsed = parseOptions(argc, argv);
  if (!parsed.options) {
    reports.usage(parsed.problem);
    return kUsageStatus;
  }
  const Options& options = *parsed.options;
  const bool toStandardOutput =
      options.help || options.version || options.check || (!options.directory && options.output.value_or("-") == "-");
  if (closed.output && toStandardOutput) {
    // Nothing could be seen: said so rather than written nowhere.
    reports.hostProblem("standard output", EBADF);
    return 1;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
    return shown(reports);
  }
  if (options.version) {
    std::printf("tarnova %s\n", version);
    return shown(reports);
  }

  const Plan plan = planCall(options, reports);
  if (plan.refused != 0) return plan.refused;
  CommitGroup group(reports);
  int status = 0;
  for (const Job& job : plan.jobs) {
    if (closed.input && job.source == "-") {
      reports.hostProblem("standard input", EBADF);
      status = 1;
      continue;
    }
    bool problemsNotWritten = false;
    const EditOutcome outcome = options.check
                                    ? checkProgram(options, job.source, reports, problemsNotWritten)
                                    : editProgram(options, job.source, job.destination, plan.sources, group, reports);
    const bool problemsWritten = reports.flush() && !problemsNotWritten;
    // A signal ends the call; the programs finished before it are put in
    // place, the one it came at has left nothing behind.
    if (outcome.signal != 0) {
      group.commit();
      reports.flush();
      dieOf(outcome.signal);
    }
    if (!outcome.ok) status = 1;
    if (!problemsWritten) {
      // --check could not write its problems: the work stops at once.
      if (reports.outputError() != 0) reports.hostProblem("standard output", reports.outputError());
      return 1;
    }
  }
  if (group.commit() != 0) status = 1;
  // A signal that came while the last programs were put in place ends the
  // call by it.
  if (interrupts::pending() != 0) {
    reports.flush();
    dieOf(interrupts::pending());
  }
  return status;
}

}  // namespace

int runCommandLine(int argc, char** argv, const char* version, const StreamsClosed& closed) {
  Reports reports;
  const int status = run(argc, argv, version, closed, reports);
  reports.flush();
  return status;
}

}  // namespace tarnova::cli
