// Wires the host to the console: the real terminal when standard input and
// output are terminals and TERM is usable, batch mode otherwise. Then the
// title screen and the run.

#include <fcntl.h>
#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "console/console.h"
#include "console/interrupts.h"
#include "platform/batch_keyboard.h"
#include "platform/posix_host_files.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/transcript_display.h"
#include "wrapper/run_driver.h"
#include "wrapper/title_screen.h"

namespace {

/// Terminal mode wants both standard input and output on a terminal, and a
/// TERM that is set and not "dumb" (an editor's shell buffer, say).
bool terminalWanted() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

/// Whether the terminal on standard input shows what is typed itself.
bool inputEchoed() {
  termios modes{};
  return ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

// A standard stream that is closed would be taken by the first file the run
// opens, and the transcript written into it. /dev/null takes its place; a
// closed standard output is told as the failure it is once the run is done.
tarnova::cli::StreamsClosed openStandardStreams() {
  tarnova::cli::StreamsClosed closed;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) closed.input = true;
    if (fd == STDOUT_FILENO) closed.output = true;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // Operands or options: the command line. Its streams are checked alike,
    // and its signals end it through the same ending.
    const tarnova::cli::StreamsClosed closed = openStandardStreams();
    // Each program of a folder takes and gives back the same few large
    // buffers: the heap keeps them instead of returning them to the system
    // every time.
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    std::setlocale(LC_ALL, "");
    tarnova::installEndingSignals();
    return tarnova::cli::runCommandLine(argc, argv, TARNOVA_VERSION, closed);
  }

  const bool outputClosed = openStandardStreams().output;
  std::setlocale(LC_ALL, "");
  tarnova::installEndingSignals();

  std::unique_ptr<tarnova::Terminal> terminal;
  if (terminalWanted()) {
    const std::string term = std::getenv("TERM");
    const std::string type = tarnova::Terminal::chooseType(term);
    if (type.empty()) {
      std::fprintf(stderr, "tarnova: the terminal type '%s' is unknown here; running in batch mode\n", term.c_str());
    } else {
      if (type != term) {
        std::fprintf(stderr, "tarnova: the terminal type '%s' is unknown here; using %s\n", term.c_str(), type.c_str());
      }
      terminal = tarnova::Terminal::open(type);
    }
  }
  // Batch mode on a terminal writes its transcript as it happens, so that
  // every question shows before its answer is read.
  tarnova::TranscriptDisplay transcript(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0, inputEchoed());
  tarnova::BatchKeyboard batchKeyboard(STDIN_FILENO);
  tarnova::Display& display = terminal ? static_cast<tarnova::Display&>(*terminal) : transcript;
  tarnova::Keyboard& keyboard = terminal ? static_cast<tarnova::Keyboard&>(*terminal) : batchKeyboard;

  tarnova::PosixHostFiles host;
  tarnova::Screen screen(display);
  tarnova::Console console(screen, keyboard, host);
  // A source that keeps the run waiting (a pipe) shows the work done so far.
  host.beforeWaiting = [&] { display.refresh(screen); };
  int status = tarnova::runDialogue(console, tarnova::showTitleScreen);
  if (const int error = outputClosed ? EBADF : transcript.failure(); !terminal && error != 0) {
    // Everything else went as the status says; only the transcript is lost.
    std::fprintf(stderr, "tarnova: standard output: %s\n", std::strerror(error));
    if (status == 0) status = 1;
  }
  // Files closed, terminal restored, report shown: now the signal that ended
  // the run gets its way, so that a calling shell sees it and stops too. One
  // that came while a completed run wrote its last rows cut them short: it
  // ends the run as well.
  int signal = console.outcome().signal;
  if (signal == 0) signal = tarnova::interrupts::pending();
  if (signal != 0) tarnova::dieOf(signal);
  return status;
}
