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

--random N runs N random sessions instead (bench/search/samebytes.py's
generator, seed --seed): menu letters, book lists, expressions, chapters
and verses, More? answers, Ctrl-C, Esc and terminal keys, bytes of no key,
transcript names at F, in colour and without, with a transcript and
without, each ended by Q, by the end of its input (a lost carrier, status
2), or by SIGHUP once it has read all its keys and waits for the next.
Their output pipes are of the system's size (64 KiB), and every other
session's output is read 4 KiB at a time, as a host that relays it a
block at a time, so that the door often waits for a reader that is
behind, at its last bytes too. Each is run alone twice first (a session
that differs between its two runs alone is an error of its own), and
then, for every number of copies, for --seconds at once; every run must
give the bytes of its run alone, the colour reset at the end included.
The time-out and the caller's time stay out: they end a session at a
moment of the clock, not of its keys, and the machine's load moves that
moment.

    bench/load/loadtest.py [--copies 16,64,128] [--seconds S] [--rounds N]
                           [--random N [--seed S]]
                           (BIBLE, KELD from the environment)
"""
import argparse
import array
import fcntl
import os
import platform
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.abspath(os.path.join(HERE, "..", ".."))
KELD = os.environ.get("KELD", os.path.join(SRC, "build", "keld"))
BIBLE = os.environ.get("BIBLE", os.path.join(SRC, "build", "bible"))
sys.path.insert(0, os.path.join(SRC, "bench", "search"))
from samebytes import random_sessions  # noqa: E402
sys.path.insert(0, os.path.join(SRC, "tests"))
from keldrun import sleeping_in  # noqa: E402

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


def in_pipe(fd):
    """The bytes waiting in the pipe that fd is an end of."""
    n = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, n)
    return n[0]


PPOLL = {"x86_64": "271", "aarch64": "73"}.get(platform.machine(), "271")


def waits_in_ppoll(pid):
    """Whether process pid sleeps in ppoll, where keld waits for a key."""
    return sleeping_in(pid, {PPOLL})


def run_alone(argv, keys, scratch, env, ending="eof"):
    """One run in a new directory, its keys in its stdin before it starts:
    (stdout, stderr, status, {name: bytes} of the files it left, hangup).
    ending "hup": stdin stays open, and once the program has read every
    key and waits for the next (asleep in ppoll, the pipes empty, no output
    for a while) it gets SIGHUP; hangup is then the bytes of output before
    it (-1 when it ended by itself), else -2."""
    d = tempfile.mkdtemp(dir=scratch)
    r, w = os.pipe()
    os.write(w, keys)  # a few hundred bytes: the pipe holds them
    if ending != "hup":
        os.close(w)
    p = subprocess.Popen(argv, stdin=r, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=d, env=env)
    os.close(r)
    out, err = p.stdout.fileno(), p.stderr.fileno()
    got = {out: b"", err: b""}
    sel = selectors.DefaultSelector()
    for fd in got:
        os.set_blocking(fd, False)
        sel.register(fd, selectors.EVENT_READ)
    hangup = -2 if ending != "hup" else -1
    quiet = 0
    end = time.monotonic() + 120
    while sel.get_map():
        if time.monotonic() > end:
            p.kill()
            sys.exit("%s: no end within 120 s" % " ".join(argv))
        events = sel.select(0.005 if hangup == -1 else 1)
        for key, _ in events:
            try:
                chunk = os.read(key.fd, 65536)
            except BlockingIOError:
                continue
            if chunk:
                got[key.fd] += chunk
            else:
                sel.unregister(key.fd)
        if hangup != -1 or events or p.poll() is not None:
            quiet = 0
            continue
        if (in_pipe(w) == 0 and in_pipe(out) == 0 and
                waits_in_ppoll(p.pid)):
            quiet += 1
        else:
            quiet = 0
        if quiet == 3:
            hangup = len(got[out])
            p.send_signal(signal.SIGHUP)
    status = p.wait(timeout=60)
    p.stdout.close()
    p.stderr.close()
    if ending == "hup":
        os.close(w)
    files = {}
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            files[name] = f.read()
    shutil.rmtree(d)
    return got[out], got[err], status, files, hangup


STAMP = re.compile(rb"\*{20}< [^>]* >\*{20}")


def masked(files):
    return {n: STAMP.sub(b"<stamp>", b) for n, b in files.items()}


def write_plan(path, runs, pipe=None, slow=False):
    """The driver's session list: for each run, (argv, keys, searches) and
    what it did alone; pipe: the size of the output pipes (0 the system's,
    None the driver's own 1 MiB); slow: every other session's output is
    read 4 KiB at a time."""
    with open(path, "w") as plan:
        for k, (argv, keys, searches, alone) in enumerate(runs):
            out, err, status, files, hangup = alone
            base = "%s.%d" % (path, k)
            for name, data in (("keys", keys), ("out", out), ("err", err)):
                with open("%s.%s" % (base, name), "wb") as f:
                    f.write(data)
            for word in argv:
                plan.write("argv %s\n" % word)
            for name in ("keys", "out", "err"):
                plan.write("%s %s.%s\n" % (name, base, name))
            for i, (name, data) in enumerate(sorted(files.items())):
                with open("%s.file%d" % (base, i), "wb") as f:
                    f.write(data)
                plan.write("file %s %s.file%d\n" % (name, base, i))
            if hangup != -2:
                plan.write("hangup %d\n" % hangup)
            if pipe is not None:
                plan.write("pipe %d\n" % pipe)
            if slow and k % 2 == 0:
                plan.write("read 4096\n")
            plan.write("status %d\nsearches %d\nend\n" % (status, searches))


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


def first_difference(a, b):
    """Where bytes a and b part, with some of each around it."""
    i = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y),
             min(len(a), len(b)))
    return "at byte %d of %d and %d: %r / %r" % (
        i, len(a), len(b), a[max(0, i - 40):i + 40],
        b[max(0, i - 40):i + 40])


def random_runs(n, seed, scratch, env):
    """The random sessions, each run alone twice; and a line that counts
    them by their kind."""
    runs = []
    kinds = {"Q": 0, "eof": 0, "hup": 0, "colour": 0, "transcript": 0,
             "Ctrl-C": 0, "hung up": 0}
    for name, opts, keys, ending in random_sessions(n, seed, hostile=True):
        argv = [KELD] + opts
        keys = keys.encode("latin-1")
        one = run_alone(argv, keys, scratch, env, ending)
        two = run_alone(argv, keys, scratch, env, ending)
        files = one[3]
        parts = ("stdout", "stderr", "status", "files", "hang-up point")
        one = one[:3] + (masked(one[3]), one[4])
        two = two[:3] + (masked(two[3]), two[4])
        if one != two:
            what = [w for w, x, y in zip(parts, one, two) if x != y]
            sys.exit("%s differs between two runs alone (%s): %r %r\n%s" %
                     (name, ", ".join(what), opts, keys,
                      first_difference(one[0], two[0])))
        kinds[ending] += 1
        kinds["colour"] += "/ANSI" in opts
        kinds["transcript"] += "T.OUT" in one[3]
        kinds["Ctrl-C"] += b"\x03" in keys
        kinds["hung up"] += one[4] >= 0
        runs.append((argv, keys, 0, one[:3] + (files, one[4])))
    line = ("%d random sessions (seed %d): %d end with Q, %d with the end "
            "of input, %d with SIGHUP (%d of them hung up; the others ended "
            "by themselves before); %d start in colour, %d write a transcript, "
            "%d type Ctrl-C" % (n, seed, kinds["Q"], kinds["eof"],
                                kinds["hup"], kinds["hung up"],
                                kinds["colour"], kinds["transcript"],
                                kinds["Ctrl-C"]))
    return runs, line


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


def random_check(a, counts, driver, scratch, env):
    """--random: the random sessions at once, as many copies as each of
    counts, a.rounds runs of a.seconds each; the exit status."""
    runs, kinds = random_runs(a.random, a.seed, scratch, env)
    plan = os.path.join(scratch, "random.plan")
    write_plan(plan, runs, pipe=0, slow=True)
    print(kinds)
    print("cores: %d; load average %s before" % (os.cpu_count(), load()))
    failed = checked = 0
    table = []
    for copies in counts:
        res = [drive(driver, plan, copies, a.seconds, scratch, env)
               for _ in range(a.rounds)]
        checked += sum(x[3] for x in res)
        failed += sum(x[4] for x in res)
        table.append((copies, sum(x[3] for x in res), sum(x[4] for x in res),
                      statistics.median(x[0] for x in res),
                      max(x[2] for x in res),
                      statistics.median(x[5] for x in res)))
    print()
    print("%6s | %8s %8s | %10s %9s %7s" % (
        "copies", "sessions", "differed", "sessions/s", "worst ms", "driver"))
    for copies, n, bad, rate, worst, share in table:
        print("%6d | %8d %8d | %10.0f %9.1f %6.1f%%" % (
            copies, n, bad, rate, worst * 1000, 100 * share))
    print()
    print("%d rounds of %g s runs for each number of copies; sessions/s the "
          "median," % (a.rounds, a.seconds))
    print("worst the longest session of all the rounds. Load average %s "
          "after." % load())
    print("%d sessions checked byte for byte, %d differed from their runs "
          "alone" % (checked, failed))
    return 1 if failed or not checked else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--copies", default="16,64,128",
                    help="numbers of copies at once, comma-separated")
    ap.add_argument("--seconds", type=float, default=1.5,
                    help="length of one run")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--random", type=int, default=0,
                    help="random sessions instead of the two mixes")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    counts = [int(c) for c in a.copies.split(",")]
    if not os.path.isfile(os.path.join(BIBLE, "BOOK01.KJV")):
        sys.exit("no book files in %s" % BIBLE)
    scratch = tempfile.mkdtemp(prefix="keld-load-")
    env = dict(os.environ, BIBLE=os.path.abspath(BIBLE))
    try:
        driver = os.path.join(scratch, "driver")
        limit = os.path.join(scratch, "limit")
        subprocess.run(["cc", "-O2", "-pthread", "-o", driver,
                        os.path.join(HERE, "driver.c")], check=True)
        if a.random:
            return random_check(a, counts, driver, scratch, env)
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
