#include "platform/paths.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/io.h"

namespace tarnova {

namespace {

// The most of a path handed to the host in one call: well below PATH_MAX.
constexpr std::size_t kPiece = PATH_MAX / 2;

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The folder a long path's last name is in, opened a few names at a time;
// `name` gets that last name.
int walkToLast(const std::string& path, Descriptor& folder, std::string& name) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) return ENOENT;
  Descriptor at(::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return errno;
  std::string piece;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].size() > NAME_MAX) return ENAMETOOLONG;
    piece += parts[i];
    piece += '/';
    const bool full = i + 2 == parts.size() || piece.size() + parts[i + 1].size() + 1 > kPiece;
    if (!full) continue;
    Descriptor next(::openat(at.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next.valid()) return errno;
    at = std::move(next);
    piece.clear();
  }
  name = parts.back();
  // "dir/" names dir itself.
  if (path.back() == '/') name += '/';
  folder = std::move(at);
  return 0;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string baseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return splitPath(trimmed).name;
}

int openFolder(const std::string& path, Descriptor& folder) {
  return openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder);
}

int openPath(const std::string& path, int flags, Descriptor& fd, mode_t mode) {
  if (path.size() < kPiece) {
    Descriptor opened(io::restarting([&] { return ::open(path.c_str(), flags, mode); }));
    if (!opened.valid()) return errno;
    fd = std::move(opened);
    return 0;
  }
  Descriptor folder;
  std::string name;
  if (const int error = walkToLast(path, folder, name); error != 0) return error;
  Descriptor opened(io::restarting([&] { return ::openat(folder.get(), name.c_str(), flags, mode); }));
  if (!opened.valid()) return errno;
  fd = std::move(opened);
  return 0;
}

int statPath(const std::string& path, struct stat& st, bool follow) {
  if (path.size() < kPiece) {
    const int result = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return result == 0 ? 0 : errno;
  }
  Descriptor folder;
  std::string name;
  if (const int error = walkToLast(path, folder, name); error != 0) return error;
  return ::fstatat(folder.get(), name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace tarnova

namespace tarnova {

namespace {

bool sharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

bool ownedByCallerOrFolder(const struct stat& folder, const struct stat& entry) {
  return entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

// The identity of the folder `folder.name` in `parent`: false when there is
// no folder there.
bool identify(int parent, MadeFolder& folder) {
  struct statx st {};
  if (::statx(parent, folder.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 ||
      !S_ISDIR(st.stx_mode)) {
    return false;
  }
  folder.id = {static_cast<dev_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), static_cast<ino_t>(st.stx_ino)};
  if ((st.stx_mask & STATX_BTIME) != 0) {
    folder.madeSeconds = st.stx_btime.tv_sec;
    folder.madeNanoseconds = st.stx_btime.tv_nsec;
  }
  // ext4 and others give each new inode a generation of its own.
  const Descriptor opened(::openat(parent, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (long generation = 0; opened.valid() && ::ioctl(opened.get(), FS_IOC_GETVERSION, &generation) == 0) {
    folder.generation = static_cast<std::uint32_t>(generation);
  }
  return true;
}

}  // namespace

bool mayFollowIn(const struct stat& folder, const struct stat& link) {
  return !sharedFolder(folder) || ownedByCallerOrFolder(folder, link);
}

bool mayWriteOverIn(const struct stat& folder, const struct stat& existing) {
  if (!S_ISREG(existing.st_mode) && !S_ISFIFO(existing.st_mode)) return true;
  return !sharedFolder(folder) || ownedByCallerOrFolder(folder, existing);
}

int followLinksAt(Descriptor& folder, std::string& name, struct stat& st, bool& exists) {
  for (int depth = 0; depth < 40; ++depth) {
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      exists = false;
      return 0;
    }
    exists = true;
    // Only what is there is judged by its folder.
    struct stat folderStat {};
    if (::fstat(folder.get(), &folderStat) != 0) return errno;
    if (!S_ISLNK(st.st_mode)) return mayWriteOverIn(folderStat, st) ? 0 : EACCES;
    if (!mayFollowIn(folderStat, st)) return EACCES;
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(folder.get(), name.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return n < 0 ? errno : ENAMETOOLONG;
    const PathParts to = splitPath(std::string(link, static_cast<std::size_t>(n)));
    if (to.name.empty()) return EISDIR;
    // The folder the link leads to is reached under the same rule.
    Descriptor next;
    if (const int error = openFolderForWriting(to.folder, next, false, false, nullptr, &folder); error != 0) {
      return error;
    }
    folder = std::move(next);
    name = to.name;
  }
  return ELOOP;
}

int openFolderForWriting(const std::string& path, Descriptor& folder, bool make, bool sync, std::string* failedAt,
                         const Descriptor* from, std::vector<MadeFolder>* made) {
  std::vector<std::string> rest = components(path);
  std::reverse(rest.begin(), rest.end());  // the next name last, so that a link's names go in where it stood
  auto start = [&](bool absolute) {
    if (!absolute && from != nullptr) return Descriptor(::fcntl(from->get(), F_DUPFD_CLOEXEC, 3));
    return Descriptor(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  };
  Descriptor at = start(!path.empty() && path.front() == '/');
  if (!at.valid()) return errno;
  std::string walked(!path.empty() && path.front() == '/' ? 1 : 0, '/');
  std::string name;
  // The path as far as the name it failed at.
  auto fail = [&](int error) {
    if (failedAt != nullptr) {
      *failedAt = walked;
      if (!failedAt->empty() && failedAt->back() != '/') failedAt->push_back('/');
      failedAt->append(name);
    }
    return error;
  };
  int links = 0;
  while (!rest.empty()) {
    name = std::move(rest.back());
    rest.pop_back();
    if (name == ".") continue;
    struct stat st {};
    if (name != ".." && ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !make) return fail(errno);
      if (::mkdirat(at.get(), name.c_str(), 0777) == 0) {
        if (MadeFolder folder{walked, name, {}}; made != nullptr && identify(at.get(), folder)) {
          made->push_back(std::move(folder));
        }
      } else if (errno != EEXIST) {
        return fail(errno);
      }
      // The new folder's entry is on disk before anything in it is.
      if (sync && io::restarting([&] { return ::fsync(at.get()); }) != 0 && errno != EINVAL) return fail(errno);
      rest.push_back(name);  // looked at again, made now
      continue;
    }
    if (name != ".." && S_ISLNK(st.st_mode)) {
      struct stat here {};
      if (::fstat(at.get(), &here) != 0) return fail(errno);
      if (!mayFollowIn(here, st)) return fail(EACCES);
      if (++links > 40) return fail(ELOOP);
      char link[PATH_MAX];
      const ssize_t n = ::readlinkat(at.get(), name.c_str(), link, sizeof link);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return fail(n < 0 ? errno : ENAMETOOLONG);
      const std::string target(link, static_cast<std::size_t>(n));
      std::vector<std::string> names = components(target);
      rest.insert(rest.end(), names.rbegin(), names.rend());
      if (target.front() == '/') {
        at = Descriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at.valid()) return fail(errno);
        walked.assign(1, '/');
      }
      continue;
    }
    if (name != ".." && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    // Opened without following: a name switched to a link since it was
    // looked at is looked at again.
    Descriptor next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (errno == ELOOP && ++links <= 40) {
        rest.push_back(name);
        continue;
      }
      return fail(errno);
    }
    at = std::move(next);
    // Appended in place: a concatenation here trips a false overlap warning
    // of GCC 12 in optimised builds.
    if (!walked.empty() && walked.back() != '/') walked.push_back('/');
    walked.append(name);
  }
  folder = std::move(at);
  return 0;
}

bool removeIfEmpty(const MadeFolder& made) {
  Descriptor parent;
  if (openFolderForWriting(made.parent, parent) != 0) return false;
  // Another folder in its place since is another's: only this one goes, and
  // only empty (rmdir refuses one with anything in it). Where the file
  // system does not say when a folder was made, none is known for sure; a
  // generation not read when it was made (no descriptor left to read it
  // through) is not held against it.
  MadeFolder there{made.parent, made.name, {}};
  if (made.madeSeconds == 0 || !identify(parent.get(), there) || there.id != made.id ||
      there.madeSeconds != made.madeSeconds || there.madeNanoseconds != made.madeNanoseconds ||
      (made.generation >= 0 && there.generation != made.generation)) {
    return false;
  }
  return ::unlinkat(parent.get(), made.name.c_str(), AT_REMOVEDIR) == 0;
}

int openForWriting(Descriptor& folder, std::string& name, int flags, mode_t mode, Descriptor& fd, struct stat& st,
                   bool& existed) {
  // Each try that finds the name switched under it looks again; a name that
  // keeps changing is given up as a loop.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (const int error = followLinksAt(folder, name, st, existed); error != 0) return error;
    if (existed && S_ISDIR(st.st_mode)) return EISDIR;
    const int how = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags | (existed ? 0 : O_CREAT | O_EXCL);
    Descriptor opened(io::restarting([&] { return ::openat(folder.get(), name.c_str(), how, mode); }));
    if (!opened.valid()) {
      // Appeared, went, or became a link since it was looked at.
      if (existed ? errno == ENOENT || errno == ELOOP : errno == EEXIST) continue;
      return errno;
    }
    struct stat now {};
    if (::fstat(opened.get(), &now) != 0) return errno;
    if (existed && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) continue;
    st = now;
    fd = std::move(opened);
    return 0;
  }
  return ELOOP;
}

}  // namespace tarnova
