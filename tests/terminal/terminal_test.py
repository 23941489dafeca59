#!/usr/bin/env python3
"""tarnova on a real terminal: whole runs in tmux panes.

Usage: terminal_test.py PATH_TO_TARNOVA [unittest arguments]

Each test starts its own tmux server with a pane of a fixed size, runs the
program there through a small wrapper shell, types into it with send-keys and
reads the screen back with capture-pane. The wrapper records the terminal
modes before and after the run and the exit status, and leaves the pane open
so that what stays on the screen after the run can be checked as well.

Where the terminal should show what batch mode writes (the rows of the
dialogue and of the echo, the output file), the expectation comes from
running the same binary in batch mode on the same input; everything else is
written out row by row.
"""

import atexit
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Pane, close_all  # noqa: E402

BINARY = None  # set from the command line

CRLF = b"\r\n"
END_MARK = b"\x1a"

SOURCE_PROMPT = "Enter the name of the source Basic program: ? "
OUTPUT_PROMPT = "Enter the name of the output file: ? "
EXTENSION_NOTE = '".BAS" EXTENSION ASSUMED FOR SOURCE...'

LEAVE_ALTERNATE = b"\x1b[?1049l"
# What the wrapper shell prints when its program died of SIGTERM.
SHELL_TERMINATED = "Terminated"
GREY_ON_BLACK = "\x1b[37m\x1b[40m"

# The answer field of each prompt: 1-based row and column of its first cell.
SOURCE_FIELD = (2, len(SOURCE_PROMPT) + 1)
OUTPUT_FIELD = (4, len(OUTPUT_PROMPT) + 1)

# The line from the README's before-and-after example, and how it must look.
README_LINE = (b"30 READ N: FOR I = 1 TO N: READ ITEM$(I), QTY%(I), PRICE!(I): "
               b"TOTAL# = TOTAL# + QTY%(I) * PRICE!(I): NEXT I")
README_ROWS = [
    "30 READ N: FOR I = 1 TO N: READ ITEM$(I), QTY%(I), PRICE!(I): TOTAL# = TOTAL# +",
    "    QTY%(I) * PRICE!(I): NEXT I",
]

# Code page 437 pictures of the bytes below 32 and of 127; the bytes above
# 127 come from the standard library's cp437 codec.
LOW_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
              "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyphs(data):
    out = []
    for b in data:
        if b < 32:
            out.append(LOW_GLYPHS[b])
        elif b == 127:
            out.append("\u2302")
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


def source(*lines):
    return b"".join(line + CRLF for line in lines) + END_MARK


def letters(n):
    return "".join(chr(ord("A") + i % 26) for i in range(n))


class BatchRun:
    """The same binary with its answers on standard input, in a directory of its own."""

    def __init__(self, files, answers, output_name):
        with tempfile.TemporaryDirectory(prefix="tarnova-batch-") as d:
            for name, data in files.items():
                with open(os.path.join(d, name), "wb") as f:
                    f.write(data)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TERM": "dumb"}
            run = subprocess.run([BINARY], cwd=d, env=env, input="".join(a + "\n" for a in answers).encode(),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            self.status = run.returncode
            self.rows = run.stdout.decode("utf-8").split("\n")
            if self.rows and self.rows[-1] == "":
                self.rows.pop()
            path = os.path.join(d, output_name)
            self.output = None
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.output = f.read()


class TerminalTestCase(unittest.TestCase):
    maxDiff = None

    def pane(self, **options):
        pane = Pane(BINARY, **options)
        self.addCleanup(pane.close)
        return pane

    def start(self, pane, files=None, **options):
        for name, data in (files or {}).items():
            pane.write(name, data)
        pane.start(**options)
        return pane

    def reach_source_prompt(self, pane):
        # Generous: the title screen alone takes two seconds.
        pane.wait_rows(["", SOURCE_PROMPT.rstrip()], "the source prompt", cursor=(SOURCE_FIELD[1], 2), timeout=15)

    def edit(self, pane, field, keys, answer, cursor_index, what):
        """Sends one step of editing keys and waits for the answer field to
        show `answer` with the cursor on its character `cursor_index`."""
        if isinstance(keys, str):
            pane.type(keys)
        else:
            pane.keys(*keys)
        row, column = field
        prompt = SOURCE_PROMPT if row == SOURCE_FIELD[0] else OUTPUT_PROMPT
        pane.wait_rows([(prompt + answer).rstrip()], what, first=row, cursor=(column + cursor_index, row))

    def assert_restored(self, pane, status):
        """The run ended with `status` and left the terminal as it found it."""
        self.assertEqual(pane.wait_exit(), status)
        before, after = pane.state_file("before"), pane.state_file("after")
        self.assertTrue(before)
        self.assertEqual(after, before, "stty -g differs after the run")
        self.assertFalse(pane.alternate_screen(), "still on the alternate screen")
        self.assertTrue(pane.cursor_shown(), "the cursor stays hidden after the run")

    def last_picture(self, pane):
        """What the terminal showed just before the program left the
        alternate screen: the pane's output up to that point, played into a
        fresh pane of the same size. Gives its rows and its capture with
        attributes."""
        pane.wait_for(lambda: b"EXIT=" in pane.raw_output(), "the pane's output to be logged")
        raw = pane.raw_output()
        cut = raw.find(LEAVE_ALTERNATE)
        self.assertGreater(cut, 0, "the program never left the alternate screen")
        again = self.pane(width=pane.width, height=pane.height)
        again.write("stream", raw[:cut] + b"\x1b]2;REPLAYED\x1b\\")
        again.start(command="cat stream; exec sleep 600")
        again.wait_for(lambda: again.title() == "REPLAYED", "the replay")
        return again.rows(), "\n".join(again.styled_rows())

    def assert_grey_on_black(self, styled):
        """Every cell light grey on black: one colour change at the start and
        no other attribute anywhere."""
        styled = styled.replace("\x1b[37;40m", GREY_ON_BLACK)
        self.assertTrue(styled.startswith(GREY_ON_BLACK), repr(styled[:40]))
        rest = styled[len(GREY_ON_BLACK):]
        self.assertNotIn("\x1b", rest, repr(rest[max(0, rest.find("\x1b") - 40):rest.find("\x1b") + 40]))

    def final_rows(self, pane):
        """What the pane shows after the run, up to the wrapper's EXIT= row."""
        rows = pane.all_rows()
        exits = [i for i, r in enumerate(rows) if r.startswith("EXIT=")]
        self.assertEqual(len(exits), 1, "\n".join(rows))
        return rows[:exits[0]], rows[exits[0]]


class TitleScreenTest(TerminalTestCase):
    @staticmethod
    def box(maker, notice):
        rows = [""] * 25
        rows[9] = " " * 24 + "\u2554" + "\u2550" * 29 + "\u2557"
        for r in range(10, 14):
            rows[r] = " " * 24 + "\u2551" + " " * 29 + "\u2551"
        rows[14] = " " * 24 + "\u255a" + "\u2550" * 29 + "\u255d"

        def put(row, column, text):
            line = rows[row - 1]
            rows[row - 1] = line[:column - 1] + text + line[column - 1 + len(text):]

        put(12, 30, maker)
        put(13, 31, notice)
        return [r.rstrip() for r in rows]

    def test_both_titles_then_the_dialogue_on_a_blank_screen(self):
        pane = self.start(self.pane())
        first = self.box("Quillmarsh  Software", "Copyright (C) 2026")
        second = self.box("  BASIC LINE EDITOR  ", "       TARNOVA       ")
        self.assertEqual(first[11][24:55], "\u2551    Quillmarsh  Software     \u2551")

        pane.wait_rows(first, "the first title", timeout=5)
        first_seen = time.monotonic()
        self.assertTrue(pane.alternate_screen())
        self.assert_grey_on_black("\n".join(pane.styled_rows()))
        pane.wait_rows(second, "the second title", timeout=5)
        second_seen = time.monotonic()
        self.reach_source_prompt(pane)
        dialogue_seen = time.monotonic()
        self.assertEqual(pane.rows(), ["", SOURCE_PROMPT.rstrip()] + [""] * 23)
        self.assertTrue(pane.cursor_shown())

        # Each title stays for about a second (polling can only make a title
        # look shorter than it was, never longer by more than one poll).
        self.assertGreater(second_seen - first_seen, 0.6)
        self.assertGreater(dialogue_seen - second_seen, 0.6)
        self.assertLess(dialogue_seen - first_seen, 6)

        pane.keys("C-c")
        self.assert_restored(pane, 130)


class WholeRunTest(TerminalTestCase):
    PROGRAM = source(
        b"10 REM WHOLE RUN",
        README_LINE,
        b'40 PRINT "' + letters(60).encode() + b'";TAB(50);"PAGE";PAGENUMBER%',
        b"50 REM " + letters(72).encode(),
        b"60 END",
    )

    def test_run_with_wrapped_lines_matches_batch_mode(self):
        pane = self.start(self.pane(), {"PROG.bas": self.PROGRAM}, capture_output=True)
        self.reach_source_prompt(pane)
        self.edit(pane, SOURCE_FIELD, "PROG", "PROG", 4, "the source name")
        pane.keys("Enter")
        pane.wait_rows([EXTENSION_NOTE, "", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3,
                       cursor=(OUTPUT_FIELD[1], 5))
        pane.type("OUT.BAS")
        pane.wait_rows([OUTPUT_PROMPT + "OUT.BAS"], "the output name", first=5)
        self.assertTrue(pane.alternate_screen())
        pane.keys("Enter")
        self.assert_restored(pane, 0)

        batch = BatchRun({"PROG.bas": self.PROGRAM}, ["PROG", "OUT2.BAS"], "OUT2.BAS")
        self.assertEqual(batch.status, 0)
        rows, _ = self.final_rows(pane)
        # The whole screen stays in the pane, row for row as batch mode
        # writes it (apart from the output name, which differs on purpose).
        expected = [r.replace("OUT2.BAS", "OUT.BAS") for r in batch.rows]
        self.assertEqual(rows, expected)
        self.assertEqual(rows[:6], ["", SOURCE_PROMPT + "PROG", EXTENSION_NOTE, "", OUTPUT_PROMPT + "OUT.BAS", ""])
        self.assertEqual(rows[-3:], ["", "Total lines  5", "Program PROG.bas has been edited and placed in file OUT.BAS"])
        at = rows.index(README_ROWS[0])
        self.assertEqual(rows[at:at + 2], README_ROWS)
        # ... and so did the full-screen picture before the program left it.
        picture, styled = self.last_picture(pane)
        self.assertEqual(picture, expected + [""] * (25 - len(expected)))
        self.assert_grey_on_black(styled)

        output = pane.read("OUT.BAS")
        self.assertEqual(output, batch.output)
        self.assertEqual(pane.files(), ["OUT.BAS", "PROG.bas"])
        # Each echoed line is its output line as an 80-column editor shows it:
        # every row but the last filled with blanks to the screen's width.
        body, end = output.split(END_MARK, 1)
        self.assertEqual(set(end), {0} if end else set())
        self.assertEqual(len(output) % 128, 0)
        lines = body.split(CRLF + CRLF)
        self.assertEqual(lines[-1], b"")
        lines = lines[:-1]
        self.assertEqual(len(lines), 5)
        echo = rows[6:-3]
        for line in lines:
            text = line.decode("ascii")
            shown = []
            while len(text) > 80:
                shown.append(text[:80].rstrip())
                text = text[80:]
            shown.append(text)
            self.assertEqual(echo[:len(shown)], shown)
            echo = echo[len(shown):]
        self.assertEqual(echo, [])

    def test_80_by_24_pane_keeps_every_row_in_view(self):
        # Twelve rejected answers push the prompt past row 24, so the screen
        # has scrolled before the echo even starts; thirty lines scroll it on.
        program = source(*[("%d PRINT \"LINE %d\"" % (10 * i, i)).encode() for i in range(1, 31)])
        pane = self.start(self.pane(height=24), {"MANY.BAS": program}, capture_output=True)
        self.assertEqual(pane.size(), (80, 24))
        self.reach_source_prompt(pane)
        for attempt in range(1, 13):
            pane.type("A,B")
            pane.keys("Enter")
            row = min(2 + 2 * attempt, 24)
            pane.wait_rows(["?Redo from start", "?"], "redo %d" % attempt, first=row - 1, cursor=(3, row))
        self.assertEqual(pane.rows(), ["?Redo from start", "? A,B"] * 11 + ["?Redo from start", "?"])

        pane.type("MANY.BAS")
        pane.keys("Enter")
        pane.wait_rows(["? MANY.BAS", "", OUTPUT_PROMPT.rstrip()], "the output prompt", first=22,
                       cursor=(OUTPUT_FIELD[1], 24))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assert_restored(pane, 0)
        self.assertEqual(pane.size(), (80, 24))

        batch = BatchRun({"MANY.BAS": program}, ["A,B"] * 12 + ["MANY.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(batch.status, 0)
        rows, _ = self.final_rows(pane)
        # The last screen was full: at most the rows below the report empty.
        picture, styled = self.last_picture(pane)
        self.assert_grey_on_black(styled)
        shown = list(picture)
        while shown and shown[-1] == "":
            shown.pop()
        self.assertGreaterEqual(len(shown), 22, "\n".join(picture))
        self.assertEqual(shown, batch.rows[-len(shown):])
        self.assertEqual(rows, shown)
        self.assertEqual(rows[-4:], ['300 PRINT "LINE 30"', "", "Total lines  30",
                                     "Program MANY.BAS has been edited and placed in file OUT.BAS"])
        self.assertEqual(pane.read("OUT.BAS"), batch.output)


class AnswerEditingTest(TerminalTestCase):
    PROGRAM = source(b'10 PRINT "EDITED"', b"20 END")

    def finish_and_check(self, pane, source_name, output_name):
        self.assert_restored(pane, 0)
        rows, _ = self.final_rows(pane)
        self.assertEqual(rows[1], SOURCE_PROMPT + source_name)
        self.assertEqual(rows[-1], "Program %s has been edited and placed in file %s" % (source_name, output_name))
        self.assertEqual(pane.files(), sorted([source_name, output_name]))
        batch = BatchRun({source_name: self.PROGRAM}, [source_name, output_name], output_name)
        self.assertEqual(pane.read(output_name), batch.output)

    def test_moving_inserting_overwriting_and_deleting(self):
        pane = self.start(self.pane(), {"GOOD.XAS": self.PROGRAM})
        self.reach_source_prompt(pane)
        f = SOURCE_FIELD
        self.edit(pane, f, "GD.BAS", "GD.BAS", 6, "typing")
        self.edit(pane, f, ["Home"], "GD.BAS", 0, "Home")
        self.edit(pane, f, ["Right"], "GD.BAS", 1, "Right")
        pane.keys("IC")
        self.edit(pane, f, "OO", "GOOD.BAS", 3, "typing in insert mode")
        pane.keys("IC")
        self.edit(pane, f, ["End"], "GOOD.BAS", 8, "End")
        self.edit(pane, f, ["Left", "Left", "Left"], "GOOD.BAS", 5, "Left")
        self.edit(pane, f, "X", "GOOD.XAS", 6, "typing in overwrite mode again")
        self.edit(pane, f, ["C-a"], "GOOD.XAS", 0, "Ctrl-A")
        self.edit(pane, f, ["C-e"], "GOOD.XAS", 8, "Ctrl-E")
        self.edit(pane, f, ["Left", "Left"], "GOOD.XAS", 6, "Left")
        # Enter takes the whole answer, not just what stands left of the cursor.
        pane.keys("Enter")

        f = OUTPUT_FIELD
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(f[1], 4))
        self.edit(pane, f, "XOUTT.BAS", "XOUTT.BAS", 9, "typing")
        self.edit(pane, f, ["Home"], "XOUTT.BAS", 0, "Home")
        self.edit(pane, f, ["DC"], "OUTT.BAS", 0, "Delete")
        self.edit(pane, f, ["Right"] * 4, "OUTT.BAS", 4, "Right")
        self.edit(pane, f, ["BSpace"], "OUT.BAS", 3, "Backspace")
        self.edit(pane, f, ["End"], "OUT.BAS", 7, "End")
        self.edit(pane, f, ["BSpace"], "OUT.BA", 6, "Backspace at the end")
        self.edit(pane, f, "S", "OUT.BAS", 7, "typing at the end")
        self.edit(pane, f, ["Left"] * 5, "OUT.BAS", 2, "Left")
        pane.keys("Enter")
        self.finish_and_check(pane, "GOOD.XAS", "OUT.BAS")
        self.assertEqual(pane.bells(), 0, "a key that did its work sounded the bell")

    def test_erasing_keys(self):
        pane = self.start(self.pane(), {"GOOD.BAS": self.PROGRAM})
        self.reach_source_prompt(pane)
        f = SOURCE_FIELD
        self.edit(pane, f, "JUNK", "JUNK", 4, "typing")
        self.edit(pane, f, ["Left"], "JUNK", 3, "Left")
        self.edit(pane, f, ["Escape"], "", 0, "Escape")
        self.edit(pane, f, "MORE", "MORE", 4, "typing")
        self.edit(pane, f, ["Left", "Left"], "MORE", 2, "Left")
        self.edit(pane, f, ["C-u"], "", 0, "Ctrl-U")
        self.edit(pane, f, "GOOD.BASXYZ", "GOOD.BASXYZ", 11, "typing")
        self.edit(pane, f, ["Left"] * 3, "GOOD.BASXYZ", 8, "Left")
        self.edit(pane, f, ["C-End"], "GOOD.BAS", 8, "Ctrl-End")
        self.edit(pane, f, "QQ", "GOOD.BASQQ", 10, "typing")
        self.edit(pane, f, ["Left", "Left"], "GOOD.BASQQ", 8, "Left")
        self.edit(pane, f, ["C-k"], "GOOD.BAS", 8, "Ctrl-K")
        self.edit(pane, f, ["C-k"], "GOOD.BAS", 8, "Ctrl-K at the end")
        pane.keys("Enter")

        f = OUTPUT_FIELD
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(f[1], 4))
        self.edit(pane, f, "NEW.BAS", "NEW.BAS", 7, "typing")
        self.edit(pane, f, ["Home", "Right", "Right", "Right"], "NEW.BAS", 3, "Home and Right")
        self.edit(pane, f, ["C-k"], "NEW", 3, "Ctrl-K")
        self.edit(pane, f, ".TXT", "NEW.TXT", 7, "typing")
        self.edit(pane, f, ["Home"], "NEW.TXT", 0, "Home")
        self.edit(pane, f, ["C-End"], "", 0, "Ctrl-End from the start")
        self.edit(pane, f, "OLD.BAS", "OLD.BAS", 7, "typing")
        self.edit(pane, f, ["C-u"], "", 0, "Ctrl-U")
        self.edit(pane, f, "OUT.BAS", "OUT.BAS", 7, "typing")
        pane.keys("Enter")
        self.finish_and_check(pane, "GOOD.BAS", "OUT.BAS")
        self.assertEqual(pane.bells(), 0, "a key that did its work sounded the bell")

    def test_keys_without_effect_sound_the_bell(self):
        pane = self.start(self.pane(), {"GOOD.BAS": self.PROGRAM})
        self.reach_source_prompt(pane)
        f = SOURCE_FIELD
        steps = [
            (["BSpace"], "", 0, "Backspace on an empty answer"),
            (["Left"], "", 0, "Left on an empty answer"),
            (["DC"], "", 0, "Delete on an empty answer"),
            ("GOOD.BAS", "GOOD.BAS", 8, None),
            (["Right"], "GOOD.BAS", 8, "Right at the end"),
            (["DC"], "GOOD.BAS", 8, "Delete at the end"),
            (["F5"], "GOOD.BAS", 8, "F5"),
            (["Home"], "GOOD.BAS", 0, None),
            (["Left"], "GOOD.BAS", 0, "Left at the start"),
            (["BSpace"], "GOOD.BAS", 0, "Backspace at the start"),
            (["PageUp"], "GOOD.BAS", 0, "PageUp"),
        ]
        expected_bells = 0
        for keys, answer, cursor, refused in steps:
            self.edit(pane, f, keys, answer, cursor, refused or "typing")
            if refused:
                expected_bells += 1
                pane.wait_for(lambda: pane.bells() >= expected_bells, "the bell after " + refused)
                self.assertEqual(pane.bells(), expected_bells, refused)
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(OUTPUT_FIELD[1], 4))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assert_restored(pane, 0)
        self.assertEqual(pane.bells(), expected_bells)
        self.assertEqual(pane.files(), ["GOOD.BAS", "OUT.BAS"])


class EndingsTest(TerminalTestCase):
    def test_redo_from_start_then_a_missing_source(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        pane.type("A,B")
        pane.keys("Enter")
        pane.wait_rows([SOURCE_PROMPT + "A,B", "?Redo from start", "?"], "the redo", first=2, cursor=(3, 4))
        pane.type("NOSUCH")
        pane.keys("Enter")
        pane.wait_rows(["? NOSUCH", EXTENSION_NOTE, "", OUTPUT_PROMPT.rstrip()], "the output prompt",
                       first=4, cursor=(OUTPUT_FIELD[1], 7))
        pane.type("X,Y")
        pane.keys("Enter")
        pane.wait_rows([OUTPUT_PROMPT + "X,Y", "?Redo from start", "?"], "the second redo", first=7, cursor=(3, 9))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assert_restored(pane, 1)
        rows, _ = self.final_rows(pane)
        batch = BatchRun({}, ["A,B", "NOSUCH", "X,Y", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(batch.status, 1)
        self.assertEqual(rows, batch.rows)
        self.assertEqual(rows[:9], ["", SOURCE_PROMPT + "A,B", "?Redo from start", "? NOSUCH", EXTENSION_NOTE,
                                    "", OUTPUT_PROMPT + "X,Y", "?Redo from start", "? OUT.BAS"])
        self.assertIn("File not found in line 170", rows[9:])
        self.assertEqual(pane.files(), [])

    def test_ctrl_c_while_typing_breaks(self):
        pane = self.start(self.pane(), {"GOOD.BAS": source(b"10 END")})
        self.reach_source_prompt(pane)
        pane.type("GOOD.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(OUTPUT_FIELD[1], 4))
        self.edit(pane, OUTPUT_FIELD, "OU", "OU", 2, "typing")
        # While an answer is typed the terminal is in its own modes, so the
        # comparison after the run means something.
        during = subprocess.run(["stty", "-F", pane.tty(), "-a"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertEqual(during.returncode, 0, during.stderr)
        self.assertIn("-icanon", during.stdout.decode().split())
        self.assertIn("-echo", during.stdout.decode().split())
        pane.keys("C-c")
        self.assert_restored(pane, 130)
        rows, exit_row = self.final_rows(pane)
        self.assertEqual(rows, ["", SOURCE_PROMPT + "GOOD.BAS", "", OUTPUT_PROMPT + "OU", "*Break*"])
        self.assertEqual(exit_row, "EXIT=130")
        self.assertEqual(pane.files(), ["GOOD.BAS"])

    def test_sigterm_during_an_answer_restores_the_terminal(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.edit(pane, SOURCE_FIELD, "GO", "GO", 2, "typing")
        # In insert mode, so that the ending has its cursor shape to undo too.
        self.edit(pane, SOURCE_FIELD, ["Home", "IC", "X"], "XGO", 1, "typing in insert mode")
        os.kill(pane.program_pid(), signal.SIGTERM)
        self.assert_restored(pane, 128 + signal.SIGTERM)
        rows, _ = self.final_rows(pane)
        # The program died of the signal, as the shell's own notice says.
        self.assertEqual(rows, ["", SOURCE_PROMPT + "XGO", SHELL_TERMINATED])
        self.assertEqual(pane.files(), [])

    def test_sigterm_during_the_title_screen(self):
        pane = self.start(self.pane())
        pane.wait_text("Quillmarsh  Software", timeout=5)
        os.kill(pane.program_pid(), signal.SIGTERM)
        self.assertEqual(pane.wait_exit(timeout=5), 143)
        self.assert_restored(pane, 143)
        # The title stays on the screen (the second one, should the signal
        # have come late).
        rows, _ = self.final_rows(pane)
        self.assertIn(rows, [TitleScreenTest.box("Quillmarsh  Software", "Copyright (C) 2026")[:15] + [SHELL_TERMINATED],
                             TitleScreenTest.box("  BASIC LINE EDITOR  ", "       TARNOVA       ")[:15] +
                             [SHELL_TERMINATED]])


class IdleTest(TerminalTestCase):
    @staticmethod
    def wakeups(pid):
        """How often the program has given up the processor of its own accord."""
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        raise AssertionError("no voluntary_ctxt_switches for %d" % pid)

    def test_an_idle_prompt_sleeps_until_a_key_or_a_signal(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        pid = pane.program_pid()
        time.sleep(0.5)  # the prompt's own drawing done
        before = self.wakeups(pid)
        time.sleep(10)  # nothing typed, nothing signalled: nothing should wake it
        self.assertLessEqual(self.wakeups(pid) - before, 2, "the idle prompt woke up on its own")
        # A resize and a key still come through at once.
        pane.resize(79, 24)
        pane.wait_text("This one is 79 x 24: please make it larger.", "the notice at 79 x 24")
        pane.resize(80, 25)
        self.edit(pane, SOURCE_FIELD, "AB", "AB", 2, "typing after the idle time")
        pane.keys("C-c")
        self.assert_restored(pane, 130)


class PaneSizeTest(TerminalTestCase):
    NOTICE = "TARNOVA needs a terminal of at least 80 x 24."

    def notice(self, width, height):
        rows = [self.NOTICE, "This one is %d x %d: please make it larger." % (width, height)]
        return rows + [""] * (height - 2)

    def test_too_small_pane_waits_until_enlarged(self):
        pane = self.start(self.pane(width=60, height=20), {"GOOD.BAS": source(b"10 END")})
        pane.wait_rows(self.notice(60, 20), "the size notice", timeout=5)
        # Longer than both titles together: the notice must still stand.
        time.sleep(2.5)
        self.assertEqual(pane.rows(), self.notice(60, 20))
        self.assertIsNone(pane.state_file("status"))

        pane.resize(80, 25)
        self.reach_source_prompt(pane)
        self.assertEqual(pane.rows(), ["", SOURCE_PROMPT.rstrip()] + [""] * 23)
        self.edit(pane, SOURCE_FIELD, "GOO", "GOO", 3, "typing")

        # Too narrow by one column, then too short by one row, during an answer.
        pane.resize(79, 24)
        pane.wait_rows(self.notice(79, 24), "the notice at 79 x 24")
        pane.resize(80, 23)
        pane.wait_rows(self.notice(80, 23), "the notice at 80 x 23")
        pane.resize(80, 24)
        pane.wait_rows(["", SOURCE_PROMPT + "GOO"] + [""] * 22, "the screen back at 80 x 24",
                       cursor=(SOURCE_FIELD[1] + 3, 2))
        self.edit(pane, SOURCE_FIELD, "D.BAS", "GOOD.BAS", 8, "typing")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(OUTPUT_FIELD[1], 4))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assert_restored(pane, 0)
        rows, _ = self.final_rows(pane)
        self.assertEqual(rows[-1], "Program GOOD.BAS has been edited and placed in file OUT.BAS")
        self.assertEqual(pane.files(), ["GOOD.BAS", "OUT.BAS"])


    def test_the_size_is_the_terminals_not_the_environments(self):
        # Stale sizes exported by a shell, either way round.
        for width, height, exported in ((80, 25, {"COLUMNS": "60", "LINES": "20"}),
                                        (60, 20, {"COLUMNS": "80", "LINES": "25"})):
            with self.subTest(pane="%d x %d" % (width, height), exported=exported):
                pane = self.start(self.pane(width=width, height=height, environment=exported))
                if width >= 80:
                    self.reach_source_prompt(pane)
                else:
                    pane.wait_rows(self.notice(width, height), "the size notice", timeout=15)
                pane.keys("C-c")
                self.assert_restored(pane, 130)


class GlyphTest(TerminalTestCase):
    # Bytes that would move the cursor, clear the screen, switch character
    # sets or change attributes if they reached the terminal as they are.
    CONTROLS = b"\x01\x02\x1b[7m\x7f\x0eqx\x0f\x1b[2J\x1b[H\x1bc\x03\x04\x05\x06\x10\x11\x12\x13\x14\x15"
    HIGH = bytes([130, 201, 205, 187]) + bytes(range(176, 224))

    def test_source_bytes_show_only_as_glyphs(self):
        program = source(b'10 PRINT "' + self.CONTROLS + b'"',
                         b"20 REM \x16\x17\x18\x19\x1b\x1e\x1f\x7f",
                         b"30 REM " + self.HIGH,
                         b"40 END")
        pane = self.start(self.pane(), {"CTRL.BAS": program}, capture_output=True)
        self.reach_source_prompt(pane)
        pane.type("CTRL.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(OUTPUT_FIELD[1], 4))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assert_restored(pane, 0)

        rows, _ = self.final_rows(pane)
        echo = [
            '10 PRINT "' + glyphs(self.CONTROLS) + '"',
            "20 REM " + glyphs(b"\x16\x17\x18\x19\x1b\x1e\x1f\x7f"),
            "30 REM " + glyphs(self.HIGH),
            "40 END",
        ]
        self.assertIn("\u263a\u263b\u2190[7m\u2302\u266bqx\u263c", echo[0])
        self.assertTrue(echo[2].startswith("30 REM \u00e9\u2554\u2550\u2557\u2591\u2592\u2593"))
        expected = (["", SOURCE_PROMPT + "CTRL.BAS", "", OUTPUT_PROMPT + "OUT.BAS", ""] + echo +
                    ["", "Total lines  4", "Program CTRL.BAS has been edited and placed in file OUT.BAS"])
        self.assertEqual(rows, expected)
        picture, styled = self.last_picture(pane)
        self.assertEqual(picture, expected + [""] * (25 - len(expected)))
        self.assert_grey_on_black(styled)

        batch = BatchRun({"CTRL.BAS": program}, ["CTRL.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(pane.read("OUT.BAS"), batch.output)
        self.assertTrue(pane.read("OUT.BAS").startswith(b'10 PRINT "' + self.CONTROLS + b'"\r\n\r\n'))

        # None of the source's control bytes reached the terminal as such.
        # (The drawing itself uses ESC, CR, LF, BS and the character-set
        # shifts SO and SI, so those cannot be told apart here.)
        raw = pane.raw_output()
        self.assertIn("\u263a".encode(), raw)
        for byte in (1, 2, 3, 4, 5, 6, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1e, 0x1f,
                     0x7f):
            self.assertNotIn(bytes([byte]), raw, "byte %d reached the terminal" % byte)
        for sequence in (b"\x1b[7m", b"\x1bc"):
            self.assertNotIn(sequence, raw)

    def test_colours_follow_no_color(self):
        # Two panes side by side: light grey on black, and the terminal's own
        # colours with NO_COLOR set.
        grey = self.start(self.pane())
        plain = self.start(self.pane(environment={"NO_COLOR": "1"}))
        for pane in (grey, plain):
            self.reach_source_prompt(pane)
            self.edit(pane, SOURCE_FIELD, "\u00e9X", "\u00e9X", 2, "typing a glyph")
        self.assert_grey_on_black("\n".join(grey.styled_rows()))
        self.assertNotIn("\x1b", "\n".join(plain.styled_rows()))
        for pane in (grey, plain):
            pane.keys("C-c")
            self.assert_restored(pane, 130)


class CommandLineListingTest(TerminalTestCase):
    """The command line on a terminal lists the program as an editor of the
    edit's width shows it: rows of N cells, each on a line of its own, a row
    that continues a line marked right of column N where there is room."""

    LINE = b"10 " + bytes(65 + i % 26 for i in range(127)) + b" X"

    def listing(self, width, columns, environment=None):
        pane = self.pane(width=columns, height=12)
        variables = " ".join("%s=%s" % item for item in sorted((environment or {}).items()))
        self.start(pane, {"WIDE.BAS": self.LINE + b"\r\n20 END\r\n"},
                   command="env %s '%s' -w %d WIDE.BAS; echo EXIT=$?; exec sleep 600" % (variables, BINARY, width))
        pane.wait_for(lambda: any(r.startswith("EXIT=") for r in pane.rows()), "the listing")
        rows = pane.rows()
        return rows[:[i for i, r in enumerate(rows) if r.startswith("EXIT=")][0]], pane

    def expected_rows(self, width, marked):
        edited = subprocess.run([BINARY, "--plain", "-w", str(width), "-"], input=self.LINE + b"\n",
                                stdout=subprocess.PIPE, check=True).stdout.rstrip(b"\n").decode()
        rows = [edited[at:at + width] for at in range(0, len(edited), width)]
        shown = [rows[0].rstrip()] + [(r.ljust(width) + " \u21aa" if marked else r.rstrip()) for r in rows[1:]]
        return shown + ["20 END"]

    def test_rows_of_the_edits_width_at_each_terminal_width(self):
        for width, columns in ((40, 80), (80, 200), (40, 200), (80, 80)):
            with self.subTest(width=width, columns=columns):
                rows, pane = self.listing(width, columns)
                self.assertEqual(rows, self.expected_rows(width, columns >= width + 2))
                styled = "\n".join(pane.styled_rows())
                if columns >= width + 2:
                    self.assertIn("\x1b[2m", styled, "the mark is dim")

    def test_no_attributes_with_no_color_or_a_dumb_terminal(self):
        for environment in ({"NO_COLOR": "1"}, {"TERM": "dumb"}):
            with self.subTest(environment=environment):
                rows, pane = self.listing(40, 80, environment)
                self.assertEqual(rows, self.expected_rows(40, True))
                self.assertNotIn("\x1b[2m", "\n".join(pane.styled_rows()))


def main(script="terminal_test.py"):
    """Runs the suite of the calling script: argv[1] is the program, the
    rest go to unittest."""
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s PATH_TO_TARNOVA [unittest arguments]" % script)
    BINARY = os.path.abspath(sys.argv[1])
    # A run stopped from outside (a test timeout) still takes its servers down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    atexit.register(close_all)
    if not os.access(BINARY, os.X_OK):
        sys.exit("not an executable: " + BINARY)
    started = time.monotonic()
    program = unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[2:], exit=False, verbosity=2)
    result = program.result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped)
    print("%.1f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed or result.testsRun == 0 else 0)


if __name__ == "__main__":
    main()
