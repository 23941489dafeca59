/*
 * Checks how a line typed at the keyboard becomes the value of an answer, or is turned down so
 * that it has to be asked again. The table pairs each line with the value expected, and one
 * parameterized test runs answerValue over it. Blanks and tabs before the value are dropped, but
 * after it only blanks are, so a trailing tab stays. A comma outside quotes spoils the line, while
 * quotes protect commas and blanks within them.
 */
#include "console/answer_value.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/fixtures.h"

namespace tarnova {
namespace {

struct AnswerCase {
  std::string line;
  std::optional<std::string> value;  // nothing: "?Redo from start"
};

// Names the case in test names and failure messages.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << "[" << testing::escaped(c.line) << "]"; }

class AnswerValues : public ::testing::TestWithParam<AnswerCase> {};

// An empty answer and a refused one are different results: "" equals only a present, empty value,
// and nothing equals only nothing. A quote counts as an opening one only at the start of the
// value, so A"B" is kept as typed. After a closing quote only blanks may follow; a letter, a comma
// or a tab makes the line malformed. Without a closing quote the value runs to the end, blanks
// included.
TEST_P(AnswerValues, FollowTheValueRules) {
  EXPECT_EQ(answerValue(GetParam().line), GetParam().value) << "line [" << GetParam().line << "]";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerValues,
    ::testing::Values(AnswerCase{"PROG", "PROG"},
                      AnswerCase{"", ""},
                      AnswerCase{"   ", ""},
                      AnswerCase{" \t  prog.bas", "prog.bas"},
                      AnswerCase{"Mixed Case  ", "Mixed Case"},
                      AnswerCase{"trailing tab\t", "trailing tab\t"},
                      AnswerCase{"A,B", std::nullopt},
                      AnswerCase{"AB,", std::nullopt},
                      AnswerCase{",", std::nullopt},
                      AnswerCase{"\"A,B\"", "A,B"},
                      AnswerCase{"  \" spaced \"   ", " spaced "},
                      AnswerCase{"\"unclosed, to the end  ", "unclosed, to the end  "},
                      AnswerCase{"\"\"", ""},
                      AnswerCase{"\"A\"B", std::nullopt},
                      AnswerCase{"\"A\",B", std::nullopt},
                      AnswerCase{"\"A\"\t", std::nullopt},
                      AnswerCase{"A\"B\"", "A\"B\""}));
// clang-format on

}  // namespace
}  // namespace tarnova
