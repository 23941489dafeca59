// The crash restore: bytes prepared in advance reach the terminal even when
// the crash is a stack overflow, where no handler could start on the stack
// that overflowed.

#include "platform/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>

namespace tarnova {
namespace {

// Never reached: it keeps the compiler from seeing a recursion without end.
volatile long gDeepest = LONG_MAX;

// NOLINTNEXTLINE(misc-no-recursion): it is meant to exhaust the stack.
long deeper(long depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth >= gDeepest) return frame[0];
  return deeper(depth + 1) + frame[0];
}

void crashWithTheRestoreInstalled(void (*crash)()) {
  // The child's standard error is the death test's capture, no terminal;
  // should it be one, its own modes are set again.
  termios modes{};
  ::tcgetattr(STDERR_FILENO, &modes);
  installCrashRestore(STDERR_FILENO, "terminal restored\n", modes);
  crash();
}

TEST(CrashRestoreDeathTest, RestoresTheTerminalWhenTheStackOverflows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crashWithTheRestoreInstalled([] { deeper(0); }), ::testing::KilledBySignal(SIGSEGV), "terminal restored");
}

TEST(CrashRestoreDeathTest, RestoresTheTerminalOnAnyCrashSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    static int raised = 0;
    raised = signal;
    EXPECT_EXIT(crashWithTheRestoreInstalled([] { std::raise(raised); }), ::testing::KilledBySignal(signal),
                "terminal restored")
        << "signal " << signal;
  }
}

}  // namespace
}  // namespace tarnova
