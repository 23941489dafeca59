#pragma once
// -i: a SOURCE replaced by its edit, through the same temporary file and
// rename as any output, and only when the edit changes it: what is written
// is compared with the source as it goes, so that an unchanged file is not
// written at all and keeps its time stamps.

#include <cstdint>
#include <memory>

#include "cli/output.h"

namespace tarnova::cli {

class InPlaceOutput : public Output {
 public:
  /// `file` replaces the source open as `sourceFd`, `sourceSize` bytes long.
  InPlaceOutput(std::unique_ptr<Output> file, int sourceFd, std::uint64_t sourceSize)
      : file_(std::move(file)), sourceFd_(sourceFd), sourceSize_(sourceSize) {}

  int write(std::string_view bytes) override;
  OutputTrouble finish() override { return file_->finish(); }
  int abandon() override { return file_->abandon(); }
  std::string leftBehindName() const override { return file_->leftBehindName(); }
  AtomicFile* atomic() override { return file_->atomic(); }

  /// Whether what was written is the source byte for byte.
  bool unchanged() const { return !differs_ && compared_ == sourceSize_; }

 private:
  std::unique_ptr<Output> file_;
  int sourceFd_;
  std::uint64_t sourceSize_;
  std::uint64_t compared_ = 0;
  bool differs_ = false;
};

}  // namespace tarnova::cli
