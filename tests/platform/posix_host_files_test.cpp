#include "platform/posix_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnova {
namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnova-host-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

std::string contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PosixHostFiles, HeldBackRecordsAllReachTheFileAndNoSpaceIsLeftReserved) {
  TempDir dir;
  PosixHostFiles host;
  HostFiles::Handle out = -1;
  ASSERT_TRUE(host.create(dir.file("OUT"), {}, out).ok());
  std::string expected;
  for (int record = 0; record < 3000; ++record) {  // several write blocks
    std::string bytes(128, static_cast<char>('a' + record % 26));
    expected += bytes;
    ASSERT_TRUE(host.write(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).ok());
  }
  ASSERT_TRUE(host.close(out).ok());
  EXPECT_EQ(contents(dir.file("OUT")), expected);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
  EXPECT_LT(static_cast<long>(st.st_blocks) * 512, static_cast<long>(expected.size()) + (64 << 10));

  // Read back in records through the read-ahead.
  HostFiles::Handle in = -1;
  ASSERT_TRUE(host.openRead(dir.file("OUT"), in).ok());
  std::string read;
  std::uint8_t record[128];
  std::size_t got = 128;
  while (got == 128) {
    ASSERT_TRUE(host.read(in, record, sizeof record, got).ok());
    read.append(reinterpret_cast<const char*>(record), got);
  }
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(host.close(in).ok());
}

TEST(PosixHostFiles, WhereNoSpaceCanBeReservedTheFirstRecordMeetsTheFullDisk) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/full", dir.file("FULL").c_str()), 0);
  PosixHostFiles host;
  HostFiles::Handle out = -1;
  ASSERT_TRUE(host.create(dir.file("FULL"), {}, out).ok());
  const std::uint8_t record[128] = {};
  EXPECT_EQ(host.write(out, record, sizeof record), HostStatus::failed(ErrorCode::DiskFull, ENOSPC));
  host.close(out);
}

TEST(PosixHostFiles, SameFileSeesThroughLinks) {
  TempDir dir;
  std::ofstream(dir.file("SRC")) << "x";
  ASSERT_EQ(::symlink("SRC", dir.file("SOFT").c_str()), 0);
  ASSERT_EQ(::link(dir.file("SRC").c_str(), dir.file("HARD").c_str()), 0);
  std::ofstream(dir.file("OTHER")) << "x";
  PosixHostFiles host;
  HostFiles::Handle in = -1;
  ASSERT_TRUE(host.openRead(dir.file("SRC"), in).ok());
  EXPECT_TRUE(host.sameFile(in, dir.file("SOFT")));
  EXPECT_TRUE(host.sameFile(in, dir.file("HARD")));
  EXPECT_FALSE(host.sameFile(in, dir.file("OTHER")));
  EXPECT_FALSE(host.sameFile(in, dir.file("MISSING")));
  host.close(in);
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

std::string fileBytes(const std::string& path) { return contents(path); }

TEST(PosixHostFiles, ANameSwitchedToTheSourceBeforeTheOutputOpensLeavesTheSourceWhole) {
  // Another process turns OUT into a link to the source between the run's
  // check of the name and the opening: the host must notice on the file it
  // opened, and change nothing.
  TempDir dir;
  const std::string source(100000, 's');
  std::ofstream(dir.file("SRC"), std::ios::binary) << source;
  PosixHostFiles host;
  HostFiles::Handle in = -1;
  ASSERT_TRUE(host.openRead(dir.file("SRC"), in).ok());
  ASSERT_FALSE(host.sameFile(in, dir.file("OUT")));  // the check by name: OUT is not there yet
  host.beforeCreateOpens = [&] { ASSERT_EQ(::symlink("SRC", dir.file("OUT").c_str()), 0); };
  HostFiles::Handle out = -1;
  const HostFiles::Handle open[] = {in};
  EXPECT_EQ(host.create(dir.file("OUT"), open, out), HostStatus::failed(ErrorCode::FileAlreadyOpen));
  EXPECT_EQ(fileBytes(dir.file("SRC")), source);
  host.close(in);
}

// The same switch where the source is no file of a folder, so that no lock
// refuses the output: the check of identity on the opened file stands alone.
TEST(PosixHostFiles, ANameSwitchedToAFifoOrDeviceSourceIsRefusedByIdentity) {
  for (const bool fifo : {true, false}) {
    TempDir dir;
    int writer = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.file("SRC").c_str(), 0600), 0);
      // Held open both ways, so that neither end of the run waits for the other.
      writer = ::open(dir.file("SRC").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
    } else {
      ASSERT_EQ(::symlink("/dev/zero", dir.file("SRC").c_str()), 0);
    }
    PosixHostFiles host;
    HostFiles::Handle in = -1;
    ASSERT_TRUE(host.openRead(dir.file("SRC"), in).ok());
    ASSERT_FALSE(host.sameFile(in, dir.file("OUT")));
    host.beforeCreateOpens = [&] { ASSERT_EQ(::symlink("SRC", dir.file("OUT").c_str()), 0); };
    HostFiles::Handle out = -1;
    const HostFiles::Handle open[] = {in};
    EXPECT_EQ(host.create(dir.file("OUT"), open, out), HostStatus::failed(ErrorCode::FileAlreadyOpen))
        << (fifo ? "a FIFO" : "a device");
    host.close(in);
    if (writer >= 0) ::close(writer);
  }
}

TEST(PosixHostFiles, AnOutputAnotherRunIsWritingIsLeftToIt) {
  TempDir dir;
  std::ofstream(dir.file("OUT"), std::ios::binary) << "earlier";
  PosixHostFiles first;
  PosixHostFiles second;
  HostFiles::Handle a = -1;
  HostFiles::Handle b = -1;
  ASSERT_TRUE(first.create(dir.file("OUT"), {}, a).ok());
  const std::uint8_t record[128] = {'x'};
  ASSERT_TRUE(first.write(a, record, sizeof record).ok());
  EXPECT_EQ(second.create(dir.file("OUT"), {}, b), HostStatus::failed(ErrorCode::FileAlreadyOpen));
  ASSERT_TRUE(first.close(a).ok());
  EXPECT_EQ(fileBytes(dir.file("OUT")).size(), 128u) << "the second run changed the file";
  // Once the first run has closed it, the file is free again.
  ASSERT_TRUE(second.create(dir.file("OUT"), {}, b).ok());
  second.close(b);
}

TEST(PosixHostFiles, ANameFindsItsFileWhateverItsLetterCase) {
  TempDir dir;
  for (const char* name : {"PROG.BAS", "Two.bas", "TWO.BAS", "exact.bas", "EXACT.BAS"}) {
    std::ofstream(dir.file(name)) << name;
  }
  struct Case {
    const char* typed;
    const char* found;
  };
  const std::vector<Case> cases{
      {"PROG.BAS", "PROG.BAS"},    // as typed
      {"prog.bas", "PROG.BAS"},    // the one file that matches
      {"Prog.Bas", "PROG.BAS"},    //
      {"two.bas", "two.bas"},      // two files match: the name as typed
      {"exact.bas", "exact.bas"},  // a file of exactly that name comes first
      {"EXACT.BAS", "EXACT.BAS"},  //
      {"NEW.BAS", "NEW.BAS"},      // none: as typed
      {"PROG.BA", "PROG.BA"},      // letter case only, nothing else
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosixHostFiles::resolve(dir.file(c.typed)), dir.file(c.found)) << c.typed;
  }
  PosixHostFiles host;
  HostFiles::Handle in = -1;
  ASSERT_TRUE(host.openRead(dir.file("prog.bas"), in).ok());
  EXPECT_TRUE(host.sameFile(in, dir.file("Prog.bas")));
  host.close(in);
}

TEST(PosixHostFiles, HoldsBackAtMostEightKilobytes) {
  TempDir dir;
  PosixHostFiles host;
  HostFiles::Handle out = -1;
  ASSERT_TRUE(host.create(dir.file("OUT"), {}, out).ok());
  const std::uint8_t record[128] = {'r'};
  for (std::size_t records = 1; records <= 500; ++records) {
    ASSERT_TRUE(host.write(out, record, sizeof record).ok());
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
    ASSERT_GE(static_cast<std::size_t>(st.st_size) + PosixHostFiles::kHoldBack, records * 128)
        << "after " << records << " records";
  }
  host.close(out);
}

// The file-size limit (ulimit -f) with SIGXFSZ ignored, as the program runs.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST(PosixHostFiles, TheRecordPastTheFileSizeLimitFailsOnItsOwnWriteAndTheRestStays) {
  TempDir dir;
  const std::size_t limit = 100 * 1024 + 64;  // the 801st record fits only half
  std::string expected;
  {
    const FileSizeLimit fsize(limit);
    PosixHostFiles host;
    HostFiles::Handle out = -1;
    ASSERT_TRUE(host.create(dir.file("OUT"), {}, out).ok());
    for (int r = 0;; ++r) {
      ASSERT_LT(r, 1000) << "the limit never struck";
      const std::string bytes(128, static_cast<char>('a' + r % 26));
      const HostStatus status = host.write(out, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (!status.ok()) {
        EXPECT_EQ(status, HostStatus::failed(ErrorCode::DiskFull, EFBIG));
        EXPECT_EQ(r, 800) << "the failure came at another record than the one past the limit";
        expected += bytes.substr(0, limit % 128);
        break;
      }
      expected += bytes;
    }
    host.close(out);
  }
  // Everything the host accepted stays, nothing reserved is left over.
  EXPECT_EQ(fileBytes(dir.file("OUT")), expected);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
  EXPECT_LE(static_cast<long>(st.st_blocks) * 512, static_cast<long>(limit) + 4096);
}

}  // namespace
}  // namespace tarnova
