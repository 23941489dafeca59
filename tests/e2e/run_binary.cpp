/*
 * Runs the built program as a child process in a scratch folder and compares what it wrote with
 * what a test expects. A run is described by a Launch, its output goes to hidden files in that
 * folder, and these are read back into a result and removed. A test that must drive the process
 * itself can take the launch and the collecting of results as separate steps. The comparisons
 * report the first difference as a non-fatal failure, so the test goes on.
 */
#include "e2e/run_binary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/process.h"

namespace tarnova::e2e {

const std::vector<OutputWay>& outputWays() {
  static const std::vector<OutputWay> ways{
      {"a replaced output", true, {{"TARNOVA_FAIL_WRITES_IN", "/.O.BAS.tarnova-"}}},
      {"a new output, a file without a name", false, {{"TARNOVA_FAIL_WRITES_IN", " (deleted)"}}},
      {"a new output, a hidden file where there is no O_TMPFILE",
       false,
       {{"TARNOVA_FAIL_WRITES_IN", "/.O.BAS.tarnova-"}, {"TARNOVA_NO_TMPFILE", "1"}}},
  };
  return ways;
}

// Leaves the input for the caller to set. The output names are fixed, so a run must be collected
// by finished() before the next one starts in the same folder.
testing::Launch launchIn(const ScratchDir& dir, const std::vector<std::string>& args) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.arguments = args;
  launch.directory = dir.path();
  launch.output = testing::Stream::path(dir.file(".stdout"));
  launch.error = testing::Stream::path(dir.file(".stderr"));
  return launch;
}

Call finished(const ScratchDir& dir, const testing::Exit& exit) {
  EXPECT_FALSE(exit.timedOut) << "the program did not end";
  // Read before the removal below, which keeps these files out of what a later run finds in the
  // folder.
  Call call{dir.read(".stdout"), dir.read(".stderr"), exit.status, exit.bySignal};
  std::remove(dir.file(".stdout").c_str());
  std::remove(dir.file(".stderr").c_str());
  return call;
}

Call tarnova(const ScratchDir& dir, const std::vector<std::string>& args, const std::optional<std::string>& input) {
  testing::Launch launch = launchIn(dir, args);
  // An empty string still sets an input; only nullopt leaves the Launch's default.
  if (input) launch.input = testing::Stream::bytes(*input);
  return finished(dir, testing::run(launch));
}

// Passes no arguments and, unlike launchIn(), leaves standard error unredirected.
RunResult runBatch(const ScratchDir& dir, const std::optional<std::string>& input) {
  testing::Launch launch;
  launch.binary = TARNOVA_BINARY;
  launch.directory = dir.path();
  launch.input = input ? testing::Stream::bytes(*input) : testing::Stream::closed();
  launch.output = testing::Stream::path(dir.file(".stdout"));
  const testing::Exit exit = testing::run(launch);
  EXPECT_FALSE(exit.timedOut) << "the program did not end";
  RunResult result;
  result.status = exit.status;
  result.killedBySignal = exit.bySignal;
  result.transcript = dir.read(".stdout");
  std::remove(dir.file(".stdout").c_str());
  return result;
}

std::vector<std::string> transcriptRows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      // Marks an unended last row: "A\nB" gives "A" and "B<no newline>", while "A\n" gives just
      // "A".
      rows.push_back(text.substr(start) + "<no newline>");
      break;
    }
    rows.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return rows;
}

void expectSameRows(const std::vector<std::string>& expected, const std::string& transcript) {
  const std::vector<std::string> actual = transcriptRows(transcript);
  const std::size_t n = std::max(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The brackets show blanks at a row's end and tell an empty row, "[]", from a missing one.
    const std::string e = i < expected.size() ? "[" + expected[i] + "]" : "<none>";
    const std::string a = i < actual.size() ? "[" + actual[i] + "]" : "<none>";
    if (e != a) {
      ADD_FAILURE() << "transcript row " << i + 1 << " differs\n  expected " << e << "\n  actual   " << a;
      return;
    }
  }
}

void expectSameBytes(const std::string& expected, const std::string& actual, const std::string& what) {
  if (expected == actual) return;
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  auto context = [i](const std::string& s) {
    // Tested first because i - 8 would wrap below zero; with i = 10, bytes 2 to 17 are shown.
    const std::size_t from = i < 8 ? 0 : i - 8;
    std::ostringstream out;
    for (std::size_t j = from; j < std::min(s.size(), i + 8); ++j) {
      // Through unsigned char, so that byte 0xC3 prints as 195 and not as a negative number.
      out << (j == i ? " >" : " ") << static_cast<int>(static_cast<unsigned char>(s[j]));
    }
    return out.str();
  };
  ADD_FAILURE() << what << ": first difference at byte " << i << " (sizes " << expected.size() << " and "
                << actual.size() << ")\n  expected" << context(expected) << "\n  actual  " << context(actual);
}

}  // namespace tarnova::e2e
