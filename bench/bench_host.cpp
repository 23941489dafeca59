/*
 * Serves a console's reads from one string and merely counts its writes. File names are ignored:
 * each openRead rewinds the single read position, so two readers at once would disturb each other,
 * and the two fixed handles only tell reading from writing.
 */
#include "bench_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnova::bench {

int SinkHostFiles::openRead(const std::string&, Handle& handle) {
  readPosition_ = 0;
  handle = kReadHandle;
  return 0;
}

int SinkHostFiles::create(const std::string&, Handle& handle) {
  handle = kWriteHandle;
  return 0;
}

int SinkHostFiles::openPrinter(int, Handle&) { return ENODEV; }

int SinkHostFiles::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  if (handle != kReadHandle) return EBADF;
  // A source of 300 bytes read 128 at a time gives 128, 128, 44 and then 0, still with status 0:
  // the end shows only in `got`.
  got = std::min(size, source.size() - readPosition_);
  std::memcpy(buffer, source.data() + readPosition_, got);
  readPosition_ += got;
  return 0;
}

int SinkHostFiles::write(Handle handle, const std::uint8_t*, std::size_t size) {
  if (handle != kWriteHandle) return EBADF;
  written += size;
  return 0;
}

int SinkHostFiles::close(Handle) { return 0; }

bool SinkHostFiles::sameFile(Handle, const std::string&) { return false; }

Key ScriptKeyboard::next() {
  if (next_ == script.size()) return Key::of(Key::Code::EndOfInput);
  const char c = script[next_++];
  return c == '\n' ? Key::of(Key::Code::Enter) : Key::typed(static_cast<std::uint8_t>(c));
}

BenchConsole::BenchConsole(bool openOutput) {
  if (openOutput) console.openOutput(2, "OUT.BAS");
}

}  // namespace tarnova::bench
