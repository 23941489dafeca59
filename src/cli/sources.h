#pragma once
// The call's sources, which no output of the call may ever replace: each by
// its identity on the host, whatever names lead to it.

#include <span>
#include <string>

#include "platform/paths.h"

namespace tarnova::cli {

struct Source {
  FileId id;
  std::string name;  // as given ("standard input" for "-"), for reports
};

/// The one of `sources` that `id` is, if any.
inline const Source* sourceAmong(std::span<const Source> sources, const FileId& id) {
  for (const Source& source : sources) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

}  // namespace tarnova::cli
