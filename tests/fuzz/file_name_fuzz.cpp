// Arbitrary typed names through the name parser. A disk name must come out
// as a plain name in the working directory: 1 to 8 characters, an extension
// of at most 3, no separators, colons or control bytes, and it must parse
// back to itself. A device name carries nothing else.
//
// fuzz-max-len: 64 (names a little past their 11 positions)

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/file_name.h"
#include "fuzz/fuzz_check.h"

using tarnova::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<tarnova::FileName> parsed = tarnova::parseFileName(text);
  if (!parsed) return 0;
  if (parsed->device != tarnova::Device::None) {
    require(parsed->drive == 0 && parsed->name.empty() && parsed->extension.empty(), "a device with a name");
    return 0;
  }
  const char drive = parsed->drive;
  require(drive == 0 || (drive >= 'A' && drive <= 'Y') || (drive >= 'a' && drive <= 'y'), "bad drive letter");
  require(!parsed->name.empty() && parsed->name.size() <= 8, "name length");
  require(parsed->extension.size() <= 3, "extension length");

  const std::string host = parsed->hostName();
  require(host.size() <= 12, "host name over 12 characters");
  for (const char c : host) {
    const auto b = static_cast<unsigned char>(c);
    require(c != '/' && c != '\\' && c != ':', "separator in the host name");
    require(b >= 32 && b != 127, "control byte in the host name");
  }
  // The dot between name and extension is the only one.
  require(host.find('.') == (parsed->extension.empty() ? std::string::npos : parsed->name.size()), "stray dot");

  const std::optional<tarnova::FileName> again = tarnova::parseFileName(host);
  require(again && again->device == tarnova::Device::None && again->drive == 0 && again->name == parsed->name &&
              again->extension == parsed->extension,
          "the host name does not parse back to itself");
  return 0;
}
