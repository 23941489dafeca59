#include "wrapper/line_batch.h"

#include <cstdint>
#include <cstring>

#include "wrapper/line_rule.h"

namespace tarnova {

namespace {

// The rule's host here: no statements, the run's string storage, and a
// failure only leaves the line to the builder, which meets it again and
// reports it.
class BatchHost {
 public:
  BatchHost(const StringBudget& budget, bool& wrapped) : budget_(budget), wrapped_(&wrapped) {}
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
  void wrapped() { *wrapped_ = true; }
  void invalidCharacters() {}

 private:
  StringBudget budget_;
  bool* wrapped_;
};

using Rule = LineRule<BatchHost>;

// The bytes of one line, its line feed last, as the builder's acceptLine
// gives them to the rule; false when the rule gave the line up.
bool feed(Rule& rule, std::string_view line) {
  std::size_t done = 0;
  while (done < line.size()) {
    done += rule.takeRun(line.substr(done));
    if (done == line.size()) break;
    if (rule.acceptByte(static_cast<std::uint8_t>(line[done])) == Rule::Step::Failed) return false;
    ++done;
  }
  return true;
}

}  // namespace

void LineBatch::edit(std::string_view bytes) {
  lines_.clear();
  output_.clear();
  bool wrapped = false;
  Rule rule(BatchHost(setup_.budget, wrapped), setup_.table, setup_.width);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    const std::size_t end =
        lf == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
    wrapped = false;
    rule.startLine(false);
    bool edited = lf != nullptr && feed(rule, bytes.substr(at, end - at));
    std::size_t length = 0;
    if (edited) {
      const std::string_view line = rule.state().lineBuffer.whole();
      // The length as the builder's listener hears it: without the line's
      // own end.
      length = line.size() - 1;
      if (length > 0 && line[length - 1] == '\r') --length;
      edited = setup_.longestWritten == 0 || length <= setup_.longestWritten;
      if (edited) {
        output_.append(line);
        output_.append(setup_.statementEnd);
      }
    }
    lines_.push_back({end, output_.size(), edited ? length : 0, edited && wrapped, !edited});
    at = end;
  }
}

}  // namespace tarnova
