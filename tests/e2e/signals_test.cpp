// Signals reaching the program in batch mode: they end the run through its
// ending path (files closed, transcript written, status 128 + N), except
// those the caller chose to ignore.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

// The program with a pipe as standard input, so answers can come late.
class Running {
 public:
  Running(const ScratchDir& dir, bool hangupIgnored) : dir_(dir), process_(launch(dir, hangupIgnored)) {}

  void type(const std::string& text) { ASSERT_TRUE(process_.write(text)); }
  void closeInput() { process_.closeInput(); }
  /// Waits until the program sleeps in a blocking call (reading its answers or
  /// its source), then sends the signal.
  void signalWhenWaiting(int signal) {
    EXPECT_TRUE(process_.waitUntilSleeping()) << "the program never waited";
    process_.signal(signal);
  }
  /// The exit status; a death by signal, or no end within 10 s, counts as a
  /// failure of the test.
  RunResult wait() {
    const testing::Exit exit = process_.wait(std::chrono::seconds(10));
    EXPECT_FALSE(exit.timedOut) << "the program did not end after the signal";
    EXPECT_FALSE(exit.bySignal) << "the program was killed by signal " << exit.status - 128;
    RunResult result;
    result.status = exit.bySignal ? -1 : exit.status;
    result.transcript = dir_.read(".stdout");
    return result;
  }

 private:
  static testing::Launch launch(const ScratchDir& dir, bool hangupIgnored) {
    testing::Launch l;
    l.binary = TARNOVA_BINARY;
    l.directory = dir.path();
    l.input = testing::Stream::pipe();
    l.output = testing::Stream::path(dir.file(".stdout"));
    // An ignored disposition is what nohup passes on through exec.
    if (hangupIgnored) l.ignoredSignals.push_back(SIGHUP);
    return l;
  }

  const ScratchDir& dir_;
  testing::Process process_;
};

const std::vector<std::string> kWaitingForOutputName{"", "Enter the name of the source Basic program: ? S.BAS", "",
                                                     "Enter the name of the output file: ?"};

TEST(Signals, WhileAnAnswerIsAwaitedEndTheRunWith128PlusTheSignal) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    ScratchDir dir;
    dir.write("S.BAS", "10 END" + kCRLF);
    Running run(dir, false);
    run.type("S.BAS\n");
    run.signalWhenWaiting(signal);
    const RunResult result = run.wait();
    // SIGINT while an answer is typed is the break key.
    EXPECT_EQ(result.status, signal == SIGINT ? 130 : 128 + signal) << "signal " << signal;
    std::vector<std::string> rows = kWaitingForOutputName;
    if (signal == SIGINT) rows.push_back("*Break*");
    expectSameRows(rows, result.transcript);
  }
}

TEST(Signals, AnIgnoredHangupStaysIgnored) {
  ScratchDir dir;
  dir.write("S.BAS", "10 END" + kCRLF);
  Running run(dir, true);
  run.type("S.BAS\n");
  run.signalWhenWaiting(SIGHUP);
  run.type("O\n");
  run.closeInput();
  EXPECT_EQ(run.wait().status, 0);
  EXPECT_EQ(dir.read("O").substr(0, 11), "10 END" + kCRLF + kCRLF + "\x1a");
}

TEST(Signals, ASourceThatKeepsTheRunWaitingStillLetsItEndWithTheOutputClosed) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.file("S.BAS").c_str(), 0644), 0);
  // Held open for writing so the program's open and reads do not see an end.
  const int writer = ::open(dir.file("S.BAS").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "10 PRINT " + std::to_string(i) + kCRLF;  // 12 bytes each
  const std::string source = lines + "20 PRINT 10" + kCRLF;  // the first record ends inside this line
  ASSERT_EQ(::write(writer, source.data(), source.size()), ssize_t(source.size()));
  Running run(dir, false);
  run.type("S.BAS\nO\n");
  run.signalWhenWaiting(SIGTERM);
  const RunResult result = run.wait();
  ::close(writer);
  EXPECT_EQ(result.status, 143);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "10 PRINT " + std::to_string(i) + kCRLF + kCRLF;
  expected += "\x1a";
  expected.resize(256, '\0');
  expectSameBytes(expected, dir.read("O"), "the output closed by the signal's ending");
}

}  // namespace
}  // namespace tarnova::e2e
