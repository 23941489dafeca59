#pragma once
// Starts the built program the way a user's shell would, with the standard
// streams, environment, working directory, signal dispositions and limits a
// test asks for, and waits for it with a deadline. The one place the tests
// start a process.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnova::testing {

/// Where one standard stream of the process goes.
struct Stream {
  enum class Kind { Inherit, Closed, Path, Append, Bytes, Pipe };
  Kind kind = Kind::Inherit;
  std::string text;  // the path, or the bytes standard input delivers

  static Stream inherit() { return {Kind::Inherit, {}}; }
  static Stream closed() { return {Kind::Closed, {}}; }
  /// A file opened for reading (standard input) or created for writing.
  static Stream path(std::string p) { return {Kind::Path, std::move(p)}; }
  /// Standard output or error only: a file written at its end, as `>>` opens it.
  static Stream append(std::string p) { return {Kind::Append, std::move(p)}; }
  /// Standard input only: these bytes, then the end of the data.
  static Stream bytes(std::string b) { return {Kind::Bytes, std::move(b)}; }
  /// A pipe whose other end the test holds (see Process::input, output and error).
  static Stream pipe() { return {Kind::Pipe, {}}; }
};

struct Launch {
  std::string binary;
  std::vector<std::string> arguments;
  /// The working directory; the test's own when empty.
  std::string directory;
  Stream input = Stream::closed();
  Stream output = Stream::inherit();
  Stream error = Stream::inherit();
  /// Variables set (or, with no value, removed) on top of the test's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  /// Signals the process starts with ignored, as nohup or a shell's trap '' leaves them.
  std::vector<int> ignoredSignals;
  /// RLIMIT_FSIZE in bytes, as `ulimit -f` sets it.
  std::optional<long> fileSizeLimit;
  /// RLIMIT_AS in bytes, as `ulimit -v` sets it.
  std::optional<long> addressSpaceLimit;
  /// RLIMIT_NOFILE, the descriptors open at once, as `ulimit -n` sets it.
  std::optional<long> descriptorLimit;
  /// Core files allowed, as `ulimit -c unlimited` allows them.
  bool coreFiles = false;
  /// Another user to run as (its uid as its group, no other groups); the
  /// tests run as root.
  std::optional<uid_t> user;
  /// Standard output left non-blocking (O_NONBLOCK), as some editors and
  /// process runners hand it over.
  bool nonBlockingOutput = false;
  /// A process group of its own, as a shell gives a foreground job, so that
  /// a signal can reach it and everything it starts (see signalGroup).
  bool newProcessGroup = false;
};

struct Exit {
  int status = -1;  // exit status, or 128 + N after death by signal N
  bool bySignal = false;
  bool timedOut = false;  // did not end before the deadline, and was killed
};

class Process {
 public:
  explicit Process(const Launch& launch);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  /// The test's ends of Stream::pipe() streams, or -1.
  int input() const { return input_; }
  int output() const { return output_; }
  int error() const { return error_; }
  void closeInput();
  /// Closes the test's end of an output pipe: the reader goes away.
  void closeOutput();
  /// Writes all of `bytes` to the input pipe.
  bool write(const std::string& bytes);
  void signal(int signo) const;
  /// The signal to the whole process group, as a terminal sends Ctrl-C.
  void signalGroup(int signo) const;
  /// The peak resident memory so far in KiB (VmHWM), or -1.
  long peakMemoryKiB() const;
  /// Waits until the process sleeps in a blocking call (a read of its
  /// answers, a write to a full pipe), or the deadline passes.
  bool waitUntilSleeping(std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;
  /// Waits for the end; kills the process when the deadline passes first.
  Exit wait(std::chrono::milliseconds deadline = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool reaped_ = false;
  bool group_ = false;
};

/// Runs to the end and gives the exit.
Exit run(const Launch& launch, std::chrono::milliseconds deadline = std::chrono::seconds(30));

/// The whole contents of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace tarnova::testing
