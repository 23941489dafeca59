#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_files.h"
#include "cli/paths.h"
#include "cli/program_edit.h"
#include "cli/reports.h"
#include "platform/signals.h"

namespace tarnova::cli {

namespace {

constexpr int kUsageStatus = 2;

std::string baseOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

/// The file a path (or standard input, "-", or standard output) is, if it
/// is a file of a folder: only those can be written over.
std::optional<FileId> regularFile(const std::string& path, int descriptor) {
  struct stat st {};
  const int error = path.empty() ? (::fstat(descriptor, &st) == 0 ? 0 : errno) : statPath(path, st);
  if (error != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId::of(st);
}

const OutputFiles::Source* sourceAmong(const std::vector<OutputFiles::Source>& sources,
                                       const std::optional<FileId>& id) {
  return id ? OutputFiles::sourceAmong(sources, *id) : nullptr;
}

int usage(Reports& reports, const std::string& problem) {
  reports.note("tarnova: " + problem + "\n" + kUsage);
  return kUsageStatus;
}

// The status of text put out with stdio: a standard output that failed is
// said so, as for an edited program; a reader that went away is not.
int shown(Reports& reports) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  if (errno != EPIPE) reports.fileProblem("standard output", std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

int run(int argc, char** argv, const char* version, const StreamsClosed& closed, Reports& reports) {
  const Parsed parsed = parseOptions(argc, argv);
  if (!parsed.options) return usage(reports, parsed.problem);
  const Options& options = *parsed.options;
  const std::string output = options.output.value_or(OutputFiles::kStandardOutput);
  const bool toStandardOutput =
      options.help || options.version || options.check || (!options.directory && output == "-");
  if (closed.output && toStandardOutput) {
    // Nothing could be seen: said so rather than written nowhere.
    reports.fileProblem("standard output", std::strerror(EBADF));
    return 1;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
    return shown(reports);
  }
  if (options.version) {
    std::printf("tarnova %s\n", version);
    return shown(reports);
  }

  // The call's sources, which nothing of the call may write over.
  std::vector<OutputFiles::Source> sources;
  for (const std::string& source : options.sources) {
    const bool input = source == "-";
    if (const auto id = regularFile(input ? std::string() : source, STDIN_FILENO)) {
      sources.push_back({*id, input ? "standard input" : source});
    }
  }

  // Where each program goes, every destination checked before anything is written.
  std::vector<std::string> destinations;
  if (options.check) {
    destinations.assign(options.sources.size(), OutputFiles::kNowhere);
  } else if (options.directory) {
    std::map<std::string, std::string> takenBy;
    bool clash = false;
    for (const std::string& source : options.sources) {
      const std::string& folder = *options.directory;
      const std::string destination = folder + (folder.back() == '/' ? "" : "/") + baseOf(source);
      if (const auto [at, fresh] = takenBy.emplace(destination, source); !fresh) {
        reports.note(std::string("tarnova: ")
                         .append(at->second)
                         .append(" and ")
                         .append(source)
                         .append(" would both be written to ")
                         .append(destination)
                         .append("\n"));
        clash = true;
      } else if (const OutputFiles::Source* over = sourceAmong(sources, regularFile(destination, -1))) {
        // Its own source, or another of the call (through a link, say).
        const bool own = over->name == source;
        reports.note(std::string("tarnova: ")
                         .append(source)
                         .append(" would be written to ")
                         .append(destination)
                         .append(own ? ", the source itself" : ", which is the source " + over->name)
                         .append("\n"));
        clash = true;
      }
      destinations.push_back(destination);
    }
    if (clash) return usage(reports, "nothing was written");
    if (const int error = makeFolders(*options.directory); error != 0) {
      reports.fileProblem(*options.directory, std::strerror(error));
      return 1;
    }
  } else {
    const std::string& destination = output;
    const bool toOutput = destination == OutputFiles::kStandardOutput;
    if (sourceAmong(sources, regularFile(toOutput ? std::string() : destination, STDOUT_FILENO)) != nullptr) {
      reports.fileProblem(toOutput ? "standard output" : destination, "is the source itself: nothing was written");
      return 1;
    }
    destinations.push_back(destination);
  }

  int status = 0;
  for (std::size_t i = 0; i < options.sources.size(); ++i) {
    if (closed.input && options.sources[i] == "-") {
      reports.fileProblem("standard input", std::strerror(EBADF));
      status = 1;
      continue;
    }
    const EditOutcome outcome = editProgram(options, options.sources[i], destinations[i], sources, reports);
    const bool problemsWritten = reports.flush();
    // A signal ends the call; what was finished stays, the program it came
    // at has left nothing behind.
    if (outcome.signal != 0) dieOf(outcome.signal);
    if (!outcome.ok) status = 1;
    if (!problemsWritten) {
      // --check could not write its problems: the work stops at once.
      if (reports.outputError() != 0) reports.fileProblem("standard output", std::strerror(reports.outputError()));
      return 1;
    }
  }
  return status;
}

}  // namespace

int runCommandLine(int argc, char** argv, const char* version, const StreamsClosed& closed) {
  Reports reports;
  const int status = run(argc, argv, version, closed, reports);
  reports.flush();
  return status;
}

}  // namespace tarnova::cli
