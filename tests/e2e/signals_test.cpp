// Signals reaching the program in batch mode: they end the run through its
// ending path (files closed, transcript written, status 128 + N), except
// those the caller chose to ignore.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "e2e/run_binary.h"

extern char** environ;

namespace tarnova::e2e {
namespace {

const std::string kCRLF = "\r\n";

// The program with a pipe as standard input, so answers can come late.
class Running {
 public:
  Running(const ScratchDir& dir, bool hangupIgnored) : dir_(dir) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    input_ = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, dir.file(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    const std::string binary = TARNOVA_BINARY;
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    // An ignored disposition is what nohup passes on through exec.
    void (*previous)(int) = std::signal(SIGHUP, hangupIgnored ? SIG_IGN : SIG_DFL);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    std::signal(SIGHUP, previous);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
  }
  ~Running() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void type(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  void closeInput() {
    ::close(input_);
    input_ = -1;
  }
  /// Waits until the program sleeps in a blocking call (reading its answers or
  /// its source), then sends the signal.
  void signalWhenWaiting(int signal) {
    for (int i = 0; i < 500 && state() != 'S'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid_, signal);
  }
  /// The exit status; a death by signal, or no end within 10 s, counts as a
  /// failure of the test.
  RunResult wait() {
    int status = 0;
    for (int i = 0; i < 1000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ADD_FAILURE() << "the program did not end after the signal";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    reaped_ = true;
    RunResult result;
    EXPECT_TRUE(WIFEXITED(status)) << "the program was killed by signal " << WTERMSIG(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.transcript = dir_.read(".stdout");
    return result;
  }

 private:
  char state() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  }

  const ScratchDir& dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool reaped_ = false;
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
