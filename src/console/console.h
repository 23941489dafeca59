#pragma once
// The console and file services the line wrapper runs on: print statements
// to the screen or a file, the keyboard answer, the two sequential files, the
// string storage, the current statement number, and the one path by which
// every run ends.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/host_files.h"
#include "console/interrupts.h"
#include "console/keyboard.h"
#include "console/run_end.h"
#include "console/screen.h"
#include "console/sequential_file.h"
#include "console/string_budget.h"

namespace tarnova {

/// How a print item ends: ";" (nothing follows) or the end of the statement.
enum class End { Semicolon, Statement };

class Console {
 public:
  /// Channel number of the screen.
  static constexpr int kScreen = 0;
  /// The run's two files, the only numbers a file can have: the source is
  /// read as file 1 and the output written as file 2.
  static constexpr int kSourceFile = 1;
  static constexpr int kOutputFile = 2;

  Console(Screen& screen, Keyboard& keyboard, HostFiles& host);
  /// A run that reads its source itself and only writes through the host
  /// (the command line): it opens no input file.
  Console(Screen& screen, Keyboard& keyboard, HostWriter& writer);

  /// Names the statement now being carried out; failure reports quote it.
  void setStatement(int statement) { statement_ = statement; }
  int statement() const { return statement_; }

  Screen& screen() { return screen_; }
  StringBudget& stringBudget() { return strings_; }

  void clearScreen() { screen_.clear(); }
  /// Fails with code 5 outside rows 1-25 and columns 1-80.
  void locate(int row, int column);
  void pause(int count) { screen_.display().pause(screen_, count); }
  /// Called in every loop of the run: ends it when a signal asked for that,
  /// and lets the display catch up now and then.
  void poll() {
    if (interrupts::pending() != 0) endBySignal();
    if (++polls_ % kPollsPerTick == 0) screen_.display().tick(screen_);
  }

  /// One string item on a channel; on the screen the fit rule may start a new
  /// row first.
  void printString(int channel, std::string_view text, End end);
  /// What a print statement that ends with an item puts after it on a
  /// channel that is open.
  std::string_view statementEnd(int channel) { return outputChannel(channel).statementEnd(); }
  /// A sign (blank or "-"), the digits and one blank.
  void printInteger(int channel, std::int64_t value, End end);
  /// A print statement without items: only the statement end.
  void printEnd(int channel);

  /// "? ", a typed line, and its value; a malformed answer is asked again.
  std::string askString();
  /// Nothing more will be asked: keys typed from now on are left alone.
  void noMoreAnswers() { keyboard_.stopReading(); }

  void openInput(int number, std::string_view name);
  void openOutput(int number, std::string_view name);
  /// Opens the output the host knows by `path`, none of the dialogue's name
  /// rules applied (the command line's paths).
  void openOutputAtPath(int number, const std::string& path, SequentialFile::Form form);

  /// For the command line, which has no screen: nothing printed to the
  /// screen is kept, and an ending other than completion gives the output up
  /// (SequentialFile::discard) instead of closing it with what it has.
  void workWithoutScreen() { withoutScreen_ = true; }
  bool worksWithoutScreen() const { return withoutScreen_; }
  bool atEnd(int number) { return inputFile(number).atEnd(); }
  /// Only called after atEnd() said a byte is there.
  std::uint8_t readByte(int number) { return inputFile(number).readByte(); }
  /// Several bytes at once: those readByte would give next from the current
  /// record (see SequentialFile::bytesAhead), and then taking `count` of them.
  std::string_view bytesAhead(int number) { return inputFile(number).bytesAhead(); }
  void skip(int number, std::size_t count) { inputFile(number).skip(count); }
  /// What an output file holds of whole print statements goes to the host
  /// now (see SequentialFile::flush).
  void flush(int number) { outputChannel(number).flush(); }
  /// An input file's first bytes (see SequentialFile::opening); none for a
  /// device.
  std::string_view opening(int number) { return inputFile(number).opening(); }

  [[noreturn]] void endRun();
  [[noreturn]] void stopRun();
  [[noreturn]] void fail(ErrorCode code, Cause cause = Cause::Unspecified);

  /// The single ending path: writes the report of `end`, closes every file
  /// (the output gets its end mark), shows the final screen and returns the
  /// exit status.
  int conclude(const RunEnd& end);
  /// How the run ended, once concluded: `end`, or the failure of a close
  /// that came after a completed run.
  const RunEnd& outcome() const { return outcome_; }

 private:
  SequentialFile& file(int number) {
    if (number < kSourceFile || number > kOutputFile || !files_[number - 1]) fail(ErrorCode::BadFileNumber);
    return *files_[number - 1];
  }
  SequentialFile& inputFile(int number) {
    SequentialFile& f = file(number);
    if (f.direction() != SequentialFile::Direction::Input) fail(ErrorCode::BadFileMode);
    return f;
  }
  /// The file a print statement goes to: open, and open for output.
  SequentialFile& outputChannel(int number);
  [[noreturn]] void endBySignal();
  /// Bytes straight to the screen with the screen byte rules, no fit rule.
  void show(std::string_view bytes);
  void showFailure(std::string_view message);
  /// Closes every open file (with `keep` false, gives the output files up);
  /// gives the first close that failed.
  std::optional<RunEnd> closeAll(bool keep);

  Screen& screen_;
  Keyboard& keyboard_;
  HostReader* reader_;  // none for a run that reads no file
  HostWriter& writer_;
  StringBudget strings_;
  std::array<std::optional<SequentialFile>, kOutputFile> files_;
  int statement_ = 0;
  RunEnd outcome_ = RunEnd::complete();
  bool withoutScreen_ = false;  // the command line's runs
  static constexpr unsigned kPollsPerTick = 1024;
  unsigned polls_ = 0;
};

}  // namespace tarnova
