#!/usr/bin/env python3
"""console_scroll.py -- a whole-Bible reading on the console (B, ALL from
1:1, page length 0) through a pseudo-terminal of 80x25, with the default
drawing and with /NODIRECT_VIDEO: the bytes sent to the terminal and the
wall time from the last Enter to "End of Reading" on the line. Rounds
alternate the two settings, first one then the other; medians are printed
beside the text's own size. Asserts nothing.

    bench/console_scroll.py [ROUNDS]    (uses build/keld and build/bible;
                                         KELD, KELD_BIBLE override)
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
os.environ.setdefault("KELD", os.path.join(HERE, "..", "build", "keld"))
os.environ.setdefault("KELD_BIBLE", os.path.join(HERE, "..", "build", "bible"))

import pexpect  # noqa: E402

from keldrun import BIBLE, KELD, records  # noqa: E402
from ptyscreen import env  # noqa: E402

END = b"End of Reading."


def one(args):
    """(bytes sent during the reading, seconds)."""
    p = pexpect.spawn(KELD, ["/PAGE_LENGTH=0", "/EXPERT"] + args,
                      dimensions=(25, 80), env=env(), timeout=120)
    p.expect("-->")
    p.send("B\r")
    p.expect("Please Choose a Book to Read")
    p.send("ALL\r")
    p.expect("Starting Chapter Number")
    p.send("1\r")
    p.expect("Starting Verse Number")
    p.expect("--> ")
    count, tail = 0, b""
    t0 = time.monotonic()
    p.send("1\r")
    while True:
        data = p.read_nonblocking(1 << 20, timeout=120)
        count += len(data)
        if END in tail + data:
            break
        tail = (tail + data)[-len(END):]
    seconds = time.monotonic() - t0
    p.send("\rQ\r")
    p.expect(pexpect.EOF)
    p.close()
    return count, seconds


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    text = sum(len(t) for b in range(66) for _, _, t in records(BIBLE, b))
    settings = [("default", []), ("/NODIRECT_VIDEO", ["/NODIRECT_VIDEO"])]
    got = {name: [] for name, _ in settings}
    for r in range(rounds):
        order = settings if r % 2 == 0 else settings[::-1]
        for name, args in order:
            got[name].append(one(args))
    print("whole-Bible reading on an 80x25 pseudo-terminal, %d rounds "
          "(medians); the verse texts are %.1f MB" % (rounds, text / 1e6))
    for name, _ in settings:
        sent = statistics.median(b for b, _ in got[name])
        secs = statistics.median(s for _, s in got[name])
        print("  %-16s %12d bytes (%5.2f x the text)  %7.3f s" %
              (name, sent, sent / text, secs))


main()
