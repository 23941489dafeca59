#pragma once
// Where one program's edit goes. Each output is made before the edit starts,
// written as the record writer hands over its blocks, and finished only once
// the edit is complete:
//
// - AtomicFile: a regular file, new or replaced, written to a temporary file
//   beside it and renamed into place when finished; given up, it leaves
//   nothing behind (atomic_file.h);
// - DirectOutput: anything else (standard output, /dev/null, a FIFO, a
//   terminal, /dev/fd/N), written as it comes, shown as text on a terminal
//   (direct_output.h);
// - nothing at all (--check).
//
// The record writer sees an output through OutputWriter, the HostWriter the
// command line's runs are given.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/call_files.h"
#include "console/host_files.h"

namespace tarnova::cli {

class AtomicFile;

/// Why an output could not be made, written or put in place.
struct OutputTrouble {
  enum class Kind {
    None,
    Host,              // a host call failed: `error` is its error number
    IsSource,          // the file is `source`, a source of the call, found when the output was made
    BecameSource,      // the name led to `source` by the time the edit was done
    Appeared,          // a new output's name was taken by another file meanwhile, left as it is
    Replaced,          // the file to be replaced was switched for another meanwhile, left as it is
    WrittenAlready,    // an output this call put in place already (a file system that folds letter case)
    FolderRefuses,     // the folder takes no new file (`error`: permission, a read-only file system)
    OwnerWouldChange,  // -i: the file's owner or group could not be kept
    Written,           // -i: the source was written to after it was opened, left as it is
  };
  Kind kind = Kind::None;
  int error = 0;
  std::string source;
  bool beneath = false;  // `source` is the folder SOURCE the file was found in

  static OutputTrouble host(int error) { return {Kind::Host, error, {}}; }
  explicit operator bool() const { return kind != Kind::None; }
};

/// Where a program of the call goes.
struct Destination {
  enum class Kind { Path, StandardOutput, Nowhere };
  Kind kind = Kind::Nowhere;
  std::string path;  // Kind::Path
  /// A file found by a folder walk: the folder as the walk holds it open,
  /// which its name is in; -1 for a path looked up from its start.
  int within = -1;

  static Destination at(std::string path) { return {Kind::Path, std::move(path), -1}; }
  static Destination in(int folder, std::string path) { return {Kind::Path, std::move(path), folder}; }
  static Destination standardOutput() { return {Kind::StandardOutput, {}, -1}; }
  static Destination nowhere() { return {}; }
  /// The name reports give it.
  std::string shown() const { return kind == Kind::StandardOutput ? "standard output" : path; }
  bool operator==(const Destination&) const = default;
};

/// How the call's outputs are made.
struct OutputRules {
  /// Each output on disk before its success is reported (fdatasync, then the
  /// folder); --no-sync skips it.
  bool sync = true;
  /// The rows of the edit, which a terminal is shown.
  int width = 80;
};

class Output {
 public:
  virtual ~Output() = default;
  /// Writes `bytes`: 0, or the host's error number (EINTR when a signal that
  /// ends the run gave the write up).
  virtual int write(std::string_view bytes) = 0;
  /// The program is complete: what was written is put where it belongs.
  virtual OutputTrouble finish() = 0;
  /// The edit did not complete: nothing half-made stays behind. The host's
  /// error number if something could not be cleaned up, else 0.
  virtual int abandon() { return 0; }
  /// Whether the output is a terminal, which is shown the program as text
  /// (the plain form).
  virtual bool showsText() const { return false; }
  /// For reports of what abandon() could not clean up: the name left behind.
  virtual std::string leftBehindName() const { return {}; }
  /// A file made whole, which a group puts in place with others.
  virtual AtomicFile* atomic() { return nullptr; }
  /// On a terminal: what is written from now on is shown set apart (a line
  /// left unedited by -k, in reverse video) until told otherwise.
  virtual void setApart(bool /*apart*/) {}
};

/// Makes the output for `destination`, which must not replace any of the
/// call's `files`; nothing, with `trouble` saying why, when it cannot be made.
std::unique_ptr<Output> openOutput(const Destination& destination, const CallFiles& files, const OutputRules& rules,
                                   OutputTrouble& trouble);

/// The HostWriter a run of the command line is given: its one output file
/// is `output`, whatever name the record writer opens.
class OutputWriter : public HostWriter {
 public:
  explicit OutputWriter(Output& output) : output_(output) {}

  HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  /// The output is finished (or abandoned) by the edit once the run has
  /// ended: closing here only ends the record writer's part.
  HostStatus close(Handle handle) override;

 private:
  Output& output_;
};

}  // namespace tarnova::cli
