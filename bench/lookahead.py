"""The cost of looking at the caller's typed-ahead keys at the line ends of
a whole-Bible reading (B, ALL, 1:1, page length 0, door mode, output to
/dev/null): standard input left open, so the door looks for a Ctrl-C as it
goes, against standard input closed after the keys, when there is nothing
more to look at. Interleaved rounds, rotating order; prints the medians and
their ratio, asserts nothing.

    python3 bench/lookahead.py [ROUNDS]     (uses build/keld, build/bible)
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
KELD = os.environ.get("KELD", os.path.join(ROOT, "build", "keld"))
BIBLE = os.environ.get("KELD_BIBLE", os.path.join(ROOT, "build", "bible"))
KEYS = b"B\rALL\r1\r1\r\rQ\r"


def run(keep_open):
    env = dict(os.environ, BIBLE=BIBLE)
    start = time.monotonic()
    p = subprocess.Popen([KELD, "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT",
                          "/NOOUTPUT"], stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, env=env)
    p.stdin.write(KEYS)
    p.stdin.flush()
    if not keep_open:
        p.stdin.close()
    p.wait()
    took = time.monotonic() - start
    if keep_open:
        p.stdin.close()
    return took


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 21
    times = {True: [], False: []}
    for i in range(rounds):
        for keep_open in ((True, False) if i % 2 == 0 else (False, True)):
            times[keep_open].append(run(keep_open))
    looking = statistics.median(times[True])
    not_looking = statistics.median(times[False])
    print("whole-Bible reading, stdin open (looks for Ctrl-C): %.1f ms"
          % (looking * 1000))
    print("whole-Bible reading, stdin closed (nothing to look at): %.1f ms"
          % (not_looking * 1000))
    print("ratio %.3f (%d rounds)" % (looking / not_looking, rounds))


if __name__ == "__main__":
    main()
