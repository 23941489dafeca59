#pragma once
// How a run ends: the failure codes with their fixed messages, and the one
// exception that every ending (failure, stop, break, normal end, signal)
// travels as until the console's single ending path catches it.

#include <cstddef>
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

/// What brought an ending about, beyond its code: the dialogue reports the
/// code alone, the command line words each cause its own way.
enum class Cause : std::uint8_t {
  Unspecified,
  NoBreakPoint,        // the break search found no byte a row may end after (the stop at 340)
  RowsCannotBePlaced,  // a negative blank count (code 5 at 360)
  StringStorage,       // the line outgrew the string storage or the longest string (14, or 5 at 250/370)
  Host,                // a host call failed: `hostError` is the host's error number
};

/// Thrown to end the run. The front end that started the run catches it and
/// hands it to the console's ending path (Console::conclude).
struct RunEnd {
  enum class Kind { Complete, Failure, Stop, Break, Signal };
  Kind kind;
  std::optional<ErrorCode> code = std::nullopt;  // a failure's code; none for every other ending
  /// The signal that ended the run (a break by Ctrl-C has SIGINT), or 0.
  /// The program dies of it once everything is cleaned up.
  int signal = 0;
  Cause cause = Cause::Unspecified;
  /// The host's error number of a host failure (Cause::Host), else 0.
  int hostError = 0;
  /// String storage: the length of the string that did not fit.
  std::size_t reached = 0;

  static RunEnd complete() { return {Kind::Complete}; }
  static RunEnd failure(ErrorCode c, Cause why = Cause::Unspecified) { return {Kind::Failure, c, 0, why}; }
  /// The string storage could not hold a string of `length` bytes.
  static RunEnd outOfStorage(ErrorCode c, std::size_t length) {
    return {Kind::Failure, c, 0, Cause::StringStorage, 0, length};
  }
  /// A host call failed with error number `error`, which maps to `c`.
  static RunEnd hostFailure(ErrorCode c, int error) { return {Kind::Failure, c, 0, Cause::Host, error}; }
  /// The stop of the break search (statement 340).
  static RunEnd stop() { return {Kind::Stop, std::nullopt, 0, Cause::NoBreakPoint}; }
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
