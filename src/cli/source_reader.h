#pragma once
// A SOURCE read in large blocks, as the dialogue reads it: every byte up to
// the first Ctrl-Z or the true end of the data. The bytes after a Ctrl-Z are
// read too, but only counted (for the warning).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnova::cli {

class SourceReader {
 public:
  /// Opens `path`; "-" is standard input. A folder is refused (EISDIR).
  /// `error` gets the host's error number when it cannot be read.
  SourceReader(const std::string& path, int& error);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  /// The next bytes of the program; empty at its end, or when reading fails
  /// (error() says so) or is cut short by a signal that asks the run to end.
  std::string_view next();
  int error() const { return error_; }
  /// The bytes that came after the Ctrl-Z end mark.
  std::uint64_t afterEndMark() const { return afterEndMark_; }
  /// The descriptor, for comparing its file with an output's.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  bool ownsFd_ = false;
  bool ended_ = false;
  int error_ = 0;
  std::uint64_t afterEndMark_ = 0;
  std::vector<char> block_;
};

}  // namespace tarnova::cli
