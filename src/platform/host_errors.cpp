/*
 * Turns the errno value of a host call into the status the run acts on. hostStatus sorts out
 * success and interruption first and hands the rest to hostErrorCode, which looks the number up in
 * a constant table with one row per errno value and one column per operation. The same number can
 * therefore end differently: ENOENT is FileNotFound when opening for reading but TooManyFiles when
 * creating.
 */
#include "platform/host_errors.h"

#include <array>
#include <cerrno>

namespace tarnova {

namespace {

using E = ErrorCode;

// The row's errno value is the search key; a second row for the same value would never be reached.
struct HostErrorRow {
  int error;
  // One code per operation, in the order of HostOperation.
  std::array<ErrorCode, 5> codes;
};

//                       error         openRead              create               read                  write close
constexpr HostErrorRow kRows[] = {
    {ENOSPC, {E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull}},
    {EDQUOT, {E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull}},
    {EFBIG, {E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull, E::DiskFull}},
    {EROFS, {E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect}},
    {EACCES, {E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect}},
    {EPERM, {E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect, E::DiskWriteProtect}},
    {ENXIO, {E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady}},
    {ENODEV, {E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady}},
    {ENOMEDIUM, {E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady}},
    {ETIMEDOUT, {E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady, E::DiskNotReady}},
    {EIO, {E::DiskMediaError, E::DiskMediaError, E::DiskMediaError, E::DiskMediaError, E::DiskMediaError}},
    {ENOENT, {E::FileNotFound, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
    {EISDIR, {E::FileNotFound, E::TooManyFiles, E::FileNotFound, E::DeviceIOError, E::DeviceIOError}},
    {ENOTDIR, {E::FileNotFound, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
    {ELOOP, {E::FileNotFound, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
    {ENAMETOOLONG, {E::FileNotFound, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
    {EMFILE, {E::TooManyFiles, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
    {ENFILE, {E::TooManyFiles, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError, E::DeviceIOError}},
};

// Any error not in the table: a disk fault when reading, "cannot be created"
// when creating, a device error when writing or closing.
constexpr std::array<ErrorCode, 5> kOtherwise{E::DiskMediaError, E::TooManyFiles, E::DiskMediaError, E::DeviceIOError,
                                              E::DeviceIOError};

}  // namespace

ErrorCode hostErrorCode(HostOperation operation, int error) {
  // The enumerator's value is the column index, so reordering HostOperation shifts the meaning of
  // each row and of kOtherwise, and a sixth operation would index past the five codes.
  const auto column = static_cast<std::size_t>(operation);
  for (const HostErrorRow& row : kRows) {
    if (row.error == error) return row.codes[column];
  }
  return kOtherwise[column];
}

HostStatus hostStatus(HostOperation operation, int error) {
  if (error == 0) return HostStatus::done();
  // EINTR has no row, so without this test an interrupted read would come out as DiskMediaError,
  // and callers that ask wasInterrupted() could not end the run by its signal.
  if (error == EINTR) return HostStatus::interrupted();
  // The errno value travels along with the code, since several values share one code.
  return HostStatus::failed(hostErrorCode(operation, error), error);
}

}  // namespace tarnova
