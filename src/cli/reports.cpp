#include "cli/reports.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/io.h"

namespace tarnova::cli {

namespace {

// Once a signal asks the run to end, a reader that does not read must not
// keep it from going: what the stream takes at once is written, the rest
// dropped. The error number on failure, else 0.
int writeAll(int fd, const std::string& text) {
  const int error = io::writeAll(fd, text, {io::OnEnding::Hurry, {}});
  return error == EINTR ? 0 : error;
}

// Appends one report to a string: room for the longest it can be is made
// once, the pieces are copied in, and the string is cut to what was written.
// A folder's thousands of warnings cost a copy each, not a dozen calls.
class Appender {
 public:
  static constexpr std::size_t kNumber = 24;  // the longest number, sign included

  Appender(std::string& to, std::size_t most) : to_(to), start_(to.size()) {
    to_.resize(start_ + most);
    at_ = to_.data() + start_;
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { to_.resize(static_cast<std::size_t>(at_ - to_.data())); }

  Appender& operator<<(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  Appender& operator<<(char c) {
    *at_++ = c;
    return *this;
  }
  Appender& number(long long value) {
    at_ = std::to_chars(at_, at_ + kNumber, value).ptr;
    return *this;
  }

 private:
  std::string& to_;
  std::size_t start_;
  char* at_ = nullptr;
};

constexpr std::string_view kProgramLine = "program line ";
constexpr std::string_view kPastMaxLine = " bytes long once edited, past ";
constexpr std::string_view kPastMaxLineEnd = " (many BASIC interpreters load no more of a line)\n";
// Room for "FILE:LINE: " and "program line N: " besides the file's name.
constexpr std::size_t kPlaceRoom = 4 + kProgramLine.size() + 2 * Appender::kNumber;
constexpr std::size_t kPastMaxLineRoom = kPastMaxLine.size() + kPastMaxLineEnd.size() + 2 * Appender::kNumber;

// "FILE:LINE: " and "program line N: " when the line has a number.
void appendPlace(Appender& to, const std::string& file, const LinePlace& place) {
  (to << file << ':').number(place.line) << ": ";
}

void appendProgramLine(Appender& to, const LinePlace& place) {
  if (!place.programLine) return;
  (to << kProgramLine).number(*place.programLine) << ": ";
}

void appendPastMaxLine(Appender& to, std::size_t bytes, long maxLine) {
  to.number(static_cast<long long>(bytes));
  // " byte" for one, " bytes" for any other number.
  to << (bytes == 1 ? std::string_view(" byte long once edited, past ") : kPastMaxLine);
  to.number(maxLine) << kPastMaxLineEnd;
}

constexpr std::string_view kTarnova = "tarnova: ";
constexpr std::string_view kWarning = "warning: ";
constexpr std::size_t kPiece = std::size_t{64} * 1024;

}  // namespace

std::string Reports::noBreak(int width) {
  return "no place to break in its first " + std::to_string(width - 1) + " bytes";
}

std::string Reports::cannotPlace() {
  return "cannot be wrapped: the rows after a string literal longer than a row cannot be placed";
}

std::string Reports::counted(std::uint64_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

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

std::string Reports::tooLong(std::size_t bytes, bool more) {
  // In thousands, as the limit is: three copies of the line as edited must
  // fit the string storage, so it depends a little on the line. A line a
  // little shorter than that in the source reaches it with its blanks.
  constexpr std::size_t kLimit = 20;  // thousands
  const std::string limit = "; the limit is about " + grouped(kLimit * 1000) + ")";
  if (more) return "too long to edit (more than " + grouped(bytes) + " bytes" + limit;
  const std::size_t thousands = (bytes + 500) / 1000;
  const std::string about = "too long to edit (about " + grouped(thousands * 1000) + " bytes";
  if (thousands < kLimit) return about + ", about " + grouped(kLimit * 1000) + " once wrapped" + limit;
  return about + limit;
}

void Reports::fileProblem(const std::string& file, const std::string& message) {
  note("tarnova: " + file + ": " + message + "\n");
}

void Reports::lineProblem(const std::string& file, const LinePlace& place, const std::string& message) {
  {
    Appender to(errors_, kTarnova.size() + file.size() + kPlaceRoom + message.size() + 1);
    to << kTarnova;
    appendPlace(to, file, place);
    appendProgramLine(to, place);
    to << message << '\n';
  }
  if (errors_.size() >= kPiece) flushErrors();
}

void Reports::warning(const std::string& file, const std::string& message) {
  note("tarnova: " + file + ": warning: " + message + "\n");
}

void Reports::pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  {
    Appender to(errors_, kTarnova.size() + file.size() + kPlaceRoom + kWarning.size() + kPastMaxLineRoom);
    to << kTarnova;
    appendPlace(to, file, place);
    to << kWarning;
    appendProgramLine(to, place);
    appendPastMaxLine(to, bytes, maxLine);
  }
  if (errors_.size() >= kPiece) flushErrors();
}

void Reports::note(const std::string& text) {
  errors_ += text;
  if (errors_.size() >= kPiece) flushErrors();
}

bool Reports::checkProblem(const std::string& file, const LinePlace& place, const std::string& message) {
  {
    Appender to(problems_, file.size() + kPlaceRoom + message.size() + 1);
    appendPlace(to, file, place);
    appendProgramLine(to, place);
    to << message << '\n';
  }
  return problems_.size() < kPiece || flushProblems();
}

bool Reports::checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  {
    Appender to(problems_, file.size() + kPlaceRoom + kPastMaxLineRoom);
    appendPlace(to, file, place);
    appendProgramLine(to, place);
    appendPastMaxLine(to, bytes, maxLine);
  }
  return problems_.size() < kPiece || flushProblems();
}

void Reports::flushErrors() {
  // Standard error that cannot be written leaves nothing else to tell.
  writeAll(STDERR_FILENO, errors_);
  errors_.clear();
}

bool Reports::flushProblems() {
  if (!outputFailed_ && !problems_.empty()) {
    if (const int error = writeAll(STDOUT_FILENO, problems_); error != 0) {
      outputFailed_ = true;
      if (error != EPIPE) outputError_ = error;
    }
  }
  problems_.clear();
  return !outputFailed_;
}

bool Reports::flush() {
  const bool written = flushProblems();
  flushErrors();
  return written;
}

}  // namespace tarnova::cli
