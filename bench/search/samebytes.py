#!/usr/bin/env python3
"""Same bytes: runs two builds of keld through the same door sessions and
compares what each wrote, the door output and the transcript, byte for
byte (the transcript's time stamps masked). For a change that must not
alter the output, such as a speed-up.

    bench/search/samebytes.py OLD_KELD NEW_KELD [--bible DIR]

Each session runs with its keys on stdin and /OUTPUT=T.OUT, with colour
and without, at width 78 and after W (38), case kept and ignored: whole-
Bible searches that print much or nothing, several groups and terms, a
search of a few books, readings, a page length with More?. Exit status 1
at the first difference (its place printed), 0 when every session gave the
same bytes.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, "..", ".."))

NINE = "love|charity|grace|mercy|peace|truth|wisdom|glory|salvation"
SEARCHES = [
    "E\rALL\rLORD\r\r",
    "E\rALL\rJerusalemx\r\r",
    "E\rALL\rfaith&hope\r\r",
    "E\rALL\r%s\r\r" % NINE,
    "E\rALL\rMaher-shalal-hash-baz\r\r",
    "E\rALL\ra\r\r",
    "E\rALL\rthe&and&of|God&man\r\r",
    "E\rALL\rlord&lord|ord|LOR\r\r",
    "E\rTITUS,PHILE\rLord&faith|hope|xyzzy\r\r",
    "N\r1..3\rtemptation\r\r",
    "O\rOLD !PS\rSelah|shall\r\r",
]
READINGS = [
    "B\rJOHN\r3\r16\r\r",
    "B\rPS\r119\r1\r\r",
    "B\rGEN\r1\r1\r\r",
]
OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT"]
STAMP = re.compile(rb"< \w{3} \d\d-\w{3}-\d{4} [ \d]\d:\d\d[ap]m >")


def sessions():
    # two sessions each: a transcript holds at most 8 MiB
    bodies = ["".join(SEARCHES[:5] + READINGS), "".join(SEARCHES[5:])]
    for ansi in ("/NOANSI", "/ANSI"):
        for width in ("", "W\r"):
            for case in ("", "C\r"):
                for k, body in enumerate(bodies):
                    keys = width + case + body + "Q\r"
                    yield "%s width %s case %s, %d" % (
                        ansi, "38" if width else "78",
                        "ignored" if case else "kept", k + 1), OPTS + [ansi], keys
    # a page length: More? answered with Enter, C and N
    yield "/PAGE_LENGTH=23 More?", ["/PAGE_LENGTH=23", "/NOCONSOLE",
                                    "/NOANSI", "/EXPERT"], (
        "E\rALL\rgrace\r" + "\r" * 30 + "C\r\rE\rALL\rLORD\r\r\rNQ\r")


def run(prog, opts, keys, bible):
    d = tempfile.mkdtemp(prefix="keld-same-")
    env = dict(os.environ, LC_ALL="C", BIBLE=bible)
    p = subprocess.run([prog, "/OUTPUT=T.OUT"] + opts,
                       input=keys.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=d, env=env, timeout=120)
    tr = b""
    path = os.path.join(d, "T.OUT")
    if os.path.exists(path):
        with open(path, "rb") as f:
            tr = STAMP.sub(b"< TIME >", f.read())
        os.unlink(path)
    os.rmdir(d)
    return p.returncode, p.stdout, tr


def first_diff(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--bible", default=os.path.join(SRC, "build", "bible"))
    a = ap.parse_args()
    bible = os.path.abspath(a.bible)
    a.old, a.new = os.path.abspath(a.old), os.path.abspath(a.new)
    total = 0
    for name, opts, keys in sessions():
        old = run(a.old, opts, keys, bible)
        new = run(a.new, opts, keys, bible)
        for what, x, y in (("exit status", old[0], new[0]),
                           ("door output", old[1], new[1]),
                           ("transcript", old[2], new[2])):
            if x != y:
                print("DIFFERENT: %s: %s" % (name, what))
                if isinstance(x, bytes):
                    i = first_diff(x, y)
                    print("  at byte %d of %d / %d" % (i, len(x), len(y)))
                    print("  old: %r" % x[max(0, i - 60):i + 60])
                    print("  new: %r" % y[max(0, i - 60):i + 60])
                sys.exit(1)
        if not old[1] or not old[2]:
            print("FAILED: %s: empty output or transcript" % name)
            sys.exit(1)
        total += len(old[1]) + len(old[2])
        print("same: %-32s door %8d  transcript %8d bytes" % (
            name, len(old[1]), len(old[2])))
    print("all sessions the same (%d bytes compared)" % total)


if __name__ == "__main__":
    main()
