// Preloaded into the program (LD_PRELOAD) to make writes to one file fail
// part way, the way a disk that fails mid-write does, or to cut writes short
// the way FUSE and NFS return EINTR with no signal at all:
//
//   TARNOVA_FAIL_WRITES_TO  the end of the file's path, e.g. "/O.BAS"
//   TARNOVA_FAIL_WRITES_IN  or a piece of it, e.g. ".O.BAS.tarnova-" (a temporary file)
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  if (!isTarget(fd)) return realWrite()(fd, buffer, size);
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
