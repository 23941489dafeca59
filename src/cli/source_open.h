#pragma once
// A SOURCE opened for an edit or a check, and judged before anything is made
// of it: a program saved in binary form, a FIFO where -i is to write, a file
// a folder walk found that another has since taken the place of, are all
// told here, once for both.

#include <memory>

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/program_run.h"
#include "cli/reports.h"
#include "cli/source_reader.h"

namespace tarnova::cli {

/// The job's SOURCE, open and judged to be text; null when it is not to be
/// read on, with the reason reported and `outcome` saying how it went (a
/// source that cannot be read is trouble; so is one --check cannot judge).
std::unique_ptr<SourceReader> openSource(const Options& options, const Job& job, Reports& reports,
                                         EditOutcome& outcome);

}  // namespace tarnova::cli
