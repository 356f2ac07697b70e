"""What the README, `keld --help` and the manual page show, run as a reader
would run it: the README's menu and first search and reading on an 80x24
console, its one-shot commands with the output it prints, the examples of
--help and of the manual page, the bulletin-board wrapper of both (with a
drop file named by an absolute and by a relative path), and the option and
exit-status lists of --help against the manual page's and the README's."""
import os
import re
import subprocess

from keldrun import BIBLE, KELD, SRC, Failures, need_books, tmpdir
from ptyscreen import Console

need_books()
f = Failures()


def text(path):
    with open(os.path.join(SRC, path), encoding="utf-8") as r:
        return r.read()


README = text("README.md")
MAN = text("doc/keld.1")
HELP = subprocess.run([KELD, "--help"], stdout=subprocess.PIPE,
                      check=True).stdout.decode()


def section(doc, start, end):
    """The text of doc from the line `start` to the line `end` (excluded)."""
    i = doc.index(start)
    j = doc.index(end, i + len(start))
    return doc[i:j]


def blocks(md):
    """The indented code blocks of markdown text, each a list of lines (a
    blank line inside a block kept)."""
    out, cur, blank = [], [], 0
    for line in md.split("\n") + ["end"]:
        if line.startswith("    "):
            cur += [""] * blank + [line[4:]]
            blank = 0
        elif line.strip() == "" and cur:
            blank += 1
        else:
            if cur:
                out.append(cur)
            cur, blank = [], 0
    return out


def unroff(s):
    """Roff source as the reader sees it: the escapes of a dash, a
    backslash and a font change undone."""
    s = s.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(r"\\f[BIRP]", "", s)


def man_examples(name):
    """The .EX blocks in the manual page's section `name`, each a list of
    lines."""
    m = re.search(r"^\.SH %s\n(.*?)(?=^\.SH )" % re.escape(name), MAN,
                  re.S | re.M)
    return [unroff(ex).rstrip("\n").split("\n")
            for ex in re.findall(r"^\.EX\n(.*?)^\.EE", m.group(1),
                                 re.S | re.M)]


def shell(command, cwd, keys=b"", bible=BIBLE):
    """command in bash, `keld` on the PATH, the books through BIBLE (unset
    when bible is None): (stdout text, stderr text, status)."""
    e = dict(os.environ, BIBLE=bible or "")
    if bible is None:
        del e["BIBLE"]
    e["PATH"] = os.path.dirname(os.path.abspath(KELD)) + ":" + e["PATH"]
    p = subprocess.run(["bash", "-c", command], input=keys, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e,
                       timeout=60)
    return p.stdout.decode("latin-1"), p.stderr.decode("latin-1"), p.returncode


# ---- the README on a default 80x24 terminal ----
# The menu as the README draws it is the screen's, row for row; the first
# search and the first reading, typed as it says, give what it says.
menu = next(b for b in blocks(section(README, "### Starting it", "### "))
            if b[0].startswith("Search..."))
c = Console(rows=24, cols=80, cwd=tmpdir())
f.check(c.shows("Your Command"), "80x24: the menu is drawn")
f.eq(c.rows()[3:3 + len(menu)], menu, "80x24: the README's menu")
guide = section(README, "### A first search", "Naming books")
found = re.search(r"^    (Found .*)$", guide, re.M).group(1)
c.send("E\r")
c.shows("Please Choose Books to Search:")
c.send("JOHN\r")
c.shows("Strings to Search (now case-sensitive):")
c.send("love&world\r")
c.shows("More? (Y,n,c)")
c.send("C")  # the rest without pauses
c.shows("End of Search.")
f.check(found in c.rows(), "80x24: the first search's count, as the README "
        "shows it", found)
c.send("\r")
c.shows("Your Command")
c.send("B\r")
c.shows("Please Choose a Book to Read")
c.send("PS\r")
c.shows("Starting Chapter Number")
c.send("23\r")
c.shows("Starting Verse Number")
c.send("1\r")
f.check(c.shows("1 The LORD is my shepherd; I shall not want."),
        "80x24: the first reading starts at Psalm 23:1")
f.check("Psalm 23" in c.rows(), "80x24: under the heading of Psalm 23")
c.send("N")
c.shows("Your Command")
c.close()

# ---- the README's one-shot commands, with the output it shows ----
work = tmpdir()
block = next(b for b in blocks(section(README, "### From the shell",
                                       "### Options"))
             if b[0].startswith("$ "))
commands = []
for line in block:
    if line.startswith("$ "):
        commands.append((line[2:], []))
    else:
        commands[-1][1].append(line)
f.check(len(commands) >= 4, "README: its one-shot commands are found",
        block)
for command, shown in commands:
    out, err, rc = shell(command, work)
    f.eq((rc, err), (0, ""), "README: %s: status 0, nothing on stderr"
         % command)
    f.check(out.strip() != "", "README: %s: prints verses" % command)
    if shown:
        f.eq(out.splitlines(), shown, "README: %s: the output it shows"
             % command)

# The reference forms the README lists each read a passage.
shell_text = " ".join(section(README, "### From the shell",
                              "### Options").split())
forms = re.findall(r"`([^`]+)`", re.search(
    r"References are written as usual: (.*?is a verse \(`Jude 3`\))",
    shell_text).group(1))
f.check(len(forms) >= 10, "README: its reference forms are found", forms)
for ref in forms:
    out, err, rc = shell("keld -r '%s'" % ref, work)
    f.eq((rc, err), (0, ""), "README: keld -r '%s': status 0" % ref)
    f.check(out.strip() != "", "README: keld -r '%s': verses" % ref)

# ---- the examples of --help ----
help_examples = re.findall(r"^  (keld .*?)(?: {2,}\S.*)?$",
                           section(HELP, "From the shell", "Environment:"),
                           re.M)
f.check(len(help_examples) >= 4, "--help: its examples are found",
        help_examples)
for command in help_examples:
    out, err, rc = shell(command, work)
    f.eq((rc, err), (0, ""), "--help: %s: status 0, nothing on stderr"
         % command)
    f.check(out.strip() != "", "--help: %s: prints something" % command)
    if "| wc -l" in command:
        plain, _, _ = shell(command.split("|")[0], work)
        f.eq(out.strip(), str(len(plain.splitlines())),
             "--help: %s: counts the lines" % command)

# ---- the examples of the manual page ----
examples = sum(man_examples("EXAMPLES"), [])
oneshot = [l for l in examples if l.startswith("keld -")]
f.check(len(oneshot) >= 4, "man: its one-shot examples are found", examples)
for command in oneshot:
    out, err, rc = shell(command, work)
    f.eq((rc, err), (0, ""), "man: %s: status 0, nothing on stderr" % command)
    f.check(out.strip() != "", "man: %s: prints verses" % command)
# (a quoted roff argument, "" standing for one ")
quoted = re.search(r'^\.RB \( "(Found .*\.)" \),$', section(
    MAN, ".SH FROM THE SHELL", ".SH ENVIRONMENT"), re.M)
quoted = quoted and quoted.group(1).replace('""', '"')
out, _, rc = shell("keld -s faith -c", work)
f.check(quoted in out.splitlines(),
        "man: the --count sentence it quotes is keld -s faith -c's", quoted)
door_example = next(l for l in examples if "/NOCONSOLE" in l)
out, err, rc = shell(door_example, work)
f.eq(rc, 0, "man: %s: status 0" % door_example)
f.check(out.rstrip("\r\n").endswith("Thanks for using KELD."),
        "man: %s: a whole session" % door_example, out[-200:])
# The transcript example: the name the manual page says it gets.
study = next(l for l in examples if "/OUTPUT=" in l)
d = tmpdir()
c = Console(args=study.split()[1:], rows=24, cols=80, cwd=d)
f.check(c.shows("Your Command"), "man: %s: the menu" % study)
c.close()
f.eq(os.listdir(d), ["STUDY.TXT"], "man: %s: the transcript is STUDY.TXT, "
     "as it says" % study)

# ---- the bulletin-board wrapper of the README and of the manual page ----
wrapper = next(b for b in blocks(section(
    README, "### Running KELD on a Linux bulletin board", "### The help"))
    if b[0] == "#!/bin/sh")
f.eq(next(b for b in man_examples("DOOR USE") if b[0] == "#!/bin/sh"),
     wrapper, "the manual page's wrapper is the "
     "README's")
board = tmpdir()
log = os.path.join(board, "keld.log")
script = os.path.join(board, "keld-door")
with open(script, "w") as w:
    w.write("\n".join(wrapper).replace("/usr/local/share/keld", BIBLE)
            .replace("/usr/local/bin/keld", os.path.abspath(KELD))
            .replace("/var/log/keld.log", log) + "\n")
os.chmod(script, 0o755)
for n in (1, 2):
    os.mkdir(os.path.join(board, "node%d" % n))
    # DOOR32.SYS of a caller on stdio: no colour, 60 minutes, node n
    with open(os.path.join(board, "node%d" % n, "DOOR32.SYS"), "w") as w:
        w.write("2\n-1\n38400\nBoard\n1\nAnn Reader\nann\n10\n60\n0\n%d\n"
                % n)
for how, path in (("absolute", os.path.join(board, "node1", "DOOR32.SYS")),
                  ("relative", "node2/DOOR32.SYS")):
    # keld from the PATH, its books through BIBLE as an installed keld
    # finds its own without it
    out, err, rc = shell("./keld-door %s" % path, board, bible=BIBLE,
                         keys=b"F\rNOTES\rB\rJUDE\r1\r24\r\rQ\r")
    f.eq((rc, err), (0, ""), "wrapper, drop file by its %s path: status 0, "
         "nothing on stderr" % how)
    f.check("\x1b" not in out and "Thanks for using KELD." in out,
            "wrapper, %s path: a session without colour" % how, out[-300:])
    node = os.path.dirname(os.path.join(board, path))
    f.check(os.path.exists(os.path.join(node, "NOTES")),
            "wrapper, %s path: the transcript in the node directory" % how)
    f.check("24 Now unto him that is able" in out,
            "wrapper, %s path: the books found through its BIBLE" % how)
with open(log) as r:
    lines = r.read().splitlines()
notes = [os.path.join(board, "node%d" % n, "NOTES") for n in (1, 2)]
f.eq([re.sub(r"^\S+ \S+ ", "", l) for l in lines],
     ['node=%d alias="ann" minutes=60 searches=0 readings=1 transcript=%d '
      'ended=quit' % (n + 1, os.path.getsize(p) if os.path.exists(p) else -1)
      for n, p in enumerate(notes)], "wrapper: one log line a session")

# ---- the options and exit statuses of --help, man and README ----
def names(s):
    """The option names in s: --long, -x, and /KEYWORD without its NO."""
    longs = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b", s))
    slash = {re.sub(r"^NO(?!V)", "", k) for k in
             re.findall(r"(?<![\w/])/([A-Z_]{2,})\b", s)}
    return longs, slash - {"OLD", "NEW", "ALL"}


help_opts = section(HELP, "  -h, --help", "From the shell")
h_long, h_slash = names(help_opts)
man_opts = unroff(re.search(r"^\.SH OPTIONS\n(.*?)(?=^\.SH )", MAN,
                            re.S | re.M).group(1))
tags = "\n".join(re.findall(r"^\.TP\n(.*)$", man_opts, re.M))
m_long, m_slash = names(tags)
f.eq(m_long, h_long, "the dash options of the manual page's OPTIONS are "
     "those of --help")
f.eq(m_slash, h_slash, "the slash options of the manual page's OPTIONS are "
     "those of --help")
table = "\n".join(re.findall(r"^\| (`/.*?) \|", section(
    README, "| Option |", "Where two options"), re.M))
r_long, r_slash = names(README)
f.eq(names(table)[1], h_slash, "the README's option table has the slash "
     "options of --help")
long_of = dict(re.findall(r"^  -([a-z]), (--[a-z-]+)", HELP, re.M))
missing = sorted(o for o in h_long if o.startswith("--") and o not in r_long
                 and not any(long_of.get(k) == o and "-" + k in r_long
                             for k in long_of))
f.eq(missing, [], "every option of --help is in the README")
h_status = re.findall(r"^  (\d+) ", section(HELP, "Exit status:",
                                            "From the shell"), re.M)
m_status = re.findall(r"^\.TP\n\.B (\d+)$", section(MAN, ".SH EXIT STATUS",
                                                    ".SH EXAMPLES"), re.M)
f.eq(h_status, m_status, "the exit statuses of --help are the manual "
     "page's")
f.done()
