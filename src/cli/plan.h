#pragma once
// Where each program of a call goes, decided and checked before anything is
// written: the call's sources by identity, the destination of each, and the
// refusals (a destination that is its own or another SOURCE; under -d two
// SOURCEs of one file name).

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/reports.h"
#include "cli/sources.h"

namespace tarnova::cli {

struct Job {
  std::string source;  // as given; "-" is standard input
  Destination destination;
};

struct Plan {
  /// The call's sources that are files of a folder, which no output may replace.
  std::vector<Source> sources;
  std::vector<Job> jobs;
  /// 0, or the status of a call refused before anything was written (the
  /// refusal reported).
  int refused = 0;
};

/// The destination under -d FOLDER of a SOURCE.
std::string destinationIn(const std::string& folder, const std::string& source);

Plan planCall(const Options& options, Reports& reports);

}  // namespace tarnova::cli
