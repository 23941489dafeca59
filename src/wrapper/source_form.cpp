#include "wrapper/source_form.h"

namespace tarnova {

namespace {

// A byte-order mark, then a NUL in every other byte of what follows, as
// Latin text in UTF-16 has: the second byte of each pair after FF FE
// (little-endian), the first after FE FF (big-endian).
bool utf16(std::string_view first) {
  if (first.size() < 4) return false;
  const auto b0 = static_cast<unsigned char>(first[0]);
  const auto b1 = static_cast<unsigned char>(first[1]);
  std::size_t zeros = 0;
  if (b0 == 0xff && b1 == 0xfe) zeros = 3;
  if (b0 == 0xfe && b1 == 0xff) zeros = 2;
  if (zeros == 0) return false;
  for (std::size_t i = zeros; i < first.size(); i += 2) {
    if (first[i] != '\0') return false;
  }
  return true;
}

}  // namespace

SourceForm sourceFormOf(std::string_view first) {
  first = first.substr(0, kJudgedBytes);
  if (first.empty()) return SourceForm::Text;
  if (utf16(first)) return SourceForm::Utf16;
  const auto lead = static_cast<unsigned char>(first[0]);
  if (lead == 0xff || lead == 0xfe) return SourceForm::Tokenised;
  return first.find('\0') == std::string_view::npos ? SourceForm::Text : SourceForm::Tokenised;
}

}  // namespace tarnova
