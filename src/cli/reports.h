#pragma once
// What the command line says, and how it reaches the user. Reports and
// warnings go to standard error as "tarnova: FILE: message" or
// "tarnova: FILE:LINE: message"; the problems of --check go to standard
// output as "FILE:LINE: message". The wording of every report, warning and
// check line is here; the usage problems are worded where the options are
// parsed (cli/options.cpp), and follow the usage report here.
//
// Every line is written whole: lines are gathered into writes of at most
// PIPE_BUF bytes, which a pipe takes in one piece, so that runs sharing a
// pipe or terminal (xargs -P) never mix inside a line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "console/run_end.h"
#include "wrapper/source_form.h"
#include "wrapper/unwrap.h"

namespace tarnova::cli {

/// A line of a program, for messages: its 1-based place in the file and the
/// number it starts with, if any.
struct LinePlace {
  std::int64_t line = 0;
  std::optional<long> programLine;
};

/// How much of a line an edit ended at was seen: its length in the source,
/// and whether it goes on past what is measured of it.
struct LineLength {
  std::size_t bytes = 0;
  bool more = false;
};

/// Every text --lint writes for a line, the program line left to the report.
struct LintMessages {
  /// What stands before a jump keyword in its statement.
  enum JumpContext : std::uint8_t {
    Plain,    // GOTO 540
    OnList,   // ON ... GOSUB 300
    OnError,  // ON ERROR GOTO 900
  };

  static std::string noLineNumber();
  static std::string sameAsBefore();
  /// `before`: the number of the program line before, as shownNumber gives it.
  static std::string outOfOrder(std::string_view before);
  /// A line number of up to 9 digits past 65529 (programLine tells it).
  static std::string pastLargest();
  /// A longer line number, which programLine cannot hold.
  static std::string pastLargest(std::string_view shown);
  /// `keyword` as basicKeywords() spells it, `target` as shownNumber gives it.
  static std::string noSuchLine(std::string_view keyword, JumpContext context, std::string_view target);
  static std::string targetPastLargest(std::string_view keyword, JumpContext context, std::string_view target);

  /// Significant digits (no leading zeros) as a message shows them: up to 9
  /// as they are, a longer run cut to its first 9 and "...".
  static std::string shownNumber(std::string_view digits);
};

class Reports {
 public:
  /// How far a line too long to edit is read on to say how long it is.
  static constexpr std::size_t kMeasureAtMost = 1000000;

  /// Reports to standard error, problems of --check to standard output (or
  /// to the descriptors given, in tests).
  explicit Reports(int errorFd = 2, int problemFd = 1) : errors_(errorFd), problems_(problemFd) {}

  /// -q: no warnings; reports of failures stay.
  void beQuiet() { quiet_ = true; }
  /// Reports gathered apart, written only when passed on: what a program
  /// edited beside others says, kept for its turn.
  Reports gatheredApart() const;
  /// Says what `gathered` holds, after everything said before it.
  void passOn(Reports& gathered);

  // Wrong usage, said before anything is done (status 2).
  void usage(const std::string& problem);
  void destinationsClash(const std::string& first, const std::string& second, const std::string& destination);
  void destinationIsSource(const std::string& source, const std::string& destination, const std::string& over);

  // A file that cannot be read, made or written, with the host's reason.
  void hostProblem(const std::string& file, int error);
  void outputTrouble(const Destination& destination, const OutputTrouble& trouble);
  /// Before anything is written: the OUTPUT (or standard output) is the SOURCE.
  void outputIsSource(const Destination& destination);
  void givenUpBySignal(const Destination& destination);
  void temporaryLeftBehind(const Destination& destination, const std::string& temporary, int error);
  void crOnly(const std::string& file, bool judgedByFirstBytes);
  /// A SOURCE named by an empty string.
  void emptyName();
  // -i.
  void notAFile(const std::string& file);
  void changedWhileEdited(const std::string& file);
  /// -i: the file has text after its end mark, which the edit would drop.
  void textAfterEndMarkKept(const std::string& file, std::uint64_t count);
  void otherNamesKeepOldText(const std::string& file, std::uint64_t links);
  /// A program saved in binary form, or as UTF-16: not edited.
  void notText(const std::string& file, SourceForm form);

  /// The edit ended at a line: the message of its ending, on standard error.
  void lineEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                  const LineLength& length);
  /// --check: the same as a problem on standard output; `restNotChecked`
  /// when the check of the source ends there. False once standard output
  /// has failed (then the call stops at once).
  bool checkEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                   const LineLength& length, bool restNotChecked);
  /// Any other problem of a line (--lint's), on standard output.
  bool checkProblem(const std::string& file, const LinePlace& place, std::string_view message);
  /// A line that grew past --max-line: a warning, or with --check a problem.
  void pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine);
  bool checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine);

  // Warnings: the edit is still made.
  /// -k: a line that could not be edited was written as it is.
  void keptAsItIs(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                  const LineLength& length);
  /// `dropped`: -i wrote the file over without them (they were filler).
  void bytesAfterEndMark(const std::string& file, std::uint64_t count, bool countedToTheEnd, bool dropped = false);
  /// `checked`: --check or --lint, which judge an edit of the file.
  void looksEdited(const std::string& file, bool checked = false);
  void sourceReplaced(const std::string& file);
  void replacedSinceFound(const std::string& file);
  /// A folder SOURCE with no program in it.
  void noPrograms(const std::string& folder);
  void sourceResized(const std::string& file, std::uint64_t opened, std::uint64_t now);
  void sourceWritten(const std::string& file);
  void editedInPlaceAlready(const std::string& file);

  /// -v: one line per program.
  /// `how` names what was done to the lines counted in `wrapped`.
  void verbose(const std::string& source, const std::optional<Destination>& destination, std::int64_t lines,
               std::int64_t wrapped, std::string_view how = "wrapped");
  void invalidCharacters(const std::string& file, const LinePlace& place);
  void textBreak(const std::string& file, const LinePlace& place, const unwrap::TextBreak& where);
  void noEditAtWidth(const std::string& file, int width);
  void editedTwice(const std::string& file, const LinePlace& place, int rounds);

  /// Writes what waits (at the end of each program and of the call). False
  /// when standard output has failed.
  bool flush();
  /// Standard output's failure in --check, if any; 0 for none or a reader gone.
  int outputError() const { return problems_.error(); }

  /// The words of an ending, without file and line (tests read them).
  static std::string endingMessage(const RunEnd& end, int width, const LineLength& length);
  /// 1234567 as "1,234,567".
  static std::string grouped(std::uint64_t n);
  /// A file name as reports give it: control characters (C0, DEL, and in a
  /// UTF-8 locale the C1 characters U+0080 to U+009F) as C escapes
  /// ("\033", "\n", "\x85"), every other byte as it is.
  static std::string shownName(std::string_view name);

 private:
  // Whole lines for one descriptor, written PIPE_BUF bytes at most at a time.
  class Stream {
   public:
    explicit Stream(int fd) : fd_(fd) {}
    void add(std::string_view line);
    bool flush();
    bool failed() const { return failed_; }
    int error() const { return error_; }
    /// Keeps every line instead of writing it, until passed on.
    void gatherApart() { gathering_ = true; }
    void passOn(Stream& gathered);

   private:
    void writeOut(std::string_view bytes);
    int fd_;
    bool gathering_ = false;
    std::vector<std::string> gathered_;
    std::string pending_;
    bool failed_ = false;
    int error_ = 0;  // the failure, unless the reader went away
  };

  void fileLine(const std::string& file, std::string_view message);
  void warningLine(const std::string& file, std::string_view message);
  void warningAt(const std::string& file, const LinePlace& place, std::string_view message);
  std::string placed(const std::string& file, const LinePlace& place, std::string_view message) const;

  Stream errors_;    // standard error
  Stream problems_;  // standard output (--check)
  bool quiet_ = false;
};

}  // namespace tarnova::cli
