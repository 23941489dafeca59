#pragma once
// One program edited on the command line: its source read in large blocks
// and fed to the line builder, its output written by the record writer, the
// run ended through the console's one ending path as a dialogue run is, and
// only then the output put in place, or given up so that nothing half-made
// is left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/commit_group.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/plan.h"
#include "cli/program_run.h"
#include "cli/reports.h"

namespace tarnova::cli {

class SourceReader;

/// One program of the call, in three steps: its SOURCE opened and its
/// folders made, in the call's order; its edit, which for a new output in
/// the folder held open may be done on another thread, beside other
/// programs' edits; and its output handed to the commit group, in the
/// call's order again. Each step says what it has to say to the reports it
/// is given.
class ProgramEdit {
 public:
  /// Makes the folders the destination goes into (false: it could not, and
  /// said so).
  using Prepare = std::function<bool(const Destination&, Reports&)>;

  /// Opens the job's SOURCE and, once it is known to be a program to edit,
  /// makes its folders. `lookAhead` looks at the output's name now, so that
  /// `apart()` can tell.
  ProgramEdit(const Options& options, const Job& job, const CallFiles& files, Reports& reports, const Prepare& prepare,
              bool lookAhead);
  ProgramEdit(const ProgramEdit&) = delete;
  ProgramEdit& operator=(const ProgramEdit&) = delete;
  ~ProgramEdit();

  /// Whether the edit is left to do (else the outcome is known).
  bool ready() const { return ready_; }
  /// Whether the edit may be done on another thread: a file of a folder too
  /// small for threads of its own, whose output is a name not there yet in
  /// the folder held open, so that making it waits for nothing.
  bool apart() const { return ready_ && !newName_.empty(); }
  /// The size of the source when opened, and the folder the output is to be
  /// made in (apart() only).
  std::uint64_t sourceSize() const;
  int outputFolder() const { return held_.folder ? held_.folder->get() : -1; }
  /// Edits the program, never writing over the call's files.
  void edit(Reports& reports);
  /// A complete edit's output goes to `group` to be put in place; how the
  /// program went.
  EditOutcome finish(CommitGroup& group);
  /// Gives up an edit made, as a signal ends the call before its turn.
  void giveUp(Reports& reports);

 private:
  void open(const Job& job, const CallFiles& files, Reports& reports, const Prepare& prepare, bool lookAhead);
  void lookAtOutput();

  const Options& options_;
  std::string source_;
  std::string name_;
  Destination destination_;
  CallFiles files_;
  HeldFolder held_;
  std::unique_ptr<SourceReader> reader_;
  std::unique_ptr<Output> output_;
  std::string newName_;  // looked at: not there yet in the folder held
  EditOutcome outcome_;
  bool ready_ = false;
};

/// Edits the job's SOURCE into its destination, all three steps at once.
EditOutcome editProgram(const Options& options, const Job& job, const CallFiles& files, CommitGroup& group,
                        Reports& reports, const ProgramEdit::Prepare& prepare);

}  // namespace tarnova::cli
