"""Help at the prompts of the door, through pipes: the section of KELD.HLP
for each prompt, the prompt drawn again with what had been typed, F1, and a
missing help file."""
import os
import re
import shutil
import signal
import subprocess
import time

import pexpect

from keldrun import (BIBLE, KELD, SRC, Failures, door, need_books,
                     strip_ansi, tmpdir)

need_books()

CRLF = b"\r\r\n"  # the program's CR LF on a text stream
ANSI = {"B": b"\x1b[34m", "C": b"\x1b[36m", "G": b"\x1b[32m",
        "M": b"\x1b[35m", "R": b"\x1b[31m", "W": b"\x1b[37m",
        "Y": b"\x1b[33m", "a": b"\x1b[0m", "b": b"\x1b[1m",
        "c": b"\x1b[2J\x1b[H", "f": b"\x1b[5m"}
HLP = os.path.join(SRC, "data", "KELD.HLP")


def pieces(data):
    """The help file as the program reads it: CR dropped, Ctrl-Z ends it,
    pieces of at most 79 characters."""
    data = data.replace(b"\r", b"").split(b"\x1a")[0]
    result = []
    for line in data.splitlines(keepends=True):
        while len(line) > 79:
            result.append(line[:79])
            line = line[79:]
        if line:
            result.append(line)
    return result


def section(key, colour, path=HLP):
    """The bytes the door shows for one topic key."""
    with open(path, "rb") as f:
        ps = pieces(f.read())
    i = 0
    while i < len(ps) and not (ps[i][:1] == b"~" and key.encode() in ps[i]):
        i += 1
    if i == len(ps):
        return b""
    out = CRLF + CRLF
    for p in ps[i + 1:]:
        if p[:1] == b"~":
            break
        if p[:1] == b"#":
            continue
        out += b"    "
        j = 0
        while j < len(p):
            ch = p[j:j + 1]
            if ch == b"\\":
                code = p[j + 1:j + 2].decode("latin-1")
                if colour and code in ANSI:
                    out += ANSI[code]
                elif not colour and code == "c":
                    out += CRLF * 5
                j += 2
                continue
            out += CRLF if ch == b"\n" else ch
            j += 1
    return out


def prompt(text, typed=b"", colour=True):
    y, g = (ANSI["Y"], ANSI["G"]) if colour else (b"", b"")
    return y + CRLF + text + CRLF + b"--> " + g + typed


class Screen:
    """An 80x25 terminal for what the console draws: cursor moves, clear,
    erase to the end of the row, the scroll region, colours (ignored),
    cursor on and off, CR and LF, UTF-8 glyphs."""

    def __init__(self):
        self.rows = [[" "] * 80 for _ in range(25)]
        self.y = self.x = 0
        self.top, self.bottom = 0, 24
        self.pending = ""

    def feed(self, data):
        s = self.pending + data.decode("utf-8", "replace")
        self.pending = ""
        i = 0
        while i < len(s):
            if s[i] == "\x1b":
                m = re.compile(r"\x1b\[([?0-9;]*)([A-Za-z])").match(s, i)
                if not m:
                    self.pending = s[i:]
                    return
                args, op = m.group(1), m.group(2)
                if op == "H":
                    nums = [int(n) for n in args.split(";") if n] or [1, 1]
                    self.y, self.x = nums[0] - 1, nums[1] - 1
                elif op == "J":
                    self.rows = [[" "] * 80 for _ in range(25)]
                elif op == "K" and self.y < 25:
                    self.rows[self.y][self.x:] = [" "] * (80 - self.x)
                elif op == "r":
                    nums = [int(n) for n in args.split(";") if n] or [1, 25]
                    self.top, self.bottom = nums[0] - 1, nums[1] - 1
                    self.y = self.x = 0
                i = m.end()
                continue
            ch = s[i]
            if ch == "\r":
                self.x = 0
            elif ch == "\n":
                if self.y == self.bottom:
                    del self.rows[self.top]
                    self.rows.insert(self.bottom, [" "] * 80)
                else:
                    self.y = min(self.y + 1, 24)
            elif ch >= " ":
                if self.x < 80 and self.y < 25:
                    self.rows[self.y][self.x] = ch
                self.x += 1
            i += 1

    def text(self):
        return ["".join(r).rstrip() for r in self.rows]


def console_help():
    """F1 at the console menu; returns the screen rows with the help shown,
    and the exit status after Q."""
    c = pexpect.spawn(KELD, [], env=dict(os.environ, BIBLE=BIBLE),
                      dimensions=(25, 80), timeout=20)
    scr = Screen()
    last = "Ctrl-C stops whatever runs and brings the menu back."

    def read_until(cond):
        deadline = time.time() + 20
        while not cond() and time.time() < deadline:
            try:
                scr.feed(c.read_nonblocking(65536, timeout=1))
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                break

    read_until(lambda: any(r.startswith("--> ") or r == "-->"
                           for r in scr.text()))
    c.send("\x1bOP")
    read_until(lambda: any(last in r for r in scr.text()))
    rows = scr.text()
    c.send("q\r")
    c.expect(pexpect.EOF)
    c.close()
    return rows, c.exitstatus


f = Failures()

# The console: F1 at the menu shows the console's section below the title,
# which stays in place, and the prompt comes back under it, all on the
# 23 rows of the text window: the answer row, an empty row, the text, an
# empty row, the question and the arrow.
rows, rc = console_help()
body = section("ConMain", False).decode("latin-1").split("\r\r\n")
body = [b.rstrip() for b in body[2:]]
if body and body[-1] == "":
    body.pop()
f.check(rows[0].startswith('KELD "Tolvarin"  rev 2.12    Press [F1] for help')
        and rows[1] == "\u2550" * 80, "console: the title stays", rows[:2])
f.eq(rows[2:], ["-->", ""] + body + ["", "Your Command", "-->"],
     "console: the console's help section and the prompt")
f.eq(rc, 0, "console: exit status after Q")

# The page length prompt: a digit, then "?": the help text, then the prompt
# with the digit behind the arrow; Enter then takes the digit.
for colour, args in ((True, ["/NOCONSOLE"]),
                     (False, ["/NOCONSOLE", "/NOANSI"])):
    out, rc = door(args, b"P\r5?\rQ\r")
    page = prompt(b"Enter new page length", colour=colour)
    want = page + b"5" + section("PAGE", colour) + page + b"5" + CRLF
    what = "page length help, %s colour" % ("with" if colour else "without")
    f.check(want in out, what, out[-2500:])
    f.check(b"Page length" in strip_ansi(out), what + ": the section's text")
    f.check(b"(Now " + (ANSI["M"] if colour else b"") + b"5" in out,
            what + ": the digit typed before help is taken")
    f.eq(rc, 0, what + ": exit status")

# Every prompt asks for its own section. "?" and "/" are both help keys;
# F1 arrives from a terminal as ESC O P or ESC [ 1 1 ~.
cases = [
    (["/NOCONSOLE"], b"?", "main", "menu with the F command"),
    (["/NOCONSOLE", "/NOOUTPUT"], b"/", "MAIN", "menu without the F command"),
    (["/NOCONSOLE"], b"\x1bOP", "main", "F1 at the menu"),
    (["/NOCONSOLE"], b"\x1b[11~", "main", "F1 (rxvt) at the menu"),
    (["/NOCONSOLE"], b"E\r?", "BOOK", "books to search"),
    (["/NOCONSOLE"], b"N\rMATT\r?", "case", "strings, case counts"),
    (["/NOCONSOLE"], b"C\rO\rGEN\r?", "NOCASE", "strings, case ignored"),
    (["/NOCONSOLE", "/NOCASE"], b"E\rGEN\r/", "NOCASE", "after /NOCASE"),
    (["/NOCONSOLE"], b"B\r?", "BOOK", "book to read"),
    (["/NOCONSOLE"], b"B\rGEN\r?", "BOOK", "starting chapter"),
    (["/NOCONSOLE"], b"B\rGEN\r1\r?", "BOOK", "starting verse"),
    (["/NOCONSOLE"], b"P\r?", "PAGE", "page length"),
    (["/NOCONSOLE"], b"F\r?", "FILE", "output file name"),
]
for args, keys, key, what in cases:
    out, rc = door(args + ["/NOANSI"], keys + b"\x1b\r\x1b\r\x1b\rQ\r")
    want = section(key, False)
    f.check(len(want) > 100 and want in out, "help for " + what,
            out[-1500:])
    others = [k for k in ("ConMain", "MAIN", "main", "BOOK", "NOCASE", "case",
                          "PAGE", "FILE") if k != key]
    f.check(not any(section(k, False) in out for k in others),
            "help for %s: no other section" % what)

# Help in the middle of a search string: the typed text survives it and the
# search runs for the whole string.
out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
               b"E\rRUTH\rBo?az\r\rQ\r")
strings = prompt(b"Strings to Search (now case-sensitive):", colour=False)
f.check(strings + b"Bo" + section("case", False) + strings + b"Boaz" + CRLF
        in out, "search string typed around help", out[-1500:])
f.check(b'Found "Boaz" in 3 Chapters and 18 Verses in the Book of Ruth.'
        in out,
        "the search runs for the string typed around help", out[-600:])
f.eq(rc, 0, "search around help: exit status")

# F1 from a PC terminal program is NUL and scan code 59; NUL Q and NUL C
# are one ignored key each (they once were Q and C). At the book prompt the
# help comes and the prompt is back with what was typed.
out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
               b"\0;Q\r")
f.check(section("MAIN", False) in out or section("main", False) in out,
        "NUL 59 at the menu is F1", out[-800:])
f.eq(rc, 0, "NUL 59 at the menu: Q then ends")
out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
               b"\0QC\rE\rGEN\r\x1b\rQ\r")
f.check(b"Strings to Search (now case-insensitive):" in out,
        "NUL Q is one ignored key: C then runs", out[-600:])
out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
               b"E\rGE\0;N\r\x1b\r\x1b\rQ\r")
books = prompt(b"Please Choose Books to Search:", colour=False)
f.check(books + b"GE" + section("BOOK", False) + books + b"GEN" in out,
        "NUL 59 at the book prompt: help, then the prompt with GE",
        out[-1500:])

# A help file that cannot be found: the three lines, then the prompt again.
# (One book file, so that the program finds its books.)
empty = tmpdir()
shutil.copy(os.path.join(BIBLE, "BOOK08.KJV"), empty)
try:
    out, rc = door(["/NOCONSOLE", "/NOANSI"], b"P\r4?\r\rQ\r", bible=empty)
    f.check(prompt(b"Enter new page length", colour=False) + b"4" + CRLF + CRLF
            + b"Sorry, no help available" + CRLF
            + prompt(b"Enter new page length", b"4", colour=False) in out,
            "no help file", out[-800:])
    f.eq(rc, 0, "no help file: exit status")

    # A help file that is no regular file: the same lines at once, not a
    # wait in the open (a FIFO without a writer) or a read that never ends.
    # The guard time-out turns a hang into a failure.
    hlp = os.path.join(empty, "KELD.HLP")
    for kind, make in (("a FIFO", lambda: os.mkfifo(hlp)),
                       ("a directory", lambda: os.mkdir(hlp)),
                       ("a link to /dev/zero",
                        lambda: os.symlink("/dev/zero", hlp))):
        make()
        try:
            out, rc = door(["/NOCONSOLE", "/NOANSI"], b"P\r4?\r\rQ\r",
                           bible=empty, timeout=20)
        except subprocess.TimeoutExpired:
            out, rc = b"", "hung"
        f.check(prompt(b"Enter new page length", colour=False) + b"4" + CRLF
                + CRLF + b"Sorry, no help available" + CRLF
                + prompt(b"Enter new page length", b"4", colour=False) in out,
                "help file as %s: no help" % kind, out[-800:])
        f.eq(rc, 0, "help file as %s: exit status" % kind)
        if os.path.isdir(hlp) and not os.path.islink(hlp):
            os.rmdir(hlp)
        else:
            os.unlink(hlp)

    # The help file as a FIFO, a link to /dev/zero and a 50 MB regular
    # file, with the caller still on the line: the door answers at once
    # (the prompt comes back) and SIGTERM then ends it with 143.
    def big(path):
        with open(path, "wb") as h:
            h.write(b"~PAGE\n")
            h.write((b"x" * 78 + b"\n") * (50 * 1024 * 1024 // 79))

    ask_again = prompt(b"Enter new page length", colour=False)
    for kind, make in (("a FIFO", lambda: os.mkfifo(hlp)),
                       ("a link to /dev/zero",
                        lambda: os.symlink("/dev/zero", hlp)),
                       ("a 50 MB file", lambda: big(hlp))):
        make()
        p = subprocess.Popen([KELD, "/NOCONSOLE", "/NOANSI"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL,
                             env=dict(os.environ, BIBLE=empty))
        p.stdin.write(b"P\r?")
        p.stdin.flush()
        out = b""
        while out.count(ask_again) < 2:  # the prompt, then drawn again
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
        p.send_signal(signal.SIGTERM)
        try:
            rc = p.wait(timeout=20)  # a guard: a hang fails instead
        except subprocess.TimeoutExpired:
            p.kill()
            rc = "hung"
        p.stdin.close()
        p.stdout.close()
        f.eq(out.count(ask_again), 2,
             "help file as %s: the prompt comes back" % kind)
        f.eq(rc, 143, "help file as %s: SIGTERM at the prompt" % kind)
        if kind == "a 50 MB file":
            f.eq(out.count(b"    " + b"x" * 75), 96,
                 "help file as %s: four screens of the section" % kind)
        os.unlink(hlp)

    # A sysop's own help file in BIBLE: a section with several keys, a
    # missing section (nothing shown), CR LF line ends.
    with open(os.path.join(empty, "KELD.HLP"), "wb") as h:
        h.write(b"# local texts\r\n~PAGE~FILE\r\n\\YAsk the sysop.\r\n")
    out, rc = door(["/NOCONSOLE"], b"P\r?\rF\r?\rB\r?\r\x1b\rQ\r", bible=empty)
    ask = CRLF + CRLF + b"    " + ANSI["Y"] + b"Ask the sysop." + CRLF
    f.check(prompt(b"Enter new page length") + ask in out, "own file: PAGE")
    f.check(prompt(b"Enter output file name") + ask in out, "own file: FILE")
    read = prompt(b"Please Choose a Book to Read")
    f.check(read + read in out, "own file: no BOOK section shows nothing",
            out[-600:])
finally:
    shutil.rmtree(empty)

f.done()
