#include "cli/program_rounds.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "cli/batch_editor.h"
#include "console/interrupts.h"

namespace tarnova::cli {

namespace {

// As many as the commit group holds: a round's outputs wait for their
// group, and the next round begins a new one.
constexpr std::size_t kMostInRound = CommitGroup::kFiles;
constexpr std::size_t kMostThreads = 4;
// Each program of a round holds its source and its output open; the rest
// of the call (the group's waiting outputs, the folders walked, the
// standard streams) is given this many beside them.
constexpr rlim_t kDescriptorsEach = 2;
constexpr rlim_t kDescriptorsKept = 128;

}  // namespace

struct ProgramRounds::Pending {
  explicit Pending(Reports gathered) : reports(std::move(gathered)) {}
  Reports reports;
  std::unique_ptr<ProgramEdit> edit;
  std::exception_ptr failure;
};

ProgramRounds::ProgramRounds(const Options& options, const CallFiles& files, CommitGroup& group, Reports& reports,
                             ProgramEdit::Prepare prepare, Settle settle, std::size_t roundSize, std::size_t threads)
    : options_(options),
      files_(files),
      group_(group),
      reports_(reports),
      prepare_(std::move(prepare)),
      settle_(std::move(settle)),
      roundSize_(std::min(roundSize, kMostInRound)),
      threadCount_(threads) {}

ProgramRounds::~ProgramRounds() = default;

std::size_t ProgramRounds::roundSizeFor(const Options& options) {
  if (!options.directory || options.inPlace || options.check || options.lint) return 1;
  rlimit limit{};
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return 1;
  }
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  if (limit.rlim_cur == RLIM_INFINITY) return kMostInRound;
  if (limit.rlim_cur <= kDescriptorsKept) return 1;
  return static_cast<std::size_t>(
      std::min<rlim_t>(kMostInRound, (limit.rlim_cur - kDescriptorsKept) / kDescriptorsEach));
}

std::size_t ProgramRounds::threadsFor() { return std::min(processors(), kMostThreads); }

bool ProgramRounds::take(const Job& job) {
  if (stopped_) return false;
  if (roundSize_ < 2 || threadCount_ < 2) {
    return settle_(editProgram(options_, job, files_, group_, reports_, prepare_));
  }
  // A source that may wait to be opened or read waits with the programs
  // before it finished: a signal meanwhile keeps them. A program whose
  // output goes to another folder than the one held has that folder made
  // only once the programs before it are settled, so that a signal among
  // them makes no folder for a program not begun.
  if ((job.mayWait || !inHeldFolder(job.destination)) && !settleRound()) return false;
  auto pending = std::make_unique<Pending>(reports_.gatheredApart());
  pending->edit = std::make_unique<ProgramEdit>(options_, job, files_, pending->reports, prepare_, true);
  if (!pending->edit->ready() || pending->edit->apart()) {
    round_.push_back(std::move(pending));
    return round_.size() < roundSize_ || settleRound();
  }
  // On its own, once the programs before it are settled.
  if (!settleRound()) return false;
  reports_.passOn(pending->reports);
  pending->edit->edit(reports_);
  return settle_(pending->edit->finish(group_));
}

bool ProgramRounds::inHeldFolder(const Destination& destination) const {
  const HeldFolder* held = files_.held;
  return held != nullptr && held->folder && destination.kind == Destination::Kind::Path &&
         splitPath(destination.path).folder == held->path;
}

bool ProgramRounds::settleRound() {
  if (round_.empty()) return !stopped_;
  editApart();
  for (std::unique_ptr<Pending>& pending : round_) {
    if (stopped_) {
      // After a signal's program: as if never begun, but for a temporary
      // file that could not be removed.
      pending->edit->giveUp(reports_);
      continue;
    }
    if (pending->failure) std::rethrow_exception(pending->failure);
    reports_.passOn(pending->reports);
    // A signal by now (in the group's sync, say) ends the call here, as it
    // would at the next program one at a time: what the round edited after
    // this one is not begun for the call.
    if (!settle_(pending->edit->finish(group_)) || interrupts::pending() != 0) stopped_ = true;
  }
  round_.clear();
  return !stopped_;
}

namespace {

// Whether the file system of `folder` has room for the outputs of sources of
// `bytes` bytes in all, `files` of them, written at once, with plenty to
// spare: an edit adds blanks, and other programs write there too. Where it
// may not, the outputs are made one after another, as then an output that
// does not fit gives its room back before the next is made, and the same
// programs fit as when each is edited in its turn.
bool roomForAll(int folder, std::uint64_t bytes, std::size_t files) {
  constexpr std::uint64_t kSpare = std::uint64_t{1} << 20;
  struct statvfs fs {};
  if (folder < 0 || ::fstatvfs(folder, &fs) != 0) return false;
  const std::uint64_t room = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (room < 4 * bytes + kSpare) return false;
  return fs.f_files == 0 || static_cast<std::uint64_t>(fs.f_favail) >= 2 * files + 64;
}

}  // namespace

void ProgramRounds::editApart() {
  std::vector<Pending*> apart;
  std::uint64_t bytes = 0;
  for (const std::unique_ptr<Pending>& pending : round_) {
    if (!pending->edit->apart()) continue;
    apart.push_back(pending.get());
    bytes += pending->edit->sourceSize();
  }
  if (apart.size() < 2) {
    if (!apart.empty()) apart.front()->edit->edit(apart.front()->reports);
    return;
  }
  bool room = true;
  int checked = -1;
  for (const Pending* pending : apart) {
    const int folder = pending->edit->outputFolder();
    if (folder == checked) continue;
    room = room && roomForAll(folder, bytes, apart.size());
    checked = folder;
  }
  if (!room) {
    for (Pending* pending : apart) pending->edit->edit(pending->reports);
    return;
  }
  // What an edit throws (out of memory) is thrown again in its turn.
  auto editOne = [](Pending& pending) {
    try {
      pending.edit->edit(pending.reports);
    } catch (...) {
      pending.failure = std::current_exception();
    }
  };
  if (!threads_) threads_ = std::make_unique<WorkerThreads>(threadCount_ - 1);
  std::atomic<std::size_t> next{0};
  auto editSome = [&](std::size_t) {
    for (std::size_t i = next++; i < apart.size(); i = next++) editOne(*apart[i]);
  };
  // This thread edits too, the workers beside it.
  threads_->start(0, threads_->size(), editSome);
  editSome(0);
  threads_->wait();
}

}  // namespace tarnova::cli
