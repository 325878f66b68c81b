#!/usr/bin/env python3
"""Finds the sources that cannot share a unity (jumbo) translation unit with
the other sources of their target, and writes them to cmake/unity_separate.txt.

The CI builds compile each library and test binary in unity batches
(CVL_UNITY): several .cpp files of one target included into one translation
unit, which parses the shared headers once. Two files of a target that each
define the same name in an anonymous namespace, or one whose macros or
using-directives break another, cannot share a batch; such a file is compiled
on its own. The list holds every file that fails when all the sources of its
target form one batch, so that it holds for any batch size and order.

    python3 scripts/unity_separate.py [BUILD_DIR]

BUILD_DIR (default build/unity-check) is configured as a whole-target unity
build, each unity source is checked with -fsyntax-only, the files that fail
are added to the list, and the check repeats until every unity source passes.
Exits non-zero when a file fails on its own (a real error, not a clash).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, "cmake", "unity_separate.txt")
HEADER = """# Sources compiled on their own in the unity builds (CVL_UNITY), one path a
# line from the repository's root: each clashes with another source of its
# target when they share a translation unit (a name defined twice in
# anonymous namespaces, a macro or using-directive that leaks). Made by
# scripts/unity_separate.py; a new clash fails the unity build, and that
# script adds the file here.
"""


def read_list():
    if not os.path.exists(LIST):
        return set()
    with open(LIST) as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}


def write_list(paths):
    with open(LIST, "w") as f:
        f.write(HEADER)
        for p in sorted(paths):
            f.write(p + "\n")


def configure(build):
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                    "-DCVL_SANITIZE=ON", "-DCVL_WERROR=ON", "-DCVL_UNITY=ON", "-DCVL_UNITY_BATCH=0",
                    "-DCMAKE_CXX_COMPILER_LAUNCHER="], check=True, stdout=subprocess.DEVNULL)


def syntax_command(entry):
    args = shlex.split(entry["command"])
    if args[0].endswith("ccache"):
        args = args[1:]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if a in ("-c", "-MD"):
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-fmax-errors=0"]


def included_sources(unity_file):
    with open(unity_file) as f:
        return re.findall(r'#include "([^"]+)"', f.read())


def failing_sources(entry):
    """The sources of one unity file whose text fails in it."""
    unity = entry["file"]
    sources = included_sources(unity)
    p = subprocess.run(syntax_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    failing, current = set(), None
    for line in p.stderr.splitlines():
        m = re.search(re.escape(unity) + r":(\d+)", line)
        if m and ("included from" in line or line.lstrip().startswith("from")):
            # The source being read: the unity file's include at that line.
            with open(unity) as f:
                text = f.read().splitlines()
            inc = re.search(r'#include "([^"]+)"', text[int(m.group(1)) - 1])
            current = inc.group(1) if inc else None
            continue
        if ": error:" in line:
            path = line.split(":", 1)[0]
            if path in sources:
                failing.add(path)
            elif current in sources:
                failing.add(current)
    return failing


FREE_FUNCTION = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|\[\[nodiscard\]\]\s+)*"
                           r"(?:[\w:<>,\*&]+(?:\s+|\s*[\*&]\s*))+?([A-Za-z_]\w*)\s*\(")
NOT_FUNCTIONS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "main"}


def same_names():
    """The sources that define, at namespace level (the code's namespaces are
    not indented), a free function whose name an earlier source of the same
    folder defines."""
    folders = {}
    for base, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(base, ROOT)
        if rel.split(os.sep)[0] in ("build", "fuzz", "bench", ".git"):
            dirs[:] = []
            continue
        folders[rel] = sorted(os.path.join(rel, f) for f in files if f.endswith(".cpp"))
    found = set()
    for sources in folders.values():
        first = {}
        for source in sources:
            with open(os.path.join(ROOT, source), errors="replace") as f:
                for line in f:
                    if not line or line[0] in " \t#/{}" or line.startswith(
                            ("class ", "struct ", "using ", "template", "namespace", "enum", "typedef")):
                        continue
                    m = FREE_FUNCTION.match(line)
                    if not m or m.group(1) in NOT_FUNCTIONS or "::" in line.split("(")[0].split()[-1]:
                        continue
                    owner = first.setdefault(m.group(1), source)
                    if owner != source:
                        found.add(source)
    return found


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("usage: python3 scripts/unity_separate.py [BUILD_DIR]   (lists the sources that leave the unity "
              "batches in cmake/unity_separate.txt)")
        return 0
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "unity-check"))
    separate = read_list() | same_names()
    for round_ in range(1, 10):
        write_list(separate)
        configure(build)
        with open(os.path.join(build, "compile_commands.json")) as f:
            entries = [e for e in json.load(f) if "/Unity/" in e["file"]]
        found = set()
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            for failing in pool.map(failing_sources, entries):
                found |= {os.path.relpath(p, ROOT) for p in failing}
        print(f"round {round_}: {len(found)} more sources on their own", flush=True)
        if not found:
            return 0
        separate |= found
    print("the list did not settle", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
