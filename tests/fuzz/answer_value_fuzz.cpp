// Arbitrary typed lines through the answer value rules. The value is always
// a piece of the line, and a line with neither quotation mark nor comma is
// never asked again.
//
// fuzz-max-len: 600 (answers a little past their 255 characters)

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/answer_value.h"
#include "fuzz/fuzz_check.h"

using tarnova::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> value = tarnova::answerValue(line);
  if (!value) {
    require(line.find_first_of("\",") != std::string_view::npos, "a plain line was refused");
    return 0;
  }
  require(value->size() <= line.size(), "value longer than the line");
  require(line.find(*value) != std::string_view::npos, "value is not a piece of the line");
  return 0;
}
