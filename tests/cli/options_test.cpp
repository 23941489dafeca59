// Option parsing: what each call means, and what makes it wrong usage, at
// the edges of every range.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnova::cli {
namespace {

// Builds the argv that main would get. The pointers in argv point into the strings of args, so
// args must not change once the loop has run. The closing null follows the convention that
// argv[argc] is null and is not counted in the size passed on.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tarnova");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(args.size()), argv.data());
}

// Each limit is tried from both sides: width takes 20 and 250 but not 19 or 251, and the line
// limit takes 0 and 1,000,000 but not -1 or 1,000,001. A plus sign is allowed, as in +40, while an
// empty value and trailing letters, as in 80x, are refused.
TEST(Options, RangesAreCheckedAtBothEdges) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {{"-w", "19", "A"}, false},           {{"-w", "20", "A"}, true},       {{"-w", "250", "A"}, true},
      {{"-w", "251", "A"}, false},          {{"-w", "", "A"}, false},        {{"-w", "80x", "A"}, false},
      {{"--max-line=0", "A"}, true},        {{"--max-line=-1", "A"}, false}, {{"--max-line=1000000", "A"}, true},
      {{"--max-line=1000001", "A"}, false}, {{"--width=+40", "A"}, true},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    // Both args[0] and args[1] are printed, so a case in this table needs at least two arguments.
    EXPECT_EQ(parsed.options.has_value(), c.accepted) << c.args[0] << " " << c.args[1] << ": " << parsed.problem;
  }
  // Acceptance alone would not show that the number was kept. These lines also cover a value in
  // the next argument, one joined to its short option, and a long option without the equals sign.
  EXPECT_EQ(parse({"-w", "20", "A"}).options->width, 20);
  EXPECT_EQ(parse({"-w250", "A"}).options->width, 250);
  EXPECT_EQ(parse({"--max-line", "0", "A"}).options->maxLine, 0);
}

TEST(Options, OperandsAndOptionsInAnyOrder) {
  // Options stand after the first operand here, so parsing must not stop at A.BAS. After the
  // double dash even words that look like options are sources, and -x, elsewhere an unknown
  // option, raises no complaint.
  const Parsed parsed = parse({"A.BAS", "-d", "OUT", "--plain", "--", "-v", "-x"});
  ASSERT_TRUE(parsed.options) << parsed.problem;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.sources, (std::vector<std::string>{"A.BAS", "-v", "-x"}));
  EXPECT_EQ(o.directory, "OUT");
  EXPECT_TRUE(o.plain);
  EXPECT_FALSE(o.verbose) << "-v after -- is an operand";
}

TEST(Options, WrongUsageIsSaidPrecisely) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // The messages are compared whole, so a change of wording must be made here too. A long option
  // may not be cut short when several fit: --ver begins both --verbose and --version, and the
  // message lists the two.
  const Case cases[] = {
      {{"-o", "X", "-o", "Y", "A"}, "-o is given twice"},
      {{"-d", "X", "-d", "Y", "A"}, "-d is given twice"},
      {{"A", "-o", ""}, "-o needs a file name"},
      {{"-d", "", "A"}, "-d needs a folder name"},
      {{"A", "-o"}, "option '-o' needs a value"},
      {{"A", "--output"}, "option '--output' needs a value"},
      {{"--plain=yes", "A"}, "option '--plain' takes no value"},
      {{"--ver", "A"}, "option '--ver' is ambiguous; possibilities: --verbose --version"},
      {{"--frob", "A"}, "unknown option '--frob'"},
      {{"-x", "A"}, "unknown option '-x'"},
      {{}, "no SOURCE given"},
      {{"A", "B"}, "several SOURCEs need -d FOLDER, -i, --check or --lint"},
      {{"--check", "-o", "X", "A"}, "--check writes nothing: no -o or -d with it"},
      {{"-o", "X", "-d", "Y", "A"}, "-o and -d do not go together"},
      {{"-d", "Y", "A", "-"}, "standard input (\"-\") has no name to write under -d"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_FALSE(parsed.options) << c.problem;
    EXPECT_EQ(parsed.problem, c.problem);
  }
}

// An empty call is refused for want of a SOURCE, but help and version must parse without one.
TEST(Options, HelpAndVersionNeedNoSource) {
  EXPECT_TRUE(parse({"--help"}).options->help);
  EXPECT_TRUE(parse({"-h"}).options->help);
  EXPECT_TRUE(parse({"--version"}).options->version);
}

}  // namespace
}  // namespace tarnova::cli
