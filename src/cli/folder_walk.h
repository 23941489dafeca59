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
  /// Each file found: its path (the folder SOURCE's path joined with the
  /// rest), its path relative to the folder SOURCE, and what the walk saw of
  /// it. False stops the walk.
  std::function<bool(const std::string& path, const std::string& relative, const struct stat& st)> file;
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
