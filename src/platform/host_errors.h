#pragma once
// The one table from the host's error numbers to the run's failure codes.

#include "console/host_files.h"
#include "console/run_end.h"

namespace tarnova {

enum class HostOperation { OpenRead, Create, Read, Write, Close };

/// The failure code for error number `error` met in `operation`.
ErrorCode hostErrorCode(HostOperation operation, int error);

/// What a host call reports for `error`: done for 0; EINTR, which reaches
/// here only when a signal asks the run to end, is that ending.
HostStatus hostStatus(HostOperation operation, int error);

}  // namespace tarnova
