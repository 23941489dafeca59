#include "cli/source_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "console/sequential_file.h"
#include "platform/io.h"
#include "platform/paths.h"

namespace tarnova::cli {

namespace {
constexpr std::size_t kBlock = 1 << 18;
constexpr std::size_t kSmallest = 4096;
}  // namespace

SourceReader::SourceReader(const std::string& path, int& error) {
  error = 0;
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    // A FIFO waits here for its writer; a signal then ends the wait (EINTR).
    Descriptor opened;
    error = openPath(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, opened);
    if (error != 0) return;
    fd_ = opened.release();
    ownsFd_ = true;
    path_ = path;
  }
  struct stat st {};
  look(::fstat(fd_, &st) == 0 ? &st : nullptr, error);
}

SourceReader::SourceReader(const std::string& path, const FoundAt& found, int& error) : path_(path) {
  error = 0;
  // Not blocking: should a FIFO have taken the name, it is not waited on.
  const int fd = ::openat(found.folder, found.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    if (error == ELOOP) replacedSinceFound_ = true;  // a link now
    return;
  }
  fd_ = fd;
  ownsFd_ = true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = errno;
    return;
  }
  if (!S_ISREG(st.st_mode) || !(FileId::of(st) == found.id)) {
    replacedSinceFound_ = true;
    return;
  }
  // A file of a folder, which O_NONBLOCK leaves as it reads (and a read
  // that did wait would be waited out as for a pipe): the flag stays.
  look(&st, error);
}

void SourceReader::look(const struct stat* st, int& error) {
  if (st != nullptr) {
    if (S_ISDIR(st->st_mode)) {
      error = EISDIR;
      return;
    }
    regular_ = S_ISREG(st->st_mode);
    characterDevice_ = S_ISCHR(st->st_mode);
    if (regular_ && st->st_size > 0) size_ = static_cast<std::uint64_t>(st->st_size);
    if (regular_) stamp_ = FileStamp::of(*st);
    device_ = st->st_dev;
    inode_ = st->st_ino;
    links_ = static_cast<std::uint64_t>(st->st_nlink);
  }
  // A small file gets a block its size and one byte more, so that one read
  // takes it whole.
  blockSize_ = size_ != 0 && size_ < kBlock ? std::max<std::size_t>(kSmallest, size_ + 1) : kBlock;
  block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
}

SourceReader::~SourceReader() {
  if (ownsFd_) ::close(fd_);
}

std::string_view SourceReader::opening(std::size_t count) {
  if (!openingRead_) {
    openingRead_ = true;
    opening_ = next();
    if (!opening_.empty() && opening_.size() < count && !atEnd_ && !ended_) {
      // A pipe may hand over a few bytes at a time.
      held_.assign(opening_);
      while (held_.size() < count && !atEnd_ && !ended_) {
        const std::string_view more = next();
        if (more.empty()) break;
        held_.append(more);
      }
      opening_ = held_;
    }
    openingPending_ = true;
  }
  return opening_.substr(0, count);
}

std::string_view SourceReader::next() {
  if (openingPending_) {
    openingPending_ = false;
    if (!opening_.empty()) return opening_;
  }
  for (;;) {
    if (error_ != 0 || atEnd_) return {};
    const ssize_t n = readBlock();
    if (n < 0) {
      // A signal that asks the run to end is that ending, not a fault.
      if (errno != EINTR) error_ = errno;
      return {};
    }
    if (n == 0) return {};
    // A file of a folder that has given all the size it had, and less than
    // was asked, is at its end: no read is needed to see that. (Not so for
    // the files of /proc, whose size is 0, nor pipes and terminals.)
    read_ += static_cast<std::uint64_t>(n);
    if (size_ != 0 && read_ >= size_ && static_cast<std::size_t>(n) < blockSize_) atEnd_ = true;
    if (ended_) {
      noteAfterEndMark({block_.get(), static_cast<std::size_t>(n)});
      continue;
    }
    const std::string_view got(block_.get(), static_cast<std::size_t>(n));
    // A block read ahead has been looked through for the end mark already.
    const std::size_t kept = peekedWhole_ ? got.size() : SequentialFile::untilEndMark(got);
    peekedWhole_ = false;
    if (kept == got.size()) return got;
    ended_ = true;
    noteAfterEndMark(got.substr(kept + 1));
    // A pipe or a terminal may stay open after the end mark (a serial line):
    // nothing after it is waited for. A file of a folder is read to its end,
    // to say how much followed.
    if (!regular_) atEnd_ = true;
    if (kept != 0) return {block_.get(), kept};
  }
}

ssize_t SourceReader::readBlock() {
  if (peeked_) {
    peeked_ = false;
    std::swap(block_, spare_);
    std::swap(blockSize_, spareSize_);
    errno = peekError_;
    return peekCount_;
  }
  if (wantedBlock_ > blockSize_) {
    try {
      block_ = std::make_unique_for_overwrite<char[]>(wantedBlock_);
      blockSize_ = wantedBlock_;
    } catch (const std::bad_alloc&) {
      // Under an address-space limit: the blocks stay as they are.
    }
    wantedBlock_ = 0;
  }
  return readInto(block_.get(), blockSize_);
}

ssize_t SourceReader::readInto(char* buffer, std::size_t size) const {
  if (size <= kBlock) return io::readSome(fd_, buffer, size);
  // A large block in pieces, each read looking for a signal first: where a
  // signal does not cut a read short (FUSE, NFS), the run that ends by it
  // waits for no more than one piece.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = io::readSome(fd_, buffer + got, std::min(kBlock, size - got));
    if (n < 0 && got == 0) return n;
    // A later piece's failure, or the signal, comes again with the next read.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::string_view SourceReader::peekNext() {
  if (!peeked_) {
    if (openingPending_ || error_ != 0 || atEnd_ || ended_ || !regular_) return {};
    const std::size_t size = std::max(blockSize_, wantedBlock_);
    if (spareSize_ < size) {
      spare_ = std::make_unique_for_overwrite<char[]>(size);
      spareSize_ = size;
    }
    peekCount_ = readInto(spare_.get(), spareSize_);
    peekError_ = errno;
    peeked_ = true;
  }
  if (peekCount_ <= 0) return {};
  const std::string_view got(spare_.get(), static_cast<std::size_t>(peekCount_));
  if (!peekedWhole_) peekedWhole_ = SequentialFile::untilEndMark(got) == got.size();
  return peekedWhole_ ? got : std::string_view{};
}

void SourceReader::readOnAfterEndMark() {
  if (!ended_ || regular_ || characterDevice_ || error_ != 0) return;
  for (;;) {
    const ssize_t n = io::readSome(fd_, block_.get(), blockSize_);
    if (n < 0) {
      if (errno != EINTR) error_ = errno;
      return;
    }
    if (n == 0) {
      countedToTheEnd_ = true;
      return;
    }
    noteAfterEndMark({block_.get(), static_cast<std::size_t>(n)});
  }
}

std::uint64_t SourceReader::sizeNow() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : size_;
}

SourceReader::Change SourceReader::changedWhileRead() const {
  if (!regular_) return Change::None;
  // Another file under the name (an editor saving by rename, say); the same
  // file tells its size and stamp as well, by its name as by its descriptor.
  struct stat now {};
  if (!path_.empty() && statPath(path_, now) == 0) {
    if (now.st_dev != device_ || now.st_ino != inode_) return Change::Replaced;
  } else if (::fstat(fd_, &now) != 0) {
    return Change::None;
  }
  if (static_cast<std::uint64_t>(now.st_size) != size_) return Change::Resized;
  // The same length, written to all the same (an editor saving in place).
  if (stamp_ && FileStamp::of(now) != *stamp_) return Change::Written;
  return Change::None;
}

void SourceReader::noteAfterEndMark(std::string_view bytes) {
  afterEndMark_ += bytes.size();
  // Zero bytes are the filler of a file's last record, as this program's own
  // outputs end: nothing worth a word.
  if (!textAfterEndMark_) {
    textAfterEndMark_ = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != '\0'; });
  }
  if (!moreThanFiller_) {
    moreThanFiller_ =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != '\0' && c != SequentialFile::kEndMark; });
  }
}

}  // namespace tarnova::cli
