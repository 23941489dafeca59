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
  /// "program line 3070: " or nothing.
  static std::string programLine(const LinePlace& place);

  // The endings of a line, as messages (without file and line).
  static std::string noBreak(int width);
  static std::string cannotPlace();
  static std::string tooLong(std::size_t bytes);
  static std::string pastMaxLine(std::size_t bytes, long maxLine);

  /// "tarnova: FILE: message" on standard error.
  void fileProblem(const std::string& file, const std::string& message);
  /// "tarnova: FILE:LINE: message" on standard error.
  void lineProblem(const std::string& file, const LinePlace& place, const std::string& message);
  /// "tarnova: FILE[:LINE]: warning: message" on standard error.
  void warning(const std::string& file, const std::optional<LinePlace>& place, const std::string& message);
  /// Anything else for standard error, as it is.
  void note(const std::string& text);
  /// Writes what waits for standard error. Text for standard error is kept
  /// and written in large pieces (a program can warn of every line), at the
  /// end of each program and before the call ends.
  void flush();
  /// --check: "FILE:LINE: message" on standard output. False when standard
  /// output failed (then the call stops at once).
  bool checkProblem(const std::string& file, const LinePlace& place, const std::string& message);
  /// Standard output's failure in --check, if any; 0 for none or a reader gone.
  int outputError() const { return outputError_; }
  bool outputFailed() const { return outputFailed_; }

 private:
  std::string pending_;  // for standard error
  int outputError_ = 0;
  bool outputFailed_ = false;
};

}  // namespace tarnova::cli
