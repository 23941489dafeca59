/*
 * Starts a program as a child process with chosen streams, environment, limits and signals, and
 * lets a test feed it, signal it and wait for its end. The constructor prepares everything before
 * the fork; the child then puts it in place and becomes the program, while the test keeps the
 * other ends of the pipes. A child that was never waited for is killed and reaped by the
 * destructor. The checks on memory and sleep read Linux's /proc.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnova::testing {

namespace {

// A prepared file descriptor for one standard stream of the child.
struct ChildStream {
  // With -1 and no close, the child keeps the stream it inherits from the test.
  int fd = -1;  // to dup2 onto the stream, or -1
  bool close = false;
};

// The message goes to the child's standard error, which may already be redirected. A test sees
// such a failure as exit status 127. _exit leaves the test's copied stdio buffers unflushed and
// its exit handlers uncalled.
[[noreturn]] void childFails(const char* what) {
  // Only async-signal-safe calls between fork and exec.
  const char prefix[] = "process: cannot start: ";
  [[maybe_unused]] ssize_t ignored = ::write(2, prefix, sizeof prefix - 1);
  ignored = ::write(2, what, std::strlen(what));
  ignored = ::write(2, "\n", 1);
  ::_exit(127);
}

// The test's own environment with the launch's changes on top: a name with a value is set or
// replaced, a name without one is removed.
std::vector<std::string> environmentFor(const Launch& launch) {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : launch.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The array ends in a null, as execve requires. It points into the strings themselves, so they
// must stay alive and unchanged as long as it is used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Writes `bytes` to a temporary file that is unlinked at once: the child
// reads it as a regular file, as `< file` would give it.
int bytesAsFile(const std::string& bytes) {
  char name[] = "/tmp/tarnova-stdin-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write standard input");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  // The child's copy shares this descriptor's offset, so without the rewind it would start reading
  // at the end.
  return fd;
}

}  // namespace

Process::Process(const Launch& launch) {
  std::vector<std::string> args{launch.binary};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> env = environmentFor(launch);
  // Built before the fork, so that the child need not allocate: another thread of the test could
  // hold the allocator's lock at that moment.
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  ChildStream streams[3];
  std::vector<int> toCloseAfterFork;
  const Stream* specs[3] = {&launch.input, &launch.output, &launch.error};
  for (int i = 0; i < 3; ++i) {
    const Stream& s = *specs[i];
    switch (s.kind) {
      case Stream::Kind::Inherit:
        break;
      case Stream::Kind::Closed:
        streams[i].close = true;
        break;
      case Stream::Kind::Path:
        streams[i].fd = i == 0 ? ::open(s.text.c_str(), O_RDONLY | O_CLOEXEC)
                               : ::open(s.text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (streams[i].fd < 0) throw std::runtime_error("cannot open " + s.text);
        toCloseAfterFork.push_back(streams[i].fd);
        break;
      case Stream::Kind::Append:
        streams[i].fd = ::open(s.text.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (streams[i].fd < 0) throw std::runtime_error("cannot open " + s.text);
        toCloseAfterFork.push_back(streams[i].fd);
        break;
      case Stream::Kind::Bytes:
        if (i != 0) throw std::runtime_error("only standard input takes bytes");
        streams[i].fd = bytesAsFile(s.text);
        toCloseAfterFork.push_back(streams[i].fd);
        break;
      case Stream::Kind::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Element 0 of a pipe is its read end. The child reads its standard input and writes the
        // other two streams, so the ends swap.
        const int childEnd = i == 0 ? fds[0] : fds[1];
        const int testEnd = i == 0 ? fds[1] : fds[0];
        streams[i].fd = childEnd;
        toCloseAfterFork.push_back(childEnd);
        if (i == 0) input_ = testEnd;
        if (i == 1) output_ = testEnd;
        if (i == 2) error_ = testEnd;
        break;
      }
    }
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Set on both sides, so that the group exists whichever runs first.
  if (pid_ > 0 && launch.newProcessGroup) ::setpgid(pid_, pid_);
  group_ = launch.newProcessGroup;
  if (pid_ == 0) {
    for (int i = 0; i < 3; ++i) {
      if (streams[i].close) ::close(i);
      if (streams[i].fd >= 0 && ::dup2(streams[i].fd, i) < 0) childFails("dup2");
    }
    // The flag belongs to the open file, not to the descriptor: on a pipe it touches the write end
    // alone, and the test's reads still block.
    if (launch.nonBlockingOutput && ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK) != 0) {
      childFails("fcntl O_NONBLOCK");
    }
    // Nothing else of the test's goes along: a FIFO the test holds open for
    // writing, say, would never let the program see its end.
    ::close_range(3, ~0U, 0);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // An ignored signal stays ignored across execve, where a handler would be reset to the
    // default.
    action.sa_handler = SIG_IGN;
    for (int signo : launch.ignoredSignals) ::sigaction(signo, &action, nullptr);
    // Whatever the test itself blocks, the program starts as a shell starts it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.fileSizeLimit) {
      // Soft and hard limit alike, so that the program cannot raise it again without privilege.
      const rlimit limit{static_cast<rlim_t>(*launch.fileSizeLimit), static_cast<rlim_t>(*launch.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) childFails("setrlimit");
    }
    if (launch.addressSpaceLimit) {
      const rlimit limit{static_cast<rlim_t>(*launch.addressSpaceLimit),
                         static_cast<rlim_t>(*launch.addressSpaceLimit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) childFails("setrlimit");
    }
    if (launch.descriptorLimit) {
      const rlimit limit{static_cast<rlim_t>(*launch.descriptorLimit), static_cast<rlim_t>(*launch.descriptorLimit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) childFails("setrlimit");
    }
    if (launch.coreFiles) {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_CORE, &unlimited);  // up to the hard limit, where that is lower
    }
    if (launch.newProcessGroup && ::setpgid(0, 0) != 0) childFails("setpgid");
    if (launch.user) {
      const gid_t group = static_cast<gid_t>(*launch.user);
      // The groups go first: once the user is no longer root, changing them would be refused.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
          ::setresuid(*launch.user, *launch.user, *launch.user) != 0) {
        childFails("setresuid");
      }
    }
    // Comes after the change of user, whose permissions then apply. A relative path to the binary
    // is looked up from this directory.
    if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) childFails("chdir");
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails, as it does not return otherwise.
    childFails("execve");
  }
  // If the test kept its copy of an output pipe's write end, its reads would never come to an end
  // of file, even after the program is gone.
  for (int fd : toCloseAfterFork) ::close(fd);
}

Process::~Process() {
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  if (error_ >= 0) ::close(error_);
  // A group of its own goes as a whole, whatever it started.
  if (pid_ > 0 && group_) ::kill(-pid_, SIGKILL);
  // Skipped after wait: the pid is free again by then and could name another process.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The program sees the end of its input once it has read what is still in the pipe. The -1 keeps
// the destructor from closing the number again, when it may belong to another file.
void Process::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void Process::closeOutput() {
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

// Needs a piped input, and blocks while the pipe is full. A write may take only part of the bytes,
// so the loop goes on from where it stopped.
bool Process::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Process::signal(int signo) const { ::kill(pid_, signo); }

// Needs newProcessGroup: the negative number names the group led by the child.
void Process::signalGroup(int signo) const { ::kill(-pid_, signo); }

long Process::peakMemoryKiB() const {
  const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
  // The peak resident size. The line is absent once the program has ended, which gives -1, so ask
  // before that; the 6 skips the label.
  const std::size_t at = status.find("VmHWM:");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

bool Process::waitUntilSleeping(std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    // The program's name stands in parentheses and may hold some itself, so the state is found
    // from the last one: in "42 (a) b) S 1" it is the S two places on.
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') {
      // Asleep now; give it a moment more, in case it was only between two reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

Exit Process::wait(std::chrono::milliseconds deadline) {
  Exit exit;
  int wstatus = 0;
  const auto end = std::chrono::steady_clock::now() + deadline;
  pid_t done = 0;
  // Polls, as a blocking waitpid would have no deadline. The child is asked before the clock, so
  // one that has already ended is noticed even with a deadline of zero.
  while ((done = ::waitpid(pid_, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (done == 0) {
    exit.timedOut = true;
    ::kill(group_ ? -pid_ : pid_, SIGKILL);
    ::waitpid(pid_, &wstatus, 0);
  }
  reaped_ = true;
  exit.bySignal = WIFSIGNALED(wstatus);
  // Signal 9 gives 137, as a shell reports it; bySignal tells this from a program that itself
  // exits with 137.
  exit.status = exit.bySignal ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
  return exit;
}

// Nothing here serves a pipe: a program that waits for piped input runs into the deadline.
Exit run(const Launch& launch, std::chrono::milliseconds deadline) {
  Process process(launch);
  return process.wait(deadline);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Copies up to the end of the file without asking its size, which /proc reports as 0. A file
  // that cannot be opened gives an empty string.
  out << in.rdbuf();
  return out.str();
}

}  // namespace tarnova::testing
