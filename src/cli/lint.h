#pragma once
// --lint's look at a program's own line numbers: each line's number against
// the one before, numbers past 65529, lines without a number, and jumps to
// lines the program does not have. Pure: it is handed the lines and hands
// back problems, and knows nothing of files or streams.
//
// For the manual page:
//
//   Jumps that are checked: GOTO, GO TO, GOSUB, GO SUB, THEN n and ELSE n,
//   the lists of ON ... GOTO and ON ... GOSUB (empty items, as in
//   ON X GOTO 100,,300, are passed over), ON ERROR GOTO n, the event traps
//   ON KEY, ON TIMER, ON COM, ON PEN, ON PLAY and ON STRIG ... GOSUB n,
//   RESTORE n, RESUME n and RUN n. Not jumps: ON ERROR GOTO 0, the traps'
//   GOSUB 0, RESUME, RESUME NEXT and RESUME 0, RUN and RESTORE without a
//   number, and the line numbers of RENUM, LIST, LLIST, DELETE, AUTO and
//   EDIT. A target that is a variable or an expression (GOTO X,
//   GOTO 100+N) is not checked. Keywords are found as the old interpreters
//   find them: in any letter case, with or without blanks around them
//   (IFX=1THEN100, GOTO100, GO TO100), even inside what looks like a name
//   (IFA=BTHEN100 is IF A=B THEN 100), but never inside a string literal, a
//   remark (REM or ') or a DATA statement (up to the next colon outside
//   quotation marks). A line without a number is reported and not looked
//   into further.
//
//   A jump to a missing line is an error in most interpreters when it is
//   taken ("undefined line"), but some fall through it and go on at the
//   next line the program has after the missing number; --lint reports such
//   a jump either way.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/reports.h"

namespace tarnova::cli {

/// The largest line number most interpreters take.
constexpr std::uint32_t kLargestLineNumber = 65529;

struct LintProblem {
  std::int64_t line = 0;            // the line's 1-based place in the source
  std::optional<long> programLine;  // the number the line starts with (up to 9 digits), if any
  std::string message;              // without "program line N: ", which programLine gives
};

/// Takes each problem; false stops the lint (standard output failed).
using LintSink = std::function<bool(const LintProblem&)>;

/// One program's lint. Feed it the program's lines in order, then finish.
/// Empty and blank lines are no program lines (the empty line after each
/// line of the classic form among them), so a caller may feed every line or
/// only those it wants linted. Memory: a bit per line number, and one entry
/// per jump whose target was not yet known when its line came.
class LineNumberLint {
 public:
  /// One line, its bytes without the line end (a carriage return left at its
  /// end is passed over), `line` its 1-based place in the source. The
  /// problems that need no later line go to `sink`, in the order of the
  /// line. False when the sink stopped the lint.
  bool feed(std::string_view bytes, std::int64_t line, const LintSink& sink);

  /// After the last line: the jumps to lines the program does not have, in
  /// the order of their lines. False when the sink stopped the lint. The
  /// lint starts afresh after it.
  bool finish(const LintSink& sink);

 private:
  struct Jump {
    std::int64_t line;
    std::int32_t programLine;  // -1: none
    std::uint16_t target;
    std::uint8_t keyword;  // its place in basicKeywords()
    LintMessages::JumpContext context;
  };

  void scanJumps(std::string_view text, std::size_t from);
  /// The line number (or with `list` the comma-separated line numbers) at
  /// `at`, after the keyword; where the scan goes on.
  std::size_t jumpTargets(std::string_view text, std::size_t at, std::size_t keyword, LintMessages::JumpContext context,
                          bool list, bool zeroIsNone);
  void target(std::string_view digits, std::size_t keyword, LintMessages::JumpContext context);

  std::bitset<kLargestLineNumber + 1> numbers_;
  std::vector<Jump> pending_;
  std::string before_;  // the significant digits of the last program line's number
  bool any_ = false;    // a program line came
  bool first_ = true;   // the next line fed is the first (a byte-order mark may lead it)

  // The line being fed.
  std::int64_t line_ = 0;
  std::optional<long> programLine_;
  std::vector<LintProblem> found_;
};

}  // namespace tarnova::cli
