// The terminal description chosen for a TERM this machine does not know:
// the nearest generic one of its family. A case whose generic description
// this machine lacks, or whose TERM it knows after all, says nothing here.

#include "platform/terminal_type.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnova {
namespace {

struct FallbackCase {
  const char* term;
  const char* generic;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.term; }

class TerminalFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(TerminalFallback, IsTheNearestGenericDescription) {
  const FallbackCase& c = GetParam();
  if (terminalTypeKnown(c.term)) GTEST_SKIP() << c.term << " is known here";
  if (!terminalTypeKnown(c.generic)) GTEST_SKIP() << c.generic << " is missing here";
  EXPECT_EQ(chooseTerminalType(c.term), c.generic);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalFallback,
                         ::testing::Values(FallbackCase{"xterm-nosuchthing", "xterm-256color"},
                                           FallbackCase{"screen-16color-nosuchthing", "screen-256color"},
                                           FallbackCase{"screen.nosuchthing", "screen-256color"},
                                           FallbackCase{"tmux-nosuchthing", "tmux-256color"},
                                           FallbackCase{"nosuchthing-256color", "xterm-256color"},
                                           FallbackCase{"foot-nosuchthing", "xterm-256color"},
                                           FallbackCase{"alacritty-nosuchthing", "xterm-256color"},
                                           FallbackCase{"footnosuchthing", "vt100"},
                                           FallbackCase{"nosuchterminal", "vt100"}));

TEST(TerminalFallback, AKnownTerminalIsItself) {
  if (!terminalTypeKnown("vt100")) GTEST_SKIP() << "vt100 is missing here";
  EXPECT_EQ(chooseTerminalType("vt100"), "vt100");
}

}  // namespace
}  // namespace tarnova
