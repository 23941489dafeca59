/*
 * Checks SequentialFile against host files held in memory, where a fault can be set for opening,
 * creating, reading or writing. Input ends at the true end or at byte 26, whichever comes first;
 * output is gathered into records of 128 bytes, and close() adds the end mark and zero filler.
 * Failures surface as RunEnd, which failureOf() turns into an error code and signalEndingOf() into
 * a signal number for comparison. Readers ask atEnd() before each readByte(), and output must be
 * closed for its last record to reach the host.
 */
#include "console/sequential_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "console/interrupts.h"
#include "support/test_console.h"

namespace tarnova {
namespace {

using testing::failing;
using testing::MemoryHostFiles;
using testing::RecordingDisplay;

// Dereferences the parse result unchecked, so it takes only names that parse. Device names such as
// "SCRN:" go through it as well.
FileName disk(const std::string& name) { return *parseFileName(name); }

/// The code the call fails with; nothing when it does not fail.
std::optional<ErrorCode> failureOf(const std::function<void()>& f) {
  // Only RunEnd is caught; another exception passes through to the test framework and fails the
  // test.
  try {
    f();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::Failure);
    return end.code;
  }
  return std::nullopt;
}

std::string readAll(MemoryHostFiles& host, const std::string& name) {
  SequentialFile file = SequentialFile::openInput(host, disk(name));
  std::string bytes;
  while (!file.atEnd()) bytes += static_cast<char>(file.readByte());
  file.close();
  return bytes;
}

TEST(Reading, DeliversEveryByteUpToTheTrueEndOrTheEndMark) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) {
    // 26 is the end mark and would cut the input short, so the other 255 values are tried together
    // and the mark has cases of its own.
    if (b != 26) allBytes += static_cast<char>(b);
  }
  struct Case {
    std::string source;
    std::string delivered;
  };
  // Lengths 127, 128 and 129 lie around one record, and a mark at offset 128 is the first byte of
  // the second record.
  const std::vector<Case> cases{
      {"", ""},
      {"\x1a", ""},
      {"AB\x1a"
       "CD",
       "AB"},
      {std::string(127, 'x'), std::string(127, 'x')},
      {std::string(128, 'x'), std::string(128, 'x')},
      {std::string(129, 'x'), std::string(129, 'x')},
      {std::string(128, 'x') + "\x1a" + std::string(200, 'y'), std::string(128, 'x')},
      {std::string(300, 'x') + "\x1a", std::string(300, 'x')},
      {allBytes, allBytes},  // zero bytes, CR, LF and high bytes unchanged
  };
  for (const Case& c : cases) {
    MemoryHostFiles host;
    host.put("S.BAS", c.source);
    EXPECT_EQ(readAll(host, "S.BAS"), c.delivered) << "source of " << c.source.size() << " bytes";
  }
}

TEST(Reading, AtEndStaysTrueAtTheEndMark) {
  MemoryHostFiles host;
  // The literal is split because a hex escape takes in all hex digits that follow it, and B is
  // one.
  host.put("S.BAS",
           "A\x1a"
           "B");
  SequentialFile file = SequentialFile::openInput(host, disk("S.BAS"));
  EXPECT_FALSE(file.atEnd());
  EXPECT_EQ(file.readByte(), 'A');
  EXPECT_TRUE(file.atEnd());
  EXPECT_TRUE(file.atEnd());
}

TEST(Reading, OpenFailures) {
  {
    MemoryHostFiles host;
    EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk("NONE.BAS")); }), ErrorCode::FileNotFound);
  }
  for (const ErrorCode code : {ErrorCode::DiskWriteProtect, ErrorCode::DiskNotReady, ErrorCode::DiskMediaError}) {
    MemoryHostFiles host;
    host.put("S.BAS", "x");
    host.openReadFault = failing(code);
    EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk("S.BAS")); }), code) << errorMessage(code);
  }
}

// The first two records are read as the file is opened, so that what it
// holds can be judged first; later ones as they are needed.
TEST(Reading, TheFirstTwoRecordsAreReadAtOnceAndLaterOnesAhead) {
  MemoryHostFiles host;
  host.put("S.BAS", std::string(400, 'x'));
  host.readFault = failing(ErrorCode::DiskMediaError);
  // Host reads count from 0. The fault hits the first one, so the open itself fails.
  host.readFaultAt = 0;
  EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk("S.BAS")); }), ErrorCode::DiskMediaError);

  MemoryHostFiles second;
  second.put("S.BAS", std::string(400, 'x'));
  second.readFault = failing(ErrorCode::DiskMediaError);
  // One read brings in both opening records, 2 x 128 = 256 bytes. The open therefore succeeds, and
  // the fault waits until atEnd() needs byte 257.
  second.readFaultAt = 1;
  SequentialFile file = SequentialFile::openInput(second, disk("S.BAS"));
  EXPECT_EQ(file.opening(), std::string(256, 'x'));
  for (int i = 0; i < 256; ++i) {
    ASSERT_FALSE(file.atEnd());
    file.readByte();
  }
  EXPECT_EQ(failureOf([&] { file.atEnd(); }), ErrorCode::DiskMediaError);
}

TEST(Reading, TheOpeningStopsAtTheEndMark) {
  MemoryHostFiles host;
  host.put("S.BAS", "10 END\r\n\x1a\0\0\0");
  SequentialFile file = SequentialFile::openInput(host, disk("S.BAS"));
  EXPECT_EQ(file.opening(), "10 END\r\n");
}

TEST(Reading, DevicesInTheWrongDirectionOrMissing) {
  MemoryHostFiles host;
  RecordingDisplay display;
  Screen screen(display);
  EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk("SCRN:")); }), ErrorCode::BadFileMode);
  EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk("LPT2:")); }), ErrorCode::BadFileMode);
  EXPECT_EQ(failureOf([&] { SequentialFile::openOutput(host, screen, disk("KYBD:")); }), ErrorCode::BadFileMode);
  for (const char* name : {"CAS1:", "COM1:", "COM2:"}) {
    EXPECT_EQ(failureOf([&] { SequentialFile::openInput(host, disk(name)); }), ErrorCode::DeviceUnavailable);
    EXPECT_EQ(failureOf([&] { SequentialFile::openOutput(host, screen, disk(name)); }), ErrorCode::DeviceUnavailable);
  }
  // Whatever keeps a printer from opening, it is unavailable.
  host.printerFault = failing(ErrorCode::DiskNotReady);
  EXPECT_EQ(failureOf([&] { SequentialFile::openOutput(host, screen, disk("LPT1:")); }), ErrorCode::DeviceUnavailable);
  // The keyboard opens for input without a failure; it is atEnd() that is refused.
  SequentialFile keyboard = SequentialFile::openInput(host, disk("KYBD:"));
  EXPECT_EQ(failureOf([&] { keyboard.atEnd(); }), ErrorCode::IllegalFunctionCall);
}

TEST(Writing, RecordsOfTheOutputWithOneEndMarkAndZeroFiller) {
  for (std::size_t length : {0u, 1u, 126u, 127u, 128u, 129u, 255u, 256u, 300u}) {
    MemoryHostFiles host;
    RecordingDisplay display;
    Screen screen(display);
    SequentialFile file = SequentialFile::openOutput(host, screen, disk("O.BAS"));
    const std::string data(length, 'd');
    // Two halves make a record fill up across calls: 300 bytes come as 150 and 150, so the second
    // record takes 22 from the first call and 106 from the second.
    file.write(data.substr(0, length / 2));
    file.write(data.substr(length / 2));
    // Every full record is on the host as soon as it is full.
    EXPECT_EQ(host.contents("O.BAS").size(), length / 128 * 128) << length;
    file.close();
    std::string expected = data + "\x1a";
    // The mark needs room too: 127 bytes and the mark make exactly one record, while 128 bytes
    // need a second one that holds the mark and 127 zeros.
    expected.resize((length / 128 + 1) * 128, '\0');
    EXPECT_EQ(host.contents("O.BAS"), expected) << length;
    EXPECT_EQ(host.writes(), static_cast<int>(length / 128 + 1)) << "one host write per record, " << length;
  }
}

TEST(Writing, ReplacesAnExistingFile) {
  MemoryHostFiles host;
  RecordingDisplay display;
  Screen screen(display);
  host.put("O.BAS", std::string(1000, 'o'));
  SequentialFile file = SequentialFile::openOutput(host, screen, disk("O.BAS"));
  file.close();
  // One record is all that remains, so the 1000 old bytes were cut off and not just written over
  // from the start.
  EXPECT_EQ(host.contents("O.BAS"), std::string("\x1a") + std::string(127, '\0'));
}

TEST(Writing, AFullDiskClosesTheFileWithoutItsEndMark) {
  // 300 bytes fill records 0 and 1 during write(); the last 44 bytes go out with the mark as
  // record 2 at close(). So the first two rounds fail in write() and the third in close().
  for (int failingRecord = 0; failingRecord < 3; ++failingRecord) {
    MemoryHostFiles host;
    RecordingDisplay display;
    Screen screen(display);
    host.writeFault = failing(ErrorCode::DiskFull);
    host.writeFaultAt = failingRecord;
    SequentialFile file = SequentialFile::openOutput(host, screen, disk("O.BAS"));
    const std::string data(300, 'd');
    const std::optional<ErrorCode> code = failureOf([&] {
      file.write(data);
      file.close();
    });
    EXPECT_EQ(code, ErrorCode::DiskFull);
    EXPECT_EQ(host.contents("O.BAS"), data.substr(0, 128 * static_cast<std::size_t>(failingRecord)));
    // The failing call itself releases the handle, before the close() below.
    EXPECT_EQ(host.openHandles(), 0);
    file.close();  // the ending path closes again: nothing more is written
    EXPECT_EQ(host.contents("O.BAS").size(), 128u * static_cast<std::size_t>(failingRecord));
  }
}

TEST(Writing, CreateAndWriteFailuresEndWithTheHostsCode) {
  for (const ErrorCode code : {ErrorCode::TooManyFiles, ErrorCode::DiskWriteProtect, ErrorCode::DeviceIOError}) {
    MemoryHostFiles host;
    RecordingDisplay display;
    Screen screen(display);
    host.createFault = failing(code);
    EXPECT_EQ(failureOf([&] { SequentialFile::openOutput(host, screen, disk("O.BAS")); }), code) << errorMessage(code);
    EXPECT_FALSE(host.exists("O.BAS"));
    host.createFault.reset();
    host.writeFault = failing(code);
    SequentialFile file = SequentialFile::openOutput(host, screen, disk("O.BAS"));
    // Nothing was written, yet close() still has a record to send, the mark and its filler, and
    // that is where the fault shows.
    EXPECT_EQ(failureOf([&] { file.close(); }), code) << errorMessage(code);
    EXPECT_EQ(host.openHandles(), 0);
  }
}

/// The signal a call ends the run with; 0 when it ends it otherwise or not at all.
int signalEndingOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunEnd& end) {
    EXPECT_FALSE(end.code);
    return end.kind == RunEnd::Kind::Signal ? end.signal : 0;
  }
  return 0;
}

TEST(HostCalls, OneCutShortByASignalEndsTheRunByThatSignal) {
  MemoryHostFiles host;
  RecordingDisplay display;
  Screen screen(display);
  host.put("S.BAS", std::string(300, 'x'));
  host.readFault = HostStatus::interrupted();
  host.readFaultAt = 1;
  host.writeFault = HostStatus::interrupted();
  SequentialFile in = SequentialFile::openInput(host, disk("S.BAS"));
  SequentialFile out = SequentialFile::openOutput(host, screen, disk("O.BAS"));
  // The fault says only that the call was interrupted; which signal ends the run comes from the
  // one noted here. It stays noted through both calls below.
  interrupts::note(SIGTERM);
  EXPECT_EQ(signalEndingOf([&] {
              // Uses up the bytes already read, so that atEnd() has to go to the host and meets
              // the fault.
              in.skip(in.bytesAhead().size());
              in.atEnd();  // reads the second record
            }),
            SIGTERM);
  EXPECT_EQ(signalEndingOf([&] { out.close(); }), SIGTERM);
  interrupts::clear();
  in.close();
}

}  // namespace
}  // namespace tarnova
