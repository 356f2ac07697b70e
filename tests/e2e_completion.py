"""The shell completion, as each shell runs it: the scripts the build keeps
(and installs) are what keld-completion prints from the option table; in
bash, zsh and fish the options offered after "-" are exactly those of
keld --help, each value list the row's, every book name offered is one
that --read and --books take, and the translation tags are those keld
--version finds; and in bash on a pseudo-terminal, "keld --col" and Tab
gives "keld --color=". A shell that is not installed is skipped with one
line."""
import os
import re
import shutil
import subprocess
import tempfile

import pexpect

from keldrun import BIBLE, KELD, NAMES, Failures, need_books, tmpdir
from ptyscreen import Console

BUILD = os.environ.get("KELD_BUILD_DIR",
                       os.path.dirname(os.path.abspath(KELD)))
GENERATOR = os.environ.get("KELD_COMPLETION",
                           os.path.join(BUILD, "keld-completion"))
FILES = {"bash": "bash/keld", "zsh": "zsh/_keld", "fish": "fish/keld.fish"}

need_books()
f = Failures()
ENV = dict(os.environ, BIBLE=BIBLE, LANG="C.UTF-8",
           PATH=os.path.dirname(os.path.abspath(KELD)) + ":" +
           os.environ["PATH"])
script = {s: os.path.join(BUILD, "completion", p) for s, p in FILES.items()}

# ---- the scripts are the generator's ----
for shell, path in script.items():
    made = subprocess.run([GENERATOR, shell], stdout=subprocess.PIPE,
                          check=True).stdout
    with open(path, "rb") as r:
        f.check(r.read() == made, "completion/%s is keld-completion %s"
                % (FILES[shell], shell))

# ---- what the program takes ----
HELP = subprocess.run([KELD, "--help"], stdout=subprocess.PIPE, env=ENV,
                      check=True).stdout.decode()
opts = re.findall(r"^  (?:(-\w), |    )(--[\w-]+)(=\w+)?", HELP, re.M)
longs = sorted(l + ("=" if v else "") for _, l, v in opts)
shorts = sorted(s for s, _, _ in opts if s)
f.check(len(longs) >= 14, "--help: its options are found", longs)
version = subprocess.run([KELD, "--version"], stdout=subprocess.PIPE,
                         env=ENV, check=True).stdout.decode()
tags = re.findall(r"^  (\S+): ", version, re.M)
f.eq(tags, sorted(n[7:] for n in os.listdir(BIBLE)
                  if n.startswith("BOOK01.")),
     "--version: the translations found")
# The completion offers the one word of a name with blanks.
BOOKS = ["Song" if n == "Song of Solomon" else n for n in NAMES]
JO = sorted(b for b in BOOKS if b.startswith("Jo"))
SLASH = re.findall(r"^  (/[A-Z_]+(?:\[?=)?)", HELP, re.M)


# ---- bash: the completion function called as bash calls it ----
def bash_complete(line):
    """The candidates bash's completion function gives at the end of
    line, each as it would replace the word after bash's last word
    break."""
    prog = ('source "$1"; COMP_LINE=$2; COMP_POINT=${#2}; '
            'COMP_WORDBREAKS=$\' \\t\\n"\\\'><=;|&(:\'; _keld; '
            'printf "%s\\n" "${COMPREPLY[@]}"')
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", prog, "bash",
                        script["bash"], line], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, timeout=30)
    return sorted(x for x in p.stdout.decode().split("\n") if x)


# rows: the line, the candidates
cases = [
    ("keld --", longs),
    ("keld -", sorted(longs + shorts)),
    ("keld --col", ["--color="]),
    ("keld --color=", ["always", "auto", "never"]),
    ("keld --color a", ["always", "auto"]),
    ("keld -b Ge", ["Genesis"]),
    ("keld --books=Gen,Ex", ["Gen,Exodus"]),
    ("keld --books=ol", ["OLD"]),
    ("keld -b Gen;le", ["Leviticus"]),
    ("keld -r Jo", JO),
    ("keld --read=Jo", JO),
    ("keld -r John 3:16 Ps", ["Psalms"]),
    ("keld -s Ps", []),
    ("keld /noa", ["/NOANSI"]),
    ("keld /", sorted(s.replace("[=", "") for s in SLASH) +
     ["/OUTPUT="]),
]
for line, want in cases:
    f.eq(bash_complete(line), sorted(want), "bash: %r" % line)
files_dir = tmpdir()
open(os.path.join(files_dir, "transcript.txt"), "w").close()
f.eq(bash_complete("keld -o %s/tr" % files_dir),
     [files_dir + "/transcript.txt"], "bash: -o completes a file name")
p = subprocess.run(["bash", "--norc", "-c", 'source "$1"; _keld_tags keld',
                    "bash", script["bash"]], stdout=subprocess.PIPE,
                   env=ENV, timeout=30)
f.eq(p.stdout.decode().split(), tags, "bash: the translation tags are "
     "those --version finds")

# Every book name offered is one the program takes, in --read and --books;
# every value offered for --color is one it takes.
offered = bash_complete("keld -r ")
f.eq(offered, sorted(BOOKS), "bash: the 66 book names for --read")
for name in offered:
    p = subprocess.run([KELD, "-r", name + " 1:1"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, timeout=30)
    f.check(p.returncode == 0 and p.stdout, "keld -r '%s 1:1' reads it"
            % name, p.stderr)
    p = subprocess.run([KELD, "-c", "-s", "a", "-b", name],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=ENV, timeout=30)
    f.check(p.returncode == 0 and b"in 1 Book." in p.stdout,
            "keld -b %s chooses that book" % name, p.stderr)
for value in bash_complete("keld --color="):
    p = subprocess.run([KELD, "--color=" + value, "-r", "Jude 25"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=ENV, timeout=30)
    f.eq((p.returncode, p.stderr), (0, b""), "keld --color=%s" % value)

# ---- bash on a pseudo-terminal: Tab completes --col to --color= ----
rc = os.path.join(tmpdir(), "bashrc")
with open(rc, "w") as w:
    w.write("PS1='$ '\nsource %s\n" % script["bash"])
c = Console(command="exec bash --noprofile --rcfile %s -i" % rc,
            extra={"PATH": ENV["PATH"]})
f.check(c.shows("$"), "bash on a pseudo-terminal: the prompt")
c.send("keld --col\t")
f.check(c.pump(lambda: any(r.endswith("$ keld --color=") for r in c.rows()),
               10), "bash on a pseudo-terminal: keld --col<Tab> gives "
        "keld --color=", c.rows()[:3])
c.send("\t\t")
f.check(c.shows("always"), "bash on a pseudo-terminal: Tab Tab lists the "
        "values", c.rows()[:4])
c.p.sendcontrol("c")
c.p.sendline("exit")
c.finish()


# ---- fish: complete -C ----
def fish_complete(line):
    p = subprocess.run(["fish", "--no-config", "-c",
                        'source $argv[1]; complete -C $argv[2]',
                        script["fish"], line], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, timeout=30)
    return sorted(x.split("\t")[0] for x in p.stdout.decode().splitlines())


if shutil.which("fish"):
    fish_cases = [
        ("keld --", sorted(l.rstrip("=") for l in longs)),
        ("keld --color=", ["--color=always", "--color=auto",
                           "--color=never"]),
        ("keld -b Ge", ["Genesis"]),
        ("keld --books=Gen,Ex", ["--books=Gen,Exodus"]),
        ("keld -r Jo", JO),
        ("keld -r John 3:16 Ps", ["Psalms"]),
        ("keld /NOA", ["/NOANSI"]),
    ]
    for line, want in fish_cases:
        f.eq(fish_complete(line), sorted(want), "fish: %r" % line)
    p = subprocess.run(["fish", "--no-config", "-c",
                        "source $argv[1]; function commandline; echo keld; "
                        "end; __keld_tags", script["fish"]],
                       stdout=subprocess.PIPE, env=ENV, timeout=30)
    f.eq(p.stdout.decode().split(), tags, "fish: the translation tags")
else:
    print("skipped: fish is not installed (apt-get install fish)")


# ---- zsh: its completion system on a pseudo-terminal ----
def zsh_complete(home, line, want):
    """Whether zsh shows `want` (a regular expression) after line and Tab;
    what it showed."""
    z = pexpect.spawn("zsh", ["-i"], env=dict(ENV, HOME=home, TERM="dumb"),
                      encoding="utf-8", dimensions=(40, 200), timeout=10)
    z.expect_exact("% ")
    z.send(line + "\t")
    try:
        z.expect(want)
        ok = True
    except (pexpect.TIMEOUT, pexpect.EOF):
        ok = False
    seen = z.before + (z.after if ok else "")
    z.close(force=True)
    return ok, re.sub(r"\x1b\[[0-9;?]*[a-zA-Z]|[\x07\x08\r]", "", seen)


if shutil.which("zsh"):
    home = tmpdir()
    funcs = os.path.join(home, "functions")
    os.mkdir(funcs)
    shutil.copy(script["zsh"], funcs)
    with open(os.path.join(home, ".zshrc"), "w") as w:
        w.write("fpath=(%s $fpath)\nautoload -Uz compinit\ncompinit -u -D\n"
                "PS1='%%%% '\nunsetopt zle_bracketed_paste 2>/dev/null\n"
                % funcs)
    zsh_cases = [
        ("keld --col", "keld --color="),
        ("keld --color=", "always  auto    never"),
        ("keld -b Gen,Ex", "keld -b Gen,Exodus "),
        ("keld -r John 3:16 Ps", "keld -r John 3:16 Psalms "),
        ("keld --transc", "keld --transcript-limit="),
        ("keld --transl", "keld --translation="),
    ]
    for line, want in zsh_cases:
        ok, got = zsh_complete(home, line, re.escape(want))
        f.check(ok, "zsh: %r shows %r" % (line, want), got[-300:])
    # the list below the line, then the line drawn again
    ok, got = zsh_complete(home, "keld --", r"\n% keld --")
    f.eq(sorted(set(re.findall(r"(?<![\w-])--[\w-]+", got.split(
        "keld --", 1)[-1]))), sorted(l.rstrip("=") for l in longs),
         "zsh: the options after --")
else:
    print("skipped: zsh is not installed (apt-get install zsh)")
f.done()
