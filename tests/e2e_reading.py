"""The B and F commands end to end in door mode with the real KJV book
files: readings checked line for line against a layout computed here from
the book files, the chapter:verse answer, too-short books, a testament, the
transcript's reading block (and nothing of it while writing is paused), the
More? prompt abandoning a reading, and fixture books that are missing or
damaged."""
import os
import shutil
import struct

from keldrun import (BIBLE, KELD, NAMES, Failures, door, need_books, records,
                     tmpdir)

need_books()

OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
END = "End of Reading.  Press [Enter] to Continue..."


def wrap(prefix, text, width):
    """The lines of one verse: cut at the last space that fits."""
    lines, start, tick = [], 0, len(prefix)
    while len(text) - start + tick > width:
        cur = start + width - tick
        while text[cur] != " ":
            cur -= 1
        lines.append(text[start:cur])
        start, tick = cur + 1, 0
    if start < len(text):
        lines.append(text[start:])
    lines[0] = prefix + lines[0]
    return lines


def reading(b, c, v, screen=True):
    """The expected lines of reading book b from c:v: on the screen (name,
    headings, verses at 78) or in the transcript (name, c:v verses at 65)."""
    head = "Psalm" if b == 18 else "Chapter"
    out, shown = [NAMES[b]], 0
    for ch, vs, text in records(BIBLE, b):
        text = text.decode("ascii")
        if ch < c or (ch == c and vs < v):
            continue
        if screen:
            if ch != shown:
                out.append("%s %d" % (head, ch))
                shown = ch
            out += wrap("%d " % vs, text, 78)
        else:
            out += wrap("%d:%d " % (ch, vs), text, 65)
    return out


def lines_of(out):
    return out.decode("ascii", "replace").split("\r\r\n")


def block(out):
    """The lines between the last prompt answer and the end prompt."""
    ls = lines_of(out)
    try:
        end = next(i for i, l in enumerate(ls) if l.startswith(END))
    except StopIteration:
        return ls
    start = max(i for i in range(end) if ls[i].startswith("--> ")) + 1
    return ls[start:end]


def slurp(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("ascii")


def console_reading(f):
    """B PS 23 1 on the console through a pseudo-terminal: the colours of
    the name, the headings, the verse numbers and the text, and More? after
    22 paged lines, where N goes back to the menu."""
    from ptyscreen import Console
    c = Console(["/EXPERT"])
    p, screen, pump = c.p, c.screen, c.pump

    def row(n):
        return c.row(n)

    def cell(n, col=0):
        return c.cell(n, col + 1)

    pump(lambda: any(r.startswith("-->") for r in screen.display))
    p.send("B\r")
    pump(lambda: "Please Choose a Book to Read" in "".join(screen.display))
    p.send("PS\r23\r1\r")
    f.check(pump(lambda: row(25).startswith("More? (Y,n,c)")),
            "console: More? on the last row", [row(n) for n in (3, 25)])
    f.eq([row(3), row(4), row(5)], ["Psalms", "Psalm 23",
                                    "1 The LORD is my shepherd; I shall not "
                                    "want."], "console: the reading's rows")
    f.eq((cell(3).fg, cell(4).fg, cell(4).bold, cell(5).fg, cell(5, 2).fg),
         ("green", "brown", True, "white", "cyan"),
         "console: green name, bold yellow heading, white number, cyan text")
    f.eq(row(16), "Psalm 24", "console: the next psalm's heading")
    p.send("n")
    f.check(pump(lambda: any(r.startswith("Your Command")
                             for r in screen.display)),
            "console: N at More? brings the menu back")
    p.send("Q\r")
    f.eq(c.finish(), 0, "console: Q ends the program")


def main():
    f = Failures()

    # John from 3:16, run to the end of the book, line for line.
    out, rc = door(OPTS, "B\rJOHN\r3\r16\r\rQ\r")
    got = block(out)
    f.eq(rc, 0, "B JOHN 3 16: exit status")
    f.eq(got[:3], ["John", "Chapter 3",
                   "16 For God so loved the world, that he gave his only "
                   "begotten Son, that"], "B JOHN 3 16: name, heading, verse")
    f.eq(got, reading(42, 3, 16), "B JOHN 3 16: runs to the end of John")
    f.check(got[-1].endswith("should be written. Amen."),
            "B JOHN 3 16: the last verse is 21:25", got[-1:])

    # Psalms has its own heading word.
    got = block(door(OPTS, "B\rPS\r23\r1\r\rQ\r")[0])
    f.eq(got[:3], ["Psalms", "Psalm 23",
                   "1 The LORD is my shepherd; I shall not want."],
         "B PS 23 1: Psalm 23")
    f.check("Psalm 150" in got and "Chapter 23" not in got,
            "B PS 23 1: Psalm headings to the end")

    # A chapter:verse answer skips the verse prompt.
    out = door(OPTS, "B\rGEN\r3:9\r\rQ\r")[0]
    text = out.decode("ascii", "replace")
    f.check("Starting Verse Number" not in text, "3:9 asks no verse")
    f.eq(block(out), reading(0, 3, 9), "3:9 reads Genesis from 3:9")

    # Too few chapters, or verses, in one book: said right after the prompt,
    # which comes again (once said only after the verse prompt).
    for keys, said, what in (
            ("B\rGEN\r51\r50\r26\r\rQ\r",
             "There are only 50 chapters in Genesis.", "GEN from chapter 51"),
            ("B\rJUDE\r2\r1\r25\r\rQ\r",
             "There is only 1 chapter in Jude.", "JUDE from chapter 2"),
            ("B\rJOHN\r25\r21\r25\r\rQ\r",
             "There are only 21 chapters in John.", "JOHN from chapter 25"),
            ("B\rJOHN\r3\r37\r36\r\rQ\r", "John 3 has 36 verses.",
             "JOHN 3 from verse 37")):
        ls = lines_of(door(OPTS, keys)[0])
        at = ls.index(said) if said in ls else -1
        f.check(at > 0 and ls[at + 2] in ("Starting Chapter Number",
                                          "Starting Verse Number"),
                what + ": said, then the prompt again", ls[at - 4:at + 4])
        f.check(len(block(door(OPTS, keys)[0])) >= 3,
                what + ": the reading that follows", ls[-12:])
    # 150:176 fits the chapter prompt (3:16 was cut to 3:1).
    out = door(OPTS, "B\rPS\r119:176\r\rQ\r")[0]
    f.eq(block(out), reading(18, 119, 176), "PS 119:176 reads its last verse")
    out = door(OPTS, "B\rJOHN\r3:16\r\rQ\r")[0]
    f.eq(block(out)[:3], reading(42, 3, 16)[:3], "JOHN 3:16 reads from 3:16")

    # OLD reads the 39 books in order; a short one gets its message.
    got = block(door(OPTS, "B\rOLD\r1\r1\r\rQ\r")[0])
    want = []
    for b in range(39):
        want += reading(b, 1, 1)
    f.eq(len(got), len(want), "OLD: line count")
    f.check(got == want, "OLD reads all 39 books",
            next(((i, g, w) for i, (g, w) in enumerate(zip(got, want))
                  if g != w), None))
    got = block(door(OPTS, "B\rOLD\r40\r38\r\rQ\r")[0])
    names = [l for l in got if l in NAMES]
    f.eq(names, ["Genesis", "Exodus", "Job", "Psalms", "Isaiah", "Jeremiah",
                 "Ezekiel"], "OLD from 40:38: the books with 40 chapters")
    f.eq(sum(1 for l in got if l.startswith("There ")), 32,
         "OLD from 40:38: a message for each of the other 32")
    f.check("There is only 1 chapter in Obadiah." in got,
            "OLD from 40:38: Obadiah's message")

    # The transcript from /OUTPUT=name: the reading block in the file.
    d = tmpdir()
    door(OPTS + ["/OUTPUT=READ.OUT"], "B\rJOHN\r3\r16\r\rQ\r", cwd=d)
    want = "\n".join(reading(42, 3, 16, screen=False)) + "\n"
    got = slurp(os.path.join(d, "READ.OUT"))
    f.check(got is not None and got.startswith(
        "John\n3:16 For God so loved the world, that he gave his only "
        "begotten\nSon, that whosoever believeth"),
        "/OUTPUT: the block starts with the name and 3:16", (got or "")[:150])
    f.eq(got, want, "/OUTPUT: the whole reading block")
    f.check(all(len(l) <= 65 for l in (got or "").split("\n")),
            "/OUTPUT: no line over 65 columns")

    # F opens a named file; F again pauses writing, a third F resumes it.
    d = tmpdir()
    keys = ("F\rT.OUT\r" "B\rRUTH\r4\r21\r\r"
            "F\r" "B\rJUDE\r1\r1\r\r"
            "F\r" "B\rRUTH\r4\r22\r\r" "Q\r")
    door(OPTS, keys, cwd=d)
    got = slurp(os.path.join(d, "T.OUT"))
    f.eq(got, "Ruth\n4:21 And Salmon begat Boaz, and Boaz begat Obed,\n"
              "4:22 And Obed begat Jesse, and Jesse begat David.\n"
              "Ruth\n4:22 And Obed begat Jesse, and Jesse begat David.\n",
         "F: nothing of Jude while writing was paused")
    # ... and an existing transcript keeps what it held.
    door(OPTS + ["/OUTPUT=T.OUT"], "B\rRUTH\r4\r22\r\rQ\r", cwd=d)
    f.check(slurp(os.path.join(d, "T.OUT")).endswith(
        "4:22 And Obed begat Jesse, and Jesse begat David.\n"
        "Ruth\n4:22 And Obed begat Jesse, and Jesse begat David.\n"),
        "/OUTPUT appends to an existing file")

    # A transcript name that is a directory fails with its message.
    d = tmpdir()
    os.mkdir(os.path.join(d, "DIR.OUT"))
    out, rc = door(OPTS + ["/OUTPUT=DIR.OUT"], "B\rJUDE\r1\r25\r\rQ\r", cwd=d)
    f.eq(rc, 0, "/OUTPUT=directory: the program runs on")
    f.check(b"Jude\r\r\nChapter 1\r\r\n25 To the only wise God" in out,
            "/OUTPUT=directory: the reading still shows")

    # N at More? abandons the reading.
    out = door(["/PAGE_LENGTH=5", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
               "B\rGEN\r1\r1\rnQ\r")[0]
    text = out.decode("ascii", "replace")
    f.check("More? (Y,n,c) No" in text and END not in text,
            "N at More? abandons the reading")
    f.eq(text.count("More? (Y,n,c) "), 1, "one More? before N")

    # Fixture books: a missing file and a damaged index are skipped with a
    # red line each, the other books are read; a bad record ends its book.
    d = tmpdir()
    for n in (1, 3, 4):
        shutil.copy(os.path.join(BIBLE, "BOOK%02d.KJV" % n), d)
    with open(os.path.join(d, "BOOK03.KJV"), "r+b") as fh:
        fh.write(struct.pack("<h", 151))          # numchaps out of range
    with open(os.path.join(BIBLE, "BOOK04.KJV"), "rb") as fh:
        data = bytearray(fh.read())
    (numchaps,) = struct.unpack_from("<h", data, 0)
    pos = 2 + 4 * numchaps
    for _ in range(2):                            # damage the third record
        pos += 6 + struct.unpack_from("<H", data, pos + 2)[0]
    struct.pack_into("<H", data, pos + 2, 2000)
    with open(os.path.join(d, "BOOK04.KJV"), "wb") as fh:
        fh.write(data)
    out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/ANSI", "/EXPERT"],
                   "B\rOLD\r1\r1\r\rQ\r", bible=d)
    text = out.decode("ascii", "replace")
    f.eq(rc, 0, "fixture books: exit status")
    f.check("\x1b[31mCan't find [Book of Exodus].\r\r\n" in text,
            "a missing book: red line")
    f.check("\x1b[31mCan't read [Book of Leviticus].\r\r\n" in text,
            "a damaged chapter index: red line")
    num = text[text.find("Numbers\r\r\n"):text.find(END)]
    f.check(num.count("\x1b[37m") == 2 and "\x1b[37m2 \x1b[36mTake ye the sum"
            in num, "a bad record ends Numbers after two verses", num[:300])
    f.check(text.count("Can't find") == 36, "the other 36 books are missing",
            text.count("Can't find"))
    f.check(END in text, "the reading ends normally")

    console_reading(f)
    f.done()


if __name__ == "__main__":
    main()
