#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_files.h"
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

/// Makes `folder` and the folders above it that are missing; 0 or the error number.
int makeFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = folder.find_last_not_of('/') == std::string::npos
                                ? std::string::npos
                                : folder.rfind('/', folder.find_last_not_of('/'));
  if (slash != std::string::npos && slash != 0) {
    if (const int error = makeFolder(folder.substr(0, slash)); error != 0) return error;
  }
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

/// Whether two paths (or standard input, "-") are the same file.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const bool haveFirst = a == "-" ? ::fstat(STDIN_FILENO, &first) == 0 : ::stat(a.c_str(), &first) == 0;
  const bool haveSecond = b == "-" ? ::fstat(STDOUT_FILENO, &second) == 0 : ::stat(b.c_str(), &second) == 0;
  return haveFirst && haveSecond && first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
         S_ISREG(first.st_mode);
}

int usage(Reports& reports, const std::string& problem) {
  reports.note("tarnova: " + problem + "\n" + kUsage);
  return kUsageStatus;
}

int run(int argc, char** argv, const char* version, Reports& reports) {
  const Parsed parsed = parseOptions(argc, argv);
  if (!parsed.options) return usage(reports, parsed.problem);
  const Options& options = *parsed.options;
  if (options.help) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("tarnova %s\n", version);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  // Where each program goes, every destination checked before anything is written.
  std::vector<std::string> destinations;
  if (options.check) {
    destinations.assign(options.sources.size(), OutputFiles::kNowhere);
  } else if (options.directory) {
    std::map<std::string, std::string> takenBy;
    bool clash = false;
    for (const std::string& source : options.sources) {
      const std::string destination = *options.directory + "/" + baseOf(source);
      if (const auto [at, fresh] = takenBy.emplace(destination, source); !fresh) {
        reports.note(std::string("tarnova: ")
                         .append(at->second)
                         .append(" and ")
                         .append(source)
                         .append(" would both be written to ")
                         .append(destination)
                         .append("\n"));
        clash = true;
      } else if (sameFile(source, destination)) {
        reports.note(std::string("tarnova: ")
                         .append(source)
                         .append(" would be written to ")
                         .append(destination)
                         .append(", the source itself\n"));
        clash = true;
      }
      destinations.push_back(destination);
    }
    if (clash) return usage(reports, "nothing was written");
    if (const int error = makeFolder(*options.directory); error != 0) {
      reports.fileProblem(*options.directory, std::strerror(error));
      return 1;
    }
  } else {
    const std::string output = options.output.value_or(OutputFiles::kStandardOutput);
    const std::string destination = output == "-" ? OutputFiles::kStandardOutput : output;
    if (sameFile(options.sources.front(), destination)) {
      reports.fileProblem(destination == OutputFiles::kStandardOutput ? "standard output" : destination,
                          "is the source itself: nothing was written");
      return 1;
    }
    destinations.push_back(destination);
  }

  int status = 0;
  for (std::size_t i = 0; i < options.sources.size(); ++i) {
    const EditOutcome outcome = editProgram(options, options.sources[i], destinations[i], reports);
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
    if (outcome.outputFailed) break;  // standard output failed: the work stops at once
  }
  return status;
}

}  // namespace

int runCommandLine(int argc, char** argv, const char* version) {
  Reports reports;
  const int status = run(argc, argv, version, reports);
  reports.flush();
  return status;
}

}  // namespace tarnova::cli
