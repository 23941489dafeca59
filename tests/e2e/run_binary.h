#pragma once
// Runs the built program in batch mode inside a scratch directory and
// compares what it showed and wrote, pointing at the first row or byte that
// differs.

#include <optional>
#include <string>
#include <vector>

namespace tarnova::e2e {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

struct RunResult {
  std::string transcript;  // standard output
  int status = -1;         // exit status, or 128 + N after death by signal N
  bool killedBySignal = false;
};

/// Runs the program in `dir` with `input` as standard input, or with
/// standard input closed altogether when there is none.
RunResult runProgram(const ScratchDir& dir, const std::optional<std::string>& input);

/// The transcript's rows; a last row without its newline is marked so.
std::vector<std::string> transcriptRows(const std::string& transcript);

/// Adds a failure naming the first differing row (1-based) with both texts.
void expectSameRows(const std::vector<std::string>& expected, const std::string& transcript);
/// Adds a failure naming the first differing byte offset with context.
void expectSameBytes(const std::string& expected, const std::string& actual, const std::string& what);

}  // namespace tarnova::e2e
