#pragma once
// A folder SOURCE stands for every regular file beneath it whose name ends
// in ".bas" in any letter case: walked in byte order of names, entries whose
// names begin with "." skipped, no symbolic link met in the walk followed,
// and the call's output folder skipped where it lies inside. A subfolder
// that cannot be read is told and the walk goes on. Only one folder's names
// are held at a time, however many files the tree has.

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/paths.h"

namespace tarnova::cli {

struct FolderWalk {
  /// A file found: its path (the folder SOURCE's path joined with the rest)
  /// and its path relative to the folder SOURCE; the folder it is in as the
  /// walk holds it open, its name there, and what the walk saw of it, so
  /// that it is opened where it was found and as what it was found.
  struct Found {
    const std::string& path;
    const std::string& relative;
    int folder;
    const std::string& name;
    const struct stat& st;
    /// How many folders the walk holds open meanwhile, this one's included.
    std::size_t foldersOpen;
  };
  /// Each file found; false stops the walk.
  std::function<bool(const Found& found)> file;
  /// A subfolder that could not be opened or read, with the host's reason.
  std::function<void(const std::string& path, int error)> unreadable;
  /// Whether the folder of this identity is to be skipped (the output folder).
  std::function<bool(const FileId& folder)> skip;
};

/// Walks `root`, which must be a folder; false when a `file` call stopped it.
bool walkFolder(const std::string& root, const FolderWalk& walk);

/// Whether a name ends in ".bas", in any letter case.
bool isBasName(std::string_view name);

}  // namespace tarnova::cli
