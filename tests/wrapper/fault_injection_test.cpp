// Whole runs on in-memory files with a host fault at each place a run touches
// the disk: every record written, every record read, opening, creating and
// closing. Each fault must end the run with its report naming the statement
// that failed, status 1, the source untouched, every host file closed, and in
// the output exactly what had been written before the fault.

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <optional>

#include "support/fixtures.h"
#include "support/test_console.h"
#include "support/wrap_check.h"
#include "wrapper/run_driver.h"

namespace tarnova {
namespace {

using testing::closedWithEndMark;
using testing::MemoryHostFiles;
using testing::TestConsole;

using testing::kCRLF;

/// The rows before the first echoed line: the two questions, their answers
/// and the empty row after each.
const std::vector<std::string> kDialogue{"", "Enter the name of the source Basic program: ? S.BAS", "",
                                         "Enter the name of the output file: ? O.BAS", ""};

struct Outcome {
  int status = -1;
  std::vector<std::string> transcript;
  std::string source;                 // S.BAS afterwards
  std::optional<std::string> output;  // O.BAS afterwards, when it exists
  bool printerWritten = false;
  int openHandles = -1;
};

using Fault = std::function<void(MemoryHostFiles&)>;

Outcome run(const std::string& source, const Fault& fault, const std::string& outputName = "O.BAS") {
  TestConsole t;
  t.host.put("S.BAS", source);
  fault(t.host);
  t.keyboard.line("S.BAS");
  t.keyboard.line(outputName);
  Outcome o;
  o.status = runDialogue(t.console);
  o.transcript = t.transcript();
  o.source = t.host.contents("S.BAS");
  if (t.host.exists("O.BAS")) o.output = t.host.contents("O.BAS");
  o.printerWritten = t.host.exists("printer0");
  o.openHandles = t.host.openHandles();
  return o;
}

const Fault kNoFault = [](MemoryHostFiles&) {};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> rows(std::initializer_list<std::string> r) { return r; }

/// The first `n` rows of `rows`.
std::vector<std::string> firstRows(const std::vector<std::string>& rows, std::size_t n) {
  return {rows.begin(), rows.begin() + static_cast<long>(std::min(n, rows.size()))};
}

/// A run without faults, checked on its own before faulted runs are compared
/// with it.
struct Reference {
  std::string source;
  Outcome outcome;
  testing::WrapCheck check;
  std::size_t body = 0;  // output bytes before the end mark

  explicit Reference(std::string s) : source(std::move(s)), outcome(run(source, kNoFault)) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(firstRows(outcome.transcript, kDialogue.size()), kDialogue);
    if (!outcome.output) {
      check.problem = "the reference run wrote no output";
      return;
    }
    check = testing::checkWrapped(source, *outcome.output, true);
    EXPECT_TRUE(check.ok()) << check.problem;
    body = check.lineEnds.empty() ? 0 : check.lineEnds.back();
  }
  const std::string& output() const { return *outcome.output; }
  /// Lines whose statement end lies before output offset `end`.
  std::size_t linesWrittenBefore(std::size_t end) const {
    std::size_t n = 0;
    while (n < check.lineEnds.size() && check.lineEnds[n] < end) ++n;
    return n;
  }
};

void expectSourceUntouched(const Outcome& o, const std::string& source, const std::string& what) {
  EXPECT_EQ(o.source, source) << what << ": the source must stay untouched";
  EXPECT_EQ(o.openHandles, 0) << what << ": every host file must be closed";
}

std::string numbered(int i, const std::string& text) { return std::to_string(10 * (i + 1)) + " " + text; }

// Sources for the faults at each record: short lines whose records end in
// the middle of a line, lines that fill whole records exactly (so the last
// record written holds only the end mark), and a long last line whose one
// print statement writes several records.
std::string shortLines(int count = 30) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += numbered(i, "PRINT " + std::string(static_cast<std::size_t>(i % 7), 'X')) + kCRLF;
  }
  return s;
}
std::string wholeRecordLines() {
  // 12 bytes, CR LF, and the statement end: 16 bytes each in the output.
  std::string s;
  for (int i = 0; i < 16; ++i) s += std::to_string(100 + i) + " PRINT XY" + kCRLF;
  return s;
}
std::string longLastLine() {
  std::string line = "90 T=0";
  while (line.size() < 400) line += "+A" + std::to_string(line.size() % 10);
  return shortLines(4) + line + kCRLF;
}

struct HostFault {
  ErrorCode code;
  std::string message;
};

// What a write can fail with, each at every record.
const std::vector<HostFault> kWriteFaults{
    {ErrorCode::DiskFull, "Disk full"},
    {ErrorCode::DiskWriteProtect, "Disk Write Protect"},
    {ErrorCode::DiskNotReady, "Disk not Ready"},
    {ErrorCode::DiskMediaError, "Disk Media Error"},
    {ErrorCode::DeviceIOError, "Device I/O Error"},
    {ErrorCode::TooManyFiles, "Too many files"},
};

TEST(FaultInjection, AWriteFaultAtEachRecordEndsTheRunWithTheRecordsBefore) {
  for (const std::string& source : {shortLines(), wholeRecordLines(), longLastLine()}) {
    const Reference ref(source);
    ASSERT_TRUE(ref.check.ok()) << ref.check.problem;
    const std::size_t records = ref.output().size() / 128;
    ASSERT_GE(records, 3u);
    for (const HostFault& f : kWriteFaults) {
      for (std::size_t at = 0; at <= records; ++at) {
        const std::string what = f.message + " at write " + std::to_string(at) + " of " + std::to_string(records) +
                                 " records, source of " + std::to_string(source.size()) + " bytes";
        const Outcome o = run(source, [&](MemoryHostFiles& host) {
          host.writeFault = testing::failing(f.code);
          host.writeFaultAt = static_cast<int>(at);
        });
        expectSourceUntouched(o, source, what);
        if (at == records) {
          // One write per record: a fault past the last record never strikes.
          EXPECT_EQ(o.status, 0) << what;
          EXPECT_EQ(o.output, ref.output()) << what;
          continue;
        }
        EXPECT_EQ(o.status, 1) << what;
        ASSERT_TRUE(o.output) << what;
        // The records before stay as written; the failing one and the end
        // mark never reach the file.
        EXPECT_EQ(*o.output, ref.output().substr(0, 128 * at)) << what;
        EXPECT_EQ(o.output->find('\x1a'), std::string::npos) << what;
        const std::size_t recordEnd = 128 * (at + 1);
        if (recordEnd <= ref.body) {
          // A line's print statement filled the record: that line is not
          // echoed, the ones before are.
          const std::size_t echoed = ref.linesWrittenBefore(recordEnd);
          const std::vector<std::string> expected =
              firstRows(ref.outcome.transcript, kDialogue.size() + echoed) + rows({"", f.message + " in line 410"});
          EXPECT_EQ(o.transcript, expected) << what;
        } else {
          // The record with the end mark, written as the run ends.
          const std::vector<std::string> expected = ref.outcome.transcript + rows({"", "", f.message + " in line 460"});
          EXPECT_EQ(o.transcript, expected) << what;
        }
      }
    }
  }
}

const std::vector<HostFault> kReadFaults{
    {ErrorCode::DiskMediaError, "Disk Media Error"},
    {ErrorCode::DiskNotReady, "Disk not Ready"},
};

TEST(FaultInjection, AReadFaultAtEachRecordEndsTheRunAfterTheWholeLinesBefore) {
  const std::string lines300 = shortLines().substr(0, 300);  // ends inside a line
  const std::string lines256 = shortLines().substr(0, 256);
  const std::string endMarkAt200 = shortLines().substr(0, 200) + "\x1a" + std::string(300, 'j');
  for (const std::string& source : {lines300, lines256, endMarkAt200}) {
    const Reference ref(source);
    ASSERT_TRUE(ref.check.ok()) << ref.check.problem;
    const std::size_t data = std::min(source.size(), source.find('\x1a'));
    for (const HostFault& f : kReadFaults) {
      std::size_t at = 0;
      for (;; ++at) {
        const std::string what =
            f.message + " at read " + std::to_string(at) + ", source of " + std::to_string(source.size()) + " bytes";
        ASSERT_LT(at, 20u) << what << ": the run never finishes";
        const Outcome o = run(source, [&](MemoryHostFiles& host) {
          host.readFault = testing::failing(f.code);
          host.readFaultAt = static_cast<int>(at);
        });
        expectSourceUntouched(o, source, what);
        if (o.status == 0) {
          EXPECT_EQ(o.output, ref.output()) << what;
          break;
        }
        EXPECT_EQ(o.status, 1) << what;
        if (at == 0) {
          // The first two records are read as the source is opened.
          const std::vector<std::string> expected = kDialogue + rows({"", f.message + " in line 170"});
          EXPECT_EQ(o.transcript, expected) << what;
          EXPECT_FALSE(o.output) << what << ": nothing may be created";
          continue;
        }
        // Lines whose line feed came before the failing record are written
        // and echoed; the output is closed with its end mark. Read `at`
        // (from 1) is of the record after the first `at + 1`.
        std::size_t complete = 0;
        for (std::string_view line : testing::sourceLines(source)) {
          const std::size_t end = static_cast<std::size_t>(line.data() - source.data()) + line.size();
          if (line.back() == '\n' && end <= 128 * (at + 1)) ++complete;
        }
        const std::size_t written = complete == 0 ? 0 : ref.check.lineEnds[complete - 1];
        EXPECT_EQ(o.output, closedWithEndMark(ref.output().substr(0, written))) << what;
        const std::vector<std::string> expected =
            firstRows(ref.outcome.transcript, kDialogue.size() + complete) + rows({"", f.message + " in line 220"});
        EXPECT_EQ(o.transcript, expected) << what;
      }
      // Each record is read once (the first two in one read), and a final
      // read finds the end of the data unless the end mark came first.
      EXPECT_EQ(at, std::max<std::size_t>(1, data / 128)) << "reads of a source with " << data << " bytes of data";
    }
  }
}

enum class Where { OpenRead, Create, Printer, Close };

struct OpenFault {
  const char* what;
  Where where;
  ErrorCode code;
  std::string outputName;
  std::string report;
};

// Names the case in test names and failure messages.
void PrintTo(const OpenFault& c, std::ostream* os) { *os << c.what; }

class OpenFaults : public ::testing::TestWithParam<OpenFault> {};

TEST_P(OpenFaults, EndTheRunWithTheirReport) {
  const OpenFault& c = GetParam();
  const std::string source = shortLines();
  const Outcome o = run(
      source,
      [&](MemoryHostFiles& host) {
        const HostStatus fault = testing::failing(c.code);
        switch (c.where) {
          case Where::OpenRead:
            host.openReadFault = fault;
            break;
          case Where::Create:
            host.createFault = fault;
            break;
          case Where::Printer:
            host.printerFault = fault;
            break;
          case Where::Close:
            host.closeFault = fault;
            break;
        }
      },
      c.outputName);
  EXPECT_EQ(o.status, 1) << c.what;
  expectSourceUntouched(o, source, c.what);
  if (c.where == Where::Close) {
    // Everything was written; the report follows the final message.
    const Reference ref(source);
    ASSERT_TRUE(ref.check.ok()) << ref.check.problem;
    EXPECT_EQ(o.output, ref.output()) << c.what;
    const std::vector<std::string> expected = ref.outcome.transcript + rows({"", "", c.report});
    EXPECT_EQ(o.transcript, expected) << c.what;
    return;
  }
  EXPECT_FALSE(o.output) << c.what << ": nothing may be created";
  EXPECT_FALSE(o.printerWritten) << c.what;
  std::vector<std::string> expected = kDialogue + rows({"", c.report});
  expected[3] = "Enter the name of the output file: ? " + c.outputName;
  EXPECT_EQ(o.transcript, expected) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFaults,
    ::testing::Values(
        OpenFault{"a media error opening the source", Where::OpenRead, ErrorCode::DiskMediaError, "O.BAS", "Disk Media Error in line 170"},
        OpenFault{"the source's drive not ready", Where::OpenRead, ErrorCode::DiskNotReady, "O.BAS", "Disk not Ready in line 170"},
        OpenFault{"no handle left for the source", Where::OpenRead, ErrorCode::TooManyFiles, "O.BAS", "Too many files in line 170"},
        OpenFault{"read-only media", Where::Create, ErrorCode::DiskWriteProtect, "O.BAS", "Disk Write Protect in line 180"},
        OpenFault{"the output's drive not ready", Where::Create, ErrorCode::DiskNotReady, "O.BAS", "Disk not Ready in line 180"},
        OpenFault{"no handle left for the output", Where::Create, ErrorCode::TooManyFiles, "O.BAS", "Too many files in line 180"},
        OpenFault{"no room for a new file", Where::Create, ErrorCode::DiskFull, "O.BAS", "Disk full in line 180"},
        OpenFault{"a printer that is not there", Where::Printer, ErrorCode::DiskNotReady, "LPT1:", "Device Unavailable in line 180"},
        OpenFault{"closing fails after a complete run", Where::Close, ErrorCode::DiskMediaError, "O.BAS", "Disk Media Error in line 460"}));
// clang-format on

}  // namespace
}  // namespace tarnova
