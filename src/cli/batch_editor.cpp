#include "cli/batch_editor.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tarnova::cli {

namespace {

// A source this large is edited on threads; below it, starting them costs
// more than they save.
constexpr std::size_t kSmallestSource = std::size_t{1} << 20;
// The threads at most, and the least a part is worth.
constexpr std::size_t kMostThreads = 8;
constexpr std::size_t kSmallestPart = std::size_t{1} << 15;

}  // namespace

std::size_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1U, std::thread::hardware_concurrency());
}

WorkerThreads::WorkerThreads(std::size_t count) {
  // The threads start with every signal blocked, and keep it so.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (const std::system_error&) {
    // No more threads to be had: those there are do the work.
  } catch (const std::bad_alloc&) {
    // Nor the memory to start one.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WorkerThreads::~WorkerThreads() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerThreads::start(std::size_t first, std::size_t n, std::function<void(std::size_t)> task) {
  n = std::min(n, first + threads_.size());
  busy_ = true;
  if (n <= first) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    first_ = first;
    tasks_ = n - first;
    running_ = tasks_;
    failure_ = nullptr;
    ++round_;
  }
  start_.notify_all();
}

void WorkerThreads::wait() {
  if (!busy_) return;
  busy_ = false;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
  const std::exception_ptr failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

void WorkerThreads::work(std::size_t index) {
  std::size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    if (index >= tasks_) continue;
    const std::size_t task = first_ + index;
    lock.unlock();
    std::exception_ptr failure;
    try {
      task_(task);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) done_.notify_one();
  }
}

bool BatchEditor::worthIt(std::size_t size) { return size >= kSmallestSource && processors() > 1; }

BatchEditor::BatchEditor(std::size_t longestWritten, SourceReader* ahead)
    : BatchEditor(longestWritten, ahead, std::min(processors(), kMostThreads), kSmallestPart) {}

BatchEditor::BatchEditor(std::size_t longestWritten, SourceReader* ahead, std::size_t threads, std::size_t smallestPart)
    : longestWritten_(longestWritten),
      ahead_(ahead),
      smallestPart_(std::max<std::size_t>(1, smallestPart)),
      workers_(std::make_unique<WorkerThreads>(threads)) {}

BatchEditor::~BatchEditor() { stop(); }

void BatchEditor::waitRound() {
  try {
    workers_->wait();
  } catch (...) {
    // What the round made is not used: nor is how it failed.
  }
}

void BatchEditor::dropAhead() {
  if (!aheadPending_) return;
  aheadPending_ = false;
  waitRound();
}

void BatchEditor::publishAhead(const char* at) {
  {
    const std::lock_guard<std::mutex> lock(readMutex_);
    aheadAt_ = at;
    aheadRead_ = true;
  }
  aheadReadDone_.notify_all();
}

const char* BatchEditor::waitForRead() {
  std::unique_lock<std::mutex> lock(readMutex_);
  aheadReadDone_.wait(lock, [this] { return aheadRead_; });
  return aheadAt_;
}

std::size_t BatchEditor::wholeLines(std::string_view bytes) {
  if (wholeEnd_ == nullptr) {
    const void* last = bytes.empty() ? nullptr : ::memrchr(bytes.data(), '\n', bytes.size());
    wholeEnd_ = last == nullptr ? bytes.data() : static_cast<const char*>(last) + 1;
  }
  return wholeEnd_ > bytes.data() ? static_cast<std::size_t>(wholeEnd_ - bytes.data()) : 0;
}

void BatchEditor::cut(Round& round, std::string_view whole, std::size_t parts) {
  // Each part ends at a line feed, the first after its share of the bytes.
  round.pieces.clear();
  std::size_t from = 0;
  for (std::size_t i = 1; i < parts && from < whole.size(); ++i) {
    const std::size_t target = std::max(from, whole.size() / parts * i);
    const auto* lf = static_cast<const char*>(std::memchr(whole.data() + target, '\n', whole.size() - target));
    const auto end = static_cast<std::size_t>(lf - whole.data()) + 1;
    round.pieces.push_back(whole.substr(from, end - from));
    from = end;
  }
  if (from < whole.size()) round.pieces.push_back(whole.substr(from));
  bytesEdited_ += whole.size();
  largestRound_ = std::max(largestRound_, whole.size());
}

void BatchEditor::prepare(Round& round, const LineBuilder& builder, std::size_t parts) const {
  while (round.batches.size() < parts) round.batches.emplace_back(builder.batchSetup(longestWritten_));
}

std::size_t BatchEditor::feed(LineBuilder& builder, std::string_view bytes) {
  if (alone_ || !builder.takesBatch()) return 0;
  if (resumeAt_ != nullptr && bytes.data() == resumeAt_) return takeMade(builder);
  resumeAt_ = nullptr;
  try {
    if (!make(builder, bytes)) return 0;
    part_ = 0;
    line_ = 0;
    resumeAt_ = bytes.data();
    editAhead(builder);
  } catch (const std::bad_alloc&) {
    // Too little memory for the parts (an address-space limit that the
    // threads' stacks took most of): the builder edits the rest alone, as
    // it needs little, from the lines that were to go in parts.
    stop();
    alone_ = true;
    return 0;
  }
  return takeMade(builder);
}

bool BatchEditor::make(LineBuilder& builder, std::string_view bytes) {
  if (aheadPending_ && waitForRead() == bytes.data()) {
    // The lines edited ahead are these very bytes: the reader gave the
    // block it had read ahead, whole, and the builder has taken the line
    // before them.
    aheadPending_ = false;
    workers_->wait();
    std::swap(now_, next_);
    return true;
  }
  dropAhead();
  std::string_view whole = bytes.substr(0, wholeLines(bytes));
  // A round takes a block's worth of lines at most, so that what the parts
  // make stays that small however large the bytes given (the whole
  // program, when it was unwrapped first).
  if (whole.size() > kBlock) {
    const void* lf = ::memrchr(whole.data(), '\n', kBlock);
    if (lf == nullptr) lf = std::memchr(whole.data() + kBlock, '\n', whole.size() - kBlock);
    whole = whole.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - whole.data()) + 1);
  }
  const std::size_t parts = std::min(workers_->size() + 1, whole.size() / smallestPart_);
  if (parts < 2) return false;
  cut(now_, whole, parts);
  prepare(now_, builder, now_.pieces.size());
  // This thread edits the first part while the others edit the rest.
  workers_->start(1, now_.pieces.size(), [this](std::size_t i) { now_.batches[i].edit(now_.pieces[i]); });
  try {
    now_.batches[0].edit(now_.pieces[0]);
  } catch (...) {
    waitRound();
    throw;
  }
  workers_->wait();
  return true;
}

void BatchEditor::editAhead(const LineBuilder& builder) {
  if (ahead_ == nullptr || workers_->size() == 0) return;
  // As many as the parts may be: the first thread cuts them once it has read.
  prepare(next_, builder, workers_->size());
  {
    const std::lock_guard<std::mutex> lock(readMutex_);
    aheadRead_ = false;
    aheadAt_ = nullptr;
  }
  aheadPending_ = true;
  workers_->start(0, workers_->size(), [this](std::size_t i) { editAheadPart(i); });
}

void BatchEditor::editAheadPart(std::size_t i) {
  if (i == 0) {
    // The read, here too: the builder goes on with the block it has.
    std::string_view whole;
    try {
      whole = linesAhead(ahead_->peekNext());
      next_.pieces.clear();
      if (!whole.empty()) cut(next_, whole, std::min(workers_->size(), whole.size() / smallestPart_));
    } catch (...) {
      next_.pieces.clear();
      publishAhead(nullptr);
      throw;
    }
    publishAhead(whole.empty() ? nullptr : whole.data());
  } else {
    waitForRead();
  }
  if (i < next_.pieces.size()) next_.batches[i].edit(next_.pieces[i]);
}

std::string_view BatchEditor::linesAhead(std::string_view block) const {
  // The block's first line ends one this block ends in: the builder takes
  // it. Its last bytes, after its last line feed, start another.
  const void* first = block.empty() ? nullptr : std::memchr(block.data(), '\n', block.size());
  if (first == nullptr) return {};
  const void* last = ::memrchr(block.data(), '\n', block.size());
  const auto from = static_cast<std::size_t>(static_cast<const char*>(first) - block.data()) + 1;
  const auto to = static_cast<std::size_t>(static_cast<const char*>(last) - block.data()) + 1;
  const std::string_view whole = block.substr(from, to - from);
  return whole.size() < 2 * smallestPart_ ? std::string_view{} : whole;
}

std::size_t BatchEditor::takeMade(LineBuilder& builder) {
  const char* const start = resumeAt_;
  const char* next = start;
  while (part_ < now_.pieces.size()) {
    const LineBatch& batch = now_.batches[part_];
    const std::vector<LineBatch::Line>& lines = batch.lines();
    std::size_t i = line_;
    while (i < lines.size() && !lines[i].left) ++i;
    builder.takeBatch(batch, line_, i);
    next = now_.pieces[part_].data() + (i == 0 ? 0 : lines[i - 1].sourceEnd);
    if (i < lines.size()) {
      // The builder edits this line itself; the call after it goes on past it.
      resumeAt_ = now_.pieces[part_].data() + lines[i].sourceEnd;
      line_ = i + 1;
      if (line_ == lines.size()) {
        ++part_;
        line_ = 0;
      }
      return static_cast<std::size_t>(next - start);
    }
    ++part_;
    line_ = 0;
  }
  resumeAt_ = nullptr;
  return static_cast<std::size_t>(next - start);
}

}  // namespace tarnova::cli
