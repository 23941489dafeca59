/*
 * Words the command line's reports and carries them to two streams. A message method builds a
 * whole line, puts file names through shownName() and hands the line to errors_ or problems_: what
 * a check finds goes to problems_, while usage, failures and warnings go to errors_, the warnings
 * dropped when quiet_ is set. A stream either gathers lines in memory or packs them into blocks
 * for its descriptor, so a short line may wait there until flush(). Reports gathered apart for one
 * program come back through passOn(), when the caller's order says so. The LintMessages functions
 * make texts and write nothing.
 */
#include "cli/reports.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/options.h"
#include "platform/cp437.h"
#include "platform/io.h"
#include "platform/paths.h"

namespace tarnova::cli {

namespace {

constexpr std::string_view kTarnova = "tarnova: ";

// The plural is a plain "s", so `thing` must be a word that takes one: 1 gives "1 byte", while 0
// and 2 give "0 bytes" and "2 bytes".
std::string counted(std::uint64_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

// The width less one is what is told: at width 80 the text says "its first 79 bytes".
std::string noBreak(int width) { return "no place to break in its first " + std::to_string(width - 1) + " bytes"; }

constexpr std::string_view kCannotPlace =
    "cannot be wrapped: the rows after a string literal longer than a row cannot be placed";

// `length.more` marks a measure that stopped before the line's end, so the count is then a lower
// bound and is told as "more than". `reached` is another quantity: what the edit had made, added
// blanks included, when the storage ran out.
std::string tooLong(const LineLength& length, std::size_t reached) {
  // Three copies of the line as edited must fit the string storage at once,
  // so what fits depends a little on the line: told as this line measured.
  const std::string bytes =
      (length.more ? "more than " : "") + Reports::grouped(length.bytes) + (length.bytes == 1 ? " byte" : " bytes");
  return "too long to edit (" + bytes + "; the string storage ran out when the edit had made " +
         Reports::grouped(reached) + " bytes of it, blanks included)";
}

// With 300 bytes and the limit 255 this gives "300 bytes long once edited, past 255" and the
// remark on interpreters; with a limit of 200 the remark is left out. The warning and the check
// share this text, so a change here alters both.
std::string pastMaxLineText(std::size_t bytes, long maxLine) {
  // Only the default limit is what interpreters load; another is the user's.
  constexpr long kLoadedByInterpreters = 255;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " long once edited, past " +
         std::to_string(maxLine) +
         (maxLine == kLoadedByInterpreters ? " (many BASIC interpreters load no more of a line)" : "");
}

}  // namespace

// Makes a name fit to print inside a report line. Printable ASCII and, but for the UTF-8 controls
// caught below, bytes from 0x80 up pass as they are; control bytes become escapes, and an empty
// name becomes two quotes so that its place in the line can be seen. The locale is asked once, at
// the first name that is not empty, and the answer is kept for the rest of the run.
std::string Reports::shownName(std::string_view name) {
  if (name.empty()) return "''";
  // Control characters never reach the reader as such: a name cannot steer
  // a terminal or start a line of its own that looks like a report.
  static const bool utf8 = localeIsUtf8();
  std::string shown;
  shown.reserve(name.size());
  char escape[8];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    // In UTF-8, U+0080 to U+009F are C2 80 to C2 9F.
    if (utf8 && b == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      // The `++i` takes the second byte along with the first, so the pair C2 85 comes out as the
      // one escape \x85. Without it the loop would go on to print the second byte raw, as half a
      // character.
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(name[++i]));
      shown += escape;
      continue;
    }
    // In another locale than UTF-8 the bytes 0x80 to 0x9F pass here too, as there they may be
    // letters, as in code pages that use them so.
    if (b >= 0x20 && b != 0x7f) {
      shown += static_cast<char>(b);
      continue;
    }
    switch (b) {
      case '\a':
        shown += "\\a";
        break;
      case '\b':
        shown += "\\b";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\v':
        shown += "\\v";
        break;
      case '\f':
        shown += "\\f";
        break;
      case '\r':
        shown += "\\r";
        break;
      default:
        // What is left is the other bytes below 0x20, and 0x7F. Three octal digits keep the
        // escape's length fixed, so a digit that follows in the name is not read as part of it:
        // ESC gives \033.
        std::snprintf(escape, sizeof escape, "\\%03o", b);
        shown += escape;
    }
  }
  return shown;
}

// Sets a comma wherever the digits still to come are a multiple of three, but not before the first
// digit. For 1234567 that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567"; 999
// stays as it is.
std::string Reports::grouped(std::uint64_t n) {
  // Built front to back: inserting into the string trips a false warning of
  // some compilers in optimised builds.
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Gives the reason alone, without file or line, so that an edit's error, a check's problem and a
// warning can each put their own words around it. `width` matters just to the missing break point,
// and `length` to the string storage.
std::string Reports::endingMessage(const RunEnd& end, int width, const LineLength& length) {
  switch (end.cause) {
    case Cause::NoBreakPoint:
      return noBreak(width);
    case Cause::RowsCannotBePlaced:
      return std::string(kCannotPlace);
    case Cause::StringStorage:
      // Out of string space, or a string past 32767 bytes.
      return tooLong(length, end.reached);
    case Cause::Host:
      return std::strerror(end.hostError);
    case Cause::Unspecified:
      break;
  }
  // An ending with no cause of its own is told by its error code, and as a device I/O error if it
  // has none. A Cause added without a case above would come here too.
  return std::string(errorMessage(end.code.value_or(ErrorCode::DeviceIOError)));
}

// --lint's texts.

namespace {

constexpr std::string_view kPastLargest = "past 65529, the largest line number most interpreters take";

// The context goes before the keyword, so GOTO with target 100 reads "GOTO 100", "ON ... GOTO 100"
// or "ON ERROR GOTO 100". A context other than these two gets no prefix.
std::string jumpLabel(std::string_view keyword, LintMessages::JumpContext context, std::string_view target) {
  std::string label;
  if (context == LintMessages::OnList) label = "ON ... ";
  if (context == LintMessages::OnError) label = "ON ERROR ";
  label.append(keyword).append(" ").append(target);
  return label;
}

}  // namespace

std::string LintMessages::noLineNumber() { return "no line number (a program line starts with its number)"; }

std::string LintMessages::sameAsBefore() {
  return "the same number as the program line before it (loaded, this line replaces that one)";
}

std::string LintMessages::outOfOrder(std::string_view before) {
  return "out of order: after program line " + std::string(before) + " (loaded, this line moves before it)";
}

std::string LintMessages::pastLargest() { return std::string(kPastLargest); }

std::string LintMessages::pastLargest(std::string_view shown) {
  return "line number " + std::string(shown) + ": " + std::string(kPastLargest);
}

std::string LintMessages::noSuchLine(std::string_view keyword, JumpContext context, std::string_view target) {
  return jumpLabel(keyword, context, target) + ": no such line";
}

std::string LintMessages::targetPastLargest(std::string_view keyword, JumpContext context, std::string_view target) {
  return jumpLabel(keyword, context, target) + ": " + std::string(kPastLargest);
}

// Digits come from the program's text and may run on without end, so they are cut to keep the
// report short: nine are shown whole, and 1234567890 becomes "123456789...".
std::string LintMessages::shownNumber(std::string_view digits) {
  if (digits.size() <= 9) return std::string(digits);
  return std::string(digits.substr(0, 9)) + "...";
}

// Streams.

void Reports::Stream::writeOut(std::string_view bytes) {
  // A failure is final for the stream: later bytes are dropped without another try, so one broken
  // output is not reported over and over.
  if (failed_ || bytes.empty()) return;
  // Once a signal asks the run to end, a reader that does not read must not
  // keep it from going: what the stream takes at once goes, the rest is
  // dropped.
  const int error = io::writeAll(fd_, bytes, {io::OnEnding::Hurry, {}});
  // EINTR here means that a signal is ending the run and the rest was dropped; that does not count
  // as a failed stream.
  if (error == 0 || error == EINTR) return;
  failed_ = true;
  // A reader that has gone away fails the stream, so that work for it can stop, but leaves no
  // error to be told of; other errors are kept in error_.
  if (error != EPIPE) error_ = error;
}

// A gathering stream keeps its lines apart and returns before any write, which is why it needs no
// real descriptor.
void Reports::Stream::add(std::string_view line) {
  if (gathering_) {
    gathered_.emplace_back(line);
    return;
  }
  // A write of up to PIPE_BUF bytes to a pipe is not mixed with other writers' bytes, so blocks
  // are cut between lines and kept within that size. Where PIPE_BUF is 4096, 4000 bytes waiting
  // and a line of 100 make 4100: the 4000 go out and the line begins the next block. Writing out
  // first also keeps the order when the new line is itself too long to wait.
  if (pending_.size() + line.size() > PIPE_BUF) {
    writeOut(pending_);
    pending_.clear();
  }
  // A line longer than a pipe takes whole goes in as few pieces as it can.
  if (line.size() > PIPE_BUF) return writeOut(line);
  pending_ += line;
}

// Goes through add() line by line, so the lines are packed by the same rule as those said
// directly. The list is emptied afterwards, so passing on the same stream again repeats nothing.
void Reports::Stream::passOn(Stream& gathered) {
  for (const std::string& line : gathered.gathered_) add(line);
  gathered.gathered_.clear();
}

// True for a gathering stream, whose lines stay where they are until they are passed on. Otherwise
// the answer covers earlier writes as well, since failed_ is not reset.
bool Reports::Stream::flush() {
  if (gathering_) return true;
  writeOut(pending_);
  pending_.clear();
  return !failed_;
}

// Makes reports for a program edited beside others: the lines stay in memory, so nothing reaches
// the real streams until passOn() is called in the program's turn. quiet_ is copied because
// warnings are dropped when they are said, not when they are passed on.
Reports Reports::gatheredApart() const {
  Reports gathered(-1, -1);
  gathered.errors_.gatherApart();
  gathered.problems_.gatherApart();
  gathered.quiet_ = quiet_;
  return gathered;
}

// The two streams are passed on separately: order is kept within each, but not between a problem
// and an error.
void Reports::passOn(Reports& gathered) {
  problems_.passOn(gathered.problems_);
  errors_.passOn(gathered.errors_);
}

bool Reports::flush() {
  // The result is stored first so that errors_ is flushed even when problems_ has failed. What is
  // returned tells of problems_ alone; a failed errors_ does not change it.
  const bool written = problems_.flush();
  errors_.flush();
  return written;
}

// Lines.

void Reports::fileLine(const std::string& file, std::string_view message) {
  std::string line;
  const std::string name = shownName(file);
  line.reserve(kTarnova.size() + name.size() + message.size() + 3);
  line.append(kTarnova).append(name).append(": ").append(message).append("\n");
  errors_.add(line);
}

// quiet_ silences warnings here and in warningAt(); errors that go straight to fileLine() are
// still said.
void Reports::warningLine(const std::string& file, std::string_view message) {
  if (!quiet_) fileLine(file, "warning: " + std::string(message));
}

void Reports::warningAt(const std::string& file, const LinePlace& place, std::string_view message) {
  if (quiet_) return;
  // The warning comes before the program line: "FILE:LINE: warning: program line N: ...".
  std::string line = std::string(kTarnova) + shownName(file) + ":" + std::to_string(place.line) + ": warning: ";
  if (place.programLine) line += "program line " + std::to_string(*place.programLine) + ": ";
  line.append(message).append("\n");
  errors_.add(line);
}

std::string Reports::placed(const std::string& file, const LinePlace& place, std::string_view message) const {
  std::string line = shownName(file) + ":" + std::to_string(place.line) + ": ";
  if (place.programLine) line += "program line " + std::to_string(*place.programLine) + ": ";
  line.append(message).append("\n");
  return line;
}

void Reports::usage(const std::string& problem) {
  // It may quote what was typed.
  errors_.add(std::string(kTarnova) + shownName(problem) + "\n");
  errors_.add(kUsage);
}

void Reports::destinationsClash(const std::string& first, const std::string& second, const std::string& destination) {
  errors_.add(std::string(kTarnova) + shownName(first) + " and " + shownName(second) + " would both be written to " +
              shownName(destination) + "\n");
}

// `over` and `source` are compared as they are spelled: the same file given under two names is
// told as "which is the source", with the other name.
void Reports::destinationIsSource(const std::string& source, const std::string& destination, const std::string& over) {
  errors_.add(std::string(kTarnova) + shownName(source) + " would be written to " + shownName(destination) +
              (over == source ? ", the source itself" : ", which is the source " + shownName(over)) + "\n");
}

void Reports::hostProblem(const std::string& file, int error) { fileLine(file, std::strerror(error)); }

// Explains why an output was not put in place, and says nothing for Kind::None. Most cases name
// the destination; a folder's refusal names the folder instead. The enumerators are all meant to
// have a case, as there is no text to fall back on.
void Reports::outputTrouble(const Destination& destination, const OutputTrouble& trouble) {
  switch (trouble.kind) {
    case OutputTrouble::Kind::None:
      return;
    case OutputTrouble::Kind::Host:
      return hostProblem(destination.shown(), trouble.error);
    case OutputTrouble::Kind::FolderRefuses: {
      // The folder is what refused, not the file, which was never there.
      const std::string folder = splitPath(destination.path).folder;
      // The slash shows that a folder is meant, and is not doubled where there is one: "out"
      // becomes "out/", and "/" stays "/".
      return fileLine(folder + (folder.back() == '/' ? "" : "/"), std::string(std::strerror(trouble.error)) +
                                                                      ": no new file can be made in this folder (for " +
                                                                      shownName(destination.shown()) + ")");
    }
    case OutputTrouble::Kind::IsSource:
    case OutputTrouble::Kind::BecameSource: {
      // `beneath` tells of a file reached through a source that is a folder, rather than of the
      // source itself. BecameSource adds "now", for a destination that came to be the source
      // later.
      const std::string which = trouble.beneath ? "a file beneath the source " + shownName(trouble.source)
                                                : "the source " + shownName(trouble.source);
      const std::string when = trouble.kind == OutputTrouble::Kind::BecameSource ? " now" : "";
      return fileLine(destination.shown(), "is " + which + when + ": nothing was written");
    }
    case OutputTrouble::Kind::Written:
      return fileLine(destination.shown(), "it changed while it was read: left as it is, as it is now");
    case OutputTrouble::Kind::OwnerWouldChange:
      return fileLine(destination.shown(),
                      "its owner and group could not be kept: left as it was, rather than made the caller's");
    case OutputTrouble::Kind::WrittenAlready:
      return fileLine(destination.shown(),
                      "is a file this call has written already (as another name, on a file system that does not tell "
                      "letter case apart): nothing more was written to it");
    case OutputTrouble::Kind::Appeared:
      return fileLine(destination.shown(),
                      "another file took this name while the program was edited: it is left as it is, and nothing "
                      "was written");
    case OutputTrouble::Kind::Replaced:
      return fileLine(destination.shown(),
                      "was replaced by another file while the program was edited: that file is left as it is, and "
                      "nothing was written");
  }
}

void Reports::notAFile(const std::string& file) {
  fileLine(file, "-i edits files of a folder, and this is none: left as it is");
}

void Reports::changedWhileEdited(const std::string& file) {
  fileLine(file, "it changed while it was read: left as it is, as it is now");
}

void Reports::textAfterEndMarkKept(const std::string& file, std::uint64_t count) {
  fileLine(file, counted(count, "byte") + " after the end mark (Ctrl-Z), which the edit would drop: left as it is");
}

// `links` counts the file's own name too, so it should be at least 2 here: 2 gives "1 other name",
// 3 gives "2 other names".
void Reports::otherNamesKeepOldText(const std::string& file, std::uint64_t links) {
  warningLine(file, "it has " + std::to_string(links - 1) + " other name" + (links == 2 ? "" : "s") +
                        " (hard links), which keep the old text");
}

void Reports::emptyName() { fileLine("", "empty file name"); }

void Reports::outputIsSource(const Destination& destination) {
  fileLine(destination.shown(), "is the source itself: nothing was written");
}

void Reports::givenUpBySignal(const Destination& destination) {
  fileLine(destination.shown(), "a second signal ended the call before it was put in place: nothing was written");
}

void Reports::temporaryLeftBehind(const Destination& destination, const std::string& temporary, int error) {
  fileLine(destination.shown(),
           "the temporary file " + shownName(temporary) + " beside it could not be removed: " + std::strerror(error));
}

// When just the start of the file was looked at, the text says how far, so that it claims nothing
// about the rest.
void Reports::crOnly(const std::string& file, bool judgedByFirstBytes) {
  const std::string where = judgedByFirstBytes ? " in its first " + grouped(kMeasureAtMost) + " bytes" : "";
  fileLine(file, "has carriage returns but no line feed" + where +
                     " (old CR-only text): not edited, as its lines would be one enormous line");
}

// Any form but Utf16 gets the tokenised wording, so call this just for a source found not to be
// text, and give a new SourceForm a branch of its own.
void Reports::notText(const std::string& file, SourceForm form) {
  fileLine(file,
           form == SourceForm::Utf16
               ? "not a text program: it is UTF-16 text; save it as UTF-8 or ASCII"
               : "not a text program: it looks tokenised (saved in binary); save it as text (ASCII) and edit that");
}

void Reports::lineEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                         const LineLength& length) {
  errors_.add(std::string(kTarnova) + placed(file, place, endingMessage(end, width, length)));
}

// Goes to problems_, where lineEnding() uses errors_, as here the ending is the result asked for.
// False means that stream has failed and checking on is of no use; as lines wait in a block, a
// failure may show some calls after the line it concerns.
bool Reports::checkEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                          const LineLength& length, bool restNotChecked) {
  std::string message = endingMessage(end, width, length);
  if (restNotChecked) message += "; the rest of the source is not checked";
  problems_.add(placed(file, place, message));
  return !problems_.failed();
}

bool Reports::checkProblem(const std::string& file, const LinePlace& place, std::string_view message) {
  problems_.add(placed(file, place, message));
  return !problems_.failed();
}

void Reports::pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  warningAt(file, place, pastMaxLineText(bytes, maxLine));
}

// The same text as pastMaxLine(), but as a problem: quiet_ does not drop it.
bool Reports::checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  problems_.add(placed(file, place, pastMaxLineText(bytes, maxLine)));
  return !problems_.failed();
}

void Reports::keptAsItIs(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                         const LineLength& length) {
  warningAt(file, place, endingMessage(end, width, length) + "; written as it is");
}

// A count that was not taken to the end is not told: the text then says "the bytes" and "were",
// even when `count` is 1. The wording for dropped filler does give the count, so it expects a full
// one.
void Reports::bytesAfterEndMark(const std::string& file, std::uint64_t count, bool countedToTheEnd, bool dropped) {
  const bool one = countedToTheEnd && count == 1;
  if (dropped) {
    warningLine(
        file, counted(count, "byte") + " of filler after the end mark (Ctrl-Z) " + (one ? "was" : "were") + " dropped");
    return;
  }
  warningLine(file, (countedToTheEnd ? counted(count, "byte") : "the bytes") + " after the end mark (Ctrl-Z) " +
                        (one ? "was" : "were") + " not read");
}

void Reports::looksEdited(const std::string& file, bool checked) {
  warningLine(file, std::string("every line is followed by an empty line: it looks edited already (") +
                        (checked ? "what is judged is an edit of the edit, which adds more blanks and empty lines"
                                 : "another edit adds more blanks and empty lines") +
                        "; --unwrap gives back the program it was made from)");
}

void Reports::noPrograms(const std::string& folder) { warningLine(folder, "no .bas file in it or beneath it"); }

void Reports::sourceReplaced(const std::string& file) {
  warningLine(file, "another file took its name while it was read: the output is of the file as it was opened");
}

void Reports::replacedSinceFound(const std::string& file) {
  fileLine(file, "another file or a link took its name after it was found: left as it is");
}

void Reports::sourceResized(const std::string& file, std::uint64_t opened, std::uint64_t now) {
  warningLine(file, "it changed while it was read (" + counted(opened, "byte") + " when opened, " +
                        std::to_string(now) + " now): the output may match neither the old text nor the new");
}

void Reports::editedInPlaceAlready(const std::string& file) {
  warningLine(file, "this file is edited by this call already (it is given twice): edited once");
}

void Reports::sourceWritten(const std::string& file) {
  warningLine(file, "it was written to while it was read: the output may match neither the old text nor the new");
}

// Goes to errors_, apart from what a check finds, and is not held back by quiet_. `how` follows
// the second number as it is, with no plural made, so it must read well after any count; `lines`
// must not be negative, as it is cast to an unsigned type.
void Reports::verbose(const std::string& source, const std::optional<Destination>& destination, std::int64_t lines,
                      std::int64_t wrapped, std::string_view how) {
  errors_.add(std::string(kTarnova) + shownName(source) + " -> " +
              (destination ? shownName(destination->shown()) : std::string("(checked, nothing written)")) + ": " +
              counted(static_cast<std::uint64_t>(lines), "line") + ", " + std::to_string(wrapped) + " " +
              std::string(how) + "\n");
}

void Reports::invalidCharacters(const std::string& file, const LinePlace& place) {
  warningAt(file, place, "bytes that are no UTF-8 character, each counted as one column (the first such line)");
}

void Reports::textBreak(const std::string& file, const LinePlace& place, const unwrap::TextBreak& where) {
  warningAt(file, place,
            counted(where.removed, "blank") + " taken out at a break inside " +
                (where.in == unwrap::TextBreak::In::Remark ? "a remark" : "an unquoted DATA item") +
                ", where some may have been the program's own");
}

void Reports::editedTwice(const std::string& file, const LinePlace& place, int rounds) {
  warningAt(file, place,
            "taken back over " + counted(static_cast<std::uint64_t>(rounds), "edit") +
                ", as a line edited more than once; had it been edited once, editing it again gives other blanks");
}

void Reports::noEditAtWidth(const std::string& file, int width) {
  warningLine(file, "no line is the edit of a shorter line at width " + std::to_string(width) +
                        ": the program may have been edited at another width");
}

}  // namespace tarnova::cli
