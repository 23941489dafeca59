#pragma once
// The command line: programs named by ordinary paths, edited without the
// dialogue, the title screen or the screen, the way fold and code formatters
// are used from scripts, editors and make files. One front end of two: it
// drives the same line builder, record writer and ending path as the dialogue.

#include "platform/standard_streams.h"

namespace tarnova::cli {

/// Runs the call with its operands and options; the exit status. A signal
/// that ends a program ends the call by that signal, once the program's
/// temporary file is gone.
int runCommandLine(int argc, char** argv, const char* version, const StreamsClosed& closed);

}  // namespace tarnova::cli
