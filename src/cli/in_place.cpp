#include "cli/in_place.h"

#include <unistd.h>

#include <cstring>
#include <memory>

namespace tarnova::cli {

int InPlaceOutput::write(std::string_view bytes) {
  if (!differs_) {
    // The source is read again where the edit has come to; its own reads
    // are not moved.
    auto source = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(sourceFd_, source.get() + got, bytes.size() - got, static_cast<off_t>(compared_ + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size() || std::memcmp(source.get(), bytes.data(), bytes.size()) != 0) differs_ = true;
    compared_ += bytes.size();
  }
  return file_->write(bytes);
}

}  // namespace tarnova::cli
