/*
 * Turns the command line into an Options value, or into the text of the first problem found.
 * parseOptions has getopt_long hand over options and operands one by one, checks each value as it
 * comes, and after the loop checks which options may stand together. Those later checks need the
 * whole command line, since options and SOURCEs may come in any order. The usage and help texts
 * are kept here as well, beside the option table they have to agree with.
 */
#include "cli/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wrapper/line_builder.h"

namespace tarnova::cli {

const char* const kUsage =
    "Usage: tarnova [OPTION]... SOURCE [-o OUTPUT]\n"
    "       tarnova [OPTION]... -d FOLDER SOURCE...\n"
    "       tarnova --plain -i [OPTION]... SOURCE...\n"
    "       tarnova --unwrap [OPTION]... SOURCE [-o OUTPUT]\n"
    "       tarnova --check [OPTION]... SOURCE...\n"
    "       tarnova --lint [OPTION]... SOURCE...\n"
    "Try 'tarnova --help' for more information.\n";

const char* const kHelp =
    "Usage: tarnova                                  ask for the names (the dialogue)\n"
    "       tarnova [OPTION]... SOURCE [-o OUTPUT]     one program\n"
    "       tarnova [OPTION]... -d FOLDER SOURCE...    each program to FOLDER/<its name>\n"
    "       tarnova --plain -i [OPTION]... SOURCE...   each program over itself\n"
    "       tarnova --unwrap [OPTION]... SOURCE [-o OUTPUT]  the edit taken back\n"
    "       tarnova --check [OPTION]... SOURCE...      write nothing, report problems\n"
    "       tarnova --lint [OPTION]... SOURCE...       --check, and the line numbers\n"
    "\n"
    "Re-wraps BASIC programs kept as text: wherever a line reaches the last\n"
    "column of a row, blanks go in after the nearest byte a row may end after\n"
    "(never inside a name, a number or a string literal), so that the rest\n"
    "continues on the next row under the first statement column. Each line is\n"
    "followed by an empty line, and the file ends with Ctrl-Z and zero filler\n"
    "to a multiple of 128 bytes, unless --plain. SOURCE \"-\" is standard input;\n"
    "without -o (or with -o -) the program goes to standard output, shown as\n"
    "text when that is a terminal. A SOURCE that is a folder stands for the\n"
    ".bas files beneath it.\n"
    "\n"
    "  -o, --output=OUTPUT     write the one program to OUTPUT\n"
    "  -d, --directory=FOLDER  write each program to FOLDER (made when missing);\n"
    "                          the files of a folder SOURCE keep their tree there\n"
    "      --parents           under -d, a file SOURCE keeps its path beneath FOLDER\n"
    "  -i, --in-place          write each SOURCE over itself, only where the edit\n"
    "                          changes it (with --plain or --unwrap)\n"
    "      --check             write nothing; list FILE:LINE: problem for every line\n"
    "                          that cannot be wrapped or grows past --max-line\n"
    "      --lint              --check, and the program's own line numbers: out of\n"
    "                          order, past 65529, missing, and jumps (GOTO, GOSUB,\n"
    "                          THEN, ON ... GOTO, RESTORE, RESUME, RUN) to no line\n"
    "      --plain             keep each line's own line end, add nothing after it\n"
    "                          (no empty lines, no Ctrl-Z, no filler); a line that\n"
    "                          is already an edit at the width is left as it is\n"
    "      --encoding=NAME     how --plain counts bytes past ASCII: utf-8 (a\n"
    "                          character a column) or cp437 (a byte a column); by\n"
    "                          default UTF-8 when the first line with such bytes is\n"
    "  -w, --width=N           rows of N columns, 20 to 250 (default 80)\n"
    "      --unwrap            write each program as it was before an edit at the\n"
    "                          width (-w), in the plain form\n"
    "      --from-width=N      the SOURCEs were edited at width N: unwrap them, then\n"
    "                          edit them as asked (-w, --plain)\n"
    "  -k, --keep-going        write a line that cannot be edited as it is, with a\n"
    "                          warning, and go on (for editors' filters)\n"
    "      --max-line=N        warn of a line that grows past N bytes (default 255;\n"
    "                          0: never)\n"
    "      --stdin-filename=NAME  the name reports give standard input\n"
    "  -q, --quiet             no warnings\n"
    "  -v, --verbose           one line per program on standard error\n"
    "      --no-sync           do not wait for each output to be on disk (build\n"
    "                          folders, benchmarks)\n"
    "  -h, --help              this help\n"
    "      --version           the version\n"
    "\n"
    "An OUTPUT is written to a temporary file beside it and renamed into place\n"
    "when complete, once it is on disk; on any failure it is left as it was.\n"
    "\n"
    "Exit status: 0 when every program was edited, 1 when one failed, 2 for\n"
    "wrong usage, 128 + N after signal N. --check and --lint: 0 no problem,\n"
    "1 a problem, 2 trouble (a SOURCE that cannot be read or judged). Without\n"
    "operands the program asks for the names: 0 when the program was edited,\n"
    "1 after a failure report, 130 after *Break*.\n";
// The help spells these widths out as text, so a change to one of the constants stops the build
// until the text follows.
static_assert(LineBuilder::kNarrowest == 20 && LineBuilder::kWidest == 250 && LineBuilder::kRowWidth == 80,
              "the help says so");

namespace {

// Codes for options without a letter. They start at 256, above every character, so that they
// cannot clash with a letter in the switch, and culprit can tell by optopt < 256 whether it holds
// a letter.
enum LongOnly {
  kCheck = 256,
  kLint,
  kPlain,
  kMaxLine,
  kVersion,
  kNoSync,
  kParents,
  kStdinFilename,
  kEncoding,
  kUnwrap,
  kFromWidth
};

// Options that also have a letter return it, so both spellings reach the same case. The entry of
// nulls at the end stops getopt_long as well as the loop that looks for candidates.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'd'},
    {"check", no_argument, nullptr, kCheck},
    {"lint", no_argument, nullptr, kLint},
    {"plain", no_argument, nullptr, kPlain},
    {"width", required_argument, nullptr, 'w'},
    {"max-line", required_argument, nullptr, kMaxLine},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"parents", no_argument, nullptr, kParents},
    {"keep-going", no_argument, nullptr, 'k'},
    {"in-place", no_argument, nullptr, 'i'},
    {"quiet", no_argument, nullptr, 'q'},
    {"stdin-filename", required_argument, nullptr, kStdinFilename},
    {"encoding", required_argument, nullptr, kEncoding},
    {"unwrap", no_argument, nullptr, kUnwrap},
    {"from-width", required_argument, nullptr, kFromWidth},
    {nullptr, 0, nullptr, 0},
};

/// A whole decimal number in [low, high], or nothing.
std::optional<long> number(const char* text, long low, long high) {
  // strtol would make 0 of an empty text and leave end at its terminating null, which would pass
  // for a number where low is 0.
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be used up: "80x" stops at the x and is refused. Base 10 reads "010" as
  // ten. As strtol does, leading white space and a plus sign are accepted.
  if (*end != '\0' || errno != 0 || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

// Options are gathered in o and copied to parsed only once they are accepted, so a returned
// problem never comes with half-read options. The first problem ends the parse; later ones are not
// looked for.
Parsed parseOptions(int argc, char** argv) {
  Options o;
  Parsed parsed;
  auto wrong = [&parsed](std::string problem) {
    // The lambda returns a copy of parsed, so that a check can report and leave in one return
    // statement.
    parsed.problem = std::move(problem);
    return parsed;
  };
  // A SOURCE whose name begins with "-" (a glob matched -dash.bas) is read
  // as options: the report says how to name it.
  auto mistaken = [&](std::string problem) {
    // A file named -old.bas is read as -o with the value "ld.bas", so beside a real -o the
    // complaint would be "-o is given twice". Finding a file of that name adds the hint. A lone
    // "-" is left out, as it stands for standard input.
    const char* argument = argv[optind - 1];
    if (struct stat st{}; argument[0] == '-' && argument[1] != '\0' && ::stat(argument, &st) == 0) {
      problem +=
          std::string("; '") + argument + "' is a file: put '--' before the SOURCEs, or name it as ./" + argument;
    }
    return wrong(std::move(problem));
  };
  opterr = 0;  // the reports are ours
  optind = 0;  // from the start, every time
  // The option getopt_long stopped at: a long one by the argument it was
  // read from (its name, without a value), a short one by its letter.
  auto culprit = [argv]() {
    const std::string argument = argv[optind - 1];
    // The value is cut off, so "--check=yes" is reported as "--check". An abbreviated name is
    // shown as it was typed.
    if (argument.rfind("--", 0) == 0) return argument.substr(0, argument.find('='));
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return argument;
  };
  for (;;) {
    // Operands come back in their place ("-" first in the option letters),
    // so that `SOURCE -o OUTPUT` holds even where POSIXLY_CORRECT would stop
    // at the first operand; "--" still ends the options.
    const int c = getopt_long(argc, argv, "-:o:d:w:vhkqi", kLongOptions, nullptr);
    // -1 comes at the end of the arguments or after "--"; operands behind a "--" are picked up
    // after the loop.
    if (c == -1) break;
    switch (c) {
      // The leading "-" in the option letters makes getopt_long return each operand as the value
      // of an option with code 1.
      case 1:
        o.sources.emplace_back(optarg);
        break;
      case 'o':
        if (o.output) return mistaken("-o is given twice");
        // An empty value can come from -o '' or --output=, and is refused here rather than when
        // the file is opened.
        if (*optarg == '\0') return wrong("-o needs a file name");
        o.output = optarg;
        break;
      case 'd':
        if (o.directory) return mistaken("-d is given twice");
        if (*optarg == '\0') return wrong("-d needs a folder name");
        o.directory = optarg;
        break;
      case kCheck:
        o.check = true;
        break;
      case kLint:
        // --lint includes --check, so the rules below test only o.check and look at o.lint just to
        // name the option in the message.
        o.check = true;
        o.lint = true;
        break;
      case kPlain:
        o.plain = true;
        break;
      case 'w':
      case kFromWidth:
        // emplace() runs only for --from-width, so -w leaves fromWidth empty, and the rules below
        // can tell whether it was given. Given twice, either option keeps its last value.
        if (const auto width = number(optarg, LineBuilder::kNarrowest, LineBuilder::kWidest)) {
          (c == 'w' ? o.width : o.fromWidth.emplace()) = static_cast<int>(*width);
        } else {
          return wrong(std::string(c == 'w' ? "the width" : "--from-width") + " must be a number from " +
                       std::to_string(LineBuilder::kNarrowest) + " to " + std::to_string(LineBuilder::kWidest) +
                       ", not '" + std::string(optarg) + "'");
        }
        break;
      case kEncoding: {
        // Only ASCII letters are lowered, whatever the locale, so "CP437" and "UTF8" are accepted
        // too.
        std::string name = optarg;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b); });
        if (name == "cp437") {
          o.encoding = Encoding::Cp437;
        } else if (name == "utf-8" || name == "utf8") {
          o.encoding = Encoding::Utf8;
        } else {
          return wrong("--encoding is cp437 or utf-8, not '" + std::string(optarg) + "'");
        }
        break;
      }
      case kUnwrap:
        o.unwrap = true;
        break;
      case kMaxLine:
        // 0 is in the range because it means no limit: LineTally then reports no line as too long.
        if (const auto limit = number(optarg, 0, 1000000)) {
          o.maxLine = *limit;
        } else {
          return wrong("--max-line must be a number from 0 to 1000000, not '" + std::string(optarg) + "'");
        }
        break;
      case 'v':
        o.verbose = true;
        break;
      case 'h':
        o.help = true;
        break;
      case kVersion:
        o.version = true;
        break;
      case kNoSync:
        o.sync = false;
        break;
      case kParents:
        o.parents = true;
        break;
      case 'k':
        o.keepGoing = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'i':
        o.inPlace = true;
        break;
      case kStdinFilename:
        if (*optarg == '\0') return wrong("--stdin-filename needs a name");
        o.stdinFilename = optarg;
        break;
      // The ":" after the leading "-" in the option letters makes getopt_long return ':' for a
      // missing value; without it, this would come back as '?' like an unknown option.
      case ':':
        return wrong("option '" + culprit() + "' needs a value");
      // getopt_long returns '?' for an unknown option, an ambiguous abbreviation, and a value
      // given to a long option that takes none. The tests below tell the three apart.
      default: {
        const std::string name = culprit();
        // A long option getopt_long knows, given a value it takes none of.
        if (name.rfind("--", 0) == 0 && optopt != 0) return wrong("option '" + name + "' takes no value");
        if (name.rfind("--", 0) == 0) {
          // A prefix of several: say which.
          std::string candidates;
          // Collects each long name that begins with what was typed after the dashes: "--ver"
          // gives " --verbose --version".
          for (const option* known = kLongOptions; known->name != nullptr; ++known) {
            if (std::string_view(known->name).rfind(name.substr(2), 0) == 0)
              candidates.append(" --").append(known->name);
          }
          // Each candidate adds exactly one space, so the spaces count the candidates. Two or more
          // mean the abbreviation was ambiguous; otherwise the option is reported as unknown.
          if (std::count(candidates.begin(), candidates.end(), ' ') > 1) {
            return wrong(
                std::string("option '").append(name).append("' is ambiguous; possibilities:").append(candidates));
          }
        }
        return mistaken("unknown option '" + name + "'");
      }
    }
  }
  // Everything after "--" is an operand even when it begins with a dash. Operands from before it
  // are already in sources, so the order of the command line is kept.
  for (int i = optind; i < argc; ++i) o.sources.emplace_back(argv[i]);
  // Help and version need no SOURCE and skip the rules on combinations, but a problem met inside
  // the loop has already been returned by now.
  if (o.help || o.version) {
    parsed.options = o;
    return parsed;
  }
  if (o.sources.empty()) return wrong("no SOURCE given");
  // Covers --lint too, which sets check; -i is refused further down.
  if (o.check && (o.output || o.directory)) {
    return wrong(std::string(o.lint ? "--lint" : "--check") + " writes nothing: no -o or -d with it");
  }
  if (o.output && o.directory) return wrong("-o and -d do not go together");
  if (o.unwrap && o.check) {
    return wrong(std::string("--unwrap writes the program as it was; ") + (o.lint ? "--lint" : "--check") +
                 " writes nothing");
  }
  // --from-width already takes the old edit back before it edits again, while --unwrap ends with
  // the program unwrapped.
  if (o.unwrap && o.fromWidth) return wrong("--from-width unwraps and then edits: no --unwrap with it");
  // The classic form counts bytes, as the old interpreters do.
  if (o.encoding != Encoding::Decide && !o.plain && !o.unwrap) {
    return wrong(
        "--encoding chooses how the plain form counts: it needs --plain or --unwrap (the classic form counts bytes)");
  }
  if (o.inPlace) {
    // Only the plain form keeps a program as it was beside its blanks
    // (--unwrap writes that form).
    if (!o.plain && !o.unwrap)
      return wrong("-i replaces each SOURCE with its plain form: it needs --plain or --unwrap");
    if (o.output || o.directory || o.check)
      return wrong("-i writes each SOURCE over itself: no -o, -d, --check or --lint with it");
    // One "-" among several SOURCEs is enough to refuse the whole command, before any file is
    // touched.
    for (const std::string& source : o.sources) {
      if (source == "-") return wrong("standard input (\"-\") has no file to edit in place");
    }
  }
  // A single output cannot hold several programs, so two SOURCEs with -o end here as well.
  // Operands are counted, not programs: a folder given alone counts as one and passes.
  if (o.sources.size() > 1 && !o.directory && !o.check && !o.inPlace) {
    return wrong("several SOURCEs need -d FOLDER, -i, --check or --lint");
  }
  // -k decides what is written for a line that cannot be edited, which has no meaning where
  // nothing is written.
  if (o.keepGoing && o.check) {
    return wrong(std::string("-k writes each line; ") + (o.lint ? "--lint" : "--check") + " writes nothing");
  }
  if (o.parents && !o.directory) return wrong("--parents keeps paths beneath -d FOLDER: it needs -d");
  if (o.directory) {
    for (const std::string& source : o.sources) {
      // Outputs under -d take their names from the SOURCEs. --stdin-filename does not lift this
      // rule, as it names standard input only in reports.
      if (source == "-") return wrong("standard input (\"-\") has no name to write under -d");
    }
  }
  // Reached only when no rule objected, so problem is still as it was constructed.
  parsed.options = o;
  return parsed;
}

}  // namespace tarnova::cli
