#pragma once
// Host files kept in memory, with faults that can be injected at a chosen
// operation: the disk filling up at a given record, read errors, refused
// creates, write-protected or missing media, or a signal cutting a call short.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/host_files.h"

namespace tarnova::testing {

class MemoryHostFiles : public HostFiles {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void put(const std::string& name, const std::string& bytes);
  /// Makes `alias` a second name of the same file, as a link would.
  void link(const std::string& alias, const std::string& target);
  bool exists(const std::string& name) const { return files_.count(name) != 0; }
  std::string contents(const std::string& name) const;

  // Faults: what the named operation reports instead of doing its work.
  std::optional<HostStatus> openReadFault;
  std::optional<HostStatus> createFault;
  std::optional<HostStatus> printerFault;
  /// Read call `readFaultAt` (0-based) reports `readFault`.
  std::optional<HostStatus> readFault;
  int readFaultAt = 0;
  /// Write call `writeFaultAt` (0-based) reports `writeFault` and leaves the
  /// file as it was before that call.
  std::optional<HostStatus> writeFault;
  int writeFaultAt = 0;
  std::optional<HostStatus> closeFault;

  /// With `discardWrites`, written bytes are only counted, not kept.
  bool discardWrites = false;
  std::size_t bytesWritten() const { return bytesWritten_; }

  int writes() const { return writes_; }
  int openHandles() const;

  HostStatus openRead(const std::string& name, Handle& handle) override;
  HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) override;
  HostStatus openPrinter(int index, Handle& handle) override;
  HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  HostStatus close(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

 private:
  struct Open {
    std::shared_ptr<Bytes> file;
    std::size_t position = 0;
    bool open = true;
  };
  Open* handleAt(Handle handle);

  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::vector<Open> handles_;
  int reads_ = 0;
  int writes_ = 0;
  std::size_t bytesWritten_ = 0;
};

/// The status of a host operation that failed with `code`.
inline HostStatus failing(ErrorCode code) { return HostStatus::failed(code); }

}  // namespace tarnova::testing
