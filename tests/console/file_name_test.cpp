/*
 * Checks how a typed file name is split into device, drive and host name, and which spellings are
 * malformed. Each table row goes through parseFileName: a malformed one must give nothing, and a
 * good one must match in device and drive, and for disk files in host name too. A separate test
 * covers sameText, which compares two parsed names.
 */
#include "console/file_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/fixtures.h"

namespace tarnova {
namespace {

struct NameCase {
  std::string typed;
  // For a device this is an empty text that only marks the name as well formed; it is not
  // compared.
  std::optional<std::string> host;  // nothing: malformed
  Device device = Device::None;
  // The letter as typed, so b stays small; zero when no drive was given.
  char drive = 0;
};

// Names the case in test names and failure messages.
void PrintTo(const NameCase& c, std::ostream* os) { *os << "[" << testing::escaped(c.typed) << "]"; }

class FileNames : public ::testing::TestWithParam<NameCase> {};

// A name without a dot is cut after eight characters, and up to three of the rest become the
// extension: LONGNAMEXYZW gives LONGNAME.XYZ. An extension that is too long is cut, but nine
// characters before a dot are malformed. A device name needs its colon and may be in either case.
// Both kinds of slash are refused, so a name cannot lead to another folder.
TEST_P(FileNames, ParseToTheirHostNameOrAreMalformed) {
  const NameCase& c = GetParam();
  const std::optional<FileName> parsed = parseFileName(c.typed);
  if (!c.host) {
    EXPECT_FALSE(parsed) << "[" << c.typed << "] should be malformed";
    // There is no parsed name to look into, so the checks below must not be reached.
    return;
  }
  ASSERT_TRUE(parsed) << "[" << c.typed << "] should parse";
  EXPECT_EQ(parsed->device, c.device) << c.typed;
  EXPECT_EQ(parsed->drive, c.drive) << c.typed;
  if (c.device == Device::None) {
    EXPECT_EQ(parsed->hostName(), *c.host) << c.typed;
  }
}

// Gives the table a readable word for an absent host name.
const auto kMalformed = std::nullopt;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNames,
    ::testing::Values(
        NameCase{"PROG.BAS", "PROG.BAS"},
        NameCase{"prog.bas", "prog.bas"},
        NameCase{"A.B", "A.B"},
        NameCase{"X.", "X"},
        NameCase{"X", "X"},
        NameCase{"EIGHTCHR.EXT", "EIGHTCHR.EXT"},
        NameCase{"LONGNAMEXYZW", "LONGNAME.XYZ"},
        NameCase{"NINECHARS", "NINECHAR.S"},
        NameCase{"NAME.LONGER", "NAME.LON"},
        NameCase{"b:PROG.BAS", "PROG.BAS", Device::None, 'b'},
        NameCase{"Y:P", "P", Device::None, 'Y'},
        NameCase{"MY PROG.BAS", "MY PROG.BAS"},
        NameCase{"\x80\xff.BAS", "\x80\xff.BAS"},
        NameCase{"KYBD:", "", Device::Keyboard},
        NameCase{"scrn:", "", Device::Screen},
        NameCase{"Lpt1:", "", Device::Printer1},
        NameCase{"LPT3:", "", Device::Printer3},
        NameCase{"CAS1:", "", Device::Cassette},
        NameCase{"COM2:", "", Device::Com2},
        NameCase{"KYBD", "KYBD"},  // no colon: a disk file
        NameCase{"", kMalformed},
        NameCase{"A:", kMalformed},
        NameCase{"Z:PROG", kMalformed},
        NameCase{"AB:PROG", kMalformed},
        NameCase{":PROG", kMalformed},
        NameCase{"A:B:C", kMalformed},
        NameCase{"KYBD:.bas", kMalformed},
        NameCase{".BAS", kMalformed},
        NameCase{"NINECHARS.BAS", kMalformed},
        NameCase{"TEST.B.bas", kMalformed},
        NameCase{"X.BA.bas", kMalformed},
        NameCase{"A.BAS.", kMalformed},
        NameCase{"CTRL\x01.BAS", kMalformed},
        NameCase{"TAB\t", kMalformed},
        NameCase{"DEL\x7f", kMalformed},
        NameCase{"DIR/PROG.BAS", kMalformed},
        NameCase{"..\\PROG.BAS", kMalformed},
        NameCase{"DIR\\P.BAS", kMalformed},
        NameCase{"A:\\P.BAS", kMalformed},
        NameCase{"A:/etc", kMalformed}));
// clang-format on

TEST(FileNames, SameTextComparesDriveNameAndExtensionExactly) {
  // The names in this test are all well formed, so the results are used without asking whether
  // they hold a name.
  const auto a = *parseFileName("A:PROG.BAS");
  EXPECT_TRUE(a.sameText(*parseFileName("A:PROG.BAS")));
  EXPECT_FALSE(a.sameText(*parseFileName("B:PROG.BAS")));
  // Letter case counts here, so prog.BAS and PROG.BAS are different texts.
  EXPECT_FALSE(a.sameText(*parseFileName("A:prog.BAS")));
  // A name without a drive is not taken to mean A:, so the two differ.
  EXPECT_FALSE(a.sameText(*parseFileName("PROG.BAS")));
}

}  // namespace
}  // namespace tarnova
