#pragma once
// The host's file system as the sequential files use it. The host knows its
// own error numbers and maps them to the run's failure codes; what comes back
// here is only how an operation went.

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

class HostFiles {
 public:
  using Handle = int;
  virtual ~HostFiles() = default;

  /// Opens an existing file for reading.
  virtual HostStatus openRead(const std::string& name, Handle& handle) = 0;
  /// Creates a file for writing, replacing any file of that name, unless
  /// that file is one of those open as `keepIntact`, or another run is
  /// writing it: then nothing is changed and the result is FileAlreadyOpen.
  /// The check and the replacing act on the same open file, so a name
  /// switched to another file in between cannot make it replace the wrong one.
  virtual HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) = 0;
  /// Opens a printer device for writing (`index` 0 to 2).
  virtual HostStatus openPrinter(int index, Handle& handle) = 0;
  /// Reads up to `size` bytes; `got` below `size` means the data has ended.
  virtual HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  /// Writes all `size` bytes.
  virtual HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) = 0;
  virtual HostStatus close(Handle handle) = 0;
  /// Gives up a file being written: what was written of it is not kept
  /// where that can be had (the command line's temporary files); else as close.
  virtual HostStatus discard(Handle handle) { return close(handle); }
  /// Whether `name` is the very file open as `handle`, however it is spelled
  /// (links, letter case on a case-insensitive file system).
  virtual bool sameFile(Handle handle, const std::string& name) = 0;
};

}  // namespace tarnova
