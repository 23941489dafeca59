/*
 * Drives a LineEditor with scripted keys on a Screen whose Display records what happened, then
 * checks the returned text, the cells left on the screen, the cursor and the bells. A
 * parameterised table covers edits of one-row answers behind a two-cell prompt, and separate tests
 * cover answers long enough to wrap or scroll. The other tests cover Break, end of input and
 * signals, where read() leaves by throwing RunEnd and the text and cursor must still be in order.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>

#include "console/interrupts.h"
#include "console/run_end.h"
#include "support/test_console.h"

namespace tarnova {
namespace {

using C = Key::Code;
using testing::RecordingDisplay;
using testing::rowString;
using testing::ScriptedKeyboard;

// One key event: a typed text or a single editing key.
struct Step {
  std::string text;
  C code = C::Byte;
};
Step typed(std::string text) { return {std::move(text), C::Byte}; }
Step key(C code) { return {"", code}; }

struct EditCase {
  const char* what;
  std::vector<Step> steps;  // Enter follows
  std::string line;         // what read() returns
  std::string row;          // row 5 afterwards (the answer starts at column 3)
  int bells;
};

// Names the case in test names and failure messages.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class EditorKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditorKeys, EditTheLineOnTheScreen) {
  const EditCase& c = GetParam();
  RecordingDisplay display;
  Screen screen(display);
  screen.locate(5, 1);
  screen.put('?');
  screen.put(' ');
  ScriptedKeyboard keyboard;
  // Byte marks a step as text, so its string is queued as typed characters; another code is queued
  // as one key press.
  for (const Step& s : c.steps) s.code == C::Byte ? keyboard.type(s.text) : keyboard.press(s.code);
  keyboard.press(C::Enter);
  LineEditor editor(screen);
  EXPECT_EQ(editor.read(keyboard), c.line) << c.what;
  std::string row = "? " + c.row;
  // An empty answer gives "? ", which must become "?" because the row is compared without its
  // trailing blanks. The '?' guarantees that find_last_not_of() finds something.
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_EQ(rowString(screen, 5), row) << c.what;
  EXPECT_EQ(display.bells, c.bells) << c.what;
  EXPECT_EQ(screen.row(), 6) << c.what;
  EXPECT_EQ(screen.column(), 1) << c.what;
  EXPECT_TRUE(keyboard.keys.empty()) << c.what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorKeys,
    ::testing::Values(
        EditCase{"plain typing", {typed("HELLO")}, "HELLO", "HELLO", 0},
        EditCase{"overwrite is the default", {typed("ABCD"), key(C::Home), typed("xy")}, "xyCD", "xyCD", 0},
        EditCase{"insert toggles", {typed("ABCD"), key(C::Left), key(C::Left), key(C::Insert), typed("12")},
                 "AB12CD", "AB12CD", 0},
        EditCase{"insert toggles back", {typed("ABCD"), key(C::Home), key(C::Insert), key(C::Insert), typed("Z")},
                 "ZBCD", "ZBCD", 0},
        EditCase{"backspace", {typed("ABCD"), key(C::Backspace), key(C::Backspace)}, "AB", "AB", 0},
        EditCase{"backspace mid-line closes up", {typed("ABCD"), key(C::Left), key(C::Backspace)}, "ABD", "ABD", 0},
        EditCase{"backspace at the start beeps", {typed("AB"), key(C::Home), key(C::Backspace)}, "AB", "AB", 1},
        EditCase{"delete under the cursor", {typed("ABCD"), key(C::Home), key(C::Delete)}, "BCD", "BCD", 0},
        EditCase{"delete at the end beeps", {typed("AB"), key(C::Delete)}, "AB", "AB", 1},
        EditCase{"left and right", {typed("AC"), key(C::Left), key(C::Insert), typed("B"), key(C::Right), typed("D")},
                 "ABCD", "ABCD", 0},
        EditCase{"right at the end beeps", {typed("A"), key(C::Right)}, "A", "A", 1},
        EditCase{"left at the start beeps", {key(C::Left)}, "", "", 1},
        EditCase{"end after home", {typed("ABC"), key(C::Home), key(C::End), typed("D")}, "ABCD", "ABCD", 0},
        EditCase{"erase to end", {typed("ABCDEF"), key(C::Home), key(C::Right), key(C::Right), key(C::EraseToEnd)},
                 "AB", "AB", 0},
        EditCase{"escape erases the answer", {typed("ABCDEF"), key(C::Escape), typed("XY")}, "XY", "XY", 0},
        EditCase{"unbound keys beep", {typed("A"), key(C::Unbound), typed("B")}, "AB", "AB", 1},
        EditCase{"Enter anywhere keeps the whole line", {typed("ABCD"), key(C::Home)}, "ABCD", "ABCD", 0},
        EditCase{"typed control bytes are glyphs", {typed(std::string("A\tB\x1b", 4))}, std::string("A\tB\x1b", 4),
                 std::string("A\tB\x1b", 4), 0}));
// clang-format on

// Fills a screen up to the answer, then types `count` characters.
struct LongAnswer {
  // The display comes first because members are built in order of declaration and the screen is
  // built on it.
  RecordingDisplay display;
  Screen screen{display};
  ScriptedKeyboard keyboard;
  // The answer starts at column 3, so its first row has room for 78 characters. The keys are only
  // queued here; the test adds the rest and then calls read().
  LongAnswer(int startRow, std::size_t count) {
    screen.locate(startRow, 1);
    screen.put('?');
    screen.put(' ');
    keyboard.type(std::string(count, 'x'));
  }
};

TEST(LineEditor, StopsAt255CharactersWithABeep) {
  LongAnswer a(2, 300);
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  EXPECT_EQ(editor.read(a.keyboard), std::string(255, 'x'));
  // 300 keys less the 255 accepted leave 45, each refused with its own bell.
  EXPECT_EQ(a.display.bells, 45);
  // "? " and 255 characters fill rows 2 to 5 (257 cells); the line end goes below.
  EXPECT_EQ(rowString(a.screen, 5), std::string(17, 'x'));
  EXPECT_EQ(a.screen.row(), 6);
}

TEST(LineEditor, OverwriteAtTheLimitStillWorks) {
  LongAnswer a(2, 255);
  a.keyboard.press(C::Home);
  // The answer already holds 255 characters, but in overwrite mode the y replaces the first one
  // and the length does not grow, so no bell is due.
  a.keyboard.type("y");
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  EXPECT_EQ(editor.read(a.keyboard), "y" + std::string(254, 'x'));
  EXPECT_EQ(a.display.bells, 0);
}

TEST(LineEditor, AnswerReachingPastRow24ScrollsTheScreen) {
  LongAnswer a(24, 100);
  a.screen.locate(1, 1);
  a.screen.put('T');
  // Back to where the prompt left the cursor, since the answer begins at the cursor.
  a.screen.locate(24, 3);
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  EXPECT_EQ(editor.read(a.keyboard), std::string(100, 'x'));
  // The answer runs from row 24 into a new row: one scroll while typing and
  // one for the line end.
  EXPECT_EQ(a.display.scrolledOff.size(), 2u);
  EXPECT_EQ(a.display.scrolledOff.front(), "T");
  // The prompt and 78 characters fill the 80 cells of one row and the other 22 go on the next. Two
  // scrolls lift the first of them from row 24 to row 22.
  EXPECT_EQ(rowString(a.screen, 22), "? " + std::string(78, 'x'));
  EXPECT_EQ(rowString(a.screen, 23), std::string(22, 'x'));
  EXPECT_EQ(a.screen.row(), 24);
}

TEST(LineEditor, EnterGoesBelowTheWholeAnswerWhateverTheCursor) {
  LongAnswer a(3, 120);
  a.keyboard.press(C::Home);
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  editor.read(a.keyboard);
  // 2 + 120 cells reach into row 4, so the line end goes to row 5 although Home left the cursor on
  // row 3.
  EXPECT_EQ(a.screen.row(), 5);
  EXPECT_EQ(a.screen.column(), 1);
}

TEST(LineEditor, AnswerEndingInColumn80LeavesAnEmptyRow) {
  LongAnswer a(3, 78);
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  editor.read(a.keyboard);
  // 2 + 78 cells fill row 3 exactly and the cursor moves on to row 4 at once. Enter goes from
  // there to row 5, which leaves row 4 empty.
  EXPECT_EQ(a.screen.row(), 5);
}

TEST(LineEditor, ShrinkingBlanksTheOldCellsAcrossRows) {
  LongAnswer a(3, 100);
  // The 100 characters reach 22 cells into row 4, so erasing them must blank cells on both rows.
  a.keyboard.press(C::Escape);
  a.keyboard.type("ok");
  a.keyboard.press(C::Enter);
  LineEditor editor(a.screen);
  EXPECT_EQ(editor.read(a.keyboard), "ok");
  EXPECT_EQ(rowString(a.screen, 3), "? ok");
  EXPECT_EQ(rowString(a.screen, 4), "");
}

TEST(LineEditor, BreakAndEndOfInputGiveTheBreakEnding) {
  for (C code : {C::Break, C::EndOfInput}) {
    RecordingDisplay display;
    Screen screen(display);
    ScriptedKeyboard keyboard;
    keyboard.type(std::string(100, 'B'));  // two rows
    keyboard.press(C::Home);
    keyboard.press(code);
    LineEditor editor(screen);
    try {
      editor.read(keyboard);
      ADD_FAILURE() << "no ending";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, RunEnd::Kind::Break);
    }
    EXPECT_FALSE(screen.cursorVisible());
    // The report that follows must not write over the answer's second row.
    EXPECT_EQ(screen.row(), 2);
    // From the top left, 100 characters are 80 on row 1 and 20 on row 2, so the answer ends before
    // column 21. The cursor must be there even though Home had moved it back.
    EXPECT_EQ(screen.column(), 21);
  }
}

TEST(LineEditor, CursorShowsOnlyWhileTyping) {
  RecordingDisplay display;
  Screen screen(display);
  ScriptedKeyboard keyboard;
  keyboard.press(C::Insert);
  keyboard.line("A");
  LineEditor editor(screen);
  editor.read(keyboard);
  EXPECT_EQ(display.cursorChanges, (std::vector<bool>{true, false}));
  // Insert mode is reported so the terminal can change the cursor shape, and
  // reset when the answer is done.
  EXPECT_EQ(display.insertChanges, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace tarnova

namespace tarnova {
namespace {

// A keyboard whose last key arrives together with a signal, as a burst of
// typing ending in Ctrl-C does.
class KeysThenSignal : public Keyboard {
 public:
  KeysThenSignal(std::string keys, int signal) : keys_(std::move(keys)), signal_(signal) {}
  Key next() override {
    const Key key = Key::typed(static_cast<std::uint8_t>(keys_[position_++]));
    // Noted before the last key is returned, so the editor receives that key with the signal
    // already pending. The string must not be empty: position_ would be 1 after the first call and
    // never equal the size 0.
    if (position_ == keys_.size()) interrupts::note(signal_);
    return key;
  }

 private:
  std::string keys_;
  std::size_t position_ = 0;
  int signal_;
};

TEST(LineEditor, KeysReadBeforeASignalStillCount) {
  struct Case {
    int signal;
    RunEnd::Kind ending;
  };
  for (const Case& c : {Case{SIGINT, RunEnd::Kind::Break}, Case{SIGTERM, RunEnd::Kind::Signal}}) {
    RecordingDisplay display;
    Screen screen(display);
    KeysThenSignal keyboard("DEM", c.signal);
    LineEditor editor(screen);
    try {
      editor.read(keyboard);
      ADD_FAILURE() << "no ending";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.kind, c.ending) << c.signal;
    }
    // The noted signal is kept outside the keyboard and the editor, so without this it would carry
    // over into the next case.
    interrupts::clear();
    // The text stays readable after read() has thrown, and it includes the M that came together
    // with the signal.
    EXPECT_EQ(editor.text(), "DEM") << c.signal;
    EXPECT_EQ(rowString(screen, 1), "DEM") << c.signal;
  }
}

}  // namespace
}  // namespace tarnova
