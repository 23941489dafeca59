#pragma once
// How a run ends: the failure codes with their fixed messages, and the one
// exception that every ending (failure, stop, break, normal end, signal)
// travels as until the console's single ending path catches it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnova {

enum class ErrorCode : std::int16_t {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  BadFileNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  DiskFull = 61,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  DiskWriteProtect = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
};

/// The exact text the failure report shows for a code.
std::string_view errorMessage(ErrorCode code);

/// Thrown to end the run; never caught anywhere but the ending path.
struct RunEnd {
  enum class Kind { Complete, Failure, Stop, Break, Signal };
  Kind kind;
  std::optional<ErrorCode> code = std::nullopt;  // a failure's code; none for every other ending
  /// The signal that ended the run (a break by Ctrl-C has SIGINT), or 0.
  /// The program dies of it once everything is cleaned up.
  int signal = 0;

  static RunEnd complete() { return {Kind::Complete}; }
  static RunEnd failure(ErrorCode c) { return {Kind::Failure, c}; }
  static RunEnd stop() { return {Kind::Stop}; }
  /// `signo` 0: the break report because nothing more can be typed.
  static RunEnd brk(int signo) { return {Kind::Break, std::nullopt, signo}; }
  static RunEnd bySignal(int signo) { return {Kind::Signal, std::nullopt, signo}; }
  /// The ending a signal asks for wherever the run is: Ctrl-C (SIGINT) is
  /// the break, with its report; any other ends the run without a report.
  static RunEnd forSignal(int signo);
};

/// Exit status the calling shell sees for an ending.
int exitStatus(const RunEnd& end);

}  // namespace tarnova
