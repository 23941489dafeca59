/*
 * Builds a program line by line until the text reaches the wanted size. For each line a target
 * length is drawn, then random statements are added until it is reached or nothing more fits;
 * statements are themselves put together from smaller random pieces. Every choice draws from the
 * one random engine in Maker, so adding, dropping or reordering a draw changes all the text after
 * it, and timings taken before and after are no longer of the same program.
 */
#include "program_generator.h"

#include <array>
#include <random>
#include <string_view>

namespace tarnova::bench {

namespace {

constexpr std::array<std::string_view, 16> kNumericNames = {
    "I", "J", "N", "X", "Y", "K1", "TOTAL", "COUNT%", "PRICE!", "SUM#", "QTY%", "RATE", "AVG!", "T#", "IX", "MAX%"};
constexpr std::array<std::string_view, 8> kStringNames = {"A$", "B$", "NAME$", "ITEM$", "LINE$", "K$", "TITLE$", "R$"};
constexpr std::array<std::string_view, 6> kOperators = {" + ", " - ", " * ", " / ", "+", "*"};
constexpr std::array<std::string_view, 6> kComparisons = {" > ", " < ", " = ", " <> ", " >= ", " <= "};
// The shortest of these has three bytes, the 3 that line() wants left before it asks for another
// statement; the two belong together.
constexpr std::array<std::string_view, 5> kFillers = {"CLS", "END", "BEEP", "X=1", "I=I+1"};
constexpr std::array<std::string_view, 30> kLiteralWords = {
    "ENTER", "TOTAL", "ITEM",  "PRICE",   "QTY",   "NAME",     "REPORT", "PAGE",  "END OF", "FILE",
    "ERROR", "Y/N",   "Press", "any key", "to",    "continue", "Amount", "due",   "Line",   "No.",
    "-->",   "=",     "%",     "(C)",     "*****", "OK?",      "$",      "Dept.", "x",      "12.50"};
constexpr std::array<std::string_view, 4> kLiteralEnds = {": ", "? ", " ", ":"};
constexpr std::size_t kLongestLiteral = 20;

// Appends the pieces in order (and keeps clear of operator+ on temporaries).
template <typename... Pieces>
std::string join(const Pieces&... pieces) {
  std::string out;
  (out.append(std::string_view(pieces)), ...);
  return out;
}

std::string decimal(std::size_t n) { return std::to_string(n); }

class Maker {
 public:
  Maker(const ProgramShape& shape, std::uint32_t seed) : shape_(shape), random_(seed) {}

  std::string line(std::int64_t number) {
    // Both ends are included: for 10 to 60, below(51) gives 0 to 50. The target is where adding
    // stops, so a line may pass it, but not maxLine.
    const std::size_t target = shape_.minLine + below(shape_.maxLine - shape_.minLine + 1);
    std::string text = join(std::to_string(number), " ");
    bool first = true;
    while (text.size() < target) {
      const std::size_t separator = first ? 0 : 2;
      // Also keeps the unsigned budget below from wrapping. With maxLine 60 and 55 bytes so far,
      // ": " and three bytes just fit; with 56 the line ends.
      if (text.size() + separator + 3 > shape_.maxLine) break;
      const std::string s = statement(shape_.maxLine - text.size() - separator);
      // No draw fitted the budget, so the line ends here, perhaps short of its target.
      if (s.empty()) break;
      if (!first) text += ": ";
      text += s;
      first = false;
    }
    return text;
  }

 private:
  // Gives 0 to n - 1; n must not be 0. A plain remainder gives the same draw under each standard
  // library, which std::uniform_int_distribution does not promise.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& from) {
    return from[below(N)];
  }

  std::string number() {
    // Seven in ten are below 100, the rest below 10000. The fraction is not padded: 12 and 5 give
    // 12.5.
    std::string n = std::to_string(below(chance(70) ? 100 : 10000));
    if (chance(25)) n += join(".", decimal(below(100)));
    return n;
  }

  std::string operand() {
    switch (below(4)) {
      case 0:
        return number();
      case 1:
        return join(pick(kNumericNames), "(", pick(kNumericNames), ")");
      default:
        return std::string(pick(kNumericNames));
    }
  }

  std::string expression() {
    std::string e = operand();
    const std::size_t more = below(4);
    for (std::size_t i = 0; i < more; ++i) {
      e += pick(kOperators);
      if (chance(20)) {
        e += join("(", operand(), pick(kOperators), operand(), ")");
      } else {
        e += operand();
      }
    }
    return e;
  }

  std::string literal() {
    std::string text;
    const std::size_t words = below(5);
    for (std::size_t i = 0; i < words; ++i) {
      const std::string_view word = pick(kLiteralWords);
      // Counts a blank whether or not one is added, so the words take at most 20 bytes and an
      // ending brings that to 22. No word holds a quotation mark, which would close the literal
      // early.
      if (text.size() + 1 + word.size() > kLongestLiteral) break;
      if (!text.empty() && chance(80)) text += ' ';
      text += word;
    }
    if (chance(30)) text += pick(kLiteralEnds);
    return join("\"", text, "\"");
  }

  std::string stringExpression() {
    std::string e;
    const std::size_t parts = 1 + below(3);
    for (std::size_t i = 0; i < parts; ++i) {
      if (i != 0) e += " + ";
      switch (below(4)) {
        case 0:
          e += pick(kStringNames);
          break;
        case 1:
          e += join("LEFT$(", pick(kStringNames), ", ", decimal(1 + below(9)), ")");
          break;
        default:
          e += literal();
      }
    }
    return e;
  }

  std::string printList() {
    std::string p = "PRINT ";
    const std::size_t items = 1 + below(3);
    for (std::size_t i = 0; i < items; ++i) {
      if (i != 0) p += chance(70) ? "; " : ", ";
      p += chance(60) ? literal() : expression();
    }
    return p;
  }

  std::string stringHeavy() {
    switch (below(4)) {
      case 0:
        return join(pick(kStringNames), " = ", stringExpression());
      case 1:
        return printList();
      case 2:
        return join(pick(kNumericNames), " = ", expression());
      default:
        return join("IF ", pick(kStringNames), " = ", literal(), " THEN ", printList());
    }
  }

  std::string anyKind() {
    // Values 9 to 11 fall to the default, a quarter of the draws. With stringHeavy at 20, a draw
    // is thus string heavy in 20 + 80 / 4 = 40 cases of 100.
    switch (below(12)) {
      case 0:
        return join("FOR ", pick(kNumericNames), " = 1 TO ", expression());
      case 1:
        return join("NEXT ", pick(kNumericNames));
      case 2:
        // Targets run from 10 to 9990 in tens, the way lines are numbered, but need not name a
        // line the program has.
        return join("IF ", expression(), pick(kComparisons), expression(), " THEN ", decimal(10 * (1 + below(999))));
      case 3:
        return join("GOSUB ", decimal(10 * (1 + below(999))));
      case 4:
        return join("GOTO ", decimal(10 * (1 + below(999))));
      case 5:
        return "RETURN";
      case 6:
        return join("INPUT ", literal(), "; ", pick(kStringNames));
      case 7:
        return join("DATA ", number(), ", ", number(), ", ", literal());
      case 8:
        return join("DIM ", pick(kNumericNames), "(", decimal(1 + below(200)), ")");
      default:
        return stringHeavy();
    }
  }

  /// A statement of at most `budget` bytes, or nothing when even the
  /// shortest one does not fit.
  std::string statement(std::size_t budget) {
    // A statement that is too long is dropped whole and drawn anew, since cutting it could leave a
    // literal open. The limit on attempts keeps a small budget from looping for long.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string s = chance(shape_.stringHeavy) ? stringHeavy() : anyKind();
      if (s.size() <= budget) return s;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string_view s = pick(kFillers);
      if (s.size() <= budget) return std::string(s);
    }
    return {};
  }

  ProgramShape shape_;
  std::mt19937 random_;
};

}  // namespace

Program generateProgram(const ProgramShape& shape, std::size_t size, std::uint32_t seed) {
  Maker maker(shape, seed);
  Program program;
  // The last line starts below `size` and adds at most maxLine bytes and its CR LF, so the text
  // never has to move as it grows.
  program.text.reserve(size + shape.maxLine + 2);
  while (program.text.size() < size) {
    ++program.lines;
    program.text += maker.line(10 * program.lines);
    program.text += "\r\n";
  }
  return program;
}

}  // namespace tarnova::bench
