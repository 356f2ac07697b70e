"""cmake --install into a temporary prefix: the programs, the book files and
their source file, the help file, both manual pages (without a warning
from man), the README, licence and changelog, and the completion for bash,
zsh and fish land where they should, and the installed
keld, with BIBLE pointing at the installed data, without BIBLE started in
that directory or in another, or through a one-line wrapper, finds its
books and its help; where it finds not one book file it says where it
looked and ends with status 1, on the console and as a door. Then the
uninstall target takes back exactly what an install wrote: into a fresh
prefix, into one that already held directories and files of its own, and
under DESTDIR."""
import filecmp
import os
import shutil
import stat
import subprocess

from keldrun import KELD, SRC, Failures, door, tmpdir
import keldrun
from ptyscreen import Console

BUILD = os.environ.get("KELD_BUILD_DIR", os.path.dirname(os.path.abspath(KELD)))
CMAKE = shutil.which("cmake") or "cmake"
CRLF = b"\r\r\n"

f = Failures()
prefix = tmpdir()
elsewhere = tmpdir()  # an empty current directory
try:
    p = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    f.eq(p.returncode, 0, "cmake --install exits 0")
    if p.returncode:
        print(p.stdout.decode(errors="replace")[-2000:])

    share = os.path.join(prefix, "share", "keld")
    keld = os.path.join(prefix, "bin", "keld")
    f.check(os.access(keld, os.X_OK), "bin/keld is installed and executable")
    if os.path.exists(os.path.join(BUILD, "keld-mkbooks")):
        mkbooks = os.path.join(prefix, "bin", "keld-mkbooks")
        f.check(os.access(mkbooks, os.X_OK),
                "bin/keld-mkbooks is installed")
    hlp = os.path.join(share, "KELD.HLP")
    f.check(os.path.exists(hlp) and
            filecmp.cmp(hlp, os.path.join(SRC, "data", "KELD.HLP"), False),
            "share/keld/KELD.HLP is the shipped help file")
    books = sorted(n for n in os.listdir(share) if n.startswith("BOOK")) \
        if os.path.isdir(share) else []
    built = sorted(n[7:] for n in os.listdir(os.path.join(BUILD, "bible"))
                   if n.startswith("BOOK01."))
    f.check("KJV" in built, "the build made the KJV", built)
    f.eq(books, sorted("BOOK%02d.%s" % (i, t) for t in built
                       for i in range(1, 67)),
         "share/keld holds the 66 book files of each translation built")
    if os.path.exists(os.path.join(BUILD, "bible", "SOURCE.KJV")):
        f.check(filecmp.cmp(os.path.join(share, "SOURCE.KJV"),
                            os.path.join(BUILD, "bible", "SOURCE.KJV"), False),
                "share/keld/SOURCE.KJV is the build's")
    # rows: the page, a word its text holds
    for page, word in (("keld.1", b"BIBLE"), ("keld-mkbooks.1", b"SWORD")):
        man = os.path.join(prefix, "share", "man", "man1", page)
        f.check(os.path.exists(man), "share/man/man1/%s is installed" % page)
        if shutil.which("groff") and os.path.exists(man):
            g = subprocess.run(["groff", "-ww", "-man", "-Tutf8", man],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            f.check(g.returncode == 0 and not g.stderr and word in g.stdout,
                    "%s renders without warnings" % page, g.stderr)
        if shutil.which("man") and os.path.exists(man):
            g = subprocess.run(["man", "--warnings", "-l", man],
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            f.eq((g.returncode, g.stderr), (0, b""),
                 "man --warnings %s: no output" % page)
    for name in ("README.md", "LICENSE", "CHANGELOG"):
        f.check(filecmp.cmp(os.path.join(prefix, "share", "doc", "keld", name),
                            os.path.join(SRC, name), False),
                "share/doc/keld/%s is installed" % name)
    for shell, path in (("bash", "bash-completion/completions/keld"),
                        ("zsh", "zsh/site-functions/_keld"),
                        ("fish", "fish/vendor_completions.d/keld.fish")):
        made = os.path.join(BUILD, "completion", shell,
                            os.path.basename(path))
        inst = os.path.join(prefix, "share", path)
        f.check(os.path.exists(inst) and filecmp.cmp(inst, made, False),
                "share/%s is the build's %s completion" % (path, shell))

    # One session: help at the page length prompt, a reading and a search.
    keys = (b"P\r?\x1b\r"          # help, then Esc
            b"B\rJUDE\r1\r25\r\r"  # read Jude 1:25, Enter after the end
            b"E\rRUTH\rBoaz\r\r"   # search Ruth for Boaz
            b"Q\r")
    args = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
    wrapper = os.path.join(prefix, "bin", "keld-kjv")
    with open(wrapper, "w") as w:
        w.write('#!/bin/sh\nBIBLE=%s exec %s "$@"\n' % (share, keld))
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    runs = [("BIBLE set to share/keld", keld, share, elsewhere),
            ("BIBLE not set, started in share/keld", keld, None, share),
            ("BIBLE not set, started elsewhere", keld, None, elsewhere),
            ("the one-line wrapper", wrapper, None, elsewhere)]
    for what, program, bible, cwd in runs:
        keldrun.KELD = program
        out, rc = door(args, keys, bible=bible, cwd=cwd)
        f.eq(rc, 0, what + ": exit status after Q")
        f.check(b"    Page length: how many lines" in out, what + ": help",
                out[:1500])
        f.check(b"Jude" + CRLF + b"Chapter 1" + CRLF +
                b"25 To the only wise God our Saviour" in out,
                what + ": reading", out[-2500:])
        f.check(b'Found "Boaz" in 3 Chapters and 18 Verses in the Book of '
                b'Ruth.' in out, what + ": search")
        f.check(b"Can't find" not in out, what + ": every book found")

    # Not one book file where it looks: the message names the places and
    # BIBLE, before anything is drawn; a door's caller gets one plain line.
    # rows: what, program, BIBLE, current directory, the places named
    keldrun.KELD = keld
    build_keld = KELD
    runs = [("an empty BIBLE", keld, elsewhere, share,
             [elsewhere + " (BIBLE)"]),
            ("no BIBLE, no data installed", build_keld, None, elsewhere,
             [elsewhere + " (the current directory)",
              os.path.join(os.path.dirname(os.path.realpath(build_keld)),
                           "..", "share", "keld")])]
    for what, program, bible, cwd, places in runs:
        e = dict(os.environ)
        e.pop("BIBLE", None)
        if bible is not None:
            e["BIBLE"] = bible
        p = subprocess.run([program, "/NOCONSOLE", "/NOANSI"], input=b"Q\r",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=e, cwd=cwd, timeout=30)
        f.eq(p.returncode, 1, what + ", door: status 1")
        f.eq(p.stdout, b"KELD is not set up on this system." + CRLF,
             what + ", door: one plain line to the caller")
        err = p.stderr.decode()
        f.check(err.startswith("keld: not one of the book files BOOK01.KJV "
                               "to BOOK66.KJV was found.\nLooked in:\n")
                and all("\n  %s\n" % d in err for d in places)
                and "Set BIBLE to the directory" in err,
                what + ", door: the places looked in and BIBLE", err)
        c = Console(program=program, cwd=cwd, extra={"BIBLE": bible})
        status = c.finish()
        text = c.raw.decode("utf-8", "replace")
        f.eq(status, 1, what + ", console: status 1")
        f.check("not one of the book files" in text and "\x1b[" not in text,
                what + ", console: the message, no screen drawn", text)

    # ---- the uninstall target ----
    def tree(top):
        """Every path under top with its type and size (0 for a
        directory)."""
        out = {}
        for d, dirs, files in os.walk(top):
            for n in dirs + files:
                p = os.path.join(d, n)
                d_ = os.path.isdir(p)
                out[os.path.relpath(p, top)] = (d_, 0 if d_ else
                                                os.lstat(p).st_size)
        return out

    def uninstall():
        return subprocess.run([CMAKE, "--build", BUILD, "--target",
                               "uninstall"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)

    p = uninstall()
    f.eq(p.returncode, 0, "uninstall after the install: exits 0")
    f.eq(tree(prefix), {"bin": (True, 0),
                        "bin/keld-kjv": (False, os.path.getsize(wrapper))},
         "uninstall: of the fresh prefix only the wrapper written since is "
         "left, in its directory")
    f.check(os.path.isdir(prefix), "uninstall: the prefix itself stays, as "
            "it was there before")
    # rows: what, the paths there before (directories end in "/"), DESTDIR
    cases = [("a prefix with its own bin/ and man page",
              ["bin/", "share/man/man1/other.1", "share/doc/"], None),
             ("a prefix holding another keld file",
              ["share/keld/NOTES.TXT"], None),
             ("DESTDIR", [], tmpdir())]
    for what, there, destdir in cases:
        top = tmpdir()
        for path in there:
            full = os.path.join(top, path)
            os.makedirs(full if path.endswith("/") else
                        os.path.dirname(full), exist_ok=True)
            if not path.endswith("/"):
                with open(full, "w") as w:
                    w.write("not keld's\n")
        before = tree(destdir or top)
        env = dict(os.environ)
        if destdir:
            env["DESTDIR"] = destdir
        p = subprocess.run([CMAKE, "--install", BUILD, "--prefix",
                            "/usr/local" if destdir else top],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           env=env)
        root = destdir + "/usr/local" if destdir else top
        f.eq(p.returncode, 0, what + ": cmake --install exits 0")
        f.check(os.access(os.path.join(root, "bin", "keld"), os.X_OK),
                what + ": keld installed")
        p = uninstall()
        f.eq(p.returncode, 0, what + ": uninstall exits 0")
        f.eq(tree(destdir or top), before, what + ": uninstall leaves what "
             "was there before, and only that")
        shutil.rmtree(top)
        if destdir:
            shutil.rmtree(destdir)
finally:
    shutil.rmtree(prefix)
    shutil.rmtree(elsewhere)

f.done()
