#pragma once
// What a fuzz target does when a property fails: says which, then aborts, so
// that libFuzzer (or the corpus replay) reports the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnova::fuzz {

[[noreturn]] inline void violated(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

/// Messages are plain text so that nothing is built while the property holds.
inline void require(bool holds, const char* what) {
  if (!holds) violated(what);
}

}  // namespace tarnova::fuzz
