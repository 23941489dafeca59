#pragma once
// The value of a typed answer for one string item, or nothing when the line
// must be typed again ("?Redo from start").

#include <optional>
#include <string>
#include <string_view>

namespace tarnova {

std::optional<std::string> answerValue(std::string_view line);

}  // namespace tarnova
