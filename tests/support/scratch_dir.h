#pragma once
// A fresh temporary folder for one test, removed with everything in it when
// the test is done.

#include <set>
#include <string>

namespace tarnova::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// Writes a file, making the folders on its way.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  /// Whether the name exists, a dangling link included.
  bool exists(const std::string& name) const;
  /// The names in the folder, hidden ones (the tests' own files) left out.
  std::set<std::string> names() const;

 private:
  std::string path_;
};

}  // namespace tarnova::testing
