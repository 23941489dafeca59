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
  // Stays empty when the plan refuses the call, because the jobs are then not walked.
  std::vector<Job> jobs;
  // Ordinary and error output mixed in the order written, as Reports is given the same descriptor
  // for both.
  std::string said;
};

// Plans the call and walks its jobs without editing or writing a program. Nobody reads the pipe
// until the planning is over, so what a test makes the reports say has to fit in the pipe, or the
// write would block.
Planned planIn(const ScratchDir& dir, Options options) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  // The working folder belongs to the whole process, so it is noted here and restored below.
  // Otherwise the next test would start inside this scratch folder, and relative names would point
  // to the wrong place.
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(::chdir(dir.path().c_str()), 0);
  Planned planned;
  {
    // The inner block ends the life of reports before its descriptor is closed further down.
    Reports reports(pipeFds[1], pipeFds[1]);
    planned.plan = planCall(options, reports);
    bool trouble = false;
    // The walk only makes sense for an accepted plan. Folder sources are turned into single files
    // by then, so jobs can hold more entries than the call had sources.
    if (planned.plan.refused == 0) {
      forEachJob(
          planned.plan, options, reports,
          [&](const Job& job) {
            // A copy is kept, since the tests look at the jobs after the walk has ended.
            planned.jobs.push_back(job);
            return true;
          },
          [](const FileId&) { return false; }, trouble);
    }
    // Pushes out text still held in reports, so that the read below finds all of it.
    reports.flush();
  }
  EXPECT_EQ(::chdir(here), 0);
  ::close(pipeFds[1]);
  char buffer[4096];
  // Reading goes on until read gives 0, the end of the pipe. That comes only when no write end is
  // open any more, which is why pipeFds[1] is closed first; with it open the loop would wait
  // forever.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    planned.said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  return planned;
}

// The commonest call in these tests: sources written under -d, with the other options at their
// defaults.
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
  // destinationOf is given names only, and none of these files has been made. A slash already at
  // the end of the folder is not doubled, and the path before the last name of the source is
  // dropped: out/ with a/b/c.bas gives out/c.bas.
  for (const auto& c : cases) {
    Options o;
    o.directory = c.folder;
    EXPECT_EQ(destinationOf(o, c.source), c.destination) << c.source;
  }

  // The same rule through a whole plan with real files. The destinations stay relative to the
  // working folder, just as the folder was given.
  ScratchDir dir;
  dir.write("a/b/c.bas", "10 END\r\n");
  dir.write("a/d.bas", "10 END\r\n");
  const Planned planned = planIn(dir, withDirectory("out", {"a/b/c.bas", "a/d.bas"}));
  EXPECT_EQ(planned.plan.refused, 0) << planned.said;
  ASSERT_EQ(planned.jobs.size(), 2u);
  EXPECT_EQ(planned.jobs[0].destination, Destination::at("out/c.bas"));
  EXPECT_EQ(planned.jobs[1].destination, Destination::at("out/d.bas"));
  EXPECT_FALSE(dir.exists("out")) << "the folder is made only when something is written to it";
}

TEST(Plan, RefusalsBeforeAnythingIsWritten) {
  ScratchDir dir;
  dir.write("x/p.bas", "10 END\r\n");
  dir.write("y/p.bas", "10 END\r\n");
  dir.write("A.BAS", "10 END\r\n");
  // A link's target is read from the folder that holds the link, so ../A.BAS inside x leads to
  // A.BAS in the scratch folder itself.
  ASSERT_EQ(::symlink("../A.BAS", dir.file("x/A.BAS").c_str()), 0);
  {
    const Planned planned = planIn(dir, withDirectory("out", {"x/p.bas", "y/p.bas"}));
    // Status 2 is expected where the sources and options cannot go together, such as two programs
    // with one destination.
    EXPECT_EQ(planned.plan.refused, 2);
    // Only the first line of the reports is compared, its line end included. With no line end at
    // all, find gives npos, npos + 1 wraps to 0, and the empty text fails the comparison.
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: x/p.bas and y/p.bas would both be written to out/p.bas\n");
    EXPECT_FALSE(dir.exists("out")) << "nothing is made for a refused call";
  }
  {
    // Two folder SOURCEs whose trees reach one destination.
    dir.write("t1/same.bas", "10 END\r\n");
    dir.write("t2/same.bas", "10 END\r\n");
    // The clash cannot be seen from the names t1 and t2. It shows only when both folders are
    // looked into, and it must still be found before anything is written.
    const Planned planned = planIn(dir, withDirectory("out", {"t1", "t2"}));
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: t1/same.bas and t2/same.bas would both be written to out/same.bas\n");
  }
  {
    // The destination x/A.BAS is a link to the SOURCE A.BAS.
    const Planned planned = planIn(dir, withDirectory("x", {"A.BAS"}));
    // The two names differ as text, so comparing spellings would miss this. The link has to be
    // followed to see that writing x/A.BAS would overwrite the program being read.
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: A.BAS would be written to x/A.BAS, the source itself\n");
  }
  {
    Options o;
    o.sources = {"A.BAS"};
    o.output = "x/A.BAS";
    const Planned planned = planIn(dir, o);
    // The same link reached through -o gives status 1, not the 2 seen under -d, and here the whole
    // output is compared, so no further line may follow.
    EXPECT_EQ(planned.plan.refused, 1);
    EXPECT_EQ(planned.said, "tarnova: x/A.BAS: is the source itself: nothing was written\n");
  }
  {
    // --parents keeps paths beneath FOLDER: none that leaves it.
    Options parents = withDirectory("out", {"../x/p.bas"});
    // Without this switch only the last name, p.bas, would be used and the leading .. would do no
    // harm. With it the path is kept, and out/../x/p.bas would lie outside out.
    parents.parents = true;
    const Planned planned = planIn(dir, parents);
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: --parents takes a relative path without '..', not '../x/p.bas'\n");
  }
  {
    // Spelled three ways, one path: one destination, told as a clash.
    Options parents = withDirectory("out", {"x/p.bas", "x//p.bas", "./x/./p.bas"});
    parents.parents = true;
    const Planned planned = planIn(dir, parents);
    // Doubled slashes and single dots must be taken out before destinations are compared. The
    // report names the first two sources as the user spelled them, but gives the destination in
    // its plain form, out/x/p.bas.
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: x/p.bas and x//p.bas would both be written to out/x/p.bas\n");
  }
  {
    Options folder;
    folder.sources = {"x"};
    const Planned planned = planIn(dir, folder);
    // One folder can stand for many programs, so it is refused without a place for them, even
    // though x is the only SOURCE.
    EXPECT_EQ(planned.plan.refused, 2);
    EXPECT_EQ(planned.said.substr(0, planned.said.find('\n') + 1),
              "tarnova: a folder SOURCE needs -d FOLDER, -i, --check or --lint\n");
  }
}

// A folder SOURCE stands for the .bas files beneath it, in byte order,
// dot-names and links passed over, each going to its place beneath FOLDER;
// --parents keeps a file SOURCE's path.
TEST(Plan, AFolderSourceIsWalkedInByteOrder) {
  ScratchDir dir;
  for (const char* name : {"games/b.bas", "games/A.BAS", "games/a.Bas", "games/sub/c.bas", "games/notes.txt",
                           "games/.hidden.bas", "games/.cache/d.bas", "games/Z/e.bas", "other/f.bas"}) {
    dir.write(name, "10 END\r\n");
  }
  // The link leads to a folder that does hold a .bas file. If the walk followed it,
  // games/linked/f.bas would turn up among the sources.
  ASSERT_EQ(::symlink("../other", dir.file("games/linked").c_str()), 0);
  ASSERT_EQ(::symlink("../other/f.bas", dir.file("games/link.bas").c_str()), 0);
  Options o = withDirectory("out", {"games", "x/y.bas"});
  // With --parents the named file x/y.bas goes to out/x/y.bas, not out/y.bas. The files found in
  // games do not get games put before them.
  o.parents = true;
  dir.write("x/y.bas", "10 END\r\n");
  const Planned planned = planIn(dir, o);
  ASSERT_EQ(planned.plan.refused, 0) << planned.said;
  std::vector<std::string> sources;
  std::vector<std::string> destinations;
  for (const Job& job : planned.jobs) {
    sources.push_back(job.source);
    destinations.push_back(job.destination.path);
  }
  // Capitals sort before small letters, as A is 0x41, Z is 0x5A and a is 0x61. So the folder Z
  // comes between the files A.BAS and a.Bas, and folders are not gathered before or after files.
  // The order of the SOURCEs is kept: x/y.bas comes last because it was given last.
  EXPECT_EQ(sources, (std::vector<std::string>{"games/A.BAS", "games/Z/e.bas", "games/a.Bas", "games/b.bas",
                                               "games/sub/c.bas", "x/y.bas"}));
  EXPECT_EQ(destinations, (std::vector<std::string>{"out/A.BAS", "out/Z/e.bas", "out/a.Bas", "out/b.bas",
                                                    "out/sub/c.bas", "out/x/y.bas"}));
}

TEST(Plan, CheckAndStandardOutputDestinations) {
  ScratchDir dir;
  dir.write("A.BAS", "10 END\r\n");
  Options check;
  check.check = true;
  check.sources = {"A.BAS", "-"};
  const Planned checked = planIn(dir, check);
  // Under --check the dash counts as a source like a file, so two jobs are expected, and several
  // sources need no folder.
  ASSERT_EQ(checked.jobs.size(), 2u);
  EXPECT_EQ(checked.jobs[0].destination, Destination::nowhere());
  Options toOutput;
  toOutput.sources = {"A.BAS"};
  // As an output name the dash means standard output, not a file called "-".
  toOutput.output = "-";
  const Planned planned = planIn(dir, toOutput);
  ASSERT_EQ(planned.jobs.size(), 1u);
  EXPECT_EQ(planned.jobs[0].destination, Destination::standardOutput());
}

}  // namespace
}  // namespace tarnova::cli
