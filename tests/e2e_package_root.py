"""The Debian package installed as a user installs it, into a throw-away
root with dpkg --root (no change to this machine): dpkg knows the
libraries it depends on there as this machine has them installed (their
status entries copied in, their files not: keld is static, and keld-mkbooks
is not run there). It installs and configures without a forced
dependency; dpkg -L lists the package's files; the installed keld, started
from an empty directory without BIBLE, reads John 3:16, finds its data in
the root's /usr/share/keld (--version), and serves a door session; then
dpkg -r keld leaves the root exactly as it was before, file for file, and
dpkg no longer knows the package. The package is the one e2e_package
built into the build's deb/."""
import glob
import os
import shutil
import subprocess
import sys

import keldrun
from keldrun import KELD, Failures, door, tmpdir

BUILD = os.environ.get("KELD_BUILD_DIR",
                       os.path.dirname(os.path.abspath(KELD)))
CRLF = b"\r\r\n"

missing = [t for t in ("dpkg", "dpkg-deb", "dpkg-query")
           if not shutil.which(t)]
if missing:
    print("skipped: the install test needs %s" % ", ".join(missing))
    sys.exit(0)
if os.geteuid() != 0:
    print("skipped: dpkg --root needs root")
    sys.exit(0)
debs = glob.glob(os.path.join(BUILD, "deb", "keld_*.deb"))
if len(debs) != 1:
    print("skipped: no package in %s (e2e_package builds it)"
          % os.path.join(BUILD, "deb"))
    sys.exit(0)
deb = debs[0]


def run(*args, **kw):
    p = subprocess.run(list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120, **kw)
    return p.returncode, p.stdout.decode(errors="replace")


def snapshot(root):
    """Every path under root with its type, mode and size (0 for a
    directory)."""
    out = {}
    for d, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(d, n)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_size
                                             if not os.path.isdir(p) else 0)
    return out


f = Failures()
root = tmpdir()
empty = tmpdir()
try:
    admin = os.path.join(root, "var", "lib", "dpkg")
    for d in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, d))
    open(os.path.join(admin, "available"), "w").close()
    # The packages keld depends on, as this machine has them.
    _, depends = run("dpkg-deb", "-f", deb, "Depends")
    names = [d.strip().split()[0] for d in depends.split(",") if d.strip()]
    status = ""
    for n in names:
        rc, entry = run("dpkg-query", "-s", n)
        f.eq(rc, 0, "this machine has %s, which keld depends on" % n)
        status += entry.rstrip("\n") + "\n\n"
        _, full = run("dpkg-query", "-W", "-f=${binary:Package}", n)
        open(os.path.join(admin, "info", full.strip() + ".list"), "w").close()
    with open(os.path.join(admin, "status"), "w") as w:
        w.write(status)
    before = snapshot(root)

    rc, out = run("dpkg", "--root=" + root, "-i", deb)
    f.eq(rc, 0, "dpkg --root -i exits 0")
    f.check("Setting up keld" in out and "warning" not in out,
            "dpkg --root -i: unpacked and configured, without a warning", out)
    _, listed = run("dpkg", "--root=" + root, "-L", "keld")
    _, contents = run("dpkg-deb", "-c", deb)
    in_deb = sorted(line.split(None, 5)[5][1:].rstrip("/") or "/."
                    for line in contents.splitlines())
    f.eq(sorted(listed.split()), in_deb, "dpkg -L keld lists the package's "
         "files")

    # The installed keld from an empty directory, without BIBLE.
    keld = os.path.join(root, "usr", "bin", "keld")
    env = {"PATH": os.path.dirname(keld) + ":/usr/bin:/bin", "LANG": "C"}
    p = subprocess.run(["keld", "-r", "John 3:16"], cwd=empty, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=30)
    f.eq((p.returncode, p.stderr), (0, b""), "keld -r 'John 3:16': status 0")
    f.eq(p.stdout, b"John 3:16 For God so loved the world, that he gave his "
         b"only begotten Son, that whosoever believeth in him should not "
         b"perish, but have everlasting life.\n", "keld -r 'John 3:16': the "
         "verse")
    p = subprocess.run(["keld", "--version"], cwd=empty, env=env,
                       stdout=subprocess.PIPE, timeout=30)
    lines = p.stdout.decode().splitlines()
    f.check(len(lines) >= 4 and lines[2] == "Book files: " +
            os.path.join(os.path.realpath(root), "usr", "share", "keld")
            and lines[3].startswith("  KJV: SWORD module "),
            "keld --version: the books of the package and their source",
            lines)

    keldrun.KELD = keld
    keys = b"B\rJUDE\r1\r25\r\rE\rRUTH\rBoaz\r\rQ\r"
    out, rc = door(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
                   keys, bible=None, cwd=empty)
    f.eq(rc, 0, "door session: status 0 after Q")
    f.check(b"Jude" + CRLF + b"Chapter 1" + CRLF +
            b"25 To the only wise God our Saviour" in out,
            "door session: a reading", out[-1500:])
    f.check(b'Found "Boaz" in 3 Chapters and 18 Verses in the Book of Ruth.'
            in out, "door session: a search")
    f.check(b"Thanks for using KELD." in out, "door session: the goodbye")

    rc, out = run("dpkg", "--root=" + root, "-r", "keld")
    f.eq(rc, 0, "dpkg --root -r keld exits 0")
    after = snapshot(root)

    def outside(snap):
        return {p: v for p, v in snap.items()
                if not p.startswith("var/lib/dpkg/")}
    f.eq(outside(after), outside(before), "dpkg -r keld: outside dpkg's "
         "database the root is as before the install, path for path")
    rc, out = run("dpkg-query", "--admindir=" + admin, "-W", "keld")
    f.check(rc != 0, "dpkg no longer knows keld", out)
    f.eq(glob.glob(os.path.join(admin, "info", "keld.*")), [],
         "dpkg keeps no file of keld")
finally:
    shutil.rmtree(root)
    shutil.rmtree(empty)
f.done()
