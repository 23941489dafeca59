// The reports: the words of each ending, and lines that reach a pipe whole.

#include "cli/reports.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnova::cli {
namespace {

TEST(Reports, EachEndingHasItsOwnWords) {
  struct Case {
    RunEnd end;
    int width;
    // The byte count, then whether it is only a lower bound: true turns "20,700 bytes" into "more
    // than 1,000,000 bytes". Endings that do not mention the length leave it empty.
    LineLength length;
    std::string message;
  };
  // The break message counts one byte less than the width: 80 gives 79 and 40 gives 39. The same
  // kind of ending can read differently by its cause, and a host failure takes its words from the
  // errno value.
  const Case cases[] = {
      {RunEnd::stop(), 80, {}, "no place to break in its first 79 bytes"},
      {RunEnd::stop(), 40, {}, "no place to break in its first 39 bytes"},
      {RunEnd::failure(ErrorCode::IllegalFunctionCall, Cause::RowsCannotBePlaced),
       80,
       {},
       "cannot be wrapped: the rows after a string literal longer than a row cannot be placed"},
      {RunEnd::outOfStorage(ErrorCode::OutOfStringSpace, 20003),
       80,
       {20700, false},
       "too long to edit (20,700 bytes; the string storage ran out when the edit had made 20,003 bytes of it, blanks "
       "included)"},
      {RunEnd::outOfStorage(ErrorCode::IllegalFunctionCall, 32768),
       80,
       {1000000, true},
       "too long to edit (more than 1,000,000 bytes; the string storage ran out when the edit had made 32,768 bytes "
       "of it, blanks included)"},
      {RunEnd::hostFailure(ErrorCode::DiskFull, ENOSPC), 80, {}, "No space left on device"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reports::endingMessage(c.end, c.width, c.length), c.message);
  // Commas appear from four digits on, so 999 and 1000 are the two sides of that edge.
  EXPECT_EQ(Reports::grouped(0), "0");
  EXPECT_EQ(Reports::grouped(999), "999");
  EXPECT_EQ(Reports::grouped(1000), "1,000");
  EXPECT_EQ(Reports::grouped(1234567), "1,234,567");
}

// A socket that keeps the bounds of every write shows each write as the
// program made it: none longer than a pipe takes whole, none cutting a line.
TEST(Reports, LinesAreWrittenWholeInWritesAPipeTakesInOnePiece) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  // Nothing is read until all the reports are written, so the socket must hold the lot, or a write
  // would block the test. 1 << 20 is 1,048,576 bytes.
  const int bufferSize = 1 << 20;
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  std::string expected;
  {
    Reports reports(fds[1], fds[1]);
    for (int i = 1; i <= 300; ++i) {
      // The names grow by 0 to 49 letters in turn. With lines of differing length the end of a
      // full buffer falls at differing places, so a line cut in two would show.
      const std::string file =
          "a_program_with_a_long_name_" + std::string(static_cast<std::size_t>(i % 50), 'x') + ".bas";
      reports.pastMaxLine(file, {i, i * 10}, 300, 255);
      expected += "tarnova: " + file + ":" + std::to_string(i) + ": warning: program line " + std::to_string(i * 10) +
                  ": 300 bytes long once edited, past 255 (many BASIC interpreters load no more of a line)\n";
    }
    reports.hostProblem(std::string(PIPE_BUF + 100, 'n'), ENOENT);  // longer than a pipe takes whole
    expected += "tarnova: " + std::string(PIPE_BUF + 100, 'n') + ": No such file or directory\n";
    EXPECT_TRUE(reports.flush());
  }
  ::close(fds[1]);
  std::string got;
  int writes = 0;
  // The room must be greater than the longest write. On this kind of socket what does not fit is
  // thrown away, not kept for the next read.
  char packet[1 << 16];
  for (ssize_t n; (n = ::recv(fds[0], packet, sizeof packet, 0)) > 0;) {
    ++writes;
    const std::string piece(packet, static_cast<std::size_t>(n));
    // A pipe takes up to PIPE_BUF bytes in one piece, so writes within that size may hold several
    // lines but must end with one. A longer write is allowed only for a single line that cannot
    // fit, and the first line end in it must be its last byte.
    if (piece.size() <= PIPE_BUF) {
      EXPECT_EQ(piece.back(), '\n') << "a write ends inside a line";
    } else {
      EXPECT_EQ(piece.find('\n'), piece.size() - 1) << "a long line shares its write";
    }
    got += piece;
  }
  ::close(fds[0]);
  // Joined again, the writes must give each line once and in order, the long one at the end.
  EXPECT_EQ(got, expected);
  // One write for each of the 301 lines would go far past the upper bound, and one single big
  // write would miss the lower one.
  EXPECT_GT(writes, 3);
  EXPECT_LT(writes, 60) << "lines are gathered, not written one by one";
}

// A hostile name can neither steer a terminal nor forge a "FILE:LINE:" line.
TEST(Reports, ControlCharactersInNamesAreWrittenAsEscapes) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // Control bytes become a letter escape where there is one, such as \n or \t, and otherwise three
  // octal digits: 0x1b is shown as \033 and 0x7f as \177. A backslash already in the name is not
  // doubled. The name with a zero byte is given its length, 8, because the text would otherwise
  // end at the zero.
  const Case cases[] = {
      {"plain.bas", "plain.bas"},
      {"\x1b]0;owned\a\x1b[2J.bas", "\\033]0;owned\\a\\033[2J.bas"},
      {"a\nb.bas:1: forged", "a\\nb.bas:1: forged"},
      {std::string("nul\0byte", 8), "nul\\000byte"},
      {"tab\there\rcr\x7f", "tab\\there\\rcr\\177"},
      {"back\\slash", "back\\slash"},
      {"caf\xc3\xa9.bas", "caf\xc3\xa9.bas"},  // UTF-8 letters as they are
  };
  for (const Case& c : cases) EXPECT_EQ(Reports::shownName(c.name), c.shown) << c.shown;
  // The same in a usage message, which quotes what the user typed.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Reports reports(fds[1], fds[1]);
    // The typed text holds a line end of its own. Written raw, it would split the message and let
    // "forged" start a line.
    reports.usage("unknown option '--\x1b[2J\nforged'");
    EXPECT_TRUE(reports.flush());
  }
  ::close(fds[1]);
  char buffer[4096];
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  const std::string got(buffer, static_cast<std::size_t>(n));
  // The first line break found must be the message's own, so the whole text, "forged" included,
  // has to stand before it.
  EXPECT_EQ(got.substr(0, got.find('\n') + 1), "tarnova: unknown option '--\\033[2J\\nforged'\n");
}

}  // namespace
}  // namespace tarnova::cli
