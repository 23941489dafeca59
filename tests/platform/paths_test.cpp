#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnova {
namespace {

// A folder of its own under the system's temporary folder, removed after.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnova-paths-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(root_); }
  std::string at(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

// The folders made on the way to `path`, as openFolderForWriting records them.
std::vector<MadeFolder> made(const std::string& path) {
  std::vector<MadeFolder> folders;
  Descriptor folder;
  EXPECT_EQ(openFolderForWriting(path, folder, true, false, nullptr, nullptr, &folders), 0) << path;
  return folders;
}

TEST(RemoveIfEmpty, RemovesTheFoldersMadeWhenEmptyAndNothingElse) {
  const Scratch scratch;
  const std::vector<MadeFolder> folders = made(scratch.at("a/b"));
  ASSERT_EQ(folders.size(), 2U);
  EXPECT_EQ(folders[1].name, "b");
  ASSERT_EQ(::mkdir(scratch.at("a/b/c").c_str(), 0777), 0);
  EXPECT_FALSE(removeIfEmpty(folders[1])) << "a folder with something in it";
  ASSERT_EQ(::rmdir(scratch.at("a/b/c").c_str()), 0);
  EXPECT_TRUE(removeIfEmpty(folders[1]));
  EXPECT_TRUE(removeIfEmpty(folders[0]));
  EXPECT_FALSE(std::filesystem::exists(scratch.at("a")));
  EXPECT_EQ(made(scratch.at("a")).size(), 1U);
  EXPECT_TRUE(made(scratch.at("a")).empty()) << "a folder that is there is not made";
}

// A folder removed and made again in its place is another's. On ext4 it
// mostly gets the inode number back, and where the clock is coarse (kernels
// before fine-grained time stamps) the same birth time too: the inode's
// generation tells them apart. The birth time recorded is made the new
// folder's own, as such a clock would give it.
TEST(RemoveIfEmpty, LeavesAFolderMadeAgainInItsPlace) {
  const Scratch scratch;
  int sameInode = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string path = scratch.at("x" + std::to_string(attempt));
    std::vector<MadeFolder> folders = made(path);
    ASSERT_EQ(folders.size(), 1U);
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    EXPECT_FALSE(removeIfEmpty(folders[0])) << path;
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st), 0);
    if (st.stx_ino != folders[0].id.inode || (st.stx_mask & STATX_BTIME) == 0) continue;
    ++sameInode;
    folders[0].madeSeconds = st.stx_btime.tv_sec;
    folders[0].madeNanoseconds = st.stx_btime.tv_nsec;
    EXPECT_FALSE(removeIfEmpty(folders[0])) << path << ": the same inode number and birth time";
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  if (sameInode == 0) GTEST_SKIP() << "no folder made again got the same inode number here";
}

}  // namespace
}  // namespace tarnova
