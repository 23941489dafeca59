#pragma once
// The in-memory parts a benchmark console runs on: host files that read one
// source from a string and swallow every write, a display that shows nothing
// and a keyboard that types a fixed script.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/display.h"
#include "console/host_files.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace tarnova::bench {

class SinkHostFiles : public HostFiles {
 public:
  /// The bytes that opening any name for reading delivers.
  std::string source;
  /// Bytes written to any handle so far.
  std::size_t written = 0;

  int openRead(const std::string& name, Handle& handle) override;
  int create(const std::string& name, Handle& handle) override;
  int openPrinter(int index, Handle& handle) override;
  int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  int close(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

 private:
  static constexpr Handle kReadHandle = 1;
  static constexpr Handle kWriteHandle = 2;
  std::size_t readPosition_ = 0;
};

class NullDisplay : public Display {};

/// Types `script` key by key, a line feed as Enter; then input has ended.
class ScriptKeyboard : public Keyboard {
 public:
  std::string script;
  Key next() override;

 private:
  std::size_t next_ = 0;
};

/// A console on those parts.
struct BenchConsole {
  /// With `openOutput`, file 2 is open for output at once, as the run has it
  /// when its lines start.
  explicit BenchConsole(bool openOutput);

  NullDisplay display;
  ScriptKeyboard keyboard;
  SinkHostFiles host;
  Screen screen{display};
  Console console{screen, keyboard, host};
};

}  // namespace tarnova::bench
