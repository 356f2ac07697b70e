"""How fast a door gets off a line that stopped taking output, and what the
memory-held transcript block costs. Prints figures; asserts nothing.

    python3 bench/stall.py [--runs N]      (build/keld and build/bible)

- the time from SIGHUP / SIGTERM to the end of the program, for each kind
  of stalled line (median and worst of N runs);
- with /DELAY=3, the time from the stall to the end (status 1);
- SIGTERM while the transcript lock is held elsewhere;
- the peak memory of a whole-Bible reading with and without a transcript.
"""
import argparse
import fcntl
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
os.environ.setdefault("KELD", os.path.join(HERE, "..", "build", "keld"))

import e2e_spool  # noqa: E402
import e2e_stall  # noqa: E402
from keldrun import BIBLE, KELD, sleeping_in  # noqa: E402


def stalled(kind, how):
    """Seconds from the signal (or from the stall, for the time-out) to the
    end, and the status."""
    d = e2e_stall.tmpdir()
    line = e2e_stall.Line(kind)
    keys_r, keys_w = os.pipe()
    os.write(keys_w, e2e_stall.READ_ALL)
    extra = ["/DELAY=3"] if how == "time-out" else []
    p = subprocess.Popen([KELD] + e2e_stall.ARGS + extra, cwd=d,
                         env=e2e_stall.env(), stdin=keys_r, stdout=line.fd,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(keys_r)
    os.close(line.fd)
    e2e_stall.wait_stalled(p)
    t0 = time.monotonic()
    if how != "time-out":
        p.send_signal(getattr(signal, how))
    rc = p.wait(timeout=60)
    t = time.monotonic() - t0
    line.close()
    os.close(keys_w)
    shutil.rmtree(d)
    return t, rc


def lock_term():
    d = e2e_spool.workdir()
    holder = open(os.path.join(d, "T.OUT"), "ab")
    fcntl.flock(holder, fcntl.LOCK_EX)
    keys_r, keys_w = os.pipe()
    os.write(keys_w, b"E\rGEN\rbeginning\r\r")
    p = subprocess.Popen([KELD] + e2e_spool.ARGS, cwd=d,
                         env=dict(os.environ, BIBLE=BIBLE), stdin=keys_r,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(keys_r)
    while p.poll() is None and not sleeping_in(p.pid, e2e_spool.FLOCK):
        os.sched_yield()
    t0 = time.monotonic()
    p.send_signal(signal.SIGTERM)
    rc = p.wait(timeout=60)
    t = time.monotonic() - t0
    os.close(keys_w)
    holder.close()
    shutil.rmtree(d)
    return t, rc


def peak_kb(args, keys):
    """Peak resident memory of one run with `keys`, in KB (GNU time's
    figure: a child forked from this interpreter would report the
    interpreter's size), and the size of the transcript it wrote."""
    d = e2e_spool.workdir()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", KELD] + args, cwd=d,
                       input=keys, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE,
                       env=dict(os.environ, BIBLE=BIBLE))
    t = os.path.join(d, "T.OUT")
    size = os.path.getsize(t) if os.path.exists(t) else 0
    shutil.rmtree(d)
    return int(p.stderr.split()[-1]), size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    print("program:", KELD)
    print("%-16s %-8s %8s %8s %s" % ("line", "ends by", "median", "worst",
                                    "statuses"))
    for kind in ("pipe", "socket pair", "TCP", "pseudo-terminal"):
        for how in ("SIGHUP", "SIGTERM", "time-out"):
            runs = a.runs if how != "time-out" else max(1, a.runs // 3)
            got = [stalled(kind, how) for _ in range(runs)]
            ts = [t for t, _ in got]
            print("%-16s %-8s %7.3fs %7.3fs %s" % (
                kind, how, statistics.median(ts), max(ts),
                sorted({rc for _, rc in got})))
    got = [lock_term() for _ in range(a.runs)]
    ts = [t for t, _ in got]
    print("SIGTERM in the transcript lock wait: median %.3fs, worst %.3fs, "
          "statuses %s" % (statistics.median(ts), max(ts),
                           sorted({rc for _, rc in got})))
    base = e2e_stall.ARGS[:3]
    for run, keys in (("whole-Bible reading", b"B\rALL\r1\r1\r\rQ\r"),
                      ('search of "the" in ALL (one block)',
                       b"E\rALL\rthe\r\rQ\r")):
        for what, args in (("no transcript", base),
                           ("with transcript", base + ["/OUTPUT=T.OUT"])):
            kb, size = peak_kb(args, keys)
            print("%s, %s: peak memory %d KB, transcript %d bytes"
                  % (run, what, kb, size))


if __name__ == "__main__":
    main()
