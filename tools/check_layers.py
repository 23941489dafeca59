#!/usr/bin/env python3
"""Checks that the layers stay apart.

    check_layers.py --sources SRC [--nm NM] [--demangler CXXFILT] LAYER=LIBRARY[:OBJECTS] ...

console/ may include only its own headers and pure standard C++ headers;
wrapper/ may include console/ and its own. Neither may include a POSIX,
curses or I/O header. Three views of that, each catching what the others
miss:

- every file under src/console and src/wrapper, whatever its extension, is
  read for #include lines;
- for each LAYER=LIBRARY:OBJECTS given, the compiler's dependency files
  (*.d under OBJECTS) name every project header the layer's objects were
  really built from, however the include was spelled;
- every symbol the library's objects need must be defined in that layer or a
  layer below it, or be a piece of the C++ runtime that does no I/O: a call
  into the platform, the host's C library (open, write, getenv, ...) or the
  standard library's files, streams, threads or clocks fails the check.

platform/ and cli/ may include any system header, but of the project's own
platform/ only console/ and platform/, and cli/ also wrapper/ (their #include
lines are read too), so that the dialogue's parts never reach into the
command line.

Host calls written inline in a header, which leave no symbol behind, are
caught by the compiler instead: the layers are built with tools/layer_guard.h
forced in, which poisons the host's function names.

Exits 1 with one line per violation.
"""

import argparse
import os
import re
import subprocess
import sys

# Which project folders each layer may include from, and link against.
BELOW = {"console": ["console"], "wrapper": ["console", "wrapper"]}
# The layers on the host: any system header, but of the project's own only
# these folders (the two front ends stay apart: the dialogue's parts never
# reach into the command line).
HOST_LAYERS = {"platform": ["console", "platform"], "cli": ["console", "wrapper", "platform", "cli"]}

# Standard headers that neither touch the host nor bring errno with them.
PURE_HEADERS = {
    "algorithm", "array", "atomic", "bit", "cassert", "cctype", "climits", "compare", "concepts", "csignal",
    "cstddef", "cstdint", "cstring", "deque", "functional", "initializer_list", "iterator", "limits", "map",
    "memory", "numeric", "optional", "set", "span", "stdexcept", "string", "string_view", "tuple", "type_traits",
    "unordered_map", "utility", "variant", "vector",
}

# C functions of the runtime that only work on memory, and instrumentation.
RUNTIME_FUNCTIONS = {"memcpy", "memmove", "memset", "memchr", "memcmp", "bcmp", "strlen", "__stack_chk_fail",
                     "__gxx_personality_v0", "__gcc_personality_v0", "_Unwind_Resume", "__dso_handle",
                     "_GLOBAL_OFFSET_TABLE_"}
RUNTIME_PREFIXES = ("__cxa_", "__asan_", "__ubsan_", "__tsan_", "__sanitizer_", "__lsan_", "__sancov_", "__start___sancov",
                    "__stop___sancov", "__gcov_", "__llvm_gcov", "__llvm_profile")
# Mangled prefixes of the standard library and the C++ runtime: std:: (St,
# or one of the short forms Sa, Sb, Ss, Si, So, Sd that clang uses where GCC
# inlines), __gnu_cxx:: (with __gnu_debug:: in debug mode), __cxxabiv1::,
# operator new and delete, and vtables and typeinfo of those and of built-in
# types.
STANDARD_MANGLED = re.compile(
    r"_Z(?:T[VIS])?(?:N[KVr]*)?(?:S[tabsiod]|9__gnu_cxx|11__gnu_debug|10__cxxabiv1)"
    r"|_Zn[wa]|_Zd[la]"
    r"|_ZTI[PK]*[a-z]$|_ZTS[PK]*[a-z]$")
# A symbol of the project itself: any entity in namespace tarnova, its
# vtable, typeinfo, guard variable, local static or thunk.
PROJECT_MANGLED = re.compile(r"_Z(?:T[VIS]|GV|Th[n0-9]+_|Tv[n0-9_]+_)?Z?(?:N[KVr]*)?7tarnova")
# Pieces of the standard library that reach the host, by their demangled names.
HOST_PARTS = ("std::filesystem", "basic_ifstream", "basic_ofstream", "basic_fstream", "basic_filebuf", "std::cout",
              "std::cerr", "std::cin", "std::clog", "std::ios_base::Init", "std::thread", "std::this_thread",
              "std::random_device", "system_clock", "steady_clock", "std::getenv", "std::system")

INCLUDE = re.compile(r'^\s*(?:#|%:)\s*include\s*([<"])([^>"]+)[>"]')


def layer_files(sources, layer):
    for root, _, names in os.walk(os.path.join(sources, layer)):
        for name in sorted(names):
            yield os.path.join(root, name)


def check_includes(sources):
    problems = []
    for layer, allowed in list(BELOW.items()) + list(HOST_LAYERS.items()):
        pure_only = layer in BELOW
        for path in layer_files(sources, layer):
            where_file = os.path.relpath(path, sources)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read().replace("\\\n", "")  # lines continued with a backslash
            for number, line in enumerate(text.split("\n"), 1):
                if re.match(r"^\s*(?:#|%:)\s*include", line) and not INCLUDE.match(line):
                    problems.append("%s:%d: an #include the check cannot read: %s" % (where_file, number,
                                                                                       line.strip()))
                    continue
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, header = m.groups()
                where = "%s:%d" % (where_file, number)
                if kind == '"':
                    if header.split("/")[0] not in allowed or ".." in header:
                        problems.append("%s: %s may not include \"%s\"" % (where, layer, header))
                elif pure_only and header not in PURE_HEADERS:
                    problems.append("%s: %s may not include <%s>" % (where, layer, header))
    return problems


def check_depfiles(sources, layer, objects):
    """Project headers named in the layer's dependency files must come from it or below."""
    problems = []
    sources = os.path.realpath(sources)
    allowed = [os.path.join(sources, below) + os.sep for below in BELOW[layer]]
    for root, _, names in os.walk(objects):
        for name in names:
            if not name.endswith(".d"):
                continue
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                text = f.read().replace("\\\n", " ")
            deps = text.split(":", 1)[1].split() if ":" in text else []
            for dep in deps:
                dep = os.path.realpath(dep)
                if dep.startswith(sources + os.sep) and not any(dep.startswith(a) for a in allowed):
                    problems.append("%s: %s was built from %s" % (layer, name[:-len(".o.d")],
                                                                  os.path.relpath(dep, sources)))
    return sorted(set(problems))


NM_LINE = re.compile(r"^(\S+) ([A-Za-z?])(?: [0-9a-f]+)?(?: [0-9a-f]+)?$")


def symbols(nm, library, *flags):
    """The mangled names nm lists for the library (posix format: "name type [value size]")."""
    out = subprocess.run([nm, "--format=posix", *flags, library], check=True, capture_output=True,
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


def demangled(demangler, names):
    names = sorted(names)
    out = subprocess.run([demangler], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def check_symbols(nm, demangler, libraries):
    problems = []
    defined = {layer: symbols(nm, lib, "--defined-only") for layer, (lib, _) in libraries.items()}
    for layer, (lib, _) in libraries.items():
        mine = set()
        for below in BELOW[layer]:
            mine |= defined.get(below, set())
        needed = symbols(nm, lib, "--undefined-only") - mine
        readable = demangled(demangler, needed)
        for name in sorted(needed, key=lambda n: readable[n]):
            text = readable[name]
            if any(part in text for part in HOST_PARTS):
                problems.append("%s: needs %s (the host)" % (layer, text))
            elif PROJECT_MANGLED.match(name):
                problems.append("%s: needs %s from a layer above it" % (layer, text))
            elif STANDARD_MANGLED.match(name) or name in RUNTIME_FUNCTIONS or name.startswith(RUNTIME_PREFIXES):
                continue
            else:
                problems.append("%s: needs %s (the host)" % (layer, text))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sources", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--demangler", default="c++filt")
    ap.add_argument("libraries", nargs="*", help="LAYER=LIBRARY[:OBJECT_FOLDER]")
    args = ap.parse_args()
    libraries = {}
    for item in args.libraries:
        layer, _, rest = item.partition("=")
        library, _, objects = rest.partition(":")
        libraries[layer] = (library, objects)
    unknown = set(libraries) - set(BELOW)
    if unknown:
        sys.exit("check_layers.py: no such layer: %s" % ", ".join(sorted(unknown)))
    problems = check_includes(args.sources)
    for layer, (_, objects) in libraries.items():
        if objects:
            problems += check_depfiles(args.sources, layer, objects)
    problems += check_symbols(args.nm, args.demangler, libraries)
    for p in problems:
        print("layer check: " + p, file=sys.stderr)
    if problems:
        print("layer check: %d violation(s); see ARCHITECTURE.md for what each layer may use" % len(problems),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
