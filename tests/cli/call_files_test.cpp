// The call's files kept as bare identities: every identity added is found,
// and no other, whatever its device and however large its inode number,
// across the merges of the tail into the blocks.

#include "cli/call_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnova::cli {
namespace {

std::pair<std::uint64_t, std::uint64_t> key(const FileId& id) {
  return {static_cast<std::uint64_t>(id.device), static_cast<std::uint64_t>(id.inode)};
}

FileId id(std::uint64_t device, std::uint64_t inode) { return {static_cast<dev_t>(device), static_cast<ino_t>(inode)}; }

TEST(FileIdSet, FindsWhatWasAddedAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<FileId> added;
    std::vector<FileId> absent;
  };
  const std::uint64_t high = std::uint64_t{1} << 32;
  const Case cases[] = {
      {"empty", {}, {id(1, 1), id(0, 0)}},
      {"one device", {id(5, 7), id(5, 3), id(5, 11)}, {id(5, 4), id(5, 0), id(6, 7)}},
      {"the same lower bits on other devices", {id(1, 42), id(2, 43)}, {id(2, 42), id(1, 43), id(3, 42)}},
      {"inode numbers past 32 bits",
       {id(1, 42), id(1, high + 42), id(1, 2 * high + 7)},
       {id(1, high + 7), id(1, 2 * high + 42), id(1, high)}},
      {"the largest numbers", {id(~std::uint64_t{0}, ~std::uint64_t{0})}, {id(~std::uint64_t{0}, 0)}},
      {"added twice", {id(1, 9), id(1, 9), id(1, 9)}, {id(1, 8)}},
  };
  for (const Case& c : cases) {
    FileIdSet set;
    std::set<std::pair<std::uint64_t, std::uint64_t>> distinct;
    for (const FileId& added : c.added) {
      set.add(added);
      distinct.insert(key(added));
    }
    for (const FileId& added : c.added) EXPECT_TRUE(set.has(added)) << c.what;
    for (const FileId& absent : c.absent) EXPECT_FALSE(set.has(absent)) << c.what;
    EXPECT_EQ(set.size(), distinct.size()) << c.what;
  }
}

// Many identities, looked up as they are added (as a call's outputs are),
// in an order that sends new ones before, between and after the merged
// ones, and some twice.
TEST(FileIdSet, StaysRightAcrossManyMerges) {
  std::mt19937_64 random(11);
  FileIdSet set;
  std::set<std::pair<std::uint64_t, std::uint64_t>> reference;
  const std::size_t count = FileIdSet::kTail * 5 + 17;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t device = random() % 3 == 0 ? 2 : 1;
    std::uint64_t inode = random() % (count * 4);
    if (random() % 50 == 0) inode |= std::uint64_t{3} << 32;
    set.add(id(device, inode));
    reference.insert({device, inode});
    if (i % 97 == 0) {
      for (std::uint64_t probe = 0; probe < 64; ++probe) {
        const std::uint64_t inodeProbe = random() % (count * 4);
        EXPECT_EQ(set.has(id(device, inodeProbe)), reference.count({device, inodeProbe}) == 1) << i;
      }
    }
  }
  EXPECT_EQ(set.size(), reference.size());
  for (const auto& [device, inode] : reference) ASSERT_TRUE(set.has(id(device, inode))) << device << ":" << inode;
  for (std::uint64_t inode = 0; inode < count * 4; ++inode) {
    ASSERT_EQ(set.has(id(1, inode)), reference.count({1, inode}) == 1) << inode;
  }
}

// The sources: named ones by their names, found ones by their folder.
TEST(CallSources, NamesEachSourceAsReportsDo) {
  CallSources sources;
  sources.addNamed(id(1, 10), "A.BAS");
  sources.addFound(id(1, 20), "games");
  sources.addFound(id(1, 21), "games");
  sources.addFound(id(1, 30), "more/");
  sources.addNamed(id(2, 20), "standard input");
  const auto name = [&](const FileId& file) {
    const auto found = sources.nameOf(file);
    return found ? found->name + (found->beneath ? " (beneath)" : "") : "-";
  };
  EXPECT_EQ(name(id(1, 10)), "A.BAS");
  EXPECT_EQ(name(id(1, 20)), "games (beneath)");
  EXPECT_EQ(name(id(1, 21)), "games (beneath)");
  EXPECT_EQ(name(id(1, 30)), "more/ (beneath)");
  EXPECT_EQ(name(id(2, 20)), "standard input");
  EXPECT_EQ(name(id(2, 21)), "-");
  EXPECT_EQ(name(id(1, 31)), "-");
}

// A call of thousands of SOURCEs, named ones and folders of one file each,
// as a shell's wildcard gives them: each is still named as reports name it,
// a file beneath two folders by the first, and a file that is none is none.
TEST(CallSources, NamesEachOfThousandsOfSources) {
  CallSources sources;
  const std::uint64_t count = 20000;
  for (std::uint64_t i = 0; i < count; ++i) {
    sources.addNamed(id(1, 2 * i), "P" + std::to_string(i) + ".BAS");
    sources.addFound(id(2, 2 * i), "D" + std::to_string(i));
  }
  sources.addFound(id(2, 0), "LAST");  // beneath D0 already
  for (const std::uint64_t i :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{4096}, count / 2, count - 1}) {
    const auto named = sources.nameOf(id(1, 2 * i));
    ASSERT_TRUE(named) << i;
    EXPECT_EQ(named->name, "P" + std::to_string(i) + ".BAS");
    EXPECT_FALSE(named->beneath);
    const auto found = sources.nameOf(id(2, 2 * i));
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->name, "D" + std::to_string(i));
    EXPECT_TRUE(found->beneath);
    EXPECT_FALSE(sources.nameOf(id(1, 2 * i + 1))) << i;
    EXPECT_FALSE(sources.nameOf(id(2, 2 * i + 1))) << i;
    EXPECT_FALSE(sources.nameOf(id(3, 2 * i))) << i;
  }
}

}  // namespace
}  // namespace tarnova::cli
