#pragma once
// File names as the user types them: an optional drive, a name of up to 8
// characters and an extension of up to 3, or a device.

#include <optional>
#include <string>
#include <string_view>

namespace tarnova {

enum class Device { None, Keyboard, Screen, Cassette, Com1, Com2, Printer1, Printer2, Printer3 };

struct FileName {
  Device device = Device::None;
  char drive = 0;  // 0 when no drive was typed
  std::string name;
  std::string extension;

  /// The file's name in the working directory: NAME.EXT, or NAME alone when
  /// the extension is empty.
  std::string hostName() const;
  /// Same drive, name and extension, byte for byte.
  bool sameText(const FileName& other) const;
  bool operator==(const FileName&) const = default;
};

/// Parses a typed name; nothing when it is malformed ("Bad file number").
std::optional<FileName> parseFileName(std::string_view text);

}  // namespace tarnova
