#pragma once
// The real terminal, taken over for the run and handed back at its end: what
// the display (terminal_display.h) and the keyboard (terminal_keyboard.h)
// share. ncurses is set up on it for drawing only: keys are read by
// TerminalInput, not by ncurses. Flow control (Ctrl-S, Ctrl-Q) is off while
// the program runs; Ctrl-C stays a signal. Resizes come through SIGWINCH and
// Ctrl-Z through SIGTSTP, acted on where the program waits or draws.
//
// ncurses draws through a descriptor of its own, which an ending signal
// points at /dev/null when the terminal takes no output (signals.h); the
// terminal is then handed back without ncurses, once it takes output again
// or a further signal gives that up.

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace tarnova {

/// A string of the terminal description, without its padding ("$<5>"):
/// only putp would act on that, and some of these strings are written
/// directly. Empty when the terminal has none.
std::string terminalCapability(const char* name);

class TerminalSession {
  struct Passkey {};

 public:
  /// Takes over the terminal on standard input and output as `type`;
  /// nothing when it cannot be used.
  static std::unique_ptr<TerminalSession> open(const std::string& type);
  /// Only open() makes one.
  explicit TerminalSession(Passkey);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Glyphs as themselves (the locale is UTF-8), or ASCII stand-ins.
  bool utf8() const { return utf8_; }
  bool hasAlternateScreen() const { return hasAlternateScreen_; }
  /// The terminal's cursor-style string (Ss: DECSCUSR), if any, and its
  /// shape 0, the terminal's own default.
  const std::string& cursorStyle() const { return cursorStyle_; }
  const std::string& cursorReset() const { return cursorReset_; }
  /// The terminal's string that erases below the cursor (ed), kept for the
  /// last picture on the shell's own screen: ncurses itself clears line by
  /// line there.
  const std::string& eraseBelow() const { return eraseBelow_; }

  /// Whether the program holds the terminal's foreground.
  static bool inForeground();
  /// Ctrl-Z: the shell's modes back, stopped until continued; false when a
  /// signal ends the run meanwhile, and the terminal stays the shell's.
  bool suspend();
  /// Stopped by Ctrl-Z and not (yet) back in the foreground.
  bool suspended() const { return suspended_; }

  /// Writes to the terminal, waiting for a terminal that takes no output;
  /// once more than `signalsBefore` ending signals have come, only what it
  /// takes at once.
  void writeOut(std::string_view bytes, int signalsBefore) const;

  /// Hands the terminal back to the shell: ncurses ended, the shell's modes,
  /// the signals of the terminal no more. After Ctrl-C (`discardTyped`) the
  /// keys not yet read go, as a shell discards them. `afterwards` is written
  /// once ncurses has ended, unless the drawing was given up (then the way
  /// out of the full screen is written instead). `signalsBefore`: as for
  /// writeOut.
  void handBack(bool discardTyped, std::string_view afterwards, int signalsBefore);
  bool handedBack() const { return handedBack_; }

 private:
  void setUp();
  /// Continued after a suspend: waits, stopped, while the program is in the
  /// background; false when a signal ends the run meanwhile.
  bool waitForForeground();

  bool utf8_ = false;
  bool hasAlternateScreen_ = false;
  bool suspended_ = false;  // the terminal is the shell's since a suspend
  bool handedBack_ = false;
  std::string cursorStyle_;
  std::string cursorReset_;
  std::string eraseBelow_;
  std::string leaveScreen_;  // out of the full screen without ncurses
  termios shellModes_{};
};

}  // namespace tarnova
