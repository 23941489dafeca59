#include "cli/commit_group.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/signals.h"

namespace tarnova::cli {

std::size_t CommitGroup::descriptorsFor() {
  // The standard streams, the program being edited (its source, its output
  // and their folders), a folder walk's next steps.
  constexpr rlim_t kKept = 32;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur > kKept ? static_cast<std::size_t>(limit.rlim_cur - kKept) : 1;
}

bool CommitGroup::add(std::unique_ptr<Output> output, const Destination& destination) {
  AtomicFile* file = output->atomic();
  if (file == nullptr) {
    const OutputTrouble trouble = output->finish();
    if (trouble) reports_.outputTrouble(destination, trouble);
    return !trouble;
  }
  file->startWriteBack();
  bytes_ += file->size();
  if (std::find(folders_.begin(), folders_.end(), file->folderHeld()) == folders_.end()) {
    folders_.push_back(file->folderHeld());
  }
  held_ += file->descriptorsHeld();
  waiting_.push_back({std::move(output), destination});
  // Room for one more file (a replaced one holds two) and its folder beside
  // those waiting.
  const bool descriptorsShort = descriptors_ != 0 && held_ + folders_.size() + walkHolds_ + 3 > descriptors_;
  if (waiting_.size() >= kFiles || bytes_ >= kBytes || descriptorsShort) return commit() == 0;
  return true;
}

void CommitGroup::failed(Waiting& waiting, const OutputTrouble& trouble) {
  reports_.outputTrouble(waiting.destination, trouble);
  if (const int left = waiting.output->abandon(); left != 0) {
    reports_.temporaryLeftBehind(waiting.destination, waiting.output->leftBehindName(), left);
  }
  waiting.output.reset();
}

int CommitGroup::commit() {
  // The first ending signal, before the commit or during it, still has the
  // finished programs put in place; only a further one gives them up.
  const int signalsAllowed = std::max(endingSignalsSeen(), 1);
  int failures = 0;
  // The data of every file first, so that none is renamed into place
  // before it is on disk.
  for (Waiting& waiting : waiting_) {
    if (const OutputTrouble trouble = waiting.output->atomic()->syncData()) {
      failed(waiting, trouble);
      ++failures;
    }
  }
  std::vector<Waiting*> renamed;
  for (Waiting& waiting : waiting_) {
    if (!waiting.output) continue;
    // A further signal keeps what is in place and gives up the rest, each
    // said so (-v has told of them as made).
    if (endingSignalsSeen() > signalsAllowed) {
      reports_.givenUpBySignal(waiting.destination);
      waiting.output.reset();
      continue;
    }
    if (const OutputTrouble trouble = waiting.output->atomic()->putInPlace()) {
      failed(waiting, trouble);
      ++failures;
      continue;
    }
    renamed.push_back(&waiting);
  }
  // Then each folder once, through one of the files renamed in it.
  std::vector<FileId> folders;
  for (Waiting* waiting : renamed) {
    if (!waiting->output->atomic()->syncs()) continue;
    AtomicFile* file = waiting->output->atomic();
    if (const FileId folder = file->folderId(); std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
      if (const OutputTrouble trouble = file->syncFolder()) {
        reports_.outputTrouble(waiting->destination, trouble);
        ++failures;
      }
    }
  }
  abandon();
  return failures;
}

void CommitGroup::abandon() {
  waiting_.clear();  // each unfinished file removes its temporary file as it goes
  folders_.clear();
  held_ = 0;
  bytes_ = 0;
}

}  // namespace tarnova::cli
