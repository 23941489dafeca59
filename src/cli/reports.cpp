#include "cli/reports.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "console/interrupts.h"

namespace tarnova::cli {

namespace {

// Writes all of `text`, retrying what a signal that does not end the run cut
// short; the error number on failure, else 0.
int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR && interrupts::pending() == 0) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void appendNumber(std::string& to, long long value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  to.append(digits, end);
}

// "FILE:LINE: " and "program line N: " when the line has a number.
void appendPlace(std::string& to, const std::string& file, const LinePlace& place) {
  to += file;
  to += ':';
  appendNumber(to, place.line);
  to += ": ";
}

void appendProgramLine(std::string& to, const LinePlace& place) {
  if (!place.programLine) return;
  to += "program line ";
  appendNumber(to, *place.programLine);
  to += ": ";
}

void appendPastMaxLine(std::string& to, std::size_t bytes, long maxLine) {
  appendNumber(to, static_cast<long long>(bytes));
  to += bytes == 1 ? " byte long once edited, past " : " bytes long once edited, past ";
  appendNumber(to, maxLine);
  to += " (many BASIC interpreters load no more of a line)\n";
}

constexpr std::size_t kPiece = std::size_t{64} * 1024;

}  // namespace

std::string Reports::programLine(const LinePlace& place) {
  std::string text;
  appendProgramLine(text, place);
  return text;
}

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
  errors_ += "tarnova: ";
  appendPlace(errors_, file, place);
  appendProgramLine(errors_, place);
  errors_ += message;
  errors_ += '\n';
  if (errors_.size() >= kPiece) flushErrors();
}

void Reports::warning(const std::string& file, const std::string& message) {
  note("tarnova: " + file + ": warning: " + message + "\n");
}

void Reports::pastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  errors_ += "tarnova: ";
  appendPlace(errors_, file, place);
  errors_ += "warning: ";
  appendProgramLine(errors_, place);
  appendPastMaxLine(errors_, bytes, maxLine);
  if (errors_.size() >= kPiece) flushErrors();
}

void Reports::note(const std::string& text) {
  errors_ += text;
  if (errors_.size() >= kPiece) flushErrors();
}

bool Reports::checkProblem(const std::string& file, const LinePlace& place, const std::string& message) {
  appendPlace(problems_, file, place);
  appendProgramLine(problems_, place);
  problems_ += message;
  problems_ += '\n';
  return problems_.size() < kPiece || flushProblems();
}

bool Reports::checkPastMaxLine(const std::string& file, const LinePlace& place, std::size_t bytes, long maxLine) {
  appendPlace(problems_, file, place);
  appendProgramLine(problems_, place);
  appendPastMaxLine(problems_, bytes, maxLine);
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
