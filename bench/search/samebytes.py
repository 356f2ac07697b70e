#!/usr/bin/env python3
"""Same bytes: runs two builds of keld through the same door sessions and
compares what each wrote, the door output and the transcript, byte for
byte (the transcript's time stamps masked). For a change that must not
alter the output, such as a speed-up.

    bench/search/samebytes.py OLD_KELD NEW_KELD [--bible DIR]
                              [--random N [--seed S]] [--menu-rows]

Each session runs with its keys on stdin and /OUTPUT=T.OUT, with colour
and without, at width 78 and after W (38), case kept and ignored: whole-
Bible searches that print much or nothing, several groups and terms, a
search of a few books, readings, a page length with More?. Exit status 1
at the first difference (its place printed), 0 when every session gave the
same bytes.

--random N adds N random sessions (the same for the same seed): colour or
not, page lengths from 0 to 99 with More? answered Enter, C, N or Y, expert
mode, width 38, case ignored, transcripts, 1 to 9 groups of 1 to 3 terms
over random book lists, readings; their standard error is compared too.
--menu-rows leaves the R and M rows of the menu (and their letters in the
expert line) out of the new build's output, for a build that has them
compared with one that has not.
Their output goes to a file, which takes every byte at once: older builds
give the last bytes of a session whose keys run out (status 2) one try
that waits for nothing, so on a pipe what the reader had taken by then
would decide.
"""
import argparse
import os
import random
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


WORDS = ["LORD", "lord", "faith", "hope", "charity", "love", "God", "Jesus",
         "wept", "the", "and", "Jerusalem", "Selah", "David", "Saul", "a",
         "in", "Maher-shalal-hash-baz", "begat", "mercy", "grace", "zzq",
         "sin", "light", "I", "O", "e", "th", "verily"]
# Every list chooses a book and every place fits three characters: a list
# that chooses none is now asked again at once, and the chapter prompt
# takes up to seven characters (3:16 was cut to 3:1), both on purpose.
BOOKS = ["ALL", "OLD", "NEW", "GEN", "PS", "JOHN", "JUDE", "1-SAM..2-KI",
         "GEN !PS", "OLD !PS", "REV;GEN", "MAT-JOHN", "OBA", "PHILE,3-JO",
         "EST"]
REFS = [("RUTH", "1:1"), ("PS", "119"), ("JOHN", "3:1"), ("GEN", "50"),
        ("REV", "22"), ("JUDE", "1"), ("PS", "23"), ("OBA", "1:2")]


# What a caller types besides commands that fit the prompts (random
# sessions with hostile=True): Ctrl-C, Esc and terminal keys (Up, Down,
# Left, Right, Home, End, Delete, F1), bytes of no key, transcript names
# the F prompt takes or refuses, passages, chapter and verse numbers in
# and out of range, page lengths, More? answers, the menu's other letters.
KEYS = ["\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F",
        "\x1b[3~", "\x1bOP"]
JUNK = ("abcxyzQ0129 ,;:!-.*&|\x08\x7f\t\n\x00\x01\x1a" +
        "".join(chr(c) for c in range(0x80, 0xFF, 7)))  # never IAC (255)
NAMES = ["T.OUT", "T.OUT", "NOTES", ".hid", "KELD.HLP", "BOOK01.KJV", ""]
PASSAGES = ["John 3:16-18; Ps 23", "Jude", "Gen 50:26", "Rev 22:21-99",
            "Obad 1", "Zzz 1:1", "Ps 119:1-8,170"]
PLACES = ["0", "151", "1:99", "abc", "3:16", "", "999:999"]
# keld reads its keys 256 bytes at a time, and a Ctrl-C typed ahead counts
# from the moment it has been read, which during output depends on the
# clock: the keys of a hostile session fit in one read, so that the
# session does the same whenever it runs.
KEY_READ = 256


def hostile_keys(r):
    c = r.random()
    if c < 0.2:
        return "\x03"
    if c < 0.3:
        return "\x1b"
    if c < 0.4:
        return r.choice(KEYS)
    if c < 0.55:
        return "".join(r.choice(JUNK) for _ in range(r.randint(1, 6)))
    if c < 0.65:
        return "F\r%s\r" % r.choice(NAMES)
    if c < 0.72:
        return "R\r%s\r" % r.choice(PASSAGES)
    if c < 0.8:
        return "B\r%s\r%s\r" % (r.choice(BOOKS), r.choice(PLACES))
    if c < 0.85:
        return "P\r%s\r" % r.choice(["-5", "1000", "x", "2", "0", "23"])
    if c < 0.93:
        return r.choice("YynNcC")
    return r.choice(["M\r", "C\r", "X\r", "W\r", "A\r", "T\r", "?",
                     "\r"])


def random_sessions(n, seed, hostile=False):
    """(name, options, keys, ending) of n random sessions; the ending is
    how the caller leaves: "Q" (the keys end with Q), and with hostile
    also "eof" (the keys just end: end of input) and "hup" (the input
    stays open after the keys, which end with Enter: the hang-up comes once
    they have all been read). Hostile sessions also type the keys of
    hostile_keys, use --charset and a transcript (/OUTPUT=T.OUT) or not,
    and fit in KEY_READ bytes."""
    r = random.Random(seed)

    def expr():
        return "|".join("&".join(r.choice(WORDS)
                                 for _ in range(r.choice([1, 1, 2, 3])))
                        for _ in range(r.choice([1, 1, 1, 2, 3, 9])))

    for i in range(n):
        k = []
        if r.random() < 0.3:
            k.append("X\r")
        if r.random() < 0.3:
            k.append("W\r")
        if r.random() < 0.4:
            k.append("F\rT.OUT\r")
        if r.random() < 0.5:
            k += ["P\r", r.choice(["0", "21", "5", "99", "1"]) + "\r"]
        for _ in range(r.randint(1, 4)):
            c = r.random()
            if c < 0.55:
                if r.random() < 0.3:
                    k.append("C\r")
                k += ["E\r", r.choice(BOOKS) + "\r", expr() + "\r"]
            elif c < 0.85:
                b, ref = r.choice(REFS)
                k += ["B\r", b + "\r", ref + "\r"]
            else:
                k.append(r.choice(["N\r", "O\r", "A\r", "?\r", "C\r"]))
            k += [r.choice(["\r", "\r", "C", "N", "\r\r\r", "c", "y"])
                  for _ in range(r.randint(0, 6))]
            if hostile:
                k += [hostile_keys(r) for _ in range(r.choice([0, 1, 1, 2]))]
        # Options take effect from the last to the first, and /NOCONSOLE
        # sets door mode's page length: /PAGE_LENGTH comes before it.
        opts = ["/NOCONSOLE", r.choice(["/ANSI", "/NOANSI"])]
        if r.random() < 0.5:
            opts.insert(0, "/PAGE_LENGTH=%d" % r.choice([0, 10, 23]))
        if not hostile:
            yield "random %d" % i, opts, "".join(k) + "Q\r", "Q"
            continue
        ending = r.choice(["Q", "eof", "hup"])
        end = {"Q": "Q\r", "eof": "", "hup": "\r"}[ending]
        while k and len("".join(k)) + len(end) > KEY_READ:
            k.pop()
        keys = "".join(k)
        if ending == "Q" or (ending == "hup" and not keys.endswith("\r")):
            keys += end
        if r.random() < 0.5:
            opts.append("/OUTPUT=T.OUT")
        if r.random() < 0.25:
            opts.append("--charset=" + r.choice(["utf8", "ascii"]))
        yield "random %d (%s)" % (i, ending), opts, keys, ending


def run(prog, opts, keys, bible, to_file=False):
    d = tempfile.mkdtemp(prefix="keld-same-")
    env = dict(os.environ, LC_ALL="C", BIBLE=bible)
    out = open(os.path.join(d, "door"), "w+b") if to_file else None
    p = subprocess.run([prog, "/OUTPUT=T.OUT"] + opts,
                       input=keys.encode(),
                       stdout=out if to_file else subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=d, env=env, timeout=120)
    door = p.stdout
    if to_file:
        out.seek(0)
        door = out.read()
        out.close()
        os.unlink(os.path.join(d, "door"))
    tr = b""
    path = os.path.join(d, "T.OUT")
    if os.path.exists(path):
        with open(path, "rb") as f:
            tr = STAMP.sub(b"< TIME >", f.read())
        os.unlink(path)
    os.rmdir(d)
    return p.returncode, door, tr, p.stderr


# --menu-rows: the menu's R and M rows, and their letters in the expert
# line, taken out of the new build's door output before it is compared.
NEW_ROWS = [
    re.compile(rb"         (?:\x1b\[32m)?R(?:\x1b\[36m)?\)ead a Passage\r\r\n"),
    re.compile(rb"         (?:\x1b\[32m)?M(?:\x1b\[36m)?\)atch \(Now "
               rb"(?:\x1b\[35m)?Parts of Words(?:\x1b\[0m\x1b\[36m)?\)\r\r\n"),
]
EXPERT_LETTERS = re.compile(rb"(Functions: (?:(?:\x1b\[32m)?[A-Z](?:\x1b\[36m)?,)*?)"
                            rb"(?:\x1b\[32m)?[RM](?:\x1b\[36m)?,")


# A random session whose keys, out of step with the prompts, typed R or M
# at the menu runs a command the old build lacks: it is left out (counted).
NEW_COMMAND = re.compile(rb"Your Command\r\r\n--> (?:\x1b\[32m)?[RM]\r")
# So is one that met a prompt asked again where the old build went on: a
# book list that chooses no book, a chapter or verse past the end of the
# one book of a reading.
ASKED_AGAIN = re.compile(
    rb"Please Choose Books to Search:\r\r\n--> [^\r]*\r\r\n"
    rb"(?:\x1b\[[0-9;]*m)*No (?:such choice|book is chosen)|"
    rb"Starting (?:Chapter|Verse) Number\r\r\n--> [^\r]*\r\r\n\r\r\n"
    rb"(?:\x1b\[[0-9;]*m)*(?:There (?:is|are) only|[^\r]* has \d+ verse)")


def without_new_rows(door):
    for pat in NEW_ROWS:
        door = pat.sub(b"", door)
    for _ in range(2):
        door = EXPERT_LETTERS.sub(rb"\1", door)
    return door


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
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--menu-rows", action="store_true",
                    help="leave the new build's R and M menu rows out")
    a = ap.parse_args()
    bible = os.path.abspath(a.bible)
    a.old, a.new = os.path.abspath(a.old), os.path.abspath(a.new)
    total = 0
    skipped = 0
    fixed = list(sessions())
    for name, opts, keys in fixed + [x[:3] for x in
                                     random_sessions(a.random, a.seed)]:
        rnd = name.startswith("random")
        old = run(a.old, opts, keys, bible, rnd)
        new = run(a.new, opts, keys, bible, rnd)
        if a.menu_rows:
            if rnd and (NEW_COMMAND.search(new[1]) or
                        ASKED_AGAIN.search(new[1])):
                skipped += 1
                continue
            new = (new[0], without_new_rows(new[1])) + new[2:]
        for what, x, y in (("exit status", old[0], new[0]),
                           ("door output", old[1], new[1]),
                           ("transcript", old[2], new[2]),
                           ("standard error", old[3], new[3])):
            if x != y:
                print("DIFFERENT: %s: %s" % (name, what))
                if isinstance(x, bytes):
                    i = first_diff(x, y)
                    print("  at byte %d of %d / %d" % (i, len(x), len(y)))
                    print("  old: %r" % x[max(0, i - 60):i + 60])
                    print("  new: %r" % y[max(0, i - 60):i + 60])
                sys.exit(1)
        if not rnd and (not old[1] or not old[2]):
            print("FAILED: %s: empty output or transcript" % name)
            sys.exit(1)
        total += len(old[1]) + len(old[2])
        if not rnd:
            print("same: %-32s door %8d  transcript %8d bytes" % (
                name, len(old[1]), len(old[2])))
    print("all %d sessions the same (%d of them random, seed %d; %d bytes "
          "compared)" % (len(fixed) + a.random - skipped, a.random - skipped,
                         a.seed, total))
    if skipped:
        print("%d random sessions were left out: they typed R or M at the "
              "menu, or met a prompt that is now asked again" % skipped)


if __name__ == "__main__":
    main()
