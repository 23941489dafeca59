#pragma once
// The host's real files, in the working directory, through POSIX calls.

#include <memory>
#include <vector>

#include "console/host_files.h"

namespace tarnova {

class PosixHostFiles : public HostFiles {
 public:
  PosixHostFiles();
  ~PosixHostFiles() override;

  int openRead(const std::string& name, Handle& handle) override;
  int create(const std::string& name, Handle& handle) override;
  int openPrinter(int index, Handle& handle) override;
  int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  int close(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

 private:
  struct ReadAhead;
  /// Records are served from a larger block read from the host, so a long
  /// source costs few system calls.
  ReadAhead& readAhead(Handle handle);
  std::vector<std::unique_ptr<ReadAhead>> readAheads_;
};

}  // namespace tarnova
