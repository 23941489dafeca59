/*
 * Sets up a console without a screen over the given writer and a line builder on top of it, and
 * sorts the endings a line's content brings about from other endings.
 */
#include "cli/program_run.h"

#include "wrapper/break_class_table.h"

namespace tarnova::cli {

std::string sourceName(const std::string& source, const std::optional<std::string>& stdinFilename) {
  if (source != "-") return source;
  return stdinFilename.value_or("standard input");
}

bool contentEnding(const RunEnd& end) {
  return end.cause == Cause::NoBreakPoint || end.cause == Cause::RowsCannotBePlaced ||
         end.cause == Cause::StringStorage;
}

// console_ is built before builder_, which takes it; that order comes from the members'
// declarations, not from this list.
ProgramRun::ProgramRun(HostWriter& writer, int width)
    : console_(screen_, keyboard_, writer), builder_(console_, fillBreakClassTable(), width) {
  console_.workWithoutScreen();
}

}  // namespace tarnova::cli
