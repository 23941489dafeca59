// Preloaded into the program (LD_PRELOAD) to make writes to one file fail
// part way, the way a disk that fails mid-write does:
//
//   TARNOVA_FAIL_WRITES_TO  the end of the file's path, e.g. "/O.BAS"
//   TARNOVA_FAIL_AFTER      bytes that file accepts before it fails
//   TARNOVA_FAIL_ERRNO      the error number of the failing write (EIO if unset)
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

WriteFunction realWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  return real;
}

bool isTarget(int fd, const char* suffix) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const std::size_t length = std::strlen(suffix);
  return static_cast<std::size_t>(n) >= length && std::strcmp(path + n - length, suffix) == 0;
}

long budget = -1;  // bytes the target still accepts; -1 until read from the environment

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  const char* suffix = std::getenv("TARNOVA_FAIL_WRITES_TO");
  if (suffix == nullptr || !isTarget(fd, suffix)) return realWrite()(fd, buffer, size);
  if (budget < 0) budget = std::atol(std::getenv("TARNOVA_FAIL_AFTER") ? std::getenv("TARNOVA_FAIL_AFTER") : "0");
  if (budget == 0) {
    const char* error = std::getenv("TARNOVA_FAIL_ERRNO");
    errno = error != nullptr ? std::atoi(error) : EIO;
    return -1;
  }
  const size_t take = std::min<size_t>(size, static_cast<size_t>(budget));
  const ssize_t n = realWrite()(fd, buffer, take);
  if (n > 0) budget -= n;
  return n;
}
