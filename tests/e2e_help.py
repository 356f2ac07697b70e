"""Help at the prompts of the door, through pipes: the section of KELD.HLP
for each prompt, the prompt drawn again with what had been typed, F1, and a
missing help file."""
import os
import shutil

from keldrun import BIBLE, SRC, Failures, door, strip_ansi, tmpdir

CRLF = b"\r\r\n"  # the program's CR LF on a text stream
ANSI = {"B": b"\x1b[34m", "C": b"\x1b[36m", "G": b"\x1b[32m",
        "M": b"\x1b[35m", "R": b"\x1b[31m", "W": b"\x1b[37m",
        "Y": b"\x1b[33m", "a": b"\x1b[0m", "b": b"\x1b[1m",
        "c": b"\x1b[2J", "f": b"\x1b[5m"}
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


f = Failures()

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

# A help file that cannot be found: the three lines, then the prompt again.
empty = tmpdir()
try:
    out, rc = door(["/NOCONSOLE", "/NOANSI"], b"P\r4?\r\rQ\r", bible=empty)
    f.check(prompt(b"Enter new page length", colour=False) + b"4" + CRLF + CRLF
            + b"Sorry, no help available" + CRLF
            + prompt(b"Enter new page length", b"4", colour=False) in out,
            "no help file", out[-800:])
    f.eq(rc, 0, "no help file: exit status")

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
