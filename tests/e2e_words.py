"""What the user meant, end to end with the real KJV book files: whole words
against grep -w over a one-verse-a-line text of the same books, at the
menu (M) and from the shell (-w); one rule for book names at the book
prompt, in --books and in --read; the references people type; the R
command; and the faults that once answered something else in silence."""
import json
import os
import re
import shutil
import subprocess
import sys

from keldrun import BIBLE, KELD, NAMES, SRC, Failures, door, need_books, tmpdir

sys.path.insert(0, os.path.join(SRC, "bench", "search"))
import flatbible  # noqa: E402

need_books()

OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
ENV = dict(os.environ, BIBLE=BIBLE)
ENV.pop("NO_COLOR", None)
f = Failures()


def shell(args, stdin=None):
    p = subprocess.run([KELD] + args, input=stdin, capture_output=True,
                       env=ENV, timeout=60)
    return p.stdout.decode("latin-1"), p.stderr.decode("latin-1"), \
        p.returncode


def lines(out):
    return [l for l in out.decode("latin-1").replace("\r", "").split("\n")]


def found(out):
    """The (group, chapters, verses, book) of each found sentence."""
    text = out.decode("latin-1") if isinstance(out, bytes) else out
    return re.findall(r'Found (".*?") in (\d+) Chapters? and (\d+) Verses? '
                      r'in the Book of ([\w -]+)\.', text)


def total_verses(sentences):
    return sum(int(v) for _, _, v, _ in sentences)


# ---- whole words against grep -w ----
flat = os.path.join(tmpdir(), "flat.txt")
flatbible.write_flat(BIBLE, flat)
grep = shutil.which("grep")
for term in ("love", "sin", "LORD", "son of man", "LORD's"):
    for insense in (False, True):
        what = "whole words %r%s" % (term, " ignoring case" if insense else "")
        want = int(subprocess.run(
            [grep, "-c", "-w", "-F"] + (["-i"] if insense else []) +
            ["-e", term, flat], capture_output=True).stdout or 0)
        out, _, rc = shell(["-w", "-s", term, "-c"] + (["-i"] if insense
                                                       else []))
        got = re.search(r"Total: \d+ Chapters? and (\d+) Verses?", out)
        f.eq(int(got.group(1)) if got else -1, want, what + ": as grep -w")
        # the menu's M gives the same tallies as -w
        keys = ("M\r" + ("C\r" if insense else "") + "E\rALL\r" + term +
                "\r\rQ\r")
        f.eq(total_verses(found(door(OPTS, keys)[0])), want,
             what + ": the menu's M")
# parts of words stay as they are: love finds beloved too
out, _, _ = shell(["-s", "love", "-c"])
f.check("540 Verses" in out, "love in parts of words: 540 verses", out[-80:])
# sin* : the words that begin with sin
want = int(subprocess.run([grep, "-c", "-E", r"(^|[^[:alnum:]])sin", flat],
                          capture_output=True).stdout)
out, _, _ = shell(["-w", "-s", "sin*", "-c"])
f.check("and %d Verses" % want in out, "sin* finds %d verses" % want,
        out[-80:])
# the marks are the whole words: sinners marked whole for sin*
out, _, _ = shell(["-w", "-s", "sin*", "-b", "Ps", "--color=always"])
f.check("\x1b[1m\x1b[37msinners\x1b[0m" in out, "sin* marks sinners whole")
# the transcript's header says whole words
d = tmpdir()
door(OPTS + ["/WORDS", "/OUTPUT=T.OUT"], "E\rJUDE\rlove\r\rQ\r", cwd=d)
t = open(os.path.join(d, "T.OUT"), "rb").read().decode("latin-1")
f.check("Searching for love (whole words)\n" in t,
        "transcript header: whole words", t[:200])
d = tmpdir()
door(OPTS + ["/OUTPUT=T.OUT"], "E\rJUDE\rlove\r\rQ\r", cwd=d)
t = open(os.path.join(d, "T.OUT"), "rb").read().decode("latin-1")
f.check("Searching for love\n" in t, "transcript header: parts of words")

# ---- book names: one rule at the prompt, in --books and in --read ----
# (form at the prompt, form on the command line, the book it names)
FORMS = [("1JOHN", "1John", 61), ("1JN", "1 Jn", 61), ("2KI", "2 Kings", 11),
         ("1SAM", "1 Sam", 8), ("3JN", "3 Jn", 63), ("JN", "Jn", 42),
         ("MT", "Mt", 39), ("PHM", "Phm", 56), ("JAS", "Jas", 58),
         ("RV", "Rv", 65), ("JHN", "Jhn", 42), ("PHP", "Php", 49)]
for prompt_form, shell_form, b in FORMS:
    name = NAMES[b]
    out = door(OPTS, "E\r%s\rthe\r\rQ\r" % prompt_form)[0]
    books = {s[3] for s in found(out)}
    f.eq(books, {name}, "the book prompt's %s is %s" % (prompt_form, name))
    o, _, _ = shell(["-s", "the", "-b", shell_form, "-c"])
    f.eq({s[3] for s in found(o)}, {name}, "--books %s" % shell_form)
    o, _, rc = shell(["-r", shell_form + " 1:1", "-l"])
    f.eq(o.strip(), "%s 1:1" % name, "--read %s 1:1" % shell_form)
# where the prefix rule finds a book it stays: J is Joshua
out = door(OPTS, "E\rJ\rthe\r\rQ\r")[0]
f.eq({s[3] for s in found(out)}, {"Joshua"}, "J at the prompt: Joshua")
# the names --books takes beyond the prompt's, and its errors
for form, want in (("I John", {"1-John"}), ("First John", {"1-John"}),
                   ("Song of Songs", {"Song of Solomon"}),
                   ("1 John, 2 John; Jude", {"1-John", "2-John", "Jude"}),
                   ("MATT..JOHN", {"Matthew", "Mark", "Luke", "John"})):
    o, e, rc = shell(["-s", "love", "-b", form, "-c"])
    f.eq({s[3] for s in found(o)}, want, "--books %r %s" % (form, e))
for form, msg in (("Jo", 'keld: "Jo" could be Joshua, Job, Joel, Jonah or '
                         'John.'),
                  ("Hezekiah", "keld: No such book [Hezekiah].")):
    o, e, rc = shell(["-s", "love", "-b", form])
    f.eq((e.strip(), rc, o), (msg, 2, ""), "--books %r: an error" % form)
    o, e, rc = shell(["-r", form + " 1"])
    f.eq((e.strip(), rc), (msg, 2), "--read %r: the same error" % form)

# ---- the references people type ----
for ref, want in (("John 3:16,17", ["John 3:16", "John 3:17"]),
                  ("Rom 8:28, 38", ["Romans 8:28", "Romans 8:38"]),
                  ("John 3:16, 18-19", ["John 3:16", "John 3:18",
                                        "John 3:19"]),
                  ("Gen 50:26-Ex 1:2", ["Genesis 50:26", "Exodus 1:1",
                                        "Exodus 1:2"])):
    o, e, rc = shell(["-r", ref, "-l"])
    f.eq((o.split("\n")[:-1], rc), (want, 0), "--read %r %s" % (ref, e))
o, e, rc = shell(["-r", "-", "-l"], b"Jude 3\nXyz 1\nJohn 99\nPhm 5\n")
f.eq(o.split("\n")[:-1], ["Jude 1:3", "Philemon 1:5"],
     "-r -: the good lines print")
f.eq(e.strip().split("\n"), ["keld: line 2: No such book [Xyz].",
                             "keld: line 3: There are only 21 chapters in "
                             "John."], "-r -: each bad line with its number")
f.eq(rc, 2, "-r -: status 2 after a bad line")

# ---- one-shot conventions ----
o1, _, _ = shell(["-ic", "-s", "lord", "-b", "Jude"])
o2, _, _ = shell(["--ign", "--count", "--sea=lord", "--bo=Jude"])
f.check(o1 == o2 and "Total:" in o1, "bundles and shortened long options",
        o1 + o2)
o, _, _ = shell(["-w", "-s", "love", "-b", "1Jn", "--json"])
first = json.loads(o.split("\n")[0])
f.eq((first["book"], first["number"], first["chapter"], first["verse"]),
     ("1-John", 62, 2, 5), "--json: the first verse")
f.eq(first["text"][first["matches"][0][0]:first["matches"][0][1]], "love",
     "--json: the match's offsets")
o, _, _ = shell(["-s", "faith&hope|charity", "-b", "1 Cor", "-c", "--json"])
objs = [json.loads(l) for l in o.split("\n") if l]
f.eq(objs[-1], {"total": {"chapters": 4, "verses": 8, "books": 1}},
     "--json --count: the total")
f.eq([g["terms"] for g in objs[0]["groups"]], [["faith", "hope"], ["charity"]],
     "--json --count: the groups")
o, _, _ = shell(["-r", 'Jude 1:25', "--json"])
f.check('"text":"To the only wise God our Saviour' in o and
        '"matches"' not in o, "--json --read: no matches", o)

# NO_COLOR: no colour on a terminal, unless --color says otherwise.
import pexpect  # noqa: E402
for env_extra, args, coloured, what in (
        ({"NO_COLOR": "1"}, [], False, "NO_COLOR on a terminal: plain"),
        ({}, [], True, "a terminal without NO_COLOR: colour"),
        ({"NO_COLOR": "1"}, ["--color=always"], True,
         "NO_COLOR with --color=always: colour")):
    c = pexpect.spawn(KELD, ["-s", "Jesus", "-b", "Jude"] + args,
                      env=dict(ENV, TERM="xterm", **env_extra),
                      dimensions=(24, 80), timeout=20)
    out = c.read()
    c.close()
    f.eq(b"\x1b[" in out, coloured, what)

# ---- the prompts: errors where they are made, and the places typed ----
# A book list that chooses no book is said at once and asked again.
out = door(OPTS, "E\rXYZ\rJUDE\rlove\r\rQ\r")[0]
ls = lines(out)
at = ls.index("No such choice [Xyz]") if "No such choice [Xyz]" in ls else -1
f.check(at > 0 and ls[at + 2] == "Please Choose Books to Search:",
        "E: XYZ said right after the book prompt, which comes again",
        ls[at - 3:at + 4])
f.check(found(out) and found(out)[0][3] == "Jude", "E: then Jude is searched")
# B: 3:16 is read from verse 16 (the answer was cut to 3:1).
out = door(OPTS, "B\rJOHN\r3:16\r\rQ\r")[0]
f.check("16 For God so loved the world" in out.decode() and
        "15 That whosoever" not in out.decode(), "B JOHN 3:16 reads from 16")
# B: chapter 25 of John is said before the verse prompt.
ls = lines(door(OPTS, "B\rJOHN\r25\r21\r1\r\rQ\r")[0])
at = ls.index("There are only 21 chapters in John.")
f.eq(ls[at + 2], "Starting Chapter Number", "B JOHN 25: said, asked again")
# The R command: exactly the passages, a bad one said and asked again.
out = door(OPTS, "R\rJo 1\rjn 3:16; Ps 23:1\r\rQ\r")[0]
ls = lines(out)
f.check('"Jo" could be Joshua, Job, Joel, Jonah or John.' in ls,
        "R: an ambiguous book is said", ls[-30:])
want = ["John", "Chapter 3", "16 For God so loved the world, that he gave "
        "his only begotten Son, that", "whosoever believeth in him should "
        "not perish, but have everlasting life.", "Psalms", "Psalm 23",
        "1 The LORD is my shepherd; I shall not want.",
        "End of Reading.  Press [Enter] to Continue..."]
at = ls.index("John") if "John" in ls else 0
f.eq(ls[at:at + len(want)], want, "R: the passages in the B layout")

# --list-books: every book, its number and forms
o, _, rc = shell(["--list-books"])
rows = o.split("\n")[:-1]
f.eq((len(rows), rc), (66, 0), "--list-books: 66 lines")
f.check(rows[42].startswith("43  John") and "jn" in rows[42],
        "--list-books: John with jn", rows[42])

f.done()
