// The program's entry: the standard streams, the locale and the ending
// signals set up once, then one of the two front ends. With operands, the
// command line edits the programs they name; without, the dialogue asks for
// the names, on the real terminal when standard input and output are
// terminals and TERM is usable, in batch mode otherwise.

#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "console/console.h"
#include "console/interrupts.h"
#include "platform/batch_keyboard.h"
#include "platform/cp437.h"
#include "platform/io.h"
#include "platform/posix_host_files.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"
#include "platform/terminal_display.h"
#include "platform/terminal_input.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_session.h"
#include "platform/terminal_type.h"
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

/// Whether a first answer is a program line rather than a name: a line
/// number, then a keyword or a blank, and more than a name can hold.
bool looksLikeProgramLine(const std::string& answer) {
  std::size_t at = answer.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  const std::size_t digits = answer.find_first_not_of("0123456789", at);
  if (digits == at || digits == std::string::npos || digits - at > 5) return false;
  const std::size_t next = answer.find_first_not_of(" \t", digits);
  if (next == std::string::npos) return false;
  const char c = answer[next];
  const bool statement = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"';
  constexpr std::size_t kLongestName = 12;  // NAME.EXT, with a drive's colon off
  return statement && (next > digits || answer.size() - at > kLongestName);
}

/// The real terminal's parts, wired together: the display and the keyboard
/// share the session and the keys read from it.
struct TerminalParts {
  explicit TerminalParts(tarnova::TerminalSession& session)
      : input(session), display(session, input), keyboard(input, display) {}
  tarnova::TerminalInput input;
  tarnova::TerminalDisplay display;
  tarnova::TerminalKeyboard keyboard;
};

/// The terminal for TERM, or nothing (batch mode): a type this machine does
/// not know falls back to a generic one, with a notice on standard error,
/// kept in `notice`.
std::unique_ptr<tarnova::TerminalSession> openTerminal(std::string& notice) {
  const std::string term = std::getenv("TERM");
  const std::string type = tarnova::chooseTerminalType(term);
  if (type.empty()) {
    std::fprintf(stderr, "tarnova: the terminal type '%s' is unknown here; running in batch mode\n", term.c_str());
    return nullptr;
  }
  if (type != term) {
    notice = "tarnova: the terminal type '" + term + "' is unknown here; using " + type + "\n";
    std::fputs(notice.c_str(), stderr);
  }
  return tarnova::TerminalSession::open(type);
}

/// The dialogue, on the terminal or in batch mode; the exit status.
int runDialogueOnHost(const tarnova::StreamsClosed& closed) {
  std::unique_ptr<tarnova::TerminalSession> session;
  std::string fallbackNotice;
  if (terminalWanted()) session = openTerminal(fallbackNotice);
  std::optional<TerminalParts> terminal;
  if (session) terminal.emplace(*session);
  // Batch mode on a terminal writes its transcript as it happens, so that
  // every question shows before its answer is read.
  tarnova::TranscriptDisplay transcript(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0, inputEchoed());
  tarnova::BatchKeyboard batchKeyboard(STDIN_FILENO, tarnova::localeIsUtf8());
  tarnova::Display& display = terminal ? static_cast<tarnova::Display&>(terminal->display) : transcript;
  tarnova::Keyboard& keyboard = terminal ? static_cast<tarnova::Keyboard&>(terminal->keyboard) : batchKeyboard;

  tarnova::PosixHostFiles host;
  tarnova::Screen screen(display);
  tarnova::Console console(screen, keyboard, host);
  // A source that keeps the run waiting (a pipe) shows the work done so far.
  host.beforeWaiting = [&] {
    if (terminal) {
      terminal->display.showWorkSoFar(screen);
    } else {
      display.refresh(screen);
    }
  };
  int status = tarnova::runDialogue(console, tarnova::showTitleScreen);
  if (session && !session->hasAlternateScreen() && !fallbackNotice.empty() && ::isatty(STDERR_FILENO)) {
    // Drawn on the shell's own screen, the run wiped the notice: it is told
    // again below the final screen.
    tarnova::io::writeAll(STDERR_FILENO, fallbackNotice, {tarnova::io::OnEnding::Hurry, {}});
  }
  if (const int error = closed.output ? EBADF : transcript.failure(); !terminal && error != 0) {
    // Everything else went as the status says; only the transcript is lost.
    std::fprintf(stderr, "tarnova: standard output: %s\n", std::strerror(error));
    if (status == 0) status = 1;
  }
  // `cat prog.bas | tarnova` gives the program lines as the answers: the
  // run went as such a run goes, and a word says what was meant.
  if (!terminal && ::isatty(STDIN_FILENO) == 0 && batchKeyboard.firstLine() &&
      looksLikeProgramLine(*batchKeyboard.firstLine())) {
    std::fputs(
        "tarnova: standard input holds a program, not the answers to the two questions; to edit a program "
        "from standard input: tarnova - (or tarnova --plain -)\n",
        stderr);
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

}  // namespace

int main(int argc, char** argv) {
  const tarnova::StreamsClosed closed = tarnova::openStandardStreams();
  // What the program takes from the locale: its character set (UTF-8 or
  // not, for the terminal, names and the glyphs) and the language of the
  // host's messages. Numbers, dates, sorting and the rest are never used,
  // and their data is not loaded at every start.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  tarnova::installEndingSignals();
  if (argc == 1) return runDialogueOnHost(closed);
  // Each program of a folder takes and gives back the same few large
  // buffers: the heap keeps them instead of returning them to the system
  // every time.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  return tarnova::cli::runCommandLine(argc, argv, TARNOVA_VERSION, closed);
}
