#pragma once
// A large source's lines edited on several threads: each block the reader
// hands over is cut, at line feeds, into parts that LineBatch edits at the
// same time, and the builder then takes what they made, part after part, in
// the source's order. What is written, counted, warned of and reported is
// what the builder alone would make: a line a part leaves to the builder
// (one the rule gives up, or one past --max-line) goes to the builder in its
// turn, and the lines after it are taken as made.
//
// While the builder takes one block's lines, the threads already edit the
// whole lines of the next block, which the reader has read ahead.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/source_reader.h"
#include "wrapper/line_batch.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

/// The processors this process may run on (taskset, a container's cpuset).
std::size_t processors();

/// Threads that carry out one round of tasks at a time. No signal reaches
/// them: a signal stays the main thread's, which then ends its wait in a
/// system call.
class WorkerThreads {
 public:
  /// Up to `count` threads (fewer when the system has no more to give).
  explicit WorkerThreads(std::size_t count);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  std::size_t size() const { return threads_.size(); }
  /// Starts a round: the threads carry out task(first) to task(n - 1), one
  /// each (n - first at most size()). A round started must be waited for.
  void start(std::size_t first, std::size_t n, std::function<void(std::size_t)> task);
  /// Waits for the round started last, if any; an exception a task threw is
  /// thrown here.
  void wait();

 private:
  void work(std::size_t index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::function<void(std::size_t)> task_;
  std::size_t first_ = 0;
  std::size_t tasks_ = 0;
  std::size_t round_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  bool busy_ = false;  // a round was started and not waited for
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

class BatchEditor {
 public:
  /// The reads of a source edited so: a round of the threads each.
  static constexpr std::size_t kBlock = std::size_t{1} << 21;
  /// Whether a source of `size` bytes is worth the threads, on this machine.
  static bool worthIt(std::size_t size);
  /// `longestWritten`: --max-line (0: none), whose lines the builder warns
  /// of. `ahead`: the reader whose next block may be edited ahead (or none).
  BatchEditor(std::size_t longestWritten, SourceReader* ahead);
  /// For tests: `threads` threads, parts of at least `smallestPart` bytes.
  BatchEditor(std::size_t longestWritten, SourceReader* ahead, std::size_t threads, std::size_t smallestPart);
  /// Waits for the threads.
  ~BatchEditor();
  BatchEditor(const BatchEditor&) = delete;
  BatchEditor& operator=(const BatchEditor&) = delete;

  /// Whether feed may take anything of `bytes`, which open a line of the
  /// block being fed: the rest of a block it has parts of, or enough whole
  /// lines for two parts (as the lines edited ahead always are).
  bool wants(std::string_view bytes) {
    return (resumeAt_ != nullptr && bytes.data() == resumeAt_) || (!alone_ && wholeLines(bytes) >= 2 * smallestPart_);
  }
  /// Has the builder take the whole lines that open `bytes`, edited apart,
  /// when there are enough of them; returns how many bytes that took. It
  /// stops before a line left to the builder, which the caller gives to
  /// the builder next, and then calls this again with the bytes after that
  /// line: the parts made already are used. 0: nothing taken.
  std::size_t feed(LineBuilder& builder, std::string_view bytes);
  /// The block given to feed is done with: the reader may read again.
  void blockDone() {
    resumeAt_ = nullptr;
    wholeEnd_ = nullptr;
    if (aheadPending_) waitForRead();
  }
  /// The edit ended: nothing made is used, and the threads are stopped
  /// before the reader reads again.
  void stop() {
    blockDone();
    dropAhead();
  }
  /// How many bytes the parts held in all, those edited ahead included,
  /// and in the largest round.
  std::size_t bytesEdited() const { return bytesEdited_; }
  std::size_t largestRound() const { return largestRound_; }

 private:
  // The parts of one block and what was made of them.
  struct Round {
    std::vector<std::string_view> pieces;
    std::vector<LineBatch> batches;
  };

  /// How many bytes of whole lines open `bytes`; where the block's last
  /// line feed is, is looked for once a block.
  std::size_t wholeLines(std::string_view bytes);
  /// The parts of the lines that open `bytes`: those edited ahead, or
  /// edited now; false when there are too few lines for two parts.
  bool make(LineBuilder& builder, std::string_view bytes);
  /// The round started last is waited for, and what it made not used.
  void waitRound();
  /// The same for a round edited ahead, if one is on its way.
  void dropAhead();
  /// Where the lines edited ahead start, once their block is read (none:
  /// nothing is edited ahead).
  void publishAhead(const char* at);
  const char* waitForRead();
  /// The round edited ahead: the first thread reads the next block and cuts
  /// its lines into parts, and each edits a part.
  void editAheadPart(std::size_t i);
  /// The whole lines of a block read ahead that are worth editing ahead.
  std::string_view linesAhead(std::string_view block) const;
  void cut(Round& round, std::string_view whole, std::size_t parts);
  /// Room for `parts` parts' edits in `round`.
  void prepare(Round& round, const LineBuilder& builder, std::size_t parts) const;
  /// Starts the round that edits the next block's lines.
  void editAhead(const LineBuilder& builder);
  std::size_t takeMade(LineBuilder& builder);

  std::size_t longestWritten_;
  SourceReader* ahead_;
  std::size_t smallestPart_;
  std::unique_ptr<WorkerThreads> workers_;
  Round now_;                              // the block the builder takes from
  Round next_;                             // the next block's, being edited ahead
  std::size_t part_ = 0;                   // the part taken next
  std::size_t line_ = 0;                   // its line taken next
  const char* resumeAt_ = nullptr;         // where the bytes of the next call start
  bool alone_ = false;                     // the builder edits the rest alone
  bool aheadPending_ = false;              // a round edits the next block's lines
  std::mutex readMutex_;                   // the next block's read, and where
  std::condition_variable aheadReadDone_;  // its lines start
  bool aheadRead_ = false;
  const char* aheadAt_ = nullptr;
  const char* wholeEnd_ = nullptr;  // past the last line feed of the block fed
  std::size_t bytesEdited_ = 0;
  std::size_t largestRound_ = 0;
};

}  // namespace tarnova::cli
