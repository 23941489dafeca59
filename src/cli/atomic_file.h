#pragma once
// A regular file made or replaced whole. The program is written to a
// temporary file beside it (never under the file's own name), and only a
// finished program is put in place; given up, or dropped unfinished, the
// temporary file is removed, so an existing file stays as it was and nothing
// half-made is left. A new file is written, where the file system can, as a
// file of the folder with no name at all (O_TMPFILE), which the link into
// place names and which nothing can leave behind; elsewhere, and for a
// replaced file, the temporary file is a hidden one. Where O_TMPFILE is
// refused, whatever the error, and where the link is (a file system that
// has such files but no links), the hidden file is used, made and put in
// place exactly as it always is: the same mode, owner and group, the same
// syncs in the same order.
//
// Everything is done through the folder, opened once: a folder renamed or
// swapped for a link meanwhile cannot move the work elsewhere. A new file
// gets the mode a new file gets (0666 less the umask); a replaced one keeps
// its mode, its ACL and extended attributes, and its owner and group when
// its owner is the caller or the folder's owner and the user may keep them.
// A file the user may not write is refused, not replaced behind their back.
// A file that is one of the call's sources is never written: checked when
// the output is made and again as it is put in place.
//
// Putting in place is three steps, so that a folder of outputs can be made
// durable in groups (cli/commit_group.h): the data synced, the rename, the
// folder synced. A new file is linked (the file with no name) or renamed
// with RENAME_NOREPLACE (a file that appeared meanwhile stays untouched and
// the output fails either way); a replaced one
// is exchanged with RENAME_EXCHANGE and what came out is checked to be the
// very file checked before writing, or it is exchanged back. Where the file
// system has neither, the plain rename follows the same checks.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/output.h"
#include "platform/paths.h"

namespace tarnova::cli {

class AtomicFile : public Output {
  struct Passkey {};

 public:
  /// The folder a file is made in, which several files of a folder share.
  using Folder = std::shared_ptr<const Descriptor>;

  /// Makes the temporary file for the file `name` in `folder`: `existing`
  /// is what is there now (nothing for a new file). Nothing, with `trouble`
  /// saying why, when it cannot be made.
  static std::unique_ptr<AtomicFile> create(Folder folder, const std::string& name, const struct stat* existing,
                                            const CallFiles& files, const OutputRules& rules, OutputTrouble& trouble);
  static std::unique_ptr<AtomicFile> create(Descriptor folder, const std::string& name, const struct stat* existing,
                                            const CallFiles& files, const OutputRules& rules, OutputTrouble& trouble) {
    return create(std::make_shared<const Descriptor>(std::move(folder)), name, existing, files, rules, trouble);
  }
  /// Only create() makes one.
  AtomicFile(Passkey, Folder folder, std::string name, const CallFiles& files, const OutputRules& rules);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  int write(std::string_view bytes) override;
  /// All three steps at once, for a file on its own.
  OutputTrouble finish() override;
  /// Removes the temporary file.
  int abandon() override;
  std::string leftBehindName() const override { return temporary_; }
  AtomicFile* atomic() override { return this; }

  /// The program is complete: the host starts writing it back at once, so
  /// that syncing a group of them later waits little.
  void startWriteBack();
  /// Waits until its data is on disk (nothing with --no-sync).
  OutputTrouble syncData();
  /// The rename into place, after the last checks.
  OutputTrouble putInPlace();
  /// Syncs the folder the file was renamed in (nothing with --no-sync).
  OutputTrouble syncFolder();
  /// The folder, by identity, so that a group syncs each folder once.
  FileId folderId() const;
  /// The descriptor of the folder it is in, which the files made there share.
  const void* folderHeld() const { return folder_.get(); }
  /// How many descriptors it holds open besides its folder's: the new
  /// text's, and the replaced file's while it is held.
  std::size_t descriptorsHeld() const { return (fd_ >= 0 ? 1 : 0) + (replacedFd_.valid() ? 1 : 0); }
  /// Whether the file is synced on its way (not with --no-sync).
  bool syncs() const { return rules_.sync; }
  /// The bytes written so far.
  std::size_t size() const { return written_; }

 private:
  /// Opens a fresh temporary file; 0 or the host's error number.
  int createTemporary(mode_t mode);
  /// Opens a file of the folder that has no name yet (O_TMPFILE), which the
  /// link into place names; 0 or the host's error number.
  int createAnonymous(mode_t mode);
  /// The replaced file's owner, mode and attributes on the temporary file.
  OutputTrouble takeOver(const struct stat& existing, int existingFd);
  void closeData();
  OutputTrouble exchange();
  OutputTrouble rename();
  /// `unnamed`: the file system would not give it a name. `made` is what
  /// the file is (nothing if it could not be looked at).
  OutputTrouble link(bool& unnamed, const struct stat* made);
  /// The file linked: it is no longer one without a name, and its
  /// descriptor is closed.
  OutputTrouble named();
  /// The file without a name copied to a hidden one, renamed into place:
  /// `made` and `known` say what it is then.
  OutputTrouble nameInstead(struct stat& made, bool& known);
  /// The trouble of finding `id` where the output goes, if it is a source.
  std::optional<OutputTrouble> sourceTrouble(const FileId& id, OutputTrouble::Kind kind) const;

  int folderFd() const { return folder_->get(); }

  Folder folder_;
  std::string name_;       // the file's name in folder_
  std::string temporary_;  // the temporary file's name there, while it exists
  CallFiles files_;
  OutputRules rules_;
  std::optional<FileId> replaced_;  // the file checked before writing, if any
  Descriptor replacedFd_;           // held open, so that its inode cannot go to another file meanwhile
  int fd_ = -1;
  bool anonymous_ = false;  // fd_ is a file without a name, which goes with it
  std::size_t written_ = 0;
};

}  // namespace tarnova::cli
