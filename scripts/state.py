#!/usr/bin/env python3
"""Counts the program's mutable state at namespace scope: every variable of
the program's library (keld_core) that lives in a writable section (.data,
.bss: not constants, not function-local statics), read from the object
files of a build with nm. Prints each variable visible outside its file
with the line that defines it, where its writers are named, then the
counts; fails when more than LIMIT are visible, or when a file of another
folder than the owner's assigns to one (a plain look at the source:
"name =", "name[...] =", "name.field =", "name++"; the owners' functions
are the way in).

    scripts/state.py BUILD_DIR [--all]

--all lists the file-private ones too."""
import glob
import os
import re
import subprocess
import sys

LIMIT = 15
SKIP = re.compile(r"guard variable|vtable|typeinfo|^DW\.ref|^__|^\.|"
                  r"\)::|\bfuzz_")


def variables(top, build):
    """(source file, name, visible) for each mutable namespace variable."""
    objs = sorted(glob.glob(os.path.join(
        build, "CMakeFiles", "keld_core.dir", "**", "*.o"), recursive=True))
    if not objs:
        sys.exit("state.py: no object files of keld_core under " + build)
    found = []
    for obj in objs:
        out = subprocess.run(["nm", "-C", "--defined-only", "-f", "sysv", obj],
                             capture_output=True, text=True, check=True).stdout
        src = os.path.relpath(obj, os.path.join(build, "CMakeFiles",
                                                "keld_core.dir"))[:-2]
        if not os.path.exists(os.path.join(top, src)):
            continue  # an object left from a file that is gone
        for line in out.splitlines():
            f = [x.strip() for x in line.split("|")]
            if len(f) < 7 or f[3] != "OBJECT":
                continue
            name, cls, section = f[0], f[2], f[6]
            bare = name.replace("(anonymous namespace)::", "")
            if not re.match(r"\.(data|bss)\b", section) or \
                    section.startswith(".data.rel.ro") or SKIP.search(bare):
                continue
            found.append((src, name, cls.isupper()))
    return found


def definition(top, src, name):
    """The source line that defines `name` (a guess by its last part)."""
    short = re.sub(r"\[.*\]$", "", name.split("::")[-1])
    try:
        lines = open(os.path.join(top, src), encoding="utf-8").readlines()
    except OSError:
        return ""
    pat = re.compile(r"^\S.*\b%s\b" % re.escape(short))
    for text in lines:
        if pat.search(text) and not text.startswith(("//", "#")) and \
                "extern" not in text and "(" not in text.split(short)[0]:
            return text.strip()
    return ""


WRITE = r"(?:\[[^]]*\]|\.\w+)?\s*(?:[-+*/|&]?=(?!=)|\+\+|--)"


def foreign_writes(top, src, name):
    """file:line of each assignment to `name` outside src's folder."""
    short = re.sub(r"\[.*\]$", "", name.split("::")[-1])
    pat = re.compile(r"(?<![\w.>:])%s%s" % (re.escape(short), WRITE))
    folder = src.split("/")[0]
    hits = []
    for path in sorted(glob.glob(os.path.join(top, "*", "*.cpp")) +
                       glob.glob(os.path.join(top, "*", "*.h"))):
        rel = os.path.relpath(path, top)
        if rel.split("/")[0] in (folder, "build") or rel.startswith("build"):
            continue
        for no, line in enumerate(open(path, encoding="utf-8"), 1):
            code = re.sub(r'"(?:\\.|[^"\\])*"', '""', line).split("//")[0]
            if pat.search(code) and not re.match(r"\s*(#|\*)", code):
                hits.append("%s:%d" % (rel, no))
    return hits


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 1:
        sys.exit(__doc__)
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = variables(top, args[0])
    visible = [v for v in found if v[2]]
    bad = 0
    for src, name, _ in visible:
        print("visible  %-24s %s" % (src, definition(top, src, name) or name))
        for hit in foreign_writes(top, src, name):
            print("  written outside its folder at " + hit)
            bad += 1
    if "--all" in sys.argv:
        for src, name, vis in found:
            if not vis:
                print("private  %-24s %s" % (src, name))
    print("%d mutable namespace-scope variables, %d visible outside their "
          "file (at most %d)" % (len(found), len(visible), LIMIT))
    return 1 if len(visible) > LIMIT or bad else 0


if __name__ == "__main__":
    sys.exit(main())
