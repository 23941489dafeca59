#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "cli/check.h"
#include "cli/commit_group.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/program_edit.h"
#include "cli/program_rounds.h"
#include "cli/reports.h"
#include "console/interrupts.h"
#include "platform/paths.h"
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

// The folders a program's output goes into, made as the first output that
// needs each is made, and never before: a call that writes nothing makes
// nothing, and one whose programs all failed takes back the folders made for
// them. The output folder's identity is kept, so that a walk of a folder
// SOURCE it lies in passes it over; and the folder last made is held open,
// so that the outputs that follow in it are made through it.
class Folders {
 public:
  explicit Folders(const Options& options) : options_(options) {
    if (!options.directory) return;
    if (struct stat st{}; statPath(*options.directory, st) == 0 && S_ISDIR(st.st_mode)) {
      outputFolder_ = FileId::of(st);
    }
  }

  /// Makes the folders `destination` needs, each new one's entry synced in
  /// its parent unless --no-sync; false when that failed (reported).
  bool prepare(const Destination& destination, Reports& reports) {
    if (!options_.directory || destination.kind != Destination::Kind::Path) return true;
    const std::string folder = splitPath(destination.path).folder;
    if (held_.folder && folder == held_.path) {
      // Still where it was, it serves; moved away or removed in the middle
      // of the call, the path is made again as it was the first time.
      if (struct stat st{}; statPath(folder, st) == 0 && FileId::of(st) == held_.id) return true;
      held_ = {};
    }
    if (!made_) {
      Descriptor top;
      if (!make(*options_.directory, top, reports)) return false;
      made_ = true;
      if (struct stat st{}; ::fstat(top.get(), &st) == 0) outputFolder_ = FileId::of(st);
      if (folder == *options_.directory) return hold(folder, std::move(top));
    }
    Descriptor made;
    if (!make(folder, made, reports)) return false;
    return hold(folder, std::move(made));
  }

  bool isOutputFolder(const FileId& id) const { return outputFolder_ && *outputFolder_ == id; }
  const HeldFolder& held() const { return held_; }

  /// Removes the folders this call made that nothing was written into, the
  /// deepest first: made for a program that then failed, they would be left
  /// empty.
  void takeBackUnused() {
    held_ = {};
    for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) removeIfEmpty(*made);
    madeFolders_.clear();
  }

 private:
  bool make(const std::string& path, Descriptor& folder, Reports& reports) {
    std::string failedAt;
    if (const int error = openFolderForWriting(path, folder, true, options_.sync, &failedAt, nullptr, &madeFolders_);
        error != 0) {
      reports.hostProblem(failedAt.empty() ? path : failedAt, error);
      return false;
    }
    return true;
  }

  bool hold(const std::string& path, Descriptor folder) {
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) {
      held_ = {};  // nothing held: each output walks its path
      return true;
    }
    held_ = {path, std::make_shared<const Descriptor>(std::move(folder)), FileId::of(st)};
    return true;
  }

  const Options& options_;
  bool made_ = false;
  HeldFolder held_;
  std::optional<FileId> outputFolder_;
  std::vector<MadeFolder> madeFolders_;
};

int run(int argc, char** argv, const char* version, const StreamsClosed& closed, Reports& reports) {
  const Parsed parsed = parseOptions(argc, argv);
  if (!parsed.options) {
    reports.usage(parsed.problem);
    return kUsageStatus;
  }
  const Options& options = *parsed.options;
  if (options.quiet) reports.beQuiet();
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
  Folders folders(options);
  CallOutputs written;
  const CallFiles files{&plan.sources, &written, std::nullopt, std::nullopt, &folders.held()};
  CommitGroup group(reports, CommitGroup::descriptorsFor());
  bool failed = false;
  bool trouble = false;  // --check and --lint: a SOURCE that could not be read
  bool problemsNotWritten = false;
  int signal = 0;
  // How each program went, in the call's order.
  auto settle = [&](const EditOutcome& outcome) {
    const bool problemsWritten = reports.flush() && !problemsNotWritten;
    signal = outcome.signal;
    if (!outcome.ok) failed = true;
    if (outcome.trouble) trouble = true;
    if (!problemsWritten) {
      // --check could not write its problems: the work stops at once.
      problemsNotWritten = true;
      return false;
    }
    return signal == 0;
  };
  const ProgramEdit::Prepare prepare = [&](const Destination& destination, Reports& to) {
    return folders.prepare(destination, to);
  };
  ProgramRounds rounds(options, files, group, reports, prepare, settle, ProgramRounds::roundSizeFor(options),
                       ProgramRounds::threadsFor());
  const bool completed = forEachJob(
      plan, options, reports,
      [&](const Job& job) {
        EditOutcome outcome;
        group.walkHolds(job.foldersOpen);
        if (closed.input && job.source == "-") {
          if (!rounds.settleRound()) return false;
          reports.hostProblem(sourceName("-", options.stdinFilename), EBADF);
          outcome.trouble = true;
        } else if (options.check) {
          outcome = checkProgram(options, job, reports, problemsNotWritten);
        } else {
          return rounds.take(job);
        }
        return settle(outcome);
      },
      [&](const FileId& folder) { return folders.isOutputFolder(folder); }, trouble,
      [&] { return rounds.settleRound(); });
  // The last round's programs, unless the work stopped before them.
  rounds.settleRound();
  if (problemsNotWritten) {
    if (reports.outputError() != 0) reports.hostProblem("standard output", reports.outputError());
    // --check did not get to say what it found: trouble, not a finding.
    return options.check ? kUsageStatus : 1;
  }
  // The programs finished before a signal are put in place; the one it came
  // at has left nothing behind. A signal that comes meanwhile ends the call
  // by it as well.
  if (group.commit() != 0) failed = true;
  if (signal == 0) signal = interrupts::pending();
  // Only a call where something failed can have made a folder for nothing.
  if (failed && signal == 0) folders.takeBackUnused();
  if (signal != 0) {
    reports.flush();
    dieOf(signal);
  }
  (void)completed;  // a walk stops only at a signal, or when problems could not be written
  // --check and --lint: trouble (a SOURCE that cannot be read) wins over a
  // problem, as diff and grep do it.
  if (options.check && trouble) return kUsageStatus;
  return failed || trouble ? 1 : 0;
}

}  // namespace

int runCommandLine(int argc, char** argv, const char* version, const StreamsClosed& closed) {
  Reports reports;
  const int status = run(argc, argv, version, closed, reports);
  reports.flush();
  return status;
}

}  // namespace tarnova::cli
