#include "cli/reports.h"

#include <unistd.h>

#include <cerrno>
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

std::string where(const std::string& file, const LinePlace& place) { return file + ":" + std::to_string(place.line); }

}  // namespace

std::string Reports::programLine(const LinePlace& place) {
  return place.programLine ? "program line " + std::to_string(*place.programLine) + ": " : std::string();
}

std::string Reports::noBreak(int width) {
  return "no place to break in its first " + std::to_string(width - 1) + " bytes";
}

std::string Reports::cannotPlace() {
  return "cannot be wrapped: the rows after a string literal longer than a row cannot be placed";
}

std::string Reports::tooLong(std::size_t bytes) {
  // In thousands, as the limit is: three copies of the line must fit the
  // string storage, so it depends a little on the line.
  const std::size_t thousands = (bytes + 500) / 1000;
  std::string about = std::to_string(thousands % 1000);
  if (thousands >= 1000) about = std::to_string(thousands / 1000) + "," + std::string(3 - about.size(), '0') + about;
  return "too long to edit (about " + about + ",000 bytes; the limit is about 20,000)";
}

std::string Reports::pastMaxLine(std::size_t bytes, long maxLine) {
  return std::to_string(bytes) + " bytes long once edited, past " + std::to_string(maxLine) +
         " (many BASIC interpreters load no more of a line)";
}

void Reports::fileProblem(const std::string& file, const std::string& message) {
  note("tarnova: " + file + ": " + message + "\n");
}

void Reports::lineProblem(const std::string& file, const LinePlace& place, const std::string& message) {
  note("tarnova: " + where(file, place) + ": " + programLine(place) + message + "\n");
}

void Reports::warning(const std::string& file, const std::optional<LinePlace>& place, const std::string& message) {
  const std::string at = place ? where(file, *place) : file;
  note("tarnova: " + at + ": warning: " + (place ? programLine(*place) : std::string()) + message + "\n");
}

void Reports::note(const std::string& text) {
  constexpr std::size_t kPiece = 64 * 1024;
  pending_ += text;
  if (pending_.size() >= kPiece) flush();
}

void Reports::flush() {
  // Standard error that cannot be written leaves nothing else to tell.
  writeAll(STDERR_FILENO, pending_);
  pending_.clear();
}

bool Reports::checkProblem(const std::string& file, const LinePlace& place, const std::string& message) {
  if (outputFailed_) return false;
  const int error = writeAll(STDOUT_FILENO, where(file, place) + ": " + programLine(place) + message + "\n");
  if (error == 0) return true;
  outputFailed_ = true;
  if (error != EPIPE) outputError_ = error;
  return false;
}

}  // namespace tarnova::cli
