// One program line S and the way it is edited (the first byte: width, bytes
// or characters, first line or later), then edit, unwrap, edit: the edits
// are the real line builder's, on an in-memory console. Whatever the bytes:
// unwrap::edit says what the line builder writes; and for a line that is no
// edit of a shorter line, whose edit E succeeds, the unwrapped line U,
// edited as many times as it took rounds to find it, gives E back byte for
// byte, is no longer than S and has S's bytes but for how many blanks stand
// at breaks (where E has more). isEditOfShorterLine(E) says what the shortest
// preimage of E says. (Not for lines the search leaves alone: blanks put in
// inside a character cut short, when reading characters.)
//
// fuzz-max-len: 4096

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/run_end.h"
#include "fuzz/fuzz_check.h"
#include "support/fixtures.h"
#include "support/line_layout.h"
#include "support/test_console.h"
#include "wrapper/break_class_table.h"
#include "wrapper/line_builder.h"
#include "wrapper/unwrap.h"

namespace {

using tarnova::fuzz::require;
using tarnova::unwrap::EditedAt;

const int kWidths[] = {20, 40, 80, 132, 250, 23, 64, 79};

// The line builder's edit of `line`, its line end left out.
std::optional<std::string> builderEdit(const std::string& line, const EditedAt& at) {
  tarnova::testing::TestConsole t;
  t.console.openOutput(tarnova::Console::kOutputFile, "O.BAS");
  tarnova::LineBuilder builder(t.console, tarnova::fillBreakClassTable(), at.width);
  builder.startWrapState();
  builder.readCharacters(at.characters);
  const std::string before = at.firstLine ? "" : "1\r\n";
  const std::string whole = before + line + "\r\n";
  try {
    std::string_view rest = whole;
    for (std::size_t taken = 0; !rest.empty(); rest.remove_prefix(taken)) builder.acceptLine(rest, taken);
    builder.finishSource();
  } catch (const tarnova::RunEnd&) {
    return std::nullopt;
  }
  t.console.conclude(tarnova::RunEnd::complete());
  std::string out = t.host.contents("O.BAS");
  out = out.substr(0, out.rfind(tarnova::testing::kEndMark));
  // Each line is followed by its own CR LF and the statement's.
  const std::size_t skip = at.firstLine ? 0 : before.size() + 2;
  return out.substr(skip, out.size() - skip - 4);
}

using Layout = tarnova::testing::LineLayout;
constexpr auto layout = tarnova::testing::layoutOf;

// Reading characters, an edit may put blanks between the bytes of a
// character cut short (they are held until a byte says they are none, and
// blanks go in before those still held); the search does not take such
// lines apart (unwrap.h). Such a line has blanks between a byte past ASCII
// and a continuation byte.
bool blanksInsideACutCharacter(std::string_view e, const EditedAt& at) {
  if (!at.characters) return false;
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    if (static_cast<std::uint8_t>(e[i]) < 0x80 || e[i + 1] != ' ') continue;
    std::size_t j = i + 1;
    while (j < e.size() && e[j] == ' ') ++j;
    if (j < e.size() && (static_cast<std::uint8_t>(e[j]) & 0xC0) == 0x80) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const EditedAt at{kWidths[data[0] % 8], (data[0] & 8) != 0, (data[0] & 16) != 0};
  std::string s(reinterpret_cast<const char*>(data) + 1, size - 1);
  s = s.substr(0, s.find('\n'));  // one line, without its line feed

  const std::optional<std::string> e = builderEdit(s, at);
  require(tarnova::unwrap::edit(s, at) == e, "unwrap::edit and the line builder differ");
  if (!e || blanksInsideACutCharacter(*e, at)) return 0;

  const std::optional<std::string> shortest = tarnova::unwrap::shortestPreimage(*e, at);
  require(shortest.has_value(), "no preimage of an edit");
  require(builderEdit(*shortest, at) == e, "the shortest preimage does not edit to the line");
  require(shortest->size() <= s.size(), "the shortest preimage is longer than the line");
  require(tarnova::unwrap::isEditOfShorterLine(*e, at) == (shortest->size() < e->size()),
          "isEditOfShorterLine and the shortest preimage disagree");

  if (tarnova::unwrap::isEditOfShorterLine(s, at)) return 0;
  const tarnova::unwrap::Unwrapped u = tarnova::unwrap::unwrapLine(*e, at);
  std::optional<std::string> again = u.line;
  for (int r = 0; r < u.rounds && again; ++r) again = builderEdit(*again, at);
  require(again == e, "edit, unwrap, edit: not the same line");
  require(u.line.size() <= s.size(), "the unwrapped line is longer than the line");
  const Layout ls = layout(s);
  const Layout lu = layout(u.line);
  const Layout le = layout(*e);
  require(lu.bytes == ls.bytes, "the unwrapped line has other bytes than blanks changed");
  // Where the unwrapped line and S differ, the edit put blanks in: a
  // break of E. (Not always one of S's own edit: a shorter line may break
  // where S did not and still edit to E.)
  for (std::size_t i = 0; i < ls.blanksBefore.size(); ++i) {
    if (lu.blanksBefore[i] != ls.blanksBefore[i]) {
      require(le.blanksBefore[i] > lu.blanksBefore[i], "the unwrapped line has other blanks where no break was");
    }
  }
  return 0;
}
