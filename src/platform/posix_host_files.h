#pragma once
// The host's real files, through POSIX calls. Names are used as given,
// relative to the working directory, except that a name no file has exactly
// finds the one file of its folder whose name matches it without regard to
// letter case, since names on the systems these programs come from ignore it
// (PROG + ".bas" opens PROG.BAS); with no such file, or several, the name
// stays as given.
//
// Records are read from the host in large blocks. Writes are held back, at
// most kHoldBack bytes of them, only inside disk space reserved in advance
// and below the file-size limit, so a full disk or the limit still fails on
// the very record that does not fit; where space cannot be reserved (a
// device, a nearly full disk) every record goes straight to the host. Every
// byte the host accepted stays in the file, and space reserved past them is
// given back when the file is closed.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

#include "console/host_files.h"

namespace tarnova {

class PosixHostFiles : public HostFiles {
 public:
  /// What a run holds back in memory at most: what a kill -9 can lose.
  static constexpr std::size_t kHoldBack = 8 << 10;

  PosixHostFiles();
  ~PosixHostFiles() override;

  HostStatus openRead(const std::string& name, Handle& handle) override;
  HostStatus create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) override;
  HostStatus openPrinter(int index, Handle& handle) override;
  HostStatus read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  HostStatus write(Handle handle, const std::uint8_t* buffer, std::size_t size) override;
  HostStatus close(Handle handle) override;
  bool sameFile(Handle handle, const std::string& name) override;

  /// The name a file is found under: `typed` itself (its bytes past ASCII
  /// as the UTF-8 of their glyphs in a UTF-8 locale), or the one file of
  /// its folder whose name differs from it only in letter case.
  static std::string resolve(const std::string& typed);

  /// For tests: called by create() before it opens the file, where another
  /// process could switch the name to another file.
  std::function<void()> beforeCreateOpens;
  /// Called when a read is about to wait for data that has not come yet (a
  /// pipe or FIFO as the source), and when a signal that asks nothing of the
  /// run cuts short the wait to open the source (a FIFO's other end): the moment to
  /// show the work so far and act on the signal.
  std::function<void()> beforeWaiting;

 private:
  struct ReadAhead;
  struct WriteBehind;
  ReadAhead& readAhead(Handle handle);
  WriteBehind* writeBehind(Handle handle);
  /// write() with the host's error number: 0 when done.
  static int writeOrHold(WriteBehind& w, const std::uint8_t* buffer, std::size_t size);
  /// Hands the held-back bytes to the host.
  static int flush(WriteBehind& w);
  std::vector<std::unique_ptr<ReadAhead>> readAheads_;
  std::vector<std::unique_ptr<WriteBehind>> writeBehinds_;
};

}  // namespace tarnova
