#include "cli/atomic_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/io.h"

namespace tarnova::cli {

namespace {

// Six characters of a temporary file's name, fresh each time. Nothing here
// needs to be unguessable: the file is created with O_EXCL, and a name
// someone else holds is only one more try.
std::string uniqueSuffix() {
  static std::uint64_t state = [] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 32) ^
           (static_cast<std::uint64_t>(::getpid()) << 16);
  }();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    // A step of a 64-bit linear congruential generator; its high bits vary most.
    state = state * 6364136223846793005U + 1442695040888963407U;
    c = kLetters[(state >> 33) % (sizeof kLetters - 1)];
  }
  return suffix;
}

}  // namespace

AtomicFile::AtomicFile(Passkey, Descriptor folder, std::string name, std::span<const Source> sources)
    : folder_(std::move(folder)), name_(std::move(name)), sources_(sources) {}

AtomicFile::~AtomicFile() { abandon(); }

std::unique_ptr<AtomicFile> AtomicFile::create(Descriptor folder, const std::string& name, const struct stat* existing,
                                               std::span<const Source> sources, OutputTrouble& trouble) {
  auto file = std::make_unique<AtomicFile>(Passkey{}, std::move(folder), name, sources);
  // A new file gets the mode a new file gets (0666 less the umask, as open
  // applies it); a replaced one keeps its own.
  mode_t mode = 0666;
  if (existing != nullptr) {
    if (const Source* source = sourceAmong(sources, FileId::of(*existing)); source != nullptr) {
      trouble = {OutputTrouble::Kind::IsSource, 0, source->name};
      return nullptr;
    }
    // A file the user may not write is refused, not replaced behind their back.
    const Descriptor probe(::openat(file->folder_.get(), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!probe.valid()) {
      trouble = OutputTrouble::host(errno);
      return nullptr;
    }
    mode = existing->st_mode & 07777;
  }
  if (const int error = file->createTemporary(mode & 0777); error != 0) {
    trouble = OutputTrouble::host(error);
    return nullptr;
  }
  if (existing != nullptr) {
    // Its owner and group stay where the user may keep them (root may,
    // anyone may keep a group of theirs); then its own mode bits.
    if (::fchown(file->fd_, existing->st_uid, existing->st_gid) != 0) {
      if (::fchown(file->fd_, static_cast<uid_t>(-1), existing->st_gid) != 0) {
        // Neither: the file becomes the user's, as any new file would.
      }
    }
    if (::fchmod(file->fd_, mode) != 0) {
      trouble = OutputTrouble::host(errno);
      return nullptr;  // the temporary file goes with it
    }
  }
  return file;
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
    fd_ = ::openat(folder_.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_ = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int AtomicFile::write(std::string_view bytes) {
  // A signal that asks the run to end ends a write it cut short: the file
  // will be removed anyway.
  return io::writeAll(fd_, bytes, {io::OnEnding::Stop, {}});
}

void AtomicFile::closeData() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OutputTrouble AtomicFile::finish() {
  const int fd = fd_;
  fd_ = -1;
  if (const int error = io::closeDescriptor(fd); error != 0) return OutputTrouble::host(error);
  // Right before the rename, once more: what the name is now must not be a
  // source of the call (a folder swapped meanwhile, a link made).
  struct stat st {};
  if (::fstatat(folder_.get(), name_.c_str(), &st, 0) == 0) {
    if (const Source* source = sourceAmong(sources_, FileId::of(st)); source != nullptr) {
      return {OutputTrouble::Kind::BecameSource, 0, source->name};
    }
  }
  if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
    return OutputTrouble::host(errno);
  }
  temporary_.clear();
  return {};
}

int AtomicFile::abandon() {
  closeData();
  if (temporary_.empty()) return 0;
  const int error = ::unlinkat(folder_.get(), temporary_.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  if (error == 0) temporary_.clear();
  return error;
}

}  // namespace tarnova::cli
