"""Ways out that lost what a session owed: the sysop's log line on a full
disk, the one-shot transcript on a signal or a closed pipe, the door's
block and log line on the signals that end it like SIGTERM.

A full disk is a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) with the
file already at it: every append then fails, as on a disk with no room.

Under an address-space limit (ulimit -v 32 MB) a whole-Bible reading's
block of 4.3 MB is still held and appended whole, with no warning."""
import os
import resource
import signal
import subprocess

from keldrun import (BIBLE, KELD, Failures, need_books, read_transcript,
                     sleeping_in, tmpdir)

WAITS = {"7", "271", "1"}  # poll, ppoll, write: x86-64 system call numbers
LIMIT = 4096  # bytes a "full" file already holds


def env():
    return dict(os.environ, BIBLE=BIBLE)


def full_disk():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def filled(d, name):
    with open(os.path.join(d, name), "wb") as f:
        f.write(b"x" * LIMIT)


def wait_stalled(p):
    """Returns once keld waits for a line that takes no more (or ended)."""
    seen = 0
    while p.poll() is None and seen < 2:
        seen = seen + 1 if sleeping_in(p.pid, WAITS) else 0
        os.sched_yield()


def log_on_full_disk(f):
    d = tmpdir()
    filled(d, "keld.log")
    p = subprocess.run([KELD, "/NOCONSOLE", "--log", "keld.log"],
                       input=b"Q\r", cwd=d, env=env(), capture_output=True,
                       preexec_fn=full_disk, timeout=60)
    f.eq(p.returncode, 3, "log line lost on a full disk: status 3")
    f.check(b"cannot write the log 'keld.log'" in p.stderr,
            "log line lost: said on stderr", p.stderr)


def oneshot_signals(f):
    """keld -s e -o t.txt into a pipe that stops being read: SIGTERM,
    Ctrl-C (SIGINT) and a closed pipe each append the block so far and end
    the run as the signal does."""
    for name, sig in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                      ("closed pipe", signal.SIGPIPE)):
        d = tmpdir()
        p = subprocess.Popen([KELD, "-s", "e", "-o", "t.txt"], cwd=d,
                             env=env(), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        first = p.stdout.readline()
        if sig == signal.SIGPIPE:
            p.stdout.close()
        else:
            wait_stalled(p)
            p.send_signal(sig)
        rc = p.wait(timeout=60)
        t = read_transcript(d, "t.txt")
        f.eq(rc, -sig, "one-shot -o, %s: ended by the signal" % name)
        f.check(b"\n1:2 " in t,
                "one-shot -o, %s: the block so far is in the transcript"
                % name, "%d bytes; first line %r" % (len(t), first[:40]))


def oneshot_statuses(f):
    d = tmpdir()
    filled(d, "t.txt")
    p = subprocess.run([KELD, "-r", "Gen 1", "-o", "t.txt"], cwd=d, env=env(),
                       capture_output=True, preexec_fn=full_disk, timeout=60)
    f.eq(p.returncode, 2, "one-shot -o on a full disk: status 2")
    f.check(b"is lost" in p.stderr, "one-shot -o on a full disk: said",
            p.stderr)
    p = subprocess.run([KELD, "-r", "Jude 3"], env=env(),
                       stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60,
                       preexec_fn=lambda: os.close(1))
    f.eq(p.returncode, 2, "one-shot with standard output closed: status 2")


def door_ending_signals(f):
    """SIGQUIT, SIGXCPU and a fault (SIGSEGV) in the middle of a reading
    that the line does not take: the log line says ended=signal with the
    signal's name and counts the block so far, which the transcript holds;
    the status is 128 + the signal, or death by the fault."""
    for sig in (signal.SIGQUIT, signal.SIGXCPU, signal.SIGSEGV):
        d = tmpdir()
        # (A sanitizer build would report the fault itself and exit.)
        p = subprocess.Popen([KELD, "/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE",
                              "/OUTPUT=T.OUT", "--log", "keld.log"],
                             cwd=d, env=dict(env(),
                                             ASAN_OPTIONS="handle_segv=0"),
                             stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        p.stdin.write(b"B\rALL\r1\r1\r")
        p.stdin.flush()
        wait_stalled(p)
        p.send_signal(sig)
        rc = p.wait(timeout=60)
        name = signal.Signals(sig).name
        log = read_transcript(d, "keld.log")
        f.eq(rc, -sig if sig == signal.SIGSEGV else 128 + sig,
             "door, %s: status" % name)
        t = read_transcript(d)
        f.check(b'ended=signal reason="%s"' % name.encode() in log and
                b" transcript=%d " % len(t) in log,
                "door, %s: the log line" % name, (log, len(t)))
        f.check(b"In the beginning" in t, "door, %s: the block so far" % name)
        p.stdin.close()
        p.stdout.close()


def spool_under_limit(f):
    if os.environ.get("KELD_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE"):
        print("skipped: ulimit -v under a sanitizer")
        return
    limit = 32 << 20

    def small():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    d = tmpdir()
    p = subprocess.run([KELD, "/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE",
                        "/OUTPUT=T.OUT"], input=b"B\rALL\r1\r1\r\rQ\r",
                       cwd=d, env=env(), capture_output=True,
                       preexec_fn=small, timeout=120)
    t = read_transcript(d)
    f.eq((p.returncode, p.stderr), (0, b""),
         "ulimit -v 32 MB: the reading ends with no warning")
    f.check(t.startswith(b"Genesis\n1:1 In the beginning") and
            t.rstrip().endswith(b"Amen."),
            "ulimit -v 32 MB: the block whole", len(t))


def main():
    need_books()
    f = Failures()
    log_on_full_disk(f)
    oneshot_signals(f)
    oneshot_statuses(f)
    door_ending_signals(f)
    spool_under_limit(f)
    f.done()


if __name__ == "__main__":
    main()
