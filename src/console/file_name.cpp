/*
 * Splits a typed file name into device, drive, name and extension, or yields nothing when it is
 * malformed. Text before a first colon must be a device or a single drive letter; what follows a
 * drive then goes through the same checks as a name without one. Letter case is kept as typed,
 * except that devices match in any case.
 */
#include "console/file_name.h"

#include <array>
#include <utility>

#include "console/ascii.h"

namespace tarnova {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

constexpr std::array<std::pair<std::string_view, Device>, 8> kDevices{{
    {"KYBD", Device::Keyboard},
    {"SCRN", Device::Screen},
    {"CAS1", Device::Cassette},
    {"COM1", Device::Com1},
    {"COM2", Device::Com2},
    {"LPT1", Device::Printer1},
    {"LPT2", Device::Printer2},
    {"LPT3", Device::Printer3},
}};

Device deviceNamed(std::string_view text) {
  for (const auto& [name, device] : kDevices) {
    if (sameIgnoringAsciiCase(text, name)) return device;
  }
  return Device::None;
}

bool isDriveLetter(char c) { return asciiUpper(c) >= 'A' && asciiUpper(c) <= 'Y'; }

// Control bytes could not be typed into a name; directory separators would
// let a name reach outside the working directory.
bool forbidden(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127 || c == '/' || c == '\\' || c == ':';
}

}  // namespace

// The drive is not part of the result, so A:X.TXT and X.TXT give the same host name.
std::string FileName::hostName() const { return extension.empty() ? name : name + "." + extension; }

bool FileName::sameText(const FileName& other) const {
  return device == other.device && drive == other.drive && name == other.name && extension == other.extension;
}

std::optional<FileName> parseFileName(std::string_view text) {
  FileName result;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    const std::string_view before = text.substr(0, colon);
    const std::string_view after = text.substr(colon + 1);
    if (const Device device = deviceNamed(before); device != Device::None) {
      // A device takes no file name: "SCRN:" parses, "SCRN:X" does not. Without its colon, SCRN is
      // an ordinary name.
      if (!after.empty()) return std::nullopt;
      result.device = device;
      return result;
    }
    if (before.size() != 1 || !isDriveLetter(before[0])) return std::nullopt;
    result.drive = before[0];
    text = after;
  }
  if (text.empty()) return std::nullopt;
  // Runs before any cutting, so a bad character counts even in the part that would be dropped. A
  // second colon is refused here too.
  for (char c : text) {
    if (forbidden(c)) return std::nullopt;
  }

  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    result.name = std::string(text.substr(0, kNameLength));
    // With no dot, characters 9 to 11 become the extension: LONGFILENAME gives LONGFILE.NAM.
    if (text.size() > kNameLength) result.extension = std::string(text.substr(kNameLength, kExtensionLength));
    return result;
  }
  // With a dot, a name over 8 characters is refused, not cut; only the extension is shortened.
  if (dot == 0 || dot > kNameLength) return std::nullopt;
  const std::string_view extension = text.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return std::nullopt;
  result.name = std::string(text.substr(0, dot));
  result.extension = std::string(extension.substr(0, kExtensionLength));
  return result;
}

}  // namespace tarnova
