#pragma once
// The host's file system as the sequential files use it. Every operation
// returns 0 or the host's error number (errno values), which one table maps
// to the run's failure codes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnova {

class HostFiles {
 public:
  using Handle = int;
  virtual ~HostFiles() = default;

  /// Opens an existing file for reading.
  virtual int openRead(const std::string& name, Handle& handle) = 0;
  /// Creates a file for writing, replacing any file of that name.
  virtual int create(const std::string& name, Handle& handle) = 0;
  /// Opens a printer device for writing (`index` 0 to 2).
  virtual int openPrinter(int index, Handle& handle) = 0;
  /// Reads up to `size` bytes; `got` below `size` means the data has ended.
  virtual int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
  /// Writes all `size` bytes.
  virtual int write(Handle handle, const std::uint8_t* buffer, std::size_t size) = 0;
  virtual int close(Handle handle) = 0;
  /// Whether `name` is the very file open as `handle`, however it is spelled
  /// (links, letter case on a case-insensitive file system).
  virtual bool sameFile(Handle handle, const std::string& name) = 0;
};

}  // namespace tarnova
