#pragma once
// The one table from host error numbers to the run's failure codes.

#include "console/run_end.h"

namespace tarnova {

enum class HostOperation { OpenRead, Create, Read, Write, Close };

ErrorCode hostErrorCode(HostOperation operation, int error);

}  // namespace tarnova
