"""One-shot use from the shell, end to end with the real KJV book files:
references (each form, one-chapter books, short forms, errors) checked
against the verses read here from the book files; searches checked against
the door mode's verses, marks and tallies for the same keys; the output to
a pipe against the output on a 60-column pseudo-terminal; the transcript
block against the door mode's; the exit statuses."""
import os
import re
import subprocess

from keldrun import (BIBLE, KELD, NAMES, Failures, door, need_books, records,
                     tmpdir)
from ptyscreen import Console

need_books()

DOOR_OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT",
             "/COLUMN_SIZE=2000"]  # one row per verse
REF = re.compile(r"^(\S+(?: of Solomon)?) (\d+):(\d+) (.*)$")
BOOK = {name: b for b, name in enumerate(NAMES)}


def run(args, bible=BIBLE, cwd=None):
    """keld args through pipes: (stdout text, stderr text, status)."""
    e = dict(os.environ)
    e["BIBLE"] = bible
    p = subprocess.run([KELD] + list(args), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e,
                       cwd=cwd, timeout=60)
    return (p.stdout.decode("latin-1"), p.stderr.decode("latin-1"),
            p.returncode)


BOOKS = {}


def book_verses(b):
    if b not in BOOKS:
        BOOKS[b] = [(c, v, t.decode("latin-1"))
                    for c, v, t in records(BIBLE, b)]
    return BOOKS[b]


def passage(name, c1, v1, c2, v2):
    """The lines of a passage, made here from the book file: from c1:v1 to
    c2:v2, verse 0 standing for the first or the last of its chapter."""
    b = BOOK[name]
    out = []
    for c, v, t in book_verses(b):
        if (c, v) < (c1, v1) or c > c2 or (c == c2 and v2 and v > v2):
            continue
        out.append("%s %d:%d %s" % (name, c, v, t))
    return out


def reference_checks(f):
    ps119 = max(v for c, v, _ in book_verses(BOOK["Psalms"]) if c == 119)
    cases = [
        # (arguments, expected lines or None, message, status)
        (["-r", "John 3:16"], passage("John", 3, 16, 3, 16), "", 0),
        (["--read=John 3:16-18"], passage("John", 3, 16, 3, 18), "", 0),
        (["--read", "John 3:16-4:3"], passage("John", 3, 16, 4, 3), "", 0),
        (["-r", "John 3"], passage("John", 3, 0, 3, 0), "", 0),
        (["-r", "John 3-4"], passage("John", 3, 0, 4, 0), "", 0),
        (["-r", "Psalm 23"], passage("Psalms", 23, 0, 23, 0), "", 0),
        (["-r", "Gen 1:1-2:3"], passage("Genesis", 1, 1, 2, 3), "", 0),
        (["-r", "Obadiah"], passage("Obadiah", 1, 0, 1, 0), "", 0),
        (["-r", "1 John 5:7"], passage("1-John", 5, 7, 5, 7), "", 0),
        (["-r", "1John 5:7"], passage("1-John", 5, 7, 5, 7), "", 0),
        (["-r", "1-John 5:7"], passage("1-John", 5, 7, 5, 7), "", 0),
        # the shell splits the words; they are one reference again
        (["-r", "John", "3:16"], passage("John", 3, 16, 3, 16), "", 0),
        # books of one chapter: a single number is a verse
        (["-r", "Jude 3"], passage("Jude", 1, 3, 1, 3), "", 0),
        (["-r", "Phm 5"], passage("Philemon", 1, 5, 1, 5), "", 0),
        (["-r", "Obad 21"], passage("Obadiah", 1, 21, 1, 21), "", 0),
        (["-r", "2 John 12-13"], passage("2-John", 1, 12, 1, 13), "", 0),
        (["-r", "3 Jn 1:14"], passage("3-John", 1, 14, 1, 14), "", 0),
        # short forms, three per testament
        (["-r", "Jg 1:1"], passage("Judges", 1, 1, 1, 1), "", 0),
        (["-r", "Prv 3:5"], passage("Proverbs", 3, 5, 3, 5), "", 0),
        (["-r", "Ezk 37:1"], passage("Ezekiel", 37, 1, 37, 1), "", 0),
        (["-r", "Mt 5:3"], passage("Matthew", 5, 3, 5, 3), "", 0),
        (["-r", "Jn 11:35"], passage("John", 11, 35, 11, 35), "", 0),
        (["-r", "Php 4:13"], passage("Philippians", 4, 13, 4, 13), "", 0),
        (["-r", "Eccl 1:2"], passage(NAMES[20], 1, 2, 1, 2), "", 0),
        # several references in one argument, and in several
        (["-r", "Jude 3; Phm 5;Ps 117"],
         passage("Jude", 1, 3, 1, 3) + passage("Philemon", 1, 5, 1, 5)
         + passage("Psalms", 117, 0, 117, 0), "", 0),
        (["-r", "Gen 1:1", "-r", "Rev 22:21"],
         passage("Genesis", 1, 1, 1, 1) + passage("Revelation", 22, 21, 22, 21),
         "", 0),
        # each reference's words, split by the shell, after its own -r
        (["-r", "John", "3:16", "-r", "Jude", "3"],
         passage("John", 3, 16, 3, 16) + passage("Jude", 1, 3, 1, 3), "", 0),
        (["-r", "Ps", "-i", "117"], passage("Psalms", 117, 0, 117, 0), "", 0),
        (["Ps", "-r", "117"], [], "unexpected argument 'Ps'", 2),
        # errors: nothing on stdout, the message on stderr, status 2
        (["-r", "Jo 3:16"], [],
         '"Jo" could be Joshua, Job, Joel, Jonah or John.', 2),
        (["-r", "John 22"], [], "There are only 21 chapters in John.", 2),
        (["-r", "Ps 151"], [], "There are only 150 chapters in Psalms.", 2),
        (["-r", "Jude 2:1"], [], "There is only 1 chapter in Jude.", 2),
        (["-r", "John 3:37"], [], "John 3 has 36 verses.", 2),
        (["-r", "Jude 26"], [], "Jude 1 has 25 verses.", 2),
        (["-r", "Ps 119:1-%d" % (ps119 + 1)], [],
         "Psalms 119 has %d verses." % ps119, 2),
        (["-r", "John 3:16; John 99"], [],
         "There are only 21 chapters in John.", 2),
        (["-r", "Hezekiah 1"], [], "No such book [Hezekiah].", 2),
        (["-r", "John 3:18-16"], [], "John 3:18-16 ends before it begins.", 2),
    ]
    for args, want, msg, status in cases:
        what = "read " + " ".join(args)
        out, err, rc = run(args)
        f.eq(rc, status, what + ": exit status")
        f.eq(out.splitlines(), want, what + ": the verses")
        if msg:
            f.eq(err.strip(), "keld: " + msg, what + ": the message")
        else:
            f.eq(err, "", what + ": nothing on stderr")
    # A whole book with its last verse, and the range crossing chapters.
    out, _, _ = run(["-r", "Jude"])
    f.eq(len(out.splitlines()), 25, "Jude alone is the whole book")
    out, _, _ = run(["-r", "Gen 1:31-2:1"])
    f.eq([l.split(" ")[1] for l in out.splitlines()], ["1:31", "2:1"],
         "a range that crosses a chapter")


def door_search(books, expr, insense):
    """The door mode's verses (reference and text with <marks>), found
    sentences and red messages for one search."""
    keys = ("C\r" if insense else "") + "E\r%s\r%s\r\rQ\r" % (books, expr)
    raw, _ = door(DOOR_OPTS, keys)
    text = raw.decode("latin-1")
    verses, found, messages = [], [], []
    book, chap = None, 0
    for line in text.split("\r\r\n"):
        parts = line.split("\r")
        for seg in parts[:-1]:
            m = re.match(r"^(?:Chapter|Psalm) (\d+)$", seg)
            if m:
                chap = int(m.group(1))
        last = parts[-1]
        m = re.match(r"^(?:Chapter|Psalm) (\d+)$", last)
        if last in BOOK:
            book = last
        elif m:
            chap = int(m.group(1))
        elif last.startswith("Found "):
            found.append(last)
        elif last.startswith("Only the first"):
            messages.append(last)
        elif book and re.match(r"^\d+ ", last):
            v, t = last.split(" ", 1)
            verses.append("%s %d:%s %s" % (book, chap, v, t))
    return verses, found, messages


def unansi(s):
    """One-shot colour output with its highlights as <marks>."""
    s = s.replace("\x1b[1m\x1b[37m", "<").replace("\x1b[0m\x1b[36m", ">")
    return re.sub(r"\x1b\[[0-9;]*m", "", s)


def search_checks(f):
    cases = [
        # (book list, expression, ignore case)
        ("ALL", "faith&hope|charity", False),
        ("NEW", "Faith", True),
        ("OLD !PS", "Selah", False),
        ("1-SAM..2-KI", "David&Saul", False),
        ("JUDE,PHILE,3-JO", "the", False),
        ("ALL", "LORD|lord", False),
        ("GEN", "and the|the", False),
        ("ALL", "Jerusalemx", False),
        # limits: the tenth term and the 25th group are left out, with a
        # message
        ("ALL", "a&b&c&d&e&f&g&h&i&lord", True),
        ("JOHN", "|".join("abcdefghijklmnopqrstuvwxy"), False),
    ]
    for books, expr, insense in cases:
        what = "search %s in %s%s" % (expr, books, " -i" if insense else "")
        dv, dfound, dmsg = door_search(books, expr, insense)
        args = ["-s", expr, "-b", books] + (["-i"] if insense else [])
        out, err, rc = run(args)
        lines = out.splitlines()
        f.eq(lines, [re.sub(r"[<>]", "", v) for v in dv],
             what + ": the verses are the door mode's")
        f.eq(rc, 0 if dv else 1, what + ": exit status")
        f.eq([l for l in err.splitlines()], ["keld: " + m for m in dmsg],
             what + ": the messages are the door mode's, on stderr, each "
             "after keld: as every error line")
        f.eq(len(dmsg), 1 if "a&b&c" in expr or "x|y" in expr else 0,
             what + ": a limit message exactly where a limit is passed")
        col, _, _ = run(args + ["--color=always"])
        f.eq([unansi(l) for l in col.splitlines()], dv,
             what + ": the marks are the door mode's")
        cnt, _, crc = run(args + ["--count"])
        clines = cnt.splitlines()
        f.eq(clines[:-1], dfound, what + ": --count's tallies are the "
             "door mode's found sentences")
        nv = len(dv)
        nc = len({tuple(v.split(":")[0].rsplit(" ", 1)) for v in dv})
        nb = len({v.split(":")[0].rsplit(" ", 1)[0] for v in dv})
        pl = lambda n, w: "%d %s%s" % (n, w, "" if n == 1 else "s")
        f.eq(clines[-1:], ["Total: %s and %s in %s." % (
            pl(nc, "Chapter"), pl(nv, "Verse"), pl(nb, "Book"))],
             what + ": --count's total line")
        f.eq(crc, rc, what + ": --count's exit status")
        print("   %s: %d verses" % (what, nv))


def pipe_and_terminal_checks(f):
    args = ["-s", "faith&hope|charity", "-b", "NEW"]
    out, _, _ = run(args)
    lines = out.splitlines()
    f.check("\x1b" not in out, "pipe: no escape sequences")
    f.check(all(REF.match(l) for l in lines), "pipe: every line starts with "
            "its reference")
    f.check(max(len(l) for l in lines) > 60, "pipe: long verses stay whole")
    c = Console(command="exec %s %s" % (KELD, " ".join(
        "'%s'" % a for a in args)), rows=200, cols=60)
    rc = c.finish(timeout=30)
    f.eq(rc, 0, "pty: exit status")
    rows = [r for r in c.rows() if r]
    f.check(all(len(r) <= 60 for r in rows), "pty: rows fit 60 columns")
    f.check(b"\x1b[1m\x1b[37m" in c.raw, "pty: the matches are highlighted")
    # Rows joined back into verses: a row that starts with blanks goes on
    # the verse above it, under the start of its text.
    joined, ok_indent = [], True
    for r in rows:
        if r.startswith(" ") and joined:
            m = REF.match(joined[-1])
            lead = len(r) - len(r.lstrip(" "))
            ref = "%s %s:%s " % (m.group(1), m.group(2), m.group(3))
            ok_indent &= lead == min(len(ref), 30)
            joined[-1] += " " + r.lstrip(" ")
        else:
            joined.append(r)
    f.check(len(rows) > len(lines), "pty: long verses wrap")
    f.check(ok_indent, "pty: continuation rows indented under the text")
    f.eq(joined, [l.rstrip() for l in lines],
         "pty: the wrapped rows hold the pipe's lines")
    c = Console(command="exec %s -s charity -b 1-COR --width=40 --color=never"
                % KELD, rows=60, cols=60)
    c.finish(timeout=30)
    f.check(b"\x1b" not in c.raw and max(len(r) for r in c.rows()) > 40,
            "pty with --color=never: no colour and no wrapping")
    c = Console(command="exec %s -s charity -b 1-COR --width=40" % KELD,
                rows=60, cols=60)
    c.finish(timeout=30)
    f.check(max(len(r) for r in c.rows()) <= 40,
            "pty with --width=40: wraps at 40")


def transcript_checks(f):
    d = tmpdir()
    door(["/OUTPUT=D.OUT"] + DOOR_OPTS, "E\rTITUS,PHILE\rLord&faith|hope\r\rQ\r",
         cwd=d)
    os.mkdir(os.path.join(d, "sub"))  # a path with "/" and "..", case kept
    out, err, rc = run(["-s", "Lord&faith|hope", "-b", "TITUS,PHILE",
                        "--output=%s/sub/../O.OUT" % d], cwd=d)
    f.eq(rc, 0, "transcript: exit status")
    stamp = re.compile(rb"< [^>]* >")
    with open(os.path.join(d, "D.OUT"), "rb") as fh:
        want = stamp.sub(b"< TIME >", fh.read())
    with open(os.path.join(d, "O.OUT"), "rb") as fh:
        got = stamp.sub(b"< TIME >", fh.read())
    f.eq(got, want, "transcript: the search block is the door mode's")
    run(["-r", "Jude 24-25", "-o", os.path.join(d, "R.OUT")])
    with open(os.path.join(d, "R.OUT"), "rb") as fh:
        block = fh.read().decode("latin-1")
    f.check(block.startswith("Jude\n1:24 Now unto him that is able")
            and "1:25 To the only wise God" in block,
            "transcript: the reading block", block)
    _, _, rc = run(["-s", "LORD"], cwd=d)
    f.check(not any(n.endswith(".OUT") and n not in ("D.OUT", "O.OUT",
                                                     "R.OUT")
                    for n in os.listdir(d)),
            "no transcript without --output")


def status_checks(f):
    empty = tmpdir()
    jude_only = tmpdir()
    os.symlink(os.path.join(BIBLE, "BOOK65.KJV"),
               os.path.join(jude_only, "BOOK65.KJV"))
    cases = [
        (["-s", "LORD", "-b", "GEN"], BIBLE, 0, ""),
        (["-s", "Jerusalemx"], BIBLE, 1, ""),
        (["-s", "LORD", "-b", "GEN,NOSUCH"], BIBLE, 2,
         "keld: No such book [NOSUCH]."),
        # --books takes book names as --read does: one rule, never another
        # book in silence ("1John" and "1 John" once chose Genesis).
        (["-s", "LORD", "-b", "Jo"], BIBLE, 2,
         'keld: "Jo" could be Joshua, Job, Joel, Jonah or John.'),
        (["-s", "LORD", "-b", "I John", "-c"], BIBLE, 1, ""),
        (["-s", "LORD", "-b", "70"], BIBLE, 2, "keld: No such choice [70]."),
        (["-s", "&|&"], BIBLE, 2, "keld: no term to search for in '&|&'"),
        (["-s", "LORD", "-b", "OLD !OLD"], BIBLE, 2,
         "keld: the book list 'OLD !OLD' chooses no book"),
        (["-s", "x" * 77], BIBLE, 2,
         "keld: the search expression is longer than 76 characters"),
        (["-s", "LORD"], empty, 2, "keld: not one of the book files "
         "BOOK01.KJV to BOOK66.KJV was found."),
        (["-s", "LORD", "-b", "JOHN"], jude_only, 2, "keld: none of the book "
         "files chosen can be found; BIBLE names the directory of BOOK01.KJV "
         "to BOOK66.KJV"),
        (["-s", "faith", "-b", "JOHN,JUDE"], jude_only, 2,
         "keld: Can't find [Book of John]."),
        (["-s", "LORD", "--color=sometimes"], BIBLE, 2,
         "keld: --color takes auto, always or never, not 'sometimes'"),
        (["-s", "LORD", "--colour=never"], BIBLE, 2,
         "keld: unknown option '--colour'"),
        (["-s", "LORD", "extra"], BIBLE, 2, "keld: unexpected argument "
         "'extra'"),
        (["-s", "LORD", "-r", "John 1"], BIBLE, 2,
         "keld: --search and --read cannot be used together"),
        (["--count"], BIBLE, 2, "keld: --count goes with --search"),
        (["--width=40"], BIBLE, 2,
         "keld: --width goes with --search or --read"),
        # an option that --read would leave unused is not taken silently
        (["-r", "John 1:1", "-c"], BIBLE, 2,
         "keld: --count goes with --search, not --read"),
        (["-r", "John 1:1", "-b", "NEW"], BIBLE, 2,
         "keld: --books goes with --search, not --read"),
        # a bad slash option: its message on stderr, grep's status for an
        # error (1 would read as "no verse matched")
        (["-s", "LORD", "/BOGUS"], BIBLE, 2,
         "keld: Unrecognized option </BOGUS>"),
        (["-r", "John 1:1", "/NOSUCH"], BIBLE, 2,
         "keld: Unrecognized option </NOSUCH>"),
        (["-r", "John 1:1"], empty, 2, "keld: not one of the book files "
         "BOOK01.KJV to BOOK66.KJV was found."),
    ]
    for args, bible, status, first in cases:
        what = "status of " + " ".join(a[:20] for a in args)
        out, err, rc = run(args, bible=bible)
        f.eq(rc, status, what)
        if first:
            f.eq(err.splitlines()[:1], [first], what + ": the message")
        if status == 2 and bible == BIBLE:
            f.eq(out, "", what + ": nothing on stdout")
    # Output that cannot be written (a full disk) is an error, as grep has
    # it, not a silent success.
    for args in (["-s", "LORD"], ["-r", "John 3:16"], ["-c", "-s", "LORD"]):
        what = "to /dev/full: " + " ".join(args)
        e = dict(os.environ, BIBLE=BIBLE)
        with open("/dev/full", "wb") as full:
            p = subprocess.run([KELD] + args, stdin=subprocess.DEVNULL,
                               stdout=full, stderr=subprocess.PIPE, env=e,
                               timeout=60)
        f.eq(p.returncode, 2, what + ": exit status")
        f.eq(p.stderr.decode("latin-1"), "keld: cannot write the output: "
             "No space left on device\n", what + ": the message")
    # A book missing among others: the others' verses, then status 2.
    out, _, _ = run(["-s", "faith", "-b", "JOHN,JUDE"], bible=jude_only)
    f.eq([l.split(" ")[1] for l in out.splitlines()], ["1:3", "1:20"],
         "a missing book: the verses of the books there")


def main():
    f = Failures()
    reference_checks(f)
    search_checks(f)
    pipe_and_terminal_checks(f)
    transcript_checks(f)
    status_checks(f)
    f.done()


if __name__ == "__main__":
    main()
