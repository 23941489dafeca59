#pragma once
// A regular file made or replaced whole. The program is written to a hidden
// temporary file beside it (never under the file's own name), and only a
// finished program is renamed into place; given up, or dropped unfinished,
// the temporary file is removed, so an existing file stays as it was and
// nothing half-made is left.
//
// Everything is done through the folder, opened once: a folder renamed or
// swapped for a link meanwhile cannot move the work elsewhere. A new file
// gets the mode a new file gets (0666 less the umask); a replaced one keeps
// its mode, and its owner and group where the user may keep them. A file the
// user may not write is refused, not replaced behind their back. A file that
// is one of the call's sources is never written: checked when the output is
// made and again right before the rename.

#include <sys/stat.h>

#include <memory>
#include <span>
#include <string>

#include "cli/output.h"
#include "platform/paths.h"

namespace tarnova::cli {

class AtomicFile : public Output {
  struct Passkey {};

 public:
  /// Makes the temporary file for the file `name` in `folder`: `existing`
  /// is what is there now (nothing for a new file). Nothing, with `trouble`
  /// saying why, when it cannot be made.
  static std::unique_ptr<AtomicFile> create(Descriptor folder, const std::string& name, const struct stat* existing,
                                            std::span<const Source> sources, OutputTrouble& trouble);
  /// Only create() makes one.
  AtomicFile(Passkey, Descriptor folder, std::string name, std::span<const Source> sources);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  int write(std::string_view bytes) override;
  /// Closes the temporary file, checks once more that the name is no
  /// source of the call, and renames the temporary file into place.
  OutputTrouble finish() override;
  /// Removes the temporary file.
  int abandon() override;
  std::string leftBehindName() const override { return temporary_; }

 private:
  /// Opens a fresh temporary file; 0 or the host's error number.
  int createTemporary(mode_t mode);
  void closeData();

  Descriptor folder_;
  std::string name_;       // the file's name in folder_
  std::string temporary_;  // the temporary file's name there, while it exists
  std::span<const Source> sources_;
  int fd_ = -1;
};

}  // namespace tarnova::cli
