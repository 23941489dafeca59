#include "cli/reports.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/options.h"
#include "platform/io.h"

namespace tarnova::cli {

namespace {

constexpr std::string_view kTarnova = "tarnova: ";

std::string counted(std::uint64_t n, std::string_view thing) {
  return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string noBreak(int width) { return "no place to break in its first " + std::to_string(width - 1) + " bytes"; }

constexpr std::string_view kCannotPlace =
    "cannot be wrapped: the rows after a string literal longer than a row cannot be placed";

std::string tooLong(const LineLength& length) {
  // In thousands, as the limit is: three copies of the line as edited must
  // fit the string storage, so it depends a little on the line. A line a
  // little shorter than that in the source reaches it with its blanks.
  constexpr std::size_t kLimit = 20;  // thousands
  const std::string limit = "; the limit is about " + Reports::grouped(kLimit * 1000) + ")";
  if (length.more) return "too long to edit (more than " + Reports::grouped(length.bytes) + " bytes" + limit;
  const std::size_t thousands = (length.bytes + 500) / 1000;
  const std::string about = "too long to edit (about " + Reports::grouped(thousands * 1000) + " bytes";
  if (thousands < kLimit) return about + ", about " + Reports::grouped(kLimit * 1000) + " once wrapped" + limit;
  return about + limit;
}

std::string pastMaxLineText(std::size_t bytes, long maxLine) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " long once edited, past " +
         std::to_string(maxLine) + " (many BASIC interpreters load no more of a line)";
}

}  // namespace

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

std::string Reports::endingMessage(const RunEnd& end, int width, const LineLength& length) {
  switch (end.cause) {
    case Cause::NoBreakPoint:
      return noBreak(width);
    case Cause::RowsCannotBePlaced:
      return std::string(kCannotPlace);
    case Cause::StringStorage:
      // Out of string space, or a string past 32767 bytes.
      return tooLong(length);
    case Cause::Host:
      return std::strerror(end.hostError);
    case Cause::Unspecified:
      break;
  }
  return std::string(errorMessage(end.code.value_or(ErrorCode::DeviceIOError)));
}

// Streams.

void Reports::Stream::writeOut(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  // Once a signal asks the run to end, a reader that does not read must not
  // keep it from going: what the stream takes at once goes, the rest is
  // dropped.
  const int error = io::writeAll(fd_, bytes, {io::OnEnding::Hurry, {}});
  if (error == 0 || error == EINTR) return;
  failed_ = true;
  if (error != EPIPE) error_ = error;
}

void Reports::Stream::add(std::string_view line) {
  if (pending_.size() + line.size() > PIPE_BUF) {
    writeOut(pending_);
    pending_.clear();
  }
  // A line longer than a pipe takes whole goes in as few pieces as it can.
  if (line.size() > PIPE_BUF) return writeOut(line);
  pending_ += line;
}

bool Reports::Stream::flush() {
  writeOut(pending_);
  pending_.clear();
  return !failed_;
}

bool Reports::flush() {
  const bool written = problems_.flush();
  errors_.flush();
  return written;
}

// Lines.

void Reports::fileLine(const std::string& file, std::string_view message) {
  std::string line;
  line.reserve(kTarnova.size() + file.size() + message.size() + 3);
  line.append(kTarnova).append(file).append(": ").append(message).append("\n");
  errors_.add(line);
}

void Reports::warningLine(const std::string& file, std::string_view message) {
  fileLine(file, "warning: " + std::string(message));
}

std::string Reports::placed(const std::string& file, const LinePlace& place, std::string_view message) const {
  std::string line = file + ":" + std::to_string(place.line) + ": ";
  if (place.programLine) line += "program line " + std::to_string(*place.programLine) + ": ";
  line.append(message).append("\n");
  return line;
}

void Reports::usage(const std::string& problem) {
  errors_.add(std::string(kTarnova) + problem + "\n");
  errors_.add(kUsage);
}

void Reports::destinationsClash(const std::string& first, const std::string& second, const std::string& destination) {
  errors_.add(std::string(kTarnova) + first + " and " + second + " would both be written to " + destination + "\n");
}

void Reports::destinationIsSource(const std::string& source, const std::string& destination, const std::string& over) {
  errors_.add(std::string(kTarnova) + source + " would be written to " + destination +
              (over == source ? ", the source itself" : ", which is the source " + over) + "\n");
}

void Reports::hostProblem(const std::string& file, int error) { fileLine(file, std::strerror(error)); }

void Reports::outputTrouble(const Destination& destination, const OutputTrouble& trouble) {
  switch (trouble.kind) {
    case OutputTrouble::Kind::None:
      return;
    case OutputTrouble::Kind::Host:
      return hostProblem(destination.shown(), trouble.error);
    case OutputTrouble::Kind::IsSource:
      return fileLine(destination.shown(), "is the source " + trouble.source + ": nothing was written");
    case OutputTrouble::Kind::BecameSource:
      return fileLine(destination.shown(), "is the source " + trouble.source + " now: nothing was written");
  }
}

void Reports::outputIsSource(const Destination& destination) {
  fileLine(destination.shown(), "is the source itself: nothing was written");
}

void Reports::temporaryLeftBehind(const Destination& destination, const std::string& temporary, int error) {
  fileLine(destination.shown(),
           "the temporary file " + temporary + " beside it could not be removed: " + std::strerror(error));
}

void Reports::crOnly(const std::string& file, bool judgedByFirstBytes) {
  const std::string where = judgedByFirstBytes ? " in its first " + grouped(kMeasureAtMost) + " bytes" : "";
  fileLine(file, "has carriage returns but no line feed" + where +
                     " (old CR-only text): not edited, as its lines would be one enormous line");
}

void Reports::lineEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                         const LineLength& length) {
  errors_.add(std::string(kTarnova) + placed(file, place, endingMessage(end, width, length)));
}

bool Reports::checkEnding(const std::string& file, const LinePlace& place, const RunEnd& end, int width,
                          const LineLength& length, bool restNotChecked) {
  std::string message = endingMessage(end, width, length);
  if (restNotChecked) message += "; the rest of the source is not checked";
  problems_.add(placed(file, place, message));
  return !problems_.failed();
}

void Reports::pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  // The warning comes before the program line: "FILE:LINE: warning: program line N: ...".
  std::string line = std::string(kTarnova) + file + ":" + std::to_string(place.line) + ": warning: ";
  if (place.programLine) line += "program line " + std::to_string(*place.programLine) + ": ";
  line += pastMaxLineText(bytes, maxLine) + "\n";
  errors_.add(line);
}

bool Reports::checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  problems_.add(placed(file, place, pastMaxLineText(bytes, maxLine)));
  return !problems_.failed();
}

void Reports::bytesAfterEndMark(const std::string& file, std::uint64_t count, bool countedToTheEnd) {
  const bool one = countedToTheEnd && count == 1;
  warningLine(file, (countedToTheEnd ? counted(count, "byte") : "the bytes") + " after the end mark (Ctrl-Z) " +
                        (one ? "was" : "were") + " not read");
}

void Reports::looksEdited(const std::string& file) {
  warningLine(file,
              "every line is followed by an empty line: it looks edited already (another edit adds more blanks and "
              "empty lines)");
}

void Reports::verbose(const std::string& source, const std::optional<Destination>& destination, std::int64_t lines,
                      std::int64_t wrapped) {
  errors_.add(std::string(kTarnova) + source + " -> " +
              (destination ? destination->shown() : std::string("(checked, nothing written)")) + ": " +
              counted(static_cast<std::uint64_t>(lines), "line") + ", " + std::to_string(wrapped) + " wrapped\n");
}

}  // namespace tarnova::cli
