#include "cli/output_files.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "console/interrupts.h"
#include "platform/cp437.h"
#include "platform/host_errors.h"

namespace tarnova::cli {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where writing to `path` really goes: what a symbolic link leads to (also a
// link to a file not there yet), or the path itself. `st` gets what is there,
// and `error` 0, or the error number of looking (ENOENT: nothing there).
std::string targetOf(const std::string& path, struct stat& st, int& error) {
  std::string target = path;
  for (int depth = 0; depth < 40; ++depth) {
    error = ::lstat(target.c_str(), &st) == 0 ? 0 : errno;
    if (error != 0 || !S_ISLNK(st.st_mode)) return target;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n <= 0) break;
    const std::string to(link, static_cast<std::size_t>(n));
    target = to.front() == '/' ? to : folderOf(target).append("/").append(to);
  }
  // A link that cannot be read or leads too far: what stat makes of it.
  error = ::stat(target.c_str(), &st) == 0 ? 0 : errno;
  return target;
}

// Paths that name an open descriptor rather than a file of a folder.
bool namesDescriptor(const std::string& path) {
  return path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/", 0) == 0 || path == "/dev/stdout" ||
         path == "/dev/stderr";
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

int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // Cut short by a signal that asks the run to end: that ending, at once.
      if (errno == EINTR && interrupts::pending() == 0) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

struct OutputFiles::Output {
  Handle handle = -1;
  int fd = -1;            // -1: nowhere
  std::string name;       // as given, for reports
  std::string target;     // where it goes
  std::string temporary;  // the temporary file, for a regular output
  bool standardOutput = false;
  bool display = false;  // standard output on a terminal, shown as text
  bool utf8 = false;
  bool pendingReturn = false;  // shown as text: a CR that may end a line
  bool lineOpen = false;       // shown as text: the last line has no end yet
  bool writeFailed = false;
  std::string buffer;  // shown as text: the bytes as the terminal gets them
};

OutputFiles::OutputFiles() = default;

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

int OutputFiles::createTemporary(Output& out, mode_t mode) {
  // Beside the output, so that renaming it into place never crosses file
  // systems; hidden, and never under the output's own name.
  const std::string stem = folderOf(out.target) + "/." + baseOf(out.target) + ".tarnova-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + uniqueSuffix();
    out.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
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
  } else {
    struct stat st {};
    int error = 0;
    out->target = targetOf(name, st, error);
    const bool exists = error == 0;
    if (!exists && error != ENOENT) return refuse(error);
    if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (exists && (!S_ISREG(st.st_mode) || namesDescriptor(name) || namesDescriptor(out->target))) {
      // Not a file of a folder: written as it is.
      const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0);
      out->fd = ::open(name.c_str(), flags);
      if (out->fd < 0) return refuse(errno);
    } else {
      // A new file gets the mode a new file gets (0666 less the umask, as
      // open applies it); a replaced one keeps its own.
      mode_t mode = 0666;
      if (exists) {
        // A file the user may not write is refused, not replaced behind their back.
        const int probe = ::open(out->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return refuse(errno);
        ::close(probe);
        mode = st.st_mode & 07777;
      }
      if (const int error = createTemporary(*out, mode & 0777); error != 0) return refuse(error);
      if (exists && ::fchmod(out->fd, mode) != 0) {
        const int error = errno;
        ::close(out->fd);
        ::unlink(out->temporary.c_str());
        return refuse(error);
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
  if (error == 0 && !out->temporary.empty() && ::rename(out->temporary.c_str(), out->target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    if (!out->temporary.empty()) ::unlink(out->temporary.c_str());
    const HostStatus status = failed(*out, error);
    forget(handle);
    return status;
  }
  forget(handle);
  return HostStatus::done();
}

HostStatus OutputFiles::discard(Handle handle) {
  Output* out = find(handle);
  if (out == nullptr) return HostStatus::failed(ErrorCode::BadFileNumber);
  if (!out->standardOutput && out->fd >= 0) ::close(out->fd);
  if (!out->temporary.empty()) ::unlink(out->temporary.c_str());
  forget(handle);
  return HostStatus::done();
}

}  // namespace tarnova::cli
