"""keld-mkbooks end to end: converts the installed KJV and WEB modules into
temporary directories and checks every file against the book file layout
(chapter index, records in order, 7-bit text of 1 to 1023 bytes), the
counts of the KJV, the tool's own report, texts where the markup needs
care, and the failures: a missing module, and WEB's verses without text
unless --skip-empty is given."""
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


def check_layout(f, d, label):
    """Reads all 66 files; returns {(book, ch, v): text} and the counts."""
    texts, chapters, nbytes = {}, 0, 0
    files = sorted(x for x in os.listdir(d) if not x.startswith("."))
    f.eq(files, ["BOOK%02d.KJV" % n for n in range(1, 67)] + ["SOURCE.KJV"],
         label + ": exactly the 66 book files and the source file")
    bad = []
    for n in range(1, 67):
        with open(os.path.join(d, "BOOK%02d.KJV" % n), "rb") as fh:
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
            if any(b >= 128 for b in text):
                bad.append((n, ch, vs, "byte over 127"))
            if (ch, vs) <= last or ch > numchaps:
                bad.append((n, ch, vs, "order"))
            t = text.decode("ascii", "replace")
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


def check_source(f, d, label, module):
    """SOURCE.KJV in d names the module and gives its .conf file's
    version, date and licence."""
    with open("/usr/share/sword/mods.d/%s.conf" % module,
              encoding="utf-8", errors="replace") as r:
        conf = dict(re.findall(r"^(\w+)=(.*)$", r.read(), re.M))
    with open(os.path.join(d, "SOURCE.KJV")) as r:
        got = dict(re.findall(r"^(\w+): (.*)$", r.read(), re.M))
    f.eq(got, {"Module": module, "Abbreviation": label,
               "Description": conf.get("Description"),
               "Version": conf.get("Version"),
               "Date": conf.get("SwordVersionDate"),
               "DistributionLicense": conf.get("DistributionLicense")},
         label + ": the source file")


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
        f.eq(sorted(os.listdir(kjv)), ["BOOK%02d.KJV" % n for n in
                                       range(1, 67)] + ["SOURCE.KJV"],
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

        rc, out, err = run("--module", "NOSUCHMODULE", os.path.join(top, "x"))
        f.check(rc != 0 and "NOSUCHMODULE" in err, "missing module: message",
                err)
        rc, _, err = run()
        f.check(rc != 0 and "usage" in err, "no directory: usage")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    f.done()


if __name__ == "__main__":
    main()
