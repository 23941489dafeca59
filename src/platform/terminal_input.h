#pragma once
// The terminal's bytes as keys: read from standard input one byte at a time,
// as the run needs them, and decoded by a KeyDecoder that knows the usual
// forms of every key whatever TERM says (and the key database's own).
//
// A byte read is the run's for good: bytes are never read past an Enter the
// run has not taken yet, and none once it asks for nothing more, so what
// follows the Enter of the last answer stays in the terminal for the shell.
// Keys typed while the program is busy (the title screen, the work) are read
// and decoded as they come, so that the escape delay is judged by when they
// arrived, and wait for the next answer. A CR LF that arrives at once (a
// paste) is one Enter, as batch mode takes a line's CR LF.

#include <deque>
#include <optional>

#include "console/keyboard.h"
#include "platform/key_decoder.h"

namespace tarnova {

class TerminalSession;

class TerminalInput {
 public:
  explicit TerminalInput(const TerminalSession& session);

  /// Keys typed before the run asks for them: read and decoded as they come
  /// (waiting up to `milliseconds`, -1 for as long as it takes, for the first
  /// byte or a signal), up to an Enter, since what follows it may be the
  /// shell's; whether a byte came.
  bool gatherTypedKeys(int milliseconds);
  /// Gathers every key typed already, without waiting.
  void gatherAllTyped();

  /// The next key: the first of those typed ahead, else one the decoder
  /// has whole by now.
  std::optional<Key> nextKey();
  /// Whether bytes came with the last one read, so that the next is read
  /// without waiting.
  bool bytesWaiting() const { return moreWaiting_ && reading_ && !hungUp_; }
  /// Waits for the next byte of a key, or a signal, as long as the decoder
  /// can wait for it (the escape delay; without one, until either comes).
  void awaitKeyByte();

  /// The run asks for nothing more: keys typed from now on are the shell's.
  /// The rest of a paste that brought the last answer is the run's still,
  /// as far as it came with it: up to the paste's end marker, which would
  /// reach the shell as a stray "~" otherwise.
  void stopReading();
  /// The terminal has gone away: nothing more will ever be typed.
  bool hungUp() const { return hungUp_; }
  /// Ctrl-C came as a key.
  bool breakTyped() const { return breakTyped_; }

 private:
  /// Waits up to `milliseconds` (-1: no limit) for a signal and, when
  /// `forByte`, a byte of the terminal; whether a byte can be read.
  bool wait(int milliseconds, bool forByte);
  /// Waits as wait() does for a byte from the terminal and hands it to the
  /// decoder; whether one came.
  bool readByte(int milliseconds);
  /// The next key the decoder has whole by `now`.
  std::optional<Key> decoded(KeyDecoder::Time now);

  const TerminalSession& session_;
  KeyDecoder decoder_;
  std::deque<Key> typedKeys_;  // decoded before the run asked for them
  int entersTyped_ = 0;        // the Enters among them
  bool reading_ = true;        // keys are the run's until its last answer
  bool hungUp_ = false;
  bool breakTyped_ = false;
  char lastByte_ = 0;
  bool moreWaiting_ = false;        // more bytes had come after the last one read
  bool lineFeedEndsEnter_ = false;  // an LF read next is the rest of a CR's Enter
};

}  // namespace tarnova
