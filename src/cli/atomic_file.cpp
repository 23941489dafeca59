#include "cli/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/io.h"

namespace tarnova::cli {

namespace {

// Six characters of a temporary file's name, fresh each time. Nothing here
// needs to be unguessable: the file is created with O_EXCL, and a name
// someone else holds is only one more try.
std::string uniqueSuffix() {
  static std::mutex mutex;  // outputs are made on several threads at once
  static std::uint64_t state = [] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 32) ^
           (static_cast<std::uint64_t>(::getpid()) << 16);
  }();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::lock_guard<std::mutex> lock(mutex);
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    // A step of a 64-bit linear congruential generator; its high bits vary most.
    state = state * 6364136223846793005U + 1442695040888963407U;
    c = kLetters[(state >> 33) % (sizeof kLetters - 1)];
  }
  return suffix;
}

// A file without a name is named by its descriptor where the kernel lets
// its opener do so (Linux 6.10 on, or with CAP_DAC_READ_SEARCH), until such
// a link fails: the kernels before say ENOENT, and a sandbox may refuse the
// flag. Otherwise it is named through /proc/self/fd, which is taken to be
// there until a link through it finds nothing.
//
// Both are set where outputs are put in place, one at a time, and read as
// they are made, on the threads of a round of programs too: never at once.
bool linksByDescriptor = true;
bool procLeadsToFiles = true;

// Whether closing a file of `folder` can tell of data the host could not
// write back: a file system with a flush of its own at every close (NFS,
// FUSE, CIFS, overlays). Those that keep their files on a local disk or in
// memory have none, and a close of theirs says nothing. Asked once for each
// folder in turn, as a folder's outputs come one after another.
bool closeMayTell(const AtomicFile::Folder& folder) {
  constexpr long kExt = 0xEF53;  // ext2, ext3 and ext4 alike
  constexpr long kXfs = 0x58465342;
  constexpr long kBtrfs = 0x9123683E;
  constexpr long kTmpfs = 0x01021994;
  static std::weak_ptr<const AtomicFile::Folder::element_type> asked;
  static bool answer = true;
  // The weak pointer keeps its owner's place: no other folder can be taken
  // for the one asked about.
  if (asked.owner_before(folder) || folder.owner_before(asked)) {
    struct statfs fs {};
    const long type = ::fstatfs(folder->get(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
    answer = type != kExt && type != kXfs && type != kBtrfs && type != kTmpfs;
    asked = folder;
  }
  return answer;
}

}  // namespace

AtomicFile::AtomicFile(Passkey, Folder folder, std::string name, const CallFiles& files, const OutputRules& rules)
    : folder_(std::move(folder)), name_(std::move(name)), files_(files), rules_(rules) {}

std::optional<OutputTrouble> AtomicFile::sourceTrouble(const FileId& id, OutputTrouble::Kind kind) const {
  if (files_.sources == nullptr || (files_.replacing && *files_.replacing == id)) return std::nullopt;
  const std::optional<CallSources::Name> source = files_.sources->nameOf(id);
  if (!source) return std::nullopt;
  return OutputTrouble{kind, 0, source->name, source->beneath};
}

AtomicFile::~AtomicFile() { abandon(); }

std::unique_ptr<AtomicFile> AtomicFile::create(Folder folder, const std::string& name, const struct stat* existing,
                                               const CallFiles& files, const OutputRules& rules,
                                               OutputTrouble& trouble) {
  auto file = std::make_unique<AtomicFile>(Passkey{}, std::move(folder), name, files, rules);
  // A new file gets the mode a new file gets (0666 less the umask, as open
  // applies it); a replaced one keeps its own.
  if (existing == nullptr) {
    // Anonymous where the file system can, named where it cannot (or says
    // anything else, which the named file then says again).
    if (file->createAnonymous(0666) == 0) return file;
    if (const int error = file->createTemporary(0666); error != 0) {
      trouble = OutputTrouble::host(error);
      if (error == EACCES || error == EPERM || error == EROFS) trouble.kind = OutputTrouble::Kind::FolderRefuses;
      return nullptr;
    }
    return file;
  }
  if (const auto source = file->sourceTrouble(FileId::of(*existing), OutputTrouble::Kind::IsSource)) {
    trouble = *source;
    return nullptr;
  }
  // An output of this call is never replaced by a later one of it.
  if (files.written != nullptr && files.written->has(FileId::of(*existing))) {
    trouble = {OutputTrouble::Kind::WrittenAlready, 0, {}, false};
    return nullptr;
  }
  // A file the user may not write is refused, not replaced behind their back.
  Descriptor replaced(
      ::openat(file->folderFd(), name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!replaced.valid() || ::fstat(replaced.get(), &opened) != 0) {
    trouble = OutputTrouble::host(errno);
    return nullptr;
  }
  // Switched between the look and the open: looked at no further.
  if (FileId::of(opened) != FileId::of(*existing)) {
    trouble = {OutputTrouble::Kind::Replaced, 0, {}, false};
    return nullptr;
  }
  file->replaced_ = FileId::of(opened);
  if (const int error = file->createTemporary(opened.st_mode & 0777); error != 0) {
    // The file may be written, but its folder takes no temporary file.
    trouble = OutputTrouble::host(error);
    if (error == EACCES || error == EPERM || error == EROFS) trouble.kind = OutputTrouble::Kind::FolderRefuses;
    return nullptr;
  }
  if ((trouble = file->takeOver(opened, replaced.get()))) return nullptr;  // the temporary file goes with it
  file->replacedFd_ = std::move(replaced);
  return file;
}

namespace {

// File systems that keep no owners or modes of their own (FAT, exFAT, and
// FUSE ones that have no such call at all): what they show is all there is.
bool withoutOwners(int fd, int error) {
  constexpr long kMsdos = 0x4d44;
  constexpr long kExfat = 0x2011BAB0;
  constexpr long kFuse = 0x65735546;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == kMsdos || fs.f_type == kExfat || (fs.f_type == kFuse && error == ENOSYS);
}

bool cannotHold(int error) { return error == ENOSYS || error == ENOTSUP || error == EPERM; }

// security.* and trusted.* are the host's: a user who may not set them gets
// EPERM or ENOTSUP, and the file is no worse for the want of them.
bool hostsOwnAttribute(std::string_view name, int error) {
  return (error == EPERM || error == ENOTSUP) && (name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0);
}

// The names of a file's extended attributes (ACLs among them), or the error.
int attributeNames(int fd, std::string& names) {
  for (std::size_t room = 1024;; room *= 4) {
    names.resize(room);
    const ssize_t n = ::flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (errno == ENOTSUP) {
      names.clear();
      return 0;  // none where the file system keeps none
    }
    if (errno != ERANGE || room > (std::size_t{1} << 24)) return errno;
  }
}

}  // namespace

OutputTrouble AtomicFile::takeOver(const struct stat& existing, int existingFd) {
  struct stat folder {};
  struct stat now {};
  if (::fstat(folderFd(), &folder) != 0 || ::fstat(fd_, &now) != 0) return OutputTrouble::host(errno);
  // The owner and group stay: a replaced file is never handed to the caller
  // (and taken from its owner) as a rename would make it. Where they cannot
  // be kept, it is left as it was; only a file system that keeps no owners
  // (FAT, some FUSE) lets the new file be as it comes. In a shared folder
  // only a file of the caller or of the folder's owner is written over at
  // all.
  if ((now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) &&
      ::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
    const int error = errno;
    if (!cannotHold(error) || !withoutOwners(fd_, error)) {
      if (error == EPERM) return {OutputTrouble::Kind::OwnerWouldChange, error, {}, false};
      return OutputTrouble::host(error);
    }
  }
  // Its own mode bits (an owner change clears set-user-ID ones).
  const mode_t mode = existing.st_mode & 07777;
  if (::fstat(fd_, &now) != 0) return OutputTrouble::host(errno);
  if ((now.st_mode & 07777) != mode && ::fchmod(fd_, mode) != 0) {
    const int error = errno;
    const bool right = ::fstat(fd_, &now) == 0 && (now.st_mode & 07777) == mode;
    if (!cannotHold(error) || !(right || withoutOwners(fd_, error))) return OutputTrouble::host(error);
  }
  // The extended attributes, the ACL among them, last: an ACL sets the
  // group's mode bits to its mask as the old file had them.
  std::string names;
  if (const int error = attributeNames(existingFd, names); error != 0) return OutputTrouble::host(error);
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    ssize_t n = ::fgetxattr(existingFd, name.c_str(), nullptr, 0);
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      n = ::fgetxattr(existingFd, name.c_str(), value.data(), value.size());
    }
    if (n < 0) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return OutputTrouble::host(errno);
    }
    value.resize(static_cast<std::size_t>(n));
    if (::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0 && !hostsOwnAttribute(name, errno)) {
      return OutputTrouble::host(errno);
    }
  }
  return {};
}

int AtomicFile::createTemporary(mode_t mode) {
  // Beside the output, so that renaming it into place never crosses file
  // systems; hidden, and never under the output's own name. A name near the
  // longest a folder takes is cut short in it.
  constexpr std::string_view kMark = ".tarnova-";
  constexpr std::size_t kSuffix = 6;
  const std::size_t room = NAME_MAX - 1 - kMark.size() - kSuffix;
  std::string stem(1, '.');
  stem.append(name_, 0, room).append(kMark);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + uniqueSuffix();
    fd_ = ::openat(folderFd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_ = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int AtomicFile::createAnonymous(mode_t mode) {
  if (!procLeadsToFiles) return ENOENT;
  // Readable too, to be copied to a hidden file should it get no name.
  fd_ = ::openat(folderFd(), ".", O_RDWR | O_TMPFILE | O_NOCTTY | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  anonymous_ = true;
  return 0;
}

int AtomicFile::write(std::string_view bytes) {
  // A signal that asks the run to end ends a write it cut short: the file
  // will be removed anyway.
  return io::writeAll(fd_, bytes, {io::OnEnding::Stop, {}}, &written_);
}

void AtomicFile::closeData() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AtomicFile::startWriteBack() {
  // Only a start: a host that cannot is no worse off than without it.
  if (rules_.sync && fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

OutputTrouble AtomicFile::syncData() {
  if (!rules_.sync) return {};
  // A file system that has nothing to sync says EINVAL.
  if (io::restarting([&] { return ::fdatasync(fd_); }) != 0 && errno != EINVAL) return OutputTrouble::host(errno);
  return {};
}

OutputTrouble AtomicFile::syncFolder() {
  if (!rules_.sync) return {};
  if (io::restarting([&] { return ::fsync(folderFd()); }) != 0 && errno != EINVAL) return OutputTrouble::host(errno);
  return {};
}

FileId AtomicFile::folderId() const {
  struct stat st {};
  ::fstat(folderFd(), &st);
  return FileId::of(st);
}

OutputTrouble AtomicFile::putInPlace() {
  // What the file is: so that no later output of the call replaces it, and
  // for the look at the name a link gives it.
  struct stat made {};
  bool known = (files_.written != nullptr || anonymous_) && ::fstat(fd_, &made) == 0;
  if (anonymous_) {
    bool unnamed = false;
    if (OutputTrouble trouble = link(unnamed, known ? &made : nullptr); unnamed) {
      // A file system that makes files without a name but will not name
      // them (one without hard links, /proc not answering): the hidden file
      // after all, which says what that file system says.
      if (OutputTrouble named = nameInstead(made, known); named) return named;
    } else if (trouble) {
      return trouble;
    }
  } else {
    const int fd = std::exchange(fd_, -1);
    if (const int error = io::closeDescriptor(fd); error != 0) return OutputTrouble::host(error);
    // The rename itself makes the last checks: a new file takes only a name
    // nothing has (a source moved or linked there meanwhile stays), and
    // what an exchange brings out must be the file checked before writing.
    if (OutputTrouble trouble = replaced_ ? exchange() : rename(); trouble) return trouble;
  }
  if (known && files_.written != nullptr) files_.written->add(FileId::of(made));
  return {};
}

OutputTrouble AtomicFile::link(bool& unnamed, const struct stat* made) {
  // A close is where a host tells what it could not write back (NFS, FUSE),
  // and the file must stay open to be named: a second descriptor of it is
  // closed first, so that it is told before the file has its name.
  if (closeMayTell(folder_)) {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return OutputTrouble::host(errno);
    if (const int error = io::closeDescriptor(copy); error != 0) return OutputTrouble::host(error);
  }
  // The link takes only a name nothing has: a file moved or linked there
  // meanwhile stays, as with RENAME_NOREPLACE. By its descriptor, nothing
  // but this very file can be given the name.
  if (linksByDescriptor) {
    if (::linkat(fd_, "", folderFd(), name_.c_str(), AT_EMPTY_PATH) == 0) return named();
    if (errno == EEXIST) return {OutputTrouble::Kind::Appeared, 0, {}, false};
    // Whatever else it was, the link through /proc says it again if it
    // holds for any link.
    linksByDescriptor = false;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, path, folderFd(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return {OutputTrouble::Kind::Appeared, 0, {}, false};
    // No /proc here (a chroot, a container without it): not looked for again.
    if (errno == ENOENT) procLeadsToFiles = false;
    unnamed = true;
    return OutputTrouble::host(errno);
  }
  // The name must hold this very file: a /proc that is no procfs (a build
  // root's own folder) can lead the link to another file. Then that name
  // goes again and the hidden file serves, for the rest of the call too.
  // Nothing short of this look tells: a /proc whose "self" leads into a
  // procfs elsewhere says procfs to statfs, and names another process's
  // file.
  struct stat there {};
  const bool looked = made != nullptr;
  const bool found = looked && ::fstatat(folderFd(), name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (looked && (!found || FileId::of(there) != FileId::of(*made))) {
    if (found) ::unlinkat(folderFd(), name_.c_str(), 0);
    procLeadsToFiles = false;
    unnamed = true;
    return OutputTrouble::host(ENOENT);
  }
  return named();
}

OutputTrouble AtomicFile::named() {
  anonymous_ = false;
  // In place now: the host has said what it had to say (at the first close,
  // where a close tells anything), and the descriptor is gone whatever this
  // one says.
  io::closeDescriptor(std::exchange(fd_, -1));
  return {};
}

OutputTrouble AtomicFile::nameInstead(struct stat& made, bool& known) {
  const Descriptor anonymous(std::exchange(fd_, -1));
  anonymous_ = false;
  if (const int error = createTemporary(0666); error != 0) return OutputTrouble::host(error);
  constexpr std::size_t kBlock = 1 << 16;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (off_t at = 0;;) {
    const ssize_t n = io::restarting([&] { return ::pread(anonymous.get(), block.get(), kBlock, at); });
    if (n < 0) return OutputTrouble::host(errno);
    if (n == 0) break;
    const std::string_view bytes(block.get(), static_cast<std::size_t>(n));
    if (const int error = io::writeAll(fd_, bytes, {io::OnEnding::Stop, {}}, nullptr); error != 0) {
      return OutputTrouble::host(error);
    }
    at += n;
  }
  // On disk before it has its name, as the file without one was.
  if (OutputTrouble trouble = syncData()) return trouble;
  known = known && ::fstat(fd_, &made) == 0;
  if (const int error = io::closeDescriptor(std::exchange(fd_, -1)); error != 0) return OutputTrouble::host(error);
  return rename();
}

OutputTrouble AtomicFile::rename() {
  struct stat st {};
  if (::renameat2(folderFd(), temporary_.c_str(), folderFd(), name_.c_str(), RENAME_NOREPLACE) == 0) {
    temporary_.clear();
    return {};
  }
  if (errno == EEXIST) return {OutputTrouble::Kind::Appeared, 0, {}, false};
  if (errno != EINVAL) return OutputTrouble::host(errno);
  // A file system without the flag: the plain rename, checked just before.
  if (::fstatat(folderFd(), name_.c_str(), &st, 0) == 0) {
    if (const auto source = sourceTrouble(FileId::of(st), OutputTrouble::Kind::BecameSource)) return *source;
  }
  if (::fstatat(folderFd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return {OutputTrouble::Kind::Appeared, 0, {}, false};
  }
  if (::renameat(folderFd(), temporary_.c_str(), folderFd(), name_.c_str()) != 0) return OutputTrouble::host(errno);
  temporary_.clear();
  return {};
}

OutputTrouble AtomicFile::exchange() {
  const int folder = folderFd();
  if (::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL) return OutputTrouble::host(errno);
    // A file system without the flag: the plain rename, once the name is
    // seen to hold the very file checked before writing.
    struct stat st {};
    if (::fstatat(folder, name_.c_str(), &st, 0) == 0) {
      if (const auto source = sourceTrouble(FileId::of(st), OutputTrouble::Kind::BecameSource)) return *source;
    }
    if (::fstatat(folder, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || FileId::of(st) != *replaced_) {
      return {OutputTrouble::Kind::Replaced, 0, {}, false};
    }
    if (files_.replacingAsOpened && FileStamp::of(st) != *files_.replacingAsOpened) {
      return {OutputTrouble::Kind::Written, 0, {}, false};
    }
    if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) return OutputTrouble::host(errno);
    temporary_.clear();
    return {};
  }
  // What came out now has the temporary name: unless it is the file checked
  // before writing, it goes back where it was, and the new text is given up.
  struct stat out {};
  const bool same =
      ::fstatat(folder, temporary_.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && FileId::of(out) == *replaced_;
  if (!same) {
    if (::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
      return OutputTrouble::host(errno);
    }
    if (const auto source = sourceTrouble(FileId::of(out), OutputTrouble::Kind::BecameSource)) return *source;
    return {OutputTrouble::Kind::Replaced, 0, {}, false};
  }
  // -i: a source written to since it was opened (an editor saving in place,
  // a line appended) goes back as it is now; its text is not lost.
  if (files_.replacingAsOpened && FileStamp::of(out) != *files_.replacingAsOpened) {
    if (::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
      return OutputTrouble::host(errno);
    }
    return {OutputTrouble::Kind::Written, 0, {}, false};
  }
  // The old file, under the temporary name, goes.
  if (::unlinkat(folder, temporary_.c_str(), 0) != 0 && errno != ENOENT) return OutputTrouble::host(errno);
  temporary_.clear();
  return {};
}

OutputTrouble AtomicFile::finish() {
  if (OutputTrouble trouble = syncData()) return trouble;
  if (OutputTrouble trouble = putInPlace()) return trouble;
  return syncFolder();
}

int AtomicFile::abandon() {
  closeData();
  if (temporary_.empty()) return 0;
  const int error = ::unlinkat(folderFd(), temporary_.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  if (error == 0) temporary_.clear();
  return error;
}

}  // namespace tarnova::cli
