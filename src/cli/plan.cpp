#include "cli/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

#include "cli/folder_walk.h"
#include "platform/paths.h"

namespace tarnova::cli {

namespace {

constexpr int kUsageStatus = 2;

// The file a path is, if it is a file of a folder: only those can be
// written over.
std::optional<FileId> regularFileAt(const std::string& path) {
  struct stat st {};
  if (statPath(path, st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId::of(st);
}

// The same for a standard stream.
std::optional<FileId> regularFileOn(int descriptor) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId::of(st);
}

std::optional<CallSources::Name> sourceNamed(const CallSources& sources, const std::optional<FileId>& id) {
  return id ? sources.nameOf(*id) : std::nullopt;
}

// --parents keeps a SOURCE's path beneath FOLDER: only a path that stays
// beneath it.
bool staysBeneath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (path.compare(start, end - start, "..") == 0) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

std::string destinationIn(const std::string& folder, const std::string& tail) {
  // The tail's names only, so that a//B.BAS, ./a/B.BAS and a/./B.BAS are
  // seen to go to one destination.
  std::string path = folder;
  for (std::size_t start = 0; start < tail.size();) {
    std::size_t slash = tail.find('/', start);
    if (slash == std::string::npos) slash = tail.size();
    const std::string_view name(tail.data() + start, slash - start);
    if (!name.empty() && name != ".") {
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(name);
    }
    start = slash + 1;
  }
  return path;
}

std::string destinationOf(const Options& options, const std::string& source) {
  return destinationIn(*options.directory, options.parents ? source : baseName(source));
}

Plan planCall(const Options& options, Reports& reports) {
  Plan plan;
  bool anyFolder = false;
  for (const std::string& source : options.sources) {
    struct stat st {};
    const bool input = source == "-";
    const bool seen = input ? ::fstat(STDIN_FILENO, &st) == 0 : !source.empty() && statPath(source, st) == 0;
    const bool folder = !input && seen && S_ISDIR(st.st_mode);
    anyFolder = anyFolder || folder;
    plan.operands.push_back({source, folder, seen && S_ISREG(st.st_mode)});
    if (seen && S_ISREG(st.st_mode)) plan.sources.addNamed(FileId::of(st), input ? "standard input" : source);
  }
  if (anyFolder && !options.directory && !options.check && !options.inPlace) {
    reports.usage("a folder SOURCE needs -d FOLDER, -i, --check or --lint");
    plan.refused = kUsageStatus;
    return plan;
  }
  if (options.parents) {
    for (const Operand& operand : plan.operands) {
      if (!operand.folder && !staysBeneath(operand.source)) {
        reports.usage("--parents takes a relative path without '..', not '" + operand.source + "'");
        plan.refused = kUsageStatus;
        return plan;
      }
    }
  }
  // --check writes nothing, and needs no destination; -i writes each SOURCE
  // over itself.
  if (options.check || options.inPlace) return plan;

  if (!options.directory) {
    const Destination destination =
        options.output && *options.output != "-" ? Destination::at(*options.output) : Destination::standardOutput();
    const std::optional<FileId> id = destination.kind == Destination::Kind::StandardOutput
                                         ? regularFileOn(STDOUT_FILENO)
                                         : regularFileAt(destination.path);
    if (sourceNamed(plan.sources, id)) {
      reports.outputIsSource(destination);
      plan.refused = 1;
    }
    return plan;
  }

  // Under -d, every destination before anything is written: the files of
  // the folder SOURCEs are walked once for their identities (no output may
  // replace one) and, where several SOURCEs share FOLDER, for their
  // destinations too.
  const std::string& folder = *options.directory;
  const bool shared = plan.operands.size() > 1 && anyFolder;
  // In a FOLDER not there yet, no destination is there either.
  struct stat folderStat {};
  const bool folderThere = statPath(folder, folderStat) == 0;
  std::map<std::string, std::string> takenBy;
  bool clash = false;
  auto destined = [&](const std::string& source, const std::string& destination) {
    if (const auto [at, fresh] = takenBy.emplace(destination, source); !fresh) {
      reports.destinationsClash(at->second, source, destination);
      clash = true;
    }
  };
  for (const Operand& operand : plan.operands) {
    if (!operand.folder) {
      const std::string destination = destinationOf(options, operand.source);
      destined(operand.source, destination);
      if (const auto over = folderThere ? sourceNamed(plan.sources, regularFileAt(destination)) : std::nullopt) {
        // Its own source, or another of the call (through a link, say).
        reports.destinationIsSource(operand.source, destination, over->name);
        clash = true;
      }
      continue;
    }
    FolderWalk walk;
    walk.file = [&](const FolderWalk::Found& found) {
      plan.sources.addFound(FileId::of(found.st), operand.source);
      const std::string destination = destinationIn(folder, found.relative);
      if (shared) destined(found.path, destination);
      // A destination that is this very file (a hard link of it in FOLDER)
      // or a source found before it: refused before anything is written.
      const std::optional<FileId> there = folderThere ? regularFileAt(destination) : std::nullopt;
      if (const auto over = sourceNamed(plan.sources, there)) {
        reports.destinationIsSource(found.path, destination, *there == FileId::of(found.st) ? found.path : over->name);
        clash = true;
      }
      return true;
    };
    walk.unreadable = [](const std::string&, int) {};  // told when the folder is walked for its programs
    walkFolder(operand.source, walk);
  }
  if (clash) {
    reports.usage("nothing was written");
    plan.refused = kUsageStatus;
  }
  return plan;
}

bool forEachJob(const Plan& plan, const Options& options, Reports& reports, const std::function<bool(const Job&)>& job,
                const std::function<bool(const FileId&)>& skip, bool& trouble,
                const std::function<bool()>& beforeReport) {
  bool stopped = false;
  auto mayReport = [&] {
    if (!stopped && beforeReport && !beforeReport()) stopped = true;
    return !stopped;
  };
  for (const Operand& operand : plan.operands) {
    if (!operand.folder) {
      Destination destination = Destination::nowhere();
      if (options.inPlace) {
        destination = Destination::at(operand.source);
      } else if (!options.check) {
        destination = options.directory ? Destination::at(destinationOf(options, operand.source))
                      : options.output && *options.output != "-" ? Destination::at(*options.output)
                                                                 : Destination::standardOutput();
      }
      if (!job({operand.source, destination, std::nullopt, !operand.regular})) return false;
      continue;
    }
    std::size_t programs = 0;
    FolderWalk walk;
    walk.file = [&](const FolderWalk::Found& found) {
      ++programs;
      const Destination destination = options.inPlace ? Destination::in(found.folder, found.path)
                                      : options.check
                                          ? Destination::nowhere()
                                          : Destination::at(destinationIn(*options.directory, found.relative));
      return !stopped && job({found.path, destination, FoundAt{found.folder, found.name, FileId::of(found.st)}, false,
                              found.foldersOpen});
    };
    walk.unreadable = [&](const std::string& path, int error) {
      if (!mayReport()) return;
      reports.hostProblem(path, error);
      trouble = true;
    };
    walk.skip = skip;
    if (!walkFolder(operand.source, walk) || stopped) return false;
    if (programs == 0) {
      if (!mayReport()) return false;
      reports.noPrograms(operand.source);
    }
  }
  return true;
}

}  // namespace tarnova::cli
