"""The Debian package as a packager builds it: cpack -G DEB in the build
directory makes keld_VERSION_ARCH.deb (left in the build's deb/ for
e2e_package_root); its files (dpkg-deb -c) are the expected set with their
owners and modes, the programs stripped, the manual pages and the
changelog compressed and sound, the completion the build's, the copyright
file the project's; its control fields name the libraries keld-mkbooks
needs as dpkg-shlibdeps found them and no development or data package; and
lintian finds no error and no warning."""
import gzip
import os
import re
import shutil
import subprocess
import sys

from keldrun import KELD, SRC, Failures

BUILD = os.environ.get("KELD_BUILD_DIR",
                       os.path.dirname(os.path.abspath(KELD)))
OUT = os.path.join(BUILD, "deb")

missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian",
                       "readelf", "objcopy", "file")
           if not shutil.which(t)]
if missing:
    print("skipped: the package test needs %s (scripts/test.sh installs "
          "them)" % ", ".join(missing))
    sys.exit(0)
if os.environ.get("KELD_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE"):
    print("skipped: a sanitizer build is not packaged (its keld is not "
          "static)")
    sys.exit(0)
if not os.path.exists(os.path.join(BUILD, "keld-mkbooks")):
    print("skipped: no keld-mkbooks in the build (install libsword-dev)")
    sys.exit(0)


def run(*args, **kw):
    p = subprocess.run(list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=240, **kw)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


f = Failures()
version = subprocess.run([KELD, "--version"], stdout=subprocess.PIPE,
                         check=True).stdout.decode().splitlines()[0].split()[1]
arch = run("dpkg", "--print-architecture")[1].strip()
shutil.rmtree(OUT, ignore_errors=True)
rc, out, err = run("cpack", "-G", "DEB", "-B", OUT, cwd=BUILD)
f.eq(rc, 0, "cpack -G DEB exits 0")
if rc:
    print(out[-3000:], err[-3000:])
    f.done()
name = "keld_%s_%s.deb" % (version, arch)
f.eq(sorted(n for n in os.listdir(OUT) if n.endswith(".deb")), [name],
     "cpack makes keld_VERSION_ARCH.deb")
deb = os.path.join(OUT, name)

# ---- the files ----
# Every translation the build made: its 66 book files, its source and
# description files.
bible = os.path.join(BUILD, "bible")
tags = sorted(n[7:] for n in os.listdir(bible) if n.startswith("BOOK01."))
f.check(tags, "the build made book files", os.listdir(bible))
share = ["keld/KELD.HLP"] + ["keld/BOOK%02d.%s" % (n, t) for t in tags
                            for n in range(1, 67)] + \
    ["keld/SOURCE.%s" % t for t in tags] + \
    ["keld/ABOUT.%s" % t for t in tags] + [
        "man/man1/keld.1.gz", "man/man1/keld-mkbooks.1.gz",
        "doc/keld/README.md", "doc/keld/copyright", "doc/keld/changelog.gz",
        "bash-completion/completions/keld",
        "zsh/vendor-completions/_keld",
        "fish/vendor_completions.d/keld.fish",
        "lintian/overrides/keld"]
want_files = {"usr/bin/keld": "-rwxr-xr-x", "usr/bin/keld-mkbooks":
              "-rwxr-xr-x"}
want_files.update({"usr/share/" + s: "-rw-r--r--" for s in share})
want_dirs = set()
for path in want_files:
    parts = path.split("/")[:-1]
    for i in range(1, len(parts) + 1):
        want_dirs.add("/".join(parts[:i]))

rc, listing, _ = run("dpkg-deb", "-c", deb)
got_files, got_dirs, owners = {}, set(), set()
for line in listing.splitlines():
    mode, owner, _, _, _, path = line.split(None, 5)
    path = path[2:] if path.startswith("./") else path
    owners.add(owner)
    if mode.startswith("d"):
        got_dirs.add(path.rstrip("/"))
        f.eq(mode, "drwxr-xr-x", "dpkg-deb -c: %s/ is 755" % path)
    else:
        got_files[path] = mode
got_dirs.discard("")
f.eq(sorted(set(got_files) - set(want_files)), [],
     "dpkg-deb -c: no file beyond the expected set")
f.eq(sorted(set(want_files) - set(got_files)), [],
     "dpkg-deb -c: every expected file")
f.eq({p: m for p, m in got_files.items() if want_files.get(p, m) != m}, {},
     "dpkg-deb -c: programs 755, the rest 644")
f.eq(sorted(got_dirs ^ want_dirs), [], "dpkg-deb -c: exactly the "
     "directories that hold them")
f.eq(owners, {"root/root"}, "dpkg-deb -c: every entry root's")

# ---- what the files hold ----
tree = os.path.join(OUT, "tree")
rc, _, err = run("dpkg-deb", "-x", deb, tree)
f.eq(rc, 0, "dpkg-deb -x", )
usr = os.path.join(tree, "usr")
for prog in ("keld", "keld-mkbooks"):
    _, sections, _ = run("readelf", "-S", "-W", os.path.join(usr, "bin", prog))
    left = [s for s in (".symtab", ".debug_info", ".comment")
            if re.search(r"\s%s\s" % re.escape(s), sections)]
    f.eq(left, [], "%s is stripped (no symbols, debug or comment sections)"
         % prog)
for page in ("keld.1.gz", "keld-mkbooks.1.gz"):
    path = os.path.join(usr, "share", "man", "man1", page)
    with gzip.open(path) as g, open(os.path.join(SRC, "doc", page[:-3]),
                                    "rb") as src:
        f.check(g.read() == src.read(), "%s is doc/%s" % (page, page[:-3]))
    rc, _, err = run("man", "--warnings", "-l", path) if shutil.which("man") \
        else (0, "", "")
    f.eq((rc, err), (0, ""), "man --warnings %s: no output" % page)
with gzip.open(os.path.join(usr, "share", "doc", "keld",
                            "changelog.gz")) as g:
    changelog = g.read().decode()
with open(os.path.join(SRC, "CHANGELOG")) as r:
    f.eq(changelog, r.read(), "changelog.gz is the CHANGELOG")
m = re.match(r"keld \(([^)]+)\) ", changelog)
f.eq(m and m.group(1), version, "the changelog's first entry is this "
     "version")
with open(os.path.join(usr, "share", "doc", "keld", "copyright")) as r, \
        open(os.path.join(SRC, "packaging", "copyright")) as src:
    copyright = r.read()
    f.eq(copyright, src.read(), "copyright is packaging/copyright")
f.check(copyright.startswith("Format: https://www.debian.org/doc/"
                             "packaging-manuals/copyright-format/1.0/\n")
        and "License: GPL-2+" in copyright
        and "License: public-domain" in copyright,
        "copyright: machine-readable, the GPL and the texts' terms")
for shell, inst in (("bash", "bash-completion/completions/keld"),
                    ("zsh", "zsh/vendor-completions/_keld"),
                    ("fish", "fish/vendor_completions.d/keld.fish")):
    made = os.path.join(BUILD, "completion", shell, os.path.basename(inst))
    with open(made, "rb") as a, open(os.path.join(usr, "share", inst),
                                     "rb") as b:
        f.check(a.read() == b.read(), "the %s completion is the build's"
                % shell)

# ---- the control fields ----
rc, control, _ = run("dpkg-deb", "-f", deb)
fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", control, re.M))
f.eq((fields.get("Package"), fields.get("Version"),
      fields.get("Architecture")), ("keld", version, arch),
     "control: package, version and architecture")
depends = [d.strip().split()[0] for d in fields.get("Depends", "").split(",")]
f.check("libsword1.9.0" in depends or any(d.startswith("libsword1")
                                          for d in depends),
        "Depends: the SWORD library package", depends)
f.check(not any(d.endswith("-dev") or d.startswith("sword-text")
                or d in ("libsword-common", "libsword-utils")
                for d in depends),
        "Depends: no development, module or tool package", depends)
_, needed, _ = run("readelf", "-d", os.path.join(usr, "bin", "keld-mkbooks"))
libs = re.findall(r"\(NEEDED\).*\[(.*)\]", needed)
f.check(any(l.startswith("libsword") for l in libs)
        and len(depends) <= len(libs),
        "Depends: one package per library keld-mkbooks needs at most",
        (libs, depends))
_, needed, _ = run("readelf", "-d", os.path.join(usr, "bin", "keld"))
f.check("(NEEDED)" not in needed, "keld needs no shared library")

# ---- lintian ----
# Its tags, the overridden ones too, are printed for the log.
_, out, _ = run("lintian", "--show-overrides", deb)
lines = [l for l in out.splitlines() if re.match(r"^[EWIPO]: ", l)]
print("lintian:\n  " + "\n  ".join(lines or ["(nothing)"]))
f.eq([l for l in lines if l[:2] in ("E:", "W:")], [],
     "lintian: no error, no warning")
rc, out, err = run("lintian", "--fail-on", "error,warning", deb)
f.eq(rc, 0, "lintian --fail-on error,warning exits 0")
f.done()
