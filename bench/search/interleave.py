"""The interleaved runner: times short whole-process commands side by side.

Each round runs every command once, the order rotated by one command from
round to round and reversed every other round, so that a change in the
machine's load during the run falls on all the commands alike, and no
command always runs just after the same other one; each command's figure
is the median of its rounds. A run is timed from just before the process is spawned to just after
it has been reaped; its standard input is opened from a file and its output
goes to a file (on a tmpfs when there is one) before the clock starts.
"""
import os
import statistics
import time


class Command:
    def __init__(self, argv, stdin="/dev/null", cwd=None, env=None):
        self.argv = list(argv)
        self.stdin = stdin
        self.cwd = cwd
        self.env = env


def out_dir():
    return "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp"


def run_once(cmd, out_path):
    """Wall time in seconds of one run of cmd and its exit status."""
    fin = os.open(cmd.stdin, os.O_RDONLY)
    fout = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    acts = [(os.POSIX_SPAWN_DUP2, fin, 0), (os.POSIX_SPAWN_DUP2, fout, 1)]
    here = None
    if cmd.cwd:  # posix_spawn has no portable chdir: the runner moves
        here = os.getcwd()
        os.chdir(cmd.cwd)
    try:
        t0 = time.perf_counter()
        pid = os.posix_spawn(cmd.argv[0], cmd.argv,
                             cmd.env if cmd.env is not None else os.environ,
                             file_actions=acts)
        _, status = os.waitpid(pid, 0)
        t1 = time.perf_counter()
    finally:
        if here:
            os.chdir(here)
        os.close(fin)
        os.close(fout)
    return t1 - t0, os.waitstatus_to_exitcode(status)


def medians(cmds, rounds, warmup=3, check=None):
    """The median wall time in ms of each command over `rounds` interleaved
    rounds (after `warmup` untimed ones). `check(k, status)` may reject a
    run; by default any exit status is accepted."""
    out = os.path.join(out_dir(), "keld-interleave-%d.out" % os.getpid())
    times = [[] for _ in cmds]
    n = len(cmds)
    try:
        for r in range(warmup + rounds):
            for j in range(n):
                # every other round backwards: a command that follows
                # another in one round goes before it in the next, so that
                # neither gains from the caches the other has just filled
                k = (r + j) % n if r % 2 == 0 else (r - j) % n
                t, status = run_once(cmds[k], out)
                if check:
                    check(k, status)
                if r >= warmup:
                    times[k].append(t)
    finally:
        if os.path.exists(out):
            os.unlink(out)
    return [statistics.median(ts) * 1000 for ts in times]
