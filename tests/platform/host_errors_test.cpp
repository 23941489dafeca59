#include "platform/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnova {
namespace {

using Op = HostOperation;
using E = ErrorCode;

TEST(HostErrors, EachErrorNumberGivesTheCodeOfItsOperation) {
  struct Case {
    int error;
    Op operation;
    ErrorCode code;
  };
  // clang-format off
  const std::vector<Case> cases{
      // A full disk, a quota or a file-size limit is a full disk, whatever was being done.
      {ENOSPC, Op::Write, E::DiskFull}, {EDQUOT, Op::Close, E::DiskFull}, {EFBIG, Op::Write, E::DiskFull},
      {ENOSPC, Op::Create, E::DiskFull},
      {EROFS, Op::Create, E::DiskWriteProtect}, {EACCES, Op::OpenRead, E::DiskWriteProtect},
      {EPERM, Op::Write, E::DiskWriteProtect},
      {ENXIO, Op::Read, E::DiskNotReady}, {ENODEV, Op::Create, E::DiskNotReady},
      {ENOMEDIUM, Op::OpenRead, E::DiskNotReady}, {ETIMEDOUT, Op::Write, E::DiskNotReady},
      {EIO, Op::Read, E::DiskMediaError}, {EIO, Op::Close, E::DiskMediaError},
      // Names that lead nowhere: missing for a source, not creatable for an output.
      {ENOENT, Op::OpenRead, E::FileNotFound}, {ENOENT, Op::Create, E::TooManyFiles},
      {EISDIR, Op::OpenRead, E::FileNotFound}, {EISDIR, Op::Read, E::FileNotFound},
      {EISDIR, Op::Create, E::TooManyFiles}, {ENOTDIR, Op::OpenRead, E::FileNotFound},
      {ELOOP, Op::Create, E::TooManyFiles}, {ENAMETOOLONG, Op::OpenRead, E::FileNotFound},
      {EMFILE, Op::OpenRead, E::TooManyFiles}, {ENFILE, Op::Create, E::TooManyFiles},
      {EMFILE, Op::Write, E::DeviceIOError},
      // Anything else: a media error reading, "too many files" creating, a device error writing.
      {EBADMSG, Op::OpenRead, E::DiskMediaError}, {EBADMSG, Op::Read, E::DiskMediaError},
      {EPIPE, Op::Create, E::TooManyFiles}, {EPIPE, Op::Write, E::DeviceIOError},
      {EPIPE, Op::Close, E::DeviceIOError},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(hostStatus(c.operation, c.error), HostStatus::failed(c.code, c.error))
        << "error " << c.error << " in operation " << static_cast<int>(c.operation);
  }
}

TEST(HostErrors, NoErrorIsDoneAndAnInterruptionIsNoFailure) {
  EXPECT_TRUE(hostStatus(Op::Write, 0).ok());
  EXPECT_TRUE(hostStatus(Op::Read, EINTR).wasInterrupted());
}

}  // namespace
}  // namespace tarnova
