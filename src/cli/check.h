#pragma once
// --check: a program read and edited as an edit would, writing nothing.
// Each line that cannot be edited is reported as a problem on standard
// output, judged as the edit would judge it after the lines before it, and
// the check goes on with the next line; so is each line the edit would take
// past --max-line.

#include <span>
#include <string>

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/program_run.h"
#include "cli/reports.h"

namespace tarnova::cli {

/// Checks `source` ("-": standard input). `outputFailed` is set when the
/// problems could not be written to standard output: the call stops.
EditOutcome checkProgram(const Options& options, const Job& job, Reports& reports, bool& outputFailed);

}  // namespace tarnova::cli
