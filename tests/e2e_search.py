"""The search commands end to end with the real KJV book files, in door
mode: the verses and summaries of a whole-Bible search checked against
counts made here from the book files, book choices of the N and O commands,
the transcript's search block byte for byte, the More? prompt abandoning a
search, and a search over books that cannot be opened; on the console
through a pseudo-terminal: the expression as typed on the first title row
and the found sentence on the screen."""
import os
import re
import shutil
import sys
import time

from keldrun import (BIBLE, KELD, NAMES, SRC, Failures, door, need_books,
                     tmpdir, verses)
from ptyscreen import Console

need_books()


OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
FIXTURE = os.path.join(SRC, "tests", "fixtures", "search_block.txt")


def expected_summary(vs, book, groups, insense):
    """The group lines of a book's summary, counted from the flat verses:
    each verse goes to the first group whose terms all occur."""
    tot = [[0, set()] for _ in groups]
    for b, ch, _, text in vs:
        if b != book:
            continue
        t = text.lower() if insense else text
        for g, terms in enumerate(groups):
            if all(x in t for x in terms):
                tot[g][0] += 1
                tot[g][1].add(ch)
                break
    lines = []
    for terms, (nv, chs) in zip(groups, tot):
        q = ", ".join('"%s"' % x for x in terms)
        if nv == 0:
            lines.append("%s - None found." % q)
        else:
            nc = len(chs)
            lines.append("Found %s in %d Chapter%s and %d Verse%s in the Book "
                         "of %s." % (q, nc, "s" if nc > 1 else "", nv,
                                     "s" if nv > 1 else "", NAMES[book]))
    return lines


def visible_lines(out):
    """The door output as the caller's screen rows show them: each line's
    text after its last CR (a chapter heading ends in CR and is
    overwritten)."""
    text = out.decode("latin-1").replace("\r\r\n", "\n")
    return [line.split("\r")[-1] for line in text.split("\n")]


def summaries(out):
    """Book name -> its summary's group lines, from the door output: the
    book name line, its verses, the row of ten blanks, the group lines up
    to an empty line."""
    res = {}
    book, group_lines = None, None
    for line in visible_lines(out):
        if group_lines is not None:
            if line == "":
                res[book] = group_lines
                group_lines = None
            else:
                group_lines.append(line)
        elif line in NAMES:
            book = line
        elif line == " " * 10 and book is not None:
            group_lines = []
    return res


def book_names_searched(out):
    """The book name lines, in order."""
    return [line for line in visible_lines(out) if line in NAMES]


def console_checks(f, vs):
    c = Console(["/EXPERT", "/PAGE_LENGTH=0"])
    f.check(c.shows("Your Command"), "console: the menu", "\n".join(c.rows()))
    title = c.rows()[:2]
    c.p.send("c\re\r")
    f.check(c.shows("Please Choose Books to Search:"), "console: book prompt")
    c.p.send("HEB\r")
    f.check(c.shows("Strings to Search (now case-insensitive):"),
            "console: the string prompt says case-insensitive")
    c.p.send("Faith\r")
    f.check(c.shows("End of Search.  Press [Enter] to Continue..."),
            "console: End of Search", "\n".join(c.rows()))
    rows = c.rows()
    f.eq(rows[0], "Searching for: Faith",
         "console: the first title row shows the expression as typed")
    f.eq(c.colour(1, 1, 15), {"brown"}, "console: 'Searching for: ' yellow")
    f.eq(c.colour(1, 16, 5), {"green"}, "console: the expression in green")
    want = expected_summary(vs, 57, [["faith"]], 1)[0]
    f.check(want in rows, "console: the found sentence, term lowered, on "
            "the screen", "\n".join(rows))
    c.p.send("\r")
    f.check(c.pump(lambda: c.rows()[:2] == title),
            "console: the next menu pass draws the title again")

    # 65 characters fill the row after "Searching for: " exactly.
    expr = "abcdefghijklm" * 5
    c.p.send("e\rOBAD\r" + expr + "\r")
    f.check(c.shows("End of Search."), "console: a 65-character search")
    f.eq(c.rows()[0], "Searching for: " + expr,
         "console: a 65-character expression fills the first title row")
    f.eq(c.rows()[1], title[1], "console: the second title row untouched")
    c.p.send("\r")
    c.close()


def main():
    f = Failures()
    vs = verses(BIBLE)

    # ---- E, ALL, case-insensitive, as typed with capitals ----
    d = tmpdir()
    out, rc = door(["/OUTPUT=T.OUT"] + OPTS,
                   "C\rE\rALL\rFaith&hope|CHARITY\r\rQ\r", cwd=d)
    f.eq(rc, 0, "whole-Bible search: exit status")
    with open(os.path.join(d, "T.OUT"), "rb") as fh:
        tr = fh.read().decode("latin-1")
    f.check("\nSearching for Faith&hope|CHARITY\n\n" in tr,
            "transcript header: the expression as typed")
    groups = [["faith", "hope"], ["charity"]]
    f.check("\n".join(expected_summary(vs, 45, groups, 1)) + "\n" in tr
            and '"Faith"' not in tr,
            "transcript summaries: the terms lowered, 1-Corinthians")
    f.check("13:13 And now abideth <faith>, <hope>, charity" in tr,
            "transcript: the verse with its marks")
    got = summaries(out)
    f.eq(len(got), 66, "whole-Bible search: one summary per book")
    bad = [NAMES[b] for b in range(66)
           if got.get(NAMES[b]) != expected_summary(vs, b, groups, 1)]
    f.eq(bad, [], "whole-Bible search: every book's tallies match the counts "
         "made from the book files")
    for name in ("Romans", "1-Corinthians", "Hebrews", "Genesis"):
        print("   %s: %s" % (name, " / ".join(got.get(name, ["(missing)"]))))
    text = out.decode("latin-1")
    # 1 Cor 13:13 goes to the first group: its terms are marked, charity not.
    f.check("13 And now abideth <faith>, <hope>, charity, these three;" in text,
            "first group's terms are framed, the second group's are not")
    f.check("<Charity> suffereth long" in text,
            "case-insensitive: the mark keeps the text's own capital")
    f.check('"CHARITY"' not in text and '"Faith"' not in text,
            "summary shows the terms lowered")
    end = text.find("End of Search.  Press [Enter] to Continue...")
    f.check(end >= 0 and "Your Command" in text[end:],
            "the search ends at the End of Search wait, then the menu")
    f.check(text.count("Can't find") == 0, "every book opened")
    f.check("Psalm 119\rPsalm 120\r" in text and "Chapter 150" not in text,
            "Psalms head their chapters with Psalm, overwritten when empty")

    # ---- N with 1..3: Matthew to Luke ----
    out, rc = door(OPTS, "N\r1..3\rtemptation\r\rQ\r")
    f.eq(book_names_searched(out), ["Matthew", "Mark", "Luke"],
         "N 1..3 searches Matthew, Mark and Luke")
    got = summaries(out)
    for b in (39, 40, 41):
        f.eq(got.get(NAMES[b]), expected_summary(vs, b, [["temptation"]], 0),
             "N 1..3: tallies of " + NAMES[b])

    # ---- O with OLD !PS: the Old Testament without Psalms ----
    out, rc = door(OPTS, "O\rOLD !PS\rSelah\r\rQ\r")
    want = [n for n in NAMES[:39] if n != "Psalms"]
    f.eq(book_names_searched(out), want, "O with OLD !PS leaves out Psalms")
    got = summaries(out)
    f.eq(got.get("Habakkuk"), expected_summary(vs, 34, [["Selah"]], 0),
         "O OLD !PS: Selah in Habakkuk")

    # ---- the transcript's search block, byte for byte ----
    d = tmpdir()
    out, rc = door(["/OUTPUT=T.OUT"] + OPTS,
                   "E\rTITUS,PHILE\rLord&faith|hope|xyzzy\r\rQ\r", cwd=d)
    with open(os.path.join(d, "T.OUT"), "rb") as fh:
        block = fh.read()
    masked = re.sub(rb"< \w{3} \d\d-\w{3}-\d{4} [ \d]\d:\d\d[ap]m >",
                    b"< TIME >", block)
    with open(FIXTURE, "rb") as fh:
        want = fh.read()
    f.eq(masked, want, "transcript holds the search block exactly")
    f.check(masked != block, "the time stamp was there to mask")

    # ---- N at More? abandons the search; the menu comes back ----
    out, rc = door(["/PAGE_LENGTH=5", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
                   "E\rALL\rLORD\rNQ\r")
    text = out.decode("latin-1")
    more = text.find("More? (Y,n,c) No")
    f.check(more >= 0, "the search pauses at More?")
    f.check("End of Search" not in text, "N abandons the search: no End of "
            "Search wait")
    f.check("Found " not in text, "N abandons the search: no summary")
    f.check(more >= 0 and "Your Command" in text[more:],
            "the menu comes back after N", text[more:more + 300])
    f.eq(rc, 0, "Q at the menu after the abandoned search ends the program")

    # ---- Ecclesiastes: spelled right in the list, and chosen by its full
    # name, a beginning of it, or ECCL ----
    want = expected_summary(vs, 20, [["vanity"]], 0)
    for answer in ("ECCLESIASTES", "Ecclesiastes", "ECCL", "eccles"):
        out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI"],
                       "E\r%s\rvanity\r\rQ\r" % answer)
        text = out.decode("latin-1")
        f.check(re.search(r"21\) Ecclesiastes\b", text) is not None
                and "Ecclesiates" not in text,
                "the novice book list names Ecclesiastes")
        f.eq(summaries(out), {"Ecclesiastes": want},
             "book answer %s searches Ecclesiastes" % answer)
        f.eq(rc, 0, "book answer %s: exit status" % answer)

    # ---- books that cannot be opened (only Ruth is there) ----
    d = tmpdir()
    empty = tmpdir()
    shutil.copy(os.path.join(BIBLE, "BOOK08.KJV"), empty)
    out, rc = door(["/OUTPUT=T.OUT"] + OPTS, "E\rGEN,REV\rlove\r\rQ\r",
                   cwd=d, bible=empty)
    text = out.decode("latin-1")
    f.check("Can't find [Book of Genesis]." in text
            and "Can't find [Book of Revelation]." in text,
            "each book that cannot be opened is reported")
    f.check("End of Search.  Press [Enter] to Continue..." in text,
            "the End of Search wait comes even so")
    f.check("Found" not in text and "None found" not in text,
            "no summary for a book that was not opened")
    with open(os.path.join(d, "T.OUT"), "rb") as fh:
        block = fh.read()
    f.check(re.fullmatch(rb"\n\n\*{20}< [^\n]+ >\*{20}\nSearching for love\n\n",
                         block) is not None,
            "transcript holds only the header lines", block)

    console_checks(f, vs)
    f.done()


if __name__ == "__main__":
    main()
