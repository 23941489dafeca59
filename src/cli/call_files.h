#pragma once
// The files of one call that its outputs must respect: its sources, which
// no output may ever replace, each by its identity on the host whatever
// names lead to it; and the outputs it has put in place, which no later
// output of the same call may replace (on a file system that folds letter
// case, A.BAS and a.bas are one file).
//
// A folder SOURCE can hold hundreds of thousands of files, and a call can
// write as many: those are kept as bare identities, a little over four bytes
// each, and a file found beneath a folder SOURCE is named by that folder.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace tarnova::cli {

/// A set of file identities that stays small however many it holds, and
/// however many sets there are (one a folder SOURCE). The identities of one
/// device whose inode numbers share their upper 32 bits (on most file
/// systems, all of them) keep only the lower 32: sorted, in blocks that are
/// never copied to grow, with the newest few in a short sorted tail that is
/// merged in when it fills. A set of fewer than kTail has the tail alone.
class FileIdSet {
 public:
  void add(const FileId& id);
  bool has(const FileId& id) const;
  std::size_t size() const;

  /// The most identities the tail holds before it is merged in.
  static constexpr std::size_t kTail = 4096;

 private:
  struct Group {
    dev_t device;
    std::uint32_t upper;
    std::unique_ptr<std::deque<std::uint32_t>> merged;  // made at the first merge
    std::vector<std::uint32_t> tail;
  };
  static void merge(Group& group);
  std::vector<Group> groups_;
};

class CallSources {
 public:
  /// A SOURCE named on the command line (as given, "standard input" for "-").
  void addNamed(const FileId& id, std::string_view name);
  /// A file found beneath the folder SOURCE `folder`.
  void addFound(const FileId& id, const std::string& folder);
  /// A source as reports name it: a SOURCE by its name, a file found
  /// beneath a folder SOURCE by that folder.
  struct Name {
    std::string name;
    bool beneath = false;
  };
  /// How reports name the source `id` is, if it is one.
  std::optional<Name> nameOf(const FileId& id) const;

 private:
  // A named SOURCE's name is kept in names_, all of them end to end: a
  // string of its own each took some 80 bytes more.
  struct Named {
    FileId id;
    std::uint32_t at;
    std::uint32_t length;
  };
  struct Folder {
    std::string name;
    FileIdSet files;
  };
  std::vector<Named> named_;
  std::string names_;
  std::vector<Folder> folders_;
  // Every source at all: most files asked about are none, and are told so
  // without a look through thousands of SOURCEs.
  FileIdSet any_;
};

class CallOutputs {
 public:
  void add(const FileId& id) { written_.add(id); }
  bool has(const FileId& id) const { return written_.has(id); }
  /// -i: whether the call has edited this very file over itself already
  /// under the name `path` leads to (named twice, beneath a folder named
  /// too, or through a symbolic link): it is then edited once. A file of
  /// several names (hard links) is edited under each one it is given by.
  bool editedInPlace(const FileId& id, const std::string& path) const;
  /// -i: the file `id` of `links` names, given as `path`, is edited over
  /// itself (or left as it was, its edit changing nothing).
  void editedInPlaceNow(const FileId& id, std::uint64_t links, const std::string& path);

 private:
  FileIdSet written_;
  FileIdSet inPlace_;
  // The files of several names edited over themselves, each with the name
  // it was edited under (every link followed).
  std::vector<std::pair<FileId, std::string>> namesEdited_;
};

/// The folder the last outputs of the call went into, held open from one
/// output to the next: a further output there is made through this very
/// descriptor, as long as its path still leads to it, instead of walking
/// the path again.
struct HeldFolder {
  std::string path;  // as the destinations spell it
  std::shared_ptr<const Descriptor> folder;
  FileId id;
};

/// What an output of the call is checked against.
struct CallFiles {
  const CallSources* sources = nullptr;
  CallOutputs* written = nullptr;
  /// -i: the source an output replaces on purpose, and how it was when
  /// opened: what the output's exchange brings out must still be so, else
  /// it was written to meanwhile and goes back.
  std::optional<FileId> replacing;
  std::optional<FileStamp> replacingAsOpened;
  /// The output folder held open, if any.
  const HeldFolder* held = nullptr;
};

}  // namespace tarnova::cli
