"""Checks of the reference model against the documented worked examples.

Every expected value below is worked out by hand from the documented
behaviour (break points, blank counts, rows, reports), not taken from a run
of the model. Run: python3 tests/model/selfcheck.py
"""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarnova_model as model  # noqa: E402

ANSWERS = b"PROG\nOUT.TXT\n"
HEAD = [
    "",
    "Enter the name of the source Basic program: ? PROG",
    '".BAS" EXTENSION ASSUMED FOR SOURCE...',
    "",
    "Enter the name of the output file: ? OUT.TXT",
    "",
]
TAIL_OK = [
    "",
    None,  # "Total lines", filled in by the test
    "Program PROG.bas has been edited and placed in file OUT.TXT",
]


def rows(transcript):
    text = transcript.decode("utf-8")
    assert text.endswith("\n") or text == ""
    return text.split("\n")[:-1]


def output_text(files, name=b"OUT.TXT"):
    data = files[name]
    assert len(data) % 128 == 0
    end = data.index(26)
    assert set(data[end + 1:]) <= {0}
    return data[:end]


def completed(lines, count, cursor_mid_row=False):
    # After an echo without a carriage return the empty statement of 440
    # only ends that row, so no empty row precedes "Total lines".
    tail = list(TAIL_OK[1:] if cursor_mid_row else TAIL_OK)
    tail[-2] = "Total lines  %d" % count
    return HEAD + lines + tail


class LineBuilding(unittest.TestCase):
    def run_model(self, source, answers=ANSWERS, files=None):
        return model.run_traced(source, answers, files or {})

    def test_rem_78_bytes_is_copied_unchanged(self):
        line = b"10 REM " + b"Q" * 71
        self.assertEqual(len(line), 78)
        t, status, files, breaks = self.run_model(line + b"\r\n")
        self.assertEqual(status, 0)
        self.assertEqual(breaks, [])
        self.assertEqual(output_text(files), line + b"\r\n\r\n")
        self.assertEqual(rows(t), completed([line.decode()], 1))

    def test_rem_79_bytes_breaks_after_rem(self):
        line = b"10 REM " + b"Q" * 72
        t, status, files, breaks = self.run_model(line + b"\r\n")
        self.assertEqual(status, 0)
        self.assertEqual(breaks, [(1, 7, 76)])
        out = output_text(files)
        self.assertEqual(out, b"10 REM " + b" " * 76 + b"Q" * 72 + b"\r\n\r\n")
        self.assertEqual(len(out) - 4, 7 + 76 + 72)
        self.assertEqual(rows(t), completed(["10 REM", "   " + "Q" * 72], 1))

    def test_blank_at_77_cuts_the_last_word(self):
        line = b"100 " + b"X" * 72 + b" " + b"YZ" + b"WV"
        t, status, files, breaks = self.run_model(line + b"\r\n")
        self.assertEqual(breaks, [(1, 77, 7)])
        self.assertEqual(output_text(files),
                         b"100 " + b"X" * 72 + b" " * 8 + b"YZWV\r\n\r\n")
        self.assertEqual(rows(t)[6:8], ["100 " + "X" * 72, "    YZWV"])

    def test_letters_and_digits_only_stop_at_340(self):
        good = b"10 PRINT 1\r\n"
        bad = b"ABC123" * 14
        t, status, files, _ = self.run_model(good + bad + b"\r\n")
        self.assertEqual(status, 1)
        self.assertEqual(output_text(files), good + b"\r\n")
        r = rows(t)
        self.assertEqual(r[6:], ["10 PRINT 1", "", "STOP in line 340"])

    def test_blank_as_79th_byte(self):
        line = b"10 " + b"A" * 75 + b" " + b"B"
        t, status, files, breaks = self.run_model(line + b"\r\n")
        self.assertEqual(breaks, [(1, 79, 4)])
        self.assertEqual(output_text(files),
                         b"10 " + b"A" * 75 + b" " * 5 + b"B\r\n\r\n")
        self.assertEqual(rows(t)[6:8], ["10 " + "A" * 75, "   B"])

    def test_semicolon_without_blanks_first_and_later_line(self):
        line = b"A" * 78 + b";" + b"ZZ"
        t, status, files, breaks = self.run_model(line + b"\r\n" + line + b"\r\n")
        self.assertEqual(breaks, [(1, 79, 1), (1, 79, 2)])
        self.assertEqual(output_text(files),
                         b"A" * 78 + b"; ZZ\r\n\r\n" + b"A" * 78 + b";  ZZ\r\n\r\n")
        self.assertEqual(rows(t)[6:10], ["A" * 78 + ";", "ZZ", "A" * 78 + ";", " ZZ"])

    def test_literal_closing_at_79_moves_whole(self):
        line = b"10 PRINT " + b"A" * 50 + b';"' + b"B" * 17 + b'"'
        self.assertEqual(len(line), 79)
        t, status, files, breaks = self.run_model(line + b"\r\n")
        self.assertEqual(breaks, [(1, 60, 23)])
        self.assertEqual(rows(t)[6:8], ["10 PRINT " + "A" * 50 + ";",
                                        '   "' + "B" * 17 + '"'])

    def test_99_character_literal_fails_at_360(self):
        literal = b"ABCDEFGHIJ " * 9
        self.assertEqual(len(literal), 99)
        tail = b"".join(b":%c=%d" % (65 + i, i + 1) for i in range(13))
        line = b'100 PRINT "' + literal + b'"' + tail
        t, status, files, breaks = self.run_model(b"10 CLS\r\n" + line + b"\r\n")
        self.assertEqual(breaks, [(1, 10, 74), (2, 84, 80)])
        self.assertEqual(status, 1)
        self.assertEqual(rows(t)[-1], "Illegal function call in line 360")
        self.assertEqual(output_text(files), b"10 CLS\r\n\r\n")

    def test_bare_line_feed_echo_continues_the_row(self):
        t, status, files, _ = self.run_model(b"10 A\n20 B\n")
        self.assertEqual(output_text(files), b"10 A\n\r\n20 B\n\r\n")
        self.assertEqual(rows(t), completed(["10 A20 B"], 2, cursor_mid_row=True))

    def test_fit_rule_moves_a_long_echo(self):
        long_line = b"20 REM " + b"R" * 71
        t, status, files, _ = self.run_model(b"10 A\n" + long_line + b"\r\n")
        self.assertEqual(rows(t), completed(["10 A", long_line.decode()], 2))

    def test_last_line_without_line_feed_is_finished(self):
        t, status, files, _ = self.run_model(b"10 A\r\n20 B")
        self.assertEqual(output_text(files), b"10 A\r\n\r\n20 B\r\n")
        # the unfinished line's echo has no carriage return of its own
        self.assertEqual(rows(t), completed(["10 A", "20 B"], 2, cursor_mid_row=True))

    def test_bytes_after_ctrl_z_are_never_read(self):
        t, status, files, _ = self.run_model(b"10 A\r\n\x1a20 B\r\n")
        self.assertEqual(output_text(files), b"10 A\r\n\r\n")
        self.assertEqual(rows(t), completed(["10 A"], 1))

    def test_empty_source_and_source_starting_with_ctrl_z(self):
        for src in (b"", b"\x1a10 A\r\n"):
            t, status, files, _ = self.run_model(src)
            self.assertEqual(status, 0)
            self.assertEqual(files[b"OUT.TXT"], b"\x1a" + bytes(127))
            self.assertEqual(rows(t), completed([], 0))

    def test_output_of_exactly_one_record_gets_a_second(self):
        line = b"1 " + b"K" * 26
        t, status, files, _ = self.run_model((line + b"\r\n") * 4)
        data = files[b"OUT.TXT"]
        self.assertEqual(len(data), 256)
        self.assertEqual(data[128], 26)
        self.assertEqual(data[:128], (line + b"\r\n\r\n") * 4)

    def test_form_feed_wipes_the_dialogue(self):
        t, status, files, _ = self.run_model(b"10 A\x0cB\r\n")
        self.assertEqual(rows(t), ["B", "", "Total lines  1",
                                   "Program PROG.bas has been edited and placed in file OUT.TXT"])

    def test_scrolling_keeps_every_row(self):
        n = 40
        src = b"".join(b"%d X\r\n" % (10 * (i + 1)) for i in range(n))
        t, status, files, _ = self.run_model(src)
        self.assertEqual(rows(t), completed(["%d X" % (10 * (i + 1)) for i in range(n)], n))

    def test_very_long_line_runs_out_of_string_space(self):
        src = b"10 " + b"A1 " * 9000
        t, status, files, _ = self.run_model(src)
        self.assertEqual(status, 1)
        self.assertEqual(rows(t)[-1], "Out of string space in line 370")


class Dialogue(unittest.TestCase):
    def last_row(self, answers, files, source=None):
        t, status, after = model.run(source, answers, files)
        return rows(t)[-1], status, after

    def test_extension_rule(self):
        files = {b"A.BAS": b"10 A\r\n", b"TEST.B": b"", b"X.BA": b""}
        row, status, _ = self.last_row(b"A.BAS\nO\n", files)
        self.assertEqual((row, status),
                         ("Program A.BAS has been edited and placed in file O", 0))
        self.assertEqual(self.last_row(b"TEST.B\nO\n", files)[:2],
                         ("Bad file number in line 170", 1))
        self.assertEqual(self.last_row(b"X.BA\nO\n", files)[:2],
                         ("Bad file number in line 170", 1))
        for short in (b"ABC", b"", b"   "):
            self.assertEqual(self.last_row(short + b"\nO\n", files)[:2],
                             ("Illegal function call in line 110", 1))

    def test_missing_source(self):
        self.assertEqual(self.last_row(b"NOPE.BAS\nO\n", {})[:2],
                         ("File not found in line 170", 1))

    def test_output_equal_to_source(self):
        for out in (b"A.BAS", b"b:A.BAS", b"A.BASIC"):
            files = {b"A.BAS": b"10 A\r\n"}
            row, status, after = self.last_row(b"A.BAS\n" + out + b"\n", files)
            self.assertEqual((row, status), ("File already open in line 180", 1))
            self.assertEqual(after, {b"A.BAS": b"10 A\r\n"})

    def test_redo_and_quotes(self):
        t, status, after = model.run(b"", b"A,B\n\"PROG\" x\n  \"PROG\nOUT\n", {})
        self.assertEqual(rows(t)[1:5], [
            "Enter the name of the source Basic program: ? A,B",
            "?Redo from start",
            '? "PROG" x',
            "?Redo from start",
        ])
        self.assertEqual(rows(t)[5], '?   "PROG')
        self.assertIn(b"OUT", after)

    def test_break_when_answers_run_out(self):
        t, status, after = model.run(b"", b"PROG\n", {})
        self.assertEqual(status, 130)
        self.assertEqual(rows(t)[-2:], ["Enter the name of the output file: ?", "*Break*"])

    def test_answer_ending_at_column_80_leaves_an_empty_row(self):
        name = b"LONGNAMEXYZW" + b" " * 31
        self.assertEqual(35 + 2 + len(name), 80)
        t, status, after = model.run(b"", b"PROG\n" + name + b"\n", {})
        r = rows(t)
        self.assertEqual(r[4:8], ["Enter the name of the output file: ? LONGNAMEXYZW", "", "", ""])
        self.assertEqual(r[8], "Total lines  0")
        self.assertIn(b"LONGNAME.XYZ", after)

    def test_names(self):
        p = model.parse_name
        self.assertEqual(p(b"LONGNAMEXYZW"), ("disk", b"LONGNAME.XYZ"))
        self.assertEqual(p(b"X."), ("disk", b"X"))
        self.assertEqual(p(b"c:Ab.Text"), ("disk", b"Ab.Tex"))
        self.assertEqual(p(b"scrn:"), ("device", b"SCRN"))
        for bad in (b"", b"Z:A", b"AB:C", b"A:B:C", b".X", b"NINECHARS.X", b"A.B.C",
                    b"A/B", b"A\\B", b"A\x01B", b"A\x7fB", b"KYBD:X", b"KYBD:.bas", b"A:"):
            with self.assertRaises(model.BadName, msg=bad):
                p(bad)

    def test_devices_as_output(self):
        for dev, row in ((b"KYBD:", "Bad file mode in line 180"),
                         (b"COM1:", "Device Unavailable in line 180"),
                         (b"CAS1:", "Device Unavailable in line 180")):
            self.assertEqual(self.last_row(b"PROG\n" + dev + b"\n", {}, b"")[:2], (row, 1))
        t, status, after = model.run(b"10 A\r\n", b"PROG\nscrn:\n", {})
        self.assertEqual(status, 0)
        self.assertEqual(after, {b"PROG.bas": b"10 A\r\n"})
        # the line as written to file 2 (its CR LF, then the statement end CR),
        # then its echo
        self.assertEqual(rows(t)[6:11], ["10 A", "", "", "10 A", ""])


if __name__ == "__main__":
    unittest.main()
