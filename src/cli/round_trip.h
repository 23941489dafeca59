#pragma once
// The way back from an edit: a program edited at some width, in either
// form, turned back into the plain form of the program it was before
// (--unwrap), or into the program to be edited afresh (--from-width).
//
// An input is in the classic form when it ends with the end mark and zero
// filler to a multiple of 128 bytes and every line is followed by the empty
// line the edit adds; those empty lines go. Each line that is exactly the
// edit of a shorter line is replaced by the shortest such line, and again,
// until it is none (wrapper/unwrap.h); any other line is copied as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/source_reader.h"
#include "wrapper/unwrap.h"

namespace tarnova::cli {

/// What is known of the input besides its text (the bytes before the end
/// mark): whether an end mark came, whether only zero bytes followed it, and
/// how many bytes the input had in all, when that is known (a file of a
/// folder).
struct InputEnd {
  bool endMark = false;
  bool onlyZerosAfter = true;
  std::optional<std::uint64_t> totalBytes;
};

/// A break inside a remark or an unquoted DATA item, where the blanks taken
/// out could have been the program's own.
struct TextBreakNote {
  std::int64_t line = 0;  // in the input, from 1
  std::optional<long> programLine;
  unwrap::TextBreak where;
};

/// A line of the input, and the program line number it starts with.
struct InputLine {
  std::int64_t line = 0;  // from 1
  std::optional<long> programLine;
};

/// A line taken back over more than one edit (wrapper/unwrap.h): had it
/// been edited once only, editing it again does not give it back.
struct EditedTwiceNote {
  std::int64_t line = 0;  // in the input, from 1
  std::optional<long> programLine;
  int rounds = 0;
};

struct UnwrappedProgram {
  std::string text;  // the plain form: each line with its own line end
  bool classic = false;
  std::int64_t lines = 0;
  std::int64_t unwrapped = 0;  // lines that were the edit of a shorter line
  /// Lines left as they are, as edits at `keepEditsAt` already.
  std::int64_t keptAsEdits = 0;
  /// A line long enough to have been wrapped at the width: when there is
  /// one and none was an edit, the width may be wrong.
  bool anyLongLine = false;
  std::vector<TextBreakNote> textBreaks;
  std::vector<EditedTwiceNote> editedTwice;
  /// The first line, in the input, whose bytes past ASCII were judged as
  /// characters, if any were.
  std::optional<std::int64_t> charactersFrom;
  /// The first line read as characters that holds bytes that are no UTF-8
  /// character (each counted as one column), if any.
  std::optional<InputLine> invalidCharacters;
};

/// A SOURCE's text read whole, and how it ended. A read that fails or is
/// cut short by a signal leaves the rest unread: reader.error() and the
/// pending signal say so.
struct WholeSource {
  std::string text;
  InputEnd end;
};
WholeSource readWhole(SourceReader& reader);

/// Whether `text` (with what came after it) is an edit's classic form.
bool isClassicForm(std::string_view text, const InputEnd& end);

/// Unwraps a program edited at `width`. A classic-form input is read as
/// bytes; a plain one as the plain form reads it (`encoding`).
/// The width whose edits --from-width keeps as they are: the plain form's,
/// which leaves its own edits alone.
inline std::optional<int> keepEditsAt(const Options& options) {
  if (options.fromWidth && options.plain && !options.unwrap) return options.width;
  return std::nullopt;
}

/// `keepEditsAt`, for a plain-form edit at that width to follow: a line
/// that is rather an edit at that width than at `width` (taken back there,
/// it is no longer) was re-wrapped already and is copied as it is (the edit
/// then leaves it), so that running a re-wrap again changes nothing.
UnwrappedProgram unwrapProgram(std::string_view text, const InputEnd& end, int width, Encoding encoding,
                               std::optional<int> keepEditsAt = std::nullopt);

}  // namespace tarnova::cli
