// Planning a call: where each program goes, and the refusals made before
// anything is written, in a scratch folder.

#include "cli/plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tarnova::cli {
namespace {

using testing::ScratchDir;

// Runs planCall in `dir` (as the working folder); the plan, and what the
// reports said, read back from a pipe.
struct Planned {
  Plan plan;
  std::string said;
};

Planned planIn(const ScratchDir& dir, Options options) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(::chdir(dir.path().c_str()), 0);
  Planned planned;
  {
    Reports reports(pipeFds[1], pipeFds[1]);
    planned.plan = planCall(options, reports);
    reports.flush();
  }
  EXPECT_EQ(::chdir(here), 0);
  ::close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    planned.said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  return planned;
}

Options withDirectory(std::string folder, std::vector<std::string> sources) {
  Options o;
  o.directory = std::move(folder);
  o.sources = std::move(sources);
  return o;
}

TEST(Plan, UnderDTheDestinationIsTheLastNameOfEachSource) {
  const struct {
    std::string folder;
    std::string source;
    std::string destination;
  } cases[] = {
      {"out", "A.BAS", "out/A.BAS"},
      {"out/", "a/b/c.bas", "out/c.bas"},
      {"out", "games/old/deep/x.bas", "out/x.bas"},
      {"/tmp/o", "./y.bas", "/tmp/o/y.bas"},
  };
  for (const auto& c : cases) EXPECT_EQ(destinationIn(c.folder, c.source), c.destination) << c.source;

  ScratchDir dir;
  dir.write("a/b/c.bas", "10 END\r\n");
  dir.write("a/d.bas", "10 END\r\n");
  const Planned planned = planIn(dir, withDirectory("out", {"a/b/c.bas", "a/d.bas"}));
  EXPECT_EQ(planned.plan.refused, 0) << planned.said;
  ASSERT_EQ(planned.plan.jobs.size(), 2u);
  EXPECT_EQ(planned.plan.jobs[0].destination, Destination::at("out/c.bas"));
  EXPECT_EQ(planned.plan.jobs[1].destination, Destination::at("out/d.bas"));
  EXPECT_TRUE(dir.exists("out")) << "the folder is made";
  EXPECT_EQ(planned.plan.sources.size(), 2u);
}

TEST(Plan, RefusalsBeforeAnythingIsWritten) {
  ScratchDir dir;
  dir.write("x/p.bas", "10 END\r\n");
  dir.write("y/p.bas", "10 END\r\n");
  dir.write("A.BAS", "10 END\r\n");
  ASSERT_EQ(::symlink("../A.BAS", dir.file("x/A.BAS").c_str()), 0);
  {
    const Planned planned = planIn(dir, withDirectory("out", {"x/p.bas", "y/p.bas"}));
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: x/p.bas and y/p.bas would both be written to out/p.bas\n");
    EXPECT_FALSE(dir.exists("out")) << "nothing is made for a refused call";
  }
  {
    // The destination x/A.BAS is a link to the SOURCE A.BAS.
    const Planned planned = planIn(dir, withDirectory("x", {"A.BAS"}));
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: A.BAS would be written to x/A.BAS, the source itself\n");
  }
  {
    Options o;
    o.sources = {"A.BAS"};
    o.output = "x/A.BAS";
    const Planned planned = planIn(dir, o);
    EXPECT_EQ(planned.plan.refused, 1);
    EXPECT_EQ(planned.said, "tarnova: x/A.BAS: is the source itself: nothing was written\n");
  }
  {
    const Planned planned = planIn(dir, withDirectory("A.BAS/out", {"x/p.bas"}));
    EXPECT_EQ(planned.plan.refused, 1);
    EXPECT_EQ(planned.said, "tarnova: A.BAS/out: Not a directory\n");
  }
}

TEST(Plan, CheckAndStandardOutputDestinations) {
  ScratchDir dir;
  dir.write("A.BAS", "10 END\r\n");
  Options check;
  check.check = true;
  check.sources = {"A.BAS", "-"};
  const Planned checked = planIn(dir, check);
  ASSERT_EQ(checked.plan.jobs.size(), 2u);
  EXPECT_EQ(checked.plan.jobs[0].destination, Destination::nowhere());
  Options toOutput;
  toOutput.sources = {"A.BAS"};
  toOutput.output = "-";
  const Planned planned = planIn(dir, toOutput);
  ASSERT_EQ(planned.plan.jobs.size(), 1u);
  EXPECT_EQ(planned.plan.jobs[0].destination, Destination::standardOutput());
}

}  // namespace
}  // namespace tarnova::cli
