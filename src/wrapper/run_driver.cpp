#include "wrapper/run_driver.h"

#include <string>

#include "wrapper/line_builder.h"

namespace tarnova {

namespace {
constexpr int kSourceFile = 1;
constexpr int kOutputFile = 2;
constexpr int kScreen = Console::kScreen;
}  // namespace

void runDriver(Console& console) {
  console.at(30);
  LineBuilder builder(console, fillBreakClassTable());

  console.at(70);
  console.clearScreen();
  console.at(80);
  console.printEnd(kScreen);

  console.at(90);
  console.printString(kScreen, "Enter the name of the source Basic program: ", End::Semicolon);
  console.at(100);
  std::string sourceName = console.askString();

  console.at(110);
  if (sourceName.size() < 4) console.fail(ErrorCode::IllegalFunctionCall);
  if (sourceName[sourceName.size() - 4] != '.') {
    console.at(120);
    console.printString(kScreen, "\"", End::Semicolon);
    console.printString(kScreen, ".BAS", End::Semicolon);
    console.printString(kScreen, "\"", End::Semicolon);
    console.printString(kScreen, " EXTENSION ASSUMED FOR SOURCE...", End::Statement);
    console.at(130);
    StringSpace::checkConcatenation(sourceName.size() + 4);
    sourceName += ".bas";
  }

  console.at(140);
  console.printEnd(kScreen);
  console.printString(kScreen, "Enter the name of the output file: ", End::Semicolon);
  console.at(150);
  const std::string outputName = console.askString();
  console.strings().keepNames(sourceName.size(), outputName.size());
  console.at(160);
  console.printEnd(kScreen);

  console.at(170);
  console.openInput(kSourceFile, sourceName);
  console.at(180);
  console.openOutput(kOutputFile, outputName);

  builder.startWrapState();

  for (;;) {
    console.poll();
    console.at(220);
    if (console.atEnd(kSourceFile)) break;
    console.at(230);
    // Bytes that only need appending go in runs; the others one at a time.
    if (const std::size_t taken = builder.acceptRun(console.bytesAhead(kSourceFile)); taken != 0) {
      console.skip(kSourceFile, taken);
    } else {
      builder.acceptByte(console.readByte(kSourceFile));
    }
  }
  builder.finishSource();

  console.at(440);
  console.printEnd(kScreen);
  console.printString(kScreen, "Total lines ", End::Semicolon);
  console.printInteger(kScreen, builder.lineCount(), End::Statement);
  console.at(450);
  console.printString(kScreen, "Program ", End::Semicolon);
  console.printString(kScreen, sourceName, End::Semicolon);
  console.printString(kScreen, " has been edited and placed in file ", End::Semicolon);
  console.printString(kScreen, outputName, End::Statement);

  console.at(460);
  console.endRun();
}

int runProgram(Console& console, void (*titleScreen)(Console&)) {
  try {
    if (titleScreen != nullptr) titleScreen(console);
    runDriver(console);
  } catch (const RunEnd& end) {
    return console.conclude(end);
  }
}

}  // namespace tarnova
