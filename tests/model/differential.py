"""Random-case differential test of the TARNOVA binary against the model.

Usage:
    python3 tests/model/differential.py BINARY [--cases N] [--seed S]
        [--case CASE_SEED] [--keep-going] [--save-dir DIR] [--verbose]

Each case is a working directory (a source program, sometimes an existing
output file or an unrelated file) and a file of keyboard answers. The binary
runs in batch mode in a fresh temporary directory with the answers as its
standard input; its standard output (the transcript), its exit status and
every file left in the directory are compared with the model's.

On the first difference the case seed and the first differing transcript row
or file byte are printed, the case is saved (inputs, both transcripts, both
directories after the run) and the exit status is 1. --keep-going runs all
cases and reports every failing one. --case reruns one case by its seed.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarnova_model as model  # noqa: E402

# ---------------------------------------------------------------------------
# BASIC-like text
# ---------------------------------------------------------------------------

UPPER = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
LOWER = b"abcdefghijklmnopqrstuvwxyz"
DIGITS = b"0123456789"
ALNUM = UPPER + LOWER + DIGITS
KEYWORDS = [b"PRINT", b"LET", b"IF", b"THEN", b"ELSE", b"GOTO", b"GOSUB", b"FOR",
            b"TO", b"STEP", b"NEXT", b"INPUT", b"DIM", b"END", b"RETURN", b"CLS",
            b"LOCATE", b"COLOR", b"DATA", b"READ", b"AND", b"OR", b"NOT", b"MOD"]
OPERATORS = [b"+", b"-", b"*", b"/", b"\\", b"^", b"=", b"<", b">", b"<>", b"<=",
             b">=", b"(", b")", b",", b";", b"'", b"?", b"_", b"@", b"$", b"[", b"]",
             b"{", b"}", b"|", b"~", b"`"]
SUFFIXES = [b"", b"", b"", b"$", b"%", b"!", b"#", b"&"]
# Printable bytes for literal contents (no quotation mark).
LITERAL_BYTES = bytes(b for b in range(32, 127) if b != 34)


def pick(rng, seq):
    return seq[rng.randrange(len(seq))]


def word(rng, alphabet, lo, hi):
    return bytes(pick(rng, alphabet) for _ in range(rng.randint(lo, hi)))


def gen_name(rng):
    return bytes([pick(rng, UPPER + LOWER)]) + word(rng, ALNUM, 0, 6) + pick(rng, SUFFIXES)


def gen_number(rng):
    form = rng.randrange(6)
    if form == 0:
        return b"%d.%d" % (rng.randrange(1000), rng.randrange(1000))
    if form == 1:
        return b"%dE%d" % (rng.randrange(100), rng.randrange(40))
    if form == 2:
        return b"&H%X" % rng.randrange(65536)
    if form == 3:
        return b"%d%s" % (rng.randrange(100), pick(rng, [b"#", b"!", b"%"]))
    return b"%d" % rng.randrange(100000)


def gen_literal(rng, lo=0, hi=30, alphabet=LITERAL_BYTES):
    return b'"' + word(rng, alphabet, lo, hi) + b'"'


def gen_operand(rng):
    r = rng.random()
    if r < 0.45:
        return gen_name(rng)
    if r < 0.8:
        return gen_number(rng)
    return gen_literal(rng)


def gen_expression(rng, sep):
    parts = [gen_operand(rng)]
    for _ in range(rng.randrange(5)):
        parts.append(pick(rng, OPERATORS))
        parts.append(gen_operand(rng))
    return sep.join(parts)


def gen_statement(rng, sep):
    r = rng.randrange(9)
    if r == 0:
        return sep.join([b"PRINT", gen_expression(rng, sep)])
    if r == 1:
        return sep.join([gen_name(rng), b"=", gen_expression(rng, sep)])
    if r == 2:
        return sep.join([b"IF", gen_expression(rng, sep), b"THEN", b"%d" % rng.randrange(1000)])
    if r == 3:
        return sep.join([b"FOR", gen_name(rng), b"=", gen_number(rng), b"TO", gen_number(rng)])
    if r == 4:
        return b"REM" + b" " + word(rng, LITERAL_BYTES, 0, 60)
    if r == 5:
        return b"'" + word(rng, LITERAL_BYTES, 0, 40)
    if r == 6:
        return sep.join([pick(rng, KEYWORDS), gen_expression(rng, sep)])
    if r == 7:
        return sep.join([b"DATA", b",".join(gen_operand(rng) for _ in range(rng.randint(1, 8)))])
    return sep.join([b"PRINT", gen_literal(rng, 0, 70), b";", gen_name(rng)])


def blank_sep(rng, style):
    if style == "none":
        return b""
    if style == "many":
        return b" " * rng.randint(1, 4)
    return pick(rng, [b" ", b" ", b"", b"  "])


def gen_line_body(rng, target, style):
    sep = blank_sep(rng, style)
    parts = [gen_statement(rng, sep)]
    while sum(len(p) + 1 for p in parts) < target:
        parts.append(gen_statement(rng, sep))
    joiner = pick(rng, [b":", b": ", b" : "]) if style != "none" else b":"
    return joiner.join(parts)


def gen_line(rng, number, target=None, style=None, ending=b"\r\n"):
    if target is None:
        target = rng.choice([5, 10, 20, 40, 60, 70, 75, 78, 79, 80, 90, 120])
    style = style or pick(rng, ["normal", "normal", "normal", "many", "none"])
    head = b"%d" % number + (b"" if style == "none" else b" ")
    return head + gen_line_body(rng, target, style) + ending


def endings(rng):
    r = rng.random()
    if r < 0.75:
        return lambda: b"\r\n"
    if r < 0.9:
        return lambda: b"\n"
    return lambda: pick(rng, [b"\r\n", b"\n", b"\r\n", b"\r\r\n"])


def gen_lines(rng, count, **kw):
    ending = endings(rng)
    out = []
    number = rng.choice([1, 10, 100, 1000])
    for _ in range(count):
        out.append(gen_line(rng, number, ending=ending(), **kw))
        number += rng.choice([1, 10, 10, 100])
    return b"".join(out)


# ---------------------------------------------------------------------------
# Source generators
# ---------------------------------------------------------------------------

def src_ordinary(rng):
    return gen_lines(rng, rng.randint(1, 20))


def src_long(rng):
    ending = endings(rng)
    out = []
    for i in range(rng.randint(1, 6)):
        out.append(gen_line(rng, 10 * (i + 1), target=rng.randint(90, 500), ending=ending()))
    return b"".join(out)


def src_long_literals(rng):
    # Lines made mostly of long literals, names and operators: many breaks
    # land on literals that span a row end.
    out = []
    for i in range(rng.randint(1, 4)):
        parts = [b"%d" % (10 * (i + 1)), b"PRINT"]
        while sum(map(len, parts)) < rng.randint(100, 400):
            r = rng.random()
            if r < 0.4:
                parts.append(gen_literal(rng, 20, 120))
            elif r < 0.7:
                parts.append(gen_name(rng))
            else:
                parts.append(pick(rng, OPERATORS))
        sep = pick(rng, [b" ", b"", b";"])
        out.append(parts[0] + b" " + sep.join(parts[1:]) + b"\r\n")
    return b"".join(out)


def src_no_blanks(rng):
    ending = endings(rng)
    return b"".join(gen_line(rng, 10 * (i + 1), target=rng.randint(20, 200),
                             style="none", ending=ending())
                    for i in range(rng.randint(1, 6)))


def src_letters(rng):
    head = gen_lines(rng, rng.randint(0, 4))
    return head + word(rng, UPPER + LOWER + DIGITS * (rng.random() < 0.5), 76, 160) + b"\r\n"


def src_literal99(rng):
    groups = rng.choice([9, 9, 9, 8, 10])
    literal = b" ".join(word(rng, UPPER, 10, 10) for _ in range(groups)) + b" "
    if rng.random() < 0.3:
        literal = word(rng, LITERAL_BYTES, 90, 110)
    count = rng.choice([13, 13, 8, 10, 12, 14, 16, 20])
    tail = b"".join(b":%c=%d" % (65 + i % 26, i + 1) for i in range(count))
    number = rng.choice([b"100", b"100", b"10", b"1000"])
    line = number + b" PRINT " + b'"' + literal + b'"' + tail + b"\r\n"
    return gen_lines(rng, rng.randint(0, 3)) + line + gen_lines(rng, rng.randint(0, 2))


CONTROL = [9, 9, 13, 10, 12, 7, 28, 29, 0, 0, 1, 8, 11, 27, 30, 31, 127]


def src_control(rng):
    base = bytearray(gen_lines(rng, rng.randint(1, 10)))
    for _ in range(rng.randint(1, 30)):
        base.insert(rng.randrange(len(base) + 1), pick(rng, CONTROL))
    return bytes(base)


def src_cursor(rng):
    # Form feeds followed by cursor moves near the top-left corner and the
    # row ends, where moving left and right cross rows.
    out = bytearray()
    for i in range(rng.randint(1, 6)):
        out += b"%d " % (i + 1)
        for _ in range(rng.randint(1, 12)):
            r = rng.random()
            if r < 0.2:
                out.append(12)
            elif r < 0.45:
                out += bytes([29]) * rng.randint(1, 4)
            elif r < 0.6:
                out += bytes([28]) * rng.randint(1, 90)
            elif r < 0.7:
                out.append(pick(rng, [13, 9]))
            else:
                out += word(rng, UPPER + b" ", 1, 80)
        out += b"\r\n"
    return bytes(out)


def src_high(rng):
    high = bytes(range(128, 256))
    base = bytearray(gen_lines(rng, rng.randint(1, 10)))
    for _ in range(rng.randint(1, 40)):
        base.insert(rng.randrange(len(base) + 1), pick(rng, high))
    if rng.random() < 0.5:
        base += b"10 PRINT " + gen_literal(rng, 20, 100, high) + b"\r\n"
    return bytes(base)


def src_ctrl_z(rng):
    text = gen_lines(rng, rng.randint(0, 8))
    r = rng.random()
    if r < 0.4:
        return text + b"\x1a"
    if r < 0.7:
        return text + b"\x1a" + gen_lines(rng, rng.randint(1, 3)) + b"\x1a" * rng.randint(0, 3)
    cut = rng.randrange(len(text) + 1)
    return text[:cut] + b"\x1a" + text[cut:]


def src_record_lengths(rng):
    target = 128 * rng.randint(1, 5) + rng.choice([-1, 0, 1])
    text = b""
    while len(text) < target:
        text += gen_lines(rng, 3)
    text = text[:target]
    if rng.random() < 0.3:
        text = text[:-1] + b"\x1a"
    elif rng.random() < 0.3:
        text = text[:-2] + b"\r\n"
    return text


def src_empty(rng):
    return pick(rng, [b"", b"", b"\x1a", b"\x1a10 A\r\n", b"\r\n", b"\n", b"\r", b" "])


def src_no_final_lf(rng):
    text = gen_lines(rng, rng.randint(0, 5))
    last = gen_line(rng, 9999, ending=b"")
    return text + last + pick(rng, [b"", b"", b"\r", b"\x1a", b"\x1aJUNK"])


def src_huge_line(rng):
    if rng.random() < 0.3:
        # A carriage return wherever the column reaches a multiple of 80
        # skips every break, so the line grows until appending fails.
        head = word(rng, UPPER, 78, 78) + b"\r"
        block = lambda: word(rng, UPPER + b" +", 79, 79) + b"\r"
        return head + b"".join(block() for _ in range(rng.randint(372, 385)))
    target = rng.randint(20000, 30000)
    parts = [b"10"]
    size = 2
    tokens = [b"A", b"B1", b"X$", b"+", b"10", b"PRINT", b"=", b"I%", b"(", b")", b";", b"Q"]
    while size < target:
        t = pick(rng, tokens)
        parts.append(t)
        size += len(t) + 1
    return b" ".join(parts)


def src_scroll(rng):
    return gen_lines(rng, rng.randint(20, 70), target=rng.choice([5, 20, 60, 100]))


def src_random_bytes(rng):
    alphabet = bytes(range(256))
    out = bytearray()
    for _ in range(rng.randint(0, 600)):
        r = rng.random()
        out.append(pick(rng, alphabet) if r < 0.4 else pick(rng, b"  AZ09\"\r\n:;+"))
    return bytes(out)


def src_text_then_random_bytes(rng):
    # Text ahead of the random bytes, so that a NUL among them does not make
    # the source look saved in binary and every byte value is edited.
    head = bytearray()
    while len(head) < 256:
        head += gen_line(rng, len(head) + 1, style="none")
    return bytes(head) + src_random_bytes(rng)


def src_binary(rng):
    # A program saved in binary form, as a disk BASIC's tokenised, protected
    # or load-address forms start, or UTF-16 text: refused by both front ends.
    body = bytes(rng.randrange(256) for _ in range(rng.randint(0, 300)))
    starts = [b"\xff", b"\xfe", b"\x01\x08\x0c\x08\x0a\x00", b"\xff\xfe1\x000\x00 \x00", b"\xfe\xff\x001\x000"]
    return pick(rng, starts) + body


SOURCES = [
    ("ordinary", src_ordinary, 10),
    ("long", src_long, 8),
    ("long-literals", src_long_literals, 5),
    ("no-blanks", src_no_blanks, 5),
    ("letters", src_letters, 3),
    ("literal99", src_literal99, 4),
    ("control", src_control, 6),
    ("cursor", src_cursor, 4),
    ("high", src_high, 4),
    ("ctrl-z", src_ctrl_z, 4),
    ("records", src_record_lengths, 5),
    ("empty", src_empty, 2),
    ("no-final-lf", src_no_final_lf, 4),
    ("huge-line", src_huge_line, 2),
    ("scroll", src_scroll, 4),
    ("random-bytes", src_random_bytes, 4),
    ("text-then-random-bytes", src_text_then_random_bytes, 4),
    ("binary", src_binary, 2),
]


# ---------------------------------------------------------------------------
# Answers
# ---------------------------------------------------------------------------

DRIVES = b"ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy"
NAME_BYTES = UPPER + LOWER + DIGITS + b"_-$#!"


def plain_base(rng, lo=1, hi=8):
    return word(rng, NAME_BYTES, lo, hi)


def source_answer(rng):
    """Text typed for the source name and whether its file should exist."""
    r = rng.random()
    exists = rng.random() < 0.93
    if r < 0.3:
        text = plain_base(rng, 4, 8)                      # extension appended
    elif r < 0.55:
        text = plain_base(rng) + b"." + word(rng, UPPER + LOWER, 3, 3)
    elif r < 0.65:
        text = bytes([pick(rng, DRIVES)]) + b":" + pick(
            rng, [plain_base(rng, 2, 8), plain_base(rng) + b".BAS"])
    elif r < 0.72:
        text = pick(rng, [b"TEST.B", b"X.BA", b"AB.C", b"PROG.", b"A.B"])
    elif r < 0.8:
        text = plain_base(rng, 0, 3)                      # too short: code 5
    elif r < 0.9:
        text = pick(rng, [
            b"A/B.BAS", b"A\\B.BAS", b".ABC", b".X.BAS", b"ABCDEFGHI.BAS", b"Z:A.BAS",
            b"AB:X.BAS", b"A:B:C.BAS", b"A\x01B.BAS", b"A\x7fB.BAS", b"KYBD:", b"SCRN:",
            b"lpt1:", b"COM1:", b"AB.C.BAS", b"A:", b"ABCD:", b"A..BAS"])
    elif r < 0.95:
        text = plain_base(rng, 1, 8) + bytes([pick(rng, bytes(range(128, 256)))]) + b".bas"
    else:
        text = random_name_bytes(rng)
    return text, exists


def output_answer(rng, source_host, source_text):
    """Text typed for the output name, and an existing file to create (or None)."""
    r = rng.random()
    existing = None
    if r < 0.3:
        text = plain_base(rng) + pick(rng, [b"", b".TXT", b".out", b".B", b".", b".LONGEXT"])
    elif r < 0.4:
        text = plain_base(rng, 9, 14)                     # continues into the extension
    elif r < 0.5:
        text = bytes([pick(rng, DRIVES)]) + b":" + plain_base(rng) + b".OUT"
    elif r < 0.6:
        text = plain_base(rng, 1, 3)                      # short names are fine here
        existing = text
    elif r < 0.72:
        # the source itself, however spelled
        if source_host is None:
            text = source_text
        else:
            base, _, ext = source_host.partition(b".")
            text = pick(rng, [source_host, bytes([pick(rng, DRIVES)]) + b":" + source_host,
                              source_host + b"XYZ", source_host.swapcase()])
            if not ext:
                text = source_host
    elif r < 0.8:
        devices = [b"SCRN:", b"scrn:", b"KYBD:", b"COM1:", b"com2:", b"CAS1:",
                   b"SCRN:X", b"SCRN", b"KYBD:A"]
        if not any(os.path.exists("/dev/lp%d" % i) for i in range(3)):
            devices += [b"LPT1:", b"lpt3:"]
        text = pick(rng, devices)
    elif r < 0.9:
        text = pick(rng, [b"", b"   ", b"A/B.TXT", b"\\X", b".OUT", b"Z:OUT", b"ABCDEFGHIJ.T",
                          b"O.T.X", b"A\x02", b"AB:C", b"B:C:D", b"x:"])
    elif r < 0.95:
        text = plain_base(rng) + b".TXT"
        existing = text
    elif r < 0.97:
        text = pick(rng, [b"A B.TXT", b"*.TXT", b"A?B", b"X.   ", b"  X  .T", b"~$%.&'("])
    else:
        text = random_name_bytes(rng)
    return text, existing


def random_name_bytes(rng):
    # Any byte but the line feed; no "/" so that a wrongly accepted name can
    # never reach outside the working directory.
    alphabet = bytes(b for b in range(1, 256) if b not in (10, 0x2F))
    return word(rng, alphabet, 1, 14)


def decorate(rng, text, column):
    """Wrap a typed name in blanks, tabs or quotation marks as a user might."""
    r = rng.random()
    if r < 0.45:
        return text
    if r < 0.6:
        return pick(rng, [b" ", b"  ", b"\t", b" \t "]) + text
    if r < 0.7:
        return text + b" " * rng.randint(1, 5)
    if r < 0.8:
        return b'"' + text + pick(rng, [b'"', b'"', b'"  ', b""])
    if r < 0.86:
        # pad with blanks so the typed line ends exactly at column 80
        pad = 80 - (column + len(text) - 1)
        return text + b" " * max(pad, 0)
    if r < 0.9:
        return text + b" " * rng.randint(250, 300)
    if r < 0.95:
        return pick(rng, [b"\t", b" "]) + b'"' + text + b'"' + b" " * rng.randint(0, 3)
    return text + b"\r"


def redo_line(rng):
    return pick(rng, [b"A,B", b'"X" Y', b"NAME,", b",", b' "Q",', b"  , ", b'"A"B',
                      b"PROG.BAS,X"])


def gen_answers(rng, files):
    """Fill `files` with the directory and return the answers for stdin."""
    lines = []
    for _ in range(rng.choice([0, 0, 0, 0, 1, 2])):
        lines.append(redo_line(rng))
    stext, exists = source_answer(rng)
    lines.append(decorate(rng, stext, 47))
    # where the run will look for the source
    value = model.answer_value(lines[-1][:255])
    source_host = None
    if value is not None and len(value) >= 4:
        name = value if value[-4] == 0x2E else value + b".bas"
        try:
            kind, host = model.parse_name(name)
            if kind == "disk":
                source_host = host
        except model.BadName:
            pass
    for _ in range(rng.choice([0, 0, 0, 0, 1])):
        lines.append(redo_line(rng))
    otext, existing = output_answer(rng, source_host, stext)
    lines.append(decorate(rng, otext, 38))
    if existing is not None:
        try:
            kind, host = model.parse_name(existing)
            if kind == "disk":
                files[host] = word(rng, bytes(range(256)), 0, 300)
        except model.BadName:
            pass
    if rng.random() < 0.1:
        files[b"OTHER.DAT"] = b"untouched\r\n\x1a"
    r = rng.random()
    if r < 0.05:
        lines = lines[:0]
    elif r < 0.1:
        lines = lines[:-1]
    sep = b"\r\n" if rng.random() < 0.15 else b"\n"
    stdin = sep.join(lines)
    if lines and rng.random() < 0.85:
        stdin += sep
    return stdin, source_host, exists


def gen_case(case_seed):
    rng = random.Random(case_seed)
    total = sum(w for _, _, w in SOURCES)
    x = rng.uniform(0, total)
    for kind, gen, weight in SOURCES:
        x -= weight
        if x <= 0:
            break
    source = gen(rng)
    files = {}
    if rng.random() < 0.6:
        # plain answers: the run reaches the line builder
        base = plain_base(rng, 4, 8)
        out = plain_base(rng) + b".OUT"
        stdin = base + b"\n" + out + b"\n"
        files[base + b".bas"] = source
    else:
        stdin, source_host, exists = gen_answers(rng, files)
        if source_host is not None and exists:
            files[source_host] = source
    return {"seed": case_seed, "kind": kind, "files": files, "stdin": stdin}


# ---------------------------------------------------------------------------
# Running and comparing
# ---------------------------------------------------------------------------

def read_dir(path):
    out = {}
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isfile(full) and not os.path.islink(full):
            with open(full, "rb") as f:
                out[name] = f.read()
        else:
            out[name] = ("<not a regular file>",)
    return out


def run_binary(binary, case, base):
    work = os.path.join(base, b"work")
    os.mkdir(work)
    for name, data in case["files"].items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    answers = os.path.join(base, b"answers")
    with open(answers, "wb") as f:
        f.write(case["stdin"])
    env = dict(os.environ)
    env["TERM"] = "dumb"
    # The model types answers and names files byte for byte, as the program
    # does in every locale but a UTF-8 one.
    env["LC_ALL"] = "C"
    with open(answers, "rb") as stdin:
        try:
            proc = subprocess.run([binary], stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=work, env=env, timeout=20)
            status, out, err = proc.returncode, proc.stdout, proc.stderr
        except subprocess.TimeoutExpired as e:
            status, out, err = "timeout", e.stdout or b"", e.stderr or b""
        except OSError as e:
            raise SystemExit("cannot run %s: %s" % (binary, e))
    return out, status, read_dir(work), err


def show(b):
    return repr(b.decode("utf-8", "backslashreplace"))


def first_difference(expected, actual):
    """Describe the first difference, or return None when both agree."""
    e_out, e_status, e_files = expected
    a_out, a_status, a_files = actual
    notes = []
    if e_out != a_out:
        e_rows = e_out.split(b"\n")
        a_rows = a_out.split(b"\n")
        for i in range(max(len(e_rows), len(a_rows))):
            er = e_rows[i] if i < len(e_rows) else None
            ar = a_rows[i] if i < len(a_rows) else None
            if er != ar:
                notes.append("transcript row %d differs:\n  expected %s\n  actual   %s" % (
                    i + 1, "<none>" if er is None else show(er),
                    "<none>" if ar is None else show(ar)))
                break
    if e_status != a_status:
        notes.append("exit status: expected %r, actual %r" % (e_status, a_status))
    for name in sorted(set(e_files) | set(a_files)):
        ef, af = e_files.get(name), a_files.get(name)
        if ef == af:
            continue
        if ef is None or af is None:
            notes.append("file %r: expected %s, actual %s" % (
                name, "absent" if ef is None else "%d bytes" % len(ef),
                "absent" if af is None else ("%d bytes" % len(af) if isinstance(af, bytes) else af)))
            continue
        if not isinstance(af, bytes):
            notes.append("file %r: actual %s" % (name, af))
            continue
        at = next((i for i in range(min(len(ef), len(af))) if ef[i] != af[i]),
                  min(len(ef), len(af)))
        lo = max(0, at - 16)
        notes.append("file %r differs at byte %d (expected %d bytes, actual %d bytes):\n"
                     "  expected %r\n  actual   %r" % (
                         name, at, len(ef), len(af), ef[lo:at + 24], af[lo:at + 24]))
    return "\n".join(notes) if notes else None


def save_case(save_dir, case, expected, actual, err):
    folder = os.path.join(save_dir, "case-%d" % case["seed"])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "input"))
    for name, data in case["files"].items():
        with open(os.path.join(os.fsencode(folder), b"input", name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "answers"), "wb") as f:
        f.write(case["stdin"])
    for label, (out, status, files) in (("expected", expected), ("actual", actual)):
        with open(os.path.join(folder, label + "_transcript"), "wb") as f:
            f.write(out)
        os.makedirs(os.path.join(folder, label + "_files"))
        for name, data in files.items():
            if isinstance(data, bytes):
                with open(os.path.join(os.fsencode(folder), os.fsencode(label + "_files"), name),
                          "wb") as f:
                    f.write(data)
        with open(os.path.join(folder, label + "_status"), "w") as f:
            f.write("%s\n" % (status,))
    with open(os.path.join(folder, "actual_stderr"), "wb") as f:
        f.write(err)
    with open(os.path.join(folder, "README"), "w") as f:
        f.write("case seed %d, kind %s\nrerun: python3 tests/model/differential.py BINARY --case %d\n"
                "replay by hand: cd input && BINARY < ../answers\n"
                % (case["seed"], case["kind"], case["seed"]))
    return folder


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--cases", type=int, default=400)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--case", type=int, help="run only the case with this case seed")
    ap.add_argument("--keep-going", action="store_true")
    ap.add_argument("--save-dir", default=os.path.join(tempfile.gettempdir(), "tarnova-differential"))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv)

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print("not an executable: %s" % binary)
        return 2
    seeds = [args.case] if args.case is not None else [
        args.seed * 1000003 + i for i in range(args.cases)]
    passed = failed = 0
    started = time.time()
    top = tempfile.mkdtemp(prefix="tarnova-diff-").encode()
    try:
        for n, seed in enumerate(seeds):
            case = gen_case(seed)
            expected = model.run(None, case["stdin"], case["files"])
            base = os.path.join(top, b"%d" % n)
            os.mkdir(base)
            out, status, files, err = run_binary(binary, case, base)
            shutil.rmtree(base, ignore_errors=True)
            actual = (out, status, files)
            diff = first_difference(expected, actual)
            if args.verbose:
                print("case seed %d (%s): %s" % (seed, case["kind"], "differs" if diff else "ok"))
            if diff is None:
                passed += 1
                continue
            failed += 1
            folder = save_case(args.save_dir, case, expected, actual, err)
            print("FAIL case seed %d (kind %s), saved in %s" % (seed, case["kind"], folder))
            print(diff)
            if err:
                print("  binary stderr: %s" % show(err[:500]))
            if not args.keep_going:
                return 1
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("%.1f s" % (time.time() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
