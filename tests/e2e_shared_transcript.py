"""Two doors appending to one transcript name at once, as the nodes of a
board do with the default KELD.OUT: every block stays whole, no line of
one copy lands inside a block of the other."""
import os
import shutil
import subprocess

from keldrun import BIBLE, KELD, STAMP, Failures, tmpdir

ARGS = ["/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT", "/OUTPUT=T.OUT"]
# Long blocks, so that the two copies write at the same time: the
# commands of each copy, one block each.
COMMANDS = {
    "a": ["E\rALL\rLORD\r\r", "B\rPS\r1\r1\r\r", "E\rNEW\rJesus\r\r"],
    "b": ["E\rALL\rgod\r\r", "B\rOLD\r1\r1\r\r", "E\rALL\rthe\r\r"],
}


def run(keys, d):
    """Runs one copy of keld per key string at once, all in directory d."""
    procs = [subprocess.Popen([KELD] + ARGS, cwd=d, env=dict(os.environ,
                              BIBLE=BIBLE), stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL) for _ in keys]
    for p, k in zip(procs, keys):
        p.stdin.write(k.encode())
        p.stdin.close()
    status = [p.wait(timeout=120) for p in procs]
    with open(os.path.join(d, "T.OUT"), "rb") as t:
        return status, STAMP.sub(b"<stamp>", t.read())


def interleaving(text, queues):
    """Whether text is the blocks of the queues, each queue in its order,
    whole, in some interleaving. Returns the position where it fails."""
    at = 0
    queues = [list(q) for q in queues]
    while any(queues):
        for q in queues:
            if q and text.startswith(q[0], at):
                at += len(q.pop(0))
                break
        else:
            return at
    return at if at != len(text) else None


def main():
    f = Failures()
    # Each command alone writes exactly its block.
    want = {}
    for n, cmds in COMMANDS.items():
        want[n] = []
        for c in cmds:
            d = tmpdir()
            status, block = run([c + "Q\r"], d)
            f.eq(status, [0], "a block of copy %s alone" % n)
            want[n].append(block)
            shutil.rmtree(d)
    d = tmpdir()
    status, both = run(["".join(c) + "Q\r" for c in COMMANDS.values()], d)
    shutil.rmtree(d)
    f.eq(status, [0, 0], "both copies at once")
    f.eq(len(both), sum(len(b) for q in want.values() for b in q),
         "nothing lost or added")
    bad = interleaving(both, want.values())
    f.check(bad is None, "every block whole, each copy's in its order",
            "broken at byte %s: %r" % (bad, both[bad:bad + 80] if bad is not None else ""))
    f.done()


if __name__ == "__main__":
    main()
