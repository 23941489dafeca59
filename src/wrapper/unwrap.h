#pragma once
// Unwrapping: the inverse of the edit, for the command line's --unwrap,
// --from-width and its idempotent plain form.
//
// The edit only puts blank runs into a line, so a program line is its
// edited line with some blank runs shortened. Which ones, and by how much,
// is found by a search that runs the edit itself, the line builder's own
// rule (wrapper/line_rule.h) on a host that only listens, as its test: a
// line it returns edits to the given line byte for byte, and it can never
// disagree with the edit.
//
// Lines are given without their line end. A line is edited as the command
// line edits it: at a width N of 20 to 250, as bytes or (the plain form's
// choice) as UTF-8 characters, its first line with the indent column
// starting at 0, every later one at 1, and no file names in the string
// storage. Only blanks (byte 32) outside string literals count as blanks
// the edit may have put in.
//
// Not always taken apart: when reading characters, the first bytes of a
// character that is then cut short are held, and the blanks of breaks made
// when they turn out to be none go in between them. The search takes out
// those of one such break; for more (blanks after several of the held
// bytes) it may find no line, and the line is given back as it is.
//
// The search. The edit decides its breaks from left to right, so a line can
// be judged break by break while it is made up. The search walks the edited
// line from the front, copying its bytes; at each run of blanks outside a
// literal where a row can end (a multiple of N in columns falls between the
// run's start and the next run's) it tries every count of blanks to keep,
// fewest first, and goes on with the edit. A try is given up as soon as the
// edit has settled a byte (put blanks in after a later break point) that is
// not the edited line's, put in more blanks than the line has there, or left
// blanks taken out that no later break can put back; at the start of each
// run the line the edit has made must be the edited line's first bytes. So
// at a run's start, what the edit does from there on depends only on the
// run, the blanks of it the edit has put in already, and D = N x breaks +
// indent column (a break moves the column and the length by the same
// multiple of N, so the column is fixed modulo N by the length): the best
// ending found from each such state is kept and used again, and a count that
// cannot beat the best found from its run is not tried. The line found is
// then edited afresh and compared whole.
//
// Bound, in edit steps (a byte given to the rule; a break costs O(1)
// amortised): at most the sum, over the runs where a row can end, of
// s x (r + 1) x (r + g) for a run of r blanks, g the bytes to the next such
// run and s the states that reach the run. A state is the run, the blanks
// of it put in already (0 to r) and D (at most the run's place plus N), so
// s <= (r + 1)(n + N) and a line of n bytes costs O(n^2 (n + N)(r_max + 1)^2)
// steps at the very worst. In practice one state reaches a run, only the runs
// at row ends are tried and a try dies within a few bytes: the cost is
// linear, some tens of nanoseconds per byte (bench/line_builder_bench.cpp,
// BM_Unwrap). isEditOfShorterLine answers most lines that are no edit
// without a search, from their first N + I columns: the first break of
// every edit puts in blanks from column N to N + I (I the indent column).
//
// A line edited twice: its shortest preimage may take out, with the blanks
// of the last edit, some of those of the edit before, and be no edit
// itself. unwrapLine then looks, with a search limited to 16 steps per byte
// and only for a line whose first row end has the blanks of two edits, for
// the shortest line that edits to it and looks edited (blanks at N x j + I);
// when that one is an edit, it undoes the last edit alone and the next round
// the edit before. That way is taken only when the line it ends at is no
// longer than the shortest preimage: a line edited once can look edited
// twice (leading blanks past a row end), and must not come back longer
// than it was. This is a look, not a proof: a line edited twice can
// still come back with blanks of the first edit in it (then it edits to
// the edited line in as many rounds as it took).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnova::unwrap {

/// How a line was, or is to be, edited.
struct EditedAt {
  /// Columns per row, 20 to 250.
  int width = 80;
  /// The source's first line: its indent column starts at 0 instead of 1.
  bool firstLine = false;
  /// Read as UTF-8 characters (the plain form's choice), not as bytes.
  bool characters = false;
};

/// The edit of `line`: the bytes the line builder writes for it, its line
/// end left out, or nothing when the line cannot be edited (no break point,
/// a negative blank count, the string storage).
std::optional<std::string> edit(std::string_view line, const EditedAt& at);

/// The shortest line whose edit is exactly `edited`; on a tie in length, the
/// one that keeps blanks at the earliest break. Nothing when no line edits
/// to it; `edited` itself when it is its own edit and nothing shorter is.
std::optional<std::string> shortestPreimage(std::string_view edited, const EditedAt& at);

/// Whether `line` is exactly the edit of a shorter line: the plain form
/// leaves such a line as it is, so that editing its output again changes
/// nothing. Stops at the first such shorter line; lines of fewer than N
/// bytes are answered at once.
bool isEditOfShorterLine(std::string_view line, const EditedAt& at);

/// A break of an unwrapped line where blanks were taken out that BASIC does
/// not ignore: inside a remark (REM or ') or an unquoted DATA item, the
/// blanks are text, and some of those taken out could have been the
/// program's own.
struct TextBreak {
  enum class In { Remark, Data };
  /// Offset in the unwrapped line where the blanks stood: the first byte
  /// after the break point.
  std::size_t at = 0;
  /// Blanks the unwrapped line keeps there, and blanks taken out.
  std::size_t kept = 0;
  std::size_t removed = 0;
  In in = In::Remark;

  friend bool operator==(const TextBreak&, const TextBreak&) = default;
};

struct Unwrapped {
  /// The line as it was before the edit: `edited` with blank runs shortened,
  /// or `edited` itself.
  std::string line;
  /// How many shorter lines were found one after the other: 0 when
  /// `edited` is no edit of a shorter line, 2 or more for a line edited
  /// more than once.
  int rounds = 0;
  /// The breaks inside remarks and unquoted DATA items, in order.
  std::vector<TextBreak> textBreaks;
};

/// Unwraps an edited line: its shortest preimage (or, for a line edited
/// twice, the preimage that is itself an edit: see above), and again that
/// line's, until no shorter line edits to the last one found. Each round's
/// line edits to the line before it: the result, edited `rounds` times,
/// gives `edited` back byte for byte. For a line S that is no edit of a
/// shorter line and whose edit E succeeds, unwrapLine(E) edits to E (unless
/// E is also the edit of an edit, which then comes back in two rounds), is
/// no longer than S, and differs from S only in how many blanks stand at
/// breaks (where E has more blanks than it).
Unwrapped unwrapLine(std::string_view edited, const EditedAt& at);

/// The breaks where `unwrapped` (a line with the same bytes as `edited`
/// but for shorter blank runs) has fewer blanks than `edited`, that stand
/// inside a remark or an unquoted DATA item.
std::vector<TextBreak> textBreaks(std::string_view unwrapped, std::string_view edited);

}  // namespace tarnova::unwrap
