"""The console on terminals of today's sizes, through pseudo-terminals read
back as screens: 80x24, 80x25 and 120x40 with the page length following
the height, a terminal shrunk below 80x24 and grown again during a long
reading (every verse once, whole), the time-out and a hang-up while output
is held, a terminal too small or of no usable type at start, the ASCII
stand-ins of a locale that is not UTF-8, and Ctrl-Z with fg from a shell
(the shell's terminal modes before, during and after)."""
import os
import re
import signal

from keldrun import BIBLE, KELD, Failures, tmpdir, verses
from ptyscreen import Console

TITLE = 'KELD "Tolvarin"  rev 2.12    Press [F1] for help'
ARROW = 17  # the command prompt's arrow below the novice menu
MORE = "More? (Y,n,c)"
END_READING = "End of Reading.  Press [Enter] to Continue..."
NOTICE = "Enlarge the window to at least 80x24"
RUTH = 7  # book index

t = Failures()


def start_reading(c, book="ruth"):
    c.send("b\r")
    c.pump(lambda: c.has_row("Please Choose a Book to Read"))
    c.send(book + "\r")
    c.pump(lambda: c.has_row("Starting Chapter Number"))
    c.send("1\r")
    c.pump(lambda: c.has_row("Starting Verse Number"))
    c.send("1\r")


def next_page(c, keys):
    """Sends keys at More? and waits for the next More? or the end of the
    reading to be drawn."""
    pos = len(c.raw)
    c.send(keys)
    return c.pump(lambda: (MORE.encode() in c.raw[pos:] and more_row(c) > 0)
                  or c.has_row(END_READING), 20)


def more_row(c):
    """The row of the More? prompt, 0 when there is none."""
    for n, r in enumerate(c.rows(), 1):
        if r == MORE:
            return n
    return 0


def in_hold(c):
    """The program sleeps in the wait of held output: a ppoll on no
    descriptors (a key wait polls one)."""
    ppoll = {"x86_64": "271", "aarch64": "73"}.get(os.uname().machine)
    try:
        with open("/proc/%d/syscall" % c.p.pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    return len(fields) > 2 and fields[0] == ppoll and fields[2] == "0x0"


def words(text):
    return " ".join(text.split())


# ---- the screen and the page length at each size ----
# rows, cols, options, the page length the menu shows
for rows, cols, args, page in ((24, 80, [], 21), (25, 80, [], 22),
                               (40, 120, [], 37),
                               (40, 120, ["/PAGE_LENGTH=10", "/EXPERT"], 10),
                               (24, 80, ["/PAGE_LENGTH=30"], 30)):
    what = "%dx%d %s" % (cols, rows, " ".join(args))
    c = Console(args, rows=rows, cols=cols)
    menu = "Set......P)age Length (Now %d)" % page
    expert = "/EXPERT" in args
    t.check(c.pump(lambda: c.row(6 if expert else ARROW) == "-->"),
            what + ": the menu and its prompt", "\n".join(c.rows()))
    t.eq(c.row(1), TITLE, what + ": title on row 1")
    t.eq(c.screen.display[1][:80], "\u2550" * 80, what + ": double line")
    if not expert:
        t.check(c.has_row(menu), what + ": page length %d on the menu" % page,
                "\n".join(c.rows()))
    start_reading(c)
    t.check(c.pump(lambda: more_row(c) > 0), what + ": More? comes",
            "\n".join(c.rows()))
    # The page fills the window from row 3; a page longer than the window
    # scrolls it, so More? stands on the last row.
    first = c.rows().index("Ruth") + 1 if c.has_row("Ruth") else 0
    if page <= rows - 3:
        t.eq(more_row(c) - first, page, what + ": More? after %d lines" % page)
        if not expert:
            t.eq(first, 3, what + ": the reading starts on row 3")
    else:
        t.eq(more_row(c), rows, what + ": More? on the last row")
    t.check(all(r[80:].strip() == "" for r in c.screen.display),
            what + ": columns beyond 80 unused")
    c.p.close(force=True)

# A shorter terminal that is still large enough takes the new height: the
# menu that comes next shows the page length of the new window.
c = Console(rows=40, cols=120)
c.wait_row(ARROW, "-->")
c.resize(30, 80)
t.check(c.pump(lambda: c.row(ARROW) == "-->" and c.row(1) == TITLE),
        "40 to 30 rows: the screen is drawn again", "\n".join(c.rows()))
c.send("\r")  # an empty command: the menu again
t.check(c.pump(lambda: c.has_row("Set......P)age Length (Now 27)")),
        "40 to 30 rows: page length 27", "\n".join(c.rows()))
c.resize(45, 80)
c.send("\r")
t.check(c.pump(lambda: c.has_row("Set......P)age Length (Now 42)")),
        "30 to 45 rows: page length 42", "\n".join(c.rows()))
c.close()

# ---- shrunk below 80x24 and grown again during a long reading ----
c = Console(rows=24, cols=80)
c.wait_row(ARROW, "-->")
start_reading(c)
pages = []
shrinks = 0
c.pump(lambda: more_row(c) > 0)
while True:
    n = more_row(c)
    if n == 0:
        # The last page: the rows below the previous page's last line.
        rs = c.rows()
        end = rs.index(END_READING)
        start = rs.index(pages[-1][-1], 2, end) + 1
        pages.append(rs[start:end])
        break
    pages.append(c.rows()[n - 22:n - 1])
    if len(pages) == 2:
        # Shrunk at the prompt: the notice alone; grown: the page again.
        c.resize(20, 60)
        t.check(c.pump(lambda: c.row(1) == NOTICE),
                "below 80x24: the notice", "\n".join(c.rows()))
        t.check(all(r == "" for r in c.rows()[1:]),
                "below 80x24: nothing but the notice", "\n".join(c.rows()))
        c.resize(24, 80)
        t.check(c.pump(lambda: more_row(c) == 24 and c.row(1) == TITLE),
                "grown back: the page drawn again", "\n".join(c.rows()))
        t.eq(c.rows()[2:23], pages[-1], "grown back: the same page")
    if len(pages) in (3, 5):
        # Shrunk, then the next page asked for: its output waits.
        c.resize(23, 80)
        c.pump(lambda: c.row(1) == NOTICE)
        drawn = len(c.raw)
        c.send("y")
        t.check(c.pump(lambda: in_hold(c)), "the output waits while held")
        c.pump(lambda: False, 0.2)  # anything drawn meanwhile would show
        t.eq(c.raw[drawn:], b"", "nothing is drawn while held")
        shrinks += 1
        pos = len(c.raw)
        c.resize(24, 80)
        t.check(c.pump(lambda: (MORE.encode() in c.raw[pos:]
                                and more_row(c) > 0)
                       or c.has_row(END_READING), 20),
                "grown back: the held output goes on", "\n".join(c.rows()))
        continue
    t.check(next_page(c, "y"), "reading: a page or the end",
            "\n".join(c.rows()))
t.eq(shrinks, 2, "the reading was shrunk twice")
text = words(" ".join(" ".join(p) for p in pages))
bad = []
for b, ch, v, vt in verses(BIBLE):
    if b != RUTH:
        continue
    if text.count(words("%d %s" % (v, vt))) != 1:
        bad.append("%d:%d" % (ch, v))
t.eq(bad, [], "every verse of Ruth once and whole across the pages")
c.send("\r")
c.close()

# ---- while output is held: the time-out and a hang-up end the program ----
for how, args, status in (("time-out", ["/DELAY=2"], 1),
                          ("hang-up", [], 2)):
    c = Console(args, rows=24, cols=80)
    c.wait_row(ARROW, "-->")
    start_reading(c)
    c.pump(lambda: more_row(c) > 0)
    c.resize(20, 80)
    c.pump(lambda: c.row(1) == NOTICE)
    c.send("y")
    t.check(c.pump(lambda: in_hold(c)), how + ": the output is held")
    drawn = len(c.raw)
    if how == "hang-up":
        os.kill(c.p.pid, signal.SIGHUP)
    st = c.finish(20)
    t.eq(st, status, how + " while held: exit status %d" % status)
    t.check(MORE.encode() not in c.raw[drawn:],
            how + ": no more of the reading was drawn", c.raw[drawn:])

# ---- at start: too small, or a terminal type that cannot draw ----
for rows, cols, extra, want in (
        (23, 80, None, "80x24"), (24, 79, None, "80x24"),
        (25, 80, {"TERM": "dumb"}, "TERM"), (25, 80, {"TERM": None}, "TERM"),
        (25, 80, {"TERM": ""}, "TERM")):
    what = "%dx%d %r" % (cols, rows, extra)
    c = Console(rows=rows, cols=cols, extra=extra)
    st = c.finish()
    out = c.raw.decode("utf-8", "replace")
    t.eq(st, 1, what + ": status 1")
    t.check(want in out and "/NOCONSOLE" in out and "\x1b[" not in out,
            what + ": a plain message naming %s and /NOCONSOLE" % want, out)
    t.check(all(len(line) <= 79 for line in out.splitlines()),
            what + ": no line breaks on an 80-column terminal", out)

# ---- the locale's character set ----
for extra, utf8 in (({"LANG": "C"}, False), ({"LANG": None}, False),
                    ({"LANG": "en_US.ISO-8859-1"}, False),
                    ({"LANG": "en_US"}, False),
                    ({"LANG": "en_US.utf8"}, True),
                    ({"LANG": "C", "LC_CTYPE": "de_DE.UTF-8"}, True),
                    ({"LANG": "C.UTF-8", "LC_ALL": "POSIX"}, False)):
    c = Console(extra=extra)
    c.wait_row(ARROW, "-->")
    line = c.screen.display[1]
    t.eq(line, ("\u2550" if utf8 else "=") * 80, "%r: row 2" % extra)
    if not utf8:
        t.check(all(b < 0x80 for b in c.raw), "%r: only ASCII sent" % extra)
    c.close()

# ---- drawing with and without direct video: a reading scrolls the window
# through the terminal's scroll region, and what is drawn equals a full
# redraw; without direct video the bytes stay within a few times the text ----
ruth_text = sum(len("%d %s" % (v, vt)) + 2 for b, ch, v, vt in verses(BIBLE)
                if b == RUTH)
for args in ([], ["/NODIRECT_VIDEO"]):
    what = " ".join(args) or "direct video"
    c = Console(["/PAGE_LENGTH=0"] + args)
    c.wait_row(ARROW, "-->")
    pos = len(c.raw)
    start_reading(c)
    t.check(c.pump(lambda: c.has_row(END_READING), 30),
            what + ": Ruth read to its end", "\n".join(c.rows()))
    sent = len(c.raw) - pos
    print("   %s: %d bytes sent for Ruth (%d of text)" % (what, sent, ruth_text))
    snap = [[(c.cell(r, x).data, c.cell(r, x).fg, c.cell(r, x).bold)
             for x in range(1, 81)] for r in range(1, 26)]
    if args:
        t.check(b"\x1b[3;25r" in c.raw[pos:] and sent < 4 * ruth_text,
                what + ": the window scrolled by the terminal, %d bytes for "
                "%d of text" % (sent, ruth_text))
    c.resize(26, 80)  # a full redraw
    c.pump(lambda: c.has_row(END_READING))
    full = [[(c.cell(r, x).data, c.cell(r, x).fg, c.cell(r, x).bold)
             for x in range(1, 81)] for r in range(1, 26)]
    t.check(full == snap, what + ": the screen equals a full redraw",
            "\n".join(c.rows()))
    c.send("\r")
    c.close()

# ---- Ctrl-Z on the console: the shell's modes while stopped, fg redraws ----
d = tmpdir()
sh = Console(["--norc", "--noprofile", "-i"], program="/bin/bash",
             extra={"PS1": "$ "})
prompt = lambda: any(r.startswith("$") for r in sh.rows())  # noqa: E731
sh.pump(prompt)
sh.send("stty -g > %s/before; %s\r" % (d, os.path.abspath(KELD)))
t.check(sh.wait_row(ARROW, "-->"), "Ctrl-Z: the program runs", "\n".join(sh.rows()))
sh.send("\x1a")
t.check(sh.pump(lambda: any("Stopped" in r for r in sh.rows())),
        "Ctrl-Z: the program is stopped", "\n".join(sh.rows()))
sh.send("stty -g > %s/during; fg\r" % d)
pos = len(sh.raw)
t.check(sh.pump(lambda: b"\x1b[2J" in sh.raw[pos:] and sh.row(1) == TITLE
                and sh.row(ARROW) == "-->"),
        "fg: the screen drawn again", "\n".join(sh.rows()))
sh.send("x\r")
t.check(sh.pump(lambda: sh.has_row("Functions: E,O,N,B,R,C,M,F,P,X,Q")),
        "fg: keys work again", "\n".join(sh.rows()))
sh.send("q\r")
sh.pump(lambda: sh.has_row("Thanks for using KELD."))
sh.send("stty -g > %s/after; exit\r" % d)
sh.finish()
modes = {}
for n in ("before", "during", "after"):
    with open(os.path.join(d, n)) as fh:
        modes[n] = fh.read().strip()
t.check(modes["before"] != "", "stty -g before the program")
t.eq(modes["during"], modes["before"], "stty -g while stopped: as before")
t.eq(modes["after"], modes["before"], "stty -g after Q: as before")

# In door mode Ctrl-Z is a key like any other: the door goes on.
c = Console(["/NOCONSOLE", "/NOANSI"])
c.pump(lambda: c.shows("Your Command"))
c.send("\x1a")
c.send("Q\r")
t.eq(c.finish(), 0, "door mode: Ctrl-Z does not stop it, Q ends it")

t.done()
