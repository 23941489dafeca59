#pragma once
// Where each program of a call goes, decided and checked before anything is
// written: the call's sources by identity, what each operand is (a file, or
// a folder whose tree is walked), the destination of each program, and the
// refusals (a destination that is its own or another SOURCE; under -d two
// SOURCEs that would reach one destination; a folder without -d, -i,
// --check or --lint).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/call_files.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/reports.h"
#include "cli/source_reader.h"

namespace tarnova::cli {

struct Job {
  std::string source;  // as given, or as found beneath a folder SOURCE; "-" is standard input
  Destination destination;
  std::optional<FoundAt> found;  // found beneath a folder SOURCE
  /// Not a file of a folder when the call was planned: opening or reading it
  /// may wait (a FIFO, a terminal, standard input).
  bool mayWait = false;
  /// The folders a walk holds open while the job runs (found beneath a
  /// folder SOURCE).
  std::size_t foldersOpen = 0;
};

struct Operand {
  std::string source;
  bool folder = false;
  bool regular = false;  // a file of a folder
};

struct Plan {
  std::vector<Operand> operands;
  /// The call's sources, which no output may replace.
  CallSources sources;
  /// 0, or the status of a call refused before anything was written (the
  /// refusal reported).
  int refused = 0;
};

/// The destination under -d FOLDER of a file SOURCE (its file name, or with
/// --parents its path as given), or of a file found beneath a folder SOURCE
/// (its path relative to that SOURCE).
std::string destinationIn(const std::string& folder, const std::string& tail);
std::string destinationOf(const Options& options, const std::string& source);

Plan planCall(const Options& options, Reports& reports);

/// Each program of the call, one at a time: a folder SOURCE is walked as its
/// programs are edited, never held whole. `job` returns false to stop (a
/// signal); `skip` tells the output folder, where it lies inside a folder
/// SOURCE. `beforeReport`, if any, comes before the walk says anything of its
/// own (a folder it cannot read, a folder SOURCE without programs), so that
/// what the programs before have to say comes first; false stops the work
/// there, with nothing more said. False when stopped.
bool forEachJob(const Plan& plan, const Options& options, Reports& reports, const std::function<bool(const Job&)>& job,
                const std::function<bool(const FileId&)>& skip, bool& trouble,
                const std::function<bool()>& beforeReport = {});

}  // namespace tarnova::cli
