#pragma once
// The command line's options, parsed GNU style with getopt_long: options
// and operands in any order, "--" ends the options, "-w40" and "-w 40" alike.

#include <optional>
#include <string>
#include <vector>

#include "wrapper/line_builder.h"

namespace tarnova::cli {

/// How the plain form counts bytes past ASCII: as UTF-8 characters when the
/// first line that holds one is valid UTF-8 (Decide), or as one column each
/// (Cp437), or as characters from the start (Utf8).
enum class Encoding { Decide, Cp437, Utf8 };

struct Options {
  std::vector<std::string> sources;      // every operand; "-" is standard input
  std::optional<std::string> output;     // -o; "-" is standard output
  std::optional<std::string> directory;  // -d
  bool check = false;
  bool lint = false;  // --lint: --check, and the program's own line numbers
  bool plain = false;
  int width = LineBuilder::kRowWidth;
  long maxLine = 255;  // 0: no limit
  bool verbose = false;
  bool sync = true;                          // --no-sync: outputs need no durability
  bool parents = false;                      // --parents: a file SOURCE keeps its path beneath -d FOLDER
  bool keepGoing = false;                    // -k: a line that cannot be edited is written as it is
  bool inPlace = false;                      // -i: each SOURCE replaced by its edit (with --plain)
  bool quiet = false;                        // -q: no warnings
  std::optional<std::string> stdinFilename;  // the name reports give standard input
  Encoding encoding = Encoding::Decide;      // --encoding (the plain form)
  bool unwrap = false;                       // --unwrap: the program as it was before an edit at -w
  std::optional<int> fromWidth;              // --from-width: unwrapped at N first, then edited
  bool help = false;
  bool version = false;
};

/// The options, or what is wrong with them (for a usage report, status 2).
struct Parsed {
  std::optional<Options> options;
  std::string problem;
};

Parsed parseOptions(int argc, char** argv);

/// The short usage that follows a usage report.
extern const char* const kUsage;
/// --help: every option.
extern const char* const kHelp;

}  // namespace tarnova::cli
