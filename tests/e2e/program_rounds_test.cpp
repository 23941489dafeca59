// A folder of programs under -d, edited several programs at a time: every
// byte written, every report and warning in its order, and the exit status
// must be what editing them one after another gives. One at a time is what
// the program does where few descriptors may be open (ulimit -n 128), so
// that is the reference.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;
using testing::letters;

// Few enough descriptors that the program edits one program at a time.
constexpr long kOneAtATime = 128;

std::map<std::string, std::string> filesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), root).string()] = testing::readFile(entry.path().string());
  }
  return files;
}

// A program of `lines` lines, some long enough for several rows.
std::string program(int seed, int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += std::to_string(i * 10) + " PRINT \"" + std::to_string(seed) + "\"";
    const int extra = (seed * 7 + i * 13) % 23;
    for (int k = 0; k < extra; ++k) text += " + X" + std::to_string(k);
    text += kCRLF;
  }
  return text;
}

// The programs of one folder, of every kind a folder may hold: edited, warned
// of, failing at a line, refused whole, and ones that are no program at all.
void writeKinds(ScratchDir& dir, const std::string& folder, int count, int seed) {
  for (int i = 0; i < count; ++i) {
    const std::string name = folder + "/P" + std::to_string(1000 + i) + ".BAS";
    const int n = seed + i;
    switch (n % 9) {
      case 3:  // a line with no break point: the edit fails there
        dir.write(name, program(n, 3) + "40" + letters(90) + kCRLF + program(n, 2));
        break;
      case 5:  // old CR-only text
        dir.write(name, "10 PRINT 1\r20 PRINT 2\r");
        break;
      case 6:  // a program saved in binary form
        dir.write(name, std::string("\xff\x12\x34\x00\x0a", 5) + letters(40));
        break;
      case 7:  // an end mark with text after it
        dir.write(name, program(n, 4) + "\x1a" + "99 TAIL" + kCRLF);
        break;
      case 8:
        dir.write(name, "");
        break;
      default:
        dir.write(name, program(n, 2 + n % 40));
    }
  }
}

struct Tree {
  ScratchDir dir;
  std::vector<std::string> operands;
};

// Folders and subfolders of programs, a large file among them (edited on
// threads of its own), outputs there already (replaced), a folder without
// programs, and programs named one by one.
void makeTree(Tree& tree) {
  ScratchDir& dir = tree.dir;
  writeKinds(dir, "in", 90, 0);
  writeKinds(dir, "in/sub", 40, 3);
  writeKinds(dir, "in/sub/deeper", 20, 5);
  writeKinds(dir, "in/zz", 70, 7);
  std::string large;
  for (int i = 0; large.size() < (std::size_t{3} << 19); ++i) large += program(i, 30);
  dir.write("in/P1044L.BAS", large);
  dir.write("none/README.TXT", "no programs here\n");
  dir.write("named/A.BAS", program(1, 5));
  dir.write("named/B.BAS", program(2, 50));
  tree.operands = {"in/", "none/", "named/A.BAS", "named/B.BAS"};
}

// The outputs there before the call: two to be replaced, one of them in a
// subfolder.
void writeOldOutputs(const ScratchDir& dir) {
  dir.write("out/P1010.BAS", "10 REM old\r\n");
  dir.write("out/sub/P1002.BAS", "10 REM old\r\n");
}

Call runDashD(const Tree& tree, const std::vector<std::string>& options, std::optional<long> descriptors,
              const std::string& threadLog = {}) {
  std::filesystem::remove_all(tree.dir.file("out"));
  writeOldOutputs(tree.dir);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--no-sync", "-d", "out"});
  args.insert(args.end(), tree.operands.begin(), tree.operands.end());
  testing::Launch launch = launchIn(tree.dir, args);
  launch.descriptorLimit = descriptors;
  if (!threadLog.empty()) {
    launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_LOG_THREADS", threadLog}};
  }
  return finished(tree.dir, testing::Process(launch).wait(std::chrono::seconds(120)));
}

TEST(ProgramRounds, EditAFolderAsOneAtATimeWould) {
  Tree tree;
  makeTree(tree);
  const std::vector<std::vector<std::string>> optionSets{
      {}, {"--verbose"}, {"--max-line=60", "--keep-going"}, {"--plain", "--verbose", "--width=40"}};
  for (const std::vector<std::string>& options : optionSets) {
    std::string what;
    for (const std::string& option : options) what += option + " ";
    SCOPED_TRACE(what);
    const Call expected = runDashD(tree, options, kOneAtATime);
    ASSERT_EQ(1, expected.status) << expected.err.substr(0, 2000);
    ASSERT_NE(expected.err.find("P1005.BAS"), std::string::npos) << "a failing program is said so";
    ASSERT_NE(expected.err.find("none/"), std::string::npos) << "a folder without programs is said so";
    const std::map<std::string, std::string> expectedFiles = filesUnder(tree.dir.file("out"));
    ASSERT_GT(expectedFiles.size(), std::size_t{140});

    const std::string threadLog = tree.dir.file("threads.log");
    std::filesystem::remove(threadLog);
    const Call call = runDashD(tree, options, std::nullopt, kSanitized ? std::string() : threadLog);
    EXPECT_EQ(expected.status, call.status);
    EXPECT_EQ(expected.err, call.err);
    EXPECT_EQ(expected.out, call.out);
    const std::map<std::string, std::string> files = filesUnder(tree.dir.file("out"));
    EXPECT_EQ(expectedFiles.size(), files.size());
    for (const auto& [name, bytes] : expectedFiles) {
      const auto found = files.find(name);
      if (found == files.end()) {
        ADD_FAILURE() << name << " was not made";
      } else {
        expectSameBytes(bytes, found->second, name);
      }
    }
    // Not one at a time after all: other threads made some of the outputs.
    if (!kSanitized) {
      EXPECT_NE(testing::readFile(threadLog).find("worker"), std::string::npos);
    }
  }
}

// A subfolder the user may not read is said so where the walk comes to it:
// after what the programs before it say, before those after it.
TEST(ProgramRounds, AnUnreadableFolderIsToldInItsTurn) {
  constexpr uid_t kNobody = 65534;
  ScratchDir dir;
  for (const char* folder : {"in/a", "in/c"}) {
    for (int i = 0; i < 30; ++i)
      dir.write(std::string(folder) + "/P" + std::to_string(1000 + i) + ".BAS", program(i, 4));
  }
  dir.write("in/b/P1.BAS", program(1, 3));
  ASSERT_EQ(0, ::chmod(dir.file("in/b").c_str(), 0));
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
  auto run = [&](std::optional<long> descriptors) {
    std::filesystem::remove_all(dir.file("out"));
    testing::Launch launch = launchIn(dir, {"--no-sync", "--verbose", "-d", "out", "in/"});
    launch.user = kNobody;
    launch.descriptorLimit = descriptors;
    return finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
  };
  const Call expected = run(kOneAtATime);
  ASSERT_EQ(1, expected.status) << expected.err.substr(0, 500);
  const std::size_t told = expected.err.find("in/b: Permission denied");
  ASSERT_NE(told, std::string::npos) << expected.err.substr(0, 500);
  ASSERT_LT(expected.err.find("in/a/P1029.BAS"), told);
  ASSERT_GT(expected.err.find("in/c/P1000.BAS"), told);
  const Call call = run(std::nullopt);
  EXPECT_EQ(expected.status, call.status);
  EXPECT_EQ(expected.err, call.err);
  ::chmod(dir.file("in/b").c_str(), 0755);
}

// Where the output folder's file system has little room left (or few files),
// the outputs are made one after another: an output that does not fit then
// gives its room back before the next is made, and the same programs fit as
// when each is edited in its turn. Told by the thread that made each file.
TEST(ProgramRounds, AFileSystemNearlyFullGetsOneOutputAtATime) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  for (int i = 0; i < 50; ++i) dir.write("in/P" + std::to_string(1000 + i) + ".BAS", program(i, 20));
  struct Mount {
    const char* options;
    bool oneAtATime;
  };
  for (const Mount& m : {Mount{"size=64m", false}, Mount{"size=1m", true}, Mount{"size=64m,nr_inodes=120", true}}) {
    SCOPED_TRACE(m.options);
    const std::string mount = dir.file("small");
    std::filesystem::create_directories(mount);
    if (::mount("tarnova-test", mount.c_str(), "tmpfs", 0, m.options) != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    }
    const std::string threadLog = dir.file("threads.log");
    std::filesystem::remove(threadLog);
    testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "small/out", "in/"});
    launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_LOG_THREADS", threadLog}};
    const Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    const std::size_t made = filesUnder(mount + "/out").size();
    ::umount2(mount.c_str(), MNT_DETACH);
    EXPECT_EQ(0, call.status) << call.err.substr(0, 500);
    EXPECT_EQ(std::size_t{50}, made);
    EXPECT_EQ(m.oneAtATime, testing::readFile(threadLog).find("worker") == std::string::npos);
  }
}

// Where only a few descriptors may be open: each program of a round holds
// its source and its output, and the group's waiting outputs hold theirs and
// their folders (one program a folder: a folder each). The rounds are
// smaller, below 129 there are none and the groups are smaller, and every
// output is made all the same, at every limit.
TEST(ProgramRounds, FewDescriptorsMakeSmallerRounds) {
  struct Layout {
    const char* what;
    std::string (*name)(int);
    std::vector<long> limits;
  };
  const std::vector<Layout> layouts{
      {"one folder", [](int i) { return "in/P" + std::to_string(1000 + i) + ".BAS"; }, {40, 131, 140, 200}},
      {"a folder each", [](int i) { return "in/d" + std::to_string(1000 + i) + "/P.BAS"; }, {40, 100, 170, 200, 250}},
  };
  for (const Layout& layout : layouts) {
    ScratchDir dir;
    for (int i = 0; i < 200; ++i) dir.write(layout.name(i), program(i, 3));
    for (const long descriptors : layout.limits) {
      SCOPED_TRACE(std::string(layout.what) + ", ulimit -n " + std::to_string(descriptors));
      std::filesystem::remove_all(dir.file("out"));
      testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out", "in/"});
      launch.descriptorLimit = descriptors;
      const Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
      EXPECT_EQ(0, call.status) << call.err.substr(0, 500);
      EXPECT_EQ(std::size_t{200}, filesUnder(dir.file("out")).size());
    }
  }
}

// -i keeps three descriptors for each output waiting in the group: the
// temporary file, its own copy of the folder, and the file it replaces. At
// each limit, from one that leaves a few for the group on, every program of
// a folder is edited as without a limit.
TEST(ProgramRounds, InPlaceUnderFewDescriptorsEditsEveryProgram) {
  auto run = [](std::optional<long> descriptors) {
    ScratchDir dir;
    for (int i = 0; i < 100; ++i)
      dir.write("in/P" + std::to_string(1000 + i) + ".BAS", "10 " + letters(127) + " X" + kCRLF);
    testing::Launch launch = launchIn(dir, {"--no-sync", "--plain", "-i", "in/"});
    launch.descriptorLimit = descriptors;
    const Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    return std::make_pair(call, filesUnder(dir.file("in")));
  };
  const auto unlimited = run(std::nullopt);
  ASSERT_EQ(0, unlimited.first.status) << unlimited.first.err.substr(0, 500);
  for (const long descriptors : {40L, 100L, 150L, 190L, 256L}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(descriptors));
    const auto limited = run(descriptors);
    EXPECT_EQ(0, limited.first.status) << limited.first.err.substr(0, 500);
    EXPECT_TRUE(limited.second == unlimited.second);
  }
}

// A deep tree holds a folder open at each level of the walk, beside the
// group's waiting outputs and their folders: under few descriptors every
// program is written all the same, or the call fails and says so; none is
// passed over without a word. From a limit that leaves room for the walk
// on, every program is written. The limits from 5 on meet each place the
// walk opens a descriptor, its copy of a folder's among them.
TEST(ProgramRounds, ADeepTreeUnderFewDescriptorsPassesNoProgramOverUntold) {
  ScratchDir dir;
  std::string folder = "in";
  for (int level = 0; level < 40; ++level) {
    folder += "/l" + std::to_string(level);
    for (int i = 0; i < 4; ++i) dir.write(folder + "/P" + std::to_string(i) + ".BAS", program(level, 3));
  }
  std::vector<long> limits{56, 90, 140};
  // The sanitizers' own checks need descriptors (a pipe to probe memory):
  // below some tens of them they fail where the program would not.
  for (long limit = kSanitized ? 40 : 5; limit < 40; ++limit) limits.push_back(limit);
  for (const long descriptors : limits) {
    SCOPED_TRACE("ulimit -n " + std::to_string(descriptors));
    std::filesystem::remove_all(dir.file("out"));
    testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out", "in/"});
    launch.descriptorLimit = descriptors;
    const Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    if (descriptors >= 56) {
      EXPECT_EQ(0, call.status) << call.err.substr(0, 500);
    }
    if (call.status == 0) {
      EXPECT_EQ(std::size_t{160}, filesUnder(dir.file("out")).size());
    } else {
      EXPECT_EQ(1, call.status);
      EXPECT_NE(call.err.find("Too many open files"), std::string::npos) << call.err.substr(0, 500);
    }
  }
}

// Within a limit of the address space (ulimit -v), where a single program's
// edit needs little, the threads' stacks must not take what an edit needs:
// at every limit, the call ends as the call one at a time does.
TEST(ProgramRounds, AnAddressSpaceLimitTakesNothingFromTheEdits) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit means nothing under the sanitizers";
  ScratchDir dir;
  for (int i = 0; i < 100; ++i) dir.write("in/P" + std::to_string(1000 + i) + ".BAS", program(i, 20 + i % 30));
  auto run = [&](long mib, std::optional<long> descriptors) {
    std::filesystem::remove_all(dir.file("out"));
    testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out", "in/"});
    launch.addressSpaceLimit = mib << 20;
    launch.descriptorLimit = descriptors;
    Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    return std::make_pair(call, filesUnder(dir.file("out")));
  };
  int made = 0;
  for (long mib = 8; mib <= 64; mib += 2) {
    SCOPED_TRACE(mib);
    const auto [expected, expectedFiles] = run(mib, kOneAtATime);
    const auto [call, files] = run(mib, std::nullopt);
    EXPECT_EQ(expected.status, call.status) << call.err.substr(0, 500);
    EXPECT_EQ(expected.err, call.err);
    EXPECT_EQ(expectedFiles, files);
    if (expected.status == 0) ++made;
    if (::testing::Test::HasFailure()) break;  // one limit shows it
  }
  EXPECT_GT(made, 20) << "too few limits left the call enough to edit";
}

// A signal while the programs are edited: those put in place are the first
// ones of the call, each whole, with nothing after a gap and nothing half-
// made left behind; the call dies of the signal.
TEST(ProgramRounds, ASignalKeepsTheProgramsBeforeTheFirstItEnded) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  std::vector<std::string> names;
  // Large enough to be read on after the first read, the reads slowed: the
  // signal comes while some programs are edited and others are done.
  for (int i = 0; i < 400; ++i) {
    names.push_back("P" + std::to_string(1000 + i) + ".BAS");
    dir.write("in/" + names.back(), program(i, 300 + i % 200));
  }
  const Call whole = tarnova(dir, {"--no-sync", "-d", "ref", "in/"});
  ASSERT_EQ(0, whole.status) << whole.err;
  const std::map<std::string, std::string> expected = filesUnder(dir.file("ref"));
  for (const int delay : {40, 120, 250, 400, 700}) {
    SCOPED_TRACE(delay);
    std::filesystem::remove_all(dir.file("out"));
    testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out", "in/"});
    const std::string threadLog = dir.file("threads.log");
    std::filesystem::remove(threadLog);
    launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM},
                          {"TARNOVA_SLOW_READS", ".BAS:300"},
                          {"TARNOVA_LOG_THREADS", threadLog}};
    testing::Process process(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    process.signal(SIGINT);
    const Call call = finished(dir, process.wait(std::chrono::seconds(60)));
    EXPECT_TRUE(call.bySignal);
    EXPECT_EQ(128 + SIGINT, call.status);
    const std::map<std::string, std::string> made = filesUnder(dir.file("out"));
    EXPECT_LT(made.size(), names.size()) << "the signal came too late to tell";
    std::size_t kept = 0;
    for (const std::string& name : names) {
      if (made.count(name) == 0) break;
      EXPECT_EQ(expected.at(name), made.at(name)) << name;
      ++kept;
    }
    EXPECT_EQ(kept, made.size()) << "programs after one not put in place were kept";
    // Nothing is begun after the signal: outputs were made for the programs
    // kept and for those of the round it came in, not for the rest.
    const std::string log = testing::readFile(threadLog);
    EXPECT_LE(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), made.size() + 64);
  }
}

// A signal while a group of finished programs is synced, in the middle of
// a round whose programs were all edited before it came (failing programs
// filled the rounds before, so that the group fills within one): the call
// ends as one at a time does. The programs after the group are none the
// call had begun, so none is said to be made, none put in place and no
// folder made for them; a second signal gives the group up, and nothing
// after it may be kept.
TEST(ProgramRounds, ASignalInAGroupsSyncKeepsWhatOneAtATimeKeeps) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  for (int i = 0; i < 10; ++i) dir.write("in/P" + std::to_string(1000 + i) + ".BAS", "10 PRINT 1\r20 PRINT 2\r");
  for (const char* folder : {"a", "b", "c", "d"}) {
    for (int i = 0; i < 40; ++i) {
      dir.write(std::string("in/") + folder + "/P" + std::to_string(1000 + i) + ".BAS", program(i, 3));
    }
  }
  auto folders = [&] {
    std::vector<std::string> found;
    if (!std::filesystem::exists(dir.file("out"))) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("out"))) {
      if (entry.is_directory()) found.push_back(std::filesystem::relative(entry.path(), dir.file("out")).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    auto run = [&](std::optional<long> descriptors) {
      std::filesystem::remove_all(dir.file("out"));
      testing::Launch launch = launchIn(dir, {"--verbose", "-d", "out", "in/"});
      launch.descriptorLimit = descriptors;
      launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM},
                            {"TARNOVA_SIGNAL_IN_SYNC", std::to_string(signals) + ":" + std::to_string(SIGTERM)}};
      return finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    };
    const Call expected = run(kOneAtATime);
    ASSERT_TRUE(expected.bySignal) << expected.err.substr(0, 500);
    const std::map<std::string, std::string> expectedFiles = filesUnder(dir.file("out"));
    const std::vector<std::string> expectedFolders = folders();
    ASSERT_EQ(signals == 1 ? std::size_t{64} : std::size_t{0}, expectedFiles.size());
    const Call call = run(std::nullopt);
    EXPECT_TRUE(call.bySignal);
    EXPECT_EQ(expected.status, call.status);
    EXPECT_EQ(expected.err, call.err);
    const std::map<std::string, std::string> files = filesUnder(dir.file("out"));
    EXPECT_EQ(expectedFiles.size(), files.size());
    for (const auto& [name, bytes] : files) {
      if (expectedFiles.count(name) == 0) ADD_FAILURE() << name << " was put in place after the signal";
    }
    EXPECT_EQ(expectedFolders, folders());
  }
}

// Sources that are slow to read (FUSE, NFS, whose reads a signal does not
// cut short): after a Ctrl-C no further source of the round is opened, so
// the call ends within a read or two, not a round's worth of them.
TEST(ProgramRounds, ASignalOpensNoMoreSources) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  for (int i = 0; i < 100; ++i) dir.write("in/P" + std::to_string(1000 + i) + ".BAS", program(i, 100));
  testing::Launch launch = launchIn(dir, {"--no-sync", "-d", "out", "in/"});
  launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_SLOW_READS", ".BAS:20000"}};
  testing::Process process(launch);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  process.signal(SIGINT);
  const Call call = finished(dir, process.wait(std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2000));
  EXPECT_TRUE(call.bySignal);
  EXPECT_TRUE(filesUnder(dir.file("out")).empty());
}

}  // namespace
}  // namespace tarnova::e2e
