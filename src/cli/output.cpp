#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/atomic_file.h"
#include "cli/direct_output.h"
#include "platform/host_errors.h"

namespace tarnova::cli {

namespace {

// --check's output: what is written goes nowhere.
class NoOutput : public Output {
 public:
  int write(std::string_view) override { return 0; }
  OutputTrouble finish() override { return {}; }
};

// A path: a file of a folder (or what its links lead to) is made whole by
// an AtomicFile; anything else is written directly.
std::unique_ptr<Output> openPath(const Destination& destination, const CallFiles& files, const OutputRules& rules,
                                 OutputTrouble& trouble) {
  const std::string& path = destination.path;
  auto refuse = [&trouble](int error) -> std::unique_ptr<Output> {
    trouble = OutputTrouble::host(error);
    return nullptr;
  };
  if (const std::optional<int> named = destination.within < 0 ? DirectOutput::descriptorNamed(path) : std::nullopt) {
    const int fd = ::fcntl(*named, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return refuse(errno);
    return std::make_unique<DirectOutput>(fd, true, rules.width);
  }
  const PathParts parts = splitPath(path);
  if (parts.name.empty()) return refuse(EISDIR);
  // The folder the call holds open, which the folders made for this output
  // have just found the path still leads to (a folder swapped for another
  // or for a link meanwhile is made or walked to again there). A name not
  // there yet is made in it at once; anything else is looked at from a
  // descriptor of its own, as a link may lead elsewhere.
  const HeldFolder* held = files.held;
  if (held != nullptr && (!held->folder || destination.within >= 0 || held->path != parts.folder)) held = nullptr;
  if (held != nullptr) {
    struct stat st {};
    if (::fstatat(held->folder->get(), parts.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return refuse(errno);
      return AtomicFile::create(held->folder, parts.name, nullptr, files, rules, trouble);
    }
  }
  Descriptor folder;
  if (held != nullptr) {
    folder = Descriptor(::fcntl(held->folder->get(), F_DUPFD_CLOEXEC, 3));
    if (!folder.valid()) return refuse(errno);
  } else if (destination.within >= 0) {
    // The very folder the walk found the file in, not its path again.
    folder = Descriptor(::fcntl(destination.within, F_DUPFD_CLOEXEC, 3));
    if (!folder.valid()) return refuse(errno);
  } else if (const int error = openFolderForWriting(parts.folder, folder); error != 0) {
    return refuse(error);
  }
  std::string name = parts.name;
  struct stat st {};
  bool exists = false;
  if (const int error = followLinksAt(folder, name, st, exists); error != 0) return refuse(error);
  if (exists && S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // Not a file of a folder: written as it is, and shown as text when it is
    // a terminal. A FIFO waits here for its reader.
    Descriptor direct;
    if (const int error = openForWriting(folder, name, O_NOCTTY, 0, direct, st, exists); error != 0) {
      return refuse(error);
    }
    return std::make_unique<DirectOutput>(direct.release(), true, rules.width);
  }
  return AtomicFile::create(std::move(folder), name, exists ? &st : nullptr, files, rules, trouble);
}

}  // namespace

std::unique_ptr<Output> openOutput(const Destination& destination, const CallFiles& files, const OutputRules& rules,
                                   OutputTrouble& trouble) {
  switch (destination.kind) {
    case Destination::Kind::Nowhere:
      return std::make_unique<NoOutput>();
    case Destination::Kind::StandardOutput:
      return std::make_unique<DirectOutput>(STDOUT_FILENO, false, rules.width);
    case Destination::Kind::Path:
      break;
  }
  return openPath(destination, files, rules, trouble);
}

HostStatus OutputWriter::create(const std::string&, std::span<const Handle>, Handle& handle) {
  handle = 0;
  return HostStatus::done();
}

HostStatus OutputWriter::write(Handle, const std::uint8_t* buffer, std::size_t size) {
  return hostStatus(HostOperation::Write, output_.write({reinterpret_cast<const char*>(buffer), size}));
}

HostStatus OutputWriter::close(Handle) { return HostStatus::done(); }

}  // namespace tarnova::cli
