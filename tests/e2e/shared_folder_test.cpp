// Outputs in a sticky folder others may write (as /tmp is), whatever the
// kernel's own protections are set to: another user's link is not followed,
// another user's file or FIFO is not written, for root and for an ordinary
// caller alike, by the command line and by the dialogue. A link of the
// caller's own, or of the folder's owner, is followed as ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

constexpr uid_t kAttacker = 65534;  // nobody
constexpr uid_t kOrdinary = 4321;   // an ordinary caller

const std::string kSource = "10 PRINT \"HELLO\"" + kCRLF;
const std::string kVictim = "the victim's own text";

// Runs `make` as `uid` in a child process, as another user would.
void asUser(uid_t uid, const std::function<void()>& make) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
    make();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "making the other user's files failed";
}

struct SharedSetup {
  ScratchDir dir;
  std::string shared;  // the sticky folder, 1777, owned by root as /tmp is
  std::string home;    // the caller's own folder, with its victim file

  explicit SharedSetup(uid_t caller) {
    ::chmod(dir.path().c_str(), 0755);
    shared = dir.file("shared");
    home = dir.file("home");
    EXPECT_EQ(::mkdir(shared.c_str(), 0777), 0);
    EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
    EXPECT_EQ(::mkdir(home.c_str(), 0755), 0);
    dir.write("home/S.BAS", kSource);
    dir.write("home/victim.bas", kVictim);
    dir.write("home/mine.bas", "old");
    for (const char* name : {"home", "home/S.BAS", "home/victim.bas", "home/mine.bas"}) {
      EXPECT_EQ(::chown(dir.file(name).c_str(), caller, caller), 0);
    }
    const std::string victim = dir.file("home/victim.bas");
    asUser(kAttacker, [&] {
      if (::symlink(victim.c_str(), (shared + "/evil_link.bas").c_str()) != 0) ::_exit(3);
      if (::symlink(victim.c_str(), (shared + "/evil.bas").c_str()) != 0) ::_exit(3);
      const int fd = ::open((shared + "/theirs.bas").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || ::write(fd, "theirs", 6) != 6) ::_exit(4);
      ::close(fd);
      ::fchmod(::open((shared + "/theirs.bas").c_str(), O_RDONLY), 0666);
      if (::mkfifo((shared + "/fifo.bas").c_str(), 0666) != 0) ::_exit(5);
      ::chmod((shared + "/fifo.bas").c_str(), 0666);
    });
    // Links of the caller's own and of the folder's owner (root) lead to the
    // caller's file, and are followed.
    EXPECT_EQ(::symlink(dir.file("home/mine.bas").c_str(), (shared + "/own_link.bas").c_str()), 0);
    EXPECT_EQ(::lchown((shared + "/own_link.bas").c_str(), caller, caller), 0);
    EXPECT_EQ(::symlink(dir.file("home/mine.bas").c_str(), (shared + "/roots_link.bas").c_str()), 0);
  }
};

struct Call {
  int status;
  std::string err;
};

Call run(const SharedSetup& s, uid_t caller, const std::vector<std::string>& args, const std::string& directory,
         const std::optional<std::string>& answers = std::nullopt) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.arguments = args;
  launch.directory = directory;
  launch.environment = {{"TERM", "dumb"}};
  if (caller != 0) launch.user = caller;
  if (answers) launch.input = testing::Stream::bytes(*answers);
  launch.output = testing::Stream::path(s.dir.file(".stdout"));
  launch.error = testing::Stream::path(s.dir.file(".stderr"));
  const testing::Exit exit = testing::run(launch);
  EXPECT_FALSE(exit.timedOut) << "the program waited (for a FIFO's reader?)";
  return {exit.status, s.dir.read(".stderr")};
}

uid_t ownerOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_uid;
}

TEST(SharedFolder, AnotherUsersLinkFileOrFifoIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  for (const uid_t caller : {uid_t{0}, kOrdinary}) {
    const std::string who = caller == 0 ? "root: " : "an ordinary user: ";
    SharedSetup s(caller);
    // Held open for reading, so that a write to the FIFO would not wait and
    // would show.
    const int fifo = ::open((s.shared + "/fifo.bas").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    for (const char* name : {"evil_link.bas", "theirs.bas", "fifo.bas"}) {
      const std::string out = s.shared + "/" + name;
      const Call call = run(s, caller, {"S.BAS", "-o", out}, s.home);
      EXPECT_EQ(call.status, 1) << who << name;
      EXPECT_EQ(call.err, "tarnova: " + out + ": Permission denied\n") << who << name;
    }
    {
      // The same names reached under -d, each program refused on its own.
      s.dir.write("home/evil_link.bas", kSource);
      s.dir.write("home/theirs.bas", kSource);
      ::chown(s.dir.file("home/evil_link.bas").c_str(), caller, caller);
      ::chown(s.dir.file("home/theirs.bas").c_str(), caller, caller);
      const Call call = run(s, caller, {"-d", s.shared, "evil_link.bas", "theirs.bas"}, s.home);
      EXPECT_EQ(call.status, 1) << who;
      EXPECT_EQ(call.err, "tarnova: " + s.shared + "/evil_link.bas: Permission denied\ntarnova: " + s.shared +
                              "/theirs.bas: Permission denied\n")
          << who;
    }
    {
      // The dialogue, working in the shared folder.
      s.dir.write("shared/S.BAS", kSource);
      const Call call = run(s, caller, {}, s.shared, "S.BAS\nEVIL.BAS\n");
      EXPECT_EQ(call.status, 1) << who;
      const std::string transcript = s.dir.read(".stdout");
      EXPECT_NE(transcript.find("Disk Write Protect in line 180"), std::string::npos) << who << transcript;
      std::remove(s.dir.file("shared/S.BAS").c_str());
    }
    EXPECT_EQ(s.dir.read("home/victim.bas"), kVictim) << who;
    EXPECT_EQ(s.dir.read("shared/theirs.bas"), "theirs") << who;
    EXPECT_EQ(ownerOf(s.shared + "/theirs.bas"), kAttacker) << who;
    char buffer[64];
    EXPECT_LE(::read(fifo, buffer, sizeof buffer), 0) << who << "the FIFO got the program";
    ::close(fifo);

    for (const char* name : {"own_link.bas", "roots_link.bas"}) {
      const Call call = run(s, caller, {"--plain", "S.BAS", "-o", s.shared + "/" + name}, s.home);
      EXPECT_EQ(call.status, 0) << who << name << ": " << call.err;
      EXPECT_EQ(s.dir.read("home/mine.bas"), kSource) << who << name;
      s.dir.write("home/mine.bas", "old");
    }
  }
}

// A link to a folder is a name on the way like any other: another user's, in
// a shared folder, leads nowhere, however deep in the path it stands.
TEST(SharedFolder, AnotherUsersLinkToAFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  for (const uid_t caller : {uid_t{0}, kOrdinary}) {
    const std::string who = caller == 0 ? "root: " : "an ordinary user: ";
    SharedSetup s(caller);
    asUser(kAttacker, [&] {
      if (::symlink(s.home.c_str(), (s.shared + "/evil_dir").c_str()) != 0) ::_exit(3);
    });
    const std::string out = s.shared + "/evil_dir/victim.bas";
    Call call = run(s, caller, {"S.BAS", "-o", out}, s.home);
    EXPECT_EQ(call.status, 1) << who;
    EXPECT_EQ(call.err, "tarnova: " + out + ": Permission denied\n") << who;
    // Under -d, where the folders are made too.
    call = run(s, caller, {"-d", s.shared + "/evil_dir/made", "S.BAS"}, s.home);
    EXPECT_EQ(call.status, 1) << who;
    EXPECT_EQ(call.err, "tarnova: " + s.shared + "/evil_dir: Permission denied\n") << who;
    EXPECT_FALSE(s.dir.exists("home/made")) << who;
    EXPECT_EQ(s.dir.read("home/victim.bas"), kVictim) << who;
    // The caller's own link to a folder is followed.
    ASSERT_EQ(::symlink(s.home.c_str(), (s.shared + "/own_dir").c_str()), 0);
    ASSERT_EQ(::lchown((s.shared + "/own_dir").c_str(), caller, caller), 0);
    call = run(s, caller, {"--plain", "S.BAS", "-o", s.shared + "/own_dir/mine.bas"}, s.home);
    EXPECT_EQ(call.status, 0) << who << call.err;
    EXPECT_EQ(s.dir.read("home/mine.bas"), kSource) << who;
  }
}

}  // namespace
}  // namespace tarnova::e2e
