#pragma once
// Whole lines edited apart from the line builder, by the same rule and on
// the same terms: the command line gives a large source's lines to several
// of these at once, and the builder then takes what they made
// (LineBuilder::takeBatch) as if it had edited those lines itself. A line
// the rule gives up, or one the builder's listener must hear of while it is
// being built, is not edited here: it is left, marked, for the builder to
// edit in its turn, with its report.
//
// Every line is edited as a line after the first of a source, read as
// bytes: the builder hands over nothing else.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/string_budget.h"
#include "wrapper/break_class_table.h"

namespace tarnova {

class LineBatch {
 public:
  /// What the builder's own edit of a line depends on.
  struct Setup {
    BreakClassTable table;
    int width = 80;
    StringBudget budget;
    /// What file 2 puts after each line it is given.
    std::string_view statementEnd;
    /// A line longer than this as edited (its line end not counted) is left
    /// to the builder, whose listener warns of it; 0: no such line.
    std::size_t longestWritten = 0;
  };

  struct Line {
    std::size_t sourceEnd;  // past its line feed, in the bytes edited
    std::size_t outputEnd;  // past it and its statement end, in output()
    std::size_t length;     // as edited, its line end not counted
    bool wrapped;           // it got blanks
    bool left;              // not edited here: the builder edits it
  };

  explicit LineBatch(const Setup& setup) : setup_(setup) {}

  /// Edits each line of `bytes`, which end in line feeds; bytes after the
  /// last line feed are left, as one line. What was made before is dropped.
  void edit(std::string_view bytes);

  const std::vector<Line>& lines() const { return lines_; }
  /// The lines as file 2 gets them, each with its statement end; a line left
  /// to the builder has nothing here.
  std::string_view output() const { return output_; }

 private:
  Setup setup_;
  std::vector<Line> lines_;
  std::string output_;
};

}  // namespace tarnova
