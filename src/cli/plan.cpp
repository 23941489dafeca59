#include "cli/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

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

const Source* sourceAmong(const std::vector<Source>& sources, const std::optional<FileId>& id) {
  return id ? cli::sourceAmong(sources, *id) : nullptr;
}

}  // namespace

std::string destinationIn(const std::string& folder, const std::string& source) {
  return folder + (folder.back() == '/' ? "" : "/") + baseName(source);
}

Plan planCall(const Options& options, Reports& reports) {
  Plan plan;
  for (const std::string& source : options.sources) {
    const bool input = source == "-";
    if (const auto id = input ? regularFileOn(STDIN_FILENO) : regularFileAt(source)) {
      plan.sources.push_back({*id, input ? "standard input" : source});
    }
  }

  if (options.check) {
    for (const std::string& source : options.sources) plan.jobs.push_back({source, Destination::nowhere()});
    return plan;
  }

  if (!options.directory) {
    const Destination destination =
        options.output && *options.output != "-" ? Destination::at(*options.output) : Destination::standardOutput();
    const std::optional<FileId> id = destination.kind == Destination::Kind::StandardOutput
                                         ? regularFileOn(STDOUT_FILENO)
                                         : regularFileAt(destination.path);
    if (sourceAmong(plan.sources, id) != nullptr) {
      reports.outputIsSource(destination);
      plan.refused = 1;
      return plan;
    }
    plan.jobs.push_back({options.sources.front(), destination});
    return plan;
  }

  // Under -d, every destination before anything is written.
  const std::string& folder = *options.directory;
  std::map<std::string, std::string> takenBy;
  bool clash = false;
  for (const std::string& source : options.sources) {
    const std::string destination = destinationIn(folder, source);
    if (const auto [at, fresh] = takenBy.emplace(destination, source); !fresh) {
      reports.destinationsClash(at->second, source, destination);
      clash = true;
    } else if (const Source* over = sourceAmong(plan.sources, regularFileAt(destination))) {
      // Its own source, or another of the call (through a link, say).
      reports.destinationIsSource(source, destination, over->name);
      clash = true;
    }
    plan.jobs.push_back({source, Destination::at(destination)});
  }
  if (clash) {
    reports.usage("nothing was written");
    plan.refused = kUsageStatus;
    return plan;
  }
  if (const int error = makeFolders(folder); error != 0) {
    reports.hostProblem(folder, error);
    plan.refused = 1;
  }
  return plan;
}

}  // namespace tarnova::cli
