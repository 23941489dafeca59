// Lines edited on threads, in parts far smaller than a real source's, so that
// one block holds parts of one line, parts where every line is left to the
// builder, and parts that end in a line it must edit: the builder must make
// of them what it makes of the same bytes fed to it alone.

#include "cli/batch_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/line_feeder.h"
#include "cli/program_run.h"
#include "console/run_end.h"

namespace tarnova::cli {
namespace {

// A host that keeps what is written of its one file.
class KeptOutput : public HostWriter {
 public:
  HostStatus create(const std::string& /*name*/, std::span<const Handle> /*keepIntact*/, Handle& handle) override {
    handle = 1;
    return HostStatus::done();
  }
  HostStatus write(Handle /*handle*/, const std::uint8_t* buffer, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(buffer), size);
    return HostStatus::done();
  }
  HostStatus close(Handle /*handle*/) override { return HostStatus::done(); }
  std::string bytes;
};

// Everything the builder tells, in order.
class Told : public LineListener {
 public:
  void lineWrapped() override { events += "w"; }
  void lineWritten(std::size_t length) override { events += std::to_string(length) + ","; }
  std::string events;
};

// What one edit came to.
struct Edit {
  std::string output;
  std::string told;
  std::int64_t lines = 0;
  std::string ending;  // the statement and line an ending came at
  std::string unread;
};

Edit edit(const std::string& source, std::size_t blockSize, BatchEditor* batches, int width = 80) {
  KeptOutput host;
  ProgramRun run(host, width);
  Told told;
  run.builder().listen(&told);
  run.feeder().editInBatches(batches);
  Edit made;
  try {
    run.console().openOutputAtPath(Console::kOutputFile, "OUT.BAS", SequentialFile::Form::Records);
    run.builder().startWrapState();
    for (std::size_t at = 0; at < source.size(); at += blockSize) {
      run.feeder().feed(std::string_view(source).substr(at, blockSize));
    }
    run.builder().finishSource();
    run.console().flush(Console::kOutputFile);
  } catch (const RunEnd&) {
    made.ending = std::to_string(run.console().statement()) + " in line " + std::to_string(run.builder().currentLine());
    made.unread = std::string(run.feeder().unread());
  }
  run.builder().listen(nullptr);
  made.output = host.bytes;
  made.told = told.events;
  made.lines = run.builder().lineCount();
  return made;
}

std::string letters(std::size_t n) { return std::string(n, 'Q'); }
// "(1,2)," `n` times: marks to break after, and no blank.
std::string comma(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "(1,2),";
  return text;
}

TEST(BatchEditor, GivesTheBuilderWhatItMakesOfTheLinesAlone) {
  std::string lines;
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(10 * i);
    switch (i % 9) {
      case 0:
        lines += n + " PRINT \"A\";B" + "\r\n";
        break;
      case 1:
        lines += n + " X=" + std::string(static_cast<std::size_t>(60 + i % 70), '1') + "+2\r\n";
        break;
      case 2:
        lines += "\r\n";
        break;
      case 3:
        lines += n + " REM" + std::string(static_cast<std::size_t>(i % 300), ' ') + "END\n";
        break;
      case 4:
        lines += n + " GOTO 10\r\n";
        break;
      case 5:
        lines += n + " A$=\"" + std::string(static_cast<std::size_t>(i % 40), 'x') + "\": B=1\r\n";
        break;
      default:
        lines += n + " FOR I=1 TO 9: NEXT I: IF A THEN " + std::string(static_cast<std::size_t>(i % 50), 'Z') + "\r\n";
    }
  }
  struct Case {
    const char* what;
    std::string source;
    std::size_t longest;
  };
  const std::vector<Case> cases{
      {"every line taken from the parts", lines, 0},
      {"lines past 100 left to the builder", lines, 100},
      {"every line but the short ones left", lines, 20},
      {"a line with no break point", lines.substr(0, 3000) + "20" + letters(90) + "\r\n" + lines, 0},
      {"no break point in the last line", lines + "20" + letters(90), 0},
      {"a last line without its line feed", lines + "99 PRINT 1", 0},
      // The first line's rows go under column 0, not 1: the builder edits it.
      {"a first line that breaks before its first blank", "1PRINT" + comma(40) + "\r\n" + lines, 0},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{97}, std::size_t{1000}, std::size_t{4096}, c.source.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      const Edit alone = edit(c.source, block, nullptr);
      BatchEditor batches(c.longest, nullptr, 3, 16);
      const Edit parted = edit(c.source, block, &batches);
      EXPECT_EQ(alone.output, parted.output);
      EXPECT_EQ(alone.told, parted.told);
      EXPECT_EQ(alone.lines, parted.lines);
      EXPECT_EQ(alone.ending, parted.ending);
      EXPECT_EQ(alone.unread, parted.unread);
      // Each byte goes to the parts once at most: the lines after one the
      // builder edits itself are taken as made, not edited again.
      EXPECT_LE(batches.bytesEdited(), c.source.size());
    }
  }
}

// Bytes handed over in one piece, however many (the whole program, once it
// was unwrapped), are edited a block's worth at a time: the parts never
// hold more than that.
TEST(BatchEditor, EditsALargePieceABlockAtATime) {
  std::string source;
  for (int i = 0; source.size() < 3 * BatchEditor::kBlock; ++i) {
    source += std::to_string(i) + " PRINT " + std::string(static_cast<std::size_t>(i % 150), 'A') + ";B\r\n";
  }
  const Edit alone = edit(source, source.size(), nullptr);
  BatchEditor batches(0, nullptr, 3, 1 << 12);
  const Edit parted = edit(source, source.size(), &batches);
  EXPECT_EQ(alone.output, parted.output);
  EXPECT_EQ(alone.told, parted.told);
  // All but the first line, and the last lines, too few for two parts.
  EXPECT_GE(batches.bytesEdited(), source.size() - 2 * (1 << 12) - 200);
  EXPECT_LE(batches.largestRound(), BatchEditor::kBlock);

  // A line longer than a block, which no string storage holds: the round
  // ends after it, and the builder meets it and reports it.
  const std::string huge = "1 A\r\n" + std::string(BatchEditor::kBlock + 5000, 'X') + "\r\n" + source;
  const Edit hugeAlone = edit(huge, huge.size(), nullptr);
  BatchEditor hugeBatches(0, nullptr, 3, 1 << 12);
  const Edit hugeParted = edit(huge, huge.size(), &hugeBatches);
  ASSERT_FALSE(hugeAlone.ending.empty());
  EXPECT_EQ(hugeAlone.ending, hugeParted.ending);
  EXPECT_EQ(hugeAlone.output, hugeParted.output);
  EXPECT_EQ(hugeAlone.unread, hugeParted.unread);
  EXPECT_LE(hugeBatches.largestRound(), BatchEditor::kBlock + 5000 + 2);
}

TEST(WorkerThreads, CarryOutEachTaskOnceAndHandOnWhatATaskThrew) {
  WorkerThreads threads(4);
  ASSERT_EQ(threads.size(), 4U);
  std::vector<std::atomic<int>> ran(5);
  // Rounds of tasks 0 to n - 1, or 1 to n - 1 (the caller's thread takes
  // task 0 itself), for every n the threads can take.
  const auto round = [](int r, std::size_t& first, std::size_t& n) {
    first = r % 2 == 0 ? 0 : 1;
    n = first + static_cast<std::size_t>(r) % 5;
  };
  for (int r = 0; r < 200; ++r) {
    std::size_t first = 0;
    std::size_t n = 0;
    round(r, first, n);
    threads.start(first, n, [&](std::size_t i) { ++ran[i]; });
    threads.wait();
  }
  std::vector<int> expected(5, 0);
  for (int r = 0; r < 200; ++r) {
    std::size_t first = 0;
    std::size_t n = 0;
    round(r, first, n);
    for (std::size_t i = first; i < n; ++i) ++expected[i];
  }
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ran[i], expected[i]) << "task " << i;

  threads.start(0, 3, [](std::size_t i) {
    if (i == 2) throw std::runtime_error("task 2");
  });
  EXPECT_THROW(threads.wait(), std::runtime_error);
  // The next round goes on as if nothing had happened.
  std::atomic<int> after{0};
  threads.start(0, 4, [&](std::size_t) { ++after; });
  EXPECT_NO_THROW(threads.wait());
  EXPECT_EQ(after, 4);
}

}  // namespace
}  // namespace tarnova::cli
