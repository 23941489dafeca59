#include "platform/posix_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "console/interrupts.h"
#include "platform/host_errors.h"

namespace tarnova {

struct PosixHostFiles::ReadAhead {
  Handle handle;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(1 << 16);
  std::size_t start = 0;
  std::size_t end = 0;
  bool ended = false;
};

namespace {

constexpr std::size_t kWriteBlock = 1 << 16;
constexpr off_t kReserveStep = 1 << 18;

// A call cut short by a signal is tried again, unless the signal asks the
// run to end: then EINTR goes up so the run can end at once (a source that
// is a pipe can keep a read waiting indefinitely).
bool retry(int error) { return error == EINTR && interrupts::pending() == 0; }

int openRetrying(const std::string& name, int flags, int& handle) {
  do {
    handle = ::open(name.c_str(), flags, 0666);
  } while (handle < 0 && retry(errno));
  return handle < 0 ? errno : 0;
}

int writeAll(int fd, const std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, buffer, size);
    if (n < 0) {
      if (retry(errno)) continue;
      return errno;
    }
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Reserves disk space for [from, to) without changing the file's length.
bool reserve(int fd, off_t from, off_t to) {
#ifdef FALLOC_FL_KEEP_SIZE
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) == 0;
#else
  (void)fd, (void)from, (void)to;
  return false;
#endif
}

}  // namespace

struct PosixHostFiles::WriteBehind {
  Handle handle;
  std::vector<std::uint8_t> held;
  off_t written = 0;    // bytes the host has
  off_t reserved = 0;   // the file has space up to here
  bool direct = false;  // no reserving possible: every write goes straight through
};

PosixHostFiles::PosixHostFiles() = default;
PosixHostFiles::~PosixHostFiles() = default;

HostStatus PosixHostFiles::openRead(const std::string& name, Handle& handle) {
  return hostStatus(HostOperation::OpenRead, openRetrying(name, O_RDONLY | O_CLOEXEC | O_NOCTTY, handle));
}

HostStatus PosixHostFiles::create(const std::string& name, Handle& handle) {
  if (const int error = openRetrying(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, handle); error != 0) {
    return hostStatus(HostOperation::Create, error);
  }
  writeBehinds_.push_back(std::make_unique<WriteBehind>());
  writeBehinds_.back()->handle = handle;
  return HostStatus::done();
}

PosixHostFiles::WriteBehind* PosixHostFiles::writeBehind(Handle handle) {
  for (auto& w : writeBehinds_) {
    if (w->handle == handle) return w.get();
  }
  return nullptr;
}

int PosixHostFiles::flush(WriteBehind& w) {
  const int error = writeAll(w.handle, w.held.data(), w.held.size());
  if (error == 0) w.written += static_cast<off_t>(w.held.size());
  w.held.clear();
  return error;
}

HostStatus PosixHostFiles::openPrinter(int index, Handle& handle) {
  return hostStatus(HostOperation::Create,
                    openRetrying("/dev/lp" + std::to_string(index), O_WRONLY | O_CLOEXEC | O_NOCTTY, handle));
}

PosixHostFiles::ReadAhead& PosixHostFiles::readAhead(Handle handle) {
  for (auto& r : readAheads_) {
    if (r->handle == handle) return *r;
  }
  readAheads_.push_back(std::make_unique<ReadAhead>());
  readAheads_.back()->handle = handle;
  return *readAheads_.back();
}

HostStatus PosixHostFiles::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  ReadAhead& r = readAhead(handle);
  got = 0;
  while (got < size) {
    if (r.start == r.end) {
      if (r.ended) break;
      const ssize_t n = ::read(handle, r.block.data(), r.block.size());
      if (n < 0) {
        if (retry(errno)) continue;
        return hostStatus(HostOperation::Read, errno);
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
  return HostStatus::done();
}

HostStatus PosixHostFiles::write(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  return hostStatus(HostOperation::Write, writeOrHold(handle, buffer, size));
}

int PosixHostFiles::writeOrHold(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  WriteBehind* w = writeBehind(handle);
  if (w == nullptr) return writeAll(handle, buffer, size);
  if (!w->direct) {
    const off_t end = w->written + static_cast<off_t>(w->held.size() + size);
    if (end > w->reserved) {
      if (reserve(handle, w->reserved, end + kReserveStep)) {
        w->reserved = end + kReserveStep;
      } else {
        // From here on each record meets the disk as it is written.
        w->direct = true;
        if (const int error = flush(*w); error != 0) return error;
      }
    }
  }
  if (w->direct) {
    const int error = writeAll(handle, buffer, size);
    if (error == 0) w->written += static_cast<off_t>(size);
    return error;
  }
  w->held.insert(w->held.end(), buffer, buffer + size);
  return w->held.size() >= kWriteBlock ? flush(*w) : 0;
}

HostStatus PosixHostFiles::close(Handle handle) {
  std::erase_if(readAheads_, [handle](const auto& r) { return r->handle == handle; });
  int error = 0;
  if (WriteBehind* w = writeBehind(handle)) {
    error = flush(*w);
    // Give back the reserved space the file did not use.
    if (w->reserved > w->written && ::ftruncate(handle, w->written) != 0 && error == 0) error = errno;
    std::erase_if(writeBehinds_, [handle](const auto& p) { return p->handle == handle; });
  }
  if (::close(handle) < 0 && error == 0) error = errno;
  return hostStatus(HostOperation::Close, error);
}

bool PosixHostFiles::sameFile(Handle handle, const std::string& name) {
  struct stat open {};
  struct stat named {};
  if (::fstat(handle, &open) != 0 || ::stat(name.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace tarnova
