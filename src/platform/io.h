#pragma once
// The one way the program reads and writes a descriptor, whoever asks: the
// dialogue's files and transcript, the terminal's own bytes, the command
// line's outputs and reports. What differs between them is said by the
// caller, never by a loop of its own:
//
// - what a signal that asks the run to end does to a write under way: the
//   write gives up (Stop), or only what the stream takes without waiting
//   goes, in pieces a pipe takes whole (Hurry);
// - a call cut short by a signal that asks nothing of the run (SIGWINCH,
//   SIGCHLD, or EINTR with no signal at all, as FUSE and NFS return it) is
//   simply made again, and never reported;
// - a descriptor left non-blocking by whoever handed it over (EAGAIN) is
//   waited on with poll, as a blocking one would have waited;
// - a short write goes on with the rest.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string_view>

#include "console/interrupts.h"

namespace tarnova::io {

/// What a signal that asks the run to end does to a write under way.
enum class OnEnding {
  /// The write gives up (EINTR) once a call comes back cut short or short:
  /// its bytes are worth nothing to an ending run. A write is always tried
  /// once, so an ending run can still close its files.
  Stop,
  /// Only what the stream takes at once is written, PIPE_BUF bytes at a
  /// time, so that a reader that does not read cannot keep the run from
  /// ending; the rest is dropped (EINTR).
  Hurry,
};

struct WriteRules {
  OnEnding onEnding = OnEnding::Stop;
  /// Whether the run is ending; when empty, whether a signal asked it to
  /// end (the terminal's last picture waits out the signal that ended the
  /// run, and hurries only after a further one).
  std::function<bool()> ending;
};

/// Writes all of `bytes` to `fd`: 0, or the host's error number (EINTR when
/// an ending signal gave the write up). `written`, if given, counts what the
/// host took, also when it fails part way.
int writeAll(int fd, std::string_view bytes, const WriteRules& rules = {}, std::size_t* written = nullptr);

/// Reads up to `size` bytes: the count, 0 at the end of the data, or -1 with
/// errno set. A signal that asks the run to end ends the read before it
/// starts or when it cuts it short (EINTR): a source that never waits
/// (/dev/zero) still lets the run end. `beforeWaiting`, if given, is called
/// each time the read is about to wait for data that has not come yet, also
/// again after another signal cut the wait short (a resize, a suspend): the
/// moment to show the work so far and act on what the signal asked.
ssize_t readSome(int fd, void* buffer, std::size_t size, const std::function<void()>& beforeWaiting = {});

/// Whether `fd` takes a write now without waiting.
bool writableNow(int fd);

/// Makes a host call again while it fails with EINTR and no signal asks the
/// run to end: an open that waits for a FIFO's other end, say. Once a signal
/// asks the run to end, its EINTR goes up so that the run can end at once.
template <typename Call>
auto restarting(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR || interrupts::pending() != 0) return result;
  }
}

/// close(2): 0, or the host's error number. EINTR (NFS, FUSE) means the
/// descriptor is closed all the same, and is no failure.
int closeDescriptor(int fd);

}  // namespace tarnova::io
