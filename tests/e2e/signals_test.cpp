// Signals reaching the program in batch mode: every one whose default action
// ends a process ends the run through its ending path (files closed,
// transcript written, SIGINT with the break report), and then the program
// dies of that signal, so that the caller sees 128 + N and a calling shell
// script stops too. Signals the caller chose to ignore stay ignored.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;

struct Ended {
  int signal = 0;  // the signal the program died of, or 0
  int status = -1;
  std::string transcript;
};

// The program with a pipe as standard input, so answers can come late.
class Running {
 public:
  explicit Running(const ScratchDir& dir, std::vector<int> ignored = {})
      : dir_(dir), process_(launch(dir, std::move(ignored))) {}

  void type(const std::string& text) { ASSERT_TRUE(process_.write(text)); }
  void closeInput() { process_.closeInput(); }
  /// Waits until the program sleeps in a blocking call (reading its answers or
  /// its source), then sends the signal.
  void signalWhenWaiting(int signal) {
    EXPECT_TRUE(process_.waitUntilSleeping()) << "the program never waited";
    process_.signal(signal);
  }
  Ended wait() {
    const testing::Exit exit = process_.wait(std::chrono::seconds(10));
    EXPECT_FALSE(exit.timedOut) << "the program did not end after the signal";
    Ended ended;
    ended.signal = exit.bySignal ? exit.status - 128 : 0;
    ended.status = exit.status;
    ended.transcript = dir_.read(".stdout");
    return ended;
  }

 private:
  static testing::Launch launch(const ScratchDir& dir, std::vector<int> ignored) {
    testing::Launch l;
    l.binary = TARNOVA_BINARY;
    l.directory = dir.path();
    l.input = testing::Stream::pipe();
    l.output = testing::Stream::path(dir.file(".stdout"));
    // An ignored disposition is what nohup passes on through exec.
    l.ignoredSignals = std::move(ignored);
    // So that a core file would show, were one left behind.
    l.coreFiles = true;
    return l;
  }

  const ScratchDir& dir_;
  testing::Process process_;
};

const std::vector<std::string> kWaitingForOutputName{"", "Enter the name of the source Basic program: ? S.BAS", "",
                                                     "Enter the name of the output file: ?"};

TEST(Signals, WhileAnAnswerIsAwaitedTheProgramDiesOfTheSignalAfterItsEnding) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    ScratchDir dir;
    dir.write("S.BAS", "10 END" + kCRLF);
    Running run(dir);
    run.type("S.BAS\n");
    run.signalWhenWaiting(signal);
    const Ended ended = run.wait();
    EXPECT_EQ(ended.signal, signal) << strsignal(signal) << ": status " << ended.status;
    // SIGINT while an answer is typed is the break key.
    std::vector<std::string> rows = kWaitingForOutputName;
    if (signal == SIGINT) rows.push_back("*Break*");
    expectSameRows(rows, ended.transcript);
    // The ending was clean: no core file for SIGQUIT either.
    EXPECT_EQ(dir.names(), std::set<std::string>{"S.BAS"}) << strsignal(signal);
  }
}

TEST(Signals, ASignalThatComesWithTheEndOfInputIsStillTheSignal) {
  // As a supervisor stops a program: the signal, then its input closed at
  // once (a terminal that hangs up does the same). The run ends by the
  // signal, not by the input that ran out.
  for (const int signal : {SIGTERM, SIGHUP}) {
    ScratchDir dir;
    dir.write("S.BAS", "10 END" + kCRLF);
    Running run(dir);
    run.type("S.BAS\n");
    run.signalWhenWaiting(signal);
    run.closeInput();
    const Ended ended = run.wait();
    EXPECT_EQ(ended.signal, signal) << strsignal(signal) << ": status " << ended.status;
    expectSameRows(kWaitingForOutputName, ended.transcript);
  }
}

TEST(Signals, AnIgnoredHangupStaysIgnored) {
  ScratchDir dir;
  dir.write("S.BAS", "10 END" + kCRLF);
  Running run(dir, {SIGHUP});
  run.type("S.BAS\n");
  run.signalWhenWaiting(SIGHUP);
  run.type("O\n");
  run.closeInput();
  const Ended ended = run.wait();
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(dir.read("O").substr(0, 11), "10 END" + kCRLF + kCRLF + "\x1a");
}

// A source that is a FIFO holding two records and a little more (the two
// the program reads as it opens the source), and kept open for writing, so
// the program waits for more in the middle of its work.
class StalledSource {
 public:
  explicit StalledSource(const ScratchDir& dir) {
    if (::mkfifo(dir.file("S.BAS").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    writer_ = ::open(dir.file("S.BAS").c_str(), O_RDWR);
    std::string source;
    for (int i = 10; i <= 30; ++i) source += "10 PRINT " + std::to_string(i) + kCRLF;  // 13 bytes each
    // The second record ends inside the twentieth line.
    if (::write(writer_, source.data(), source.size()) != static_cast<ssize_t>(source.size())) {
      throw std::runtime_error("write");
    }
  }
  ~StalledSource() { ::close(writer_); }
  /// The output of the nineteen whole lines, closed with its end mark.
  static std::string output() {
    std::string expected;
    for (int i = 10; i <= 28; ++i) expected += "10 PRINT " + std::to_string(i) + kCRLF + kCRLF;
    return testing::closedWithEndMark(expected);
  }

 private:
  int writer_ = -1;
};

TEST(Signals, WhileTheProgramWorksTheOutputIsClosedFirst) {
  for (const int signal : {SIGTERM, SIGQUIT, SIGINT}) {
    ScratchDir dir;
    const StalledSource source(dir);
    Running run(dir);
    run.type("S.BAS\nO\n");
    run.signalWhenWaiting(signal);
    const Ended ended = run.wait();
    EXPECT_EQ(ended.signal, signal) << strsignal(signal);
    expectSameBytes(StalledSource::output(), dir.read("O"), std::string(strsignal(signal)) + ": the output");
    // Ctrl-C while working is the break too: the screen says the output is partial.
    const std::vector<std::string> rows = transcriptRows(ended.transcript);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), signal == SIGINT ? "*Break*" : "10 PRINT 28") << strsignal(signal);
  }
}

TEST(Signals, CtrlCStopsTheShellScriptThatRanTheProgram) {
  // A script runs the program twice, waiting for answers on a FIFO that
  // never ends; Ctrl-C reaches the whole foreground group, as a terminal
  // sends it. The script must stop at once: no "after" line, no second run.
  ScratchDir dir;
  dir.write("S.BAS", "10 END" + kCRLF);
  ASSERT_EQ(::mkfifo(dir.file("answers").c_str(), 0644), 0);
  testing::Launch launch;
  launch.binary = "/bin/bash";
  launch.arguments = {"-c", "exec 3<>answers; for i in 1 2; do \"$0\" <&3 >/dev/null; echo \"after $i\"; done",
                      TARNOVA_BINARY};
  launch.directory = dir.path();
  launch.output = testing::Stream::path(dir.file(".script"));
  launch.newProcessGroup = true;
  testing::Process script(launch);
  // Wait until the program itself sleeps at its first question.
  bool started = false;
  for (int i = 0; i < 500 && !started; ++i) {
    started = testing::readFile("/proc/" + std::to_string(script.pid()) + "/task/" + std::to_string(script.pid()) +
                                "/children")
                  .size() > 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started) << "the script never started the program";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  script.signalGroup(SIGINT);
  const testing::Exit exit = script.wait(std::chrono::seconds(10));
  EXPECT_FALSE(exit.timedOut) << "the script went on after Ctrl-C";
  EXPECT_EQ(exit.status, 128 + SIGINT);
  EXPECT_EQ(dir.read(".script"), "") << "the script went on after Ctrl-C";
}

}  // namespace
}  // namespace tarnova::e2e
