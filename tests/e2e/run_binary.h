#pragma once
// The built program in batch mode inside a scratch folder, and comparisons of
// what it showed and wrote that point at the first row or byte that differs.

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNOVA_UNDER_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNOVA_UNDER_SANITIZERS 1
#endif
#endif

namespace tarnova::e2e {

using testing::ScratchDir;

/// Whether the tests (and the program) run under the sanitizers, where
/// memory limits and LD_PRELOAD shims mean nothing.
#ifdef TARNOVA_UNDER_SANITIZERS
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct RunResult {
  std::string transcript;  // standard output
  int status = -1;         // exit status, or 128 + N after death by signal N
  bool killedBySignal = false;
};

/// One call of the command line: what it wrote to its standard output and
/// error, and how it ended.
struct Call {
  std::string out;
  std::string err;
  int status = -1;
  bool bySignal = false;
};

/// The program started in `dir` with `args`, its standard output and error
/// going to files there.
testing::Launch launchIn(const ScratchDir& dir, const std::vector<std::string>& args);
/// The call a launch from launchIn ended as; its files are removed.
Call finished(const ScratchDir& dir, const testing::Exit& exit);
/// launchIn, with `input` as standard input (a file) when there is one.
Call tarnova(const ScratchDir& dir, const std::vector<std::string>& args,
             const std::optional<std::string>& input = std::nullopt);

/// The ways the output O.BAS is made, each with the write-fault shim's
/// settings that aim its faults at that way's file: a replaced output's
/// hidden file, a new one's file without a name, and a new one's hidden
/// file where O_TMPFILE is refused.
struct OutputWay {
  const char* what;
  bool outputExists;
  std::vector<std::pair<std::string, std::optional<std::string>>> target;
};
const std::vector<OutputWay>& outputWays();

/// Runs the program in `dir` with `input` as standard input, or with
/// standard input closed altogether when there is none.
RunResult runBatch(const ScratchDir& dir, const std::optional<std::string>& input);

/// The transcript's rows; a last row without its newline is marked so.
std::vector<std::string> transcriptRows(const std::string& transcript);

/// Adds a failure naming the first differing row (1-based) with both texts.
void expectSameRows(const std::vector<std::string>& expected, const std::string& transcript);
/// Adds a failure naming the first differing byte offset with context.
void expectSameBytes(const std::string& expected, const std::string& actual, const std::string& what);

}  // namespace tarnova::e2e
