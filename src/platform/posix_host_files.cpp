#include "platform/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "console/ascii.h"
#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/host_errors.h"
#include "platform/io.h"
#include "platform/paths.h"

namespace tarnova {

struct PosixHostFiles::ReadAhead {
  Handle handle;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(1 << 16);
  std::size_t start = 0;
  std::size_t end = 0;
  bool ended = false;
};

struct PosixHostFiles::WriteBehind {
  Handle handle;
  bool regular = false;  // a regular file, whose space can be reserved and given back
  std::vector<std::uint8_t> held;
  off_t written = 0;                                // bytes the host has accepted
  off_t reserved = 0;                               // the file has space up to here
  off_t limit = std::numeric_limits<off_t>::max();  // RLIMIT_FSIZE
  bool direct = false;                              // no reserving possible: every write goes straight through
};

namespace {

constexpr off_t kReserveStep = 1 << 18;

// An open cut short by a signal is tried again, unless the signal asks the
// run to end: then EINTR goes up so the run can end at once (a FIFO can keep
// an open waiting indefinitely).
// `cutShort`, if given, is called when a signal that asks nothing of the
// run (a resize, Ctrl-Z) cuts the wait short: the moment to act on it
// before waiting on.
int openRetrying(const std::string& name, int flags, int& handle, const std::function<void()>& cutShort = {}) {
  handle = io::restarting([&] {
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0 && errno == EINTR && cutShort && interrupts::pending() == 0) {
      cutShort();
      errno = EINTR;
    }
    return fd;
  });
  return handle < 0 ? errno : 0;
}

// Writes all of `buffer`; `accepted` counts what the host took, also when it
// fails part way. A write an ending signal cuts short is given up.
int writeAll(int fd, const std::uint8_t* buffer, std::size_t size, off_t& accepted) {
  std::size_t written = 0;
  const int error = io::writeAll(fd, {reinterpret_cast<const char*>(buffer), size}, {io::OnEnding::Stop, {}}, &written);
  accepted += static_cast<off_t>(written);
  return error;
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

off_t fileSizeLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<off_t>::max();
  }
  return static_cast<off_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<off_t>::max()));
}

bool sameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

PosixHostFiles::PosixHostFiles() = default;
PosixHostFiles::~PosixHostFiles() = default;

std::string PosixHostFiles::resolve(const std::string& typed) {
  // In a UTF-8 locale the host spells a name's bytes past ASCII as their
  // glyphs, as the screen shows them and as they were typed.
  const std::string name = localeIsUtf8() ? utf8Name(typed) : typed;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return name;
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string found;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (sameIgnoringAsciiCase(entry->d_name, base)) {
      found = entry->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
  return matches == 1 ? prefix + found : name;
}

HostStatus PosixHostFiles::openRead(const std::string& name, Handle& handle) {
  if (const int error = openRetrying(resolve(name), O_RDONLY | O_CLOEXEC | O_NOCTTY, handle, beforeWaiting);
      error != 0) {
    return hostStatus(HostOperation::OpenRead, error);
  }
  // A shared lock for as long as the run reads it: no other run may replace
  // the file meanwhile, and one that is writing it now keeps it.
  struct stat opened {};
  if (::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(handle, LOCK_SH | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    ::close(handle);
    return HostStatus::failed(ErrorCode::FileAlreadyOpen);
  }
  return HostStatus::done();
}

HostStatus PosixHostFiles::create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) {
  if (beforeCreateOpens) beforeCreateOpens();
  // Opened without truncating, links followed one at a time under the rule
  // of shared folders: what the name now leads to is checked on this very
  // descriptor before anything of it changes.
  const PathParts parts = splitPath(resolve(name));
  Descriptor folder;
  Descriptor opening;
  std::string leaf = parts.name;
  struct stat opened {};
  bool existed = false;
  int error = openFolder(parts.folder, folder);
  if (error == 0) error = openForWriting(folder, leaf, O_NOCTTY, 0666, opening, opened, existed);
  if (error != 0) return hostStatus(HostOperation::Create, error);
  const int fd = opening.release();
  auto refuse = [fd](HostStatus status) {
    ::close(fd);
    return status;
  };
  // The file that is the program's own standard output would get the
  // transcript and the program mixed: the same file twice.
  if (struct stat output{}; (S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode)) &&
                            ::fstat(STDOUT_FILENO, &output) == 0 && sameIdentity(opened, output)) {
    return refuse(HostStatus::failed(ErrorCode::FileAlreadyOpen));
  }
  for (const Handle open : keepIntact) {
    struct stat other {};
    if (::fstat(open, &other) == 0 && sameIdentity(opened, other)) {
      return refuse(HostStatus::failed(ErrorCode::FileAlreadyOpen));
    }
  }
  auto w = std::make_unique<WriteBehind>();
  w->regular = S_ISREG(opened.st_mode);
  if (w->regular) {
    // Another run writing the same file holds its lock for as long as it runs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return refuse(HostStatus::failed(ErrorCode::FileAlreadyOpen));
    }
    if (::ftruncate(fd, 0) != 0) return refuse(hostStatus(HostOperation::Create, errno));
    w->limit = fileSizeLimit();
  } else {
    w->direct = true;  // a device or a pipe: no space to reserve, nothing to give back
  }
  w->handle = fd;
  handle = fd;
  writeBehinds_.push_back(std::move(w));
  return HostStatus::done();
}

PosixHostFiles::WriteBehind* PosixHostFiles::writeBehind(Handle handle) {
  for (auto& w : writeBehinds_) {
    if (w->handle == handle) return w.get();
  }
  return nullptr;
}

int PosixHostFiles::flush(WriteBehind& w) {
  const int error = writeAll(w.handle, w.held.data(), w.held.size(), w.written);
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
      // A signal noted since (while the screen was drawn, or the program was
      // stopped there) would not cut the read short: it came before it, and
      // the read does not start.
      const ssize_t n = io::readSome(handle, r.block.data(), r.block.size(), beforeWaiting);
      if (n < 0) return hostStatus(HostOperation::Read, errno);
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
  WriteBehind* w = writeBehind(handle);
  if (w == nullptr) {
    off_t ignored = 0;  // a printer takes bytes as they come
    return hostStatus(HostOperation::Write, writeAll(handle, buffer, size, ignored));
  }
  return hostStatus(HostOperation::Write, writeOrHold(*w, buffer, size));
}

int PosixHostFiles::writeOrHold(WriteBehind& w, const std::uint8_t* buffer, std::size_t size) {
  if (!w.direct) {
    const off_t end = w.written + static_cast<off_t>(w.held.size() + size);
    if (end > w.reserved) {
      // Space up to the file-size limit at most: a record past it must fail
      // on its own write, not on a later one.
      const off_t target = std::min(end + kReserveStep, w.limit);
      if (end <= target && reserve(w.handle, w.reserved, target)) {
        w.reserved = target;
      } else {
        // From here on each record meets the disk as it is written.
        w.direct = true;
        if (const int error = flush(w); error != 0) return error;
      }
    }
  }
  if (w.direct) return writeAll(w.handle, buffer, size, w.written);
  w.held.insert(w.held.end(), buffer, buffer + size);
  return w.held.size() >= kHoldBack ? flush(w) : 0;
}

HostStatus PosixHostFiles::close(Handle handle) {
  std::erase_if(readAheads_, [handle](const auto& r) { return r->handle == handle; });
  int error = 0;
  if (WriteBehind* w = writeBehind(handle)) {
    error = flush(*w);
    // Give back the reserved space past the data; every byte the host
    // accepted stays, also after a write that failed part way.
    struct stat st {};
    if (w->regular && w->reserved > w->written && ::fstat(handle, &st) == 0 && ::ftruncate(handle, st.st_size) != 0 &&
        error == 0) {
      error = errno;
    }
    std::erase_if(writeBehinds_, [handle](const auto& p) { return p->handle == handle; });
  }
  if (const int closing = io::closeDescriptor(handle); closing != 0 && error == 0) error = closing;
  return hostStatus(HostOperation::Close, error);
}

bool PosixHostFiles::sameFile(Handle handle, const std::string& name) {
  struct stat open {};
  struct stat named {};
  if (::fstat(handle, &open) != 0 || ::stat(resolve(name).c_str(), &named) != 0) return false;
  return sameIdentity(open, named);
}

}  // namespace tarnova
