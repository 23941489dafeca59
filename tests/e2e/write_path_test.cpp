// The one write path through the built program, as users' machines hand
// the streams over: a standard output left non-blocking and read slowly, a
// file system that cuts writes short with EINTR and no signal (FUSE, NFS),
// and several runs sharing one pipe, whose lines must never mix.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

// A program whose edit (and the dialogue's echo of it) is several times
// what a pipe holds, with long lines that wrap.
std::string bigProgram() {
  std::string s;
  for (int i = 1; s.size() < (300 << 10); ++i) {
    s += std::to_string(i) + " PRINT \"LINE " + std::to_string(i) + "\": X = X + " + std::to_string(i) +
         ": Y = Y * 2: Z$ = \"SOME TEXT FOR THE ROW\": GOTO " + std::to_string(i + 10) + kCRLF;
  }
  return s;
}

testing::Launch launchIn(const ScratchDir& dir, std::vector<std::string> args) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.arguments = std::move(args);
  launch.directory = dir.path();
  launch.environment = {{"TERM", "dumb"}};
  launch.error = testing::Stream::path(dir.file(".stderr"));
  return launch;
}

// What a run writes to standard output when that is a file.
std::string toFile(const ScratchDir& dir, testing::Launch launch) {
  launch.output = testing::Stream::path(dir.file(".reference"));
  EXPECT_EQ(testing::run(launch).status, 0) << "the reference run";
  return dir.read(".reference");
}

// Reads the process's standard output slowly, a few kilobytes at a time
// with pauses, to its end.
std::string readSlowly(testing::Process& process) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(process.output(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    if (got.size() % (32 << 10) < sizeof buffer) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return got;
}

struct FrontEnd {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> answers;
};

const FrontEnd kFrontEnds[] = {
    {"the command line", {"S.BAS"}, std::nullopt},
    {"the dialogue in batch mode", {}, "S.BAS\nO.BAS\n"},
};

TEST(WritePath, ANonBlockingStandardOutputReadSlowlyGetsEveryByte) {
  const std::string source = bigProgram();
  for (const FrontEnd& front : kFrontEnds) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    testing::Launch launch = launchIn(dir, front.args);
    if (front.answers) launch.input = testing::Stream::bytes(*front.answers);
    const std::string expected = toFile(dir, launch);
    ASSERT_GT(expected.size(), std::size_t{200} << 10) << front.what;

    launch.output = testing::Stream::pipe();
    launch.nonBlockingOutput = true;
    testing::Process process(launch);
    const std::string got = readSlowly(process);
    const testing::Exit exit = process.wait();
    EXPECT_EQ(exit.status, 0) << front.what;
    EXPECT_EQ(dir.read(".stderr"), "") << front.what;
    expectSameBytes(expected, got, front.what);
  }
}

TEST(WritePath, EintrWithNoSignalIsRetriedNeverReported) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  const std::string source = bigProgram();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> answers;
    std::vector<std::pair<std::string, std::optional<std::string>>> target;
    const char* file;  // the output file, if any; otherwise standard output is compared
  };
  const Case cases[] = {
      {"the command line's standard output", {"S.BAS"}, std::nullopt, {{"TARNOVA_FAIL_FD", "1"}}, nullptr},
      {"the command line's output file",
       {"S.BAS", "-o", "O.BAS"},
       std::nullopt,
       {{"TARNOVA_FAIL_WRITES_IN", " (deleted)"}},
       "O.BAS"},
      {"the command line's output file, a hidden file where there is no O_TMPFILE",
       {"S.BAS", "-o", "O.BAS"},
       std::nullopt,
       {{"TARNOVA_FAIL_WRITES_IN", "/.O.BAS.tarnova-"}, {"TARNOVA_NO_TMPFILE", "1"}},
       "O.BAS"},
      {"the command line's reports",
       {"--max-line=20", "S.BAS", "-o", "O.BAS"},
       std::nullopt,
       {{"TARNOVA_FAIL_FD", "2"}},
       "O.BAS"},
      {"the dialogue's transcript", {}, "S.BAS\nO.BAS\n", {{"TARNOVA_FAIL_FD", "1"}}, nullptr},
      {"the dialogue's output file", {}, "S.BAS\nO.BAS\n", {{"TARNOVA_FAIL_WRITES_TO", "/O.BAS"}}, "O.BAS"},
      // Closing, cut short the same way: the descriptor is closed all the same.
      {"the command line's output file closed",
       {"S.BAS", "-o", "O.BAS"},
       std::nullopt,
       {{"TARNOVA_FAIL_WRITES_IN", " (deleted)"}, {"TARNOVA_FAIL_CLOSE", std::to_string(EINTR)}},
       "O.BAS"},
      {"the command line's output file closed, a hidden file where there is no O_TMPFILE",
       {"S.BAS", "-o", "O.BAS"},
       std::nullopt,
       {{"TARNOVA_FAIL_WRITES_IN", "/.O.BAS.tarnova-"},
        {"TARNOVA_FAIL_CLOSE", std::to_string(EINTR)},
        {"TARNOVA_NO_TMPFILE", "1"}},
       "O.BAS"},
      {"the dialogue's output file closed",
       {},
       "S.BAS\nO.BAS\n",
       {{"TARNOVA_FAIL_WRITES_TO", "/O.BAS"}, {"TARNOVA_FAIL_CLOSE", std::to_string(EINTR)}},
       "O.BAS"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    testing::Launch launch = launchIn(dir, c.args);
    if (c.answers) launch.input = testing::Stream::bytes(*c.answers);
    const std::string expectedOut = toFile(dir, launch);
    const std::string expectedErr = dir.read(".stderr");
    const std::string expectedFile = c.file != nullptr ? dir.read(c.file) : "";
    if (c.file != nullptr) std::remove(dir.file(c.file).c_str());

    launch.output = testing::Stream::path(dir.file(".stdout"));
    launch.environment.insert(launch.environment.end(), {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM},
                                                         {"TARNOVA_FAIL_EVERY", "2"},
                                                         {"TARNOVA_FAIL_ERRNO", std::to_string(EINTR)}});
    launch.environment.insert(launch.environment.end(), c.target.begin(), c.target.end());
    const testing::Exit exit = testing::run(launch);
    EXPECT_FALSE(exit.bySignal) << c.what << ": died of signal " << exit.status - 128;
    EXPECT_EQ(exit.status, 0) << c.what;
    EXPECT_EQ(dir.read(".stderr"), expectedErr) << c.what;
    expectSameBytes(expectedOut, dir.read(".stdout"), std::string(c.what) + ": standard output");
    if (c.file != nullptr) expectSameBytes(expectedFile, dir.read(c.file), std::string(c.what) + ": " + c.file);
    // The faults met the output file the case is about: as EIO they fail
    // the run.
    if (c.file != nullptr && c.target.front().first != "TARNOVA_FAIL_FD") {
      std::remove(dir.file(c.file).c_str());
      launch.environment.emplace_back("TARNOVA_FAIL_ERRNO", std::to_string(EIO));
      EXPECT_EQ(testing::run(launch).status, 1) << c.what << ": the file was never written";
    }
  }
}

// The last step before the rename (or the link) fails: the close reports
// that the data could not be written back, as it can on a file system with
// a flush at every close (FUSE here). The old output stays, a new one is not
// made, and no temporary file is left.
TEST(WritePath, AFailureRightBeforeTheRenameLeavesTheOldOutputAndNoTemporaryFile) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  for (const OutputWay& c : outputWays()) {
    ScratchDir dir;
    dir.write("S.BAS", "10 PRINT 1" + kCRLF);
    if (c.outputExists) dir.write("O.BAS", "the old output");
    testing::Launch launch = launchIn(dir, {"S.BAS", "-o", "O.BAS"});
    launch.output = testing::Stream::path(dir.file(".stdout"));
    launch.environment.insert(launch.environment.end(), {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM},
                                                         {"TARNOVA_FAIL_EVERY", "1000000"},
                                                         {"TARNOVA_FAIL_CLOSE", std::to_string(EIO)},
                                                         {"TARNOVA_FAKE_FOLDER_FS", "fuse"}});
    launch.environment.insert(launch.environment.end(), c.target.begin(), c.target.end());
    const testing::Exit exit = testing::run(launch);
    EXPECT_EQ(exit.status, 1) << c.what;
    EXPECT_EQ(dir.read(".stderr"), "tarnova: O.BAS: Input/output error\n") << c.what;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    if (c.outputExists) {
      EXPECT_EQ(dir.read("O.BAS"), "the old output") << c.what;
      EXPECT_EQ(names, (std::set<std::string>{".stderr", ".stdout", "O.BAS", "S.BAS"})) << c.what;
    } else {
      EXPECT_EQ(names, (std::set<std::string>{".stderr", ".stdout", "S.BAS"})) << c.what;
    }
  }
}

// Sixteen checks at once, all writing their problems to one pipe: every line
// that comes out is one of theirs, whole.
TEST(WritePath, ParallelRunsSharingAPipeNeverMixInsideALine) {
  ScratchDir dir;
  std::vector<std::string> names;
  std::set<std::string> expected;
  for (int p = 0; p < 16; ++p) {
    const std::string name = "program_with_a_rather_long_name_" + std::to_string(p) + ".bas";
    std::string source;
    for (int line = 1; line <= 400; ++line) {
      source += std::to_string(line * 10) + std::string(90, 'A') + kCRLF;
      expected.insert(name + ":" + std::to_string(line) + ": program line " + std::to_string(line * 10) +
                      ": no place to break in its first 79 bytes");
    }
    dir.write(name, source);
    names.push_back(name);
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::vector<std::unique_ptr<testing::Process>> runs;
  for (const std::string& name : names) {
    testing::Launch launch = launchIn(dir, {"--check", name});
    launch.output = testing::Stream::path("/dev/fd/" + std::to_string(pipeFds[1]));
    runs.push_back(std::make_unique<testing::Process>(launch));
  }
  ::close(pipeFds[1]);
  std::string got;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  for (auto& run : runs) EXPECT_EQ(run->wait().status, 1);
  std::size_t lines = 0;
  std::size_t mixed = 0;
  for (std::size_t start = 0; start < got.size();) {
    const std::size_t end = got.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line has no end";
    if (expected.count(got.substr(start, end - start)) == 0) ++mixed;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, expected.size());
  EXPECT_EQ(mixed, 0u) << "lines mixed with another run's";
}

// A folder walk looks at a name, then opens it: a link or another file put
// in its place in between is not what was found, and is left alone, with -i
// (which would write over it) and with -d alike.
TEST(WritePath, AFileAWalkFoundIsOpenedOnlyAsThatFile) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  const std::string source = "10 PRINT \"HELLO\"" + kCRLF;
  const std::string secret = "10 REM " + std::string(90, 'S') + kCRLF;
  const std::string told =
      "tarnova: progs/B.BAS: another file or a link took its name after it was found: left as it is\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* race;
  };
  const Case cases[] = {
      {"-i, a link now", {"--plain", "-i", "progs"}, "B.BAS:link:../SECRET.BAS"},
      {"-i, another file now", {"--plain", "-i", "progs"}, "B.BAS:file"},
      {"-d, a link now", {"-d", "out", "progs"}, "B.BAS:link:../SECRET.BAS"},
      {"-d, another file now", {"-d", "out", "progs"}, "B.BAS:file"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("progs/A.BAS", source);
    dir.write("progs/B.BAS", source);
    dir.write("SECRET.BAS", secret);
    testing::Launch launch = launchIn(dir, c.args);
    launch.environment.insert(launch.environment.end(),
                              {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_RACE_OPEN", c.race}});
    launch.output = testing::Stream::path(dir.file(".stdout"));
    EXPECT_EQ(testing::run(launch).status, 1) << c.what;
    EXPECT_EQ(dir.read(".stderr"), told) << c.what;
    EXPECT_EQ(dir.read("SECRET.BAS"), secret) << c.what;
    EXPECT_FALSE(dir.exists("out/B.BAS")) << c.what;
    if (c.args[0] == "-d") {
      EXPECT_TRUE(dir.exists("out/A.BAS")) << c.what;
    }
  }
}

// A walk takes the folder's word for an entry with no .bas name, where it
// says it is no folder: it is passed over without a look. Where the folder
// says nothing (DT_UNKNOWN), every entry is looked at, and the same programs
// are found and written.
TEST(WritePath, AWalkFindsTheSameProgramsWhetherOrNotTheFolderTellsTypes) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  const std::string source = "10 PRINT \"HELLO\"" + kCRLF;
  for (const bool untyped : {false, true}) {
    ScratchDir dir;
    for (const char* name :
         {"progs/A.BAS", "progs/b.bas", "progs/notes.txt", "progs/sub/C.Bas", "progs/d.bas/E.BAS", "other/F.BAS"}) {
      dir.write(name, source);
    }
    ASSERT_EQ(::symlink("../other/F.BAS", dir.file("progs/link.bas").c_str()), 0);
    ASSERT_EQ(::symlink("../other", dir.file("progs/linked").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("progs/fifo.bas").c_str(), 0600), 0);
    testing::Launch launch = launchIn(dir, {"-d", "out", "progs"});
    launch.environment.emplace_back("LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM);
    if (untyped) launch.environment.emplace_back("TARNOVA_UNTYPED_ENTRIES", "1");
    launch.output = testing::Stream::path(dir.file(".stdout"));
    const char* what = untyped ? "no types told" : "types told";
    EXPECT_EQ(testing::run(launch).status, 0) << what << ": " << dir.read(".stderr");
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("out"))) {
      if (entry.is_regular_file()) written.insert(entry.path().lexically_relative(dir.file("out")));
    }
    EXPECT_EQ(written, (std::set<std::string>{"A.BAS", "b.bas", "sub/C.Bas", "d.bas/E.BAS"})) << what;
    EXPECT_EQ(dir.read("out/sub/C.Bas"), toFile(dir, launchIn(dir, {"progs/sub/C.Bas"}))) << what;
  }
}

// Every name in a folder of the scratch folder, hidden ones too.
std::set<std::string> allNames(const ScratchDir& dir, const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder))) {
    names.insert(entry.path().filename());
  }
  return names;
}

// -d holds its output folder open from one program to the next, but only
// while the folder's path still leads to it: a folder renamed in the middle
// of a long call, and another folder or a link put in its place, gets the
// programs that follow, as a walk of the path would find it; with nothing
// in its place, the folder is made again, as at the start of the call. The
// renamed folder gets nothing more.
TEST(WritePath, AnOutputFolderSwappedDuringTheCallGetsNothingMore) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  const std::string source = "10 PRINT \"HELLO\"" + kCRLF;
  struct Case {
    const char* what;
    const char* how;
    const char* after;  // where the programs after the swap go
  };
  const Case cases[] = {
      {"a fresh folder in its place", "folder", "out"},
      {"a link to another folder in its place", "link:elsewhere", "elsewhere"},
      {"nothing in its place", "gone", "out"},
  };
  const std::vector<std::string> programs{"P0.BAS", "P1.BAS", "P2.BAS", "P3.BAS", "P4.BAS"};
  for (const Case& c : cases) {
    for (const bool withoutTmpfile : {false, true}) {
      const std::string what = std::string(c.what) + (withoutTmpfile ? ", without O_TMPFILE" : "");
      ScratchDir dir;
      for (const std::string& program : programs) dir.write("progs/" + program, source);
      ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0777), 0);
      testing::Launch launch = launchIn(dir, {"-d", "out", "progs"});
      launch.environment.insert(
          launch.environment.end(),
          {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_SWAP_FOLDER", std::string("P2.BAS:out:") + c.how}});
      if (withoutTmpfile) launch.environment.emplace_back("TARNOVA_NO_TMPFILE", "1");
      launch.output = testing::Stream::path(dir.file(".stdout"));
      const int status = testing::run(launch).status;
      // The swap came right before P2.BAS was opened: the two before it are
      // in the folder that was renamed, and only they.
      EXPECT_EQ(allNames(dir, "out.old"), (std::set<std::string>{"P0.BAS", "P1.BAS"})) << what;
      EXPECT_EQ(status, 0) << what << ": " << dir.read(".stderr");
      EXPECT_EQ(allNames(dir, c.after), (std::set<std::string>{"P2.BAS", "P3.BAS", "P4.BAS"})) << what;
      EXPECT_EQ(dir.read(std::string(c.after) + "/P4.BAS"), dir.read("out.old/P0.BAS")) << what;
    }
  }
}

}  // namespace
}  // namespace tarnova::e2e
