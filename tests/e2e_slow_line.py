"""The end of a door session whose caller's keys end (the end of standard
input: a lost carrier, status 2) while the line is behind with its output.

A line that still takes output gets all of it, the final colour reset
too, the same bytes as a regular file, which takes everything at once: a
pipe read slowly, and a pipe of one page that takes nothing more for a
while after the door wrote all but its last bytes. A line that takes
nothing more ends the session after a short wait; a hang-up (SIGHUP) or a
reader that goes away during that wait ends it at once."""
import array
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import termios
import time

from keldrun import BIBLE, KELD, Failures, need_books, tmpdir

need_books()
f = Failures()
ENV = dict(os.environ, BIBLE=BIBLE)
WORK = tmpdir()  # the sessions' directory: they write no file
DOOR = ["/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT"]
RESET = b"\x1b[0m"


def reference(args, keys):
    """What the session writes into a regular file, and its status."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.run([KELD] + args, input=keys, stdout=out,
                           stderr=subprocess.DEVNULL, cwd=WORK, env=ENV,
                           timeout=120)
        out.seek(0)
        return out.read(), p.returncode


def start(args, keys, pipe_size=None):
    """The session with its keys and then the end of input on stdin, its
    stdout a pipe (of pipe_size bytes) that it returns the read end of."""
    r, w = os.pipe()
    if pipe_size:
        fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, pipe_size)
    p = subprocess.Popen([KELD] + args, stdin=subprocess.PIPE, stdout=w,
                         stderr=subprocess.DEVNULL, cwd=WORK, env=ENV)
    os.close(w)
    p.stdin.write(keys)
    p.stdin.close()
    return p, r


def read_rest(fd):
    got = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return got
        got += chunk


def in_pipe(fd):
    n = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, n)
    return n[0]


def all_but(fd, n, deadline=30):
    """Reads as the door writes, until all but its last n bytes have been
    written (and are read or wait in the pipe); the bytes read so far."""
    got = b""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        waiting = in_pipe(fd)
        if len(got) + waiting >= n:
            return got
        if waiting:
            got += os.read(fd, waiting)
        else:
            time.sleep(0.001)
    return got


# A slow reader: 4 KiB every 2 ms, so that the door always waits for the
# line, at its last bytes too.
for what, args, keys in (
        ("whole-Bible search", DOOR, b"E\rALL\rLORD\r\r"),
        ("reading, no colour", DOOR + ["/NOANSI"], b"B\rGEN\r1\r1\r\r")):
    want, status = reference(args, keys)
    f.eq(status, 2, "%s: the end of input is a lost carrier" % what)
    p, r = start(args, keys)
    got = b""
    while True:
        chunk = os.read(r, 4096)
        if not chunk:
            break
        got += chunk
        time.sleep(0.002)
    os.close(r)
    f.eq(p.wait(timeout=60), 2, "%s read slowly: status" % what)
    f.check(got == want, "%s read slowly: every byte of it" % what,
            "%d of %d bytes, ending %r" % (len(got), len(want), got[-20:]))
    if "no colour" not in what:
        f.check(got.endswith(RESET), "%s read slowly: the colour reset last"
                % what, got[-20:])

# A pipe of one page holds the door's output but the colour reset; then
# the reader comes back after a while, or never, or hangs up, or goes.
keys = b"E\rJUDE\rmercy\r\r"
want, _ = reference(DOOR, keys)
f.check(want.endswith(RESET), "the session ends with the colour reset",
        want[-20:])
for how, status, bytes_got in (
        ("back after 0.5 s", 2, want),
        ("never back", 2, want[:-len(RESET)]),
        ("SIGHUP", 2, None),
        ("pipe closed", 2, None)):
    p, r = start(DOOR, keys, pipe_size=4096)
    got = all_but(r, len(want) - len(RESET))
    waited = time.monotonic()
    if how == "back after 0.5 s":
        time.sleep(0.5)
        got += read_rest(r)
    elif how == "SIGHUP":
        time.sleep(0.2)
        p.send_signal(signal.SIGHUP)
    elif how == "pipe closed":
        time.sleep(0.2)
        os.close(r)
    rc = p.wait(timeout=30)
    took = time.monotonic() - waited
    f.eq(rc, status, "one page, %s: status" % how)
    if bytes_got is not None:
        got += read_rest(r)  # what is left once the door has ended
        os.close(r)
        f.check(got == bytes_got, "one page, %s: the bytes" % how,
                "%d of %d bytes, ending %r" % (len(got), len(want),
                                               got[-20:]))
    if how == "never back":
        f.check(took < 10, "one page, never back: ends after a short wait",
                "%.2f s" % took)
    elif how in ("SIGHUP", "pipe closed"):
        f.check(took < 1.2, "one page, %s: ends at once" % how,
                "%.2f s" % took)
        if how == "SIGHUP":
            os.close(r)

shutil.rmtree(WORK)
f.done()
