#pragma once
// The line builder: takes the source one byte at a time, builds each program
// line, and whenever a line reaches column 79 of a screen row inserts blanks
// after the nearest break-permitting byte outside string literals, so that the
// rest of the line continues on the next row under its first statement
// column. Finished lines go to file 2 and are echoed on the screen.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "wrapper/break_class_table.h"

namespace tarnova {

struct WrapState {
  std::string lineBuffer;
  std::int16_t column = 1;
  std::int16_t indentColumn = 0;
  std::int16_t indentSeen = 0;
  std::int16_t inString = 0;
  std::int16_t breakCount = 0;
  /// Wide, so that sources of more than 32767 lines are counted right.
  std::int64_t lineCount = 0;
};

class LineBuilder {
 public:
  static constexpr int kRowWidth = 80;

  LineBuilder(Console& console, BreakClassTable table);

  /// Statements 190 to 210.
  void startWrapState();
  /// Statements 230 to 430.
  void acceptByte(std::uint8_t c);
  /// Takes, in one step, the leading bytes of `bytes` that acceptByte would
  /// only append (statements 230 to 270): none is a line feed, none brings
  /// `column` to a multiple of 80 and all fit in the string storage. Returns
  /// how many it took, possibly none; the byte after them goes to acceptByte.
  std::size_t acceptRun(std::string_view bytes);
  /// The source has ended: a last line without a line feed is finished like
  /// any other, so no program line is lost.
  void finishSource();

  const WrapState& state() const { return state_; }
  std::int64_t lineCount() const { return state_.lineCount; }

 private:
  /// Statements 280 to 370.
  void breakLine();
  /// Statements 390 to 420; `echoLength` leaves out the line feed if any.
  void finishLine(std::size_t echoLength);

  Console& console_;
  const BreakClassTable table_;
  WrapState state_;
};

}  // namespace tarnova
