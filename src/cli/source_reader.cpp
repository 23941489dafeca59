#include "cli/source_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/interrupts.h"

namespace tarnova::cli {

namespace {
constexpr std::size_t kBlock = 1 << 18;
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
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return;
  }
  block_.resize(kBlock);
}

SourceReader::~SourceReader() {
  if (ownsFd_) ::close(fd_);
}

std::string_view SourceReader::next() {
  for (;;) {
    if (error_ != 0) return {};
    ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n < 0) {
      if (errno == EINTR && interrupts::pending() == 0) continue;
      // A signal that asks the run to end is that ending, not a fault.
      if (errno != EINTR) error_ = errno;
      return {};
    }
    if (n == 0) return {};
    if (ended_) {
      afterEndMark_ += static_cast<std::uint64_t>(n);
      continue;
    }
    const char* mark = static_cast<const char*>(std::memchr(block_.data(), kEndMark, static_cast<std::size_t>(n)));
    if (mark == nullptr) return {block_.data(), static_cast<std::size_t>(n)};
    ended_ = true;
    const auto kept = static_cast<std::size_t>(mark - block_.data());
    afterEndMark_ += static_cast<std::uint64_t>(n) - kept - 1;
    if (kept != 0) return {block_.data(), kept};
  }
}

}  // namespace tarnova::cli
