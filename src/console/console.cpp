#include "console/console.h"

#include <vector>

#include "console/answer_value.h"
#include "console/file_name.h"
#include "console/line_editor.h"

namespace tarnova {

namespace {
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::size_t kLongItem = 256;
}  // namespace

Console::Console(Screen& screen, Keyboard& keyboard, HostFiles& host)
    : screen_(screen), keyboard_(keyboard), reader_(&host), writer_(host) {}

Console::Console(Screen& screen, Keyboard& keyboard, HostWriter& writer)
    : screen_(screen), keyboard_(keyboard), reader_(nullptr), writer_(writer) {}

void Console::locate(int row, int column) {
  if (row < 1 || row > Screen::kRows || column < 1 || column > Screen::kColumns) {
    fail(ErrorCode::IllegalFunctionCall);
  }
  screen_.locate(row, column);
}

// Ctrl-C while the program works is the break key as much as while an
// answer is typed: the report says the output is partial.
void Console::endBySignal() { throw RunEnd::forSignal(interrupts::pending()); }

SequentialFile& Console::outputChannel(int number) {
  SequentialFile& f = file(number);
  if (f.direction() != SequentialFile::Direction::Output) fail(ErrorCode::BadFileMode);
  return f;
}

void Console::printString(int channel, std::string_view bytes, End end) {
  if (channel == kScreen) {
    if (withoutScreen_) return;
    // The fit rule: an item that does not fit the rest of the row starts a
    // new one, unless the cursor is already at the start of a row.
    const std::size_t used = static_cast<std::size_t>(screen_.column() - 1);
    if (used != 0 && (bytes.size() >= kLongItem || bytes.size() > Screen::kColumns - used)) {
      screen_.put(kCarriageReturn);
    }
    show(bytes);
    if (end == End::Statement) screen_.put(kCarriageReturn);
    return;
  }
  outputChannel(channel).print(bytes, end == End::Statement);
}

void Console::printInteger(int channel, std::int64_t value, End end) {
  std::string text = value < 0 ? "-" : " ";
  // Digits of the magnitude, computed without negating the most negative value.
  std::string digits;
  do {
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  } while (value != 0);
  text += digits;
  text += ' ';
  printString(channel, text, end);
}

void Console::printEnd(int channel) { printString(channel, {}, End::Statement); }

void Console::show(std::string_view bytes) {
  if (!withoutScreen_) screen_.write(bytes);
}

std::string Console::askString() {
  for (;;) {
    show("? ");
    LineEditor editor(screen_);
    const std::string line = editor.read(keyboard_);
    if (std::optional<std::string> value = answerValue(line)) return *value;
    show("?Redo from start\r");
  }
}

void Console::openInput(int number, std::string_view name) {
  const std::optional<FileName> parsed = parseFileName(name);
  if (!parsed || number < kSourceFile || number > kOutputFile) fail(ErrorCode::BadFileNumber);
  if (files_[number - 1]) fail(ErrorCode::FileAlreadyOpen);
  // A run without a host to read from has no file to open.
  if (reader_ == nullptr) fail(ErrorCode::FileNotFound);
  files_[number - 1].emplace(SequentialFile::openInput(*reader_, *parsed));
}

void Console::openOutput(int number, std::string_view name) {
  const std::optional<FileName> parsed = parseFileName(name);
  if (!parsed || number < kSourceFile || number > kOutputFile) fail(ErrorCode::BadFileNumber);
  // Checked before anything is created or replaced, so an open file (the
  // source above all) is never truncated, however its name is spelled; the
  // host checks again on the file it opens, in case the name changed since.
  std::vector<HostHandle> openHandles;
  for (const auto& open : files_) {
    if (!open) continue;
    if (open->refersTo(*parsed)) fail(ErrorCode::FileAlreadyOpen);
    if (const auto handle = open->diskHandle()) openHandles.push_back(*handle);
  }
  files_[number - 1].emplace(SequentialFile::openOutput(writer_, screen_, *parsed, openHandles));
}

void Console::openOutputAtPath(int number, const std::string& path, SequentialFile::Form form) {
  if (number < kSourceFile || number > kOutputFile) fail(ErrorCode::BadFileNumber);
  if (files_[number - 1]) fail(ErrorCode::FileAlreadyOpen);
  files_[number - 1].emplace(SequentialFile::createAtPath(writer_, path, form));
}

void Console::endRun() { throw RunEnd::complete(); }
void Console::stopRun() { throw RunEnd::stop(); }
void Console::fail(ErrorCode code, Cause cause) { throw RunEnd::failure(code, cause); }

void Console::showFailure(std::string_view message) {
  show("\r");
  show(message);
  show(" in line ");
  show(std::to_string(statement_));
  show("\r\r");
}

std::optional<RunEnd> Console::closeAll(bool keep) {
  std::optional<RunEnd> firstFailure;
  for (auto& open : files_) {
    if (!open) continue;
    try {
      if (!keep && open->direction() == SequentialFile::Direction::Output) {
        open->discard();
      } else {
        open->close();
      }
    } catch (const RunEnd& end) {
      if (!firstFailure) firstFailure = end;
    }
  }
  return firstFailure;
}

int Console::conclude(const RunEnd& end) {
  screen_.setCursorVisible(false);
  switch (end.kind) {
    case RunEnd::Kind::Complete:
      show("\r");
      break;
    case RunEnd::Kind::Failure:
      showFailure(errorMessage(*end.code));
      break;
    case RunEnd::Kind::Stop:
      showFailure("STOP");
      break;
    case RunEnd::Kind::Break:
      show("\r*Break*\r");
      break;
    case RunEnd::Kind::Signal:
      break;
  }
  outcome_ = end;
  // A file that cannot be closed properly (the output without its end mark)
  // is one more report, with the same statement number, whatever the run
  // ended with; only a run that had completed ends by it.
  if (const std::optional<RunEnd> closing = closeAll(!withoutScreen_ || end.kind == RunEnd::Kind::Complete)) {
    if (closing->code) showFailure(errorMessage(*closing->code));
    if (end.kind == RunEnd::Kind::Complete) outcome_ = *closing;
  }
  screen_.display().finish(screen_);
  return exitStatus(outcome_);
}

}  // namespace tarnova
