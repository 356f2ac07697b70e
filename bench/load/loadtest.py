#!/usr/bin/env python3
"""Many doors at once: a bulletin board runs one copy of the door per line.

Starts N copies of keld in door mode at once, each driven through its pipes
by a scripted session of mixed searches and readings over the real book
files (some writing their own transcript), and keeps N running for a bounded
time. Every session's output and transcript must be byte-identical to the
same session run alone (time stamps masked), with no crash, no hang and
every exit status 0. Prints sessions completed, searches per second over all
copies and the worst session time.

    bench/load/loadtest.py [--copies N] [--seconds S]   (BIBLE, KELD from env)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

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
SESSIONS = [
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

STAMP = re.compile(rb"\*{20}< [^>]* >\*{20}")


def start(index, workdir):
    keys, _, transcript = SESSIONS[index]
    args = list(ARGS) + (["/OUTPUT=T.OUT"] if transcript else [])
    env = dict(os.environ, BIBLE=BIBLE)
    p = subprocess.Popen([KELD] + args, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=workdir, env=env)
    return p, keys.encode()


def finish(p, keys, workdir, timeout):
    out, err = p.communicate(keys, timeout=timeout)
    t = b""
    path = os.path.join(workdir, "T.OUT")
    if os.path.exists(path):
        with open(path, "rb") as f:
            t = STAMP.sub(b"<stamp>", f.read())
    return out, err, p.returncode, t


def run_alone(index, scratch):
    d = tempfile.mkdtemp(dir=scratch)
    p, keys = start(index, d)
    res = finish(p, keys, d, 60)
    shutil.rmtree(d)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--copies", type=int, default=64)
    ap.add_argument("--seconds", type=float, default=60)
    a = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="keld-load-")
    alone = [run_alone(i, scratch) for i in range(len(SESSIONS))]
    for i, (out, err, rc, t) in enumerate(alone):
        if rc != 0 or b"Thanks for using KELD." not in out:
            print("session %d fails when run alone: status %d %s" %
                  (i, rc, err.decode(errors="replace")))
            return 1
    lock = threading.Lock()
    stats = {"done": 0, "searches": 0, "failures": 0, "worst": 0.0, "next": 0}
    begin = time.monotonic()
    deadline = begin + a.seconds

    def worker():
        # One line of the board: a session after another until time is up.
        while time.monotonic() < deadline:
            with lock:
                i = stats["next"] % len(SESSIONS)
                stats["next"] += 1
            d = tempfile.mkdtemp(dir=scratch)
            t0 = time.monotonic()
            p, keys = start(i, d)
            try:
                got = finish(p, keys, d, 120)
            except subprocess.TimeoutExpired:
                p.kill()
                got = None
            took = time.monotonic() - t0
            shutil.rmtree(d)
            with lock:
                if got != alone[i]:
                    stats["failures"] += 1
                    print("session %d differs from its run alone (status %s)"
                          % (i, None if got is None else got[2]))
                stats["done"] += 1
                stats["searches"] += SESSIONS[i][1]
                stats["worst"] = max(stats["worst"], took)

    threads = [threading.Thread(target=worker) for _ in range(a.copies)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done, searches = stats["done"], stats["searches"]
    failures, worst = stats["failures"], stats["worst"]
    elapsed = time.monotonic() - begin
    shutil.rmtree(scratch, ignore_errors=True)
    print("copies at once:     %d" % a.copies)
    print("seconds:            %.1f" % elapsed)
    print("sessions completed: %d" % done)
    print("searches per second over all copies: %.1f" % (searches / elapsed))
    print("worst session time: %.3f s" % worst)
    print("%d passed, %d failed" % (done - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
