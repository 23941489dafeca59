// The bundled example, run as the README shows it: the transcript and the
// output file are pinned byte for byte (they agree with the independent model
// in tests/model), and every screen the README shows of this run is there.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/run_binary.h"
#include "support/process.h"

namespace tarnova::e2e {
namespace {

const std::string kSource = TARNOVA_SOURCE_DIR;

std::string golden(const std::string& name) { return testing::readFile(kSource + "/tests/e2e/golden/" + name); }

TEST(Golden, TheBundledExampleGivesItsPinnedTranscriptAndOutput) {
  ScratchDir dir;
  dir.write("DEMO.bas", testing::readFile(kSource + "/examples/DEMO.bas"));
  const RunResult run = runBatch(dir, "DEMO\nOUT.BAS\n");
  EXPECT_EQ(run.status, 0);
  expectSameRows(transcriptRows(golden("DEMO.transcript")), run.transcript);
  expectSameBytes(golden("DEMO.OUT"), dir.read("OUT.BAS"), "OUT.BAS");
}

/// The README's code blocks that show rows of this run: runs of lines
/// between "..." marks, without the shell command that starts a run.
std::vector<std::vector<std::string>> readmeScreens() {
  const std::string readme = testing::readFile(kSource + "/README.md");
  std::vector<std::vector<std::string>> screens;
  std::size_t at = 0;
  while ((at = readme.find("```\n", at)) != std::string::npos) {
    const std::size_t end = readme.find("\n```", at + 4);
    if (end == std::string::npos) break;
    const std::vector<std::string> block = transcriptRows(readme.substr(at + 4, end - at - 4 + 1));
    at = end + 4;
    // Screens of this run: rows of at most 80 columns showing its questions or its lines.
    const bool ofThisRun =
        std::all_of(block.begin(), block.end(), [](const std::string& row) { return row.size() <= 80; }) &&
        std::any_of(block.begin(), block.end(), [](const std::string& row) {
          return row.find("Enter the name of the") != std::string::npos || row.find("TOTAL# +") != std::string::npos ||
                 row.find("STORES SUPERVISOR") != std::string::npos;
        });
    if (!ofThisRun) continue;
    std::vector<std::string> piece;
    for (const std::string& row : block) {
      if (row.rfind("$ ", 0) == 0) continue;
      if (row == "...") {
        if (!piece.empty()) screens.push_back(piece);
        piece.clear();
        continue;
      }
      piece.push_back(row);
    }
    if (!piece.empty()) screens.push_back(piece);
  }
  return screens;
}

TEST(Golden, EveryScreenTheReadmeShowsIsInTheTranscript) {
  const std::vector<std::string> rows = transcriptRows(golden("DEMO.transcript"));
  const std::vector<std::vector<std::string>> screens = readmeScreens();
  EXPECT_GE(screens.size(), 4u) << "the README's examples were not found";
  for (const std::vector<std::string>& screen : screens) {
    const bool found = std::search(rows.begin(), rows.end(), screen.begin(), screen.end()) != rows.end();
    std::string shown;
    for (const std::string& row : screen) shown += "\n  [" + row + "]";
    EXPECT_TRUE(found) << "the README shows rows this run does not:" << shown;
  }
}

}  // namespace
}  // namespace tarnova::e2e
