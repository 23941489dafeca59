#pragma once
// The line rule's host for lines edited apart from the console (the unwrap
// search's trial lines, and the command line's lines edited on threads): no
// statements, a string storage of its own to account in, and a failure only
// gives the line up. A host for wrapper/line_rule.h.

#include <cstddef>
#include <string_view>

#include "console/string_budget.h"
#include "wrapper/line_rule.h"

namespace tarnova {

class ApartHost {
 public:
  /// `wrapped`, when given, is set once a line gets its first blanks.
  explicit ApartHost(const StringBudget& budget = StringBudget(), bool* wrapped = nullptr)
      : budget_(budget), wrapped_(wrapped) {}
  void setStatement(int /*statement*/) {}
  static bool checkConcatenation(std::size_t resultLength) { return resultLength <= StringBudget::kMaxLength; }
  template <typename... Lengths>
  bool fits(Lengths... lengths) const {
    return budget_.fits(lengths...);
  }
  template <typename... Lengths>
  bool require(Lengths... lengths) const {
    return budget_.fits(lengths...);
  }
  void stop() {}
  void cannotPlace() {}
  void wrapped() {
    if (wrapped_ != nullptr) *wrapped_ = true;
  }
  void invalidCharacters() {}

 private:
  StringBudget budget_;
  bool* wrapped_;
};

/// Gives `bytes` to the rule as the line builder's acceptLine does: runs in
/// one step, the bytes after them one at a time. False when the rule gave
/// the line up.
inline bool feedApart(LineRule<ApartHost>& rule, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += rule.takeRun(bytes.substr(done));
    if (done == bytes.size()) break;
    if (rule.acceptByte(static_cast<std::uint8_t>(bytes[done])) == LineRule<ApartHost>::Step::Failed) return false;
    ++done;
  }
  return true;
}

}  // namespace tarnova
