// Lines edited apart from the builder: each line as the builder edits it
// after the first line of a source, or left to the builder; and when the
// builder may take such lines at all.

#include "wrapper/line_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_console.h"
#include "wrapper/line_builder.h"

namespace tarnova {
namespace {

using testing::kCRLF;
using testing::letters;

// Takes the break classes from the same function as builderEdit, so that both edits are compared
// under one table.
LineBatch::Setup setup(std::size_t longestWritten) {
  return {fillBreakClassTable(), LineBuilder::kRowWidth, StringBudget(), kCRLF, longestWritten};
}

// What the builder writes of `line` when it comes after a first line.
std::string builderEdit(const std::string& line) {
  testing::TestConsole t;
  t.console.openOutput(Console::kOutputFile, "OUT.BAS");
  LineBuilder builder(t.console, fillBreakClassTable());
  builder.startWrapState();
  // The fixed first line puts the builder past its first-line state, which is where a batch line
  // is edited.
  for (char c : "1 A\r\n" + line) builder.acceptByte(static_cast<std::uint8_t>(c));
  // The run is concluded before the file is read, so that the contents include the end mark
  // searched for below.
  t.console.conclude(RunEnd::complete());
  const std::string all = t.host.contents("OUT.BAS");
  // Drops the 7 bytes written for the first line: "1 A", its CR LF and the statement end. The cut
  // at the last end mark then leaves just the edit of the line under test.
  const std::string afterFirst = all.substr(std::string("1 A\r\n\r\n").size());
  return afterFirst.substr(0, afterFirst.rfind(testing::kEndMark));
}

TEST(LineBatch, EditsEachLineAsTheBuilderDoesOrLeavesItToTheBuilder) {
  const std::string shortLine = "10 PRINT A" + kCRLF;
  const std::string wrapped = "20 " + std::string(50, 'B') + " " + std::string(50, 'C') + kCRLF;
  const std::string noBreak = "30" + letters(90) + kCRLF;
  // 207 bytes with its CR LF, the one line here whose source is already longer than the 150 passed
  // to setup.
  const std::string longOne = "40 X" + std::string(200, ' ') + "Y" + kCRLF;
  const std::string empty = kCRLF;
  const std::string unfinished = "50 END";
  LineBatch batch(setup(150));
  batch.edit(shortLine + wrapped + noBreak + longOne + empty + unfinished);

  struct Expected {
    const std::string* line;
    bool wrapped;
    bool left;
  };
  const std::vector<Expected> expected{{&shortLine, false, false}, {&wrapped, true, false}, {&noBreak, false, true},
                                       {&longOne, true, true},     {&empty, false, false},  {&unfinished, false, true}};
  const std::vector<LineBatch::Line>& lines = batch.lines();
  ASSERT_EQ(lines.size(), expected.size());
  // The ends in a batch are running offsets, so each line starts where the one before ended: the
  // sources of the first two lines, 12 and 106 bytes, end at 12 and 118. A left line adds to the
  // source offset but not to the output offset.
  std::size_t source = 0;
  std::size_t output = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    source += expected[i].line->size();
    EXPECT_EQ(lines[i].sourceEnd, source);
    EXPECT_EQ(lines[i].left, expected[i].left);
    if (expected[i].left) {
      EXPECT_EQ(lines[i].outputEnd, output) << "a line left to the builder has nothing written";
      continue;
    }
    EXPECT_EQ(lines[i].wrapped, expected[i].wrapped);
    const std::string edited = builderEdit(*expected[i].line);
    EXPECT_EQ(std::string(batch.output().substr(output, lines[i].outputEnd - output)), edited);
    // The length as the listener hears it: without the statement end and
    // the line's own end.
    const std::size_t ownEnd = expected[i].line->ends_with(kCRLF) ? kCRLF.size() : 1;
    // For "10 PRINT A" the edit is 14 bytes: 10 of text, CR LF and the statement end, which gives
    // a length of 10.
    EXPECT_EQ(lines[i].length, edited.size() - kCRLF.size() - ownEnd);
    output = lines[i].outputEnd;
  }
}

TEST(LineBuilder, TakesBatchesOnlyBetweenLinesAfterTheFirstReadingBytesWithoutAScreen) {
  testing::TestConsole t;
  // Needed for the true results below, since a console with a screen rules out batches, as the
  // last case shows.
  t.console.workWithoutScreen();
  t.console.openOutput(Console::kOutputFile, "OUT.BAS");
  LineBuilder builder(t.console, fillBreakClassTable());
  builder.startWrapState();
  EXPECT_FALSE(builder.takesBatch()) << "before the first line";
  for (char c : "10 A" + kCRLF) builder.acceptByte(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(builder.takesBatch());
  // Starts the line "20 B", which the loop below finishes, so the same builder goes from refusing
  // a batch back to taking one.
  builder.acceptByte('2');
  EXPECT_FALSE(builder.takesBatch()) << "in the middle of a line";
  for (char c : "0 B" + kCRLF) builder.acceptByte(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(builder.takesBatch());
  // Switched between lines, where a batch was just accepted, so the refusal can come only from the
  // reading mode.
  builder.readCharacters(true);
  EXPECT_FALSE(builder.takesBatch()) << "reading characters";

  // The dialogue's console shows each line on its screen.
  testing::TestConsole shown;
  // Same steps and bytes as the first accepted case, but without workWithoutScreen, so the screen
  // alone makes the difference.
  shown.console.openOutput(Console::kOutputFile, "OUT.BAS");
  LineBuilder echoing(shown.console, fillBreakClassTable());
  echoing.startWrapState();
  for (char c : "10 A" + kCRLF) echoing.acceptByte(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(echoing.takesBatch()) << "with a screen";
}

}  // namespace
}  // namespace tarnova
