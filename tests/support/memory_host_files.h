#pragma once
// Host files kept in memory, with faults that can be injected at a chosen
// operation: the disk filling up at a given record, read errors, refused
// creates, write-protected or missing media.

#include <map>
#include <memory>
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

  // Faults: an error number returned by the named operation.
  int openReadError = 0;
  int createError = 0;
  int printerError = 0;
  /// Read call `readErrorAt` (0-based) fails with `readError`.
  int readError = 0;
  int readErrorAt = 0;
  /// Write call `writeErrorAt` (0-based) fails with `writeError` and leaves
  /// the file as it was before that call.
  int writeError = 0;
  int writeErrorAt = 0;
  int closeError = 0;

  int writes() const { return writes_; }
  int openHandles() const;

  int openRead(const std::string& name, Handle& handle) override;
  int create(const std::string& name, Handle& handle) override;
  int openPrinter(int index, Handle& handle) override;
  int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  int close(Handle handle) override;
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
};

}  // namespace tarnova::testing
