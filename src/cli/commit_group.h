#pragma once
// The finished outputs of a call, put in place so that each is on disk when
// the call says it was made: a file's data synced before its rename, the
// folder synced after it. A folder of programs is done in groups, never one
// blocking sync per file in turn and never a sync of the whole file system
// (which would also wait for other programs' data): each file's write-back
// starts as soon as it is finished, the group's files are synced before the
// group's renames, then each of their folders once. A signal that ends the
// call still puts in place the programs finished before it (a further signal
// gives that up); the program it came at leaves nothing behind.

#include <cstddef>
#include <memory>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/output.h"
#include "cli/reports.h"

namespace tarnova::cli {

class CommitGroup {
 public:
  /// At most this many files, or this many bytes, wait for their group.
  static constexpr std::size_t kFiles = 64;
  static constexpr std::size_t kBytes = std::size_t{64} << 20;

  /// How many descriptors the waiting files may hold, their own and their
  /// folders' together, where few may be open (ulimit -n): what the rest of
  /// the call keeps is left out (the programs of a round count among the
  /// descriptors a round leaves, see ProgramRounds::roundSizeFor). 0: no
  /// limit.
  static std::size_t descriptorsFor();
  /// The folders a walk holds open from now on, which the waiting files
  /// leave room for.
  void walkHolds(std::size_t folders) { walkHolds_ = folders; }

  explicit CommitGroup(Reports& reports, std::size_t descriptors = 0) : reports_(reports), descriptors_(descriptors) {}
  ~CommitGroup() { abandon(); }
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  /// A program is complete: a file made whole waits for its group (its
  /// write-back started); any other output is finished at once. False when
  /// that failed (it is reported).
  bool add(std::unique_ptr<Output> output, const Destination& destination);
  /// Puts the waiting files in place; how many of them failed (reported).
  /// The call's first ending signal is no reason to stop, whenever it came;
  /// a further one keeps those already renamed and gives up the rest, each
  /// reported.
  int commit();
  /// Gives the waiting files up, their temporary files removed.
  void abandon();

 private:
  struct Waiting {
    std::unique_ptr<Output> output;
    Destination destination;
  };
  /// A file that could not be put in place: reported, and given up.
  void failed(Waiting& waiting, const OutputTrouble& trouble);

  Reports& reports_;
  std::size_t descriptors_;
  std::size_t walkHolds_ = 0;
  std::vector<Waiting> waiting_;
  // The folders the waiting files hold open, each once (files of a folder
  // share its descriptor).
  std::vector<const void*> folders_;
  std::size_t held_ = 0;  // the descriptors the waiting files hold besides their folders'

  std::size_t bytes_ = 0;
};

}  // namespace tarnova::cli
