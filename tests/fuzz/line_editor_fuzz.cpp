// Arbitrary key sequences through the line editor, one answer after another
// on the same screen, as the dialogue asks them. The first two bytes place
// the cursor where the first answer starts; then bytes 0xF0 to 0xFC are the
// editing keys (Enter first, the end of input last), 0xFD types the byte after
// it whatever it is, and every other byte is typed as itself.
//
// After every key: the cursor lies within the answer, the answer within 255
// characters, the screen cursor on the screen, and the screen shows the answer
// from where it starts, with a blank cell after it.
//
// fuzz-max-len: 4096 (a good many answers in a row)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/line_editor.h"
#include "console/run_end.h"
#include "fuzz/fuzz_check.h"
#include "support/test_console.h"

namespace {

using tarnova::Key;
using tarnova::LineEditor;
using tarnova::Screen;
using tarnova::fuzz::require;

constexpr Key::Code kKeys[] = {
    Key::Code::Enter,   Key::Code::Backspace, Key::Code::Delete,     Key::Code::Left,   Key::Code::Right,
    Key::Code::Home,    Key::Code::End,       Key::Code::EraseToEnd, Key::Code::Escape, Key::Code::Insert,
    Key::Code::Unbound, Key::Code::Break,     Key::Code::EndOfInput,
};
constexpr std::uint8_t kFirstKey = 0xF0;
constexpr std::uint8_t kLiteral = 0xFD;
static_assert(kFirstKey + sizeof kKeys / sizeof kKeys[0] == kLiteral);

void checkShown(const Screen& screen, const LineEditor& editor) {
  const std::string& text = editor.text();
  require(editor.cursor() <= text.size(), "cursor past the end of the answer");
  require(text.size() <= LineEditor::kMaxLength, "answer longer than 255");
  require(screen.row() >= 1 && screen.row() <= Screen::kRows, "screen cursor off rows 1-25");
  require(screen.column() >= 1 && screen.column() <= Screen::kColumns, "screen cursor off columns 1-80");
  // The screen cursor stands on the cell of the text position under the
  // cursor, so the answer starts that many cells before it.
  const long cursorCell = static_cast<long>(screen.row() - 1) * Screen::kColumns + screen.column() - 1;
  const long start = cursorCell - static_cast<long>(editor.cursor());
  require(start >= 0, "the answer starts above the screen");
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const long cell = start + static_cast<long>(i);
    const int row = static_cast<int>(cell / Screen::kColumns) + 1;
    const int column = static_cast<int>(cell % Screen::kColumns) + 1;
    if (i == text.size()) {
      if (row <= Screen::kScrollRows) require(screen.cell(row, column) == ' ', "no blank after the answer");
      break;
    }
    require(row <= Screen::kRows, "the answer runs off the screen");
    if (screen.cell(row, column) != static_cast<std::uint8_t>(text[i])) {
      tarnova::fuzz::violated("position " + std::to_string(i) + " of the answer is not on the screen");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tarnova::testing::RecordingDisplay display;
  Screen screen(display);
  screen.locate(1 + data[0] % Screen::kRows, 1 + data[1] % Screen::kColumns);
  std::optional<LineEditor> editor(std::in_place, screen);
  for (std::size_t i = 2; i < size; ++i) {
    Key key = Key::typed(data[i]);
    if (data[i] == kLiteral) {
      if (++i == size) break;
      key = Key::typed(data[i]);
    } else if (data[i] >= kFirstKey && data[i] < kLiteral) {
      key = Key::of(kKeys[data[i] - kFirstKey]);
    }
    try {
      editor->apply(key);
    } catch (const tarnova::RunEnd& end) {
      require(key.code == Key::Code::Break || key.code == Key::Code::EndOfInput, "a key ended the run");
      require(end.kind == tarnova::RunEnd::Kind::Break, "not the break ending");
      return 0;
    }
    require(key.code != Key::Code::Break && key.code != Key::Code::EndOfInput, "break did not end the run");
    if (editor->done()) {
      require(key.code == Key::Code::Enter, "done without Enter");
      require(screen.column() == 1, "Enter did not go to column 1");
      require(screen.row() >= 1 && screen.row() <= Screen::kScrollRows, "Enter left the cursor off rows 1-24");
      // The next answer starts where this one left the cursor.
      editor.emplace(screen);
    } else {
      checkShown(screen, *editor);
    }
  }
  return 0;
}
