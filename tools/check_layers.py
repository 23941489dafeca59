#!/usr/bin/env python3
"""Checks that the layers stay apart.

    check_layers.py --sources SRC [--nm NM] LAYER=LIBRARY ...

console/ may include only its own headers and pure standard C++ headers;
wrapper/ may include console/ and its own. Neither may include a POSIX,
curses or I/O header. Then, for each LAYER=LIBRARY given, every symbol the
library's objects need must be defined in that layer or a layer below it, or
be a piece of the C++ runtime that does no I/O: a call into the platform, the
host's C library (open, write, getenv, ...) or the standard library's files,
streams, threads or clocks fails the check. Exits 1 with one line per
violation.
"""

import argparse
import os
import re
import subprocess
import sys

# Which project folders each layer may include from, and link against.
BELOW = {"console": ["console"], "wrapper": ["console", "wrapper"]}

# Standard headers that neither touch the host nor bring errno with them.
PURE_HEADERS = {
    "algorithm", "array", "atomic", "bit", "cassert", "cctype", "climits", "compare", "concepts", "csignal",
    "cstddef", "cstdint", "cstring", "deque", "functional", "initializer_list", "iterator", "limits", "map",
    "memory", "numeric", "optional", "set", "span", "stdexcept", "string", "string_view", "tuple", "type_traits",
    "unordered_map", "utility", "variant", "vector",
}

# C functions of the runtime that only work on memory.
RUNTIME_FUNCTIONS = {"memcpy", "memmove", "memset", "memchr", "memcmp", "strlen", "__stack_chk_fail",
                     "__gxx_personality_v0", "_Unwind_Resume", "__dso_handle", "_GLOBAL_OFFSET_TABLE_"}
RUNTIME_PREFIXES = ("__cxa_", "operator new", "operator delete", "vtable for __cxxabiv1::",
                    "typeinfo for __cxxabiv1::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::",
                    # sanitizer and coverage instrumentation
                    "__asan_", "__ubsan_", "__sanitizer_", "__lsan_", "__sancov_", "__start___sancov",
                    "__stop___sancov")
# Pieces of the standard library that reach the host.
HOST_PARTS = ("std::filesystem", "basic_ifstream", "basic_ofstream", "basic_fstream", "basic_filebuf", "std::cout",
              "std::cerr", "std::cin", "std::clog", "std::ios_base::Init", "std::thread", "std::this_thread",
              "std::random_device", "system_clock", "steady_clock", "std::getenv", "std::system")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def check_includes(sources):
    problems = []
    for layer, allowed in BELOW.items():
        folder = os.path.join(sources, layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = "%s/%s:%d" % (layer, name, number)
                    if kind == '"':
                        if header.split("/")[0] not in allowed or ".." in header:
                            problems.append("%s: %s may not include \"%s\"" % (where, layer, header))
                    elif header not in PURE_HEADERS:
                        problems.append("%s: %s may not include <%s>" % (where, layer, header))
    return problems


NM_LINE = re.compile(r"^(.*?) ([A-Za-z?])(?: [0-9a-f]+)?(?: [0-9a-f]+)?$")


def symbols(nm, library, *flags):
    """The demangled names nm lists for the library (posix format: "name type [value size]")."""
    out = subprocess.run([nm, "-C", "--format=posix", *flags, library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        line = line.rstrip()
        if not line or line.endswith("]:"):  # an archive member's heading
            continue
        m = NM_LINE.match(line)
        if m and not m.group(1).startswith("."):  # .LC0 and the like are local labels
            names.add(m.group(1))
    return names


def check_symbols(nm, libraries):
    problems = []
    defined = {layer: symbols(nm, lib, "--defined-only") for layer, lib in libraries.items()}
    for layer, lib in libraries.items():
        mine = set()
        for below in BELOW[layer]:
            mine |= defined.get(below, set())
        for name in sorted(symbols(nm, lib, "--undefined-only")):
            if name in mine:
                continue
            if any(part in name for part in HOST_PARTS):
                problems.append("%s: needs %s (the host)" % (layer, name))
            elif name in RUNTIME_FUNCTIONS or name.startswith(RUNTIME_PREFIXES):
                continue
            elif name.startswith(("std::", "__gnu_cxx::", "__cxxabiv1::")) or " std::" in name:
                continue
            elif name.startswith("tarnova::"):
                problems.append("%s: needs %s from a layer above it" % (layer, name))
            else:
                problems.append("%s: needs %s (the host)" % (layer, name))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sources", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("libraries", nargs="*", help="LAYER=LIBRARY")
    args = ap.parse_args()
    libraries = dict(item.split("=", 1) for item in args.libraries)
    unknown = set(libraries) - set(BELOW)
    if unknown:
        sys.exit("check_layers.py: no such layer: %s" % ", ".join(sorted(unknown)))
    problems = check_includes(args.sources) + check_symbols(args.nm, libraries)
    for p in problems:
        print("layer check: " + p, file=sys.stderr)
    if problems:
        print("layer check: %d violation(s); see ARCHITECTURE.md for what each layer may use" % len(problems),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
