#pragma once
// The command line's outputs, as the record writer (SequentialFile) sees
// them through HostFiles. Each output is one of:
//
// - a regular file (new or existing, or what a symbolic link leads to):
//   written to a temporary file in the same folder and renamed into place
//   when it is closed; given up (discard) the temporary file is removed, so
//   an existing output stays as it was and nothing half-made is left. A new
//   file gets the mode a new file gets (0666 less the umask), a replaced one
//   keeps its own;
// - anything else (/dev/null, a FIFO, a terminal, /dev/fd/N): written
//   directly;
// - standard output; on a terminal shown as text: each line on its own
//   terminal line and every other byte as its code page 437 glyph;
// - nothing at all, for --check.
//
// The record writer hands over large blocks, written as they come. A failure is kept with the host's
// error number, for the report.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "console/host_files.h"

namespace tarnova::cli {

class OutputFiles : public HostFiles {
 public:
  /// The names create() knows besides paths.
  static constexpr const char* kStandardOutput = "-";
  static constexpr const char* kNowhere = "";

  OutputFiles();
  ~OutputFiles() override;

  HostStatus openRead(const std::string& name, Handle& handle) override;
  HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) override;
  HostStatus openPrinter(int index, Handle& handle) override;
  HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  HostStatus close(Handle handle) override;
  HostStatus discard(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

  /// The host's error number of the last failure, and the file it was met on.
  int lastError() const { return lastError_; }
  const std::string& lastErrorFile() const { return lastErrorFile_; }
  /// Whether the last failure was standard output's reader going away.
  bool readerGone() const { return readerGone_; }

 private:
  struct Output;
  Output* find(Handle handle);
  HostStatus failed(Output& out, int error);
  int flush(Output& out);
  /// Makes the temporary file of a regular output; 0 or the error number.
  int createTemporary(Output& out, mode_t mode);
  /// Standard output on a terminal: the bytes as text.
  void render(Output& out, const std::uint8_t* buffer, std::size_t size);
  void forget(Handle handle);

  std::vector<std::unique_ptr<Output>> outputs_;
  Handle nextSink_ = -2;  // handles of outputs that go nowhere
  int lastError_ = 0;
  std::string lastErrorFile_;
  bool readerGone_ = false;
};

}  // namespace tarnova::cli
