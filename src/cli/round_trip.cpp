#include "cli/round_trip.h"

#include "wrapper/line_number.h"
#include "wrapper/utf8.h"

namespace tarnova::cli {

namespace {

constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::uint64_t kRecord = 128;

// A line's text without its own line end (LF, or CR LF).
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The program's lines as the edit had them in its source, each with its
// own line end: in the classic form, each record's bytes without the empty
// line after it, and a last line the source ended without a line end
// without the record's end.
std::vector<std::string_view> programLines(std::string_view text, bool classic) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    if (classic) {
      if (text.substr(at, kRecordEnd.size()) == kRecordEnd) {
        at += kRecordEnd.size();
      } else {
        line.remove_suffix(kRecordEnd.size());  // the last line, which had no end of its own
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Whether a line that is an edit at the old width (`unwrapped` the line
// taken back) is rather one at the width of a re-wrap: it is an edit there
// too, and taken back there it is no longer. A row end of one width can be
// one of the other (column 79 is one at 40 and at 80), so a line re-wrapped
// already can look like an edit at the old width; the width whose edit takes
// out more is the one it was made at.
bool isEditAtTheNewWidth(std::string_view line, std::string_view unwrapped, int width, bool firstLine,
                         bool characters) {
  const unwrap::EditedAt at{width, firstLine, characters};
  if (!unwrap::isEditOfShorterLine(line, at)) return false;
  const std::optional<std::string> shorter = unwrap::shortestPreimage(line, at);
  return shorter && shorter->size() <= unwrapped.size();
}

}  // namespace

WholeSource readWhole(SourceReader& reader) {
  WholeSource whole;
  for (std::string_view block = reader.next(); !block.empty(); block = reader.next()) whole.text.append(block);
  // A pipe is judged as the same bytes in a file are: what follows the end
  // mark is read to the pipe's end and counted.
  reader.readOnAfterEndMark();
  whole.end.endMark = reader.sawEndMark();
  whole.end.onlyZerosAfter = !reader.textAfterEndMark();
  if (reader.countedToTheEnd()) {
    whole.end.totalBytes = whole.text.size() + (whole.end.endMark ? 1 : 0) + reader.afterEndMark();
  }
  return whole;
}

bool isClassicForm(std::string_view text, const InputEnd& end) {
  if (!end.endMark || !end.onlyZerosAfter) return false;
  if (end.totalBytes && *end.totalBytes % kRecord != 0) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return false;  // every record ends in CR LF
    at = lf + 1;
    if (at == text.size()) return lf > 0 && text[lf - 1] == '\r';  // a last line without its own end
    if (text.substr(at, kRecordEnd.size()) != kRecordEnd) return false;
    at += kRecordEnd.size();
  }
  return true;
}

UnwrappedProgram unwrapProgram(std::string_view text, const InputEnd& end, int width, Encoding encoding,
                               std::optional<int> keepEditsAt) {
  UnwrappedProgram result;
  result.classic = isClassicForm(text, end);
  // The classic form counts bytes; the plain form decides as its edit does.
  bool characters = !result.classic && encoding == Encoding::Utf8;
  bool decided = result.classic || encoding != Encoding::Decide;
  // The plain edit after a re-wrap decides for itself, whatever the input's
  // form, on the lines as they are.
  bool laterCharacters = encoding == Encoding::Utf8;
  bool laterDecided = encoding != Encoding::Decide;
  const std::vector<std::string_view> lines = programLines(text, result.classic);
  result.text.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view content = withoutLineEnd(line);
    const std::int64_t inputLine = static_cast<std::int64_t>(result.classic ? 2 * i + 1 : i + 1);
    if (!decided && utf8::hasHighBytes(content)) {
      decided = true;
      characters = utf8::valid(content);
    }
    if (!laterDecided && utf8::hasHighBytes(content)) {
      laterDecided = true;
      laterCharacters = utf8::valid(content);
    }
    if (characters && !result.charactersFrom) result.charactersFrom = inputLine;
    if (characters && !result.invalidCharacters && utf8::hasHighBytes(content) && !utf8::valid(content)) {
      result.invalidCharacters = InputLine{inputLine, leadingLineNumber(content)};
    }
    if (content.size() >= static_cast<std::size_t>(width)) result.anyLongLine = true;
    const unwrap::Unwrapped unwrapped = unwrap::unwrapLine(content, {width, i == 0, characters});
    ++result.lines;
    if (unwrapped.rounds > 0 && keepEditsAt &&
        isEditAtTheNewWidth(content, unwrapped.line, *keepEditsAt, i == 0, laterCharacters)) {
      ++result.keptAsEdits;
      result.text.append(line);
      continue;
    }
    if (unwrapped.rounds > 0) {
      ++result.unwrapped;
      if (unwrapped.rounds > 1) {
        result.editedTwice.push_back({inputLine, leadingLineNumber(unwrapped.line), unwrapped.rounds});
      }
      for (const unwrap::TextBreak& at : unwrapped.textBreaks) {
        result.textBreaks.push_back({inputLine, leadingLineNumber(unwrapped.line), at});
      }
    }
    result.text.append(unwrapped.line);
    result.text.append(line.substr(content.size()));
  }
  return result;
}

}  // namespace tarnova::cli
