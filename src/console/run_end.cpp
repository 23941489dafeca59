/*
 * Turns an ending into what is seen outside the run: a failure code into its message, and the kind
 * of ending into an exit status. A signal is first sorted into a break or a plain signal ending,
 * which decides how its status is found.
 */
#include "console/run_end.h"

#include <array>
#include <csignal>
#include <utility>

namespace tarnova {

namespace {

constexpr std::array<std::pair<ErrorCode, std::string_view>, 14> kMessages{{
    {ErrorCode::IllegalFunctionCall, "Illegal function call"},
    {ErrorCode::OutOfMemory, "Out of memory"},
    {ErrorCode::OutOfStringSpace, "Out of string space"},
    {ErrorCode::BadFileNumber, "Bad file number"},
    {ErrorCode::FileNotFound, "File not found"},
    {ErrorCode::BadFileMode, "Bad file mode"},
    {ErrorCode::FileAlreadyOpen, "File already open"},
    {ErrorCode::DeviceIOError, "Device I/O Error"},
    {ErrorCode::DiskFull, "Disk full"},
    {ErrorCode::TooManyFiles, "Too many files"},
    {ErrorCode::DeviceUnavailable, "Device Unavailable"},
    {ErrorCode::DiskWriteProtect, "Disk Write Protect"},
    {ErrorCode::DiskNotReady, "Disk not Ready"},
    {ErrorCode::DiskMediaError, "Disk Media Error"},
}};

}  // namespace

std::string_view errorMessage(ErrorCode code) {
  for (const auto& [c, text] : kMessages) {
    if (c == code) return text;
  }
  // Reached for a value not in the table, such as the ErrorCode{} of a HostStatus that did not
  // fail.
  return "Unprintable error";
}

RunEnd RunEnd::forSignal(int signo) { return signo == SIGINT ? brk(signo) : bySignal(signo); }

int exitStatus(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::Complete:
      return 0;
    case RunEnd::Kind::Failure:
    case RunEnd::Kind::Stop:
      return 1;
    case RunEnd::Kind::Break:
      // 128 plus SIGINT's 2, also given when the break came from the end of input and signal is 0.
      return 130;
    case RunEnd::Kind::Signal:
      // SIGTERM, 15, gives 143, as shells report it.
      return 128 + end.signal;
  }
  return 1;
}

}  // namespace tarnova
