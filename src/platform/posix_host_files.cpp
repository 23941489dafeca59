#include "platform/posix_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tarnova {

struct PosixHostFiles::ReadAhead {
  Handle handle;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(1 << 16);
  std::size_t start = 0;
  std::size_t end = 0;
  bool ended = false;
};

PosixHostFiles::PosixHostFiles() = default;
PosixHostFiles::~PosixHostFiles() = default;

int PosixHostFiles::openRead(const std::string& name, Handle& handle) {
  handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return handle < 0 ? errno : 0;
}

int PosixHostFiles::create(const std::string& name, Handle& handle) {
  handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  return handle < 0 ? errno : 0;
}

int PosixHostFiles::openPrinter(int index, Handle& handle) {
  const std::string device = "/dev/lp" + std::to_string(index);
  handle = ::open(device.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return handle < 0 ? errno : 0;
}

PosixHostFiles::ReadAhead& PosixHostFiles::readAhead(Handle handle) {
  for (auto& r : readAheads_) {
    if (r->handle == handle) return *r;
  }
  readAheads_.push_back(std::make_unique<ReadAhead>());
  readAheads_.back()->handle = handle;
  return *readAheads_.back();
}

int PosixHostFiles::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  ReadAhead& r = readAhead(handle);
  got = 0;
  while (got < size) {
    if (r.start == r.end) {
      if (r.ended) break;
      const ssize_t n = ::read(handle, r.block.data(), r.block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      r.start = 0;
      r.end = static_cast<std::size_t>(n);
      if (n == 0) r.ended = true;
      continue;
    }
    const std::size_t take = std::min(size - got, r.end - r.start);
    std::memcpy(buffer + got, r.block.data() + r.start, take);
    r.start += take;
    got += take;
  }
  return 0;
}

int PosixHostFiles::write(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(handle, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixHostFiles::close(Handle handle) {
  std::erase_if(readAheads_, [handle](const auto& r) { return r->handle == handle; });
  return ::close(handle) < 0 ? errno : 0;
}

bool PosixHostFiles::sameFile(Handle handle, const std::string& name) {
  struct stat open {};
  struct stat named {};
  if (::fstat(handle, &open) != 0 || ::stat(name.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace tarnova
