/*
 * Gives a test its own folder under the system's temporary directory and removes the whole tree
 * when the object is destroyed. Names passed to write, read and exists are joined to the path the
 * constructor stored.
 */
#include "support/scratch_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/process.h"

namespace tarnova::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnova-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have made a folder read-only; open it up again first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (!entry.is_directory(ignored)) continue;
    // The iterator enters a folder only when it advances, so the rights are back before that
    // folder's entries are read.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  // Folders on the way are made as needed.
  const std::filesystem::path path(file(name));
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The temporary stream closes at the end of this statement, which flushes the bytes before a
  // later read.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ScratchDir::read(const std::string& name) const { return readFile(file(name)); }

bool ScratchDir::exists(const std::string& name) const {
  struct stat st {};
  return ::lstat(file(name).c_str(), &st) == 0;
}

std::set<std::string> ScratchDir::names() const {
  std::set<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (name.front() != '.') result.insert(name);
  }
  return result;
}

}  // namespace tarnova::testing
