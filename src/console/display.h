#pragma once
// What the screen model tells whoever shows it: the batch transcript or the
// real terminal. Every callback has a do-nothing default.

namespace tarnova {

class Screen;

class Display {
 public:
  virtual ~Display() = default;
  /// Row 1 is about to scroll off the top; the screen still holds it.
  virtual void rowScrollingOff(const Screen&) {}
  /// All rows have been blanked.
  virtual void cleared() {}
  /// A cell of this row has been written.
  virtual void rowChanged(int /*row*/) {}
  /// Rows 1 to 24 moved up by one.
  virtual void scrolled() {}
  virtual void bell() {}
  virtual void cursorVisible(bool) {}
  /// The line editor switched between insert and overwrite.
  virtual void insertMode(bool) {}
  /// An empty counting loop of `count` steps (the title screen's pauses).
  virtual void pause(const Screen&, int /*count*/) {}
  /// The run is about to wait for a key: bring the shown picture up to date.
  virtual void refresh(const Screen&) {}
  /// An answer has been ended by Enter; the cursor is on the row below it.
  virtual void answerEnded(const Screen&) {}
  /// The run is busy: called every 1024 turns of the run's loop (each turn
  /// takes what is left of a source record, up to its first line feed), a
  /// chance to show progress now and then.
  virtual void tick(const Screen&) {}
  /// The run has ended; `screen` is the final picture.
  virtual void finish(const Screen&) {}
};

}  // namespace tarnova
