/*
 * Checks the line numbers of a BASIC program as its lines arrive. feed compares each line's number
 * with the one before, marks it in a bitset and has scanJumps look for keywords that name lines.
 * jumpTargets reads the numbers after such a keyword, and target keeps those not yet marked as
 * pending jumps. finish tests these again once every line has been fed, then clears the state for
 * the next program. Lines must come in source order, because the order check and the pending list
 * both rely on it.
 */
#include "cli/lint.h"

#include "cli/basic_keywords.h"

namespace tarnova::cli {

// ---- The lint ----

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Line numbers this long or shorter fit a long, and are the program line of
// the command line's reports.
constexpr std::size_t kMostDigits = 9;

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// A number's digits without its leading zeros ("0" for zero).
std::string_view significant(std::string_view digits) {
  // The view must hold at least one digit, or size() - 1 would wrap; callers come here only after
  // isDigit. "00100" becomes "100" and "000" becomes "0".
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

// Significant digits, at most kMostDigits of them.
long valueOf(std::string_view digits) {
  // Nine digits give at most 999999999, which even a 32-bit long holds, so the loop needs no
  // overflow check.
  long value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Takes significant digits. Six or more are past 65529 whatever they are, and testing the length
// first keeps valueOf from numbers too long for it. "65530" has five digits and is decided by its
// value.
bool pastLargest(std::string_view digits) {
  return digits.size() > 5 || valueOf(digits) > static_cast<long>(kLargestLineNumber);
}

// Compares significant digits as the numbers they are.
int compareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger, so "99" sorts before "100"; at equal
  // length the order of the characters is the order of the numbers. This works for any length,
  // with no conversion.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// A number followed by one of these is part of an expression (GOTO 100+N*10),
// which is no line number to check.
bool continuesExpression(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '\\' || c == '^' || c == '.';
}

// A literal that is never closed runs to the end of the text, so the callers' loops end there.
std::size_t afterQuote(std::string_view text, std::size_t quote) {
  const std::size_t close = text.find('"', quote + 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

// Where a DATA statement's items end: at the next colon outside quotation marks.
std::size_t afterData(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != ':') at = text[at] == '"' ? afterQuote(text, at) : at + 1;
  return at;
}

// The pointer must point into the basicKeywords() table, as the index is its distance from the
// first entry.
std::size_t indexOf(const Keyword* keyword) { return static_cast<std::size_t>(keyword - basicKeywords().data()); }

// What the ON that begins a statement said so far.
enum class On : std::uint8_t { None, List, Error, Event };

// The roles scanJumps looks for at every position. On is added only at a statement's start, and
// OnError and OnEvent are looked for only right after an ON.
constexpr KeywordRoles kAnywhere = roles(KeywordRole::Goto) | roles(KeywordRole::Gosub) | roles(KeywordRole::Branch) |
                                   roles(KeywordRole::OptionalLine) | roles(KeywordRole::Resume) |
                                   roles(KeywordRole::Remark) | roles(KeywordRole::Data) |
                                   roles(KeywordRole::LineArguments);

}  // namespace

bool LineNumberLint::feed(std::string_view bytes, std::int64_t line, const LintSink& sink) {
  found_.clear();
  line_ = line;
  programLine_.reset();
  std::string_view text = bytes;
  // Left in place, the mark would stand where the first digit is expected, and the line would be
  // reported as having no number.
  if (first_ && text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  first_ = false;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  const std::size_t start = skipBlanks(text, 0);
  if (start == text.size()) return true;  // empty or blank: no program line
  if (!isDigit(text[start])) {
    // Not looked into further: its jumps would be guesses.
    found_.push_back({line_, std::nullopt, LintMessages::noLineNumber()});
  } else {
    const std::size_t end = skipDigits(text, start);
    const std::string_view digits = significant(text.substr(start, end - start));
    // A longer number leaves programLine_ empty, and the message itself then carries the digits.
    if (digits.size() <= kMostDigits) programLine_ = valueOf(digits);
    const bool past = pastLargest(digits);
    if (past) {
      found_.push_back(
          {line_, programLine_,
           programLine_ ? LintMessages::pastLargest() : LintMessages::pastLargest(LintMessages::shownNumber(digits))});
    }
    if (any_) {
      const int order = compareNumbers(digits, before_);
      if (order == 0) found_.push_back({line_, programLine_, LintMessages::sameAsBefore()});
      if (order < 0) {
        found_.push_back({line_, programLine_, LintMessages::outOfOrder(LintMessages::shownNumber(before_))});
      }
    }
    // The number is kept even when it was out of order: after 10, 30, 20, 25 only the 20 is
    // reported, since 25 is compared with 20.
    before_.assign(digits);
    any_ = true;
    // A number not past the largest has at most five digits, so programLine_ is set and the index
    // is within the bitset. Marking it before the scan lets 100 GOTO 100 find its own line.
    if (!past) numbers_.set(static_cast<std::size_t>(*programLine_));
    scanJumps(text, end);
  }
  for (const LintProblem& problem : found_) {
    if (!sink(problem)) return false;
  }
  return true;
}

void LineNumberLint::scanJumps(std::string_view text, std::size_t from) {
  bool statementStart = true;
  On on = On::None;
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // The literal is passed over whole, so that keywords and colons inside it are not taken for
      // code.
      i = afterQuote(text, i);
      statementStart = false;
      continue;
    }
    if (c == ':') {
      ++i;
      statementStart = true;
      on = On::None;
      continue;
    }
    if (isBlank(c)) {
      // statementStart stays as it is, so an ON after ": " still begins a statement.
      ++i;
      continue;
    }
    // ON takes a list only where it begins a statement: elsewhere (DONE,
    // MONEY) it is a name's letters.
    const KeywordMatch match = matchKeyword(text, i, kAnywhere | (statementStart ? roles(KeywordRole::On) : 0));
    if (match.keyword == nullptr) {
      ++i;
      statementStart = false;
      continue;
    }
    i += match.length;
    statementStart = false;
    const std::size_t keyword = indexOf(match.keyword);
    switch (match.keyword->role) {
      case KeywordRole::Goto:
      case KeywordRole::Gosub: {
        const bool isGoto = match.keyword->role == KeywordRole::Goto;
        if (on == On::None) {
          i = jumpTargets(text, i, keyword, LintMessages::Plain, false, false);
        } else if (on == On::Error && isGoto) {
          i = jumpTargets(text, i, keyword, LintMessages::OnError, false, true);
        } else {
          // A trap's GOSUB 0 turns the trap off.
          i = jumpTargets(text, i, keyword, LintMessages::OnList, on == On::List, on == On::Event && !isGoto);
        }
        on = On::None;
        break;
      }
      case KeywordRole::Branch: {
        on = On::None;
        const std::size_t next = skipBlanks(text, i);
        // THEN 100 is a jump, while THEN PRINT begins a new statement, in which an ON may come
        // first.
        if (next < text.size() && isDigit(text[next])) {
          i = jumpTargets(text, next, keyword, LintMessages::Plain, false, false);
        } else {
          i = next;
          statementStart = true;
        }
        break;
      }
      case KeywordRole::OptionalLine:
        i = jumpTargets(text, i, keyword, LintMessages::Plain, false, false);
        break;
      case KeywordRole::Resume:
        i = jumpTargets(text, i, keyword, LintMessages::Plain, false, true);
        break;
      case KeywordRole::On: {
        // A list is assumed until ERROR or an event's word follows: ON X GOTO 10,20 stays List,
        // and both numbers are read at the GOTO.
        on = On::List;
        const std::size_t next = skipBlanks(text, i);
        const KeywordMatch what = matchKeyword(text, next, roles(KeywordRole::OnError) | roles(KeywordRole::OnEvent));
        if (what.keyword != nullptr) {
          on = what.keyword->role == KeywordRole::OnError ? On::Error : On::Event;
          i = next + what.length;
        }
        break;
      }
      case KeywordRole::Remark:
        // A remark runs to the end of the line, colons included.
        return;
      case KeywordRole::Data:
        // The scan goes on at the colon itself, whose branch above then begins a new statement.
        i = afterData(text, i);
        break;
      case KeywordRole::OnError:
      case KeywordRole::OnEvent:
      case KeywordRole::LineArguments:
        break;
    }
  }
}

std::size_t LineNumberLint::jumpTargets(std::string_view text, std::size_t at, std::size_t keyword,
                                        LintMessages::JumpContext context, bool list, bool zeroIsNone) {
  std::size_t i = skipBlanks(text, at);
  for (;;) {
    // With no digit here, as in GOTO X or a bare RESUME, nothing is recorded and the scan goes on
    // from this place.
    if (i < text.size() && isDigit(text[i])) {
      const std::size_t end = skipDigits(text, i);
      const std::size_t after = skipBlanks(text, end);
      if (after < text.size() && continuesExpression(text[after])) return end;
      const std::string_view digits = significant(text.substr(i, end - i));
      if (!(zeroIsNone && digits == "0")) target(digits, keyword, context);
      i = after;
    }
    // An empty item (ON X GOTO 100,,300) is passed over.
    if (!list || i >= text.size() || text[i] != ',') return i;
    i = skipBlanks(text, i + 1);
  }
}

void LineNumberLint::target(std::string_view digits, std::size_t keyword, LintMessages::JumpContext context) {
  if (pastLargest(digits)) {
    found_.push_back({line_, programLine_,
                      LintMessages::targetPastLargest(basicKeywords()[keyword].spelling, context,
                                                      LintMessages::shownNumber(digits))});
    return;
  }
  // pastLargest has let through at most 65529, which fits 16 bits.
  const auto number = static_cast<std::uint16_t>(valueOf(digits));
  if (numbers_.test(number)) return;  // a line before this one has it
  pending_.push_back({line_, programLine_ ? static_cast<std::int32_t>(*programLine_) : -1, number,
                      static_cast<std::uint8_t>(keyword), context});
}

bool LineNumberLint::finish(const LintSink& sink) {
  bool going = true;
  for (const Jump& jump : pending_) {
    if (numbers_.test(jump.target)) continue;
    const LintProblem problem{
        jump.line, jump.programLine < 0 ? std::nullopt : std::optional<long>(jump.programLine),
        LintMessages::noSuchLine(basicKeywords()[jump.keyword].spelling, jump.context, std::to_string(jump.target))};
    if (!sink(problem)) {
      going = false;
      // Leaving the loop rather than returning lets the reset below run even when the sink stops.
      break;
    }
  }
  numbers_.reset();
  pending_ = {};
  before_.clear();
  any_ = false;
  first_ = true;
  return going;
}

}  // namespace tarnova::cli
