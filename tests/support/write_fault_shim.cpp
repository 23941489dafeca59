// Preloaded into the program (LD_PRELOAD) to make writes to one file fail
// part way, the way a disk that fails mid-write does, or to cut writes short
// the way FUSE and NFS return EINTR with no signal at all:
//
//   TARNOVA_FAIL_WRITES_TO  the end of the file's path, e.g. "/O.BAS"
//   TARNOVA_FAIL_WRITES_IN  or a piece of it, e.g. ".O.BAS.tarnova-" (a temporary file),
//                           " (deleted)" (a file with no name, O_TMPFILE)
//   TARNOVA_FAIL_FD         or a descriptor, e.g. "1" (standard output, whatever it is)
//   TARNOVA_FAIL_AFTER      bytes that file accepts before it fails
//   TARNOVA_FAIL_ERRNO      the error number of the failing write (EIO if unset)
//   TARNOVA_FAIL_TIMES      how many writes fail; then writes go through again
//                           (every write fails from then on if unset)
//   TARNOVA_FAIL_EVERY      instead: every Nth write to the target fails, the
//                           others go through whole
//   TARNOVA_FAIL_CLOSE      an error number: closing the target closes it and
//                           then fails with it (EINTR, as NFS may; EIO, as a
//                           write-back that failed)
//
// The write that reaches the limit is accepted up to it (a short write); the
// next one fails. Every other file, and standard output, are left alone.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using CloseFunction = int (*)(int);

WriteFunction realWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  return real;
}

bool isTarget(int fd) {
  if (const char* number = std::getenv("TARNOVA_FAIL_FD")) return fd == std::atoi(number);
  const char* suffix = std::getenv("TARNOVA_FAIL_WRITES_TO");
  const char* piece = std::getenv("TARNOVA_FAIL_WRITES_IN");
  if (suffix == nullptr && piece == nullptr) return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  if (piece != nullptr) return std::strstr(path, piece) != nullptr;
  const std::size_t length = std::strlen(suffix);
  return static_cast<std::size_t>(n) >= length && std::strcmp(path + n - length, suffix) == 0;
}

long budget = -1;    // bytes the target still accepts; -1 until read from the environment
long failures = -2;  // failing writes still to come; -1 for all of them, -2 until read
// The program writes on several threads at once (a round of programs under
// -d): the target's count is kept by one at a time.
std::mutex targetMutex;

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  if (!isTarget(fd)) return realWrite()(fd, buffer, size);
  const std::lock_guard<std::mutex> lock(targetMutex);
  if (const char* every = std::getenv("TARNOVA_FAIL_EVERY")) {
    static long writes = 0;
    if (++writes % std::max(1L, std::atol(every)) != 0) return realWrite()(fd, buffer, size);
    const char* error = std::getenv("TARNOVA_FAIL_ERRNO");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return -1;
  }
  if (budget < 0) budget = std::atol(std::getenv("TARNOVA_FAIL_AFTER") ? std::getenv("TARNOVA_FAIL_AFTER") : "0");
  if (failures == -2) failures = std::getenv("TARNOVA_FAIL_TIMES") ? std::atol(std::getenv("TARNOVA_FAIL_TIMES")) : -1;
  if (budget == 0 && failures != 0) {
    if (failures > 0) --failures;
    const char* error = std::getenv("TARNOVA_FAIL_ERRNO");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return -1;
  }
  const size_t take = budget == 0 ? size : std::min<size_t>(size, static_cast<size_t>(budget));
  const ssize_t n = realWrite()(fd, buffer, take);
  if (n > 0 && budget > 0) budget -= n;
  return n;
}

extern "C" int close(int fd) {
  static const auto real = reinterpret_cast<CloseFunction>(::dlsym(RTLD_NEXT, "close"));
  if (std::getenv("TARNOVA_FAIL_CLOSE") == nullptr || !isTarget(fd)) return real(fd);
  real(fd);
  errno = std::atoi(std::getenv("TARNOVA_FAIL_CLOSE"));
  return -1;
}

// The host calls that make an output durable and put it in place, logged in
// order and failed on demand:
//
//   TARNOVA_LOG_CALLS       a file each call is appended to, one line each:
//                           "sync_file_range PATH", "fdatasync PATH",
//                           "fsync PATH", "renameat2 FROM TO FLAGS",
//                           "renameat FROM TO", "linkat FROM TO",
//                           "syncfs PATH", "sync"
//   TARNOVA_FAIL_SYNC       an error number fdatasync of the target fails with
//   TARNOVA_RACE_MOVE       "FROM:TO": right before the first rename or link
//                           onto a path ending in TO, FROM is moved there (as
//                           a racer with RENAME_NOREPLACE would), or with
//   TARNOVA_RACE_EXCHANGE   "FROM:TO", exchanged with it
//   TARNOVA_FAIL_FCHMOD, TARNOVA_FAIL_FCHOWN
//                           an error number fchmod or fchown of the target fails with
//   TARNOVA_FAIL_XATTR      "PREFIX:ERRNO": fsetxattr of a name starting with
//                           PREFIX on the target fails with ERRNO
//   TARNOVA_FAKE_FS         "fuse" or "msdos": fstatfs of the target says so
//   TARNOVA_FAKE_FOLDER_FS  "fuse" or "ext4": fstatfs of any folder says so
//   TARNOVA_NO_RENAME_FLAGS set: renameat2 with RENAME_NOREPLACE or
//                           RENAME_EXCHANGE says EINVAL, and an open with
//                           O_TMPFILE EOPNOTSUPP, as on a file system
//                           without them (NFS, CIFS, many FUSE ones)
//   TARNOVA_NO_TMPFILE      set: only the open with O_TMPFILE fails, with
//                           EOPNOTSUPP (FAT, NFS, many FUSE ones) or the
//   TARNOVA_TMPFILE_ERRNO   error number given here (EISDIR and EINVAL of
//                           kernels without it, ENOENT, ...)
//   TARNOVA_FAIL_LINKAT     an error number every linkat fails with, as
//                           where files without a name cannot be named
//   TARNOVA_UNTYPED_ENTRIES set: readdir tells no entry's type (DT_UNKNOWN),
//                           as file systems that keep no types in their
//                           entries do
//   TARNOVA_LINK_ELSEWHERE  a path: a link from /proc/self/fd/N names that
//                           file instead, as a /proc that is no procfs would
//   TARNOVA_NO_DESCRIPTOR_LINKS
//                           an error number a link of a descriptor
//                           (AT_EMPTY_PATH) fails with: ENOENT, as kernels
//                           before 6.10 say to a caller without
//                           CAP_DAC_READ_SEARCH, or EPERM, as a sandbox may
//   TARNOVA_SLOW_READS      "SUFFIX:MICROSECONDS": each read of a file whose
//                           path ends in SUFFIX first waits that long for each
//                           KiB asked for, whatever signal comes meanwhile, as
//                           a read from FUSE or NFS may
//   TARNOVA_CHANGE_SOURCE   "SUFFIX:truncate", "SUFFIX:replace" or
//                           "SUFFIX:overwrite": right after the first read of
//                           a file whose path ends in SUFFIX, it is cut to 10
//                           bytes, another file is renamed over its name, as
//                           an editor saving it would, or its first two bytes
//                           are written over in place (its length stays)
//   TARNOVA_CHANGE_IN_SYNC  a path: during the first fdatasync, a line is
//                           appended to that file, as an editor saving in
//                           place while the output is synced would
//   TARNOVA_SIGNAL_IN_SYNC  "N:SIGNAL": each of the first N fdatasync calls
//                           raises SIGNAL (a number) before it syncs, as a
//                           Ctrl-C in the middle of a slow sync would
//   TARNOVA_RACE_OPEN       "NAME:link:TARGET" or "NAME:file": right before
//                           the first openat of NAME in a folder, NAME is
//                           made a symbolic link to TARGET, or another file
//                           is renamed over it, as a racer between a folder
//                           walk's look at a name and its opening would
//   TARNOVA_SWAP_FOLDER     "NAME:FOLDER:folder" or "NAME:FOLDER:link:TARGET":
//                           right before the first openat of NAME in a
//                           folder, FOLDER is renamed FOLDER.old and a fresh
//                           folder, or a symbolic link to TARGET, takes its
//                           place, as someone tidying up during a long call
//                           would; "NAME:FOLDER:gone" leaves nothing there
//   TARNOVA_LOG_THREADS     a file each open with O_TMPFILE appends a line
//                           to: "main" when the process's first thread made
//                           it, "worker" when another did

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>

namespace {

std::string pathOf(int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "?";
}

std::string pathAt(int folder, const char* name) {
  if (name[0] == '/' || folder == AT_FDCWD) return name;
  return pathOf(folder) + "/" + name;
}

void logCall(const std::string& line) {
  const char* log = std::getenv("TARNOVA_LOG_CALLS");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  realWrite()(fd, text.data(), text.size());
  ::syscall(SYS_close, fd);
}

void logThread() {
  const char* log = std::getenv("TARNOVA_LOG_THREADS");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = ::syscall(SYS_gettid) == ::getpid() ? "main\n" : "worker\n";
  realWrite()(fd, text.data(), text.size());
  ::syscall(SYS_close, fd);
}

int failWith(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::atoi(value) : 0;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The racer's one move, made right before the program's rename onto TO.
void race(const std::string& to) {
  static bool raced = false;
  for (const char* variable : {"TARNOVA_RACE_MOVE", "TARNOVA_RACE_EXCHANGE"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || raced) continue;
    const std::string setting = value;
    const std::size_t colon = setting.find(':');
    const std::string from = setting.substr(0, colon);
    const std::string target = setting.substr(colon + 1);
    if (!endsWith(to, target)) continue;
    raced = true;
    const unsigned flags = variable[13] == 'M' ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, (to).c_str(), flags);
  }
}

}  // namespace

extern "C" int fdatasync(int fd) {
  logCall("fdatasync " + pathOf(fd));
  if (const char* setting = std::getenv("TARNOVA_SIGNAL_IN_SYNC")) {
    static std::atomic<int> raised{0};
    if (raised++ < std::atoi(setting)) {
      ::raise(std::atoi(std::strchr(setting, ':') + 1));
    }
  }
  if (const char* path = std::getenv("TARNOVA_CHANGE_IN_SYNC")) {
    static std::atomic<bool> changed{false};
    if (!changed.exchange(true)) {
      const int out = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
      ::syscall(SYS_write, out, "9999 REM SAVED MEANWHILE\r\n", 26);
      ::syscall(SYS_close, out);
    }
  }
  if (const int error = failWith("TARNOVA_FAIL_SYNC"); error != 0 && isTarget(fd)) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
  logCall("fsync " + pathOf(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
  logCall("sync_file_range " + pathOf(fd));
  return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, bytes, flags));
}

extern "C" int syncfs(int fd) {
  logCall("syncfs " + pathOf(fd));
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" void sync() {
  logCall("sync");
  ::syscall(SYS_sync);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  const std::string target = pathAt(toFolder, to);
  race(target);
  if (flags != 0 && std::getenv("TARNOVA_NO_RENAME_FLAGS") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  logCall("renameat2 " + pathAt(fromFolder, from) + " " + target + " " +
          (flags == RENAME_NOREPLACE  ? "NOREPLACE"
           : flags == RENAME_EXCHANGE ? "EXCHANGE"
                                      : std::to_string(flags)));
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  const std::string target = pathAt(toFolder, to);
  race(target);
  logCall("renameat " + pathAt(fromFolder, from) + " " + target);
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const std::string target = pathAt(toFolder, to);
  race(target);
  const bool byDescriptor = (flags & AT_EMPTY_PATH) != 0 && from[0] == '\0';
  logCall("linkat " + (byDescriptor ? "descriptor " + pathOf(fromFolder) : pathAt(fromFolder, from)) + " " + target);
  if (const int error = failWith("TARNOVA_FAIL_LINKAT"); error != 0) {
    errno = error;
    return -1;
  }
  if (const int error = failWith("TARNOVA_NO_DESCRIPTOR_LINKS"); error != 0 && byDescriptor) {
    errno = error;
    return -1;
  }
  if (const char* elsewhere = std::getenv("TARNOVA_LINK_ELSEWHERE");
      elsewhere != nullptr && std::string_view(from).starts_with("/proc/self/fd/")) {
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, elsewhere, toFolder, to, flags));
  }
  return static_cast<int>(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int fchmod(int fd, mode_t mode) {
  if (const int error = failWith("TARNOVA_FAIL_FCHMOD"); error != 0 && isTarget(fd)) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
  if (const int error = failWith("TARNOVA_FAIL_FCHOWN"); error != 0 && isTarget(fd)) {
    errno = error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fchown, fd, owner, group));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (const char* setting = std::getenv("TARNOVA_FAIL_XATTR"); setting != nullptr && isTarget(fd)) {
    const std::string text = setting;
    const std::size_t colon = text.find(':');
    if (std::string(name).rfind(text.substr(0, colon), 0) == 0) {
      errno = std::atoi(text.c_str() + colon + 1);
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

constexpr long kFuseType = 0x65735546;
constexpr long kExtType = 0xEF53;

extern "C" int fstatfs(int fd, struct statfs* buffer) {
  const int result = static_cast<int>(::syscall(SYS_fstatfs, fd, buffer));
  if (const char* fake = std::getenv("TARNOVA_FAKE_FS"); result == 0 && fake != nullptr && isTarget(fd)) {
    buffer->f_type = std::strcmp(fake, "msdos") == 0 ? 0x4d44 : kFuseType;
  }
  struct stat st {};
  if (const char* fake = std::getenv("TARNOVA_FAKE_FOLDER_FS");
      result == 0 && fake != nullptr && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    buffer->f_type = std::strcmp(fake, "ext4") == 0 ? kExtType : kFuseType;
  }
  return result;
}

using ReaddirFunction = struct dirent* (*)(DIR*);

extern "C" struct dirent* readdir(DIR* dir) {
  static const auto real = reinterpret_cast<ReaddirFunction>(::dlsym(RTLD_NEXT, "readdir"));
  struct dirent* entry = real(dir);
  if (entry != nullptr && std::getenv("TARNOVA_UNTYPED_ENTRIES") != nullptr) entry->d_type = DT_UNKNOWN;
  return entry;
}

using ReadFunction = ssize_t (*)(int, void*, size_t);

// TARNOVA_SLOW_READS: each read of the file takes its time, whatever signal
// comes meanwhile, as a read from FUSE or NFS does.
void slowRead(int fd, size_t size) {
  const char* setting = std::getenv("TARNOVA_SLOW_READS");
  if (setting == nullptr) return;
  const std::string text = setting;
  const std::size_t colon = text.find(':');
  if (!endsWith(pathOf(fd), text.substr(0, colon))) return;
  const long long microseconds = std::atoll(text.c_str() + colon + 1) * static_cast<long long>(size / 1024);
  struct timespec left {
    static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000
  };
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  static const auto real = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  slowRead(fd, size);
  const ssize_t n = real(fd, buffer, size);
  static std::atomic<bool> changed{false};
  const char* setting = std::getenv("TARNOVA_CHANGE_SOURCE");
  if (setting == nullptr || changed || n <= 0) return n;
  const std::string text = setting;
  const std::size_t colon = text.find(':');
  const std::string path = pathOf(fd);
  if (!endsWith(path, text.substr(0, colon)) || changed.exchange(true)) return n;
  if (text.substr(colon + 1) == "truncate") {
    ::truncate(path.c_str(), 10);
  } else if (text.substr(colon + 1) == "overwrite") {
    const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ::syscall(SYS_pwrite64, out, "99", 2, 0);
    ::syscall(SYS_close, out);
  } else {
    const std::string fresh = path + ".new";
    const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    realWrite()(out, "10 END\r\n", 8);
    ::syscall(SYS_close, out);
    ::rename(fresh.c_str(), path.c_str());
  }
  return n;
}

namespace {

void raceOpen(int folder, const char* name) {
  static std::atomic<bool> raced{false};
  const char* setting = std::getenv("TARNOVA_RACE_OPEN");
  if (setting == nullptr || raced) return;
  const std::string text = setting;
  const std::size_t colon = text.find(':');
  if (text.substr(0, colon) != name || raced.exchange(true)) return;
  const std::string how = text.substr(colon + 1);
  const std::string fresh = std::string(name) + ".new";
  if (how.rfind("link:", 0) == 0) {
    ::symlinkat(how.substr(5).c_str(), folder, fresh.c_str());
  } else {
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto realOpen = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    const int out = realOpen(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    realWrite()(out, "10 END\r\n", 8);
    ::syscall(SYS_close, out);
  }
  ::syscall(SYS_renameat2, folder, fresh.c_str(), folder, name, 0);
}

void swapFolder(const char* name) {
  static std::atomic<bool> swapped{false};
  const char* setting = std::getenv("TARNOVA_SWAP_FOLDER");
  if (setting == nullptr || swapped) return;
  const std::string text = setting;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first + 1);
  if (text.substr(0, first) != name || swapped.exchange(true)) return;
  const std::string folder = text.substr(first + 1, second - first - 1);
  const std::string how = text.substr(second + 1);
  ::rename(folder.c_str(), (folder + ".old").c_str());
  if (how == "folder") {
    ::mkdir(folder.c_str(), 0777);
  } else if (how.rfind("link:", 0) == 0) {
    ::symlink(how.substr(5).c_str(), folder.c_str());
  }
}

}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...) {
  using OpenAt = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE &&
      (std::getenv("TARNOVA_NO_TMPFILE") != nullptr || std::getenv("TARNOVA_NO_RENAME_FLAGS") != nullptr)) {
    const int error = failWith("TARNOVA_TMPFILE_ERRNO");
    errno = error != 0 ? error : EOPNOTSUPP;
    return -1;
  }
  if (folder != AT_FDCWD && name[0] != '/') {
    swapFolder(name);
    raceOpen(folder, name);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) logThread();
  return real(folder, name, flags, mode);
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return openat(folder, name, flags, mode);
}
