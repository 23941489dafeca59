// Arbitrary source bytes through a whole run on in-memory files, answering
// S.BAS and O.BAS. Whatever the bytes, the run must end by one of its
// reports; the source stays as it was; every host file is closed; and the
// output holds the source's lines with nothing but blanks inserted, each with
// its statement end, closed by one Ctrl-Z and zero filler. A complete run
// holds every line and counts them right; a run stopped by a line holds the
// whole lines before it. Bytes that look saved in binary are refused before
// the output is made; they are edited too, after a text line or two.
//
// fuzz-max-len: 32768 (sources long enough to run out of string space)

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "support/fixtures.h"
#include "support/test_console.h"
#include "support/wrap_check.h"
#include "wrapper/run_driver.h"

namespace {

using tarnova::fuzz::require;

using tarnova::testing::kContentReports;

void runOn(const std::string& source) {
  tarnova::testing::TestConsole t;
  t.host.put("S.BAS", source);
  t.keyboard.line("S.BAS");
  t.keyboard.line("O.BAS");
  const int status = tarnova::runDialogue(t.console);

  require(t.host.contents("S.BAS") == source, "the source was changed");
  require(t.host.openHandles() == 0, "a host file was left open");
  if (tarnova::testing::savedInBinary(source)) {
    require(status == 1, "a program saved in binary was not refused");
    require(!t.host.exists("O.BAS"), "an output was made for a program saved in binary");
    const std::vector<std::string> rows = t.transcript();
    require(!rows.empty() && rows.back() == "Bad file mode in line 170", "no refusal at 170");
    return;
  }
  require(t.host.exists("O.BAS"), "no output file");
  if (status != 0 && status != 1) tarnova::fuzz::violated("exit status " + std::to_string(status));

  const tarnova::testing::WrapCheck check =
      tarnova::testing::checkWrapped(source, t.host.contents("O.BAS"), status == 0);
  if (!check.ok()) tarnova::fuzz::violated("output: " + check.problem);

  // The echo obeys the screen byte rules, and byte 29 moves the cursor back,
  // up into earlier rows; the rows written after it then need not be last.
  if (source.substr(0, source.find('\x1a')).find('\x1d') != std::string::npos) return;
  const std::vector<std::string> rows = t.transcript();
  require(!rows.empty(), "nothing on the screen");
  if (status == 0) {
    if (rows.size() < 2 || rows[rows.size() - 2] != "Total lines  " + std::to_string(check.sourceLines)) {
      tarnova::fuzz::violated("no line count of " + std::to_string(check.sourceLines));
    }
    require(rows.back() == "Program S.BAS has been edited and placed in file O.BAS", "no final message");
  } else {
    if (kContentReports.count(rows.back()) != 1) tarnova::fuzz::violated("unexpected report [" + rows.back() + "]");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  runOn(source);
  if (tarnova::testing::savedInBinary(source)) runOn(tarnova::testing::kTextAhead + source);
  return 0;
}
