"""The program's Linux options from the command line: --help, -h,
--version, an unknown option, a value holding "/" in each form, and that
they are taken before the slash options."""
import glob
import os
import re
import shutil
import subprocess

from keldrun import BIBLE, KELD, Failures, tmpdir

SLASH_KEYWORDS = ["ANSI", "CASE", "CONSOLE", "DIRECT_VIDEO", "COLUMN_SIZE",
                  "PAGE_LENGTH", "DELAY", "COMMPORT", "EXPERT", "NOVICE",
                  "OUTPUT", "HELP"]
USAGE = b"KELD Usage:  KELD [/NOANSI] [/NOCASE] [/EXPERT] [/OUTPUT[=filename]]"


def run(args, keys=None, cwd=None):
    p = subprocess.run([KELD] + args, input=keys,
                       stdin=None if keys is not None else subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env={"BIBLE": BIBLE, "PATH": "/usr/bin:/bin"},
                       cwd=cwd, timeout=30)
    return p.stdout, p.stderr, p.returncode


def sword_conf(name):
    """The entries of the installed SWORD module `name`'s .conf file."""
    for conf in glob.glob("/usr/share/sword/mods.d/*.conf"):
        with open(conf, encoding="utf-8", errors="replace") as r:
            text = r.read()
        if re.search(r"^\[%s\]$" % re.escape(name), text, re.M):
            return dict(re.findall(r"^(\w+)=(.*)$", text, re.M))
    return {}


def version_text(bible):
    """What --version prints with the book files of `bible`: the version,
    the licence, the directory, and for each translation there, in the
    order of its tag, the module's name, version, date and licence as its
    .conf file states them (from SOURCE.TAG)."""
    head = (b"keld 2.12\n"
            b"Licence: GNU GPL version 2 or later (GPL-2.0-or-later); "
            b"no warranty.\n")
    text = "Book files: %s\n" % bible
    for tag in sorted(n[7:] for n in os.listdir(bible)
                      if n.startswith("BOOK01.")):
        with open(os.path.join(bible, "SOURCE." + tag)) as r:
            module = re.search(r"^Module: (.*)$", r.read(), re.M).group(1)
        conf = sword_conf(module)
        text += "  %s: SWORD module %s version %s (%s), %s\n" % (
            tag, module, conf.get("Version"), conf.get("SwordVersionDate"),
            conf.get("DistributionLicense"))
    return head + text.encode()


def main():
    f = Failures()
    help_out, _, _ = run(["--help"])
    TRY = b"Try 'keld --help' for the options.\n"
    # args, status, stdout (None: the --help text), stderr
    cases = [
        (["--help"], 0, None, b""),
        (["-h"], 0, None, b""),
        # Taken first: a bad slash option or /HELP after it never runs.
        (["/BOGUS", "--help"], 0, None, b""),
        (["/HELP", "-h"], 0, None, b""),
        (["--version"], 0, version_text(BIBLE), b""),
        (["--bogus"], 1, b"", b"keld: unknown option '--bogus'\n" + TRY),
        (["--bogus=/tmp/x"], 1, b"", b"keld: unknown option '--bogus'\n" + TRY),
        (["-q"], 1, b"", b"keld: unknown option '-q'\n" + TRY),
        (["--help=x"], 1, b"", b"keld: option '--help' takes no value\n" + TRY),
        # An unknown one is refused before the slash options are looked at.
        (["/BOGUS", "--bogus"], 1, b"", b"keld: unknown option '--bogus'\n" + TRY),
        (["/HELP"], 1, USAGE + b"\r\n", b""),
        # After "--" the rest is for the slash options.
        (["--", "/HELP"], 1, USAGE + b"\r\n", b""),
    ]
    for args, status, out, err in cases:
        got_out, got_err, got_status = run(args)
        f.eq(got_status, status, "status of %r" % args)
        f.eq(got_out, help_out if out is None else out, "stdout of %r" % args)
        f.eq(got_err, err, "stderr of %r" % args)

    # --version where the book files have no source file, and where there
    # are none: the first two lines as always, "unknown" for the rest.
    bare = tmpdir()
    for n in range(1, 67):
        shutil.copy(os.path.join(BIBLE, "BOOK%02d.KJV" % n), bare)
    head = version_text(BIBLE).split(b"Book files:")[0]
    # rows: BIBLE, what follows the first two lines
    for bible, rest in ((bare, "Book files: %s\n  KJV: unknown\n" % bare),
                        (tmpdir(), "Book files: none found (unknown)\n")):
        p = subprocess.run([KELD, "--version"], stdout=subprocess.PIPE,
                           env={"BIBLE": bible, "PATH": "/usr/bin:/bin"},
                           stdin=subprocess.DEVNULL, timeout=30)
        f.eq((p.returncode, p.stdout), (0, head + rest.encode()),
             "--version with BIBLE=%s" % bible)
    shutil.rmtree(bare)

    # A value holds "/" and keeps its case, in each form, while the slash
    # options around it are still taken as slash options.
    d = tmpdir()
    for i, form in enumerate((["--output=%s"], ["--output", "%s"],
                              ["-o", "%s"], ["-o%s"])):
        path = os.path.join(d, "Sub.Dir%d" % i, "My.Transcript")
        os.mkdir(os.path.dirname(path))
        args = [a % path if "%s" in a else a for a in form]
        out, err, status = run(["/NOCONSOLE", "/NOANSI"] + args + ["/EXPERT"],
                               keys=b"Q\r", cwd=d)
        f.eq(status, 0, "%r: exit status" % form)
        f.check(os.path.isfile(path), "%r: the transcript at the path as "
                "given" % form, os.listdir(os.path.dirname(path)))
        f.check(b"Functions: " in out, "%r: /EXPERT after it still taken"
                % form, out[-300:])

    text = help_out.decode()
    lines = text.splitlines()
    f.check(lines and lines[0].startswith("Usage: keld"), "help starts with usage",
            lines[:1])
    for line in lines:
        f.check(len(line) <= 79, "help line fits 80 columns", line)
    for keyword in SLASH_KEYWORDS:
        f.check(re.search(r"^  /(NO)?%s\b" % keyword, text, re.M),
                "help lists /%s" % keyword)
    for option in ["-h, --help", "--version"]:
        f.check(re.search(r"^  +%s +\S" % re.escape(option), text, re.M),
                "help lists %s with its meaning" % option)
    f.check("BIBLE" in text, "help names BIBLE")
    for status in ["0", "1", "2", "143"]:
        f.check(re.search(r"^  %s +\S" % status, text, re.M),
                "help gives exit status %s" % status)
    f.done()


main()
