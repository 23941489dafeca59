#pragma once
// The command line's outputs, as the record writer (SequentialFile) sees
// them through HostFiles. Each output is one of:
//
// - a regular file (new or existing, or what a symbolic link leads to):
//   written to a temporary file in the same folder and renamed into place
//   when it is closed; given up (discard) the temporary file is removed, so
//   an existing output stays as it was and nothing half-made is left. A new
//   file gets the mode a new file gets (0666 less the umask), a replaced one
//   keeps its own, and its owner where the user may give it. Everything is
//   done through the folder, opened once: a folder renamed or swapped for a
//   link meanwhile cannot move the work elsewhere. A file that is one of the
//   call's sources (protect) is never written, checked when the output is
//   made and again right before the rename;
// - anything else (/dev/null, a FIFO, a terminal, /dev/fd/N): written
//   directly (shown as text when it is a terminal);
// - standard output; on a terminal shown as text: each line on its own
//   terminal line and every other byte as its code page 437 glyph;
// - nothing at all, for --check.
//
// The record writer hands over large blocks, written as they come. A failure is kept with the host's
// error number, for the report.

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/paths.h"
#include "console/host_files.h"

namespace tarnova::cli {

class OutputFiles : public HostFiles {
 public:
  /// The names create() knows besides paths.
  static constexpr const char* kStandardOutput = "-";
  static constexpr const char* kNowhere = "";

  OutputFiles();
  /// Whether `destination` (a path or kStandardOutput) is a terminal.
  static bool isTerminal(const std::string& destination);
  ~OutputFiles() override;

  HostStatus openRead(const std::string& name, Handle& handle) override;
  HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) override;
  HostStatus openPrinter(int index, Handle& handle) override;
  HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  HostStatus close(Handle handle) override;
  HostStatus discard(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

  /// A source of the call, which no output may replace.
  struct Source {
    FileId id;
    std::string name;
  };
  /// The sources are the caller's, kept for as long as this host is used:
  /// a folder of a thousand programs is not copied for each of them.
  void protect(std::span<const Source> sources) { sources_ = sources; }
  /// The one of `sources` that `id` is, if any.
  static const Source* sourceAmong(std::span<const Source> sources, const FileId& id);

  /// The last failure: the file it was met on, and the host's error number
  /// or, where the host has no words for it, a message of its own.
  int lastError() const { return lastError_; }
  const std::string& lastErrorFile() const { return lastErrorFile_; }
  const std::string& lastMessage() const { return lastMessage_; }
  /// What could not be cleaned up after the last failure, if anything.
  const std::string& leftBehind() const { return leftBehind_; }
  /// Whether the last failure was standard output's reader going away.
  bool readerGone() const { return readerGone_; }

 private:
  struct Output;
  Output* find(Handle handle);
  HostStatus failed(Output& out, int error);
  int flush(Output& out);
  /// Makes the temporary file of a regular output; 0 or the error number.
  int createTemporary(Output& out, mode_t mode);
  /// The source `id` is, if it is one.
  const Source* sourceOf(const FileId& id) const;
  void removeTemporary(Output& out);
  /// Standard output on a terminal: the bytes as text.
  void render(Output& out, const std::uint8_t* buffer, std::size_t size);
  void forget(Handle handle);

  std::vector<std::unique_ptr<Output>> outputs_;
  Handle nextSink_ = -2;  // handles of outputs that go nowhere
  std::span<const Source> sources_;
  int lastError_ = 0;
  std::string lastErrorFile_;
  std::string lastMessage_;
  std::string leftBehind_;
  bool readerGone_ = false;
};

}  // namespace tarnova::cli
