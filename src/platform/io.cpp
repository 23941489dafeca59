#include "platform/io.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/interrupts.h"

namespace tarnova::io {

namespace {

bool ending(const WriteRules& rules) { return rules.ending ? rules.ending() : interrupts::pending() != 0; }

// Waits until `fd` is ready for `events`; false when a signal cut the wait
// short or the descriptor cannot be waited on.
bool waitFor(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) > 0;
}

}  // namespace

bool writableNow(int fd) {
  // A pipe that signals POLLOUT takes PIPE_BUF bytes without blocking.
  pollfd out{fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

int writeAll(int fd, std::string_view bytes, const WriteRules& rules, std::size_t* written) {
  bool cut = false;  // the last call came back cut short or short
  while (!bytes.empty()) {
    std::size_t chunk = bytes.size();
    if (ending(rules)) {
      if (rules.onEnding == OnEnding::Stop && cut) return EINTR;
      if (rules.onEnding == OnEnding::Hurry) {
        if (!writableNow(fd)) return EINTR;
        chunk = std::min<std::size_t>(chunk, PIPE_BUF);
      }
    }
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) {
        cut = true;
        continue;  // looked at again above: only an ending gives the write up
      }
      if (errno == EAGAIN) {
        // Left non-blocking: waited out the honest way, unless the run is
        // ending. A wait cut short is a call cut short.
        if (ending(rules)) return EINTR;
        cut = !waitFor(fd, POLLOUT);
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (written != nullptr) *written += static_cast<std::size_t>(n);
    cut = static_cast<std::size_t>(n) < chunk;
  }
  return 0;
}

int closeDescriptor(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

ssize_t readSome(int fd, void* buffer, std::size_t size, const std::function<void()>& beforeWaiting) {
  for (;;) {
    if (beforeWaiting) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 0) == 0) beforeWaiting();
    }
    if (interrupts::pending() != 0) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;  // looked at again above
    if (errno != EAGAIN) return -1;
    // Left non-blocking: waited out the honest way.
    waitFor(fd, POLLIN);
  }
}

}  // namespace tarnova::io
