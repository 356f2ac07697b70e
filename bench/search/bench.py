#!/usr/bin/env python3
"""Search benchmark: the real keld in door mode against grep -F over a flat
one-verse-per-line text of the same Bible, and against the limit: a static
C program (limit.c) that only streams the 66 book files through a 64 KiB
buffer and writes as many bytes as keld's output for the same search.
For the searches of one term with case and without colour it also times
the floor: the same search written plainly in C (floor.c), which shows how
near the limit a program doing this work can come on the machine.

    bench/search/bench.py [--keld PATH] [--bible DIR] [--rounds N]
                          [--no-instructions] [--only REGEX]

keld runs from the book directory as
    keld /PAGE_LENGTH=0 /NOCONSOLE /NOANSI /EXPERT     (or /ANSI)
with the keys of one whole-Bible search on stdin (C first to ignore case):
E, ALL, the expression, Enter for the end-of-search wait, Q, each line
ended by CR. With colour, grep runs with --color=always. Before anything is
timed, every workload's found sentences must add up to the verse counts
grep finds; a mismatch, a bad exit or a hang fails the benchmark (exit
status 1).

Timing: the interleaved runner (interleave.py): every round runs every
command once (keld, grep and the limit of each workload), in an order
rotated from round to round and reversed every other round, each whole
process with stdin from a keys file and stdout to a tmpfs file; a figure
is the median of all the rounds. keld, the limit and the floor run from
plain copies in a work directory.
Every other translation installed in the book directory (BOOK01.TAG) gets
the goal workloads again as rows "TAG cs LORD" and so on: keld with
/TRANSLATION=TAG, grep over that translation's flat text, the limit over
its own files, so that its k/lim sits beside the KJV's.
Prints for every workload the output size, the medians, keld's ratios to
the limit and to grep, the instruction counts (callgrind) and keld's peak
resident memory; then the cost of each extra search in one process, and
the machine's load before and after the timing.

    bench/search/bench.py --against OLD_KELD [--rounds N]

compares two builds instead: both must pass the same check, then every
workload runs once per round with each program, the order rotated from
round to round, and the medians of the rounds (default 40) and their
ratio are printed.
"""
import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import flatbible  # noqa: E402
import interleave  # noqa: E402

OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
NOWHERE = "Jerusalemx"  # found in no verse: the pure scan
NINE = "love|charity|grace|mercy|peace|truth|wisdom|glory|salvation"

# (name, expression). grep_cmd() turns an expression into grep: the terms
# of one group a pipeline of greps, the groups one grep with several -e.
WORKLOADS = [
    ("LORD", "LORD"),
    ("faith&hope", "faith&hope"),
    ("love|charity", "love|charity"),
    ("Maher-shalal-hash-baz", "Maher-shalal-hash-baz"),
    ("nowhere", NOWHERE),
    ("9-group OR", NINE),
]
# The workloads that must come within GOAL times the limit, each also with
# colour: (name, ignoring case).
GOAL = 1.25
GOAL_ROWS = [("LORD", 0), ("LORD", 1), ("faith&hope", 0), ("nowhere", 0),
             ("9-group OR", 0)]
TEN = 10
# The workloads searched again for whole words (M at the menu, grep -w),
# each against its parts-of-words row: at most WORDS_GOAL times it.
WORD_ROWS = ["LORD", "faith&hope", "love|charity", "nowhere", "9-group OR"]
WORDS_GOAL = 1.10

FOUND = re.compile(rb'Found (?:"[^"]*"(?:, )?)+ in (?:\d+ Chapters? and )?'
                   rb'(\d+) Verses? in the Book of [^.]+\.')
ANSI_SEQ = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
FLOOR_FOUND = re.compile(rb'Found "[^"]*" in (\d+) Verses')


def fail(msg):
    print("FAILED:", msg)
    sys.exit(1)


def keys_for(expr, insense, times=1, words=False):
    k = "C\r" if insense else ""
    k += "M\r" if words else ""
    k += ("E\rALL\r%s\r\r" % expr) * times
    return (k + "Q\r").encode()


def grep_cmd(expr, insense, flat, count=False, colour=False, words=False):
    """The shell pipeline that finds the verses of expr in the flat text."""
    i = " -i" if insense else ""
    i += " -w" if words else ""
    c = " -c" if count else ""
    col = " --color=always" if colour else ""
    if "&" in expr:
        terms = expr.split("&")
        cmd = "grep -F%s -e '%s' %s" % (i, terms[0], flat)
        for t in terms[1:-1]:
            cmd += " | grep -F%s -e '%s'" % (i, t)
        return cmd + " | grep -F%s%s%s -e '%s'" % (i, c, col, terms[-1])
    es = " ".join("-e '%s'" % g for g in expr.split("|"))
    return "grep -F%s%s%s %s %s" % (i, c, col, es, flat)


def run_keld(argv, bible, keys, env, timeout=60):
    try:
        p = subprocess.run(argv, input=keys, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=bible, env=env,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("keld did not finish within %d s" % timeout)
    if p.returncode != 0:
        fail("keld exited with status %d: %r" % (p.returncode, p.stderr[-300:]))
    return p.stdout


def verse_counts(out):
    """Per search in the output (split at its End of Search), the verses
    its found sentences add up to."""
    out = ANSI_SEQ.sub(b"", out)
    parts = out.split(b"End of Search.")[:-1]
    return [sum(int(m) for m in FOUND.findall(p)) for p in parts]


def callgrind(shell_cmd, cwd, env):
    """Instructions of every process the shell command starts under
    valgrind (each stage of a pipeline is wrapped)."""
    vg = "valgrind --tool=callgrind --callgrind-out-file=/dev/null "
    total = 0
    logs = []
    stages = shell_cmd.split(" | ")
    wrapped = []
    for k, st in enumerate(stages):
        log = tempfile.mktemp(suffix=".vg")
        logs.append(log)
        wrapped.append(vg + "--log-file=%s %s" % (log, st))
    # Through a pipe: grep stops at its first match when it writes to
    # /dev/null.
    subprocess.run(" | ".join(wrapped) + " | cat > /dev/null", shell=True,
                   cwd=cwd, env=env)
    for log in logs:
        with open(log) as f:
            m = re.search(r"Collected : (\d+)", f.read())
        os.unlink(log)
        if not m:
            fail("callgrind gave no count for: " + shell_cmd)
        total += int(m.group(1))
    return total


def peak_rss_kb(argv, keys, cwd, env):
    with open(keys, "rb") as k:
        p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd,
                           env=env, stdin=k, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    return int(p.stderr.decode().strip().splitlines()[-1])


def peak_heap_kb(argv, keys, cwd, env):
    """The most memory massif saw mapped (heap, stack, program), in KB."""
    out = tempfile.mktemp(suffix=".massif")
    # Pages, not malloc: a static program's allocator is not replaceable.
    with open(keys, "rb") as k:
        subprocess.run(["valgrind", "--tool=massif", "--pages-as-heap=yes",
                        "--massif-out-file=" + out] + argv, cwd=cwd,
                       env=env, stdin=k, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    with open(out) as f:
        text = f.read()
    os.unlink(out)
    heap = [int(a) + int(b) for a, b in re.findall(
        r"mem_heap_B=(\d+)\nmem_heap_extra_B=(\d+)", text)]
    return max(heap) // 1024 if heap else -1


def compare(rows, old, bible, env, rounds):
    """The before/after table: this keld against the one at old."""
    cmds = []
    for r in rows:
        cmds.append(interleave.Command(r.kargv, r.keys, bible, env))
        cmds.append(interleave.Command([old] + r.kargv[1:], r.keys, bible,
                                       env))
    med = interleave.medians(cmds, rounds)
    print("%-28s %9s %9s %7s" % ("workload", "new ms", "old ms", "new/old"))
    ratios = []
    for k, r in enumerate(rows):
        new_ms, old_ms = med[2 * k], med[2 * k + 1]
        ratios.append(new_ms / old_ms)
        print("%-28s %9.2f %9.2f %7.3f" % (r.label, new_ms, old_ms,
                                           new_ms / old_ms))
    print("median new/old ratio over the workloads: %.3f (%d rounds)" %
          (statistics.median(ratios), rounds))


def copy_program(src, dst):
    """A copy of the program at src, written at dst in one pass."""
    shutil.copyfile(src, dst)
    shutil.copymode(src, dst)
    return dst


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Row:
    def __init__(self, label, expr, insense, colour, times, words=False,
                 tag="KJV"):
        self.label, self.expr = label, expr
        self.insense, self.colour, self.times = insense, colour, times
        self.words = words
        self.tag = tag  # the translation searched (/TRANSLATION)
        self.goal = False


def floor_row(r):
    """The floor program does one term, with case, without colour."""
    return (not r.insense and not r.colour and not r.words and
            "&" not in r.expr and "|" not in r.expr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keld", default=os.path.join(SRC, "build", "keld"))
    ap.add_argument("--bible", default=os.path.join(SRC, "build", "bible"))
    ap.add_argument("--rounds", type=int, default=None)
    ap.add_argument("--against", metavar="OLD_KELD")
    ap.add_argument("--no-instructions", action="store_true",
                    help="skip the callgrind instruction counts")
    ap.add_argument("--only", metavar="REGEX",
                    help="only the workloads whose label matches")
    a = ap.parse_args()
    if a.rounds is None:
        a.rounds = 40 if a.against else 200
    keld = os.path.abspath(a.keld)
    bible = os.path.abspath(a.bible)
    tools = ["grep", "sh", "cc"]
    if not a.no_instructions:
        tools.append("valgrind")
    for tool in tools:
        if not shutil.which(tool):
            fail(tool + " is not installed")
    grep, sh = shutil.which("grep"), shutil.which("sh")

    work = tempfile.mkdtemp(prefix="keld-bench-")
    flat = os.path.join(work, "flat.txt")
    nverses = flatbible.write_flat(bible, flat)
    # every other translation installed: its own flat text, and the goal
    # rows again searching it, against the limit over its own files
    tags = sorted(n[7:] for n in os.listdir(bible)
                  if n.startswith("BOOK01.") and n[7:] != "KJV")
    flats = {"KJV": flat}
    for tag in tags:
        flats[tag] = os.path.join(work, "flat.%s.txt" % tag)
        flatbible.write_flat(bible, flats[tag], tag)
    limit = os.path.join(work, "limit")
    subprocess.run(["cc", "-O2", "-static", "-o", limit + ".ld",
                    os.path.join(HERE, "limit.c")], check=True)
    floor = os.path.join(work, "floor")
    subprocess.run(["cc", "-O2", "-static", "-o", floor + ".ld",
                    os.path.join(HERE, "floor.c")], check=True)
    # Every program timed runs from a plain copy in the work directory. On
    # this kind of machine a program starts 0.08 to 0.13 ms later from the
    # file the linker wrote than from a copy of it (measured on ext4, the
    # same bytes, 300 interleaved rounds), so that a fresh build would
    # lose to an old one by the way it was written.
    keld = copy_program(keld, os.path.join(work, "keld"))
    limit = copy_program(limit + ".ld", limit)
    floor = copy_program(floor + ".ld", floor)
    against = (copy_program(os.path.abspath(a.against),
                            os.path.join(work, "keld-old"))
               if a.against else None)
    env = dict(os.environ, LC_ALL="C")
    env.pop("BIBLE", None)  # the book files are found in the directory

    rows = []
    for insense in (0, 1):
        mode = "ci" if insense else "cs"
        for name, expr in WORKLOADS:
            rows.append(Row("%s %s" % (mode, name), expr, insense, 0, 1))
    for name, insense in GOAL_ROWS:
        rows.append(Row("%s %s ANSI" % ("ci" if insense else "cs", name),
                        dict(WORKLOADS)[name], insense, 1, 1))
    for r in rows:
        r.goal = r.times == 1 and any(
            r.label.startswith("%s %s" % ("ci" if i else "cs", n))
            for n, i in GOAL_ROWS)
    for name, expr in (("nowhere", NOWHERE), ("LORD", "LORD")):
        rows.append(Row("cs %s x%d" % (name, TEN), expr, 0, 0, TEN))
    if not a.against:  # the builds before whole words had no M
        for insense in (0, 1):
            for name in WORD_ROWS:
                rows.append(Row("%s %s words" % ("ci" if insense else "cs",
                                                 name),
                                dict(WORKLOADS)[name], insense, 0, 1, True))
    for tag in tags:
        for name, insense in GOAL_ROWS:
            rows.append(Row("%s %s %s" % (tag, "ci" if insense else "cs",
                                          name),
                            dict(WORKLOADS)[name], insense, 0, 1, tag=tag))
    if a.only:
        rows = [r for r in rows if re.search(a.only, r.label)]
        if not rows:
            fail("no workload matches " + a.only)

    # ---- check: keld's tallies against grep's counts; the output sizes ----
    cmds = []
    for r in rows:
        keys = keys_for(r.expr, r.insense, r.times, r.words)
        r.keys = os.path.join(work, re.sub(r"\W", "_", r.label) + ".keys")
        with open(r.keys, "wb") as f:
            f.write(keys)
        opts = [o if o != "/NOANSI" or not r.colour else "/ANSI"
                for o in OPTS]
        if r.tag != "KJV":
            opts = opts + ["/TRANSLATION=" + r.tag]
        r.kargv = [keld] + opts
        rflat = flats[r.tag]
        want = int(subprocess.run(grep_cmd(r.expr, r.insense, rflat,
                                           count=True, words=r.words),
                                  shell=True, env=env, stdout=subprocess.PIPE
                                  ).stdout or 0)
        for prog in [keld] + ([against] if against else []):
            out = run_keld([prog] + opts, bible, keys, env)
            got = verse_counts(out)
            if got != [want] * r.times:
                fail("%s: %s's found sentences add up to %s, grep finds %d"
                     % (r.label, prog, got, want))
            if prog == keld:
                r.out = len(out)
        r.verses = want
        r.gcmd = grep_cmd(r.expr, r.insense, rflat, colour=r.colour,
                          words=r.words)
        if r.times > 1:
            r.gcmd = "for i in %s; do %s; done" % (
                " ".join(["x"] * r.times), r.gcmd)
        gargv = ([sh, "-c", r.gcmd] if " | " in r.gcmd or r.times > 1
                 else [grep] + shlex.split(r.gcmd)[1:])
        r.cmd = {"keld": len(cmds)}
        cmds.append(interleave.Command(r.kargv, r.keys, bible, env))
        r.cmd["grep"] = len(cmds)
        cmds.append(interleave.Command(gargv, "/dev/null", bible, env))
        if r.times == 1:
            r.cmd["limit"] = len(cmds)
            cmds.append(interleave.Command(
                [limit, str(r.out)] + ([".", r.tag] if r.tag != "KJV" else []),
                "/dev/null", bible, env))
        if r.times == 1 and floor_row(r) and r.tag == "KJV":
            fout = subprocess.run([floor, r.expr], cwd=bible, env=env,
                                  stdout=subprocess.PIPE, check=True).stdout
            found = sum(int(n) for n in FLOOR_FOUND.findall(fout))
            if found != r.verses:
                fail("%s: the floor program finds %d verses, grep %d"
                     % (r.label, found, r.verses))
            r.floor_out = len(fout)
            r.cmd["floor"] = len(cmds)
            cmds.append(interleave.Command([floor, r.expr], "/dev/null",
                                           bible, env))
    print("flat text: %d verses, %d bytes; every workload's tallies match "
          "grep -F" % (nverses, os.path.getsize(flat)))
    if a.against:
        print()
        compare(rows, against, bible, env, a.rounds)
        shutil.rmtree(work)
        return

    # ---- timing: every command once a round, rotating order ----
    def check(k, status):
        # grep's status is 1 when it finds nothing
        ok = (0, 1) if cmds[k].argv[0] in (sh, grep) else (0,)
        if status not in ok:
            fail("%s exited with status %d" % (cmds[k].argv, status))

    load_before = load()
    med = interleave.medians(cmds, a.rounds, check=check)
    load_after = load()

    print()
    print("%-28s %6s %7s | %7s %7s %7s | %6s %6s | %8s %8s %5s | %6s" % (
        "workload", "verses", "out KB", "keld ms", "grep ms", "limit",
        "k/lim", "k/grep", "keld Mi", "grep Mi", "ratio", "RSS KB"))
    worst_goal = 0.0
    worst_grep = 0.0
    single = {}
    for r in rows:
        kt, gt = med[r.cmd["keld"]], med[r.cmd["grep"]]
        lt = med[r.cmd["limit"]] if "limit" in r.cmd else None
        single[r.label] = kt
        worst_grep = max(worst_grep, kt / gt)
        if r.goal:
            worst_goal = max(worst_goal, kt / lt)
        if r.times == 1 and not a.no_instructions:
            ki = callgrind(shlex.join(r.kargv) + " < " + r.keys, bible, env)
            gi = callgrind(r.gcmd, bible, env)
            instr = "%8.2f %8.2f %5.2f" % (ki / 1e6, gi / 1e6, ki / gi)
        else:
            instr = "%8s %8s %5s" % ("-", "-", "-")
        rss = peak_rss_kb(r.kargv, r.keys, bible, env)
        lim = ("%7.2f | %6.2f" % (lt, kt / lt)) if lt else "%7s | %6s" % (
            "-", "-")
        print("%-28s %6d %7.0f | %7.2f %7.2f %s %6.2f | %s | %6d" % (
            r.label + (" *" if r.goal else ""), r.verses, r.out / 1024, kt,
            gt, lim, kt / gt, instr, rss))
    print()
    print("* a goal row: at most %.2f times the limit" % GOAL)
    floors = [r for r in rows if "floor" in r.cmd]
    if floors:
        print()
        print("the floor: the same search of one term written plainly in C "
              "(floor.c), its output")
        print("within a few KB of keld's, against the limit for keld's "
              "output size")
        print("%-28s %7s %8s %7s | %6s %7s" % (
            "workload", "out KB", "floor ms", "limit", "f/lim", "k/floor"))
        for r in floors:
            ft, lt, kt = (med[r.cmd[k]] for k in ("floor", "limit", "keld"))
            print("%-28s %7.0f %8.2f %7.2f | %6.2f %7.2f" % (
                r.label, r.floor_out / 1024, ft, lt, ft / lt, kt / ft))
    for name in ("nowhere", "LORD"):
        if "cs " + name not in single or "cs %s x%d" % (name, TEN) not in single:
            continue
        one, ten = single["cs " + name], single["cs %s x%d" % (name, TEN)]
        print("each extra search in one process, %s: %.2f ms" %
              (name, (ten - one) / (TEN - 1)))
    word_rows = [r for r in rows if r.words]
    if word_rows:
        print()
        print("whole words against parts of words, the same search: at most "
              "%.2f" % WORDS_GOAL)
        for r in word_rows:
            parts = r.label[:-len(" words")]
            if parts in single:
                print("%-28s %7.2f %7.2f ms %6.3f" % (
                    r.label, single[r.label], single[parts],
                    single[r.label] / single[parts]))
    print("worst keld/limit ratio of the goal rows: %.2f (goal %.2f)" %
          (worst_goal, GOAL))
    print("worst keld/grep wall-time ratio: %.2f" % worst_grep)
    print("medians of %d interleaved rounds of %d commands; load average "
          "%s before, %s after" % (a.rounds, len(cmds), load_before,
                                   load_after))
    print("keld's peak mapped memory (massif, pages), %s: %d KB" % (
        rows[0].label, peak_heap_kb(rows[0].kargv, rows[0].keys, bible, env)))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
