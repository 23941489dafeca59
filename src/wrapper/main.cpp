// Wires the host to the console and runs the program.

#include <unistd.h>

#include <csignal>

#include "console/console.h"
#include "platform/batch_keyboard.h"
#include "platform/posix_host_files.h"
#include "platform/transcript_display.h"
#include "wrapper/run_driver.h"

int main() {
  // A reader that goes away early must not kill the run half-way through
  // writing the output file.
  std::signal(SIGPIPE, SIG_IGN);

  tarnova::TranscriptDisplay display(STDOUT_FILENO);
  tarnova::BatchKeyboard keyboard(STDIN_FILENO);
  tarnova::PosixHostFiles host;
  tarnova::Screen screen(display);
  tarnova::Console console(screen, keyboard, host);
  return tarnova::runProgram(console);
}
