#!/usr/bin/env python3
"""tarnova on terminals as people's terminals really are: keys under many
TERM values in every form terminals send them, escape sequences that are no
key, Alt keys, split sequences, pasted runs of Escapes, undecodable bytes,
Ctrl-L, Ctrl-S, Ctrl-W, signals while the program works (and while the
terminal takes no output), Ctrl-Z and the shell's kill, resizing, an unknown
TERM, terminals without an alternate screen, the cursor shape and keys left
for the shell.

Usage: keys_test.py PATH_TO_TARNOVA [unittest arguments]

Built on the panes and helpers of terminal_test.py.
"""

import os
import shlex
import shutil
import signal
import sys
import termios
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_test as base  # noqa: E402
from terminal_test import (CRLF, END_MARK, OUTPUT_FIELD, OUTPUT_PROMPT, SHELL_TERMINATED, SOURCE_FIELD,  # noqa: E402
                           SOURCE_PROMPT, TerminalTestCase, source)
from tmux_pane import TERMINAL_TYPE  # noqa: E402

ESC = b"\x1b"

# Every usual form of each key, as raw bytes, and the tmux key name where it has one.
HOME = [("Home",), ESC + b"[1~", ESC + b"[H", ESC + b"OH", ESC + b"[7~"]
END = [("End",), ESC + b"[4~", ESC + b"[F", ESC + b"OF", ESC + b"[8~"]
LEFT = [("Left",), ESC + b"[D", ESC + b"OD"]
RIGHT = [("Right",), ESC + b"[C", ESC + b"OC"]
INSERT = [("IC",), ESC + b"[2~"]
DELETE = [("DC",), ESC + b"[3~"]
CTRL_END = [("C-End",), ESC + b"[1;5F", ESC + b"[8^"]

TERMS = ["xterm-256color", "xterm", "screen-256color", "tmux-256color", "vt100", "vt220", "linux",
         "rxvt-unicode-256color"]


def terminfo_has(name):
    for root in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"):
        if os.path.exists(os.path.join(root, name[0], name)):
            return True
    return False


class KeysTestCase(TerminalTestCase):
    def send(self, pane, key):
        """Keys as tmux names (a tuple), text to type (a str) or raw bytes."""
        if isinstance(key, tuple):
            pane.keys(*key)
        elif isinstance(key, str):
            pane.type(key)
        else:
            pane.raw(key)

    def step(self, pane, key, answer, cursor, what, field=SOURCE_FIELD):
        self.send(pane, key)
        row, column = field
        prompt = SOURCE_PROMPT if row == SOURCE_FIELD[0] else OUTPUT_PROMPT
        pane.wait_rows([(prompt + answer).rstrip()], what, first=row, cursor=(column + cursor, row))

    def paste(self, pane, data):
        """Sends bytes as a terminal's paste does: all of them at once."""
        path = os.path.join(pane.root, "paste")
        with open(path, "wb") as f:
            f.write(data)
        pane.tmux("load-buffer", path)
        pane.tmux("paste-buffer", "-r", "-t", "run")

    def expect_bells(self, pane, count, what):
        pane.wait_for(lambda: pane.bells() >= count, "bell %d after %s" % (count, what))
        time.sleep(0.05)
        self.assertEqual(pane.bells(), count, what)


class EveryTermTest(KeysTestCase):
    def run_keys(self, pane, term):
        def step(key, answer, cursor, what):
            self.step(pane, key, answer, cursor, "%s under TERM=%s (%r)" % (what, term, key))

        step("ABCDE", "ABCDE", 5, "typing")
        for home, end in zip(HOME, END):
            step(home, "ABCDE", 0, "Home")
            step(end, "ABCDE", 5, "End")
        for k, left in enumerate(LEFT):
            step(left, "ABCDE", 4 - k, "Left")
        for k, right in enumerate(RIGHT):
            step(right, "ABCDE", 3 + k, "Right")
        step(HOME[0], "ABCDE", 0, "Home")
        step(INSERT[0], "ABCDE", 0, "Insert on")
        step("1", "1ABCDE", 1, "typing in insert mode")
        step(INSERT[1], "1ABCDE", 1, "Insert off")
        step("2", "12BCDE", 2, "typing in overwrite mode")
        step(DELETE[0], "12CDE", 2, "Delete")
        step(DELETE[1], "12DE", 2, "Delete")
        for ctrl_end in CTRL_END:
            step(HOME[1], "12DE", 0, "Home")
            step(RIGHT[1], "12DE", 1, "Right")
            step(ctrl_end, "1", 1, "Ctrl-End")
            step("2DE", "12DE", 4, "typing")
        self.assertEqual(pane.bells(), 0, "a key that did its work rang the bell under TERM=%s" % term)

    def test_editing_keys_in_every_form_under_every_term(self):
        panes = []
        skipped = []
        for term in TERMS:
            if not terminfo_has(term):
                skipped.append(term)
                continue
            pane = self.start(self.pane(environment={"TERM": term}))
            panes.append((term, pane))
        if skipped:
            print("\n  no terminfo entry here, not tried: %s" % ", ".join(skipped), file=sys.stderr)
        self.assertTrue(panes)
        for term, pane in panes:
            with self.subTest(term=term):
                self.reach_source_prompt(pane)
                self.run_keys(pane, term)
                pane.keys("C-c")
                self.assert_restored(pane, 130)


class EscapeSequenceTest(KeysTestCase):
    def test_sequences_that_are_no_key_are_swallowed_whole_with_one_bell(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B"), "AB", 2, "typing")
        sequences = [
            ("F5",), ("PageUp",), ESC + b"[1;5D",  # Ctrl-Left
            ESC + b"[1;2P",  # Shift-F1
            ESC + b"[I", ESC + b"[O",  # focus events
            ESC + b"[M !!",  # an X10 mouse report
            ESC + b"[<0;10;5M",  # an SGR mouse report
            ESC + b"[200~",  # a bracketed-paste marker
            ESC + b"[[A",  # the Linux console's F1
            ESC + b"a",  # Alt-a
            ESC + b"\r",  # Alt-Enter must not end the answer
            ESC + b"\x7f",  # Alt-Backspace must not erase
        ]
        for count, sequence in enumerate(sequences, 1):
            self.step(pane, sequence, "AB", 2, "%r" % (sequence,))
            self.expect_bells(pane, count, "%r" % (sequence,))
        pane.keys("C-c")
        self.assert_restored(pane, 130)

    def test_rxvts_keys_end_at_their_last_byte_and_the_next_key_is_typed(self):
        # Each followed at once by a key, which must be typed, not taken as
        # the end of the sequence.
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B"), "AB", 2, "typing")
        cases = [(b"[7$", "Shift-Home"), (b"[8$", "Shift-End"), (b"[2$", "Shift-Insert"), (b"[3$", "Shift-Delete"),
                 (b"[7^", "Ctrl-Home"), (b"[2@", "Ctrl-Shift-Insert")]
        answer = "AB"
        for bells, (sequence, what) in enumerate(cases, 1):
            answer += "x"
            self.step(pane, ESC + sequence + b"x", answer, len(answer), what)
            self.expect_bells(pane, bells, what)
        self.step(pane, ("Home",), answer, 0, "Home")
        self.step(pane, ESC + b"[8^" + b"y", "y", 1, "Ctrl-End, then a key")
        self.assertEqual(pane.bells(), len(cases))
        pane.keys("C-c")
        self.assert_restored(pane, 130)

    def test_a_sequence_split_within_the_delay_is_one_key_and_after_it_is_escape(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B", "C"), "ABC", 3, "typing")
        pane.raw(ESC)
        time.sleep(0.03)
        self.step(pane, b"[D", "ABC", 2, "Left split within the delay")
        pane.raw(ESC)
        time.sleep(0.4)
        # A lone Escape erases the answer; what came after it is typed.
        self.step(pane, b"[D", "[D", 2, "Escape, then [D")
        self.assertEqual(pane.bells(), 0)
        pane.keys("C-c")
        self.assert_restored(pane, 130)

    def test_a_pasted_run_of_escapes_of_any_length_is_that_many_escapes(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B"), "AB", 2, "typing")
        # Each Escape erases the answer; the last one makes Alt-x with the x.
        self.paste(pane, ESC * 200000 + b"x")
        self.step(pane, ("Z",), "Z", 1, "typing after the Escapes")
        self.expect_bells(pane, 1, "Alt-x")
        pane.keys("C-c")
        self.assert_restored(pane, 130)

    def test_a_sequence_that_arrives_at_once_is_its_key_whatever_escdelay(self):
        # One write of a sequence is one key even without any delay; split
        # by more than the delay, the Escape stands alone and the rest is typed.
        delays = ["0", "1", "25", None]
        panes = []
        for delay in delays:
            environment = {} if delay is None else {"ESCDELAY": delay}
            panes.append((delay, self.start(self.pane(environment=environment))))
        steps = [
            ("ABCDE", "ABCDE", 5, "typing"),
            (("Left",), "ABCDE", 4, "Left as tmux sends it"),
            (ESC + b"[1~", "ABCDE", 0, "Home in one write"),
            (("End",), "ABCDE", 5, "End as tmux sends it"),
            (ESC + b"[D", "ABCDE", 4, "Left in one write"),
            (ESC + b"[3~", "ABCD", 4, "Delete in one write"),
            (ESC + b"OH", "ABCD", 0, "Home in application mode"),
            (ESC + b"[1;5F", "", 0, "Ctrl-End in one write"),
            ("XY", "XY", 2, "typing"),
        ]
        for delay, pane in panes:
            with self.subTest(escdelay=delay):
                self.reach_source_prompt(pane)
                for key, answer, cursor, what in steps:
                    self.step(pane, key, answer, cursor, "%s with ESCDELAY=%s" % (what, delay))
                self.paste(pane, ESC + b"[D" + ESC + b"[D")
                pane.wait_rows([SOURCE_PROMPT + "XY"], "two Lefts in one paste with ESCDELAY=%s" % delay,
                               first=SOURCE_FIELD[0], cursor=(SOURCE_FIELD[1], SOURCE_FIELD[0]))
                # Split by far more than any of these delays.
                pane.raw(ESC)
                time.sleep(0.3)
                self.step(pane, b"[D", "[D", 2, "Escape, then [D, with ESCDELAY=%s" % delay)
                self.assertEqual(pane.bells(), 0, "ESCDELAY=%s" % delay)
                pane.keys("C-c")
                self.assert_restored(pane, 130)

    def test_escdelay_sets_the_delay(self):
        pane = self.start(self.pane(environment={"ESCDELAY": "1000"}))
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B", "C"), "ABC", 3, "typing")
        pane.raw(ESC)
        time.sleep(0.4)
        self.step(pane, b"[D", "ABC", 2, "Left split by 0.4 s, within ESCDELAY=1000")
        pane.keys("C-c")
        self.assert_restored(pane, 130)


class LocaleTest(KeysTestCase):
    def test_a_byte_the_locale_cannot_decode_gets_one_bell_and_loses_nothing(self):
        for lang, byte in (("C", b"\xe9"), ("C.UTF-8", b"\xff")):
            with self.subTest(lang=lang):
                pane = self.start(self.pane(environment={"LANG": lang, "LC_ALL": lang}))
                self.reach_source_prompt(pane)
                self.step(pane, ("A", "B"), "AB", 2, "typing")
                self.step(pane, byte + b"CD", "ABCD", 4, "%r then CD under LANG=%s" % (byte, lang))
                self.expect_bells(pane, 1, "the byte the locale cannot decode")
                pane.keys("C-c")
                self.assert_restored(pane, 130)


    def test_a_rejected_paste_or_key_rings_once_whatever_its_bytes(self):
        # Each step: what is sent, the answer after it, and the bells so far.
        full = "X" * 255
        cases = [
            ("C.UTF-8", [(lambda pane: self.paste(pane, b"X" * 2000), full, 1, "a paste past the longest answer"),
                         ("\u4e2d\u6587", full, 2, "two characters without a glyph, at once")]),
            ("C", [("\u00e9", "", 1, "e-acute, two bytes the locale cannot decode"),
                   ("\u20ac", "", 2, "the euro sign, three bytes"),
                   (lambda pane: self.paste(pane, "\u00e9\u20acAB".encode()), "AB", 3, "both and AB in a paste")]),
        ]
        panes = [(lang, steps, self.start(self.pane(environment={"LANG": lang, "LC_ALL": lang})))
                 for lang, steps in cases]
        for lang, steps, pane in panes:
            with self.subTest(lang=lang):
                self.reach_source_prompt(pane)
                for send, answer, bells, what in steps:
                    if callable(send):
                        send(pane)
                    else:
                        pane.type(send)
                    text = SOURCE_PROMPT + answer
                    rows = [text[i:i + 80].rstrip() for i in range(0, len(text), 80)]
                    pane.wait_rows(rows, what, first=2, cursor=(len(text) % 80 + 1, 1 + len(rows)))
                    self.expect_bells(pane, bells, what)
                pane.keys("C-c")
                self.assert_restored(pane, 130)

    def test_names_past_ascii_are_the_same_files_at_the_terminal_and_in_batch_mode(self):
        # Typed at the terminal and answered in batch mode, in a UTF-8
        # locale: the same screen, and files named in UTF-8 as the names
        # show, found and made alike.
        program = source(b'10 PRINT "UMLAUT"', b"20 END")
        cases = [
            ("a source found by its glyphs", ["PR\u00dcF", "OUT.BAS"], "OUT.BAS"),
            ("an output made with its glyphs", ["PR\u00dcF.BAS", "OUT\u00e9.BAS"], "OUT\u00e9.BAS"),
            ("box glyphs and a no-break space", ["PR\u00dcF", "\u2554\u2550\u00a0.\u00c7"], "\u2554\u2550\u00a0.\u00c7"),
        ]
        panes = [self.start(self.pane(), {"PR\u00dcF.BAS": program}) for _ in cases]
        for (what, answers, output), pane in zip(cases, panes):
            with self.subTest(what):
                self.reach_source_prompt(pane)
                for answer in answers:
                    pane.type(answer)
                    pane.keys("Enter")
                self.assert_restored(pane, 0)
                batch = base.BatchRun({"PR\u00dcF.BAS": program}, answers, output)
                self.assertEqual(batch.status, 0)
                rows, _ = self.final_rows(pane)
                self.assertEqual(rows, batch.rows)
                self.assertEqual(rows[1], SOURCE_PROMPT + answers[0])
                self.assertEqual(pane.files(), sorted(["PR\u00dcF.BAS", output]))
                self.assertEqual(pane.read(output), batch.output)
                self.assertEqual(pane.bells(), 0)

    def test_a_character_no_screen_byte_shows_makes_a_batch_answer_malformed(self):
        program = source(b"10 END")
        batch = base.BatchRun({"PRICE.BAS": program}, ["PRICE\u20ac.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(batch.status, 1)
        self.assertIn("Bad file number in line 170", batch.rows)
        self.assertIn(SOURCE_PROMPT + "PRICE\u2302.BAS", batch.rows)
        self.assertIsNone(batch.output)
        # At the terminal the character rings the bell and is not typed.
        pane = self.start(self.pane(), {"PRICE.BAS": program})
        self.reach_source_prompt(pane)
        self.step(pane, "PRICE\u20ac", "PRICE", 5, "typing a character without a glyph")
        self.expect_bells(pane, 1, "a character without a glyph")
        pane.keys("C-c")
        self.assert_restored(pane, 130)


class AddedKeysTest(KeysTestCase):
    def test_ctrl_l_repaints_over_what_another_program_wrote(self):
        # Text, and what a program may leave set: a hidden cursor, reverse
        # video, the line-drawing character set.
        panes = [(term, self.start(self.pane(environment={"TERM": term})))
                 for term in ("xterm-256color", TERMINAL_TYPE)]
        for term, pane in panes:
            with self.subTest(term=term):
                self.reach_source_prompt(pane)
                self.step(pane, ("G", "O"), "GO", 2, "typing")
                with open(pane.tty(), "w") as tty:
                    tty.write("\x1b[10;1HSOMETHING ELSE WROTE THIS\x1b[?25l\x1b[7m\x1b(0")
                pane.wait_text("SOMETHING ELSE WROTE THIS")
                pane.keys("C-l")
                pane.wait_rows(["", SOURCE_PROMPT + "GO"] + [""] * 23, "the screen drawn again",
                               cursor=(SOURCE_FIELD[1] + 2, 2))
                self.assertTrue(pane.cursor_shown(), "the cursor is seen again")
                styled = "\n".join(pane.styled_rows())
                self.assertNotIn("\x1b[7m", styled, "drawn in reverse video")
                self.assertNotIn("\x0e", styled, "drawn in the line-drawing set")
                self.assertEqual(pane.bells(), 0)
                pane.keys("C-c")
                self.assert_restored(pane, 130)

    def test_ctrl_w_erases_the_word_before_the_cursor(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        self.step(pane, "A:DIR  NAME.BAS", "A:DIR  NAME.BAS", 15, "typing")
        self.step(pane, ("C-w",), "A:DIR  ", 7, "Ctrl-W")
        self.step(pane, ("C-w",), "", 0, "Ctrl-W over the blanks and the word before")
        self.step(pane, ("C-w",), "", 0, "Ctrl-W at the start")
        self.expect_bells(pane, 1, "Ctrl-W with nothing before the cursor")
        pane.keys("C-c")
        self.assert_restored(pane, 130)

    def test_ctrl_s_and_ctrl_q_do_not_freeze_the_display(self):
        pane = self.start(self.pane())
        self.reach_source_prompt(pane)
        modes = base.subprocess.run(["stty", "-F", pane.tty(), "-a"], stdout=base.subprocess.PIPE).stdout.decode()
        self.assertIn("-ixon", modes.split())
        self.assertIn("isig", modes.split())
        pane.keys("C-s")
        self.expect_bells(pane, 1, "Ctrl-S")
        self.step(pane, ("X",), "X", 1, "typing after Ctrl-S")
        pane.keys("C-q")
        self.expect_bells(pane, 2, "Ctrl-Q")
        pane.keys("C-c")
        self.assert_restored(pane, 130)


class PasteTest(KeysTestCase):
    PROGRAM = source(b'10 PRINT "PASTED"', b"20 END")

    def test_a_pasted_line_end_is_one_enter_whatever_its_form(self):
        # Each paste against batch mode with the answers it stands for. An LF
        # that comes after the CR's Enter was taken is an Enter of its own.
        cases = [
            ("CR LF", [b"LONG\r\nOUT.BAS\r\n"], ["LONG", "OUT.BAS"]),
            ("LF", [b"LONG\nOUT.BAS\n"], ["LONG", "OUT.BAS"]),
            ("CR", [b"LONG\rOUT.BAS\r"], ["LONG", "OUT.BAS"]),
            ("CR LF, then CR LF typed", [b"LONG\r\n", b"OUT.BAS\r\n"], ["LONG", "OUT.BAS"]),
            ("CR, and its LF late", [b"LONG\r", b"\n"], ["LONG", ""]),
        ]
        panes = [(what, self.start(self.pane(), {"LONG.BAS": self.PROGRAM})) for what, _, _ in cases]
        for (what, pastes, answers), (_, pane) in zip(cases, panes):
            with self.subTest(paste=what):
                self.reach_source_prompt(pane)
                for i, data in enumerate(pastes):
                    if i > 0:
                        pane.wait_text(OUTPUT_PROMPT.rstrip(), "the output prompt")
                        time.sleep(0.3)
                    self.paste(pane, data)
                batch = base.BatchRun({"LONG.BAS": self.PROGRAM}, answers, "OUT.BAS")
                self.assertEqual(pane.wait_exit(), batch.status)
                rows, _ = self.final_rows(pane)
                self.assertEqual(rows, batch.rows)
                self.assertEqual(pane.files(), ["LONG.BAS", "OUT.BAS"] if batch.output else ["LONG.BAS"])
                if batch.output:
                    self.assertEqual(pane.read("OUT.BAS"), batch.output)


    def test_a_paste_is_taken_whole_whoever_turned_bracketed_paste_on(self):
        # Left on by another program: the paste comes between its markers,
        # and its end marker, after the last answer's Enter, must not reach
        # the shell.
        pastes = [b"LONG\rOUT.BAS\r", b"LONG\r\nOUT.BAS\r\n"]
        panes = []
        for _ in pastes:
            pane = self.pane()
            # Written aside and renamed, so that the file is never seen
            # made but not yet written.
            state = shlex.quote(pane.state)
            self.start(pane, {"LONG.BAS": self.PROGRAM},
                       after='read -r line; printf %%s "$line" > %s/read.new && mv %s/read.new %s/read'
                       % (state, state, state))
            panes.append(pane)
        for data, pane in zip(pastes, panes):
            with self.subTest(paste=data):
                self.reach_source_prompt(pane)
                with open(pane.tty(), "w") as tty:
                    tty.write("\x1b[?2004h\x1b]2;PASTE MODE\x1b\\")
                pane.wait_for(lambda: pane.title() == "PASTE MODE", "paste mode on")
                path = os.path.join(pane.root, "paste")
                with open(path, "wb") as f:
                    f.write(data)
                pane.tmux("load-buffer", path)
                pane.tmux("paste-buffer", "-p", "-r", "-t", "run")
                self.assert_restored(pane, 0)
                batch = base.BatchRun({"LONG.BAS": self.PROGRAM}, ["LONG", "OUT.BAS"], "OUT.BAS")
                rows, _ = self.final_rows(pane)
                self.assertEqual(rows, batch.rows)
                self.assertEqual(pane.read("OUT.BAS"), batch.output)
                pane.type("typed")
                pane.keys("Enter")
                pane.wait_for(lambda: pane.state_file("read") is not None, "the shell to read a line")
                self.assertEqual(pane.state_file("read"), "typed")


class StalledSource:
    """A FIFO in the pane's folder holding the first lines of a program, kept
    open for writing so that the program waits for more in the middle of its
    work."""

    def __init__(self, pane, name, lines):
        self.path = os.path.join(pane.work, name)
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDWR)
        self.lines = []
        self.written = 0
        self.more(lines)

    def more(self, lines):
        """Writes the lines, and a REM line that ends them on a whole 128-byte
        record, so that the program takes them all before it waits again."""
        data = b"".join(line + CRLF for line in lines)
        need = -(self.written + len(data)) % 128
        if 0 < need < 8:
            need += 128
        filler = []
        if need:
            filler = [b"1 REM" + b" " * (need - 7)]
        lines = list(lines) + filler
        data = b"".join(line + CRLF for line in lines)
        self.lines += lines
        self.written += len(data)
        os.write(self.fd, data)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def output(self):
        """The output file once every line so far is written and the file closed."""
        body = b"".join(line + CRLF + CRLF for line in self.lines) + END_MARK
        return body + bytes(-len(body) % 128)


class WhileWorkingTest(KeysTestCase):
    LINES = [b"%d PRINT \"LINE %d\"" % (10 * i, i) for i in range(1, 11)]
    LAST = "1 REM"  # the filler line that ends the lines written so far

    def start_stalled(self, pane, **options):
        self.start(pane, **options)
        stalled = StalledSource(pane, "SLOW.BAS", list(self.LINES))
        self.addCleanup(stalled.close)
        self.reach_source_prompt(pane)
        pane.type("SLOW.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3, cursor=(OUTPUT_FIELD[1], 4))
        pane.type("OUT.BAS")
        pane.keys("Enter")
        pane.wait_text(self.LAST, "the lines written so far")
        return stalled

    def test_ctrl_backslash_closes_the_output_and_ends_with_131(self):
        pane = self.pane()
        stalled = self.start_stalled(pane)
        pane.keys("C-\\")
        self.assert_restored(pane, 128 + signal.SIGQUIT)
        self.assertEqual(pane.read("OUT.BAS"), stalled.output())
        rows, _ = self.final_rows(pane)
        # The final screen, then the shell's word that the program died of SIGQUIT.
        self.assertEqual(rows[-2:], [self.LAST, "Quit"])
        self.assertNotIn("core", pane.files())

    def test_ctrl_c_while_working_shows_the_break_report(self):
        pane = self.pane()
        stalled = self.start_stalled(pane)
        pane.keys("C-c")
        self.assert_restored(pane, 130)
        self.assertEqual(pane.read("OUT.BAS"), stalled.output())
        rows, _ = self.final_rows(pane)
        self.assertEqual(rows[-3:], [self.LAST, "", "*Break*"])

    def test_keys_typed_after_the_last_answer_are_left_for_the_shell(self):
        pane = self.pane()
        stalled = self.start_stalled(pane, after='read -r line; echo "SHELL READ $line"')
        # Typed while the program works, after its last answer; the Enter
        # comes once the shell has its terminal back.
        pane.type("echo typed ahead")
        time.sleep(0.3)
        stalled.close()
        self.assert_restored(pane, 0)
        pane.keys("Enter")
        pane.wait_text("SHELL READ echo typed ahead", "the shell to read what was typed")

    def test_keys_typed_during_the_title_past_the_last_answer_are_left_for_the_shell(self):
        pane = self.start(self.pane(), {"GOOD.BAS": source(b"10 END")},
                          after='read -r line; echo "SHELL READ [$line]"')
        pane.wait_text("Quillmarsh  Software", "the title", timeout=5)
        # Both answers and a command for the shell, reaching the program at once.
        pane.raw(b"GOOD.BAS\rOUT.BAS\recho typed ahead")
        self.assert_restored(pane, 0)
        self.assertEqual(pane.files(), ["GOOD.BAS", "OUT.BAS"])
        pane.keys("Enter")
        pane.wait_text("SHELL READ [echo typed ahead]", "the shell to read what followed the answers")

    def test_a_signal_ends_the_run_while_the_terminal_takes_no_output(self):
        pane = self.pane()
        stalled = self.start_stalled(pane)
        tty = os.open(pane.tty(), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, tty)
        self.addCleanup(termios.tcflow, tty, termios.TCOON)
        # Output stopped, as a frozen link or Ctrl-S on the terminal's side
        # stops it: drawing the lines that come next blocks the program.
        termios.tcflow(tty, termios.TCOOFF)
        stalled.more([b"%d PRINT \"MORE %d\"" % (200 + i, i) for i in range(300)])
        time.sleep(0.5)
        os.kill(pane.program_pid(), signal.SIGTERM)

        def closed():
            data = pane.read("OUT.BAS")
            mark = data.find(END_MARK)
            return data if mark >= 0 and len(data) % 128 == 0 and not data[mark + 1:].strip(b"\0") else None

        # The run ends and closes its output while the terminal still takes nothing.
        output = pane.wait_for(closed, "the output closed with its end mark", timeout=5)
        self.assertTrue(stalled.output().startswith(output[:output.find(END_MARK)]))
        self.assertIsNone(pane.state_file("status"))
        # Once the terminal takes output again, it is restored as after any ending.
        termios.tcflow(tty, termios.TCOON)
        self.assert_restored(pane, 128 + signal.SIGTERM)
        rows, _ = self.final_rows(pane)
        self.assertEqual(rows[-1], SHELL_TERMINATED)

    @unittest.skipUnless(shutil.which("bash"), "no bash for job control")
    def test_the_shells_kill_of_a_suspended_run_ends_it_and_closes_the_output(self):
        pane = self.pane()
        stalled = StalledSource(pane, "SLOW.BAS", list(self.LINES))
        self.addCleanup(stalled.close)
        self.start(pane, command="env PS1='$ ' bash --norc --noprofile -i")
        pane.wait_text("$", "the shell")
        pane.type("stty -g > %s" % shlex.quote(os.path.join(pane.state, "before")))
        pane.keys("Enter")
        pane.type(shlex.quote(base.BINARY))
        pane.keys("Enter")
        self.reach_source_prompt(pane)
        pane.type("SLOW.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3)
        pane.type("OUT.BAS")
        pane.keys("Enter")
        pane.wait_text(self.LAST, "the lines written so far")
        pane.keys("C-z")
        pane.wait_text("Stopped", "the shell's word that the job stopped")
        pane.type("jobs -p %%1 > %s" % shlex.quote(os.path.join(pane.state, "pid")))
        pane.keys("Enter")
        pid = pane.program_pid()

        def ended():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except (FileNotFoundError, ProcessLookupError):
                # Gone, also between the open and the read.
                return True

        # The shell sends SIGTERM and SIGCONT, and leaves the job in the background.
        pane.type("kill %1")
        pane.keys("Enter")
        pane.wait_for(ended, "the job to end")
        pane.type("wait %1; echo STATUS=$?")
        pane.keys("Enter")
        pane.wait_text("STATUS=%d" % (128 + signal.SIGTERM), "the job's death by the signal")
        self.assertEqual(pane.read("OUT.BAS"), stalled.output())
        pane.type("stty -g > %s" % shlex.quote(os.path.join(pane.state, "after")))
        pane.keys("Enter")
        after = pane.wait_for(lambda: pane.state_file("after"), "the modes after the run")
        self.assertEqual(after, pane.state_file("before"))

    @unittest.skipUnless(shutil.which("bash"), "no bash for job control")
    def test_ctrl_z_suspends_while_the_source_waits_for_a_writer(self):
        # A FIFO nobody writes yet: the open itself waits, and Ctrl-Z must
        # stop the program there as anywhere else.
        pane = self.pane()
        path = os.path.join(pane.work, "SLOW.BAS")
        os.mkfifo(path)
        self.start(pane, command="env PS1='$ ' bash --norc --noprofile -i")
        pane.wait_text("$", "the shell")
        pane.type(shlex.quote(base.BINARY))
        pane.keys("Enter")
        self.reach_source_prompt(pane)
        pane.type("SLOW.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3)
        pane.type("OUT.BAS")
        pane.keys("Enter")
        pane.wait_rows([OUTPUT_PROMPT + "OUT.BAS"], "the answer taken", first=4)
        time.sleep(0.3)  # the program now waits in the open, or soon will
        pane.keys("C-z")
        pane.wait_text("Stopped", "the shell's word that the job stopped")
        pane.type("fg")
        pane.keys("Enter")
        pane.wait_rows([OUTPUT_PROMPT + "OUT.BAS"], "the screen again once continued", first=4)
        program = source(b'10 PRINT "AT LAST"', b"20 END")
        fd = os.open(path, os.O_WRONLY)
        os.write(fd, program)
        os.close(fd)
        pane.wait_text("Program SLOW.BAS has been edited and placed in file OUT.BAS", "the run's end")
        batch = base.BatchRun({"SLOW.BAS": program}, ["SLOW.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(pane.read("OUT.BAS"), batch.output)

    def test_after_ctrl_c_keys_not_yet_read_are_discarded(self):
        pane = self.pane()
        self.start_stalled(pane, after='read -r line; echo "SHELL READ [$line]"')
        pane.type("rm -rf something")
        time.sleep(0.2)
        pane.keys("C-c")
        self.assert_restored(pane, 130)
        pane.keys("Enter")
        pane.wait_text("SHELL READ []", "the shell to find nothing left")

    def test_a_terminal_made_small_while_working_shows_the_notice_and_the_work_goes_on(self):
        pane = self.pane()
        stalled = self.start_stalled(pane)
        pane.resize(60, 20)
        stalled.more([b"%d PRINT \"MORE %d\"" % (200 + i, i) for i in range(3000)])
        pane.wait_text("TARNOVA needs a terminal of at least 80 x 24.", "the notice while working")
        pane.resize(80, 25)
        stalled.more([b"%d PRINT \"LAST %d\"" % (5000 + i, i) for i in range(3000)])
        pane.wait_text('7999 PRINT "LAST 2999"', "the screen drawn again while the work goes on")
        stalled.close()
        self.assert_restored(pane, 0)
        self.assertEqual(pane.read("OUT.BAS"), stalled.output())

    def test_a_terminal_still_too_small_at_the_end_gets_the_final_screen_after_exit(self):
        pane = self.pane()
        stalled = self.start_stalled(pane)
        pane.resize(60, 20)
        stalled.more([b"%d PRINT \"MORE %d\"" % (200 + i, i) for i in range(3000)])
        pane.wait_text("TARNOVA needs a terminal of at least 80 x 24.", "the notice")
        stalled.close()
        self.assertEqual(pane.wait_exit(), 0)
        rows = pane.all_rows()
        self.assertIn("Program SLOW.BAS has been edited and placed in file OUT.BAS", rows)
        self.assertEqual(pane.read("OUT.BAS"), stalled.output())


class TermFallbackTest(KeysTestCase):
    def test_an_unknown_term_falls_back_to_a_generic_description(self):
        for term, generic in (("xterm-nosuchthing", "xterm-256color"), ("nosuchterminal", "vt100")):
            with self.subTest(term=term):
                pane = self.start(self.pane(environment={"TERM": term}), capture_stderr=True)
                self.reach_source_prompt(pane)
                self.step(pane, ("A",) + HOME[0] + ("B",), "B", 1, "keys under the fallback")
                pane.keys("C-c")
                self.assert_restored(pane, 130)
                self.assertEqual(pane.state_file("stderr"),
                                 "tarnova: the terminal type '%s' is unknown here; using %s" % (term, generic))


    def test_the_fallback_notice_stays_in_view_after_the_run(self):
        # Shown before the run on the shell's screen: without an alternate
        # screen the run wipes it, and it is told again below the final one.
        for term, generic in (("nosuchterminal", "vt100"), ("xterm-nosuch", "xterm-256color")):
            with self.subTest(term=term):
                notice = "tarnova: the terminal type '%s' is unknown here; using %s" % (term, generic)
                pane = self.start(self.pane(environment={"TERM": term}))
                self.reach_source_prompt(pane)
                self.step(pane, ("A",), "A", 1, "typing")
                pane.keys("C-c")
                self.assert_restored(pane, 130)
                rows = pane.rows()
                while rows and rows[-1] == "":
                    rows.pop()
                self.assertEqual(rows.count(notice), 1, "\n".join(rows))
                if generic == "vt100":
                    self.assertEqual(rows[-3:], ["*Break*", notice, "EXIT=130"])
                else:
                    self.assertEqual(rows[0], notice)


class FinalScreenTest(KeysTestCase):
    def test_without_an_alternate_screen_the_prompt_comes_right_under_the_final_screen(self):
        for term in ("vt100", "linux"):
            with self.subTest(term=term):
                pane = self.start(self.pane(environment={"TERM": term}), {"GOOD.BAS": source(b"10 END")})
                self.reach_source_prompt(pane)
                pane.type("GOOD.BAS")
                pane.keys("Enter")
                pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the output prompt", first=3)
                pane.type("OUT.BAS")
                pane.keys("Enter")
                self.assertEqual(pane.wait_exit(), 0)
                rows = pane.all_rows()
                done = rows.index("Program GOOD.BAS has been edited and placed in file OUT.BAS")
                self.assertEqual(rows[done + 1], "EXIT=0", "\n".join(rows))

    @unittest.skipUnless(terminfo_has("vt100"), "no vt100 description here")
    def test_without_an_alternate_screen_the_size_notice_leaves_nothing_behind(self):
        notice = ("TARNOVA needs a terminal of at least", "please make it larger")
        pane = self.start(self.pane(environment={"TERM": "vt100"}))
        self.reach_source_prompt(pane)
        self.step(pane, ("A", "B"), "AB", 2, "typing")
        # Too small and back while answering, then too small at the end.
        pane.resize(60, 15)
        pane.wait_text(notice[0], "the notice")
        pane.resize(80, 25)
        self.step(pane, ("C",), "ABC", 3, "typing once the terminal is large again")
        pane.resize(60, 15)
        pane.wait_text(notice[0], "the notice again")
        pane.keys("C-c")
        self.assert_restored(pane, 130)
        # Neither on the screen nor in the scrollback (tmux keeps there what a clear wipes).
        rows = pane.all_rows()
        self.assertEqual([r for r in rows if any(n in r for n in notice)], [], "\n".join(rows))
        self.assertIn(SOURCE_PROMPT + "ABC", rows)
        self.assertEqual(rows[rows.index("*Break*") + 1], "EXIT=130", "\n".join(rows))

    def test_resized_often_without_an_alternate_screen_no_notice_or_old_picture_is_left(self):
        # Twenty resizes, smaller and larger, some too narrow for the notice's
        # lines, which then break between words.
        wrapped = {
            (40, 12): ["TARNOVA needs a terminal of at least", "80 x 24.", "This one is 40 x 12: please make it",
                       "larger."],
            (30, 10): ["TARNOVA needs a terminal of at", "least 80 x 24.", "This one is 30 x 10: please",
                       "make it larger."],
        }

        def notice(width, height):
            return wrapped.get((width, height), ["TARNOVA needs a terminal of at least 80 x 24.",
                                                 "This one is %d x %d: please make it larger." % (width, height)])

        sizes = [(60, 15), (80, 25), (50, 12), (40, 12), (80, 25), (70, 20), (60, 15), (79, 24), (80, 25),
                 (30, 10)] * 2 + [(80, 25)]
        for term in ("vt100", "linux"):
            if not terminfo_has(term):
                continue
            with self.subTest(term=term):
                pane = self.start(self.pane(environment={"TERM": term}))
                self.reach_source_prompt(pane)
                self.step(pane, ("A", "B"), "AB", 2, "typing")
                for width, height in sizes:
                    pane.resize(width, height)
                    if (width, height) == (80, 25):
                        pane.wait_rows(["", SOURCE_PROMPT + "AB"] + [""] * 23, "the screen at 80 x 25",
                                       cursor=(SOURCE_FIELD[1] + 2, 2))
                    else:
                        rows = notice(width, height)
                        pane.wait_rows(rows + [""] * (height - len(rows)), "the notice at %d x %d" % (width, height))
                self.step(pane, ("C",), "ABC", 3, "typing after the resizes")
                pane.keys("C-c")
                self.assert_restored(pane, 130)
                rows = pane.all_rows()
                self.assertEqual([r for r in rows if "TARNOVA" in r or "larger" in r], [], "\n".join(rows))
                self.assertEqual([r for r in rows if r.startswith(SOURCE_PROMPT)], [SOURCE_PROMPT + "ABC"],
                                 "\n".join(rows))
                self.assertEqual(rows[-2:], ["*Break*", "EXIT=130"])

    def test_the_cursor_shape_is_reset_at_exit_and_on_suspend(self):
        pane = self.start(self.pane(), capture_output=True)
        self.reach_source_prompt(pane)
        self.step(pane, ("A",) + INSERT[0] + ("B",), "AB", 2, "typing in insert mode")
        pane.wait_for(lambda: b"\x1b[2 q" in pane.raw_output(), "the insert cursor")
        before = len(pane.raw_output())
        pane.keys("C-z")
        # Suspended: the terminal's own cursor shape, then (in this pane,
        # whose process group has no shell with job control to stop it in,
        # at once, elsewhere once continued) the insert cursor again.
        pane.wait_for(lambda: b"\x1b[0 q" in pane.raw_output()[before:], "the cursor reset on suspend")
        reset = before + pane.raw_output()[before:].find(b"\x1b[0 q")
        os.kill(pane.program_pid(), signal.SIGCONT)
        pane.wait_for(lambda: b"\x1b[2 q" in pane.raw_output()[reset:], "the insert cursor again after resuming")
        self.step(pane, ("C",), "ABC", 3, "typing after resuming")
        pane.keys("C-c")
        self.assert_restored(pane, 130)
        raw = pane.raw_output()
        self.assertGreater(raw.rfind(b"\x1b[0 q"), raw.rfind(b"\x1b[2 q"), "the cursor shape left set at exit")


class LiveTranscriptTest(KeysTestCase):
    PROGRAM = source(b'10 PRINT "LIVE"', b"20 END")

    def test_with_term_dumb_each_question_shows_before_its_answer(self):
        pane = self.start(self.pane(environment={"TERM": "dumb"}), {"GOOD.BAS": self.PROGRAM})
        pane.wait_rows(["", SOURCE_PROMPT.rstrip()], "the first question before any answer", timeout=15)
        pane.type("GOOD.BAS")
        pane.keys("Enter")
        pane.wait_rows(["", OUTPUT_PROMPT.rstrip()], "the second question", first=3)
        pane.type("OUT.BAS")
        pane.keys("Enter")
        self.assertEqual(pane.wait_exit(), 0)
        # The terminal showed the answers as they were typed: nothing twice.
        rows, _ = self.final_rows(pane)
        batch = base.BatchRun({"GOOD.BAS": self.PROGRAM}, ["GOOD.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(rows, batch.rows)
        self.assertEqual(pane.read("OUT.BAS"), batch.output)

    def test_answers_from_a_pipe_are_written_with_the_questions(self):
        command = "printf 'GOOD.BAS\\nOUT.BAS\\n' | %s; echo \"EXIT=$?\"; exec sleep 600" % shlex.quote(base.BINARY)
        pane = self.start(self.pane(), {"GOOD.BAS": self.PROGRAM}, command=command)
        pane.wait_text("EXIT=0", "the run", timeout=15)
        rows = pane.all_rows()
        batch = base.BatchRun({"GOOD.BAS": self.PROGRAM}, ["GOOD.BAS", "OUT.BAS"], "OUT.BAS")
        self.assertEqual(rows[:rows.index("EXIT=0")], batch.rows)


def main():
    base.main("keys_test.py")


if __name__ == "__main__":
    main()
