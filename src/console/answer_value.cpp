/*
 * Reduces a typed line to one string item, quoted or bare; on nullopt Console::askString asks
 * again, while a blank line is a valid empty answer.
 */
#include "console/answer_value.h"

namespace tarnova {

namespace {
constexpr char kQuote = '"';

bool onlyBlanksFrom(std::string_view line, std::size_t pos) {
  return line.find_first_not_of(' ', pos) == std::string_view::npos;
}
}  // namespace

std::optional<std::string> answerValue(std::string_view line) {
  std::size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return std::string();

  if (line[pos] == kQuote) {
    const std::size_t close = line.find(kQuote, pos + 1);
    // An unclosed quote takes the rest of the line, commas and trailing blanks included.
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    // Only spaces may follow the closing quote; even a tab there rejects the line.
    if (!onlyBlanksFrom(line, close + 1)) return std::nullopt;
    return std::string(line.substr(pos + 1, close - pos - 1));
  }

  // A comma would start a second item, and only one is asked for.
  if (line.find(',', pos) != std::string_view::npos) return std::nullopt;
  // Cannot be npos, since line[pos] is no blank; trailing tabs stay in the value.
  const std::size_t last = line.find_last_not_of(' ');
  return std::string(line.substr(pos, last - pos + 1));
}

}  // namespace tarnova
