#include "e2e/run_binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tarnova::e2e {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnova-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ScratchDir::exists(const std::string& name) const {
  struct stat st {};
  return ::lstat(file(name).c_str(), &st) == 0;
}

RunResult runProgram(const ScratchDir& dir, const std::optional<std::string>& input) {
  const std::string stdoutPath = dir.file(".stdout");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    dir.write(".stdin", *input);
    posix_spawn_file_actions_addopen(&actions, 0, dir.file(".stdin").c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  const std::string binary = TARNOVA_BINARY;
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = 0;
  RunResult result;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << binary;
    return result;
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.killedBySignal = WIFSIGNALED(wstatus);
  result.status = result.killedBySignal ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
  result.transcript = dir.read(".stdout");
  ::unlink(dir.file(".stdin").c_str());
  ::unlink(stdoutPath.c_str());
  return result;
}

std::vector<std::string> transcriptRows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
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
    const std::size_t from = i < 8 ? 0 : i - 8;
    std::ostringstream out;
    for (std::size_t j = from; j < std::min(s.size(), i + 8); ++j) {
      out << (j == i ? " >" : " ") << static_cast<int>(static_cast<unsigned char>(s[j]));
    }
    return out.str();
  };
  ADD_FAILURE() << what << ": first difference at byte " << i << " (sizes " << expected.size() << " and "
                << actual.size() << ")\n  expected" << context(expected) << "\n  actual  " << context(actual);
}

}  // namespace tarnova::e2e
