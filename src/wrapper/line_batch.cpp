#include "wrapper/line_batch.h"

#include <cstdint>
#include <cstring>

#include "wrapper/apart_host.h"

namespace tarnova {

using Rule = LineRule<ApartHost>;

void LineBatch::edit(std::string_view bytes) {
  lines_.clear();
  output_.clear();
  bool wrapped = false;
  // The rule's failures leave the line to the builder, which meets them
  // again and reports them.
  Rule rule(ApartHost(setup_.budget, &wrapped), setup_.table, setup_.width);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    const std::size_t end =
        lf == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
    wrapped = false;
    rule.startLine(false);
    bool edited = lf != nullptr && feedApart(rule, bytes.substr(at, end - at));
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
