// The atomic file: a file made or replaced whole, or not at all, whichever
// step fails; the call's sources never written over.

#include "cli/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tarnova::cli {
namespace {

using testing::ScratchDir;

Descriptor folderOf(const ScratchDir& dir) {
  Descriptor folder;
  EXPECT_EQ(openFolder(dir.path(), folder), 0);
  return folder;
}

std::unique_ptr<AtomicFile> make(const ScratchDir& dir, const std::string& name, const CallFiles& files,
                                 OutputTrouble& trouble) {
  struct stat st {};
  const bool exists = ::lstat(dir.file(name).c_str(), &st) == 0;
  return AtomicFile::create(folderOf(dir), name, exists ? &st : nullptr, files, {}, trouble);
}

FileId idOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return FileId::of(st);
}

TEST(AtomicFile, AFinishedFileReplacesTheOldOneWholeAndKeepsItsMode) {
  ScratchDir dir;
  dir.write("OUT", "the old text");
  ASSERT_EQ(::chmod(dir.file("OUT").c_str(), 0640), 0);
  OutputTrouble trouble;
  auto file = make(dir, "OUT", {}, trouble);
  ASSERT_TRUE(file) << trouble.error;
  EXPECT_EQ(file->write("the new "), 0);
  EXPECT_EQ(dir.read("OUT"), "the old text") << "nothing shows under the name before it is finished";
  EXPECT_EQ(file->write("text"), 0);
  EXPECT_FALSE(file->finish());
  EXPECT_EQ(dir.read("OUT"), "the new text");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  file.reset();
  EXPECT_EQ(dir.names(), (std::set<std::string>{"OUT"})) << "no temporary file stays";
}

TEST(AtomicFile, ANewFileGetsTheModeANewFileGets) {
  ScratchDir dir;
  const mode_t mask = ::umask(027);
  OutputTrouble trouble;
  auto file = make(dir, "NEW", {}, trouble);
  ::umask(mask);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->finish());
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("NEW").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Every name in the folder, hidden ones too.
std::set<std::string> allNames(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  return names;
}

// Where the file system has files without a name (O_TMPFILE), a new file
// has none in the folder until it is finished, and given up it leaves
// nothing to remove.
TEST(AtomicFile, ANewFileHasNoNameUntilItIsFinished) {
  ScratchDir dir;
  if (const int probe = ::open(dir.path().c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600); probe >= 0) {
    ::close(probe);
  } else {
    GTEST_SKIP() << "no O_TMPFILE here (" << std::strerror(errno) << ")";
  }
  OutputTrouble trouble;
  auto file = make(dir, "NEW", {}, trouble);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->write("the text"), 0);
  EXPECT_EQ(allNames(dir), std::set<std::string>{});
  EXPECT_FALSE(file->finish());
  EXPECT_EQ(allNames(dir), std::set<std::string>{"NEW"});
  EXPECT_EQ(dir.read("NEW"), "the text");
  auto dropped = make(dir, "OTHER", {}, trouble);
  ASSERT_TRUE(dropped);
  dropped->write("half");
  EXPECT_EQ(dropped->abandon(), 0);
  dropped.reset();
  EXPECT_EQ(allNames(dir), std::set<std::string>{"NEW"});
}

// Whatever step fails, and however the file is given up, the temporary file
// goes and the old file stays as it was.
TEST(AtomicFile, NothingHalfMadeStaysWhicheverStepFails) {
  ScratchDir dir;
  dir.write("OUT", "the old text");
  {
    // Dropped unfinished, as when an edit fails.
    OutputTrouble trouble;
    auto file = make(dir, "OUT", {}, trouble);
    ASSERT_TRUE(file);
    file->write("half");
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"OUT"}));
  {
    // Given up on purpose: abandon says it cleaned up.
    OutputTrouble trouble;
    auto file = make(dir, "OUT", {}, trouble);
    ASSERT_TRUE(file);
    file->write("half");
    EXPECT_EQ(file->abandon(), 0);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"OUT"}));
  }
  {
    // The last step, the rename, fails: the name became a folder that is
    // not empty meanwhile; the folder is left as it is.
    OutputTrouble trouble;
    auto file = make(dir, "OUT", {}, trouble);
    ASSERT_TRUE(file);
    file->write("new");
    ASSERT_EQ(::unlink(dir.file("OUT").c_str()), 0);
    dir.write("OUT/inside", "x");
    const OutputTrouble finishing = file->finish();
    EXPECT_EQ(finishing.kind, OutputTrouble::Kind::Replaced);
    EXPECT_EQ(file->abandon(), 0);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"OUT"})) << "the temporary file is gone";
    EXPECT_EQ(dir.read("OUT/inside"), "x");
  }
}

TEST(AtomicFile, TheCallsSourcesAreNeverWrittenOver) {
  ScratchDir dir;
  dir.write("SRC", "the source");
  CallSources named;
  named.addNamed(idOf(dir.file("SRC")), "SRC");
  const CallFiles sources{&named, nullptr, std::nullopt, std::nullopt};
  {
    // Made onto the source itself (its folder and name, however reached).
    OutputTrouble trouble;
    EXPECT_FALSE(make(dir, "SRC", sources, trouble));
    EXPECT_EQ(trouble.kind, OutputTrouble::Kind::IsSource);
    EXPECT_EQ(trouble.source, "SRC");
  }
  {
    // The name turns into a link to the source while the edit runs: the
    // rename takes no name another file has taken meanwhile.
    OutputTrouble trouble;
    auto file = make(dir, "OUT", sources, trouble);
    ASSERT_TRUE(file);
    file->write("edited");
    ASSERT_EQ(::symlink("SRC", dir.file("OUT").c_str()), 0);
    const OutputTrouble finishing = file->finish();
    EXPECT_EQ(finishing.kind, OutputTrouble::Kind::Appeared);
    EXPECT_EQ(file->abandon(), 0);
  }
  {
    // A file to be replaced becomes a link to the source: what the exchange
    // brings out is not the file checked, and it goes back.
    dir.write("OLD", "old");
    OutputTrouble trouble;
    auto file = make(dir, "OLD", sources, trouble);
    ASSERT_TRUE(file);
    file->write("edited");
    ASSERT_EQ(::unlink(dir.file("OLD").c_str()), 0);
    ASSERT_EQ(::symlink("SRC", dir.file("OLD").c_str()), 0);
    const OutputTrouble finishing = file->finish();
    EXPECT_EQ(finishing.kind, OutputTrouble::Kind::Replaced);
    EXPECT_EQ(file->abandon(), 0);
    char target[16] = {};
    EXPECT_EQ(::readlink(dir.file("OLD").c_str(), target, sizeof target), 3) << "the link is back in its place";
    ::unlink(dir.file("OLD").c_str());
  }
  EXPECT_EQ(dir.read("SRC"), "the source");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"OUT", "SRC"})) << "only the link is there besides the source";
}

// A file found beneath a folder SOURCE is a source as much as one named.
TEST(AtomicFile, AFileOfAFolderSourceIsNamedByItsFolder) {
  ScratchDir dir;
  dir.write("games/a.bas", "a");
  CallSources found;
  found.addFound(idOf(dir.file("games/a.bas")), "games");
  OutputTrouble trouble;
  ASSERT_EQ(::symlink("games/a.bas", dir.file("OUT").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("OUT").c_str(), &st), 0);
  Descriptor folder;
  ASSERT_EQ(openFolder(dir.file("games"), folder), 0);
  EXPECT_FALSE(
      AtomicFile::create(std::move(folder), "a.bas", &st, {&found, nullptr, std::nullopt, std::nullopt}, {}, trouble));
  EXPECT_EQ(trouble.kind, OutputTrouble::Kind::IsSource);
  EXPECT_EQ(trouble.source, "games");
  EXPECT_TRUE(trouble.beneath);
}

// A file the call has put in place is not replaced by a later output of the
// same call, as when two names are one file where letter case is not told.
TEST(AtomicFile, AnOutputOfTheCallIsNotReplacedByALaterOne) {
  ScratchDir dir;
  CallOutputs written;
  const CallFiles files{nullptr, &written, std::nullopt, std::nullopt};
  OutputTrouble trouble;
  auto first = make(dir, "OUT", files, trouble);
  ASSERT_TRUE(first);
  first->write("first");
  ASSERT_FALSE(first->finish());
  EXPECT_FALSE(make(dir, "OUT", files, trouble));
  EXPECT_EQ(trouble.kind, OutputTrouble::Kind::WrittenAlready);
  EXPECT_EQ(dir.read("OUT"), "first");
}

}  // namespace
}  // namespace tarnova::cli
