#pragma once
// What the edit and the check of one program share: a run of the console
// without a screen or a keyboard, on the command line's output, with the
// line builder at the chosen width fed a line at a time.

#include <optional>
#include <string>

#include "cli/line_feeder.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "wrapper/line_builder.h"

namespace tarnova::cli {

/// How one program went.
struct EditOutcome {
  bool ok = false;       // edited (--check: no problem)
  bool trouble = false;  // the SOURCE could not be read
  int signal = 0;        // a signal ended it: the call ends too
};

/// The name reports give a SOURCE: "-" is standard input, or the name
/// --stdin-filename gives it.
std::string sourceName(const std::string& source, const std::optional<std::string>& stdinFilename);

/// Whether an ending is one a program's content brings about (the dialogue's
/// stop at 340, code 5 at 360, code 14 at 250 or 370): the line it came at
/// cannot be edited.
bool contentEnding(const RunEnd& end);

class ProgramRun {
 public:
  ProgramRun(HostWriter& writer, int width);
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  Console& console() { return console_; }
  LineBuilder& builder() { return builder_; }
  LineFeeder& feeder() { return feeder_; }
  LineEnds& lineEnds() { return lineEnds_; }

 private:
  // The command line asks no questions.
  class NoKeyboard : public Keyboard {
   public:
    Key next() override { return Key::of(Key::Code::EndOfInput); }
  };

  Display display_;
  Screen screen_{display_};
  NoKeyboard keyboard_;
  Console console_;
  LineBuilder builder_;
  LineFeeder feeder_{builder_};
  LineEnds lineEnds_;
};

}  // namespace tarnova::cli
