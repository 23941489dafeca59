#!/usr/bin/env python3
"""The command line as a vim filter, for real: `:%!tarnova --plain -k -q -`
run by vim in Ex mode on a program with a line that cannot be wrapped. The
buffer must hold the wrapped program, the unwrappable line as it was, and
never an error message in place of the text. Then `:%!tarnova --plain -k -`
run on a wrapping program, saved, and run again on what it saved, as a
format-on-save does at every save: the second run must change nothing.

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

# Wraps at 80 columns after ";", after a blank and inside a remark; has no
# line the filter warns of, since vim's filter reads standard error too.
WRAPPING = (b"10 REM A FORMAT-ON-SAVE KEEPS THIS REMARK AS THE PROGRAM HAS IT, HOWEVER OFTEN IT IS SAVED AGAIN\n"
            b"20 PRINT \"SCORE\";A;B;C;D;E;F;G;H;I;J;K;L;M;N;O;P;Q;R;S;T;U;V;W;X;Y;Z;A1;B1;C1;D1;E1;F1;G1;H1\n"
            b"30 IF X>10 THEN PRINT \"HIGH\":GOTO 20 ELSE X=X+1:Y=Y*2:Z=(X+Y)/(Z-1):GOSUB 1000:PRINT X,Y,Z:GOTO 30\n"
            b"40 END\n")


def filter_in_vim(vim, env, path, command):
    """The file after vim ran `:%!command` on it and wrote it; failures."""
    vim_run = subprocess.run([vim, "-es", "-u", "NONE", "-i", "NONE", "-N", "-c", "set fileformat=unix",
                              "-c", "%!" + command, "-c", "wq", path],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    with open(path, "rb") as f:
        got = f.read()
    failures = []
    if vim_run.returncode != 0:
        failures.append("vim exited with %d: %r" % (vim_run.returncode, vim_run.stderr[:300]))
    if b"tarnova:" in got:
        failures.append("a message took the place of the text")
    return got, failures


def filtered_twice(binary, vim, env, work):
    """Failures of the plain form as a filter run over its own output."""
    path = os.path.join(work, "WRAPPING.BAS")
    with open(path, "wb") as f:
        f.write(WRAPPING)
    expected = subprocess.run([binary, "--plain", "-k", "-"], input=WRAPPING, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True)
    failures = []
    if expected.stdout == WRAPPING:
        failures.append("the filter changed nothing: the wrapping program must wrap")
    if expected.stderr:
        failures.append("the filter warned, and vim would read it into the buffer: %r" % expected.stderr)
    once, found = filter_in_vim(vim, env, path, "tarnova --plain -k -")
    failures += found
    if once != expected.stdout:
        failures.append("the buffer after the first run:\n%r\nexpected:\n%r" % (once, expected.stdout))
    twice, found = filter_in_vim(vim, env, path, "tarnova --plain -k -")
    failures += found
    if twice != once:
        failures.append("the second run changed the buffer:\n%r\nafter the first:\n%r" % (twice, once))
    return failures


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
        failures += filtered_twice(binary, vim, env, work)
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
