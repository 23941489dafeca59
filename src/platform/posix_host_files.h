#pragma once
// The host's real files, in the working directory, through POSIX calls.
//
// Records are read from and written to the host in larger blocks. Writes are
// held back only inside disk space reserved in advance for the file, so a full
// disk still fails on the very record that does not fit; where space cannot
// be reserved (a device, a nearly full disk) every record goes straight to
// the host.

#include <memory>
#include <vector>

#include "console/host_files.h"

namespace tarnova {

class PosixHostFiles : public HostFiles {
 public:
  PosixHostFiles();
  ~PosixHostFiles() override;

  HostStatus openRead(const std::string& name, Handle& handle) override;
  HostStatus create(const std::string& name, Handle& handle) override;
  HostStatus openPrinter(int index, Handle& handle) override;
  HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  HostStatus close(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

 private:
  struct ReadAhead;
  struct WriteBehind;
  ReadAhead& readAhead(Handle handle);
  WriteBehind* writeBehind(Handle handle);
  /// write() with the host's error number: 0 when done.
  int writeOrHold(Handle handle, const std::uint8_t* buffer, std::size_t size);
  /// Hands the held-back bytes to the host.
  static int flush(WriteBehind& w);
  std::vector<std::unique_ptr<ReadAhead>> readAheads_;
  std::vector<std::unique_ptr<WriteBehind>> writeBehinds_;
};

}  // namespace tarnova
