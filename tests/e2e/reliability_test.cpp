// The built program in the setups that lose data or hang when a program is
// careless: a file-size limit, a write that fails half way, an endless answer
// line, a standard output that stalls or fails, two runs on one output,
// names in other letter case. Memory limits, the memory bound and the
// LD_PRELOAD shim mean nothing under the sanitizers: those run on the
// ordinary build only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/wrap_check.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

const std::string kAnswers = "S.BAS\nO.BAS\n";

/// Lines enough for an output of about `bytes`.
std::string program(std::size_t bytes) {
  std::string s;
  for (int i = 1; s.size() * 2 < bytes; ++i)
    s += std::to_string(i) + " PRINT \"LINE " + std::to_string(i) + "\"" + kCRLF;
  return s;
}

/// The output file of an ordinary run on `source`.
std::string reference(const std::string& source) {
  ScratchDir dir;
  dir.write("S.BAS", source);
  const RunResult run = runBatch(dir, kAnswers);
  EXPECT_EQ(run.status, 0) << "the reference run";
  return dir.read("O.BAS");
}

testing::Launch batch(const ScratchDir& dir) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.directory = dir.path();
  launch.input = testing::Stream::bytes(kAnswers);
  launch.output = testing::Stream::path(dir.file(".stdout"));
  launch.error = testing::Stream::path(dir.file(".stderr"));
  return launch;
}

std::string lastRow(const std::string& transcript) {
  const std::vector<std::string> rows = transcriptRows(transcript);
  return rows.empty() ? std::string() : rows.back();
}

TEST(Reliability, AFileSizeLimitIsAFullDiskAtTheRecordThatDidNotFit) {
  const std::string source = program(300 << 10);
  const std::string full = reference(source);
  const long limit = 100 << 10;  // ulimit -f 100
  ASSERT_GT(full.size(), static_cast<std::size_t>(limit));
  for (const bool ignoredByCaller : {false, true}) {
    const std::string what = ignoredByCaller ? "SIGXFSZ ignored by the caller" : "SIGXFSZ as the default";
    ScratchDir dir;
    dir.write("S.BAS", source);
    testing::Launch launch = batch(dir);
    launch.fileSizeLimit = limit;
    if (ignoredByCaller) launch.ignoredSignals.push_back(SIGXFSZ);
    const testing::Exit exit = testing::run(launch);
    EXPECT_FALSE(exit.bySignal) << what << ": killed by signal " << exit.status - 128;
    EXPECT_EQ(exit.status, 1) << what;
    EXPECT_EQ(lastRow(dir.read(".stdout")), "Disk full in line 410") << what;
    // Every record up to the limit, none past it, no end mark.
    expectSameBytes(full.substr(0, limit), dir.read("O.BAS"), what + ": O.BAS");
  }
}

TEST(Reliability, AWriteThatFailsHalfWayKeepsEverythingTheDiskAccepted) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  const std::string source = program(200 << 10);
  const std::string full = reference(source);
  for (const std::size_t accepted : {36864u, 1000u, 128u * 513}) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    testing::Launch launch = batch(dir);
    launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM},
                          {"TARNOVA_FAIL_WRITES_TO", "/O.BAS"},
                          {"TARNOVA_FAIL_AFTER", std::to_string(accepted)},
                          {"TARNOVA_FAIL_ERRNO", std::to_string(EIO)}};
    const testing::Exit exit = testing::run(launch);
    const std::string what = std::to_string(accepted) + " bytes accepted";
    EXPECT_EQ(exit.status, 1) << what;
    EXPECT_EQ(lastRow(dir.read(".stdout")), "Disk Media Error in line 410") << what;
    expectSameBytes(full.substr(0, accepted), dir.read("O.BAS"), what + ": O.BAS");
  }
}

TEST(Reliability, AnEndlessAnswerLineCostsNoMemoryAndASignalStillEndsTheRun) {
  ScratchDir dir;
  testing::Launch launch = batch(dir);
  launch.input = testing::Stream::path("/dev/zero");
  testing::Process process(launch);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long peak = process.peakMemoryKiB();
  const auto sent = std::chrono::steady_clock::now();
  process.signal(SIGTERM);
  const testing::Exit exit = process.wait(std::chrono::seconds(5));
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(exit.bySignal);
  EXPECT_EQ(exit.status, 128 + SIGTERM);
  EXPECT_LT(took, std::chrono::seconds(1));
  if (!kSanitized) {
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 16 << 10) << "KiB of memory for one answer line";
  }
}

TEST(Reliability, AVeryLongAnswerLineFitsInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit means nothing under the sanitizers";
  ScratchDir dir;
  dir.write("S.BAS", "10 END" + kCRLF);
  testing::Launch launch = batch(dir);
  // The first 255 characters count: "S.BAS" and blanks, so the name is S.BAS.
  launch.input = testing::Stream::bytes("S.BAS" + std::string(40 << 20, ' ') + "\nO.BAS\n");
  launch.addressSpaceLimit = 64L << 20;
  const testing::Exit exit = testing::run(launch);
  EXPECT_EQ(exit.status, 0) << testing::readFile(dir.file(".stderr"));
  EXPECT_EQ(dir.read("O.BAS"), testing::closedWithEndMark("10 END" + kCRLF + kCRLF));
}

TEST(Reliability, AStalledStandardOutputDoesNotKeepASignalFromEndingTheRun) {
  ScratchDir dir;
  const std::string source = program(2 << 20);
  dir.write("S.BAS", source);
  testing::Launch launch = batch(dir);
  launch.output = testing::Stream::pipe();  // a reader that never reads
  testing::Process process(launch);
  ASSERT_TRUE(process.waitUntilSleeping()) << "the program never waited for its reader";
  const auto sent = std::chrono::steady_clock::now();
  process.signal(SIGTERM);
  const testing::Exit exit = process.wait(std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
  EXPECT_TRUE(exit.bySignal);
  EXPECT_EQ(exit.status, 128 + SIGTERM);
  // The output has the lines the run got to, closed properly.
  const testing::WrapCheck check = testing::checkWrapped(source, dir.read("O.BAS"), false);
  EXPECT_TRUE(check.ok()) << check.problem;
  EXPECT_FALSE(check.lineEnds.empty());
}

TEST(Reliability, ASignalWhileTheLastRowsAreWrittenStillEndsTheRunByIt) {
  // The work is done and the transcript's last rows wait for a reader that
  // does not read: the signal cuts them short, so the run must not claim it
  // completed.
  ScratchDir dir;
  const std::string source = program(30 << 10);
  dir.write("S.BAS", source);
  testing::Launch launch = batch(dir);
  launch.output = testing::Stream::pipe();
  testing::Process process(launch);
  ASSERT_GE(::fcntl(process.output(), F_SETPIPE_SZ, 4096), 0);
  ASSERT_TRUE(process.waitUntilSleeping());
  process.signal(SIGTERM);
  const testing::Exit exit = process.wait(std::chrono::seconds(5));
  EXPECT_TRUE(exit.bySignal);
  EXPECT_EQ(exit.status, 128 + SIGTERM);
  EXPECT_EQ(dir.read("O.BAS"), reference(source));
}

TEST(Reliability, AFailingStandardOutputIsToldAfterTheRunHasDoneItsWork) {
  const std::string source = program(100 << 10);
  const std::string full = reference(source);
  struct Case {
    const char* what;
    testing::Stream output;
    std::string error;  // on standard error
    int status;
  };
  const std::vector<Case> cases{
      {"a full device", testing::Stream::path("/dev/full"), "tarnova: standard output: No space left on device\n", 1},
      {"closed", testing::Stream::closed(), "tarnova: standard output: Bad file descriptor\n", 1},
      // A reader that went away (EPIPE) is no failure of the run.
      {"a reader that went away", testing::Stream::pipe(), "", 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("S.BAS", source);
    testing::Launch launch = batch(dir);
    launch.output = c.output;
    testing::Process process(launch);
    process.closeOutput();
    const testing::Exit exit = process.wait();
    EXPECT_FALSE(exit.bySignal) << c.what;
    EXPECT_EQ(exit.status, c.status) << c.what;
    EXPECT_EQ(testing::readFile(dir.file(".stderr")), c.error) << c.what;
    expectSameBytes(full, dir.read("O.BAS"), std::string(c.what) + ": O.BAS");
    EXPECT_EQ(dir.read("S.BAS"), source) << c.what;
  }
}

TEST(Reliability, TwoRunsOnOneOutputDoNotMix) {
  ScratchDir dir;
  // The first run's source keeps it waiting after it has opened the output.
  ASSERT_EQ(::mkfifo(dir.file("A.BAS").c_str(), 0644), 0);
  const int writer = ::open(dir.file("A.BAS").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::string first;
  for (int i = 10; i <= 30; ++i) first += "10 PRINT " + std::to_string(i) + kCRLF;  // 13 bytes each
  // The two records read as the source is opened; the second ends inside a line.
  ASSERT_EQ(::write(writer, first.data(), 256), 256);
  testing::Launch a = batch(dir);
  a.input = testing::Stream::bytes("A.BAS\nO.BAS\n");
  a.output = testing::Stream::path(dir.file(".stdout-a"));
  testing::Process running(a);
  ASSERT_TRUE(running.waitUntilSleeping());

  dir.write("B.BAS", "20 OTHER" + kCRLF);
  testing::Launch b = batch(dir);
  b.input = testing::Stream::bytes("B.BAS\nO.BAS\n");
  const testing::Exit second = testing::run(b);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(lastRow(dir.read(".stdout")), "File already open in line 180");

  ASSERT_EQ(::write(writer, first.data() + 256, first.size() - 256), static_cast<ssize_t>(first.size() - 256));
  ::close(writer);
  EXPECT_EQ(running.wait().status, 0);
  // The first run's lines alone, with one end mark.
  std::string expected;
  for (std::size_t at = 0; at < first.size();) {
    const std::size_t lf = first.find('\n', at);
    expected += first.substr(at, lf + 1 - at) + kCRLF;
    at = lf + 1;
  }
  EXPECT_EQ(dir.read("O.BAS"), testing::closedWithEndMark(expected));
}

TEST(Reliability, NoRunReplacesTheSourceAnotherRunIsReading) {
  ScratchDir dir;
  const std::string source = program(1 << 20);
  dir.write("S.BAS", source);
  // The first run is kept in the middle of its work by a reader that does
  // not read its transcript.
  testing::Launch first = batch(dir);
  first.output = testing::Stream::pipe();
  testing::Process reading(first);
  ASSERT_TRUE(reading.waitUntilSleeping());

  dir.write("T.BAS", "10 OTHER" + kCRLF);
  for (const std::string output : {"S.BAS", "s.bas"}) {
    testing::Launch second = batch(dir);
    second.input = testing::Stream::bytes("T.BAS\n" + output + "\n");
    EXPECT_EQ(testing::run(second).status, 1) << output;
    EXPECT_EQ(lastRow(dir.read(".stdout")), "File already open in line 180") << output;
  }
  EXPECT_EQ(dir.read("S.BAS"), source);

  // Let the first run go on: its output is whole.
  std::thread drain([&] {
    char buffer[1 << 16];
    while (::read(reading.output(), buffer, sizeof buffer) > 0) {
    }
  });
  EXPECT_EQ(reading.wait().status, 0);
  drain.join();
  EXPECT_EQ(dir.read("O.BAS"), reference(source));
}

TEST(Reliability, NamesFindTheirFilesWhateverTheirLetterCase) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each holds "10 END"
    std::string answers;
    std::string report;           // the last row of the transcript
    std::set<std::string> after;  // the folder afterwards
  };
  const std::string done = "Program PROG.bas has been edited and placed in file ";
  const std::vector<Case> cases{
      {"the appended .bas finds PROG.BAS", {"PROG.BAS"}, "PROG\nOUT.BAS\n", done + "OUT.BAS", {"PROG.BAS", "OUT.BAS"}},
      {"an output replaces the file of other case",
       {"PROG.BAS", "OUT.BAS"},
       "PROG\nout.bas\n",
       done + "out.bas",
       {"PROG.BAS", "OUT.BAS"}},
      {"a new output is made as typed", {"PROG.BAS"}, "PROG\nNew.Bas\n", done + "New.Bas", {"PROG.BAS", "New.Bas"}},
      {"the source in other case is still the source",
       {"PROG.BAS"},
       "PROG\nprog.bas\n",
       "File already open in line 180",
       {"PROG.BAS"}},
      {"two files that match: the name as typed",
       {"PROG.BAS", "Prog.bas"},
       "PROG\nOUT.BAS\n",
       "File not found in line 170",
       {"PROG.BAS", "Prog.bas"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& name : c.files) dir.write(name, "10 END" + kCRLF);
    const RunResult run = runBatch(dir, c.answers);
    EXPECT_EQ(lastRow(run.transcript), c.report) << c.what;
    EXPECT_EQ(dir.names(), c.after) << c.what;
    for (const std::string& name : c.files) {
      if (name != "OUT.BAS" || c.report.rfind("Program", 0) != 0) {
        EXPECT_EQ(dir.read(name), "10 END" + kCRLF) << c.what << ": " << name << " must stay as it was";
      }
    }
  }
}

// `tarnova > O.BAS` with O.BAS as the output: the transcript and the
// program would be mixed in one file. The same file twice: refused before
// anything is written to it, whether standard output truncated it or
// appends to it.
TEST(Reliability, TheDialoguesOutputCannotBeItsOwnStandardOutput) {
  for (const bool append : {false, true}) {
    ScratchDir dir;
    dir.write("S.BAS", "10 PRINT 1" + kCRLF);
    dir.write("O.BAS", append ? "earlier\n" : "");
    testing::Launch launch = batch(dir);
    launch.output = append ? testing::Stream::append(dir.file("O.BAS")) : testing::Stream::path(dir.file("O.BAS"));
    const testing::Exit exit = testing::run(launch);
    EXPECT_EQ(exit.status, 1);
    const std::string written = dir.read("O.BAS");
    EXPECT_EQ(lastRow(written.substr(append ? 8 : 0)), "File already open in line 180");
    EXPECT_EQ(written.find("10 PRINT 1"), std::string::npos) << "the program went into its own transcript";
    if (append) {
      EXPECT_EQ(written.substr(0, 8), "earlier\n");
    }
  }
}

}  // namespace
}  // namespace tarnova::e2e
