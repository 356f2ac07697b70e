#!/usr/bin/env python3
"""Many doors at once: a bulletin board runs one copy of the door per line.

Runs N copies of keld in door mode at once for a bounded time, each driven
through its pipes by a scripted session over the real book files; whenever
a session ends the next one starts on that line. Every session's output,
standard error, exit status and transcript must be byte-identical to the
same session run alone (time stamps masked). The copies are driven by
driver.c (one thread, epoll on the pipes), so that the figures are the
door's and not the harness's.

Two session mixes, each for every number of copies (in rounds: each round
runs keld with each mix and the limit once, in rotating order; the
figures are the medians of the rounds):
  lord   every session the whole-Bible search for LORD; beside it the
         limit program (bench/search/limit.c, streaming the 66 book files
         and writing as many bytes as the session's output) in the same
         driver with as many copies: the rate no search can pass.
  mixed  searches and readings of all kinds, some writing a transcript.
Prints sessions a second, searches a second and the worst session for
each, the driver's own processor time beside its sessions', and the load
average before and after.

    bench/load/loadtest.py [--copies 16,64,128] [--seconds S] [--rounds N]
                           (BIBLE, KELD from the environment)
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", ".."))
KELD = os.environ.get("KELD", os.path.join(SRC, "build", "keld"))
BIBLE = os.environ.get("BIBLE", os.path.join(SRC, "build", "bible"))

ARGS = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"]


def search(cmd, books, expr):
    return "%s\r%s\r%s\r\r" % (cmd, books, expr)


def read(books, chapter, verse=None):
    return "B\r%s\r%s\r%s\r" % (books, chapter,
                                 "" if verse is None else verse + "\r")


# Each session: (keys, searches it runs, wants a transcript).
MIXED = [
    (search("E", "ALL", "LORD") + "Q\r", 1, False),
    (read("JOHN", "3", "16") + search("N", "1..3", "Jesus wept") + "Q\r", 1,
     True),
    ("C\r" + search("E", "ALL", "faith&hope|charity") + "Q\r", 1, True),
    (search("O", "OLD !PS", "Maher-shalal-hash-baz") +
     search("E", "GEN", "beginning") + "Q\r", 2, False),
    (read("PS", "23:1") + read("OLD", "1", "1") + "Q\r", 0, True),
    (search("E", "ALL", "love|charity") + "F\r" +
     search("E", "NEW", "grace&peace") + "Q\r", 2, True),
    ("C\r" + search("E", "1..5", "moses&aaron") + read("RUTH", "1") +
     "Q\r", 1, False),
    (search("E", "ALL", "zzqzz") + search("N", "ALL", "Amen") + "Q\r", 2,
     True),
]
LORD = [MIXED[0]]


def run_alone(argv, keys, scratch, env):
    """(stdout, stderr, status, transcript) of one run in a new directory."""
    d = tempfile.mkdtemp(dir=scratch)
    p = subprocess.run(argv, input=keys, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=d, env=env, timeout=60)
    path = os.path.join(d, "T.OUT")
    t = b""
    if os.path.exists(path):
        with open(path, "rb") as f:
            t = f.read()
    shutil.rmtree(d)
    return p.stdout, p.stderr, p.returncode, t


def write_plan(path, runs):
    """The driver's session list: for each run, (argv, keys, searches) and
    what it did alone."""
    with open(path, "w") as plan:
        for k, (argv, keys, searches, alone) in enumerate(runs):
            files = {}
            for name, data in zip(("keys", "out", "err", "transcript"),
                                  (keys,) + alone[:2] + alone[3:]):
                files[name] = "%s.%d.%s" % (path, k, name)
                with open(files[name], "wb") as f:
                    f.write(data)
            for word in argv:
                plan.write("argv %s\n" % word)
            for name in ("keys", "out", "err", "transcript"):
                plan.write("%s %s\n" % (name, files[name]))
            plan.write("status %d\nsearches %d\nend\n" % (alone[2], searches))


def keld_runs(mix, scratch, env):
    runs = []
    for i, (keys, searches, transcript) in enumerate(mix):
        argv = [KELD] + ARGS + (["/OUTPUT=T.OUT"] if transcript else [])
        keys = keys.encode()
        alone = run_alone(argv, keys, scratch, env)
        if alone[2] != 0 or b"Thanks for using KELD." not in alone[0]:
            sys.exit("session %d fails when run alone: status %d %s" %
                     (i, alone[2], alone[1].decode(errors="replace")))
        runs.append((argv, keys, searches, alone))
    return runs


def limit_runs(keld, limit, scratch, env):
    """For each keld run, the limit program writing as much as it does."""
    runs = []
    for argv, keys, searches, alone in keld:
        largv = [limit, str(len(alone[0])), os.path.abspath(BIBLE)]
        runs.append((largv, b"", searches, run_alone(largv, b"", scratch,
                                                     env)))
    return runs


def drive(driver, plan, copies, seconds, scratch, env):
    d = tempfile.mkdtemp(dir=scratch)
    p = subprocess.run([driver, plan, str(copies), str(seconds), d],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env)
    shutil.rmtree(d)
    text = p.stdout.decode()
    m = re.search(r"sessions (\d+) searches (\d+) seconds ([\d.]+) "
                  r"worst ([\d.]+) failures (\d+) cpu ([\d.]+) "
                  r"children ([\d.]+)", text)
    if p.returncode not in (0, 1) or not m:
        sys.exit("driver failed (status %d): %s %s" % (
            p.returncode, text, p.stderr.decode(errors="replace")))
    for line in text.splitlines():
        if line.startswith("session "):
            print("  " + line)
    sessions, searches = int(m.group(1)), int(m.group(2))
    secs, worst, failures = float(m.group(3)), float(m.group(4)), int(
        m.group(5))
    share = float(m.group(6)) / max(float(m.group(7)), 1e-9)
    return sessions / secs, searches / secs, worst, sessions, failures, share


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--copies", default="16,64,128",
                    help="numbers of copies at once, comma-separated")
    ap.add_argument("--seconds", type=float, default=1.5,
                    help="length of one run")
    ap.add_argument("--rounds", type=int, default=5)
    a = ap.parse_args()
    counts = [int(c) for c in a.copies.split(",")]
    scratch = tempfile.mkdtemp(prefix="keld-load-")
    env = dict(os.environ, BIBLE=os.path.abspath(BIBLE))
    try:
        driver = os.path.join(scratch, "driver")
        limit = os.path.join(scratch, "limit")
        subprocess.run(["cc", "-O2", "-pthread", "-o", driver,
                        os.path.join(HERE, "driver.c")], check=True)
        subprocess.run(["cc", "-O2", "-static", "-o", limit,
                        os.path.join(SRC, "bench", "search", "limit.c")],
                       check=True)
        plans = {}
        for name, mix in (("lord", LORD), ("mixed", MIXED)):
            runs = keld_runs(mix, scratch, env)
            plans[name] = os.path.join(scratch, name + ".plan")
            write_plan(plans[name], runs)
            if name == "lord":
                plans["limit"] = os.path.join(scratch, "limit.plan")
                write_plan(plans["limit"],
                           limit_runs(runs, limit, scratch, env))
        print("cores: %d; load average %s before" % (os.cpu_count(), load()))
        failed = 0
        checked = 0
        table = []
        for copies in counts:
            # The three runs of each round in rotating order, so that a
            # change in the machine's load falls on all three alike.
            names = ["lord", "limit", "mixed"]
            got = {n: [] for n in names}
            for r in range(a.rounds):
                for j in range(len(names)):
                    name = names[(r + j) % len(names)]
                    res = drive(driver, plans[name], copies, a.seconds,
                                scratch, env)
                    got[name].append(res)
                    checked += res[3]
                    failed += res[4]
            med = {n: [statistics.median(x[f] for x in got[n])
                       for f in (0, 1, 5)] for n in names}
            worst = {n: max(x[2] for x in got[n]) for n in names}
            table.append((copies, med, worst))
        print()
        print("%-6s %6s | %10s %10s %9s %7s | %10s %8s" % (
            "mix", "copies", "sessions/s", "searches/s", "worst ms",
            "driver", "limit/s", "of limit"))
        for copies, med, worst in table:
            for name in ("lord", "mixed"):
                rate, srate, share = med[name]
                lim = "%10s %8s" % ("", "")
                if name == "lord":
                    lrate = med["limit"][0]
                    lim = "%10.0f %7.0f%%" % (lrate, 100 * rate / lrate)
                print("%-6s %6d | %10.0f %10.0f %9.1f %6.1f%% | %s" % (
                    name, copies, rate, srate, worst[name] * 1000,
                    100 * share, lim))
        print()
        print("medians of %d rounds of %g s runs (keld lord, limit, keld "
              "mixed, rotating);" % (a.rounds, a.seconds))
        print("worst: the longest session of all the rounds; driver: its own "
              "processor time")
        print("as a share of its sessions'. Load average %s after." % load())
        print("%d sessions checked byte for byte, %d differed from their "
              "runs alone" % (checked, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
