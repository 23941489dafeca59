/*
 * Keeps sets of file identities in little memory and answers from them whether a file is a source
 * of the call, and under what name, or was already edited in place. A set groups identities by
 * device and upper inode half, so a lookup finds the group first and then searches its two sorted
 * runs. The queries for names ask such a set first and walk their lists only on a hit.
 */
#include "cli/call_files.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarnova::cli {

namespace {

std::uint32_t upperOf(ino_t inode) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(inode) >> 32); }
std::uint32_t lowerOf(ino_t inode) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(inode)); }

}  // namespace

void FileIdSet::add(const FileId& id) {
  auto group = std::find_if(groups_.begin(), groups_.end(),
                            [&](const Group& g) { return g.device == id.device && g.upper == upperOf(id.inode); });
  if (group == groups_.end()) {
    // The push may move the groups, so the iterator is taken afresh.
    groups_.push_back({id.device, upperOf(id.inode), nullptr, {}});
    group = groups_.end() - 1;
  }
  const std::uint32_t lower = lowerOf(id.inode);
  // An identity is in the merged run or in the tail, never in both: size() adds the two without
  // looking for duplicates.
  if (group->merged && std::binary_search(group->merged->begin(), group->merged->end(), lower)) return;
  // The tail doubles as it grows, to kTail exactly.
  const auto at = std::lower_bound(group->tail.begin(), group->tail.end(), lower);
  if (at != group->tail.end() && *at == lower) return;
  group->tail.insert(at, lower);
  if (group->tail.size() == kTail) merge(*group);
}

void FileIdSet::merge(Group& group) {
  // From the back, into the room the merged identities are given at their
  // end: nothing is copied elsewhere.
  if (!group.merged) group.merged = std::make_unique<std::deque<std::uint32_t>>();
  std::deque<std::uint32_t>& merged = *group.merged;
  std::size_t from = merged.size();
  std::size_t tail = group.tail.size();
  merged.resize(from + tail);
  // With {2, 9} merged and {5, 7} in the tail, 9 moves to the last slot, 7 and 5 follow, and 2
  // stays where it is. The write position is from + tail, so no identity is overwritten before it
  // has moved.
  for (std::size_t to = merged.size(); tail > 0;) {
    if (from > 0 && merged[from - 1] > group.tail[tail - 1]) {
      merged[--to] = merged[--from];
    } else {
      merged[--to] = group.tail[--tail];
    }
  }
  group.tail.clear();
}

bool FileIdSet::has(const FileId& id) const {
  const std::uint32_t lower = lowerOf(id.inode);
  return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) {
    return g.device == id.device && g.upper == upperOf(id.inode) &&
           (std::binary_search(g.tail.begin(), g.tail.end(), lower) ||
            (g.merged && std::binary_search(g.merged->begin(), g.merged->end(), lower)));
  });
}

std::size_t FileIdSet::size() const {
  std::size_t count = 0;
  for (const Group& group : groups_) count += (group.merged ? group.merged->size() : 0) + group.tail.size();
  return count;
}

namespace {

// The name a path leads to, every link followed; the path itself where it
// leads nowhere now.
std::string nameLedTo(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

bool CallOutputs::editedInPlace(const FileId& id, const std::string& path) const {
  if (!inPlace_.has(id)) return false;
  bool severalNames = false;
  std::string name;
  for (const auto& [edited, editedAs] : namesEdited_) {
    if (!(edited == id)) continue;
    // Resolved at the first match only, and not at all for a file recorded with a single link,
    // which has no entry here and counts as edited under any path.
    if (!severalNames) name = nameLedTo(path);
    severalNames = true;
    if (editedAs == name) return true;
  }
  return !severalNames;
}

void CallOutputs::editedInPlaceNow(const FileId& id, std::uint64_t links, const std::string& path) {
  inPlace_.add(id);
  if (links > 1) namesEdited_.emplace_back(id, nameLedTo(path));
}

void CallSources::addNamed(const FileId& id, std::string_view name) {
  // The offset is the length of names_ before the append, so this comes first: after "a.bas", the
  // next name starts at 5.
  named_.push_back({id, static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size())});
  names_ += name;
  any_.add(id);
}

void CallSources::addFound(const FileId& id, const std::string& folder) {
  // Only the last folder is compared, so a folder's files share one set when they are added in
  // succession.
  if (folders_.empty() || folders_.back().name != folder) folders_.push_back({folder, {}});
  folders_.back().files.add(id);
  any_.add(id);
}

std::optional<CallSources::Name> CallSources::nameOf(const FileId& id) const {
  if (!any_.has(id)) return std::nullopt;
  // Named sources come first: a file both named and found beneath a folder goes by its own name.
  for (const Named& named : named_) {
    if (named.id == id) return Name{names_.substr(named.at, named.length), false};
  }
  for (const Folder& folder : folders_) {
    if (folder.files.has(id)) return Name{folder.name, true};
  }
  return std::nullopt;
}

}  // namespace tarnova::cli
