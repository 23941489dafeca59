#include "platform/posix_host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  ASSERT_TRUE(host.create(dir.file("OUT"), out).ok());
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
  ASSERT_TRUE(host.create(dir.file("FULL"), out).ok());
  const std::uint8_t record[128] = {};
  EXPECT_EQ(host.write(out, record, sizeof record), HostStatus::failed(ErrorCode::DiskFull));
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
