#pragma once
// The programs of a call under -d edited several at a time, in rounds: each
// program's SOURCE is opened and its folders made in the call's order; the
// programs of a round whose outputs are new names in the folder held open
// are then edited at once on worker threads, each saying what it has to say
// to reports of its own; and, in the call's order again, each one's reports
// are passed on and its output handed to the commit group. What is written,
// said and put in place is what editing them one after another gives.
//
// A program that cannot be edited apart (a large file with threads of its
// own, an output that replaces a file or is no file of a folder) ends the
// round before it, and is edited on its own. A signal keeps the programs
// before the first one it ended, in order, and gives up those after it.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "cli/commit_group.h"
#include "cli/options.h"
#include "cli/program_edit.h"
#include "cli/reports.h"

namespace tarnova::cli {

class WorkerThreads;

class ProgramRounds {
 public:
  /// `settle` takes each program's outcome, its reports passed on, in the
  /// call's order; false stops the call's work.
  using Settle = std::function<bool(const EditOutcome&)>;

  /// Programs in rounds of at most `roundSize`, on at most `threads`
  /// threads; where either is below two, each program is edited in its turn.
  ProgramRounds(const Options& options, const CallFiles& files, CommitGroup& group, Reports& reports,
                ProgramEdit::Prepare prepare, Settle settle, std::size_t roundSize, std::size_t threads);
  ~ProgramRounds();
  ProgramRounds(const ProgramRounds&) = delete;
  ProgramRounds& operator=(const ProgramRounds&) = delete;

  /// The rounds this call may have: under -d, with the processors, the
  /// descriptors and the address space for them (within a limit of the
  /// address space or of the data, the threads' stacks could take what an
  /// edit needs).
  static std::size_t roundSizeFor(const Options& options);
  static std::size_t threadsFor();

  /// Takes the next program; false when the call's work stops.
  bool take(const Job& job);
  /// Edits and settles the round begun; false when the call's work stops.
  bool settleRound();

 private:
  struct Pending;
  void editApart();
  bool inHeldFolder(const Destination& destination) const;

  const Options& options_;
  const CallFiles& files_;
  CommitGroup& group_;
  Reports& reports_;
  ProgramEdit::Prepare prepare_;
  Settle settle_;
  std::size_t roundSize_;
  std::size_t threadCount_;
  std::unique_ptr<WorkerThreads> threads_;
  std::vector<std::unique_ptr<Pending>> round_;
  bool stopped_ = false;
};

}  // namespace tarnova::cli
