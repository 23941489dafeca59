#pragma once
// The host's file system as the sequential files use it, in two halves: what
// reading a source needs and what writing an output needs, so that a host
// that only writes (the command line's outputs) implements only that. The
// host maps its own error numbers to the run's failure codes; what comes back
// here is how an operation went, with the host's error number of a failure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/run_end.h"

namespace tarnova {

/// How a host operation went: done, failed with the code the run ends with
/// (and the host's own error number, when the host gave one), or given up
/// because a signal asks the run to end.
class HostStatus {
 public:
  static HostStatus done() { return HostStatus(Kind::Done, ErrorCode{}, 0); }
  static HostStatus failed(ErrorCode code, int hostError = 0) { return HostStatus(Kind::Failed, code, hostError); }
  static HostStatus interrupted() { return HostStatus(Kind::Interrupted, ErrorCode{}, 0); }

  bool ok() const { return kind_ == Kind::Done; }
  bool wasInterrupted() const { return kind_ == Kind::Interrupted; }
  /// The failure code; only meaningful when the operation failed.
  ErrorCode code() const { return code_; }
  /// The host's error number of a failure, or 0 when the refusal is the
  /// run's own (a file already open, say).
  int hostError() const { return hostError_; }
  /// The ending a failure brings: its code, and its error number if any.
  RunEnd ending() const { return hostError_ != 0 ? RunEnd::hostFailure(code_, hostError_) : RunEnd::failure(code_); }
  bool operator==(const HostStatus&) const = default;

 private:
  enum class Kind : std::uint8_t { Done, Failed, Interrupted };
  HostStatus(Kind kind, ErrorCode code, int hostError) : kind_(kind), code_(code), hostError_(hostError) {}
  Kind kind_;
  ErrorCode code_;
  int hostError_;
};

using HostHandle = int;

/// What a run needs of the host to read its source.
class HostReader {
 public:
  using Handle = HostHandle;
  virtual ~HostReader() = default;

  /// Opens an existing file for reading.
  virtual HostStatus openRead(const std::string& name, Handle& handle) = 0;
  /// Reads up to `size` bytes; `got` below `size` means the data has ended.
  virtual HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  virtual HostStatus close(Handle handle) = 0;
  /// Whether `name` is the very file open as `handle`, however it is spelled
  /// (links, letter case on a case-insensitive file system).
  virtual bool sameFile(Handle handle, const std::string& name) = 0;
};

/// What a run needs of the host to write its output.
class HostWriter {
 public:
  using Handle = HostHandle;
  virtual ~HostWriter() = default;

  /// Creates a file for writing, replacing any file of that name, unless
  /// that file is one of those open as `keepIntact`, or another run is
  /// writing it: then nothing is changed and the result is FileAlreadyOpen.
  /// The check and the replacing act on the same open file, so a name
  /// switched to another file in between cannot make it replace the wrong one.
  virtual HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) = 0;
  /// Opens a printer device for writing (`index` 0 to 2). A host without
  /// printers has none to offer.
  virtual HostStatus openPrinter(int /*index*/, Handle& /*handle*/) {
    return HostStatus::failed(ErrorCode::DeviceUnavailable);
  }
  /// Writes all `size` bytes.
  virtual HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) = 0;
  virtual HostStatus close(Handle handle) = 0;
  /// Gives up a file being written. A host that can take back what was
  /// written of it (the command line's temporary files) does; a stream keeps
  /// what it was given. Else as close.
  virtual HostStatus discard(Handle handle) { return close(handle); }
};

/// Both halves, as the dialogue's hosts give them: the real files, and the
/// in-memory ones of the tests.
class HostFiles : public HostReader, public HostWriter {
 public:
  using Handle = HostHandle;
};

}  // namespace tarnova
