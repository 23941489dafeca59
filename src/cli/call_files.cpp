#include "cli/call_files.h"

#include <algorithm>

namespace tarnova::cli {

void CallSources::addNamed(const FileId& id, std::string name) { named_.push_back({id, std::move(name)}); }

void CallSources::addFound(const FileId& id, const std::string& folder) {
  if (folders_.empty() || folders_.back() != folder) folders_.push_back(folder);
  found_.push_back({id, static_cast<std::uint32_t>(folders_.size() - 1)});
  sorted_ = false;
}

std::optional<CallSources::Name> CallSources::nameOf(const FileId& id) const {
  for (const Named& named : named_) {
    if (named.id == id) return Name{named.name, false};
  }
  if (!sorted_) {
    std::sort(found_.begin(), found_.end());
    sorted_ = true;
  }
  const Found key{id, 0};
  const auto at = std::lower_bound(found_.begin(), found_.end(), key);
  if (at == found_.end() || !(at->id == id)) return std::nullopt;
  return Name{folders_[at->folder], true};
}

}  // namespace tarnova::cli
