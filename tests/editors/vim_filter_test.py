#!/usr/bin/env python3
"""The command line as a vim filter, for real: `:%!tarnova --plain -k -q -`
run by vim in Ex mode on a program with a line that cannot be wrapped. The
buffer must hold the wrapped program, the unwrappable line as it was, and
never an error message in place of the text.

    python3 tests/editors/vim_filter_test.py build/tarnova VIM
"""

import os
import subprocess
import sys
import tempfile

PROGRAM = (b"10 REM A PROGRAM OPENED IN VIM\r\n"
           b"20 PRINT \"A LONG LINE\";A;B;C;D;E;F;G;H;I;J;K;L;M;N;O;P;Q;R;S;T;U;V;W;X;Y;Z;A;B;C;D;E;F\r\n"
           b"30" + b"A" * 90 + b"\r\n"
           b"40 END\r\n")


def main():
    binary, vim = os.path.abspath(sys.argv[1]), sys.argv[2]
    env = dict(os.environ, PATH=os.path.dirname(binary) + os.pathsep + os.environ.get("PATH", ""))
    failures = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "PROG.BAS")
        with open(path, "wb") as f:
            f.write(PROGRAM)
        # What vim hands the filter: its buffer's lines, ended by LF.
        lines = PROGRAM.replace(b"\r\n", b"\n")
        expected = subprocess.run([binary, "--plain", "-k", "-q", "-"], input=lines, stdout=subprocess.PIPE,
                                  check=True).stdout
        if expected == lines:
            failures.append("the filter changed nothing: the test program must wrap")
        vim_run = subprocess.run([vim, "-es", "-u", "NONE", "-i", "NONE", "-N", "-c", "set fileformat=unix",
                                  "-c", "%!tarnova --plain -k -q -", "-c", "wq", path],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        with open(path, "rb") as f:
            got = f.read()
        if vim_run.returncode != 0:
            failures.append("vim exited with %d: %r" % (vim_run.returncode, vim_run.stderr[:300]))
        if got != expected:
            failures.append("the buffer after the filter:\n%r\nexpected:\n%r" % (got, expected))
        if b"tarnova:" in got:
            failures.append("a message took the place of the text")
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
