"""A caller who stops reading, and lines that break or are odd: the door
never hangs in a write and never loses what it owes the transcript.

- Stalled lines (a pipe never read, a socket pair and a TCP connection
  whose reader stopped, a pseudo-terminal never read), each with SIGHUP,
  SIGTERM and the /DELAY time-out: the status of each, and the transcript
  holds every verse the caller was sent, whole lines only.
- A non-blocking socket as standard output receives every byte.
- Standard input or output closed at start, and a broken pipe mid-output:
  a lost carrier (status 2), no menu byte in the transcript."""
import fcntl
import os
import pty
import shutil
import signal
import socket
import subprocess
import termios

from keldrun import (BIBLE, KELD, Failures, last_verse, read_transcript,
                     sleeping_in, tmpdir)

READ_ALL = b"B\rALL\r1\r1\r"  # a whole-Bible reading, 4.4 MB on the line
ARGS = ["/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE", "/OUTPUT=T.OUT"]
WAITS = {"7", "271", "1"}  # poll, ppoll, write: x86-64 system call numbers


def env():
    return dict(os.environ, BIBLE=BIBLE)


def wait_stalled(p):
    """Returns once keld waits for the line (or has ended): asleep in a
    wait or a write, which with a reading in progress is the line taking
    no more output; seen twice in a row, so a passing wait does not count."""
    seen = 0
    while p.poll() is None and seen < 2:
        seen = seen + 1 if sleeping_in(p.pid, WAITS) else 0
        os.sched_yield()


def reference():
    """The whole reading's door bytes and transcript, on a line that reads."""
    d = tmpdir()
    p = subprocess.run([KELD] + ARGS, input=READ_ALL + b"\rQ\r", cwd=d,
                       env=env(), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=120)
    t = read_transcript(d, mask=False)
    shutil.rmtree(d)
    return p.stdout, p.returncode, t


class Line:
    """A caller line given to keld as its standard output: `fd` is keld's
    end, `ours` the caller's, which the caller stops reading."""

    def __init__(self, kind):
        self.kind = kind
        self.pty_master = None
        if kind == "pipe":
            self.ours, self.fd = os.pipe()
        elif kind == "socket pair":
            a, b = socket.socketpair()
            self.ours, self.fd = a.detach(), b.detach()
        elif kind == "TCP":
            srv = socket.socket()
            srv.bind(("127.0.0.1", 0))
            srv.listen(1)
            cli = socket.socket()
            # A small receive window, so that it closes long before the
            # whole reading has been sent.
            cli.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            cli.connect(srv.getsockname())
            conn, _ = srv.accept()
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
            srv.close()
            self.ours, self.fd = cli.detach(), conn.detach()
        elif kind == "pseudo-terminal":
            self.ours, self.fd = pty.openpty()
            attrs = termios.tcgetattr(self.fd)
            attrs[1] &= ~termios.OPOST
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def drain(self):
        """What the line holds for the caller, read without waiting."""
        got = b""
        fl = fcntl.fcntl(self.ours, fcntl.F_GETFL)
        fcntl.fcntl(self.ours, fcntl.F_SETFL, fl | os.O_NONBLOCK)
        while True:
            try:
                chunk = os.read(self.ours, 65536)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            got += chunk
        return got

    def close(self):
        for fd in (self.ours, self.fd):
            try:
                os.close(fd)
            except OSError:
                pass


def stalled_run(kind, how):
    """Runs the reading on a line that stops taking output, then ends it by
    `how`. Returns (status, what the caller got, transcript)."""
    d = tmpdir()
    line = Line(kind)
    keys_r, keys_w = os.pipe()
    os.write(keys_w, READ_ALL)  # the key pipe stays open: no end of input
    extra = ["/DELAY=3"] if how == "time-out" else []
    p = subprocess.Popen([KELD] + ARGS + extra, cwd=d, env=env(),
                         stdin=keys_r, stdout=line.fd,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(keys_r)
    os.close(line.fd)
    wait_stalled(p)
    if how != "time-out":
        p.send_signal(getattr(signal, how))
    try:
        rc = p.wait(timeout=30)  # a guard: a hang fails instead of waiting
    except subprocess.TimeoutExpired:
        p.kill()
        rc = "hung"
    got = line.drain()
    line.close()
    os.close(keys_w)
    t = read_transcript(d, mask=False)
    shutil.rmtree(d)
    return rc, got, t


def main():
    f = Failures()
    ref_out, ref_rc, ref_t = reference()
    f.eq(ref_rc, 0, "the reference reading")
    f.check(len(ref_t) > 4000000, "the reference transcript holds the Bible",
            len(ref_t))

    for kind in ("pipe", "socket pair", "TCP", "pseudo-terminal"):
        for how, status in (("SIGHUP", 2), ("SIGTERM", 143), ("time-out", 1)):
            what = "%s, %s" % (kind, how)
            rc, got, t = stalled_run(kind, how)
            f.eq(rc, status, what + ": status")
            f.check(0 < len(got) < len(ref_out) and ref_out.startswith(got),
                    what + ": the caller got a part of the reading",
                    len(got))
            f.check(len(t) > 0 and ref_t.startswith(t) and t.endswith(b"\n"),
                    what + ": the transcript is the reading so far, whole "
                    "lines", (len(t), t[-80:]))
            lv = last_verse(got)
            f.check(len(lv) > 8 and lv in t,
                    what + ": the transcript holds what the caller got", lv)

    # A socket handed over non-blocking, with a small send buffer: every
    # byte of the reading arrives, as on a blocking pipe.
    d = tmpdir()
    a, b = socket.socketpair()
    b.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    b.setblocking(False)
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=env(),
                         stdin=subprocess.PIPE, stdout=b.fileno(),
                         stderr=subprocess.DEVNULL)
    b.close()
    p.stdin.write(READ_ALL + b"\rQ\r")
    p.stdin.close()
    got = b""
    while True:
        chunk = a.recv(1024)
        if not chunk:
            break
        got += chunk
    rc = p.wait(timeout=60)
    a.close()
    t = read_transcript(d, mask=False)
    shutil.rmtree(d)
    f.eq(rc, 0, "non-blocking socket: status")
    f.eq(len(got), len(ref_out), "non-blocking socket: every byte arrives")
    f.check(got == ref_out, "non-blocking socket: the same bytes")
    f.check(t == ref_t, "non-blocking socket: the same transcript")

    # Standard descriptors closed at start: a lost carrier at once, and the
    # transcript (opened later) never takes their place.
    def closing(*fds):
        return lambda: [os.close(fd) for fd in fds]

    for what, fds in (("stdout closed", (1,)), ("stdin closed", (0,)),
                      ("both closed", (0, 1))):
        d = tmpdir()
        p = subprocess.run([KELD] + ARGS, cwd=d, env=env(),
                           input=None if 0 in fds else b"E\rGEN\rGod\r\rQ\r",
                           stdout=subprocess.PIPE if 1 not in fds else None,
                           stderr=subprocess.DEVNULL,
                           preexec_fn=closing(*fds), timeout=30)
        t = read_transcript(d, mask=False)
        shutil.rmtree(d)
        f.eq(p.returncode, 2, what + ": status")
        f.check(b"Command" not in t and b"KELD" not in t,
                what + ": no menu byte in the transcript", t[:200])
        if p.stdout is not None:
            f.eq(p.stdout, b"", what + ": nothing written to the line")

    # A broken pipe mid-output: the caller reads a little, then goes.
    d = tmpdir()
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=env(),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    p.stdin.write(READ_ALL)
    p.stdin.flush()
    got = p.stdout.read(100000)
    p.stdout.close()
    rc = p.wait(timeout=30)
    p.stdin.close()
    t = read_transcript(d, mask=False)
    shutil.rmtree(d)
    f.eq(rc, 2, "broken pipe mid-output: status")
    f.check(len(t) > 0 and ref_t.startswith(t) and t.endswith(b"\n"),
            "broken pipe mid-output: the transcript so far, whole lines",
            len(t))
    f.check(b"Command" not in t, "broken pipe: no menu byte in the transcript")

    # A pseudo-terminal whose other side closes mid-output: EIO, a lost
    # carrier as well.
    d = tmpdir()
    master, slave = pty.openpty()
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=env(),
                         stdin=subprocess.PIPE, stdout=slave,
                         stderr=subprocess.DEVNULL)
    os.close(slave)
    p.stdin.write(READ_ALL)
    p.stdin.flush()
    got = b""
    while len(got) < 100000:
        got += os.read(master, 65536)
    os.close(master)
    rc = p.wait(timeout=30)
    p.stdin.close()
    t = read_transcript(d, mask=False)
    shutil.rmtree(d)
    f.eq(rc, 2, "terminal closed mid-output: status")
    f.check(len(t) > 0 and ref_t.startswith(t) and t.endswith(b"\n"),
            "terminal closed mid-output: the transcript so far", len(t))
    f.done()


if __name__ == "__main__":
    main()
