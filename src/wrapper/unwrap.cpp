#include "wrapper/unwrap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "console/string_budget.h"
#include "wrapper/apart_host.h"
#include "wrapper/break_class_table.h"
#include "wrapper/line_rule.h"
#include "wrapper/utf8.h"

namespace tarnova::unwrap {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';

// A line is only tried: the command line's string storage (no file names
// kept), and a failure only marks the line as one that cannot be edited.
using Rule = LineRule<ApartHost>;

const BreakClassTable& breakTable() {
  static const BreakClassTable table = fillBreakClassTable();
  return table;
}

void startLine(Rule& rule, const EditedAt& at) {
  rule.readCharacters(at.characters);
  rule.startLine(at.firstLine);
}

std::optional<std::string> editWith(Rule& rule, std::string_view line, const EditedAt& at) {
  startLine(rule, at);
  if (!feedApart(rule, line) || !rule.endLine()) return std::nullopt;
  return std::string(rule.state().lineBuffer.whole());
}

// The search for the shortest line whose edit is `edited` (see unwrap.h).
class Search {
 public:
  /// What a search is for: the shortest line, whether there is a shorter
  /// one at all, or the shortest line that looks edited (its blank runs
  /// end where an edit's would: at N x j + indent column for each row j).
  enum class Goal { Shortest, AnyShorter, Aligned };

  /// `budget`: how many bytes the search may give to the rule in all (0: no
  /// limit); past it, the search finds nothing.
  Search(std::string_view edited, const EditedAt& at, Goal goal, std::size_t budget = 0)
      : e_(edited), at_(at), goal_(goal), budget_(budget), rule_(ApartHost(), breakTable(), at.width) {
    const std::size_t n = e_.size();
    const auto none = static_cast<Offset>(n);
    runEnd_.assign(n + 1, 0);
    blankEnd_.assign(n + 1, none);
    fewest_.assign(n + 1, 0);
    nextRun_.assign(n + 1, none);
    // Blank runs outside literals, as the edit sees literals: by the
    // quotation marks before each byte (blanks are none). The fewest bytes a
    // line can keep of e_[i..] are all but the blanks of those runs.
    std::vector<bool> removable(n, false);
    bool odd = false;
    for (std::size_t i = 0; i < n;) {
      if (e_[i] == kBlank && !odd) {
        std::size_t end = i;
        while (end < n && e_[end] == kBlank) removable[end++] = true;
        runEnd_[i] = static_cast<Offset>(end);
        i = end;
        continue;
      }
      odd ^= e_[i] == kQuote;
      ++i;
    }
    for (std::size_t i = n; i-- > 0;) {
      blankEnd_[i] = e_[i] == kBlank ? blankEnd_[i + 1] : static_cast<Offset>(i);
      nextRun_[i] = runEnd_[i] != 0 ? static_cast<Offset>(i) : nextRun_[i + 1];
      fewest_[i] = static_cast<Offset>(fewest_[i + 1] + (removable[i] ? 0 : 1));
    }
  }

  /// The shortest line (of those the goal asks for), or nothing.
  std::optional<std::string> chosen() {
    startLine(rule_, at_);
    if (from(0) == kNone) return std::nullopt;
    return replay();
  }

  /// Whether some line shorter than the edited one edits to it.
  bool anyShorter() {
    startLine(rule_, at_);
    from(0);
    return foundShorter_;
  }

 private:
  static constexpr long kNone = std::numeric_limits<long>::max() / 4;

  // What the search keeps of a place it may come back to.
  struct Place {
    Rule::Point point;
    std::string rest;  // the line's bytes from point.settled on
    std::size_t verified;
    std::size_t tailAt;
    std::size_t tailTo;
    std::size_t given;
    std::size_t made;
    long indent;
    long row;
  };

  Place here() const {
    const Rule::Point p = rule_.point();
    return {p,
            std::string(rule_.state().lineBuffer.from(p.settled)),
            verified_,
            tailAt_,
            tailTo_,
            given_,
            made_.size(),
            indent_,
            row_};
  }
  void back(const Place& place) {
    rule_.goBack(place.point, place.rest);
    verified_ = place.verified;
    tailAt_ = place.tailAt;
    tailTo_ = place.tailTo;
    given_ = place.given;
    made_.resize(place.made);
    indent_ = place.indent;
    row_ = place.row;
  }

  // The edit state that decides what the edit does from a run's start on,
  // when all blanks taken out have been put back (see unwrap.h).
  using Key = std::array<long, 13>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::size_t h = 0;
      for (const long v : key) h = h * 1000003U ^ static_cast<std::size_t>(v);
      return h;
    }
  };
  Key key(std::size_t run) const {
    const Rule::Point p = rule_.point();
    const long n = at_.width;
    const bool seen = p.indentSeen != 0;
    return {static_cast<long>(run), static_cast<long>(p.length - run), seen ? n * p.breakCount + p.indentColumn : -1,
            p.column % n, seen ? 0 : p.column, seen ? 0 : p.breakCount, seen ? 0 : p.indentColumn, p.held, p.heldLead,
            static_cast<long>(p.byteOrderMark),
            // Whether the line looks edited depends on where its bytes fall.
            goal_ == Goal::Aligned ? static_cast<long>(given_) : 0, indent_, row_};
  }
  struct Best {
    long bytes;  // the fewest bytes from the run on, or kNone
    long kept;   // the blanks to keep at the run for them
  };

  // Whether what the rule has made so far can still become the edited line
  // when its first `consumed` bytes have been given or taken out.
  bool fits(std::size_t consumed) {
    const LineBuffer& line = rule_.state().lineBuffer;
    const std::size_t length = line.size();
    const std::size_t settled = rule_.settled();
    if (length > e_.size() || settled > e_.size()) return false;
    // The bytes no later break can move must be the edited line's.
    if (settled > verified_) {
      if (!line.holds(verified_, e_.substr(verified_, settled - verified_))) return false;
      verified_ = settled;
    }
    // Blanks put in after the last byte given, as after a break point that
    // ends the row: the edited line's next bytes must be blanks too.
    if (length >= consumed) return line.holds(consumed, e_.substr(consumed, length - consumed));
    // Blanks taken out and not yet put back: the next break can only put
    // them in where the last one ended, or after a byte no search has
    // looked at yet (reading characters, bytes held when the last break
    // came: its break point may have been before them).
    const std::size_t owed = consumed - length;
    for (std::size_t at = std::max(settled, rule_.point().searchedTo); at <= length; ++at) {
      if (blankEnd_[at] >= at + owed) return true;
    }
    return blankEnd_[settled] >= settled + owed;
  }

  // Gives one byte of the edited line (or a blank kept) to the rule; false
  // when the line can no longer become the edited one.
  bool give(char c, std::size_t consumed) {
    const std::int16_t breaks = rule_.state().breakCount;
    ++given_;
    if (budget_ != 0 && ++spent_ > budget_) return false;
    if (goal_ == Goal::Aligned) made_ += c;
    if (rule_.acceptByte(static_cast<std::uint8_t>(c)) == Rule::Step::Failed) return false;
    return rule_.state().breakCount == breaks || fits(consumed);
  }

  // Gives e_[i, end) as it is; false as give().
  bool copy(std::size_t i, std::size_t end) {
    while (i < end) {
      const std::size_t run = rule_.takeRun(e_.substr(i, end - i));
      given_ += run;
      spent_ += run;
      if (goal_ == Goal::Aligned) made_.append(e_.substr(i, run));
      i += run;
      if (i < end && !give(e_[i], i + 1)) return false;
      if (i < end) ++i;
      // A line that no longer looks edited is given up at once, not at the
      // next run (a long literal may come first).
      if (goal_ == Goal::Aligned && !looksEdited(false)) return false;
    }
    return true;
  }

  // At the start of the run at `run` (or at the line's end, n), the rule's
  // line must be the edited line's first bytes, and it may hold some of
  // the run's blanks already, as its last bytes (a break that ended a row
  // at the byte before put them in). How many; false when the line can no
  // longer become the edited one.
  bool aligned(std::size_t run, std::size_t& ahead) {
    const LineBuffer& line = rule_.state().lineBuffer;
    const std::size_t length = line.size();
    const std::size_t settled = rule_.settled();
    // Blanks taken out before can no longer be put back.
    if (length < run) return false;
    ahead = length - run;
    if (ahead > 0) return settled == length && ahead <= runEnd_[run] - run;
    // The bytes after the last blanks put in were given as they came, but
    // their place in the line is only known now: those not yet compared.
    const std::size_t from = tailAt_ == settled ? std::max(tailTo_, settled) : settled;
    if (!line.holds(from, e_.substr(from, length - from))) return false;
    tailAt_ = settled;
    tailTo_ = length;
    return true;
  }

  // Goal::Aligned: whether the line made up so far still looks edited: the
  // run of blanks an edit puts in at its jth break ends at N x j + indent
  // column (1-based), the indent column being where the line's first blank
  // is (0 or 1 with none in the first row), so a blank stands there. (Its
  // own blanks may follow, after a break point that ended the row.)
  bool looksEdited(bool atEnd) {
    if (goal_ != Goal::Aligned) return true;
    const long n = at_.width;
    const auto made = static_cast<long>(made_.size());
    if (indent_ == kIndentUnknown) {
      const std::size_t blank = made_.find(kBlank);
      if (blank != std::string::npos && static_cast<long>(blank) < n) {
        indent_ = static_cast<long>(blank) + 1;
      } else if (made >= n || atEnd) {
        indent_ = at_.firstLine ? 0 : 1;
      } else {
        return true;
      }
    }
    for (long place = n * row_ + indent_; place <= made; place = n * row_ + indent_) {
      if (made_[static_cast<std::size_t>(place - 1)] != kBlank) return false;
      ++row_;
    }
    return true;
  }

  // Whether a row can end between the run at `run` and the next one, given
  // that `ahead` of its blanks are in already: a break is the only way
  // blanks taken out come back.
  bool rowCanEnd(std::size_t run, std::size_t ahead) const {
    const WrapState& s = rule_.state();
    const std::size_t end = runEnd_[run];
    const std::size_t next = end < e_.size() ? nextRun_[end] : e_.size();
    // Bytes count at least the columns they take; held bytes count later.
    const long columns =
        static_cast<long>(s.column % at_.width) + rule_.point().held + static_cast<long>(next - run - ahead);
    return columns >= at_.width;
  }

  // The fewest bytes a line can have from e_[i] on, the rule standing after
  // the first i bytes were given or taken out; kNone when no line edits to
  // the rest.
  long from(std::size_t i) {
    long bytes = 0;
    const std::size_t n = e_.size();
    while (true) {
      const std::size_t run = nextRun_[i];
      if (!copy(i, run)) return kNone;
      bytes += static_cast<long>(run - i);
      if (run == n) break;
      std::size_t ahead = 0;
      if (!aligned(run, ahead) || !looksEdited(false)) return kNone;
      if (rowCanEnd(run, ahead)) {
        const long rest = decide(run, ahead);
        return rest == kNone ? kNone : bytes + rest;
      }
      i = runEnd_[run];
      if (!copy(run + ahead, i)) return kNone;
      bytes += static_cast<long>(i - run - ahead);
    }
    const std::int16_t breaks = rule_.state().breakCount;
    if (!rule_.endLine()) return kNone;
    if (rule_.state().breakCount != breaks && !fits(n)) return kNone;
    std::size_t ahead = 0;
    if (!fits(n) || !aligned(n, ahead) || !looksEdited(true)) return kNone;
    if (given_ < n) foundShorter_ = true;
    return bytes;
  }

  // The run of blanks at `run`, where a row can end and `ahead` of whose
  // blanks are in already: every count of blanks to keep, fewest first.
  long decide(std::size_t run, std::size_t ahead) {
    const Key k = key(run);
    if (const auto known = memo_.find(k); known != memo_.end()) {
      // A line shorter than the edited one, when blanks were taken out on
      // the way here.
      if (known->second.bytes != kNone && given_ + static_cast<std::size_t>(known->second.bytes) < e_.size()) {
        foundShorter_ = true;
      }
      return known->second.bytes;
    }
    const std::size_t end = runEnd_[run];
    const Place start = here();
    Best best{kNone, -1};
    for (std::size_t kept = 0; kept <= end - run - ahead; ++kept) {
      // The run has no room for more blanks than it has.
      if (kept > 0 && (!give(kBlank, end) || rule_.state().lineBuffer.size() > end)) break;
      // The line's first byte is its own: blanks go in after a byte.
      if (run == 0 && kept == 0) continue;
      if (best.bytes != kNone && static_cast<long>(kept) + long{fewest_[end]} > best.bytes) break;
      const Place place = here();
      const long rest = from(end);
      back(place);
      if (rest != kNone) {
        // Of lines of one length, the one that keeps more blanks at this
        // run, the earliest where they differ. For a line that looks
        // edited, the one that keeps fewer: at a break of the last edit
        // that was no break of the edit before, that one kept its own.
        const long total = static_cast<long>(kept) + rest;
        if (best.bytes == kNone || total < best.bytes || (total == best.bytes && goal_ != Goal::Aligned)) {
          best = {total, static_cast<long>(kept)};
        }
      }
      if (goal_ == Goal::AnyShorter && foundShorter_) break;
    }
    back(start);
    memo_[k] = best;
    return best.bytes;
  }

  // The line the search found, run through the edit afresh.
  std::optional<std::string> replay() {
    budget_ = 0;
    startLine(rule_, at_);
    verified_ = tailAt_ = tailTo_ = given_ = 0;
    made_.clear();
    indent_ = kIndentUnknown;
    row_ = 1;
    std::string line;
    const std::size_t n = e_.size();
    std::size_t i = 0;
    while (i < n) {
      const std::size_t run = nextRun_[i];
      line.append(e_.substr(i, run - i));
      if (!copy(i, run) || run == n) break;
      std::size_t ahead = 0;
      if (!aligned(run, ahead) || !looksEdited(false)) return std::nullopt;
      if (rowCanEnd(run, ahead)) {
        // As the search went: the blanks kept, then the rest taken out.
        const auto chosen = memo_.find(key(run));
        if (chosen == memo_.end() || chosen->second.kept < 0) return std::nullopt;
        const auto kept = static_cast<std::size_t>(chosen->second.kept);
        line.append(kept, kBlank);
        for (std::size_t b = 0; b < kept; ++b) {
          if (!give(kBlank, runEnd_[run])) return std::nullopt;
        }
      } else {
        line.append(runEnd_[run] - run - ahead, kBlank);
        if (!copy(run + ahead, runEnd_[run])) return std::nullopt;
      }
      i = runEnd_[run];
    }
    // The edit is the test: the line must edit to the edited one whole.
    const std::optional<std::string> again = editWith(rule_, line, at_);
    if (!again || *again != e_) return std::nullopt;
    return line;
  }

  std::string_view e_;
  EditedAt at_;
  Goal goal_;
  std::size_t budget_;
  std::size_t spent_ = 0;
  bool foundShorter_ = false;
  // Goal::Aligned: the line made up so far, its indent column, and the
  // next row whose end is to be looked at.
  static constexpr long kIndentUnknown = -1;
  std::string made_;
  long indent_ = kIndentUnknown;
  long row_ = 1;
  Rule rule_;
  // For each place in the edited line: the end of the blank run outside
  // literals that starts there (0: none starts there), the end of the
  // blanks from there on, the fewest bytes a line can keep from there on,
  // and the next run's start. A line is no longer than the longest string
  // (no edit makes a longer one).
  using Offset = std::uint16_t;
  std::vector<Offset> runEnd_;
  std::vector<Offset> blankEnd_;
  std::vector<Offset> fewest_;
  std::vector<Offset> nextRun_;
  // The rule's line is the edited line's up to here; and from tailAt_ (the
  // then settled bytes) to tailTo_.
  std::size_t verified_ = 0;
  std::size_t tailAt_ = 0;
  std::size_t tailTo_ = 0;
  // The bytes of the line being made up, given to the rule so far.
  std::size_t given_ = 0;
  std::unordered_map<Key, Best, KeyHash> memo_;
};

// Whether `word` (capitals) stands at `at`, in either case; ASCII only, as
// the keywords are.
bool startsWord(std::string_view line, std::size_t at, std::string_view word) {
  if (at + word.size() > line.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = line[at + i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where each byte of a program line stands, for text breaks: in a remark,
// in an unquoted DATA item after some of its text, or elsewhere. Keywords
// count where the interpreters find them, crunched text included: REM or
// DATA at the start of a statement (after the line number, a colon, THEN or
// ELSE), an apostrophe anywhere outside literals and DATA.
std::vector<std::uint8_t> zones(std::string_view line) {
  enum : std::uint8_t { kCode = 0, kRemark = 1, kData = 2 };
  std::vector<std::uint8_t> zone(line.size() + 1, kCode);
  // Before the first statement: an editor's byte-order mark, then blanks or
  // tabs around the line number, all of which BASIC passes over.
  std::size_t i = line.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < line.size() && (line[i] == kBlank || line[i] == '\t')) ++i;
  while (i < line.size() && isDigit(line[i])) ++i;
  bool statementStart = true;
  bool literal = false;
  bool data = false;
  bool itemText = false;  // the DATA item has text before here
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (literal) {
      literal = c != kQuote;
      continue;
    }
    if (data) {
      if (c == ':') {
        data = false;
        statementStart = true;
      } else if (c == ',') {
        itemText = false;
      } else if (c == kQuote) {
        literal = true;
      } else {
        if (itemText) zone[i] = kData;
        if (c != kBlank) itemText = true;
      }
      continue;
    }
    if (c == kBlank || c == '\t') continue;
    if (c == '\'' || (statementStart && startsWord(line, i, "REM"))) {
      for (std::size_t j = i + 1; j <= line.size(); ++j) zone[j] = kRemark;
      break;
    }
    if (statementStart && startsWord(line, i, "DATA")) {
      data = true;
      itemText = false;
      i += 3;
      continue;
    }
    statementStart = c == ':';
    if (c == kQuote) literal = true;
    if (startsWord(line, i, "THEN") || startsWord(line, i, "ELSE")) {
      i += 3;
      statementStart = true;
    }
  }
  if (data && itemText) zone[line.size()] = kData;
  return zone;
}

// Whether `line` has not what every edit with a break has: the first
// break comes with column N - 1 and its break point is at or before it, and
// it puts in blanks up to column N + I (I the indent column it is made
// with), so columns N to N + I (1-based) hold blanks outside literals. I is
// sure when the line's first blank stands before column N - 1 with no break
// point before it (that blank is the source's own and sets I before the
// first break); otherwise only column N is looked at. A carriage return at
// column N - 1 leaves it untold. Columns are counted as
// the edit counts them: bytes, or characters when reading characters.
bool noFirstBreak(std::string_view line, const EditedAt& at) {
  const BreakClassTable& table = breakTable();
  const long n = at.width;
  long column = 0;  // of the byte at i, 1-based
  long indent = 0;  // 0: not sure
  bool pointSeen = false;
  bool odd = false;
  std::size_t i = 0;
  if (at.characters && at.firstLine && line.starts_with(utf8::kByteOrderMark)) i = utf8::kByteOrderMark.size();
  while (i < line.size()) {
    const auto b = static_cast<std::uint8_t>(line[i]);
    const std::size_t length =
        at.characters && b >= 0x80 ? std::max<std::size_t>(utf8::characterAt(line.substr(i)), 1) : 1;
    ++column;
    // A carriage return there skips the test: the first break comes later.
    if (column == n - 1 && b == '\r') return false;
    if (column >= n) {
      if (b != kBlank || odd) return true;
      if (column >= n + indent) return false;
    } else if (b == kBlank && !pointSeen && indent == 0 && column < n - 1) {
      // Any blank, in a literal or not, sets the indent column.
      indent = column;
    }
    if (b == kQuote) {
      odd = !odd;
    } else if (table.breakAfter(b) && !odd) {
      pointSeen = true;
    }
    i += length;
  }
  return true;
}

// How many bytes per byte of a line the search for a line that looks
// edited may give to the rule before it gives up.
constexpr std::size_t kLooksBudget = 16;

// Whether `line` has what an edit of an edit has: the first edit's blanks
// run from before the row's end N to column I of the next row (I the
// indent column), and the second edit, finding its break point in them at
// N - 1, puts in I + 1 more: blanks from N to N + 2I + 1 (1-based).
bool mayBeEditedTwice(std::string_view line, const EditedAt& at) {
  const auto n = static_cast<std::size_t>(at.width);
  const std::size_t blank = line.find(kBlank);
  const std::size_t indent = blank != std::string_view::npos && blank < n ? blank + 1 : (at.firstLine ? 0 : 1);
  const std::size_t from = n - 1;  // 0-based
  const std::size_t to = n + 2 * indent + 1;
  return line.size() > to && line.substr(from, to - from).find_first_not_of(kBlank) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> edit(std::string_view line, const EditedAt& at) {
  Rule rule(ApartHost(), breakTable(), at.width);
  return editWith(rule, line, at);
}

std::optional<std::string> shortestPreimage(std::string_view edited, const EditedAt& at) {
  if (edited.size() > StringBudget::kMaxLength) return std::nullopt;
  return Search(edited, at, Search::Goal::Shortest).chosen();
}

bool isEditOfShorterLine(std::string_view line, const EditedAt& at) {
  // A shorter line's edit has a blank put in at a break, and the first
  // break comes with the (N - 1)th column: such an edit has N bytes at least.
  if (line.size() < static_cast<std::size_t>(at.width) || line.size() > StringBudget::kMaxLength) return false;
  if (noFirstBreak(line, at)) return false;
  return Search(line, at, Search::Goal::AnyShorter).anyShorter();
}

namespace {

// The rounds of unwrapLine, without the text breaks.
Unwrapped unwind(std::string_view edited, const EditedAt& at) {
  Unwrapped result{std::string(edited), 0, {}};
  while (result.line.size() >= static_cast<std::size_t>(at.width)) {
    std::optional<std::string> shorter = shortestPreimage(result.line, at);
    if (!shorter || shorter->size() >= result.line.size()) break;
    // A line edited more than once: its shortest preimage may take out,
    // with the blanks of the last edit, some of those of the edit before,
    // and be no edit itself, so that nothing would come back further. The
    // shortest line that edits to it and looks edited, when it is an edit,
    // undoes the last edit alone; it is followed to its end, and taken when
    // that end is no longer than the shortest preimage. (A line that only
    // looks edited twice, its leading blanks a row long, say, would
    // otherwise come back longer than the line it was made from.)
    const bool again = isEditOfShorterLine(*shorter, at);
    if (!again && mayBeEditedTwice(result.line, at)) {
      // A search for a look, not for the answer: it may give up.
      const std::size_t budget = kLooksBudget * result.line.size();
      const std::optional<std::string> looks = Search(result.line, at, Search::Goal::Aligned, budget).chosen();
      if (looks && looks->size() < result.line.size() && isEditOfShorterLine(*looks, at)) {
        Unwrapped further = unwind(*looks, at);
        if (further.line.size() <= shorter->size()) {
          result.line = std::move(further.line);
          result.rounds += 1 + further.rounds;
          break;
        }
      }
    }
    result.line = std::move(*shorter);
    ++result.rounds;
    if (!again) break;
  }
  return result;
}

}  // namespace

Unwrapped unwrapLine(std::string_view edited, const EditedAt& at) {
  Unwrapped result = unwind(edited, at);
  if (result.rounds > 0) result.textBreaks = textBreaks(result.line, edited);
  return result;
}

std::vector<TextBreak> textBreaks(std::string_view unwrapped, std::string_view edited) {
  std::vector<TextBreak> found;
  const std::vector<std::uint8_t> zone = zones(unwrapped);
  std::size_t u = 0;
  std::size_t e = 0;
  while (e < edited.size() && u <= unwrapped.size()) {
    if (edited[e] != kBlank) {
      ++e;
      ++u;
      continue;
    }
    std::size_t blanks = 0;
    while (e < edited.size() && edited[e] == kBlank) ++e, ++blanks;
    std::size_t kept = 0;
    while (u < unwrapped.size() && unwrapped[u] == kBlank) ++u, ++kept;
    if (kept >= blanks) continue;
    const std::size_t at = u - kept;
    // The zone of the blanks' place: of the first kept blank, or of the
    // byte after them when none is kept.
    if (zone[at] != 0) {
      found.push_back({at, kept, blanks - kept, zone[at] == 1 ? TextBreak::In::Remark : TextBreak::In::Data});
    }
  }
  return found;
}

}  // namespace tarnova::unwrap
