// Large files of a folder, whose lines the program edits on several threads
// while it reads on: every byte written, every warning and report, and the
// exit status must be what the same program read from a pipe gets, line by
// line. The sources are a few megabytes of made-up programs with lines of
// every kind, and lines that end the edit placed across the file.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_binary.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

using testing::kCRLF;
using testing::letters;

// A small generator, the same bytes on every machine.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761U + 1) {}
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 1103515245U + 12345U;
    return (state_ >> 8) % n;
  }

 private:
  std::uint32_t state_;
};

std::string word(Random& r) {
  static const std::vector<std::string> kWords{"PRINT", "IF",    "THEN",  "GOTO",  "GOSUB", "FOR",      "NEXT", "DATA",
                                               "LET",   "INPUT", "A$",    "NAME$", "TOTAL", "X%",       "Y#",   "I!",
                                               "3.25",  "1000",  "7E+12", "AND",   "OR",    "=",        "+",    "-",
                                               "*",     "/",     "<>",    ",",     ";",     "(",        ")",    ":",
                                               "REM",   "'",     "ITEM1", "N(I)",  "CHR$(", "LEFT$(A$", "\x8e", "\xe4"};
  return kWords[r.below(static_cast<std::uint32_t>(kWords.size()))];
}

// Short enough for the rows of every width tried to place the rest.
std::string literal(Random& r) {
  std::string text = "\"";
  const std::uint32_t length = r.below(20);
  for (std::uint32_t i = 0; i < length; ++i) text += i % 7 == 6 ? ' ' : static_cast<char>('a' + r.below(26));
  return text + "\"";
}

// One program line and its line end: mostly CR LF, now and then LF alone,
// a lone CR inside, a long name, or nothing but the line number. Marks
// come with or without a blank before them; words always have one.
std::string line(Random& r, long number) {
  std::string text = std::to_string(number);
  const std::uint32_t kind = r.below(100);
  std::uint32_t items = 2 + r.below(12);
  if (kind < 10) items = 0;
  if (kind >= 90) items = 40 + r.below(120);  // past --max-line, many rows
  for (std::uint32_t i = 0; i < items; ++i) {
    const std::string item = r.below(6) == 0 ? literal(r) : word(r);
    const bool mark = std::string("=+-*/<>,;():'").find(item[0]) != std::string::npos;
    if (!mark || r.below(3) != 0) text += ' ';
    text += item;
  }
  if (kind == 42) text += "\r" + word(r);
  if (kind == 43) text += " " + letters(25);
  return text + (kind == 44 ? "\n" : kCRLF);
}

// About `size` bytes of program lines.
std::string program(std::size_t size, std::uint32_t seed) {
  Random r(seed);
  std::string text;
  long number = 10;
  while (text.size() < size) {
    text += line(r, number);
    number += 10;
  }
  return text;
}

// `bad` put in as a line of its own at the first line start from `offset`.
std::string withLineAt(std::string text, std::size_t offset, const std::string& bad) {
  const std::size_t at = text.find('\n', offset);
  text.insert(at + 1, bad + kCRLF);
  return text;
}

// A call with the source read from a pipe, a line at a time: what the edit
// of the file must come to.
Call fromPipe(const ScratchDir& dir, const std::string& source, const std::vector<std::string>& args) {
  testing::Launch launch = launchIn(dir, args);
  launch.input = testing::Stream::pipe();
  // An edit that ends early reads no further: the pipe's reader goes away.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  testing::Process process(launch);
  process.write(source);
  process.closeInput();
  sigaction(SIGPIPE, &before, nullptr);
  return finished(dir, process.wait(std::chrono::seconds(120)));
}

struct Case {
  std::string what;
  std::string source;
  std::vector<std::string> options;
  bool fails = false;  // a line in it cannot be edited
  // An end mark with more after it: a pipe is not read on after it, so its
  // last warning cannot count those bytes.
  bool endMark = false;
};

// Standard error without its last line.
std::string withoutLastLine(const std::string& text) {
  const std::size_t end = text.rfind('\n', text.size() < 2 ? 0 : text.size() - 2);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::vector<Case> cases() {
  const std::string base = program(3'000'000, 1);
  const std::string noBreak = "20" + letters(90);
  const std::string tooLong = "30 " + std::string(30'000, 'X') + " =1";
  std::vector<Case> all{
      {"varied lines, warned of past --max-line, counted", base, {"--verbose"}},
      {"--width=40, no --max-line", program(3'000'000, 2), {"--width=40", "--max-line=0"}},
      {"--width=132, --max-line=100", program(3'000'000, 3), {"--width=132", "--max-line=100"}},
      {"an end mark with text after it",
       withLineAt(base, 2'500'000,
                  "\x1a"
                  "99 TAIL"),
       {},
       false,
       true},
      {"a line too long for the string storage", withLineAt(base, 2'400'000, tooLong), {}, true},
  };
  // A line with no break point, where the reads of a large file end and
  // the next begins, and well inside one.
  for (const std::size_t offset : {std::size_t{1} << 18, std::size_t{1} << 21, (std::size_t{1} << 18) + (1 << 21)}) {
    for (const long shift : {-2L, 0L, 40L, 5'000L}) {
      const auto at = static_cast<std::size_t>(static_cast<long>(offset) + shift);
      all.push_back(
          {"no break point near byte " + std::to_string(at), withLineAt(base, at, noBreak), {"--max-line=0"}, true});
    }
  }
  return all;
}

TEST(LargeSource, IsEditedAsTheSameProgramReadFromAPipe) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("BIG.BAS", c.source);
    std::vector<std::string> piped = c.options;
    piped.insert(piped.end(), {"--stdin-filename", "BIG.BAS", "-", "-o", "-"});
    const Call expected = fromPipe(dir, c.source, piped);
    ASSERT_EQ(c.fails ? 1 : 0, expected.status) << expected.err.substr(0, 2000);
    ASSERT_GT(expected.out.size(), std::size_t{1} << 18);

    // The same reports; --verbose names the output each went to.
    const auto sameReports = [&](Call call) {
      EXPECT_EQ(expected.status, call.status);
      if (const std::size_t at = call.err.rfind(" -> OUT.BAS:"); at != std::string::npos) {
        call.err.replace(at, 12, " -> standard output:");
      }
      if (c.endMark) {
        EXPECT_EQ(withoutLastLine(expected.err), withoutLastLine(call.err));
      } else {
        EXPECT_EQ(expected.err, call.err);
      }
    };
    std::vector<std::string> toStream = c.options;
    toStream.insert(toStream.end(), {"BIG.BAS", "-o", "-"});
    const Call stream = tarnova(dir, toStream);
    sameReports(stream);
    expectSameBytes(expected.out, stream.out, "standard output");

    std::vector<std::string> toFile = c.options;
    toFile.insert(toFile.end(), {"BIG.BAS", "-o", "OUT.BAS"});
    sameReports(tarnova(dir, toFile));
    if (c.fails) {
      EXPECT_FALSE(dir.exists("OUT.BAS")) << "an edit that failed left its output";
    } else {
      expectSameBytes(expected.out, dir.read("OUT.BAS"), "OUT.BAS");
    }
  }
}

// The same edit where a folder's programs go to another folder.
TEST(LargeSource, IsEditedSoInAFolder) {
  const std::string source = program(3'000'000, 7);
  ScratchDir dir;
  dir.write("in/BIG.BAS", source);
  dir.write("in/SMALL.BAS", "10 PRINT 1" + kCRLF);
  const Call expected = fromPipe(dir, source, {"-", "-o", "-"});
  ASSERT_EQ(0, expected.status) << expected.err;

  const Call folder = tarnova(dir, {"-d", "out", "in/"});
  EXPECT_EQ(0, folder.status) << folder.err;
  expectSameBytes(expected.out, dir.read("out/BIG.BAS"), "out/BIG.BAS");
}

// Under a small address-space limit (ulimit -v), as a single-threaded edit
// needs little memory: the threads, their stacks and what they allocate must
// not end the call, which edits the file as it would from a pipe. At 12 MiB
// no thread can be started; above it the threads' 8 MiB stacks leave a
// different remainder at each MiB, and just below each 8 MiB step too
// little for the parts, and then for the reader's larger blocks.
TEST(LargeSource, IsEditedUnderAnySmallAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit means nothing under the sanitizers";
  const std::string source = program(3'000'000, 5);
  ScratchDir dir;
  dir.write("BIG.BAS", source);
  const Call expected = fromPipe(dir, source, {"--max-line=0", "--stdin-filename", "BIG.BAS", "-", "-o", "-"});
  ASSERT_EQ(0, expected.status) << expected.err;
  for (long mib = 12; mib <= 96; ++mib) {
    SCOPED_TRACE(mib);
    dir.write("OUT.BAS", "10 REM the old output\r\n");
    testing::Launch launch = launchIn(dir, {"--max-line=0", "BIG.BAS", "-o", "OUT.BAS"});
    launch.addressSpaceLimit = mib << 20;
    const Call call = finished(dir, testing::Process(launch).wait(std::chrono::seconds(60)));
    EXPECT_EQ(0, call.status) << call.err;
    EXPECT_FALSE(call.bySignal);
    expectSameBytes(expected.out, dir.read("OUT.BAS"), "OUT.BAS");
    if (::testing::Test::HasFailure()) break;  // one limit shows it
  }
}

// A source on a file system whose reads a signal does not cut short (FUSE,
// NFS), read slowly: Ctrl-C still ends the call by it within a read of the
// usual size (here half a second), not after the large reads' four.
TEST(LargeSource, ASignalEndsTheCallWhileASlowSourceIsRead) {
  if (kSanitized) GTEST_SKIP() << "the LD_PRELOAD shim does not mix with the sanitizers";
  ScratchDir dir;
  dir.write("BIG.BAS", program(6'000'000, 13));
  for (const int delay : {300, 1200, 2500}) {
    testing::Launch launch = launchIn(dir, {"--max-line=0", "BIG.BAS", "-o", "OUT.BAS"});
    launch.environment = {{"LD_PRELOAD", TARNOVA_WRITE_FAULT_SHIM}, {"TARNOVA_SLOW_READS", "BIG.BAS:2000"}};
    testing::Process process(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const auto sent = std::chrono::steady_clock::now();
    process.signal(SIGINT);
    const Call call = finished(dir, process.wait(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2000)) << "after " << delay << " ms";
    EXPECT_TRUE(call.bySignal) << delay;
    EXPECT_EQ(call.status, 128 + SIGINT);
    EXPECT_FALSE(dir.exists("OUT.BAS"));
  }
}

// Standard output stalls, or its reader goes away, while the threads edit
// lines ahead: a signal still ends the call at once, by that signal, and a
// reader gone ends it with status 1 and nothing said, as without threads.
TEST(LargeSource, ASignalOrAReaderGoneStillEndsTheCall) {
  ScratchDir dir;
  dir.write("BIG.BAS", program(8'000'000, 11));
  for (const int signo : {SIGTERM, SIGINT}) {
    testing::Launch launch = launchIn(dir, {"--max-line=0", "BIG.BAS", "-o", "-"});
    launch.output = testing::Stream::pipe();  // a reader that never reads
    testing::Process process(launch);
    ASSERT_TRUE(process.waitUntilSleeping()) << "the program never waited for its reader";
    const auto sent = std::chrono::steady_clock::now();
    process.signal(signo);
    const Call call = finished(dir, process.wait(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2)) << signo;
    EXPECT_TRUE(call.bySignal) << signo;
    EXPECT_EQ(call.status, 128 + signo);
  }
  testing::Launch launch = launchIn(dir, {"--max-line=0", "BIG.BAS", "-o", "-"});
  launch.output = testing::Stream::pipe();
  testing::Process process(launch);
  std::string got(1 << 16, '\0');
  std::size_t read = 0;
  while (read < got.size()) {
    const ssize_t n = ::read(process.output(), got.data() + read, got.size() - read);
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(read, got.size());
  process.closeOutput();
  const Call call = finished(dir, process.wait(std::chrono::seconds(10)));
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.err, "");
}

}  // namespace
}  // namespace tarnova::e2e
