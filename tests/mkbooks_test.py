"""keld-mkbooks end to end: converts the installed KJV, WEB and Reina-Valera
modules into temporary directories and checks every file against the book
file layout (chapter index, records in order, text of 1 to 1023 bytes,
7-bit for the KJV and WEB, UTF-8 for RV), the counts of the KJV, the
tool's own report, the description files, texts where the markup needs
care, verses against diatheke's text of them, and the failures: a missing
module, one that is not a Bible, one that lacks books, a bad tag, and
WEB's verses without text unless --skip-empty is given."""
import os
import re
import shutil
import struct
import subprocess
import tempfile

from keldrun import Failures

TOOL = os.environ.get("KELD_MKBOOKS", os.path.join(
    os.path.dirname(__file__), "..", "build", "keld-mkbooks"))


def run(*args):
    p = subprocess.run([TOOL] + list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def check_layout(f, d, label, tag="KJV", utf8=False):
    """Reads all 66 files; returns {(book, ch, v): text} and the counts."""
    texts, chapters, nbytes = {}, 0, 0
    files = sorted(x for x in os.listdir(d) if not x.startswith("."))
    f.eq(files, ["ABOUT." + tag] + ["BOOK%02d.%s" % (n, tag)
                                    for n in range(1, 67)] +
         ["SOURCE." + tag],
         label + ": exactly the 66 book files, the description and source "
         "files")
    bad = []
    for n in range(1, 67):
        with open(os.path.join(d, "BOOK%02d.%s" % (n, tag)), "rb") as fh:
            data = fh.read()
        (numchaps,) = struct.unpack_from("<h", data, 0)
        if not 1 <= numchaps <= 150:
            bad.append((n, "numchaps", numchaps))
            continue
        chapters += numchaps
        loc = struct.unpack_from("<%di" % numchaps, data, 2)
        if loc[0] != 2 + 4 * numchaps:
            bad.append((n, "first chaploc", loc[0]))
        pos, last = 2 + 4 * numchaps, (0, 0)
        starts = {}
        while pos < len(data):
            if pos + 6 > len(data):
                bad.append((n, "header cut", pos))
                break
            ch, vs, size, _ = struct.unpack_from("<BBHH", data, pos)
            starts.setdefault(ch, pos)
            text = data[pos + 6:pos + 6 + size]
            if not 1 <= size <= 1023 or len(text) != size:
                bad.append((n, ch, vs, "size", size))
            if not utf8 and any(b >= 128 for b in text):
                bad.append((n, ch, vs, "byte over 127"))
            try:
                text.decode("utf-8")
            except UnicodeDecodeError:
                bad.append((n, ch, vs, "not UTF-8"))
            if (ch, vs) <= last or ch > numchaps:
                bad.append((n, ch, vs, "order"))
            t = text.decode("utf-8", "replace")
            if t != t.strip() or "  " in t:
                bad.append((n, ch, vs, "blanks"))
            last = (ch, vs)
            texts[(n, ch, vs)] = t
            nbytes += size
            pos += 6 + size
        for c in range(1, numchaps + 1):
            if c in starts and loc[c - 1] != starts[c]:
                bad.append((n, c, "chaploc", loc[c - 1], starts[c]))
    f.eq(bad[:5], [], label + ": every file keeps the layout")
    return texts, chapters, nbytes


def check_source(f, d, label, module, tag="KJV", abbrev=None):
    """SOURCE.TAG in d names the module and gives its .conf file's
    version, date and licence; ABOUT.TAG its full name and language."""
    with open("/usr/share/sword/mods.d/%s.conf" % module,
              encoding="utf-8", errors="replace") as r:
        conf = dict(re.findall(r"^(\w+)=(.*)$", r.read(), re.M))
    with open(os.path.join(d, "ABOUT." + tag), encoding="utf-8") as r:
        about = dict(re.findall(r"^(\w+): (.*)$", r.read(), re.M))
    f.eq({k: about.get(k) for k in ("Tag", "Name", "Language")},
         {"Tag": tag, "Name": conf.get("Description"),
          "Language": conf.get("Lang")}, label + ": the description file")
    with open(os.path.join(d, "SOURCE." + tag)) as r:
        got = dict(re.findall(r"^(\w+): (.*)$", r.read(), re.M))
    f.eq(got, {"Module": module, "Abbreviation": abbrev or label,
               "Description": conf.get("Description"),
               "Version": conf.get("Version"),
               "Date": conf.get("SwordVersionDate"),
               "DistributionLicense": conf.get("DistributionLicense")},
         label + ": the source file")


# Verses compared with diatheke's plain text of them: (book number, OSIS
# reference).
PEER = [(43, "John 3:16"), (19, "Psalms 23:1"), (19, "Psalms 23:4"),
        (19, "Psalms 23:6"), (1, "Genesis 1:1")]


def diatheke(module, ref):
    """diatheke's plain text of one verse, its blanks made single."""
    p = subprocess.run(["diatheke", "-b", module, "-f", "plain", "-k", ref],
                       stdout=subprocess.PIPE, timeout=60)
    text = p.stdout.decode("utf-8")
    text = text.replace("(%s)" % module, "")
    m = re.search(r"\d+:\d+: (.*)", text, re.S)
    body = m.group(1) if m else ""
    # The psalm titles diatheke puts before the next verse are left out.
    body = body.split("\n\n")[0]
    return " ".join(body.split())


def ascii_quotes(t):
    return (t.replace("\u2018", "'").replace("\u2019", "'")
            .replace("\u201c", '"').replace("\u201d", '"')
            .replace("\u2014", "--"))


def check_peer(f, texts, module, label):
    """Each verse of PEER holds diatheke's letters in diatheke's order
    (compared without blanks: diatheke's plain text joins the words around
    a note it leaves out)."""
    for book, ref in PEER:
        ch, v = ref.split()[-1].split(":")
        want = ascii_quotes(diatheke(module, ref))
        f.check(want != "", "%s %s: diatheke gives it" % (label, ref))
        got = texts.get((book, int(ch), int(v)), "")
        f.eq(got.replace(" ", ""), want.replace(" ", ""),
             "%s %s: the text diatheke gives" % (label, ref))


def tiny_modules(top):
    """A SWORD directory with a two-verse Bible (Genesis 1:1 and 1:2, made
    by imp2vs) and a word list that is not a Bible text."""
    root = os.path.join(top, "sword")
    data = os.path.join(root, "modules", "texts", "rawtext", "tiny")
    os.makedirs(data)
    os.makedirs(os.path.join(root, "mods.d"))
    src = os.path.join(top, "tiny.txt")
    with open(src, "w") as w:
        w.write("$$$Gen 1:1\nIn the beginning.\n$$$Gen 1:2\nAnd the earth.\n")
    subprocess.run(["imp2vs", src, "-o", data + "/"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(root, "mods.d", "tiny.conf"), "w") as w:
        w.write("[Tiny]\nDataPath=./modules/texts/rawtext/tiny/\n"
                "ModDrv=RawText\nSourceType=Plain\nEncoding=UTF-8\n"
                "Description=Two verses\n")
    with open(os.path.join(root, "mods.d", "words.conf"), "w") as w:
        w.write("[Words]\nDataPath=./modules/lexdict/rawld/words/words\n"
                "ModDrv=RawLD\nEncoding=UTF-8\nDescription=A word list\n")
    return root


def check_failures(f, top):
    """Each failure: a clear message, status 1 (2 for a bad command line),
    and no set of files left in the directory."""
    env = dict(os.environ, SWORD_PATH=tiny_modules(top))
    cases = [
        (["--module", "Tiny", "--tag", "TNY"], 1, "Tiny has no book Exod"),
        (["--module", "Words", "--tag", "W"], 1, '"Words" is not a Bible'),
        (["--module", "Gone", "--tag", "G"], 1, 'no SWORD module "Gone"'),
        (["--module", "Tiny", "--tag", "TOOLONG"], 2, "one to three"),
        (["--module", "Tiny", "--tag", "A-B"], 2, "one to three"),
    ]
    for args, status, message in cases:
        out = os.path.join(top, "fail")
        p = subprocess.run([TOOL] + args + [out], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60, env=env)
        err = p.stderr.decode()
        f.check(p.returncode == status and message in err,
                "%s: status %d, message" % (" ".join(args), status), err)
        left = os.listdir(out) if os.path.isdir(out) else []
        f.eq(left, [], "%s: nothing left in the directory" % " ".join(args))


def main():
    f = Failures()
    top = tempfile.mkdtemp(prefix="keld-mkbooks-")
    try:
        kjv = os.path.join(top, "kjv")
        rc, out, err = run("--module", "KJV", kjv)
        f.eq(rc, 0, "KJV: exit status")
        f.eq(err, "", "KJV: no warning")
        texts, chapters, nbytes = check_layout(f, kjv, "KJV")
        f.eq(chapters, 1189, "KJV: 1,189 chapters")
        f.eq(len(texts), 31102, "KJV: 31,102 verses")
        m = re.search(r"(\d+) books, (\d+) chapters, (\d+) verses, (\d+) "
                      r"text bytes, (\d+) characters replaced", out)
        f.check(m is not None, "KJV: the report line", out)
        if m:
            f.eq([int(x) for x in m.groups()[:4]],
                 [66, 1189, 31102, nbytes], "KJV: the report's figures")
        spots = {
            (1, 1, 1): "In the beginning God created the heaven and the "
                       "earth.",
            (1, 2, 4): "These are the generations of the heavens and of the "
                       "earth when they were created, in the day that the "
                       "LORD God made the earth and the heavens,",
            (2, 32, 32): "Yet now, if thou wilt forgive their sin--; and if "
                         "not, blot me, I pray thee, out of thy book which "
                         "thou hast written.",
            (4, 23, 15): "And he said unto Balak, Stand here by thy burnt "
                         "offering, while I meet the LORD yonder.",
            (19, 3, 1): "LORD, how are they increased that trouble me! many "
                        "are they that rise up against me.",
            (19, 119, 9): "Wherewithal shall a young man cleanse his way? by "
                          "taking heed thereto according to thy word.",
            (43, 3, 16): "For God so loved the world, that he gave his only "
                         "begotten Son, that whosoever believeth in him "
                         "should not perish, but have everlasting life.",
            (45, 16, 27): "To God only wise, be glory through Jesus Christ "
                          "for ever. Amen.",
            (44, 8, 37): "And Philip said, If thou believest with all thine "
                         "heart, thou mayest. And he answered and said, I "
                         "believe that Jesus Christ is the Son of God.",
        }
        for key, want in spots.items():
            f.eq(texts.get(key), want, "KJV %d %d:%d" % key)
        f.check("JAH" in texts.get((19, 68, 4), ""), "KJV Ps 68:4: JAH")
        f.check("the LORD's passover" in texts.get((2, 12, 11), ""),
                "KJV Ex 12:11: LORD's keeps its small s")
        f.check(not any("Lord" in texts[k] for k in
                        [(4, 23, 15), (5, 33, 12), (9, 3, 17)]),
                "KJV: no divine name left as Lord")
        f.check(not any("\\" in t or "<" in t or ">" in t
                        for t in texts.values()), "KJV: no markup left")
        f.check(sum(t.count("ae") + t.count("Ae") for t in texts.values())
                >= 96, "KJV: ae ligatures spelt out")

        check_source(f, kjv, "KJV", "engKJV2006eb")

        # A second run over the same directory replaces the set in place.
        rc, _, _ = run("--module", "KJV", kjv)
        f.eq(rc, 0, "KJV again: exit status")
        f.eq(sorted(os.listdir(kjv)), ["ABOUT.KJV"] + ["BOOK%02d.KJV" % n for n
                                                     in range(1, 67)] +
             ["SOURCE.KJV"],
             "KJV again: no leftovers")

        web = os.path.join(top, "web")
        rc, out, err = run("--module", "WEB", web)
        f.check(rc != 0 and "WEB Luke 17:36 has no text" in err
                and not os.path.exists(web), "WEB: an empty verse is an error",
                err)
        rc, out, err = run("--module", "WEB", "--skip-empty", web)
        f.eq(rc, 0, "WEB --skip-empty: exit status")
        texts, chapters, nbytes = check_layout(f, web, "WEB")
        f.check(31000 < len(texts) < 31102, "WEB: verse count", len(texts))
        f.check("Luke 17:36;" in out, "WEB: the verses left out are named")
        f.eq(texts.get((1, 1, 1)), "In the beginning, God created the heavens "
             "and the earth.", "WEB Gen 1:1")
        f.check(texts.get((43, 3, 16), "").startswith("For God so loved the "
                                                      "world,"),
                "WEB John 3:16")
        f.check(texts.get((66, 22, 21), "").endswith("Amen."),
                "WEB Rev 22:21: no glossary after it")
        check_source(f, web, "WEB", "engWEB2015eb")
        f.check(all(t.isascii() for t in texts.values()),
                "WEB: its text is ASCII")
        check_peer(f, texts, "engWEB2015eb", "WEB")

        rv = os.path.join(top, "rv")
        rc, out, err = run("--module", "RV1909", "--tag", "rv",
                           "--skip-empty", rv)
        f.eq((rc, err), (0, ""), "RV: exit status, no warning")
        texts, chapters, nbytes = check_layout(f, rv, "RV", "RV", True)
        f.check("as RV in UTF-8" in out, "RV: the report says UTF-8", out)
        check_source(f, rv, "RV", "spaRV1909eb", "RV", "RV1909")
        every = "".join(texts.values())
        f.eq(sorted(c for c in set(every) if not c.isascii() and
                    c in "áéíóúñÑ¿¡ü"), sorted("áéíóúñÑ¿¡ü"),
             "RV: accented letters, ñ, ¿ and ¡ kept")
        f.check("?" not in every.replace("?", "") and
                "\ufffd" not in every, "RV: nothing replaced by ? or U+FFFD")
        f.check("Señor" in every and "SEÑOR" not in every.lower(),
                "RV: Señor as the module spells it")
        check_peer(f, texts, "spaRV1909eb", "RV")

        check_failures(f, top)

        rc, out, err = run("--module", "NOSUCHMODULE", os.path.join(top, "x"))
        f.check(rc == 1 and "NOSUCHMODULE" in err and
                not os.path.exists(os.path.join(top, "x")),
                "missing module: message, status 1, nothing written", err)
        rc, _, err = run()
        f.check(rc != 0 and "usage" in err, "no directory: usage")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    f.done()


if __name__ == "__main__":
    main()
