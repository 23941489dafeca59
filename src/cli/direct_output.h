#pragma once
// An output that is not a file of a folder: standard output, a device such
// as /dev/null or a terminal, a FIFO, a descriptor named as /dev/fd/N. It is
// written as the program is made; on a terminal the program is shown as
// text. Nothing of it can be taken back, so an edit that fails leaves there
// every line before the one it failed at.

#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/text_renderer.h"
#include "platform/paths.h"

namespace tarnova::cli {

class DirectOutput : public Output {
 public:
  /// Writes to `fd`, which the output closes when `owned`; a terminal is
  /// shown rows of `width` cells.
  DirectOutput(int fd, bool owned, int width);
  ~DirectOutput() override;
  DirectOutput(const DirectOutput&) = delete;
  DirectOutput& operator=(const DirectOutput&) = delete;

  /// The descriptor a path stands for (/dev/stdout, /dev/fd/N,
  /// /proc/self/fd/N), which is written through a copy of it so that its
  /// offset and append mode are the caller's, as the shell opened it.
  static std::optional<int> descriptorNamed(const std::string& path);

  int write(std::string_view bytes) override;
  OutputTrouble finish() override;
  bool showsText() const override { return renderer_.has_value(); }
  void setApart(bool apart) override {
    if (renderer_) renderer_->setApart(apart);
  }

 private:
  int fd_;
  bool owned_;
  std::optional<TextRenderer> renderer_;  // a terminal
  std::string text_;
};

}  // namespace tarnova::cli
