#include "cli/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "console/ascii.h"

namespace tarnova::cli {

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether an entry can matter to the walk: any .bas name, a folder, or what
// the folder does not say (DT_UNKNOWN, on file systems that keep no types
// in their entries). A .bas name is looked at whatever its type: a file
// mounted over a FIFO or a link leaves the entry the type of what it
// covers. Any other name is passed over unlooked where the folder says it
// is no folder, as nothing but a folder can be mounted over a folder, and
// a folder over nothing else.
bool worthALook(const dirent& entry) {
  return entry.d_type == DT_UNKNOWN || entry.d_type == DT_DIR || isBasName(entry.d_name);
}

// The names of one folder that can matter, dot-names left out, in byte order.
int namesIn(int fd, std::vector<std::string>& names) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.' && worthALook(*entry)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  // std::string compares as unsigned bytes: byte order.
  std::sort(names.begin(), names.end());
  return error;
}

// One folder of the walk: `fd` is open on it, `path` and `relative` name it.
// `open`: the folders the walk holds open above this one.
bool walkIn(int fd, const std::string& path, const std::string& relative, const FolderWalk& walk, std::size_t open) {
  std::vector<std::string> names;
  // A descriptor of its own for the *at calls, fdopendir taking the other.
  const Descriptor folder(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!folder.valid()) {
    // Too many open already (ulimit -n): the folder is told, not passed over.
    walk.unreadable(path, errno);
    ::close(fd);
    return true;
  }
  if (const int error = namesIn(fd, names); error != 0) {
    walk.unreadable(path, error);
    if (names.empty()) return true;
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone meanwhile is no news; anything else is told.
      if (errno != ENOENT) walk.unreadable(joined(path, name), errno);
      continue;
    }
    const std::string childPath = joined(path, name);
    const std::string childRelative = joined(relative, name);
    if (S_ISREG(st.st_mode)) {
      if (isBasName(name) && !walk.file({childPath, childRelative, folder.get(), name, st, open + 1})) return false;
      continue;
    }
    if (!S_ISDIR(st.st_mode) || (walk.skip && walk.skip(FileId::of(st)))) continue;
    const int child = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      walk.unreadable(childPath, errno);
      continue;
    }
    if (!walkIn(child, childPath, childRelative, walk, open + 1)) return false;
  }
  return true;
}

}  // namespace

bool isBasName(std::string_view name) {
  return name.size() > 4 && sameIgnoringAsciiCase(name.substr(name.size() - 4), ".bas");
}

bool walkFolder(const std::string& root, const FolderWalk& walk) {
  Descriptor fd;
  if (const int error = openFolder(root, fd); error != 0) {
    walk.unreadable(root, error);
    return true;
  }
  return walkIn(fd.release(), root, "", walk, 0);
}

}  // namespace tarnova::cli
