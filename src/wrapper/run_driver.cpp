/*
 * Asks on the console for a source and an output name, feeds the source to a LineBuilder piece by
 * piece, and prints the line count with both names. Control leaves by exception: runDriver does
 * not return, and runDialogue catches the RunEnd and has the console turn it into the exit status.
 * Statement numbers are set just ahead of the steps they belong to, so a step that moves must take
 * its number along.
 */
#include "wrapper/run_driver.h"

#include <string>

#include "wrapper/line_builder.h"
#include "wrapper/source_form.h"

namespace tarnova {

namespace {
constexpr int kScreen = Console::kScreen;
constexpr int kSourceFile = Console::kSourceFile;
constexpr int kOutputFile = Console::kOutputFile;
}  // namespace

void runDriver(Console& console) {
  console.setStatement(30);
  LineBuilder builder(console, fillBreakClassTable());

  console.setStatement(70);
  console.clearScreen();
  console.setStatement(80);
  console.printEnd(kScreen);

  console.setStatement(90);
  console.printString(kScreen, "Enter the name of the source Basic program: ", End::Semicolon);
  console.setStatement(100);
  std::string sourceName = console.askString();

  console.setStatement(110);
  // Shorter names, the empty one included, must stop here: size() - 4 below is unsigned and would
  // wrap round.
  if (sourceName.size() < 4) console.fail(ErrorCode::IllegalFunctionCall);
  // Only the fourth character from the end counts: "PROG.BAS" stays as it is, while "A.BASIC" has
  // an "A" there and becomes "A.BASIC.bas".
  if (sourceName[sourceName.size() - 4] != '.') {
    console.setStatement(120);
    console.printString(kScreen, "\"", End::Semicolon);
    console.printString(kScreen, ".BAS", End::Semicolon);
    console.printString(kScreen, "\"", End::Semicolon);
    console.printString(kScreen, " EXTENSION ASSUMED FOR SOURCE...", End::Statement);
    console.setStatement(130);
    StringBudget::checkConcatenation(sourceName.size() + 4);
    sourceName += ".bas";
  }

  console.setStatement(140);
  console.printEnd(kScreen);
  console.printString(kScreen, "Enter the name of the output file: ", End::Semicolon);
  console.setStatement(150);
  const std::string outputName = console.askString();
  // The last answer: what is typed from here on is not the run's.
  console.noMoreAnswers();
  console.stringBudget().keepNames(sourceName.size(), outputName.size());
  console.setStatement(160);
  console.printEnd(kScreen);

  console.setStatement(170);
  console.openInput(kSourceFile, sourceName);
  // A program saved in binary form would be corrupted with success.
  if (sourceFormOf(console.opening(kSourceFile)) != SourceForm::Text) console.fail(ErrorCode::BadFileMode);
  console.setStatement(180);
  // Opened only after the source has been opened and judged, so that a refused source leaves the
  // output file untouched.
  console.openOutput(kOutputFile, outputName);

  builder.startWrapState();

  for (;;) {
    console.poll();
    console.setStatement(220);
    if (console.atEnd(kSourceFile)) break;
    console.setStatement(230);
    // What is left of the record goes to the builder up to its first line
    // feed: bytes that only need appending in runs, the others one at a time.
    std::size_t taken = 0;
    // The builder reports in `taken` how many bytes it used; without the skip by that count the
    // same bytes would be offered again.
    builder.acceptLine(console.bytesAhead(kSourceFile), taken);
    console.skip(kSourceFile, taken);
  }
  builder.finishSource();

  console.setStatement(440);
  console.printEnd(kScreen);
  console.printString(kScreen, "Total lines ", End::Semicolon);
  console.printInteger(kScreen, builder.lineCount(), End::Statement);
  console.setStatement(450);
  console.printString(kScreen, "Program ", End::Semicolon);
  console.printString(kScreen, sourceName, End::Semicolon);
  console.printString(kScreen, " has been edited and placed in file ", End::Semicolon);
  console.printString(kScreen, outputName, End::Statement);

  console.setStatement(460);
  console.endRun();
}

int runDialogue(Console& console, void (*titleScreen)(Console&)) {
  try {
    // Inside the try, so that a RunEnd thrown during the title screen also reaches conclude.
    if (titleScreen != nullptr) titleScreen(console);
    runDriver(console);
  } catch (const RunEnd& end) {
    return console.conclude(end);
  }
}

}  // namespace tarnova
