#include "cli/source_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/interrupts.h"

namespace tarnova::cli {

namespace {
constexpr std::size_t kBlock = 1 << 18;
constexpr std::size_t kSmallest = 4096;
constexpr char kEndMark = 26;  // Ctrl-Z
}  // namespace

SourceReader::SourceReader(const std::string& path, int& error) {
  error = 0;
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      error = errno;
      return;
    }
    ownsFd_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      return;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  // A small file gets a block its size and one byte more, so that one read
  // takes it whole.
  blockSize_ = size_ != 0 && size_ < kBlock ? std::max<std::size_t>(kSmallest, size_ + 1) : kBlock;
  block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
}

SourceReader::~SourceReader() {
  if (ownsFd_) ::close(fd_);
}

std::string_view SourceReader::next() {
  for (;;) {
    if (error_ != 0 || atEnd_) return {};
    const ssize_t n = ::read(fd_, block_.get(), blockSize_);
    if (n < 0) {
      if (errno == EINTR && interrupts::pending() == 0) continue;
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
      afterEndMark_ += static_cast<std::uint64_t>(n);
      continue;
    }
    const char* mark = static_cast<const char*>(std::memchr(block_.get(), kEndMark, static_cast<std::size_t>(n)));
    if (mark == nullptr) return {block_.get(), static_cast<std::size_t>(n)};
    ended_ = true;
    const auto kept = static_cast<std::size_t>(mark - block_.get());
    afterEndMark_ += static_cast<std::uint64_t>(n) - kept - 1;
    if (kept != 0) return {block_.get(), kept};
  }
}

}  // namespace tarnova::cli
