"""Transcript blocks that must not be lost: a full /tmp (and TMPDIR), a full
file system under the transcript itself, the lock held by another process,
and a crash in the middle of a block."""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile

from keldrun import (BIBLE, KELD, Failures, last_verse, read_transcript,
                     sleeping_in)

ARGS = ["/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT", "/OUTPUT=T.OUT"]
# A search block of about 1 MB, a reading block, a short search block.
KEYS = b"E\rALL\rLORD\r\rB\rRUTH\r4:2\r\rE\rGEN\rbeginning\r\rQ\r"
# Scratch directories away from /tmp, which some cases fill or replace.
SCRATCH = os.environ.get("KELD_BUILD_DIR", os.path.dirname(KELD))


def workdir():
    return tempfile.mkdtemp(prefix="keld-spool-", dir=SCRATCH)


def run(d, keys=KEYS, prefix=(), extra_env=None, **kw):
    e = dict(os.environ, BIBLE=BIBLE)
    e.update(extra_env or {})
    return subprocess.run(list(prefix) + [KELD] + ARGS, input=keys, cwd=d,
                          env=e, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, **kw)


FLOCK = {"73"}  # x86-64 system call number


def can_mount():
    d = tempfile.mkdtemp(prefix="keld-mnt-", dir=SCRATCH)
    ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                        capture_output=True).returncode == 0
    if ok:
        subprocess.run(["umount", d])
    os.rmdir(d)
    return ok


def full_file_systems(f, want):
    """/tmp full, and the transcript's own file system full."""
    # /tmp full, in a mount namespace of its own: a 64 KB tmpfs over /tmp,
    # filled to the last byte, and TMPDIR pointing at it. The transcript
    # is elsewhere and gets every block. A build under /tmp (the program,
    # the books, the scratch directory) would be hidden by that mount.
    if any(os.path.realpath(p) == "/tmp" or
           os.path.realpath(p).startswith("/tmp/")
           for p in (KELD, BIBLE, SCRATCH)):
        print("skipped: /tmp full (the build lies under /tmp)")
    else:
        tmp_full(f, want)
    own_disk_full(f, want)


def tmp_full(f, want):
    d = workdir()
    fill = ("mount -t tmpfs -o size=64k tmpfs /tmp && "
            "(cat /dev/zero > /tmp/fill 2>/dev/null; true) && "
            "test \"$(df --output=avail /tmp | tail -1 | tr -d ' ')\" = 0 && "
            'exec "$@"')
    p = run(d, prefix=["unshare", "-m", "sh", "-c", fill, "sh"],
            extra_env={"TMPDIR": "/tmp"})
    got = read_transcript(d)
    shutil.rmtree(d)
    f.eq(p.returncode, 0, "/tmp full: status")
    f.eq(len(got), len(want), "/tmp full: every byte of every block")
    f.check(got == want, "/tmp full: the same transcript")
    f.eq(p.stderr, b"", "/tmp full: nothing to say")


def own_disk_full(f, want):
    # The transcript's own file system full: the short block fits, the
    # large one does not. It is taken back out whole and said on standard
    # error; the program goes on to Q.
    d = workdir()
    mnt = os.path.join(d, "small")
    os.mkdir(mnt)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", mnt],
                   check=True)
    try:
        p = run(mnt, keys=b"E\rGEN\rbeginning\r\rE\rALL\rLORD\r\rQ\r")
        got = read_transcript(mnt)
    finally:
        subprocess.run(["umount", mnt])
    shutil.rmtree(d)
    short = want[want.rindex(b"\n\n<stamp>"):]
    f.eq(p.returncode, 0, "transcript disk full: status")
    f.check(p.stdout.endswith(b"Thanks for using KELD.\r\r\n"),
            "transcript disk full: the program went on to Q", p.stdout[-100:])
    f.eq(got, short, "transcript disk full: the block that fits, whole, "
         "and nothing of the one that does not")
    f.check(re.fullmatch(rb"KELD: a block of \d+ bytes is lost: T\.OUT: No "
                         rb"space left on device\.\n", p.stderr),
            "transcript disk full: said on standard error", p.stderr)


def main():
    f = Failures()
    d = workdir()
    ref = run(d)
    want = read_transcript(d)
    shutil.rmtree(d)
    f.eq(ref.returncode, 0, "reference run")
    f.check(len(want) > 500000 and want.count(b"<stamp>") == 2,
            "the reference transcript holds the three blocks", len(want))

    if can_mount():
        full_file_systems(f, want)
    else:
        print("skipped: cannot mount a small tmpfs here")
    short = want[want.rindex(b"\n\n<stamp>"):]

    # The lock held by another process for the whole run: the door waits
    # its bound for each block, then appends it all the same (one write)
    # and says once why.
    d = workdir()
    path = os.path.join(d, "T.OUT")
    holder = open(path, "ab")
    fcntl.flock(holder, fcntl.LOCK_EX)
    p = run(d, keys=b"E\rGEN\rbeginning\r\rB\rRUTH\r4:2\r\rQ\r")
    holder.close()
    got = read_transcript(d)
    shutil.rmtree(d)
    f.eq(p.returncode, 0, "lock held: status")
    ruth = want[want.index(b"Ruth\n4:2 "):want.rindex(b"\n\n<stamp>")]
    f.check(ruth.endswith(b"4:22 And Obed begat Jesse, and Jesse begat "
                          b"David.\n"), "the reference reading block", ruth[-80:])
    f.eq(got, short + ruth, "lock held: both blocks arrive whole")
    f.check(p.stderr.count(b"KELD: the transcript lock was not free in "
                           b"time; blocks in T.OUT may interleave") == 1,
            "lock held: said once on standard error", p.stderr)

    # SIGTERM while the door waits for that lock: it stops waiting, appends
    # the block all the same and ends with 143.
    d = workdir()
    holder = open(os.path.join(d, "T.OUT"), "ab")
    fcntl.flock(holder, fcntl.LOCK_EX)
    keys_r, keys_w = os.pipe()
    os.write(keys_w, b"E\rGEN\rbeginning\r\r")  # stays open: no end of input
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=dict(os.environ,
                         BIBLE=BIBLE), stdin=keys_r, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    os.close(keys_r)
    while p.poll() is None and not sleeping_in(p.pid, FLOCK):
        os.sched_yield()
    p.send_signal(signal.SIGTERM)
    rc = p.wait(timeout=30)
    err = p.stderr.read()
    p.stderr.close()
    os.close(keys_w)
    holder.close()
    got = read_transcript(d)
    shutil.rmtree(d)
    f.eq(rc, 143, "SIGTERM in the lock wait: status")
    f.eq(got, short, "SIGTERM in the lock wait: the block arrives whole")
    f.check(b"lock was not free in time" in err,
            "SIGTERM in the lock wait: said on standard error", err)

    # A crash in the middle of a long block (a fault signal while the door
    # waits for a caller who stopped reading): what the block holds is
    # appended before the program dies.
    d = workdir()
    r, w = os.pipe()
    keys_r, keys_w = os.pipe()
    os.write(keys_w, b"B\rALL\r1\r1\r")
    # (A sanitizer build would report the fault itself and exit with 1.)
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=dict(
                         os.environ, BIBLE=BIBLE,
                         ASAN_OPTIONS="handle_segv=0"), stdin=keys_r,
                         stdout=w, stderr=subprocess.DEVNULL)
    os.close(w)
    os.close(keys_r)
    seen = b""
    while len(seen) < 200000:  # read a part of the reading, then stop
        seen += os.read(r, 65536)
    # The door is now past the first 200 KB and will soon wait for the
    # line; the fault may come while it writes or while it waits.
    p.send_signal(signal.SIGSEGV)
    rc = p.wait(timeout=30)
    os.close(r)
    os.close(keys_w)
    got = read_transcript(d)
    shutil.rmtree(d)
    whole = run_reading_reference()
    f.eq(rc, -signal.SIGSEGV, "crash: the program died of the fault")
    lv = last_verse(seen)
    f.check(len(lv) > 8 and lv in got and whole.startswith(got),
            "crash: the block so far is in the transcript", (len(got), lv))
    f.done()


def run_reading_reference():
    d = workdir()
    run(d, keys=b"B\rALL\r1\r1\r\rQ\r")
    t = read_transcript(d)
    shutil.rmtree(d)
    return t


if __name__ == "__main__":
    main()
