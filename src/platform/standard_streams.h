#pragma once
// The three standard streams as the program was started with them.

namespace tarnova {

/// Which standard streams the program was started without.
struct StreamsClosed {
  bool input = false;
  bool output = false;
};

/// A standard stream that is closed would be taken by the first file the
/// program opens, and a transcript or a program written into it: /dev/null
/// takes its place, and the caller is told which were closed, so that a
/// closed standard output is told as the failure it is.
StreamsClosed openStandardStreams();

}  // namespace tarnova
