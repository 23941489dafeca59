#include "cli/direct_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"
#include "platform/io.h"

namespace tarnova::cli {

namespace {

// SGR attributes are for terminals that take them, and users who want them.
bool attributesAllowed() {
  const char* term = std::getenv("TERM");
  const char* noColor = std::getenv("NO_COLOR");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0 && (noColor == nullptr || *noColor == '\0');
}

}  // namespace

DirectOutput::DirectOutput(int fd, bool owned, int width) : fd_(fd), owned_(owned) {
  if (::isatty(fd_) == 0) return;
  TextRenderer::Style style;
  style.utf8 = localeIsUtf8();
  style.width = width;
  if (winsize size{}; ::ioctl(fd_, TIOCGWINSZ, &size) == 0) style.terminalColumns = size.ws_col;
  style.attributes = attributesAllowed();
  renderer_.emplace(style);
}

DirectOutput::~DirectOutput() {
  if (owned_) ::close(fd_);
}

std::optional<int> DirectOutput::descriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string_view digits = std::string_view(path).substr(prefix.size());
    int fd = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return std::nullopt;
}

int DirectOutput::write(std::string_view bytes) {
  // The record writer hands over large blocks already: they go as they
  // come, shown as text first on a terminal. A signal that ends the run
  // ends a write it cut short.
  if (!renderer_) return io::writeAll(fd_, bytes, {io::OnEnding::Stop, {}});
  text_.clear();
  renderer_->render(bytes, text_);
  return io::writeAll(fd_, text_, {io::OnEnding::Stop, {}});
}

OutputTrouble DirectOutput::finish() {
  int error = 0;
  if (renderer_) {
    text_.clear();
    renderer_->finish(text_);
    error = io::writeAll(fd_, text_, {io::OnEnding::Stop, {}});
  }
  if (owned_) {
    owned_ = false;
    if (const int closing = io::closeDescriptor(fd_); closing != 0 && error == 0) error = closing;
  }
  return error != 0 ? OutputTrouble::host(error) : OutputTrouble{};
}

}  // namespace tarnova::cli
