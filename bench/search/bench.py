#!/usr/bin/env python3
"""Search benchmark: the real keld in door mode against grep -F over a flat
one-verse-per-line text of the same Bible.

    bench/search/bench.py [--keld PATH] [--bible DIR] [--runs N] [--rounds N]

keld runs from the book directory as
    keld /PAGE_LENGTH=0 /NOCONSOLE /NOANSI /EXPERT
with the keys of one whole-Bible search on stdin (C first to ignore case):
E, ALL, the expression, Enter for the end-of-search wait, Q, each line
ended by CR. Before anything is timed, every workload's found sentences
must add up to the verse counts grep finds; a mismatch, a bad exit or a
hang fails the benchmark (exit status 1).

Prints for every workload: the median wall time of the whole process
(hyperfine without a shell, stdin from the keys file through the small
stdin_from.c, output through a pipe; the lowest of a few rounds), the
instruction count (callgrind), the keld/grep ratios, and keld's peak
resident memory; then the cost of each extra search in one process.

    bench/search/bench.py --against OLD_KELD [--rounds N]

compares two builds instead: both must pass the same check, then every
workload runs once per round with each program, the order rotated from
round to round, and the medians of the rounds (default 40) and their
ratio are printed.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import statistics
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import flatbible  # noqa: E402

OPTS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]
NOWHERE = "Jerusalemx"  # found in no verse: the pure scan

# (name, expression). grep_cmd() turns an expression into grep: the terms
# of one group a pipeline of greps, the groups one grep with several -e.
WORKLOADS = [
    ("LORD", "LORD"),
    ("faith&hope", "faith&hope"),
    ("love|charity", "love|charity"),
    ("Maher-shalal-hash-baz", "Maher-shalal-hash-baz"),
    ("nowhere", NOWHERE),
]
TEN = 10

FOUND = re.compile(rb'Found (?:"[^"]*"(?:, )?)+ in (?:\d+ Chapters? and )?'
                   rb'(\d+) Verses? in the Book of [^.]+\.')


def fail(msg):
    print("FAILED:", msg)
    sys.exit(1)


def keys_for(expr, insense, times=1):
    k = "C\r" if insense else ""
    k += ("E\rALL\r%s\r\r" % expr) * times
    return (k + "Q\r").encode()


def grep_cmd(expr, insense, flat, count=False):
    """The shell pipeline that finds the verses of expr in the flat text."""
    i = " -i" if insense else ""
    c = " -c" if count else ""
    if "&" in expr:
        terms = expr.split("&")
        cmd = "grep -F%s -e '%s' %s" % (i, terms[0], flat)
        for t in terms[1:-1]:
            cmd += " | grep -F%s -e '%s'" % (i, t)
        return cmd + " | grep -F%s%s -e '%s'" % (i, c, terms[-1])
    es = " ".join("-e '%s'" % g for g in expr.split("|"))
    return "grep -F%s%s %s %s" % (i, c, es, flat)


def run_keld(keld, bible, keys, env, timeout=60):
    try:
        p = subprocess.run([keld] + OPTS, input=keys, stdout=subprocess.PIPE,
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
    parts = out.split(b"End of Search.")[:-1]
    return [sum(int(m) for m in FOUND.findall(p)) for p in parts]


def hyperfine(cmds, cwd, env, runs):
    """Median wall time in ms of each command, run without a shell."""
    js = tempfile.mktemp(suffix=".json")
    args = ["hyperfine", "-N", "-i", "--output=pipe", "-w", "3", "-r",
            str(runs), "--export-json", js, "--style", "none"] + cmds
    p = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if p.returncode != 0:
        fail("hyperfine: " + p.stderr.decode(errors="replace")[-500:])
    with open(js) as f:
        res = json.load(f)["results"]
    os.unlink(js)
    return [r["median"] * 1000 for r in res]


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


def interleaved(argvs, cwd, env, rounds):
    """Median wall time in ms of each command: every command once per
    round, output through a pipe, the order rotated from round to round."""
    times = [[] for _ in argvs]
    for r in range(rounds):
        for j in range(len(argvs)):
            k = (j + r) % len(argvs)
            t0 = time.perf_counter()
            p = subprocess.run(argvs[k], cwd=cwd, env=env,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            times[k].append((time.perf_counter() - t0) * 1000)
            if p.returncode != 0:
                fail("%s exited with status %d" % (argvs[k], p.returncode))
    return [statistics.median(t) for t in times]


def compare(rows, old, bible, env, rounds):
    """The before/after table: this keld against the one at old."""
    print("%-26s %9s %9s %7s" % ("workload", "new ms", "old ms", "new/old"))
    ratios = []
    for label, want, kcmd, gcmd, times, kargv, gargv in rows:
        oargv = kargv[:2] + [old] + kargv[3:]
        new_ms, old_ms = interleaved([kargv, oargv], bible, env, rounds)
        ratios.append(new_ms / old_ms)
        print("%-26s %9.2f %9.2f %7.3f" % (label, new_ms, old_ms,
                                           new_ms / old_ms))
    print("median new/old ratio over the workloads: %.3f (%d rounds)" %
          (statistics.median(ratios), rounds))


def peak_rss_kb(argv, cwd, env):
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keld", default=os.path.join(SRC, "build", "keld"))
    ap.add_argument("--bible", default=os.path.join(SRC, "build", "bible"))
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=None)
    ap.add_argument("--against", metavar="OLD_KELD")
    a = ap.parse_args()
    if a.rounds is None:
        a.rounds = 40 if a.against else 3
    keld = os.path.abspath(a.keld)
    bible = os.path.abspath(a.bible)
    for tool in ("hyperfine", "valgrind", "grep"):
        if not shutil.which(tool):
            fail(tool + " is not installed")

    work = tempfile.mkdtemp(prefix="keld-bench-")
    flat = os.path.join(work, "flat.txt")
    nverses = flatbible.write_flat(bible, flat)
    sf = os.path.join(work, "stdin_from")
    subprocess.run(["cc", "-O2", "-static", "-o", sf,
                    os.path.join(HERE, "stdin_from.c")], check=True)
    env = dict(os.environ, LC_ALL="C")
    env.pop("BIBLE", None)  # the book files are found in the directory

    cases = []  # (label, keys file, keld command, grep command, searches)
    for insense in (0, 1):
        mode = "ci" if insense else "cs"
        for name, expr in WORKLOADS:
            cases.append(("%s %s" % (mode, name), expr, insense, 1))
    for name, expr in (("nowhere", NOWHERE), ("LORD", "LORD")):
        cases.append(("cs %s x%d" % (name, TEN), expr, 0, TEN))

    # ---- check: keld's tallies against grep's counts ----
    rows = []
    for label, expr, insense, times in cases:
        keys = keys_for(expr, insense, times)
        kf = os.path.join(work, re.sub(r"\W", "_", label) + ".keys")
        with open(kf, "wb") as f:
            f.write(keys)
        want = int(subprocess.run(grep_cmd(expr, insense, flat, count=True),
                                  shell=True, env=env, stdout=subprocess.PIPE
                                  ).stdout or 0)
        for prog in [keld] + ([os.path.abspath(a.against)]
                              if a.against else []):
            got = verse_counts(run_keld(prog, bible, keys, env))
            if got != [want] * times:
                fail("%s: %s's found sentences add up to %s, grep finds %d"
                     % (label, prog, got, want))
        # shell forms for callgrind, argv-like forms for hyperfine -N
        kcmd = "%s %s < %s" % (keld, " ".join(OPTS), kf)
        gcmd = grep_cmd(expr, insense, flat)
        if times > 1:
            gcmd = "for i in %s; do %s; done" % (" ".join(["x"] * times), gcmd)
        kargv = [sf, kf, keld] + OPTS
        gargv = [sf, "/dev/null"] + (["sh", "-c", gcmd] if "|" in gcmd or
                                     times > 1 else shlex.split(gcmd))
        rows.append((label, want, kcmd, gcmd, times, kargv, gargv))
    print("flat text: %d verses, %d bytes; every workload's tallies match "
          "grep -F" % (nverses, os.path.getsize(flat)))
    if a.against:
        print()
        compare(rows, os.path.abspath(a.against), bible, env, a.rounds)
        shutil.rmtree(work)
        return

    # ---- timing ----
    # Each pair is timed side by side in several rounds; the lowest median
    # of each command is kept, so that other load on the machine in one
    # round does not decide a ratio.
    med = []
    for r in rows:
        pair = [shlex.join(r[5]), shlex.join(r[6])]
        best = [float("inf")] * 2
        for _ in range(a.rounds):
            best = [min(x, y) for x, y in
                    zip(best, hyperfine(pair, bible, env, a.runs))]
        med += best

    print()
    print("%-26s %7s | %8s %8s %6s | %9s %9s %6s | %7s" % (
        "workload", "verses", "keld ms", "grep ms", "ratio",
        "keld Mi", "grep Mi", "ratio", "keld KB"))
    worst = 0.0
    single = {}
    for k, (label, want, kcmd, gcmd, times, kargv, gargv) in enumerate(rows):
        kt, gt = med[2 * k], med[2 * k + 1]
        ki = callgrind(kcmd, bible, env) if times == 1 else 0
        gi = callgrind(gcmd, bible, env) if times == 1 else 0
        rss = peak_rss_kb(kargv, bible, env)
        single[label] = kt
        worst = max(worst, kt / gt)
        instr = ("%9.2f %9.2f %6.2f" % (ki / 1e6, gi / 1e6, ki / gi)
                 if times == 1 else "%9s %9s %6s" % ("-", "-", "-"))
        print("%-26s %7d | %8.2f %8.2f %6.2f | %s | %7d" % (
            label, want, kt, gt, kt / gt, instr, rss))
    print()
    for name in ("nowhere", "LORD"):
        one, ten = single["cs " + name], single["cs %s x%d" % (name, TEN)]
        print("each extra search in one process, %s: %.2f ms" %
              (name, (ten - one) / (TEN - 1)))
    print("worst keld/grep wall-time ratio: %.2f" % worst)
    print("keld's peak mapped memory (massif, pages), cs LORD: %d KB" %
          peak_heap_kb(rows[0][5][2:], rows[0][5][1], bible, env))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
