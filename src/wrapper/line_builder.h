#pragma once
// The line builder: takes the source one byte at a time, builds each program
// line, and whenever a line reaches column 79 of a screen row inserts blanks
// after the nearest break-permitting byte outside string literals, so that the
// rest of the line continues on the next row under its first statement
// column (the rule is wrapper/line_rule.h). Finished lines go to file 2 and
// are echoed on the screen.
//
// Rows are 80 columns wide in the dialogue; the command line may choose
// another width N, and then every 80 of the rule is N and every 79 is N - 1.

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "wrapper/break_class_table.h"
#include "wrapper/line_batch.h"
#include "wrapper/line_rule.h"

namespace tarnova {

/// What the line builder tells whoever edits programs by path (the command
/// line); the dialogue does not listen.
class LineListener {
 public:
  virtual ~LineListener() = default;
  /// The line being built got its first run of blanks.
  virtual void lineWrapped() {}
  /// A line was printed to file 2: `length` bytes as edited, its line end
  /// not counted.
  virtual void lineWritten(std::size_t /*length*/) {}
  /// Reading characters: the line being built (currentLine()) holds bytes
  /// that are no UTF-8 character, which count one column each. Told once
  /// per line, before the line is written.
  virtual void lineHeldInvalidCharacters() {}
};

class LineBuilder {
 public:
  /// The dialogue's rows.
  static constexpr int kRowWidth = 80;
  /// The widths the command line may choose.
  static constexpr int kNarrowest = 20;
  static constexpr int kWidest = 250;

  LineBuilder(Console& console, BreakClassTable table, int width = kRowWidth);

  /// Statements 190 to 210.
  void startWrapState();
  /// Statements 230 to 430.
  void acceptByte(std::uint8_t c) {
    if (rule_.acceptByte(c) == Rule::Step::LineFeed) finishLine(rule_.state().lineBuffer.size() - 1);
  }
  /// Takes, in one step, the leading bytes of `bytes` that acceptByte would
  /// only append (statements 230 to 270): none is a line feed, none brings
  /// `column` to a multiple of 80 and all fit in the string storage. Returns
  /// how many it took, possibly none; the byte after them goes to acceptByte.
  std::size_t acceptRun(std::string_view bytes);
  /// Takes the bytes of `bytes` up to and including its first line feed, as
  /// acceptRun and acceptByte would take them one after the other; true when
  /// a line feed was taken (the line is finished). `taken` says how many
  /// bytes were taken, the one an ending came at included.
  bool acceptLine(std::string_view bytes, std::size_t& taken);
  /// The source has ended: a last line without a line feed is finished like
  /// any other, so no program line is lost.
  void finishSource();

  /// Whether lines are read as UTF-8 characters (true: the command line's
  /// plain form, once it has found a line of valid UTF-8 with a byte past
  /// ASCII) or as bytes (false: the dialogue and the classic form, and the
  /// start of every run). Takes effect at once when no byte of the line
  /// being built has come yet, else at the start of the next line. How the
  /// rule reads characters: wrapper/line_rule.h.
  void readCharacters(bool on) { rule_.readCharacters(on); }
  bool readingCharacters() const { return rule_.readingCharacters(); }

  /// Whether whole lines edited apart (LineBatch) may be handed over now:
  /// between two lines after the first, reading bytes, in a run whose
  /// screen keeps nothing (no line is echoed).
  bool takesBatch() const {
    return rule_.state().lineBuffer.empty() && rule_.state().lineCount > 0 && !rule_.readingCharacters() &&
           console_.worksWithoutScreen();
  }
  /// What a LineBatch needs to edit lines as this builder does.
  LineBatch::Setup batchSetup(std::size_t longestWritten) const;
  /// Takes the lines `from` to `to` of `batch`, none of them left to the
  /// builder, as if they had come one after the other: written to file 2,
  /// counted and told to the listener. Only when takesBatch().
  void takeBatch(const LineBatch& batch, std::size_t from, std::size_t to);

  /// The command line's check goes on after a line that cannot be edited:
  /// that line is counted and dropped, and the next starts afresh.
  void abandonLine();
  void listen(LineListener* listener) { listener_ = listener; }

  const WrapState& state() const { return rule_.state(); }
  std::int64_t lineCount() const { return rule_.state().lineCount; }
  /// The line now being built, counting from 1.
  std::int64_t currentLine() const { return rule_.state().lineCount + 1; }
  /// The number the line being built starts with, after any blanks, if it
  /// starts with one to nine digits.
  std::optional<long> programLineNumber() const;
  int width() const { return rule_.width(); }
  /// See LineRule::dialogueTable.
  bool dialogueTable() const { return rule_.dialogueTable(); }

 private:
  // The rule's statements, string storage and failures are the console's:
  // a failure ends the run, so none of these returns false.
  class ConsoleHost {
   public:
    ConsoleHost(Console& console, LineListener*& listener) : console_(console), listener_(listener) {}
    void setStatement(int statement) { console_.setStatement(statement); }
    static bool checkConcatenation(std::size_t resultLength) {
      StringBudget::checkConcatenation(resultLength);
      return true;
    }
    template <typename... Lengths>
    bool fits(Lengths... lengths) const {
      return console_.stringBudget().fits(lengths...);
    }
    template <typename... Lengths>
    bool require(Lengths... lengths) {
      console_.stringBudget().require(lengths...);
      return true;
    }
    [[noreturn]] void stop() { console_.stopRun(); }
    [[noreturn]] void cannotPlace() { console_.fail(ErrorCode::IllegalFunctionCall, Cause::RowsCannotBePlaced); }
    void wrapped() {
      if (listener_ != nullptr) listener_->lineWrapped();
    }
    void invalidCharacters() {
      if (listener_ != nullptr) listener_->lineHeldInvalidCharacters();
    }

   private:
    Console& console_;
    LineListener*& listener_;
  };
  using Rule = LineRule<ConsoleHost>;

  /// Statements 390 to 420; `echoLength` leaves out the line feed if any.
  void finishLine(std::size_t echoLength);
  /// Resets the state for the next line (statements 410 and 420).
  void startNextLine();

  Console& console_;
  LineListener* listener_ = nullptr;
  BreakClassTable table_;
  Rule rule_;
};

}  // namespace tarnova
