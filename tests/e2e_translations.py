"""Other translations end to end, on the book files the build made from
Debian's SWORD modules (KJV, WEB, the Reina-Valera 1909 as RV): John 3:16
and Psalm 23 from keld -r -t all against diatheke's text of the same
verses, letters intact; one-shot searches in one translation and in a
list, --json, and RV's counts with and without case against grep -c and
grep -ic; the tag refused when it is not installed; the door's T command
(the list with the full names, the help at its prompt, Esc, an unknown
tag), /TRANSLATION, and the headings, summaries and transcript headers
that name a translation other than the KJV; the door's character sets
(a search typed with ñ, the verses and summaries in CP437, UTF-8 and
ASCII, the transcript in UTF-8); the console in a UTF-8 and a C locale;
the same bytes as where the KJV alone is installed but for the T row, and
no T row there."""
import os
import re
import shutil
import subprocess

from keldrun import (BIBLE_ALL, KELD, Failures, need_books,
                     read_transcript, records, strip_ansi, tmpdir)
from keldrun import BIBLE as KJV_ONLY
from keldrun import door as door_in

BIBLE = BIBLE_ALL
need_books(BIBLE)


def door(args, keys=b"", cwd=None, bible=BIBLE):
    return door_in(args, keys, cwd=cwd, bible=bible)

MODULES = {"KJV": "engKJV2006eb", "RV": "spaRV1909eb", "WEB": "engWEB2015eb"}
INSTALLED = sorted(n[7:] for n in os.listdir(BIBLE) if n.startswith("BOOK01."))
DOOR = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI"]


def oneshot(*args, env=None):
    e = dict(os.environ, BIBLE=BIBLE)
    e.pop("NO_COLOR", None)
    if env:
        e.update(env)
    p = subprocess.run([KELD] + list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def diatheke(module, ref):
    """diatheke's plain text of one verse, without blanks: its plain text
    joins the words around a note it leaves out, and keeps curly quotes
    (the book files have ASCII ones)."""
    p = subprocess.run(["diatheke", "-b", module, "-f", "plain", "-k", ref],
                       stdout=subprocess.PIPE, timeout=60)
    text = p.stdout.decode("utf-8").replace("(%s)" % module, "")
    m = re.search(r"\d+:\d+: (.*)", text, re.S)
    body = (m.group(1) if m else "").split("\n\n")[0]
    for a, b in (("\u2018", "'"), ("\u2019", "'"), ("\u201c", '"'),
                 ("\u201d", '"'), ("\u2014", "--"), ("\u00b6", "")):
        body = body.replace(a, b)
    return "".join(body.split())


def main():
    f = Failures()
    f.check(all(t in INSTALLED for t in MODULES),
            "the build made KJV, RV and WEB", INSTALLED)

    # ---- keld -r -t all against diatheke ----
    rc, out, err = oneshot("-r", "John 3:16; Ps 23", "-t", "all")
    f.eq((rc, err), (0, ""), "-r -t all: status 0, nothing on stderr")
    lines = out.splitlines()
    got = {}
    for line in lines:
        m = re.match(r"(\w+) (\d+):(\d+) \((\w+)\) (.*)$", line)
        f.check(m is not None, "-r -t all: 'Book c:v (TAG) text'", line)
        if m:
            got[(m.group(4), m.group(1), int(m.group(3)))] = m.group(5)
    order = [re.match(r".*? \((\w+)\) ", l).group(1) for l in lines]
    f.eq(sorted(set(order), key=order.index), ["KJV", "RV", "WEB"],
         "-r -t all: the KJV first, then the others by tag")
    for tag, module in MODULES.items():
        for book, ref, v in [("John", "John 3:16", 16)] + [
                ("Psalms", "Psalms 23:%d" % n, n) for n in range(1, 7)]:
            text = got.get((tag, book, v), "")
            f.eq(text.replace(" ", ""), diatheke(module, ref),
                 "%s %s: diatheke's letters" % (tag, ref))
    f.check("amó Dios al mundo" in got.get(("RV", "John", 16), ""),
            "RV John 3:16 in UTF-8, accents kept")

    # one translation: no tag on the lines
    rc, out, _ = oneshot("-r", "Jn 3:16", "-t", "rv")
    f.check(rc == 0 and out.startswith("John 3:16 Porque de tal manera"),
            "-t rv: the RV's line, no tag", out)
    rc, out, _ = oneshot("-r", "Jn 3:16", "--translation=KJV,WEB")
    f.eq([l.split(" For ")[0] for l in out.splitlines()],
         ["John 3:16 (KJV)", "John 3:16 (WEB)"], "--translation=KJV,WEB")
    # --json: "translation" where the run names one other than the KJV
    import json
    rc, out, _ = oneshot("-r", "Jn 3:16", "-t", "rv,web", "--json")
    objs = [json.loads(l) for l in out.splitlines()]
    f.eq([(o.get("translation"), o["text"][:6]) for o in objs],
         [("RV", "Porque"), ("WEB", "For Go")], "--json -t rv,web")
    rc, out, _ = oneshot("-r", "Jn 3:16", "--json")
    f.check("translation" not in json.loads(out),
            "--json of the KJV alone: no translation field", out)
    # a search in a list: each translation's matches, its own total
    rc, out, _ = oneshot("-s", "world", "-b", "John", "-t", "web,kjv", "-c")
    totals = [l for l in out.splitlines() if l.startswith("Total")]
    f.check(len(totals) == 2 and totals[0].startswith("Total (WEB): ") and
            totals[1].startswith("Total: "), "-c -t web,kjv: two totals",
            totals)
    f.check("in the Book of John (WEB)." in out and
            "in the Book of John." in out, "-c: the summaries name WEB", out)
    # RV searched with and without case against grep -c and grep -ic over
    # a one-verse-a-line UTF-8 text of its book files; senor (no tilde)
    # is another word, as for grep
    d0 = tmpdir()
    try:
        flat = os.path.join(d0, "rv.txt")
        with open(flat, "wb") as w:
            for b in range(66):
                for _, _, text in records(BIBLE, b, "RV"):
                    w.write(text + b"\n")
        genv = dict(os.environ, LC_ALL="C.UTF-8")
        for term in ["señor", "Señor", "SEÑOR", "JEHOVÁ", "ángel", "senor",
                     "¿Quién"]:
            for flag in ([], ["-i"]):
                g = subprocess.run(["grep", "-c"] + flag + [term, flat],
                                   stdout=subprocess.PIPE, env=genv)
                want = int(g.stdout)
                rc, out, _ = oneshot("-s", term, "-t", "RV", "-c", *flag)
                m = re.search(r"Total \(RV\): .* (\d+) Verses? in", out)
                got = int(m.group(1)) if m else 0
                f.eq(got, want, "RV -s %s %s: grep -c%s's count"
                     % (" ".join(flag), term, "i" if flag else ""))
    finally:
        shutil.rmtree(d0, ignore_errors=True)

    # the same run without a translation: the KJV's bytes
    rc1, kjv, _ = oneshot("-s", "world", "-b", "John", "-c")
    rc2, kjv_t, _ = oneshot("-s", "world", "-b", "John", "-c", "-t", "KJV")
    f.eq(kjv_t, kjv, "-t KJV: the same output as without -t")

    for args, message in [
            (["-t", "XYZ"], "no translation 'XYZ' is installed"),
            (["-t", "KJV,NO"], "no translation 'NO' is installed"),
            (["-t", "TOOLONG"], "--translation takes a tag")]:
        rc, out, err = oneshot("-r", "Jn 3:16", *args)
        f.check(rc == 2 and out == "" and message in err,
                "%s: status 2, the message" % " ".join(args), err)

    # ---- the door ----
    d = tmpdir()
    try:
        keys = (b"T\r?RV\rB\rJOHN\r3:16\r\r"
                b"E\rJOHN\rmundo\r\rQ\r")
        out, rc = door(DOOR + ["/OUTPUT=T.OUT"], keys, cwd=d)
        text = strip_ansi(out).decode("utf-8", "replace").replace("\r", "")
        f.eq(rc, 0, "door T: status 0")
        f.check("T)ranslation (Now KJV)" in text and
                "T)ranslation (Now RV)" in text,
                "door: the T row before and after", text[:2000])
        for tag, name in [("KJV", "King James Version"),
                          ("RV", "Reina Valera 1909"),
                          ("WEB", "World English Bible")]:
            f.check(re.search(r"\n  %s +%s" % (tag, name), text),
                    "T lists %s with its full name" % tag)
        f.check("Translation\x1b" in out.decode("latin-1") or
                "the Bible text that searches and readings use" in text,
                "? at the T prompt: its help section")
        f.check("John (RV)\nChapter 3\n16 Porque de tal manera" in text,
                "the reading's heading names RV", text[-3000:])
        f.check("in the Book of John (RV)." in text,
                "the search's summary names RV")
        t = read_transcript(d).decode("utf-8")
        f.check("\nJohn (RV)\n" in t, "transcript: the reading header "
                "names RV", t[:600])
        f.check("Searching for mundo (RV)" in t,
                "transcript: the search header names RV", t)
        f.check("unigénito" in t, "transcript: UTF-8 letters")

        for keys, what in [(b"T\r\x1b\rQ\r", "Esc"), (b"T\r\rQ\r", "Enter")]:
            out, rc = door(DOOR, keys)
            text = strip_ansi(out).decode("utf-8", "replace")
            rows = re.findall(r"T\)ranslation \(Now (\w+)\)", text)
            f.check(rc == 0 and len(rows) >= 2 and set(rows) == {"KJV"},
                    "T then %s: nothing changes" % what, rows)
        out, rc = door(DOOR, b"T\rXYZ\rWEB\rQ\r")
        text = strip_ansi(out).decode("utf-8", "replace")
        f.check("No translation XYZ is installed." in text and
                "T)ranslation (Now WEB)" in text,
                "T: an unknown tag is said, the prompt asked again")
        out, rc = door(DOOR + ["/EXPERT"], b"Q\r")
        f.check(b"P,T," in strip_ansi(out), "expert menu: T listed")

        out, rc = door(DOOR + ["/TRANSLATION=web"], b"Q\r")
        f.check(rc == 0 and b"T)ranslation (Now WEB)" in strip_ansi(out),
                "/TRANSLATION=web")
        out, rc = door(DOOR + ["/TRANSLATION=XYZ"], b"Q\r")
        f.check(rc == 1 and b"no translation 'XYZ' is installed"
                in out, "/TRANSLATION=XYZ: the message, status 1", out)

        # never choosing: the same bytes, on the line and in the
        # transcript, as where the KJV alone is installed, but for the T row
        # (and T in the expert menu's list)
        session = b"E\rGEN\rlight&dark\rB\rPS\r23:1\rX\rC\rQ\r"
        for colour in (["/NOANSI"], ["/ANSI"]):
            runs = []
            for which, bible in (("all", BIBLE), ("kjv", KJV_ONLY)):
                wd = os.path.join(d, which + colour[0][1:])
                os.mkdir(wd)
                out, rc = door_in(["/PAGE_LENGTH=0", "/NOCONSOLE"] + colour +
                                  ["/OUTPUT=T.OUT"], session, cwd=wd,
                                  bible=bible)
                runs.append((out, rc, read_transcript(wd)))
            (a, ra, ta), (k, rk, tk) = runs
            f.check(b"         T)ranslation (Now KJV)\r\r\n" in strip_ansi(a),
                    "%s: the T row is there" % colour[0])
            strip = re.compile(rb"[^\n]*ranslation[^\n]*\(Now[^\n]*KJV"
                               rb"[^\n]*\n|(\x1b\[32m)?T(\x1b\[[0-9;]*m)*,")
            f.eq(strip.sub(b"", a), strip.sub(b"", k),
                 "%s: the door's bytes but for the T row" % colour[0])
            f.eq((ra, ta), (rk, tk), "%s: status and transcript the same"
                 % colour[0])

        # the door's character sets: the search typed in the caller's set,
        # the verses and the summary in it, the transcript in UTF-8
        rc, want, _ = oneshot("-s", "señor", "-b", "John", "-t", "RV", "-c")
        want_n = int(re.search(r"(\d+) Verses? in", want).group(1))
        for cs, typed, n_bytes, o_bytes in [
                ("cp437", b"se\xa4or", b"\xa4", b"am\xa2 Dios"),
                ("utf8", b"se\xc3\xb1or", b"\xc3\xb1", b"am\xc3\xb3 Dios"),
                ("ascii", b"se\xa4or", b"n", b"amo Dios")]:
            wd = os.path.join(d, "cs-" + cs)
            os.mkdir(wd)
            out, rc = door(["--charset=" + cs] + DOOR +
                           ["/TRANSLATION=RV", "/OUTPUT=T.OUT"],
                           b"E\rJOHN\r" + typed +
                           b"\r\rB\rJOHN\r3:16\r\rQ\r",
                           cwd=wd)
            plain = strip_ansi(out)
            f.check(b'Found "se' + n_bytes + b'or" in ' in plain and
                    ("and %d Verses in the Book of John (RV)." % want_n)
                    .encode() in plain,
                    "%s: the search typed in the set, its summary" % cs,
                    plain[-600:])
            f.check(o_bytes in plain, "%s: the verse in the set" % cs)
            f.check(all(b < 128 for b in plain) if cs == "ascii" else True,
                    "ascii: nothing from 128 on")
            t = read_transcript(wd)
            f.check("Searching for señor (RV)".encode() in t and
                    "amó Dios".encode() in t,
                    "%s: the transcript in UTF-8" % cs, t[:300])

        # the console: the RV's letters in a UTF-8 locale, ASCII stand-ins
        # in the C locale
        from ptyscreen import Console
        for lang, want in (("C.UTF-8", "escribir. Amén."),
                           ("C", "escribir. Amen.")):
            c = Console(["/TRANSLATION=RV", "/PAGE_LENGTH=0"],
                        extra={"BIBLE": BIBLE, "LANG": lang})
            c.shows("Your Command")
            c.send("B\rJOHN\r21:25\r")
            f.check(c.shows(want), "console in %s: %r" % (lang, want),
                    "\n".join(c.rows())[-800:])
            c.send("\r")
            c.shows("Your Command")
            c.send("Q\r")
            c.finish()

        # a parallel reading of a chapter whose verse counts differ: Numbers
        # 12 has 16 verses in the KJV, 15 in the RV (its 13:1 is the KJV's
        # 12:16); each verse followed by the other's, the lacking one said
        kjv12 = [t for c, v, t in records(BIBLE, 3) if c == 12]
        rv12 = [t for c, v, t in records(BIBLE, 3, "RV") if c == 12]
        f.eq((len(kjv12), len(rv12)), (16, 15), "Numbers 12: 16 and 15")
        for opts, keys, first, second in [
                (["/PARALLEL=RV"], b"B\rNUM\r12:14\r\r\rQ\r", "KJV", "RV"),
                ([], b"T\rRV,KJV\rB\rNUM\r12:14\r\r\rQ\r", "RV", "KJV")]:
            out, rc = door(["--charset=utf8"] + DOOR + opts, keys)
            text = strip_ansi(out).decode("utf-8").replace("\r", "")
            body = text.split("Chapter 12\n", 1)[-1].split("Chapter 13")[0]
            got = [re.sub(r"^\s+", "", l) for l in body.splitlines()
                   if re.match(r"(    \(\w+\) )?\d+ ", l)]
            want = ["14 ", "(%s) 14 " % second, "15 ", "(%s) 15 " % second]
            want += (["16 And afterward", "(RV) 16 missing"]
                     if first == "KJV" else
                     ["16 missing in the RV", "(KJV) 16 And afterward"])
            f.eq([g[:len(w)] for g, w in zip(got, want)], want,
                 "parallel %s beside %s: Numbers 12:14-16" % (second, first))
            f.eq(len(got), len(want), "parallel %s: no other verse lines"
                 % second)
        out, rc = door(DOOR + ["/PARALLEL=RV"], b"Q\r")
        f.check(b"T)ranslation (Now KJV,RV)" in strip_ansi(out),
                "/PARALLEL=RV: the T row names both")

        # only the KJV installed: no T row, T refused
        kjv = os.path.join(d, "kjv")
        os.mkdir(kjv)
        for n in os.listdir(BIBLE):
            if n.endswith(".KJV") or n == "KELD.HLP":
                os.symlink(os.path.join(BIBLE, n), os.path.join(kjv, n))
        out, rc = door(DOOR, b"T\rQ\r", bible=kjv)
        f.check(rc == 0 and b"ranslation" not in out,
                "KJV alone: no T row, T refused", out[-400:])
    finally:
        shutil.rmtree(d, ignore_errors=True)
    f.done()


if __name__ == "__main__":
    main()
