"""Differential test of TARNOVA's command line against the model.

Usage:
    python3 tests/model/command_line.py BINARY [--sources N] [--seed S]

Generates N sources with the differential test's generators and edits all of
them in one call per form: `tarnova --max-line 0 -w W [--plain] -d OUT SRC...`
for the widths 20, 40, 80, 132 and 250, in the record and the plain form.
Every program's output (or its absence, when the edit ended early) and the
report on standard error are compared with model.edit(). Each output is then
taken round: unwrapped and edited again it must come back byte for byte, the
unwrapped program must be the source but for blanks and no longer, the same
width by --from-width must give the same bytes, and the plain form edited
again must not change. Then, at width 80
in the record form, each source is edited once through the dialogue in
batch mode and once as `tarnova SRC -o OUT`; the two outputs must be the
same bytes, unless the dialogue's file names take the string storage the
command line has (the model says when).

Prints "N passed, 0 failed" and exits 0 when everything agrees; on a
difference prints the source's seed, the form and the first differing byte,
and exits 1.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import differential as gen  # noqa: E402
import tarnova_model as model  # noqa: E402

WIDTHS = [20, 40, 80, 132, 250]


def gen_source(seed):
    rng = random.Random(seed)
    total = sum(w for _, _, w in gen.SOURCES)
    x = rng.uniform(0, total)
    for kind, make, weight in gen.SOURCES:
        x -= weight
        if x <= 0:
            break
    return kind, make(rng)


def expected_report(name, e, width):
    """The line the command line writes to standard error for an ending."""
    if e.ending[0] == "not-text":
        if e.ending[1] == "utf-16":
            return b"tarnova: %s: not a text program: it is UTF-16 text; save it as UTF-8 or ASCII" % name
        return (b"tarnova: %s: not a text program: it looks tokenised (saved in binary); save it as text (ASCII) "
                b"and edit that" % name)
    if e.ending[0] == "cr-only":
        return (b"tarnova: %s: has carriage returns but no line feed (old CR-only text): not edited, "
                b"as its lines would be one enormous line" % name)
    where = b"tarnova: %s:%d: " % (name, e.line)
    if e.number is not None:
        where += b"program line %d: " % e.number
    if e.ending[0] == "stop":
        return where + b"no place to break in its first %d bytes" % (width - 1)
    if e.ending[1:] == (5, 360):
        return where + (b"cannot be wrapped: the rows after a string literal longer than a row cannot "
                        b"be placed")
    return None  # too long: checked by its form, the size being "about"


def grouped(n):
    return ("{:,}".format(n) if n <= 1000000 else "more than 1,000,000").encode()


def first_difference(expected, actual):
    if expected == actual:
        return None
    for i in range(min(len(expected), len(actual))):
        if expected[i] != actual[i]:
            return "byte %d: expected %r, got %r" % (i, expected[i:i + 16], actual[i:i + 16])
    return "lengths: expected %d bytes, got %d" % (len(expected), len(actual))


def lines_of(text):
    """Lines with their line ends, split at line feeds only."""
    parts = text.split(b"\n")
    lines = [p + b"\n" for p in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def edit_already(binary, line, first, width):
    """Whether the model agrees that `line` is exactly the edit of a shorter
    line (the one the binary's --unwrap finds), at its place: the plain form
    leaves such a line as it is."""
    # A later line after a first one long enough that a NUL in the line is
    # not in the opening bytes judged for a binary-saved program.
    prefix = b"" if first else b"1 REM " + b"x" * 300 + b"\n"
    proc = subprocess.run([binary, "--unwrap", "--encoding=cp437", "-q", "-w", str(width), "-"],
                          input=prefix + line, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    shorter = lines_of(proc.stdout)[-1] if proc.returncode == 0 and proc.stdout else line
    if len(shorter) >= len(line):
        return False
    e = model.edit(prefix + shorter, width, True)
    return e.ending is None and lines_of(e.output)[-1] == line


def kept_as_edits(binary, source, got, want, width):
    """The plain form's output `got` differs from the model's `want` only in
    lines left as they are because they are edits already (which the model
    confirms): True."""
    program = source.split(b"\x1a")[0]
    src, g, w = lines_of(program), lines_of(got), lines_of(want)
    if not (len(src) == len(g) == len(w)):
        return False
    return all(gl == wl or (gl == sl and edit_already(binary, sl, i == 0, width))
               for i, (sl, gl, wl) in enumerate(zip(src, g, w)))


def check_form(binary, work, names, sources, width, plain, already=None):
    """One call over every source; the problems found, as text. With the
    plain form, the names of the sources that have a line that is an edit
    already go into `already`."""
    out = os.path.join(work, b"out-%d-%s" % (width, b"plain" if plain else b"records"))
    args = [binary, "--max-line", "0", "-w", str(width), "-d", out]
    if plain:
        # The model counts bytes: the plain form is told to as well.
        args += ["--plain", "--encoding=cp437"]
    proc = subprocess.run(args + [n for n in names], cwd=work, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    reports = {}
    for line in proc.stderr.splitlines():
        if b": warning: " in line:
            continue
        if b":" not in line:
            raise SystemExit("unexpected line on standard error: %r\n%r" % (line, proc.stderr[-3000:]))
        name = line.split(b":")[1].strip()
        reports.setdefault(name, []).append(line)
    problems = []
    any_ending = False
    form = "width %d, %s" % (width, "plain" if plain else "records")
    for name, (seed, kind, source) in zip(names, sources):
        e = model.edit(source, width, plain)
        path = os.path.join(out, name)
        got = open(path, "rb").read() if os.path.exists(path) else None
        said = reports.get(name, [])
        if e.ending is None:
            if got is None:
                problems.append("%s: source %d (%s): no output; stderr %r" % (form, seed, kind, said))
            elif got != e.output and plain and kept_as_edits(binary, source, got, e.output, width):
                already.add(name)
            elif got != e.output:
                problems.append("%s: source %d (%s): %s" % (form, seed, kind, first_difference(e.output, got)))
            elif said:
                problems.append("%s: source %d (%s): unexpected report %r" % (form, seed, kind, said))
            continue
        any_ending = True
        if got is not None:
            problems.append("%s: source %d (%s): an output for an edit that ended (%r)" % (form, seed, kind, e.ending))
        want = expected_report(name, e, width)
        if len(said) != 1:
            problems.append("%s: source %d (%s): reports %r for %r" % (form, seed, kind, said, e.ending))
        elif want is not None and said[0] != want:
            problems.append("%s: source %d (%s): report %r, expected %r" % (form, seed, kind, said[0], want))
        elif want is None and b"too long to edit (%s bytes; " % grouped(e.length) not in said[0]:
            problems.append("%s: source %d (%s): report %r for %r" % (form, seed, kind, said[0], e.ending))
    if proc.returncode != (1 if any_ending else 0):
        problems.append("%s: exit status %d" % (form, proc.returncode))
    return problems


def call(binary, work, args):
    return subprocess.run([binary] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def check_round_trips(binary, work, names, sources, width, plain, already):
    """The round trips over the outputs check_form made, one call each.

    For every source S whose edit E succeeded: E unwrapped (U) and edited
    again gives E, and so does --from-width at the same width, unless S has
    a line that is an edit already (`already`: the promise is for sources
    without one); U is no longer than S and has S's bytes but for blanks;
    in the plain form, E edited again is E. A line of E that is also the
    edit of an edit is taken back over both, with a warning: then U edited
    twice gives E.
    """
    form_name = b"plain" if plain else b"records"
    form = "width %d, %s" % (width, form_name.decode())
    edited = os.path.join(work, b"out-%d-%s" % (width, form_name))
    form_args = ["--plain", "--encoding=cp437"] if plain else []
    done = [(n, seed, kind, source) for n, (seed, kind, source) in zip(names, sources)
            if model.edit(source, width, plain).ending is None]
    if not done:
        return []
    inputs = [os.path.join(edited, n) for n, _, _, _ in done]
    problems = []

    def folder(what):
        return os.path.join(work, b"%s-%d-%s" % (what, width, form_name))

    def made(what, args, sources=inputs):
        out = folder(what)
        proc = call(binary, work, args + ["-d", out] + sources)
        if proc.returncode != 0:
            problems.append("%s: %s: status %d: %r" % (form, what.decode(), proc.returncode, proc.stderr[:300]))
        return out, proc.stderr

    # Not quiet: the warnings say which lines were taken back over two edits.
    unwrapped, warnings = made(b"unwrapped", ["--unwrap", "--encoding=cp437", "-w", str(width)])
    taken_twice = {}  # file name: its input lines taken back over two edits
    for w in warnings.split(b"\n"):
        if b": taken back over " in w:
            parts = w.split(b":")
            taken_twice.setdefault(os.path.basename(parts[1]), set()).add(int(parts[2]))
    again = os.path.join(work, b"again-%d-%s" % (width, form_name))
    proc = call(binary, work, ["--max-line", "0", "-q", "-w", str(width)] + form_args + ["-d", again] +
                [os.path.join(unwrapped, n) for n, _, _, _ in done])
    if proc.returncode != 0:
        problems.append("%s: the unwrapped programs edited again: status %d: %r"
                        % (form, proc.returncode, proc.stderr[:300]))
    from_width, _ = made(b"from-width", ["--max-line", "0", "-q", "--from-width", str(width), "-w", str(width)]
                         + form_args)
    twice = made(b"twice", ["--max-line", "0", "-q", "-w", str(width)] + form_args)[0] if plain else None

    def edit_line(line, first):
        # A later line after a first one long enough that a NUL in the line
        # is not in the opening bytes judged for a binary-saved program.
        prefix = b"" if first else b"1 REM " + b"x" * 300 + b"\n"
        # With its line feed: a line that holds a carriage return and ends
        # without one is old CR-only text, which the edit refuses.
        e = model.edit(prefix + line + b"\n", width, True)
        return lines_of(e.output)[-1].rstrip(b"\n") if e.ending is None and e.output else None

    def strip_end(line):
        return line.rstrip(b"\r\n") if line is not None else None

    def taken_back_twice(u, e, twice_lines):
        """Line by line: a line warned of edits to E's line twice, any other once."""
        e_lines = lines_of(e)
        if not plain:
            e_lines = e_lines[0::2]  # each record is followed by the empty line the edit adds
        for i, line in enumerate(lines_of(u)):
            input_line = i + 1 if plain else 2 * i + 1
            got = edit_line(strip_end(line), i == 0)
            if input_line in twice_lines and got is not None:
                got = edit_line(got, i == 0)
            want = strip_end(e_lines[i]) if i < len(e_lines) else None
            if want is not None and not plain and i == len(e_lines) - 1:
                want = want.split(b"\x1a")[0]
            if strip_end(got) != want:
                return "line %d: expected %r, got %r" % (input_line, want, got)
        return None

    def read(path):
        return open(path, "rb").read() if os.path.exists(path) else None

    for n, seed, kind, source in done:
        e = read(os.path.join(edited, n))
        u = read(os.path.join(unwrapped, n))
        program = source.split(b"\x1a")[0]  # what the edit reads
        where = "%s: source %d (%s)" % (form, seed, kind)
        if u is None:
            problems.append(where + ": not unwrapped")
            continue
        if len(u) > len(program) or u.replace(b" ", b"") != program.replace(b" ", b""):
            problems.append(where + ": unwrapped, it differs from the source beyond blanks: %s"
                            % first_difference(program, u))
        if n in taken_twice:
            # The lines the warning names, edited twice, and the others once, give E.
            diff = taken_back_twice(u, e, taken_twice[n])
            if diff:
                problems.append(where + ": taken back over two edits: " + diff)
        elif n not in already:
            diff = first_difference(e, read(os.path.join(again, n)))
            if diff:
                problems.append(where + ": unwrapped and edited again: " + diff)
            diff = first_difference(e, read(os.path.join(from_width, n)))
            if diff:
                problems.append(where + ": --from-width %d -w %d: %s" % (width, width, diff))
        if twice is not None:
            diff = first_difference(e, read(os.path.join(twice, n)))
            if diff:
                problems.append(where + ": the plain form edited again: " + diff)
    return problems


def check_dialogue(binary, work, name, seed, kind, source):
    """The dialogue and the command line on one source: the same bytes."""
    folder = os.path.join(work, b"dialogue-%d" % seed)
    os.mkdir(folder)
    with open(os.path.join(folder, b"PROG.BAS"), "wb") as f:
        f.write(source)
    env = dict(os.environ, TERM="dumb")
    dialogue = subprocess.run([binary], input=b"PROG.BAS\nD.BAS\n", cwd=folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    cli = subprocess.run([binary, "--max-line", "0", "PROG.BAS", "-o", "c.bas"], cwd=folder,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    d_path = os.path.join(folder, b"D.BAS")
    c_path = os.path.join(folder, b"c.bas")
    problems = []
    ending = model.edit(source).ending
    if ending is not None and ending[0] == "not-text":
        # Saved in binary form: both front ends refuse it, nothing written.
        if cli.returncode != 1 or os.path.exists(c_path) or os.path.exists(d_path) or dialogue.returncode != 1:
            problems.append("source %d (%s): a program saved in binary was not refused" % (seed, kind))
    elif ending == ("cr-only",):
        # Old CR-only text, which the dialogue edits as one line, the
        # command line refuses.
        if cli.returncode != 1 or os.path.exists(c_path):
            problems.append("source %d (%s): CR-only text was not refused" % (seed, kind))
    elif dialogue.returncode == 0:
        if cli.returncode != 0 or not os.path.exists(c_path):
            problems.append("source %d (%s): the dialogue edited it, the command line did not: %r"
                            % (seed, kind, cli.stderr[:300]))
        else:
            diff = first_difference(open(d_path, "rb").read(), open(c_path, "rb").read())
            if diff:
                problems.append("source %d (%s): dialogue and command line differ: %s" % (seed, kind, diff))
    else:
        # The dialogue's two names cost string storage the command line has:
        # only a line near the limit may go through on the command line.
        with_names = model.run(source, b"PROG.BAS\nD.BAS\n", {}, b"PROG.BAS")
        e = model.edit(source)
        if e.ending is None and with_names[1] == 0:
            problems.append("source %d (%s): the model edits it in the dialogue" % (seed, kind))
        elif e.ending is None and os.path.exists(c_path) and open(c_path, "rb").read() != e.output:
            problems.append("source %d (%s): the command line's output differs from the model" % (seed, kind))
        elif e.ending is not None and cli.returncode == 0:
            problems.append("source %d (%s): the command line edited what the model cannot" % (seed, kind))
    shutil.rmtree(folder, ignore_errors=True)
    return problems


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--sources", type=int, default=150)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)
    binary = os.path.abspath(args.binary)
    started = time.time()
    work = tempfile.mkdtemp(prefix="tarnova-cli-").encode()
    try:
        names, sources = [], []
        for i in range(args.sources):
            seed = args.seed * 1000003 + i
            kind, source = gen_source(seed)
            name = b"src%04d.bas" % i
            with open(os.path.join(work, name), "wb") as f:
                f.write(source)
            names.append(name)
            sources.append((seed, kind, source))
        problems = []
        checks = 0
        for width in WIDTHS:
            already = set()
            for plain in (True, False):
                problems += check_form(binary, work, names, sources, width, plain, already)
                problems += check_round_trips(binary, work, names, sources, width, plain, already)
                checks += 2 * len(names)
        for name, (seed, kind, source) in zip(names, sources):
            problems += check_dialogue(binary, work, name, seed, kind, source)
            checks += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems[:20]:
        print("FAIL " + p)
    print("%.1f s" % (time.time() - started))
    print("%d passed, %d failed" % (checks - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
