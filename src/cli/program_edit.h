#pragma once
// One program edited on the command line: its source read in large blocks
// and fed to the line builder, its output written by the record writer, the
// run ended through the console's one ending path as a dialogue run is, and
// only then the output put in place, or given up so that nothing half-made
// is left.

#include <functional>
#include <string>

#include "cli/commit_group.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/plan.h"
#include "cli/program_run.h"
#include "cli/reports.h"

namespace tarnova::cli {

/// Edits `source` ("-": standard input) to `destination`, never writing over
/// the call's `files`. A complete edit's output goes to `group` to be put in
/// place.
/// Edits the job's SOURCE into its destination; `prepare` makes the folders
/// the destination goes into (false: it could not, and said so), once the
/// SOURCE is known to be a program to edit.
EditOutcome editProgram(const Options& options, const Job& job, const CallFiles& files, CommitGroup& group,
                        Reports& reports, const std::function<bool(const Destination&)>& prepare);

}  // namespace tarnova::cli
