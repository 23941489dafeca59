"""Executable reference model of a TARNOVA batch-mode run.

The model replays one whole run the way the tool behaves when its standard
input and output are not a terminal: the two-question dialogue answered from
standard input, the extension rule for the source name, opening both files,
the byte-by-byte line builder with its break search and blank insertion, the
25 x 80 screen with its byte rules and scrolling, the fit rule of print items,
the string storage limits, the reports that end a run and the transcript
written to standard output.

It is written from the documented behaviour only and shares no code with the
C++ program, so that the two can be compared on random cases
(see differential.py).

Entry point:

    run(source_bytes, stdin_bytes, files, source_name=b"PROG.bas")
        -> (transcript_bytes, exit_status, files_after)

`files` is the working directory before the run (host file name as bytes ->
contents as bytes). When `source_bytes` is not None it is stored in that
directory under `source_name` first, so a caller may give the source either
way. `files_after` is the whole directory after the run.
"""

ROWS = 25
COLS = 80
SCROLL_ROWS = 24          # rows 1 to 24 scroll; row 25 never does
ANSWER_LIMIT = 255        # characters of one keyboard answer
RECORD = 128              # bytes per file record
CTRL_Z = 26
STRING_CAPACITY = 60000   # bytes of string storage
STRING_MAX = 32767        # longest string

MESSAGES = {
    5: b"Illegal function call",
    7: b"Out of memory",
    14: b"Out of string space",
    52: b"Bad file number",
    53: b"File not found",
    54: b"Bad file mode",
    55: b"File already open",
    57: b"Device I/O Error",
    61: b"Disk full",
    67: b"Too many files",
    68: b"Device Unavailable",
    70: b"Disk Write Protect",
    71: b"Disk not Ready",
    72: b"Disk Media Error",
}

EXIT_COMPLETED = 0
EXIT_REPORTED = 1
EXIT_BREAK = 130


# ---------------------------------------------------------------------------
# Code page 437 glyphs for the transcript
# ---------------------------------------------------------------------------

_LOW_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def _build_glyphs():
    table = []
    for code in range(256):
        if code == 0:
            table.append(" ")
        elif code < 32:
            table.append(_LOW_GLYPHS[code - 1])
        elif code < 127:
            table.append(chr(code))
        elif code == 127:
            table.append("⌂")
        else:
            # 128-254 are the usual code page 437 glyphs; 255 is the
            # no-break space U+00A0 in that page as well.
            table.append(bytes([code]).decode("cp437"))
    assert len(_LOW_GLYPHS) == 31
    assert table[255] == "\u00a0"
    return table


GLYPHS = _build_glyphs()


def render_row(cells):
    """One screen row as a transcript line (UTF-8, trailing blanks removed)."""
    text = "".join(GLYPHS[b] for b in cells).rstrip(" ")
    return text.encode("utf-8") + b"\n"


# ---------------------------------------------------------------------------
# Ending a run
# ---------------------------------------------------------------------------

class _RunEnd(Exception):
    pass


class _Failure(_RunEnd):
    def __init__(self, code, statement):
        super().__init__(code, statement)
        self.code = code
        self.statement = statement


class _Stop(_RunEnd):
    def __init__(self, statement):
        super().__init__(statement)
        self.statement = statement


class _Break(_RunEnd):
    pass


# ---------------------------------------------------------------------------
# Screen
# ---------------------------------------------------------------------------

# Bytes below 32 with a meaning of their own on the screen; every other byte
# below 32 is simply shown as its glyph.
_BELL, _TAB, _LF, _FF, _CR, _RIGHT, _LEFT = 7, 9, 10, 12, 13, 28, 29


class Screen:
    def __init__(self):
        self.cells = [bytearray(b" " * COLS) for _ in range(ROWS)]
        self.row = 1
        self.col = 1
        self.transcript = bytearray()

    def clear(self):
        # Rows wiped by a clear never reach the transcript.
        for r in range(ROWS):
            self.cells[r][:] = b" " * COLS
        self.row = 1
        self.col = 1

    def new_row(self):
        self.col = 1
        if self.row >= SCROLL_ROWS:
            self.transcript += render_row(self.cells[0])
            del self.cells[0]
            self.cells.insert(SCROLL_ROWS - 1, bytearray(b" " * COLS))
            self.row = SCROLL_ROWS
        else:
            self.row += 1

    def glyph(self, b):
        self.cells[self.row - 1][self.col - 1] = b
        self.col += 1
        if self.col > COLS:
            self.new_row()

    def put(self, b):
        if b == _CR or b == _LF:
            self.new_row()
        elif b == _TAB:
            self.glyph(32)
            while (self.col - 1) % 8 != 0:
                self.glyph(32)
        elif b == _BELL:
            pass
        elif b == _FF:
            self.clear()
        elif b == _RIGHT:
            self.col += 1
            if self.col > COLS:
                self.new_row()
        elif b == _LEFT:
            if self.col > 1:
                self.col -= 1
            elif self.row > 1:
                self.row -= 1
                self.col = COLS
        else:
            self.glyph(b)

    def put_all(self, data):
        for b in data:
            self.put(b)

    def final_rows(self):
        rendered = [render_row(self.cells[r]) for r in range(ROWS)]
        last = 0
        for r in range(ROWS):
            if rendered[r] != b"\n":
                last = r + 1
        return b"".join(rendered[:last])


# ---------------------------------------------------------------------------
# File names
# ---------------------------------------------------------------------------

DEVICES = (b"KYBD", b"SCRN", b"CAS1", b"COM1", b"COM2", b"LPT1", b"LPT2", b"LPT3")
_DRIVES = b"ABCDEFGHIJKLMNOPQRSTUVWXY"


class BadName(Exception):
    pass


def parse_name(name):
    """Parse a file name.

    Returns ("device", NAME) for a device or ("disk", host_name) for a disk
    file; raises BadName for a malformed name (code 52).
    """
    if not name:
        raise BadName()
    for b in name:
        if b < 32 or b == 127 or b == 0x2F or b == 0x5C:
            raise BadName()
    colon = name.find(b":")
    if colon >= 0:
        prefix, rest = name[:colon], name[colon + 1:]
        if prefix.upper() in DEVICES:
            if rest:
                raise BadName()
            return ("device", prefix.upper())
        if len(prefix) == 1 and prefix.upper()[0] in _DRIVES:
            if b":" in rest:
                raise BadName()
            name = rest
        else:
            raise BadName()
    if not name or name[0] == 0x2E:
        raise BadName()
    dot = name.find(b".")
    if dot >= 0:
        base, ext = name[:dot], name[dot + 1:]
        if len(base) > 8 or b"." in ext:
            raise BadName()
        ext = ext[:3]
    else:
        base, ext = name[:8], name[8:11]
    return ("disk", base + (b"." + ext if ext else b""))


# ---------------------------------------------------------------------------
# Keyboard answer value
# ---------------------------------------------------------------------------

def answer_value(line):
    """The string value of a typed answer line, or None for "redo"."""
    i = 0
    while i < len(line) and line[i] in (32, 9):
        i += 1
    rest = line[i:]
    if rest[:1] == b'"':
        close = rest.find(b'"', 1)
        if close < 0:
            return rest[1:]
        if rest[close + 1:].strip(b" "):
            return None
        return rest[1:close]
    if b"," in rest:
        return None
    return rest.rstrip(b" ")


def answer_lines(stdin_bytes):
    lines = stdin_bytes.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out = []
    for line in lines:
        if line.endswith(b"\r"):
            line = line[:-1]
        out.append(line[:ANSWER_LIMIT])
    return out


# ---------------------------------------------------------------------------
# Break-class table
# ---------------------------------------------------------------------------

def fill_break_class_table():
    table = [0] * 257
    for i in range(1, 257):
        table[i] = -1
    for i in range(48, 58):
        table[i] = 0
    for i in range(65, 91):
        table[i] = 0
        table[i + 32] = 0
    for i in (13, 35, 38, 46, 33, 37, 34):
        table[i] = 0
    return table


BREAK_CLASS = fill_break_class_table()


def string_cost(length):
    return length + (length & 1) + 2


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

SOURCE_QUESTION = b"Enter the name of the source Basic program: "
OUTPUT_QUESTION = b"Enter the name of the output file: "


class _Run:
    def __init__(self, stdin_bytes, directory):
        self.screen = Screen()
        self.answers = answer_lines(stdin_bytes)
        self.next_answer = 0
        self.files = directory
        self.statement = 0
        self.names_cost = 0
        self.source_host = None
        self.source_data = None
        # Output channel: None (not open), ("disk", host, bytearray) or ("screen",).
        self.output = None
        # Rows of the line builder; the command line may choose another width.
        self.width = 80

    # -- print items -------------------------------------------------------

    def fit(self, n):
        c = self.screen.col - 1
        if c != 0 and (n >= 256 or n > COLS - c):
            self.screen.put(_CR)

    def screen_item(self, data):
        self.fit(len(data))
        self.screen.put_all(data)

    def screen_integer(self, value):
        text = (b"-" if value < 0 else b" ") + str(abs(value)).encode() + b" "
        self.screen_item(text)

    def statement_end(self):
        self.screen.put(_CR)

    # -- keyboard answer ---------------------------------------------------

    def ask_string(self):
        while True:
            self.screen.put_all(b"? ")
            if self.next_answer >= len(self.answers):
                raise _Break()
            line = self.answers[self.next_answer]
            self.next_answer += 1
            # Typed characters land in the cells as they are; nothing typed
            # is interpreted as a screen control.
            for b in line:
                self.screen.glyph(b)
            self.screen.put(_CR)
            value = answer_value(line)
            if value is not None:
                return value
            self.screen.put_all(b"?Redo from start")
            self.screen.put(_CR)

    # -- files -------------------------------------------------------------

    def host_name(self, what):
        """The file a name finds: itself when a file has exactly that name,
        else the one file whose name matches it without regard to the case of
        ASCII letters; with none or several, the name as it is."""
        if what in self.files:
            return what
        matches = [name for name in self.files if name.lower() == what.lower()]
        return matches[0] if len(matches) == 1 else what

    def open_source(self, name):
        self.statement = 170
        try:
            kind, what = parse_name(name)
        except BadName:
            raise _Failure(52, 170)
        if kind == "device":
            if what == b"KYBD":
                # The keyboard cannot be read as a file; the end test fails.
                self.source_data = None
                return
            if what == b"SCRN" or what.startswith(b"LPT"):
                raise _Failure(54, 170)
            raise _Failure(68, 170)
        what = self.host_name(what)
        if what not in self.files:
            raise _Failure(53, 170)
        self.source_host = what
        data = self.files[what]
        end = data.find(bytes([CTRL_Z]))
        self.source_data = data if end < 0 else data[:end]
        # A program saved in binary form (or as UTF-16) is refused.
        if saved_in_binary(self.source_data) is not None:
            raise _Failure(54, 170)

    def open_output(self, name):
        self.statement = 180
        try:
            kind, what = parse_name(name)
        except BadName:
            raise _Failure(52, 180)
        if kind == "device":
            if what == b"KYBD":
                raise _Failure(54, 180)
            if what == b"SCRN":
                self.output = ("screen",)
                return
            # Printer ports are taken as not installed; CAS1, COM1, COM2 are
            # never available.
            raise _Failure(68, 180)
        what = self.host_name(what)
        if what == self.source_host:
            raise _Failure(55, 180)
        self.files[what] = b""
        self.output = ("disk", what, bytearray())

    def write_line(self, data):
        """Print `data` as one string item ending the statement, to file 2."""
        if self.output[0] == "plain":
            self.output[2].extend(data)
        elif self.output[0] == "screen":
            self.screen.put_all(data)
            self.screen.put(_CR)
        else:
            self.output[2].extend(data)
            self.output[2].extend(b"\r\n")

    def close_files(self):
        if self.output is not None and self.output[0] == "disk":
            data = bytes(self.output[2]) + bytes([CTRL_Z])
            pad = (-len(data)) % RECORD
            self.files[self.output[1]] = data + bytes(pad)
        self.output = None

    # -- line builder ------------------------------------------------------

    def start_wrap_state(self):
        self.line = bytearray()
        self.column = 1
        self.indent_column = 0
        self.indent_seen = 0
        self.in_string = 0
        self.break_count = 0
        self.line_count = 0
        # (breakCount, K, W) of every break made, for the self-checks.
        self.breaks = []

    def accept_byte(self, c):
        # [230] indent capture
        if c == 32 and self.indent_seen == 0:
            self.indent_seen = -1
            self.indent_column = self.column
        # [240] quote tracking
        if c == 34:
            self.in_string = ~self.in_string
        # [250] append
        length = len(self.line)
        if length + 1 > STRING_MAX:
            raise _Failure(5, 250)
        if (self.names_cost + string_cost(length) + string_cost(1)
                + string_cost(length + 1) > STRING_CAPACITY):
            raise _Failure(14, 250)
        self.column += 1
        self.line.append(c)
        if c == 10:
            self.finish_line(self.line[:-1])
            return
        # [270] break test
        if self.column % self.width != 0 or c == 13:
            return
        # [280]
        self.break_count += 1
        # [290-330] break search
        flag = self.in_string
        k = 0
        for j in range(len(self.line), 0, -1):
            b = self.line[j - 1]
            if b == 34:
                flag = ~flag
            if BREAK_CLASS[b] == -1 and flag == 0:
                k = j
                break
        # [340]
        if k == 0:
            raise _Stop(340)
        # [360]
        w = self.width * self.break_count + self.indent_column - k
        if w < 0:
            raise _Failure(5, 360)
        # [370]
        length = len(self.line)
        if length + w > STRING_MAX:
            raise _Failure(5, 370)
        if (self.names_cost + string_cost(length) + string_cost(k)
                + string_cost(w) + string_cost(length - k)
                + string_cost(length + w) > STRING_CAPACITY):
            raise _Failure(14, 370)
        self.line[k:k] = b" " * w
        self.column = w
        self.breaks.append((self.break_count, k, w))

    def finish_line(self, echo):
        # [390]
        self.line_count += 1
        # [410]
        self.statement = 410
        self.column = 1
        self.write_line(bytes(self.line))
        self.screen_item(bytes(echo))
        self.line = bytearray()
        self.indent_column = 1
        self.indent_seen = 0
        self.break_count = 0
        # [420]
        self.in_string = 0

    # -- run driver --------------------------------------------------------

    def drive(self):
        scr = self.screen
        # [70] [80]
        scr.clear()
        self.statement_end()
        # [90] [100]
        self.screen_item(SOURCE_QUESTION)
        self.statement = 100
        source_name = self.ask_string()
        # [110]
        self.statement = 110
        if len(source_name) < 4:
            raise _Failure(5, 110)
        if source_name[len(source_name) - 4] != 0x2E:
            # [120] [130]
            for item in (b'"', b".BAS", b'"', b" EXTENSION ASSUMED FOR SOURCE..."):
                self.screen_item(item)
            self.statement_end()
            source_name = source_name + b".bas"
        # [140] [150] [160]
        self.statement_end()
        self.screen_item(OUTPUT_QUESTION)
        self.statement = 150
        output_name = self.ask_string()
        self.statement_end()
        self.names_cost = string_cost(len(source_name)) + string_cost(len(output_name))
        # [170] [180]
        self.open_source(source_name)
        self.open_output(output_name)
        # [190-210]
        self.start_wrap_state()
        # [220] [230]
        if self.source_data is None:
            raise _Failure(5, 220)
        for c in self.source_data:
            self.accept_byte(c)
        if self.line:
            # A last line without its line feed is finished like any other,
            # with nothing removed for its echo.
            self.finish_line(self.line)
        # [440]
        self.statement = 440
        self.statement_end()
        self.screen_item(b"Total lines ")
        self.screen_integer(self.line_count)
        self.statement_end()
        # [450]
        self.statement = 450
        for item in (b"Program ", source_name,
                     b" has been edited and placed in file ", output_name):
            self.screen_item(item)
        self.statement_end()

    def go(self):
        scr = self.screen
        try:
            self.drive()
            # [460] endRun
            scr.put(_CR)
            status = EXIT_COMPLETED
        except _Failure as f:
            scr.put(_CR)
            scr.put_all(MESSAGES[f.code] + b" in line " + str(f.statement).encode())
            scr.put(_CR)
            scr.put(_CR)
            status = EXIT_REPORTED
        except _Stop as s:
            scr.put(_CR)
            scr.put_all(b"STOP in line " + str(s.statement).encode())
            scr.put(_CR)
            scr.put(_CR)
            status = EXIT_REPORTED
        except _Break:
            scr.put(_CR)
            scr.put_all(b"*Break*")
            scr.put(_CR)
            status = EXIT_BREAK
        self.close_files()
        transcript = bytes(scr.transcript) + scr.final_rows()
        return transcript, status, self.files


# ---------------------------------------------------------------------------
# The command line: one program by path, no dialogue
# ---------------------------------------------------------------------------

class Edit:
    """What the command line makes of one source.

    output   the bytes written, or None when the edit ended early
    ending   None, or ("stop", 340) / ("failure", code, statement) /
             ("cr-only",)
    line     the 1-based line the ending came at
    number   the program line number that line starts with, or None
    length   that line's length in the source, its line feed not counted
    lines    lines written; wrapped: lines that got blanks
    """

    def __init__(self):
        self.output = None
        self.ending = None
        self.line = 0
        self.number = None
        self.length = 0
        self.lines = 0
        self.wrapped = 0


def _leading_number(line):
    """The program line number a line starts with, after a byte-order mark
    and any blanks or tabs: one to nine digits."""
    digits = b""
    if line.startswith(b"\xef\xbb\xbf"):
        line = line[3:]
    for b in line.lstrip(b" \t"):
        if not 48 <= b <= 57:
            break
        digits += bytes([b])
    return int(digits) if 1 <= len(digits) <= 9 else None


def saved_in_binary(data):
    """None for a program saved as text; else "utf-16" or "tokenised", told
    by its first 256 bytes before any end mark: a byte-order mark and a NUL
    in every other byte of Latin text after it; a first byte of 254 or 255;
    a NUL."""
    first = data[:256]
    if not first:
        return None
    if len(first) >= 4 and first[:2] in (b"\xff\xfe", b"\xfe\xff"):
        zeros = 3 if first[0] == 0xFF else 2
        if all(first[i] == 0 for i in range(zeros, len(first), 2)):
            return "utf-16"
    if first[0] in (254, 255) or 0 in first:
        return "tokenised"
    return None


def edit(source_bytes, width=80, plain=False):
    """Model `tarnova SOURCE -o OUTPUT [-w WIDTH] [--plain]`.

    The same line builder as the dialogue, with rows of `width` columns, no
    file names in the string storage, and the output in the record form
    (each line followed by CR LF, then Ctrl-Z and zero filler) or the plain
    form (the lines as they are). A program saved in binary form is refused,
    and so is old CR-only text: no line feed before the end mark, and a
    carriage return that is not the last byte.
    """
    result = Edit()
    end = source_bytes.find(bytes([CTRL_Z]))
    data = source_bytes if end < 0 else source_bytes[:end]
    binary = saved_in_binary(data)
    if binary is not None:
        result.ending = ("not-text", binary)
        return result
    if 10 not in data and 13 in data[:-1]:
        result.ending = ("cr-only",)
        return result
    r = _Run(b"", {})
    r.width = width
    r.output = ("plain" if plain else "disk", None, bytearray())
    r.start_wrap_state()
    wrapped_lines = set()
    position = 0
    try:
        for position, c in enumerate(data):
            before = r.break_count
            r.accept_byte(c)
            if r.break_count > before:
                wrapped_lines.add(r.line_count)
        if r.line:
            r.finish_line(r.line)
    except (_Failure, _Stop) as e:
        if isinstance(e, _Stop):
            result.ending = ("stop", 340)
        else:
            result.ending = ("failure", e.code, e.statement)
        result.line = r.line_count + 1
        result.number = _leading_number(bytes(r.line))
        start = data.rfind(b"\n", 0, position) + 1
        stop = data.find(b"\n", position)
        result.length = (len(data) if stop < 0 else stop) - start
        return result
    written = bytes(r.output[2])
    if not plain:
        written += bytes([CTRL_Z])
        written += bytes((-len(written)) % RECORD)
    result.output = written
    result.lines = r.line_count
    result.wrapped = len(wrapped_lines)
    return result


def _prepare(source_bytes, stdin_bytes, files, source_name):
    directory = {bytes(k): bytes(v) for k, v in files.items()}
    if source_bytes is not None:
        directory[bytes(source_name)] = bytes(source_bytes)
    return _Run(bytes(stdin_bytes), directory)


def run(source_bytes, stdin_bytes, files, source_name=b"PROG.bas"):
    """Model one batch-mode run; see the module comment."""
    return _prepare(source_bytes, stdin_bytes, files, source_name).go()


def run_traced(source_bytes, stdin_bytes, files, source_name=b"PROG.bas"):
    """Like run(), plus the list of breaks made as (breakCount, K, W)."""
    r = _prepare(source_bytes, stdin_bytes, files, source_name)
    result = r.go()
    return result + (getattr(r, "breaks", []),)


def _main(argv):
    """Run the model by hand: tarnova_model.py DIR ANSWERS_FILE.

    Reads the directory's files, runs the model with the answers file as
    standard input, prints the transcript and writes nothing back.
    """
    import os
    import sys
    if len(argv) != 3:
        sys.stderr.write("usage: tarnova_model.py DIR ANSWERS_FILE\n")
        return 2
    directory = {}
    for name in os.listdir(os.fsencode(argv[1])):
        path = os.path.join(os.fsencode(argv[1]), name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                directory[name] = f.read()
    with open(argv[2], "rb") as f:
        answers = f.read()
    transcript, status, after = run(None, answers, directory)
    sys.stdout.buffer.write(transcript)
    for name in sorted(after):
        if directory.get(name) != after[name]:
            sys.stderr.write("file %r: %d bytes after the run\n" % (name, len(after[name])))
    sys.stderr.write("exit status %d\n" % status)
    return status


if __name__ == "__main__":
    import sys
    sys.exit(_main(sys.argv))
