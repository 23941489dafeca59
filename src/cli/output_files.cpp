#include "cli/output_files.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/host_errors.h"
#include "platform/io.h"

namespace tarnova::cli {

namespace {

// Follows symbolic links from the name `name` in `folder` to where writing
// really goes (also a link to a file not there yet): `folder` and `name` end
// there, `st` gets what is there and `exists` whether anything is. 0, or the
// host's error number.
int followLinks(Descriptor& folder, std::string& name, struct stat& st, bool& exists) {
  for (int depth = 0; depth < 40; ++depth) {
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      exists = false;
      return 0;
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return 0;
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(folder.get(), name.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return n < 0 ? errno : ENAMETOOLONG;
    const PathParts to = splitPath(std::string(link, static_cast<std::size_t>(n)));
    if (to.name.empty()) return EISDIR;
    Descriptor next;
    if (to.folder.front() == '/') {
      if (const int error = openFolder(to.folder, next); error != 0) return error;
    } else {
      next = Descriptor(::openat(folder.get(), to.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!next.valid()) return errno;
    }
    folder = std::move(next);
    name = to.name;
  }
  return ELOOP;
}

// The descriptor a name stands for (/dev/stdout, /dev/fd/N, /proc/self/fd/N):
// written through a copy of it, so that its offset and append mode are the
// caller's, as the shell opened it.
std::optional<int> descriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string_view digits = std::string_view(path).substr(prefix.size());
    int fd = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return std::nullopt;
}

// Six characters of a temporary file's name, fresh each time.
std::string uniqueSuffix() {
  static std::minstd_rand next = [] {
    std::random_device seed;
    return std::minstd_rand(seed() ^ static_cast<unsigned>(::getpid()));
  }();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[next() % (sizeof kLetters - 1)];
  return suffix;
}

// A signal that asks the run to end ends the write at once: a write it cut
// short (with part of the bytes taken, or none) is not taken up again.
int writeAll(int fd, const char* data, std::size_t size) {
  return io::writeAll(fd, {data, size}, {io::OnEnding::Stop, {}});
}

}  // namespace

struct OutputFiles::Output {
  Handle handle = -1;
  int fd = -1;            // -1: nowhere
  std::string name;       // as given, for reports
  Descriptor folder;      // a regular output's folder
  std::string leaf;       // its name in that folder
  std::string temporary;  // the temporary file's name there
  bool standardOutput = false;
  bool display = false;  // standard output on a terminal, shown as text
  bool utf8 = false;
  bool pendingReturn = false;  // shown as text: a CR that may end a line
  bool lineOpen = false;       // shown as text: the last line has no end yet
  bool writeFailed = false;
  std::string buffer;  // shown as text: the bytes as the terminal gets them
};

OutputFiles::OutputFiles() = default;

bool OutputFiles::isTerminal(const std::string& destination) {
  if (destination == kNowhere) return false;
  if (destination == kStandardOutput) return ::isatty(STDOUT_FILENO) != 0;
  if (const std::optional<int> named = descriptorNamed(destination)) return ::isatty(*named) != 0;
  struct stat st {};
  if (statPath(destination, st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // A device: asked without waiting and without making it ours.
  Descriptor device;
  if (openPath(destination, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, device) != 0) return false;
  return ::isatty(device.get()) != 0;
}

OutputFiles::~OutputFiles() {
  // Whatever is left open here was never finished: nothing half-made stays.
  while (!outputs_.empty()) discard(outputs_.back()->handle);
}

HostStatus OutputFiles::openRead(const std::string&, Handle&) { return HostStatus::failed(ErrorCode::BadFileMode); }

HostStatus OutputFiles::openPrinter(int, Handle&) { return HostStatus::failed(ErrorCode::DeviceUnavailable); }

HostStatus OutputFiles::read(Handle, std::uint8_t*, std::size_t, std::size_t&) {
  return HostStatus::failed(ErrorCode::BadFileMode);
}

bool OutputFiles::sameFile(Handle, const std::string&) { return false; }

OutputFiles::Output* OutputFiles::find(Handle handle) {
  for (auto& out : outputs_) {
    if (out->handle == handle) return out.get();
  }
  return nullptr;
}

HostStatus OutputFiles::failed(Output& out, int error) {
  out.writeFailed = true;
  lastError_ = error;
  lastErrorFile_ = out.name;
  readerGone_ = out.standardOutput && error == EPIPE;
  return hostStatus(HostOperation::Write, error);
}

const OutputFiles::Source* OutputFiles::sourceAmong(std::span<const Source> sources, const FileId& id) {
  for (const Source& source : sources) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

const OutputFiles::Source* OutputFiles::sourceOf(const FileId& id) const { return sourceAmong(sources_, id); }

int OutputFiles::createTemporary(Output& out, mode_t mode) {
  // Beside the output, so that renaming it into place never crosses file
  // systems; hidden, and never under the output's own name. A name near the
  // longest a folder takes is cut short in it.
  constexpr std::string_view kMark = ".tarnova-";
  constexpr std::size_t kSuffix = 6;
  const std::size_t room = NAME_MAX - 1 - kMark.size() - kSuffix;
  std::string stem(1, '.');
  stem.append(out.leaf, 0, room).append(kMark);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + uniqueSuffix();
    out.fd = ::openat(out.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (out.fd >= 0) {
      out.temporary = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

HostStatus OutputFiles::create(const std::string& name, std::span<const Handle>, Handle& handle) {
  auto out = std::make_unique<Output>();
  out->name = name;
  lastMessage_.clear();
  leftBehind_.clear();
  auto refuse = [&](int error) {
    lastError_ = error;
    lastErrorFile_ = name;
    return hostStatus(HostOperation::Create, error);
  };
  if (name == kNowhere) {
    out->handle = nextSink_--;
  } else if (name == kStandardOutput) {
    out->fd = STDOUT_FILENO;
    out->handle = STDOUT_FILENO;
    out->standardOutput = true;
    out->display = ::isatty(STDOUT_FILENO) != 0;
    out->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  } else if (const std::optional<int> named = descriptorNamed(name)) {
    out->fd = ::fcntl(*named, F_DUPFD_CLOEXEC, 3);
    if (out->fd < 0) return refuse(errno);
    out->display = ::isatty(out->fd) != 0;
    out->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  } else {
    const PathParts parts = splitPath(name);
    if (parts.name.empty()) return refuse(EISDIR);
    if (const int error = openFolder(parts.folder, out->folder); error != 0) return refuse(error);
    out->leaf = parts.name;
    struct stat st {};
    bool exists = false;
    if (const int error = followLinks(out->folder, out->leaf, st, exists); error != 0) return refuse(error);
    if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
      // Not a file of a folder: written as it is, and shown as text when it
      // is a terminal. A FIFO waits here for its reader.
      Descriptor direct(::openat(out->folder.get(), out->leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
      if (!direct.valid()) return refuse(errno);
      out->fd = direct.release();
      out->folder = Descriptor();
      out->display = ::isatty(out->fd) != 0;
      out->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    } else {
      // A new file gets the mode a new file gets (0666 less the umask, as
      // open applies it); a replaced one keeps its own.
      mode_t mode = 0666;
      if (exists) {
        if (const Source* source = sourceOf(FileId::of(st)); source != nullptr) {
          lastMessage_ = "is the source " + source->name + ": nothing was written";
          return refuse(EEXIST);
        }
        // A file the user may not write is refused, not replaced behind their back.
        const Descriptor probe(::openat(out->folder.get(), out->leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!probe.valid()) return refuse(errno);
        mode = st.st_mode & 07777;
      }
      if (const int error = createTemporary(*out, mode & 0777); error != 0) return refuse(error);
      if (exists) {
        // Its owner and group stay where the user may keep them (root may,
        // anyone may keep a group of theirs); then its own mode bits.
        if (::fchown(out->fd, st.st_uid, st.st_gid) != 0) {
          if (::fchown(out->fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither: the file becomes the user's, as any new file would.
          }
        }
        if (::fchmod(out->fd, mode) != 0) {
          const int error = errno;
          ::close(out->fd);
          out->fd = -1;
          removeTemporary(*out);
          return refuse(error);
        }
      }
    }
    out->handle = out->fd;
  }
  handle = out->handle;
  outputs_.push_back(std::move(out));
  return HostStatus::done();
}

void OutputFiles::render(Output& out, const std::uint8_t* buffer, std::size_t size) {
  auto glyph = [&out](std::uint8_t b) {
    if (out.utf8) {
      out.buffer.append(kCp437Utf8[b].bytes, kCp437Utf8[b].length);
    } else {
      out.buffer += cp437Ascii(b);
    }
    out.lineOpen = true;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = buffer[i];
    if (out.pendingReturn) {
      out.pendingReturn = false;
      if (b != '\n') glyph('\r');  // a CR that ends no line is a byte like another
    }
    if (b == '\r') {
      out.pendingReturn = true;
    } else if (b == '\n') {
      out.buffer += '\n';
      out.lineOpen = false;
    } else {
      glyph(b);
    }
  }
}

int OutputFiles::flush(Output& out) {
  if (out.fd < 0 || out.buffer.empty()) return 0;
  const int error = writeAll(out.fd, out.buffer.data(), out.buffer.size());
  out.buffer.clear();
  return error;
}

HostStatus OutputFiles::write(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  Output* out = find(handle);
  if (out == nullptr) return HostStatus::failed(ErrorCode::BadFileNumber);
  if (out->fd < 0) return HostStatus::done();
  // The record writer gives large blocks already: they go as they come,
  // shown as text first on a terminal.
  int error = 0;
  if (out->display) {
    render(*out, buffer, size);
    error = flush(*out);
  } else {
    error = writeAll(out->fd, reinterpret_cast<const char*>(buffer), size);
  }
  return error == 0 ? HostStatus::done() : failed(*out, error);
}

void OutputFiles::forget(Handle handle) {
  std::erase_if(outputs_, [handle](const auto& out) { return out->handle == handle; });
}

HostStatus OutputFiles::close(Handle handle) {
  Output* out = find(handle);
  if (out == nullptr) return HostStatus::failed(ErrorCode::BadFileNumber);
  if (out->display && (out->pendingReturn || out->lineOpen)) {
    // Each line on a line of its own, the last one too (a CR ending the
    // program ends its last line).
    out->buffer += '\n';
  }
  // An output a write failed on is incomplete whoever closes it: it is never
  // renamed into place.
  if (out->writeFailed) {
    const HostStatus status = hostStatus(HostOperation::Write, lastError_);
    discard(handle);
    return status;
  }
  int error = flush(*out);
  if (!out->standardOutput && out->fd >= 0 && ::close(out->fd) != 0 && error == 0) error = errno;
  out->fd = -1;
  if (error == 0 && !out->temporary.empty()) {
    // Right before the rename, once more: what the name is now must not be
    // a source of the call (a folder swapped meanwhile, a link made).
    struct stat st {};
    if (::fstatat(out->folder.get(), out->leaf.c_str(), &st, 0) == 0) {
      if (const Source* source = sourceOf(FileId::of(st)); source != nullptr) {
        lastMessage_ = "is the source " + source->name + " now: nothing was written";
        error = EEXIST;
      }
    }
    if (error == 0 &&
        ::renameat(out->folder.get(), out->temporary.c_str(), out->folder.get(), out->leaf.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    removeTemporary(*out);
    const HostStatus status = failed(*out, error);
    forget(handle);
    return status;
  }
  forget(handle);
  return HostStatus::done();
}

void OutputFiles::removeTemporary(Output& out) {
  if (out.temporary.empty()) return;
  if (::unlinkat(out.folder.get(), out.temporary.c_str(), 0) != 0 && errno != ENOENT) {
    leftBehind_ = "the temporary file " + out.temporary + " beside it could not be removed: " + std::strerror(errno);
  }
  out.temporary.clear();
}

HostStatus OutputFiles::discard(Handle handle) {
  Output* out = find(handle);
  if (out == nullptr) return HostStatus::failed(ErrorCode::BadFileNumber);
  if (!out->standardOutput && out->fd >= 0) ::close(out->fd);
  out->fd = -1;
  removeTemporary(*out);
  forget(handle);
  return HostStatus::done();
}

}  // namespace tarnova::cli
