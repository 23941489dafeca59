#pragma once
// Host paths of any length, as the command line takes them. A path the host
// cannot take whole (PATH_MAX and more) is opened a folder at a time, so a
// deep collection is no special case. And an output is worked on through the
// folder it is in, opened once, so that renaming or swapping a folder on the
// way to it cannot send the work elsewhere half-way.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnova {

/// An open descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

/// A file as the host knows it, whatever its name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
  static FileId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
};

/// A file's length and the time its bytes last changed: a write of the same
/// length still moves the time.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
  static FileStamp of(const struct stat& st) {
    return {static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  }
};

/// "a/b/c" is the name "c" in the folder "a/b"; "c" is in "."; "/c" in "/".
/// A path ending in "/" names its folder: the name is empty.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts splitPath(const std::string& path);
/// The last name of a path, trailing "/" ignored: "a/b/" is "b".
std::string baseName(const std::string& path);

/// Opens a folder for the *at calls. 0, or the host's error number.
int openFolder(const std::string& path, Descriptor& folder);

/// open(2) for a path of any length. 0, or the host's error number (EINTR
/// when a signal cut a blocking open short).
int openPath(const std::string& path, int flags, Descriptor& fd, mode_t mode = 0);

/// stat(2) (`follow`) or lstat(2) for a path of any length.
int statPath(const std::string& path, struct stat& st, bool follow = true);

/// The rule of shared folders, whatever the kernel's own settings: in a
/// sticky folder that others may write (such as /tmp), a symbolic link is
/// followed only when its owner is the caller or the folder's owner, and an
/// existing file or FIFO is written or replaced only when its owner is the
/// caller or the folder's owner. Otherwise another user could make the
/// program write wherever the caller may, where a shell's `>` is refused.
/// `folder` is the folder holding `entry`.
bool mayFollowIn(const struct stat& folder, const struct stat& link);
bool mayWriteOverIn(const struct stat& folder, const struct stat& existing);

/// Follows symbolic links from the name `name` in `folder` to where writing
/// there really goes (also a link to a file not there yet), one link at a
/// time and under the rule of shared folders at each step (EACCES when it
/// refuses): `folder` and `name` end where the last link leads, `st` gets
/// what is there and `exists` whether anything is. 0, or the host's error
/// number.
int followLinksAt(Descriptor& folder, std::string& name, struct stat& st, bool& exists);

/// Opens the folder `path` as writing into it must reach it: a name at a
/// time from "/" (or from `from`, for a relative path, when given), each
/// symbolic link on the way read with readlinkat and followed only under the
/// rule of shared folders (EACCES otherwise), so that no other user's link
/// in /tmp leads the work elsewhere whatever the kernel's settings. With
/// `make`, folders that are missing are made on the way (mkdir -p), and
/// each one made has its entry synced in its parent when `sync`. 0, or the
/// host's error number; `failedAt` gets the path as far as the name it
/// failed at.
/// A folder openFolderForWriting made: the path of the folder it is in, as
/// walked, its name there, and its identity: its device and inode, when it
/// was made and the inode's generation, since a folder made after it was
/// removed often gets its inode number again, and on a coarse clock its
/// time too. `made` 0: the file system does not tell; `generation` -1: nor
/// that, or it could not be read.
struct MadeFolder {
  std::string parent;
  std::string name;
  FileId id;
  std::int64_t madeSeconds = 0;
  std::uint32_t madeNanoseconds = 0;
  std::int64_t generation = -1;
};
/// `made`, when given, gets each folder made, in the order they were made
/// (each after the one it is in).
int openFolderForWriting(const std::string& path, Descriptor& folder, bool make = false, bool sync = false,
                         std::string* failedAt = nullptr, const Descriptor* from = nullptr,
                         std::vector<MadeFolder>* made = nullptr);

/// Removes a folder `made` by openFolderForWriting when it is still that
/// folder and empty; anything else is left as it is. Whether it was removed.
bool removeIfEmpty(const MadeFolder& made);

/// Opens for writing (`flags` besides O_WRONLY) what writing to `name` in
/// `folder` reaches, as followLinksAt finds it, and nothing else: a name
/// that was not there is created (mode `mode`); one that was must still be
/// the very file that was checked when it is opened, or it is looked at
/// again (someone switched it meanwhile). `folder` and `name` end where the
/// file is, `st` is the file opened, `existed` whether it was there before.
/// 0, or the host's error number.
int openForWriting(Descriptor& folder, std::string& name, int flags, mode_t mode, Descriptor& fd, struct stat& st,
                   bool& existed);

}  // namespace tarnova
