#pragma once
// The files of one call that its outputs must respect: its sources, which
// no output may ever replace, each by its identity on the host whatever
// names lead to it; and the outputs it has put in place, which no later
// output of the same call may replace (on a file system that folds letter
// case, A.BAS and a.bas are one file).
//
// A folder SOURCE can hold thousands of files: those are kept as bare
// identities, sorted, a few bytes each, and named by the folder they came
// from.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/paths.h"

namespace tarnova::cli {

class CallSources {
 public:
  /// A SOURCE named on the command line (as given, "standard input" for "-").
  void addNamed(const FileId& id, std::string name);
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
  struct Named {
    FileId id;
    std::string name;
  };
  struct Found {
    FileId id;
    std::uint32_t folder;  // its place in folders_
    bool operator<(const Found& other) const {
      return id.device != other.id.device ? id.device < other.id.device : id.inode < other.id.inode;
    }
  };
  std::vector<Named> named_;
  std::vector<std::string> folders_;
  mutable std::vector<Found> found_;
  mutable bool sorted_ = true;
};

class CallOutputs {
 public:
  void add(const FileId& id) { written_.insert(id); }
  bool has(const FileId& id) const { return written_.count(id) != 0; }

 private:
  struct Hash {
    std::size_t operator()(const FileId& id) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31 +
                                        static_cast<std::uint64_t>(id.device));
    }
  };
  std::unordered_set<FileId, Hash> written_;
};

/// What an output of the call is checked against.
struct CallFiles {
  const CallSources* sources = nullptr;
  CallOutputs* written = nullptr;
  /// -i: the source an output replaces on purpose.
  std::optional<FileId> replacing;
};

}  // namespace tarnova::cli
