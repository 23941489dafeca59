#pragma once
// One program edited on the command line: its source read in large blocks
// and fed to the line builder, its output written by the record writer, and
// the run ended through the console's one ending path, as a dialogue run is;
// only here an ending other than completion gives the output up instead of
// keeping a partial one. What went wrong is told in the command line's own
// words (cli/reports.h).

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_files.h"
#include "cli/reports.h"

namespace tarnova::cli {

/// How one program went.
struct EditOutcome {
  bool ok = false;  // edited (--check: no problem)
  int signal = 0;   // a signal ended it: the call ends too
};

/// Edits `source` ("-": standard input) to `destination` (a path,
/// OutputFiles::kStandardOutput, or OutputFiles::kNowhere for --check),
/// never writing over one of `sources`, the call's sources.
EditOutcome editProgram(const Options& options, const std::string& source, const std::string& destination,
                        const std::vector<OutputFiles::Source>& sources, Reports& reports);

}  // namespace tarnova::cli
