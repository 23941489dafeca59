#!/usr/bin/env python3
"""Writes a BASIC-like program of about SIZE bytes for the whole-run timings.

Numbered lines of 10 to 300 bytes (assignments, PRINT, IF, FOR/NEXT, GOSUB,
INPUT, DATA, DIM), each ended by CR LF, and one Ctrl-Z at the end. The same
seed always gives the same bytes. Every line is checked before it is
written: its length, and that no stretch a row could not be ended in (a run
of letters, digits and the bytes that hold a row together, with string
literals counted whole) is longer than 40 bytes, so a run over the program
can always find its break points and never stops early.

    generate.py SIZE OUTPUT [--seed N]     SIZE in bytes, or with K or M
"""

import argparse
import random
import sys

NUMERIC_NAMES = ["I", "J", "N", "X", "Y", "K1", "TOTAL", "COUNT%", "PRICE!", "SUM#",
                 "QTY%", "RATE", "AVG!", "T#", "IX", "MAX%"]
STRING_NAMES = ["A$", "B$", "NAME$", "ITEM$", "LINE$", "K$", "TITLE$", "R$"]
OPERATORS = [" + ", " - ", " * ", " / ", "+", "*"]
COMPARISONS = [" > ", " < ", " = ", " <> ", " >= ", " <= "]
FILLERS = ["CLS", "END", "BEEP", "X=1", "I=I+1"]
LITERAL_WORDS = ["ENTER", "TOTAL", "ITEM", "PRICE", "QTY", "NAME", "REPORT", "PAGE", "END OF",
                 "FILE", "ERROR", "Y/N", "Press", "any key", "to", "continue", "Amount", "due",
                 "Line", "No.", "-->", "=", "%", "(C)", "*****", "OK?", "$", "Dept.", "x", "12.50"]
LONGEST_LITERAL = 20

MIN_LINE, MAX_LINE = 10, 300
STRING_HEAVY = 40          # percent of statements of the string and operator kinds
LONG_LINES = 35            # percent of lines aimed at 80 to 300 bytes
LONGEST_UNBREAKABLE = 40

# Bytes after which a row may not end (everything else may end one).
HOLDING = set(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r#&.!%\"")


class Maker:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def chance(self, percent):
        return self.r.randrange(100) < percent

    def number(self):
        n = str(self.r.randrange(100 if self.chance(70) else 10000))
        if self.chance(25):
            n += "." + str(self.r.randrange(100))
        return n

    def operand(self):
        kind = self.r.randrange(4)
        if kind == 0:
            return self.number()
        if kind == 1:
            return "%s(%s)" % (self.r.choice(NUMERIC_NAMES), self.r.choice(NUMERIC_NAMES))
        return self.r.choice(NUMERIC_NAMES)

    def expression(self):
        e = self.operand()
        for _ in range(self.r.randrange(4)):
            e += self.r.choice(OPERATORS)
            if self.chance(20):
                e += "(" + self.operand() + self.r.choice(OPERATORS) + self.operand() + ")"
            else:
                e += self.operand()
        return e

    def literal(self):
        text = ""
        for _ in range(self.r.randrange(5)):
            word = self.r.choice(LITERAL_WORDS)
            if len(text) + 1 + len(word) > LONGEST_LITERAL:
                break
            text += (" " if text and self.chance(80) else "") + word
        if self.chance(30):
            text += self.r.choice([": ", "? ", " ", ":"])
        return '"' + text + '"'

    def string_expression(self):
        parts = []
        for _ in range(1 + self.r.randrange(3)):
            kind = self.r.randrange(4)
            if kind == 0:
                parts.append(self.r.choice(STRING_NAMES))
            elif kind == 1:
                parts.append("LEFT$(%s, %d)" % (self.r.choice(STRING_NAMES), 1 + self.r.randrange(9)))
            else:
                parts.append(self.literal())
        return " + ".join(parts)

    def print_list(self):
        p = "PRINT "
        for i in range(1 + self.r.randrange(3)):
            if i:
                p += "; " if self.chance(70) else ", "
            p += self.literal() if self.chance(60) else self.expression()
        return p

    def string_heavy(self):
        kind = self.r.randrange(4)
        if kind == 0:
            return self.r.choice(STRING_NAMES) + " = " + self.string_expression()
        if kind == 1:
            return self.print_list()
        if kind == 2:
            return self.r.choice(NUMERIC_NAMES) + " = " + self.expression()
        return "IF %s = %s THEN %s" % (self.r.choice(STRING_NAMES), self.literal(), self.print_list())

    def any_kind(self):
        kind = self.r.randrange(12)
        target = lambda: str(10 * (1 + self.r.randrange(999)))
        if kind == 0:
            return "FOR %s = 1 TO %s" % (self.r.choice(NUMERIC_NAMES), self.expression())
        if kind == 1:
            return "NEXT " + self.r.choice(NUMERIC_NAMES)
        if kind == 2:
            return "IF %s%s%s THEN %s" % (self.expression(), self.r.choice(COMPARISONS),
                                          self.expression(), target())
        if kind == 3:
            return "GOSUB " + target()
        if kind == 4:
            return "GOTO " + target()
        if kind == 5:
            return "RETURN"
        if kind == 6:
            return "INPUT %s; %s" % (self.literal(), self.r.choice(STRING_NAMES))
        if kind == 7:
            return "DATA %s, %s, %s" % (self.number(), self.number(), self.literal())
        if kind == 8:
            return "DIM %s(%d)" % (self.r.choice(NUMERIC_NAMES), 1 + self.r.randrange(200))
        return self.string_heavy()

    def statement(self, budget):
        for _ in range(8):
            s = self.string_heavy() if self.chance(STRING_HEAVY) else self.any_kind()
            if len(s) <= budget:
                return s
        fitting = [f for f in FILLERS if len(f) <= budget]
        return self.r.choice(fitting) if fitting else ""

    def line(self, number):
        if self.chance(LONG_LINES):
            target = self.r.randint(80, MAX_LINE)
        else:
            target = self.r.randint(MIN_LINE, 79)
        text = "%d " % number
        first = True
        while len(text) < target:
            separator = 0 if first else 2
            if len(text) + separator + 3 > MAX_LINE:
                break
            s = self.statement(MAX_LINE - len(text) - separator)
            if not s:
                break
            text += s if first else ": " + s
            first = False
        return text


def longest_unbreakable(line):
    """The longest stretch of the line after none of whose bytes a row may end."""
    longest = run = 0
    in_literal = False
    for byte in line:
        if byte == 0x22:
            in_literal = not in_literal
        if in_literal or byte in HOLDING:
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return longest


def check(line):
    if not MIN_LINE <= len(line) <= MAX_LINE:
        sys.exit("generate.py: line of %d bytes: %r" % (len(line), line))
    if line.count(b'"') % 2:
        sys.exit("generate.py: unclosed literal: %r" % line)
    if longest_unbreakable(line) > LONGEST_UNBREAKABLE:
        sys.exit("generate.py: line without break points: %r" % line)


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20}.get(text[-1:].upper(), 1)
    return int(text[:-1] if scale > 1 else text) * scale


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("size", type=parse_size)
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=19830)
    args = parser.parse_args()

    maker = Maker(args.seed)
    lines = []
    total = 1  # the Ctrl-Z
    number = 0
    while True:
        number += 10
        line = maker.line(number).encode("ascii")
        check(line)
        if total + len(line) + 2 > args.size:
            break
        lines.append(line)
        total += len(line) + 2
    with open(args.output, "wb") as out:
        out.write(b"".join(line + b"\r\n" for line in lines))
        out.write(b"\x1a")
    print(len(lines))


if __name__ == "__main__":
    main()
