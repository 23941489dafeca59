// What makes an output durable and keeps it the user's: the order of the
// syncs and renames (logged by the preloaded shim), a racer that moves a
// file onto the output's name at the last moment, ACLs and extended
// attributes kept, the failures a FAT or FUSE file system gives and those it
// must not hide, a source changed while it is read, and names that try to
// steer a terminal.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

const std::string kSource = "10 PRINT \"HELLO\"" + kCRLF + "20 GOTO 10" + kCRLF;

struct Call {
  int status;
  std::string err;
  std::string out;
};

Call run(const ScratchDir& dir, const std::vector<std::string>& args,
         std::vector<std::pair<std::string, std::optional<std::string>>> environment = {}, bool shim = false) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.arguments = args;
  launch.directory = dir.path();
  launch.environment = std::move(environment);
  if (shim) launch.environment.emplace_back("LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM);
  launch.output = testing::Stream::path(dir.file(".stdout"));
  launch.error = testing::Stream::path(dir.file(".stderr"));
  const testing::Exit exit = testing::run(launch);
  EXPECT_FALSE(exit.timedOut);
  return {exit.status, dir.read(".stderr"), dir.read(".stdout")};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// P0.BAS to P99.BAS in `dir`, and the arguments that edit them into "out".
std::vector<std::string> hundredProgramsIntoOut(ScratchDir& dir) {
  std::vector<std::string> args{"-d", "out"};
  for (int i = 0; i < 100; ++i) {
    const std::string name = "P" + std::to_string(i) + ".BAS";
    dir.write(name, kSource);
    args.push_back(name);
  }
  return args;
}

std::string edited(const ScratchDir& dir, const std::string& name) {
  ScratchDir reference;
  reference.write("S", dir.read(name));
  run(reference, {"S", "-o", "E", "--no-sync"});
  return reference.read("E");
}

// The calls of one -o, in order: the data synced, the link or rename that
// cannot replace what appeared meanwhile, then the folder. A new output is
// a file with no name until it is linked into place, or, where the file
// system has no such files, a hidden file renamed into place.
TEST(Durability, AnOutputIsSyncedBeforeItsRenameAndItsFolderAfter) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  struct Case {
    const char* output;
    bool withoutTmpfile;
    std::string putInPlace;  // the call that does it, and how its line ends
    std::string ending;
  };
  const Case cases[] = {
      {"NEW.BAS", false, "linkat", "/NEW.BAS\n"},
      {"NEW.BAS", true, "renameat2", "/NEW.BAS NOREPLACE\n"},
      {"OLD.BAS", false, "renameat2", "/OLD.BAS EXCHANGE\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", kSource);
    dir.write("OLD.BAS", "old");
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {"TARNOVA_LOG_CALLS", dir.file(".log")}};
    if (c.withoutTmpfile) environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
    const std::string what = std::string(c.output) + (c.withoutTmpfile ? " without O_TMPFILE" : "");
    const Call call = run(dir, {"S.BAS", "-o", c.output}, environment, true);
    ASSERT_EQ(call.status, 0) << what << ": " << call.err;
    std::vector<std::string> kinds;
    for (const std::string& line : lines(dir.read(".log"))) kinds.push_back(line.substr(0, line.find(' ')));
    const std::vector<std::string> expected{"sync_file_range", "fdatasync", c.putInPlace, "fsync"};
    EXPECT_EQ(kinds, expected) << what << ": " << dir.read(".log");
    const std::string log = dir.read(".log");
    EXPECT_NE(log.find(c.ending), std::string::npos) << what << ": " << log;
    EXPECT_NE(log.find("fsync " + dir.path() + "\n"), std::string::npos) << "the folder is synced: " << log;
    EXPECT_EQ(dir.read(c.output), edited(dir, "S.BAS")) << what;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{".log", ".stderr", ".stdout", "S.BAS", "OLD.BAS", c.output}))
        << what << ": a temporary file was left";

    std::remove(dir.file(".log").c_str());
    std::remove(dir.file("NEW.BAS").c_str());
    environment.emplace_back("TARNOVA_LOG_CALLS", dir.file(".log"));
    ASSERT_EQ(run(dir, {"--no-sync", "S.BAS", "-o", c.output}, environment, true).status, 0) << what;
    for (const std::string& line : lines(dir.read(".log"))) {
      EXPECT_EQ(line.rfind(c.putInPlace + " ", 0), 0u) << what << ": --no-sync syncs nothing: " << line;
    }
  }
}

// A new output is made as any new file of its folder is, whichever way it
// is made: as a file without a name (O_TMPFILE), or as a hidden file where
// the file system refuses that, whatever it says (EOPNOTSUPP of FAT, NFS
// and FUSE ones, EISDIR and EINVAL of kernels without it, ENOENT). Its mode
// is 0666 less the umask, or what the folder's default ACL gives, and its
// group the folder's where the folder says so (set-group-ID), exactly as a
// file opened with O_CREAT beside it gets them; and nothing else is left.
TEST(Durability, ANewOutputIsMadeAsAnyNewFileWhicheverWayItIsMade) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  struct Way {
    const char* what;
    int refused;                    // the error the open with O_TMPFILE is given, 0 for none
    int linkRefused = 0;            // the error its link into place is given, 0 for none
    int descriptorLinkRefused = 0;  // the error a link of its descriptor is given: through /proc
  };
  const Way ways[] = {{"a file without a name", 0},
                      {"a file without a name, through /proc (a kernel before 6.10)", 0, 0, ENOENT},
                      {"a file without a name, through /proc (a sandbox refusing the flag)", 0, 0, EPERM},
                      {"a hidden file, O_TMPFILE refused with EOPNOTSUPP", EOPNOTSUPP},
                      {"a hidden file, O_TMPFILE refused with EISDIR", EISDIR},
                      {"a hidden file, O_TMPFILE refused with EINVAL", EINVAL},
                      {"a hidden file, O_TMPFILE refused with ENOENT", ENOENT},
                      {"a hidden file, the link refused with EPERM", 0, EPERM},
                      {"a hidden file, the link refused with EOPNOTSUPP", 0, EOPNOTSUPP},
                      {"a hidden file, no /proc to link through (ENOENT)", 0, ENOENT}};
  // A group the caller may give a folder that is not the caller's own.
  std::optional<gid_t> otherGroup;
  if (::geteuid() == 0) {
    otherGroup = ::getegid() == 1 ? 2 : 1;
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (!groups.empty() && ::getgroups(static_cast<int>(groups.size()), groups.data()) >= 0) {
      for (const gid_t group : groups) {
        if (group != ::getegid()) otherGroup = group;
      }
    }
  }
  struct Folder {
    const char* what;
    mode_t umask;
    std::string prepare;  // run on the folder "out" before the output is made
    bool setGroup = false;
  };
  const Folder folders[] = {
      {"umask 027", 027, ""},
      {"umask 0", 0, ""},
      {"a default ACL, umask 077", 077, "setfacl -d -m u::rw,g::r,o::-,u:65534:rw out"},
      {"a set-group-ID folder of another group", 022, "chmod 2775 out", true},
  };
  // Larger than the blocks a file without a name is copied in.
  std::string source;
  for (int line = 10; source.size() < (160 << 10); line += 10) {
    source += std::to_string(line) + " PRINT \"HELLO\"" + kCRLF;
  }
  for (const Folder& folder : folders) {
    for (const Way& way : ways) {
      const std::string what = std::string(way.what) + ", " + folder.what;
      ScratchDir dir;
      dir.write("S.BAS", source);
      ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0777), 0);
      if (folder.setGroup) {
        if (!otherGroup) continue;  // no group to give it
        ASSERT_EQ(::chown(dir.file("out").c_str(), static_cast<uid_t>(-1), *otherGroup), 0) << what;
      }
      if (!folder.prepare.empty()) {
        const std::string command = "cd " + dir.path() + " && " + folder.prepare + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) continue;  // no ACLs here
      }
      std::vector<std::pair<std::string, std::optional<std::string>>> environment{
          {"TARNOVA_LOG_CALLS", dir.file(".log")}};
      if (way.refused != 0) {
        environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
        environment.emplace_back("TARNOVA_TMPFILE_ERRNO", std::to_string(way.refused));
      }
      if (way.linkRefused != 0) environment.emplace_back("TARNOVA_FAIL_LINKAT", std::to_string(way.linkRefused));
      if (way.descriptorLinkRefused != 0) {
        environment.emplace_back("TARNOVA_NO_DESCRIPTOR_LINKS", std::to_string(way.descriptorLinkRefused));
      }
      const mode_t before = ::umask(folder.umask);
      const int reference = ::open(dir.file("out/REF").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      const Call call = run(dir, {"S.BAS", "-o", "out/O.BAS"}, environment, true);
      ::umask(before);
      ASSERT_GE(reference, 0) << what;
      ::close(reference);
      ASSERT_EQ(call.status, 0) << what << ": " << call.err;
      EXPECT_EQ(dir.read("out/O.BAS"), edited(dir, "S.BAS")) << what;
      // Made the way the case says, the hidden file's data synced before
      // its rename.
      const std::string log = dir.read(".log");
      const std::string hidden = dir.path() + "/out/.O.BAS.tarnova-";
      const bool named = way.refused != 0 || way.linkRefused != 0;
      EXPECT_EQ(log.find("linkat ") != std::string::npos, way.refused == 0) << what << ": " << log;
      if (way.refused == 0 && way.linkRefused == 0) {
        // Named by its descriptor where the kernel lets it, else through /proc.
        const std::string link = way.descriptorLinkRefused != 0 ? "linkat /proc/self/fd/" : "linkat descriptor ";
        EXPECT_NE(log.find(link), std::string::npos) << what << ": " << log;
      }
      EXPECT_EQ(log.find("renameat2 " + hidden) != std::string::npos, named) << what << ": " << log;
      if (named) {
        EXPECT_LT(log.find("fdatasync " + hidden), log.find("renameat2 " + hidden)) << what << ": " << log;
      }
      struct stat made {};
      struct stat expected {};
      ASSERT_EQ(::stat(dir.file("out/O.BAS").c_str(), &made), 0);
      ASSERT_EQ(::stat(dir.file("out/REF").c_str(), &expected), 0);
      EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777) << what;
      EXPECT_EQ(made.st_uid, expected.st_uid) << what;
      EXPECT_EQ(made.st_gid, expected.st_gid) << what;
      if (folder.setGroup) {
        EXPECT_EQ(made.st_gid, *otherGroup) << what;
      }
      auto accessAcl = [&](const std::string& name) {
        char value[256];
        const ssize_t n = ::getxattr(dir.file(name).c_str(), "system.posix_acl_access", value, sizeof value);
        return n < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(n));
      };
      EXPECT_EQ(accessAcl("out/O.BAS"), accessAcl("out/REF")) << what;
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) {
        names.insert(entry.path().filename());
      }
      EXPECT_EQ(names, (std::set<std::string>{"O.BAS", "REF"})) << what << ": a temporary file was left";
    }
  }
}

// A folder of programs in groups: each file's write-back started when it is
// finished, the group's files synced before any of its links (or renames),
// each folder synced once after them; never the whole file system.
TEST(Durability, AFolderOfProgramsIsSyncedInGroups) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  for (const bool withoutTmpfile : {false, true}) {
    ScratchDir dir;
    const std::vector<std::string> args = hundredProgramsIntoOut(dir);
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {"TARNOVA_LOG_CALLS", dir.file(".log")}};
    if (withoutTmpfile) environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
    const Call call = run(dir, args, environment, true);
    ASSERT_EQ(call.status, 0) << call.err;
    std::vector<std::string> kinds;
    for (const std::string& line : lines(dir.read(".log"))) {
      const std::string kind = line.substr(0, line.find(' '));
      EXPECT_NE(kind, "syncfs");
      EXPECT_NE(kind, "sync");
      if (kinds.empty() || kinds.back().substr(0, kinds.back().find(' ')) != kind) {
        kinds.push_back(kind + " x1");
      } else {
        const std::size_t n = std::stoul(kinds.back().substr(kinds.back().find('x') + 1));
        kinds.back() = kind + " x" + std::to_string(n + 1);
      }
    }
    // The new folder "out" first, its entry synced in its parent.
    const std::string put = withoutTmpfile ? "renameat2" : "linkat";
    const std::vector<std::string> expected{"fsync x1", "sync_file_range x64", "fdatasync x64", put + " x64",
                                            "fsync x1", "sync_file_range x36", "fdatasync x36", put + " x36",
                                            "fsync x1"};
    EXPECT_EQ(kinds, expected) << put;
    EXPECT_EQ(dir.read("out/P99.BAS"), edited(dir, "P99.BAS")) << put;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 100)
        << put << ": a temporary file was left";
  }
}

// Where /proc does not lead to the files (a chroot without it), the files
// without a name of the first group are copied to hidden ones, and the
// outputs after them are hidden files from the start: nothing is tried
// twice that cannot be.
TEST(Durability, WithoutProcTheOutputsAreHiddenFilesOnceALinkFoundNothing) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  const std::vector<std::string> args = hundredProgramsIntoOut(dir);
  const Call call =
      run(dir, args, {{"TARNOVA_LOG_CALLS", dir.file(".log")}, {"TARNOVA_FAIL_LINKAT", std::to_string(ENOENT)}}, true);
  ASSERT_EQ(call.status, 0) << call.err;
  std::size_t descriptorLinks = 0;
  std::size_t links = 0;
  std::size_t renames = 0;
  for (const std::string& line : lines(dir.read(".log"))) {
    descriptorLinks += line.rfind("linkat descriptor ", 0) == 0 ? 1 : 0;
    links += line.rfind("linkat /proc/self/fd/", 0) == 0 ? 1 : 0;
    renames += line.rfind("renameat2 ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(descriptorLinks, 1u) << "the first output's only";
  EXPECT_EQ(links, 64u) << "the first group only";
  EXPECT_EQ(renames, 100u);
  EXPECT_EQ(dir.read("out/P99.BAS"), edited(dir, "P99.BAS"));
  EXPECT_EQ(dir.read("out/P0.BAS"), edited(dir, "P0.BAS"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), {}), 100)
      << "a temporary file was left";
}

// A /proc that is no procfs (a build root's own folder) can lead the link of
// a file without a name to another file. Where the kernel links the
// descriptor itself, /proc is not used. Where it does not, the name is
// looked at after the link, the other file keeps its text and loses the name
// again, and the output is the program's, through a hidden file.
TEST(Durability, ALinkThatNamedAnotherFileIsTakenBack) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  for (const bool noDescriptorLinks : {false, true}) {
    SCOPED_TRACE(noDescriptorLinks ? "linked through /proc" : "linked by its descriptor");
    ScratchDir dir;
    dir.write("S.BAS", kSource);
    dir.write("DECOY", "DECOY\n");
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {"TARNOVA_LINK_ELSEWHERE", dir.file("DECOY")}};
    if (noDescriptorLinks) environment.emplace_back("TARNOVA_NO_DESCRIPTOR_LINKS", std::to_string(ENOENT));
    const Call call = run(dir, {"S.BAS", "-o", "OUT.BAS"}, environment, true);
    ASSERT_EQ(call.status, 0) << call.err;
    EXPECT_EQ(dir.read("OUT.BAS"), edited(dir, "S.BAS"));
    EXPECT_EQ(dir.read("DECOY"), "DECOY\n");
    struct stat decoy {};
    ASSERT_EQ(::stat(dir.file("DECOY").c_str(), &decoy), 0);
    EXPECT_EQ(decoy.st_nlink, 1u) << "the other file kept the output's name";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5)
        << "S.BAS, DECOY, OUT.BAS and the standard streams: a temporary file was left";
  }
}

// A racer moves a file onto the output's name right after the program's
// last look at it. Whatever it moved there stays; nothing of the source is
// lost, and the call says the output was not made.
TEST(Durability, AFileMovedOntoTheOutputAtTheLastMomentIsLeftAsItIs) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  struct Case {
    const char* what;
    bool outputExists;
    const char* racer;
    bool withoutFlags;  // a file system without RENAME_NOREPLACE and RENAME_EXCHANGE: the checks by name
    std::string message;
    bool withoutTmpfile = false;     // a new output as a hidden file, renamed into place
    bool noDescriptorLinks = false;  // a file without a name linked through /proc
  };
  const std::string appeared =
      "another file took this name while the program was edited: it is left as it is, and nothing was written";
  const Case cases[] = {
      {"a new output, the source moved there", false, "TARNOVA_RACE_MOVE", false, appeared},
      {"a new output without O_TMPFILE, the source moved there", false, "TARNOVA_RACE_MOVE", false, appeared, true},
      {"a new output linked through /proc, the source moved there", false, "TARNOVA_RACE_MOVE", false, appeared, false,
       true},
      {"a replaced output, the source exchanged with it", true, "TARNOVA_RACE_EXCHANGE", false,
       "is the source S.BAS now: nothing was written"},
      {"a new output, no flags", false, "TARNOVA_RACE_MOVE", true, "is the source S.BAS now: nothing was written"},
      {"a replaced output, no flags", true, "TARNOVA_RACE_EXCHANGE", true,
       "is the source S.BAS now: nothing was written"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", kSource);
    if (c.outputExists) dir.write("O.BAS", "the old output");
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {c.racer, dir.file("S.BAS") + ":/O.BAS"}};
    if (c.withoutFlags) environment.emplace_back("TARNOVA_NO_RENAME_FLAGS", "1");
    if (c.withoutTmpfile) environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
    if (c.noDescriptorLinks) environment.emplace_back("TARNOVA_NO_DESCRIPTOR_LINKS", std::to_string(ENOENT));
    environment.emplace_back("TARNOVA_LOG_CALLS", dir.file(".log"));
    const Call call = run(dir, {"S.BAS", "-o", "O.BAS"}, environment, true);
    // The output was the kind of file the case is about: a hidden one, or
    // one without a name.
    const std::string log = dir.read(".log");
    const bool named = c.outputExists || c.withoutFlags || c.withoutTmpfile;
    EXPECT_NE(log.find(named ? "/.O.BAS.tarnova-" : " (deleted)\n"), std::string::npos) << c.what << ": " << log;
    // A link that found the name taken says so at once: it is not tried
    // another way, nor the file copied to a hidden one to be refused again.
    if (!named) {
      EXPECT_EQ(log.find("/.O.BAS.tarnova-"), std::string::npos) << c.what << ": " << log;
      const std::vector<std::string> calls = lines(log);
      EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                              [](const std::string& line) { return line.starts_with("linkat "); }),
                c.noDescriptorLinks ? 2 : 1)
          << c.what << ": the descriptor's link refused first, or not: " << log;
    }
    EXPECT_EQ(call.status, 1) << c.what;
    EXPECT_EQ(call.err, "tarnova: O.BAS: " + c.message + "\n") << c.what;
    // The racer's move happened, and its file is whole under the new name.
    EXPECT_EQ(dir.read("O.BAS"), kSource) << c.what;
    if (c.outputExists) {
      EXPECT_EQ(dir.read("S.BAS"), "the old output") << c.what;
    }
    EXPECT_EQ(dir.names().size(), c.outputExists ? 2u : 1u) << c.what << ": a temporary file was left";
  }
}

// A replaced file keeps its ACL and extended attributes (and so its group's
// access exactly as its mask had it), as cp -a keeps them.
TEST(Durability, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  ScratchDir dir;
  dir.write("S.BAS", kSource);
  dir.write("O.BAS", "old");
  ::chmod(dir.file("O.BAS").c_str(), 0640);
  if (::setxattr(dir.file("O.BAS").c_str(), "user.origin", "typed in", 8, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  const std::string acl = "setfacl -m u:65534:r--,g::---,m::r-- " + dir.file("O.BAS") + " 2>/dev/null";
  const bool withAcl = std::system(acl.c_str()) == 0;
  auto aclOf = [&] {
    const std::string command = "getfacl -c " + dir.file("O.BAS") + " > " + dir.file(".acl") + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir.read(".acl");
  };
  const std::string aclBefore = withAcl ? aclOf() : "";
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("O.BAS").c_str(), &before), 0);
  const Call call = run(dir, {"S.BAS", "-o", "O.BAS"});
  ASSERT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(dir.read("O.BAS"), edited(dir, "S.BAS"));
  char value[64] = {};
  EXPECT_EQ(::getxattr(dir.file("O.BAS").c_str(), "user.origin", value, sizeof value), 8);
  EXPECT_EQ(std::string(value), "typed in");
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("O.BAS").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  if (withAcl) {
    EXPECT_EQ(aclOf(), aclBefore);
  }
}

// What a file system that keeps no owners or modes (FAT, FUSE) answers is
// no reason to fail; any other failure to set what the file had is fatal for
// that output, which then stays as it was.
TEST(Durability, OnlyTheFailuresOfFileSystemsThatCannotHoldTheAttributeAreIgnored) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> faults;
    bool ignored;
    std::string reason;
  };
  const std::string nosys = std::to_string(ENOSYS);
  const std::string notsup = std::to_string(ENOTSUP);
  const std::string perm = std::to_string(EPERM);
  const Case cases[] = {
      {"fchmod ENOSYS on FUSE", {{"TARNOVA_FAIL_FCHMOD", nosys}, {"TARNOVA_FAKE_FS", "fuse"}}, true, ""},
      {"fchmod EPERM on FAT", {{"TARNOVA_FAIL_FCHMOD", perm}, {"TARNOVA_FAKE_FS", "msdos"}}, true, ""},
      {"fchown ENOTSUP on FAT", {{"TARNOVA_FAIL_FCHOWN", notsup}, {"TARNOVA_FAKE_FS", "msdos"}}, true, ""},
      {"fchmod ENOSYS elsewhere", {{"TARNOVA_FAIL_FCHMOD", nosys}}, false, "Function not implemented"},
      {"fchmod EPERM elsewhere", {{"TARNOVA_FAIL_FCHMOD", perm}}, false, "Operation not permitted"},
      {"fchown ENOTSUP elsewhere", {{"TARNOVA_FAIL_FCHOWN", notsup}}, false, "Operation not supported"},
      {"fchown EPERM on FAT", {{"TARNOVA_FAIL_FCHOWN", perm}, {"TARNOVA_FAKE_FS", "msdos"}}, true, ""},
      {"fchown EPERM elsewhere",
       {{"TARNOVA_FAIL_FCHOWN", perm}},
       false,
       "its owner and group could not be kept: left as it was, rather than made the caller's"},
      {"fsetxattr EPERM on a user attribute",
       {{"TARNOVA_FAIL_XATTR", "user.:" + perm}},
       false,
       "Operation not permitted"},
      {"fsetxattr EPERM on a security attribute", {{"TARNOVA_FAIL_XATTR", "security.:" + perm}}, true, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", kSource);
    dir.write("O.BAS", "old");
    // A mode and owner a new file would not get (no new file is made
    // set-group-ID), so that each must be set.
    ::chmod(dir.file("O.BAS").c_str(), 02640);
    ::chown(dir.file("O.BAS").c_str(), 65534, 65534);
    ::setxattr(dir.file("O.BAS").c_str(), "user.origin", "typed", 5, 0);
    const bool securityAttribute = ::setxattr(dir.file("O.BAS").c_str(), "security.tarnova", "x", 1, 0) == 0;
    if (std::string(c.what).find("security") != std::string::npos && !securityAttribute) continue;
    auto faults = c.faults;
    faults.emplace_back("TARNOVA_FAIL_WRITES_IN", "/.O.BAS.tarnova-");
    faults.emplace_back("TARNOVA_FAIL_EVERY", "1000000");
    const Call call = run(dir, {"S.BAS", "-o", "O.BAS"}, faults, true);
    if (c.ignored) {
      EXPECT_EQ(call.status, 0) << c.what << ": " << call.err;
      EXPECT_EQ(dir.read("O.BAS"), edited(dir, "S.BAS")) << c.what;
    } else {
      EXPECT_EQ(call.status, 1) << c.what;
      EXPECT_EQ(call.err, "tarnova: O.BAS: " + c.reason + "\n") << c.what;
      EXPECT_EQ(dir.read("O.BAS"), "old") << c.what;
    }
    EXPECT_EQ(dir.names().size(), 2u) << c.what << ": a temporary file was left";
  }
}

// The data that could not be synced never gets the output's name: an old
// output stays, a new one is not made, and nothing else is left, whichever
// way the new one was made.
TEST(Durability, ASyncThatFailsLeavesTheOldOutputAndNoTemporaryFile) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  for (const OutputWay& c : outputWays()) {
    ScratchDir dir;
    dir.write("S.BAS", kSource);
    if (c.outputExists) dir.write("O.BAS", "old");
    std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {"TARNOVA_FAIL_SYNC", std::to_string(EIO)}, {"TARNOVA_FAIL_EVERY", "1000000"}};
    environment.insert(environment.end(), c.target.begin(), c.target.end());
    const Call call = run(dir, {"S.BAS", "-o", "O.BAS"}, environment, true);
    EXPECT_EQ(call.status, 1) << c.what;
    EXPECT_EQ(call.err, "tarnova: O.BAS: Input/output error\n") << c.what;
    if (c.outputExists) {
      EXPECT_EQ(dir.read("O.BAS"), "old") << c.what;
    } else {
      EXPECT_FALSE(dir.exists("O.BAS")) << c.what;
    }
    EXPECT_EQ(dir.names().size(), c.outputExists ? 2u : 1u) << c.what << ": a temporary file was left";
  }
}

// A source that changes under the edit (truncated, or saved anew by an
// editor's rename) gets a warning: the output matches neither text. The
// shim changes it right after the program's first read of it.
TEST(Durability, ASourceChangedWhileItIsReadIsWarnedOf) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  std::string big;
  for (int i = 1; big.size() < (std::size_t{1} << 20); ++i)
    big += std::to_string(i) + " PRINT " + std::to_string(i) + kCRLF;
  struct Case {
    const char* how;
    std::string warning;
  };
  const Case cases[] = {
      {"truncate", "tarnova: S.BAS: warning: it changed while it was read (" + std::to_string(big.size()) +
                       " bytes when opened, 10 now): the output may match neither the old text nor the new\n"},
      {"replace",
       "tarnova: S.BAS: warning: another file took its name while it was read: the output is of the file as it was "
       "opened\n"},
      {"overwrite",
       "tarnova: S.BAS: warning: it was written to while it was read: the output may match neither the old text nor "
       "the new\n"},
  };
  // A write moves the time of change by at least the clock's tick: the
  // source's is set far back first.
  const auto writeOld = [&](const ScratchDir& dir) {
    dir.write("S.BAS", big);
    const struct timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("S.BAS").c_str(), old, 0), 0);
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeOld(dir);
    const Call call = run(dir, {"--plain", "S.BAS", "-o", "O.BAS"},
                          {{"TARNOVA_CHANGE_SOURCE", std::string("/S.BAS:") + c.how}}, true);
    EXPECT_EQ(call.status, 0) << c.how;
    EXPECT_EQ(call.err, c.warning) << c.how;
  }
  // -i writes over no source that changed under it: the call fails, and
  // the source is as the other writer left it: cut, written over in place
  // while it was read, or added to while the output was synced (after the
  // read, before the output took its place).
  std::string wide = big + "99 REM";
  for (int i = 0; i < 20; ++i) wide += " WORD";
  wide += kCRLF;
  const std::string changedMessage = "tarnova: S.BAS: it changed while it was read: left as it is, as it is now\n";
  const struct {
    const char* what;
    const char* variable;
    const char* how;
    std::string after;
  } inPlace[] = {
      {"cut", "TARNOVA_CHANGE_SOURCE", "/S.BAS:truncate", big.substr(0, 10)},
      {"written over", "TARNOVA_CHANGE_SOURCE", "/S.BAS:overwrite", "99" + big.substr(2)},
      {"added to while synced", "TARNOVA_CHANGE_IN_SYNC", "", wide + "9999 REM SAVED MEANWHILE\r\n"},
  };
  for (const auto& c : inPlace) {
    ScratchDir dir;
    writeOld(dir);
    // Only an edit that changes the source is written and synced.
    if (std::string(c.variable) == "TARNOVA_CHANGE_IN_SYNC") dir.write("S.BAS", wide);
    const std::string how = std::string(c.variable) == "TARNOVA_CHANGE_IN_SYNC" ? dir.file("S.BAS") : c.how;
    const Call call = run(dir, {"--plain", "-i", "S.BAS"}, {{c.variable, how}}, true);
    EXPECT_EQ(call.status, 1) << c.what;
    EXPECT_EQ(call.err, changedMessage) << c.what;
    EXPECT_EQ(dir.read("S.BAS"), c.after) << c.what;
    EXPECT_EQ(dir.names().size(), 1u) << c.what << ": a temporary file was left";
  }
  // Unchanged, no word.
  ScratchDir dir;
  dir.write("S.BAS", big);
  EXPECT_EQ(run(dir, {"--plain", "S.BAS", "-o", "O.BAS"}).err, "");
}

// Names that would steer a terminal or forge a "FILE:LINE:" line are
// written with their control characters escaped, to a pipe as to a
// terminal; in a UTF-8 locale the C1 controls too.
TEST(Durability, HostileNamesAreWrittenWithTheirControlCharactersEscaped) {
  ScratchDir dir;
  const std::string hostile = "x\x1b]0;pwned\a\x1b[2J\nfake.bas:1: ok\xc2\x85.bas";
  dir.write(hostile, "10" + std::string(90, 'A') + kCRLF);
  const std::string shown = "x\\033]0;pwned\\a\\033[2J\\nfake.bas:1: ok\\x85.bas";
  const Call check = run(dir, {"--check", "-v", hostile}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(check.out, shown + ":1: program line 10: no place to break in its first 79 bytes\n");
  EXPECT_EQ(check.err, "tarnova: " + shown + " -> (checked, nothing written): 1 line, 0 wrapped\n");
  const Call edit = run(dir, {hostile, "-o", "O.BAS"}, {{"LC_ALL", "C"}});
  EXPECT_EQ(edit.err,
            "tarnova: x\\033]0;pwned\\a\\033[2J\\nfake.bas:1: ok\xc2\x85.bas:1: program line 10: no place to "
            "break in its first 79 bytes\n")
      << "outside UTF-8, bytes past 127 are given as they are";
}

// Ctrl-C while the finished programs are synced does not throw them away:
// they are put in place and the call then dies of it. A second signal gives
// up what is not in place yet, each said so, and leaves no temporary file.
TEST(Durability, ASignalWhileTheGroupIsSyncedStillPutsTheFinishedProgramsInPlace) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  for (const bool withoutTmpfile : {false, true}) {
    for (const int signals : {1, 2}) {
      ScratchDir dir;
      std::vector<std::string> args{"-d", "out", "-v"};
      for (int i = 0; i < 5; ++i) {
        const std::string name = "P" + std::to_string(i) + ".BAS";
        dir.write(name, kSource);
        args.push_back(name);
      }
      std::vector<std::pair<std::string, std::optional<std::string>>> environment{
          {"TARNOVA_SIGNAL_IN_SYNC", std::to_string(signals) + ":" + std::to_string(SIGTERM)}};
      // The hidden files of a file system without O_TMPFILE are removed.
      if (withoutTmpfile) environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
      const Call call = run(dir, args, environment, true);
      EXPECT_EQ(call.status, 128 + SIGTERM) << signals << ": " << call.err;
      // Every name, a temporary file's included.
      std::vector<std::string> names;
      if (DIR* folder = ::opendir(dir.file("out").c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
          if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
        }
        ::closedir(folder);
      }
      if (signals == 1) {
        EXPECT_EQ(names.size(), 5u) << call.err;
        EXPECT_EQ(dir.read("out/P4.BAS"), edited(dir, "P4.BAS"));
      } else {
        EXPECT_TRUE(names.empty()) << names.size();
        for (int i = 0; i < 5; ++i) {
          const std::string told = "tarnova: out/P" + std::to_string(i) +
                                   ".BAS: a second signal ended the call before it was put in place: nothing was "
                                   "written\n";
          EXPECT_NE(call.err.find(told), std::string::npos) << call.err;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnova::e2e
