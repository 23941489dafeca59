#pragma once
// What the command line says: reports and warnings on standard error in the
// form "tarnova: FILE: message" or "tarnova: FILE:LINE: message", the
// problems of --check on standard output as "FILE:LINE: message", and the
// usage report. The wording of every message is here.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnova::cli {

/// A line of a program, for messages: its 1-based place in the file and the
/// number it starts with, if any.
struct LinePlace {
  std::int64_t line = 0;
  std::optional<long> programLine;
};

class Reports {
 public:
  // The endings of a line, as messages (without file and line).
  static std::string noBreak(int width);
  static std::string cannotPlace();
  /// `bytes` in the source; `more` when the line was not read to its end.
  static std::string tooLong(std::size_t bytes, bool more = false);
  /// "1 byte", "2 bytes".
  static std::string counted(std::uint64_t n, const std::string& thing);
  /// 1234567 as "1,234,567".
  static std::string grouped(std::uint64_t n);

  /// "tarnova: FILE: message" on standard error.
  void fileProblem(const std::string& file, const std::string& message);
  /// "tarnova: FILE:LINE: [program line N: ]message" on standard error.
  void lineProblem(const std::string& file, const LinePlace& place, const std::string& message);
  /// "tarnova: FILE: warning: message" on standard error.
  void warning(const std::string& file, const std::string& message);
  /// The warning of a line that grew past --max-line.
  void pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine);
  /// Anything else for standard error, as it is.
  void note(const std::string& text);

  /// --check: "FILE:LINE: [program line N: ]message" on standard output.
  /// False once standard output has failed (then the call stops at once).
  bool checkProblem(const std::string& file, const LinePlace& place, const std::string& message);
  bool checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine);

  /// Writes what waits. Reports are kept and written in large pieces (a
  /// program can have a warning for every line): when a piece is full, at
  /// the end of each program and before the call ends. False when standard
  /// output has failed.
  bool flush();
  /// Standard output's failure in --check, if any; 0 for none or a reader gone.
  int outputError() const { return outputError_; }

 private:
  void flushErrors();
  bool flushProblems();

  std::string errors_;    // for standard error
  std::string problems_;  // for standard output (--check)
  int outputError_ = 0;
  bool outputFailed_ = false;
};

}  // namespace tarnova::cli
