"""Every way out while the transcript is being written: Q, the time-out, a
lost carrier through end of input, SIGHUP, SIGTERM, and a Ctrl-C landing
followed by Q. Every block written before it is in the file, whole, so the
file was flushed and closed. On the console the terminal modes come back
after each way out. A write that fails (standard output on /dev/full, a
transcript on a full file system) neither crashes nor hangs the program."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pexpect

from keldrun import (BIBLE, KELD, Failures, need_books, read_transcript,
                     tmpdir)

need_books()

BLOCKS = "E\rGEN\rbeginning\r\rB\rRUTH\r4:2\r\r"  # a search, then a reading
ARGS = ["/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT", "/OUTPUT=T.OUT"]


def env():
    e = dict(os.environ, BIBLE=BIBLE)
    return e


def read_until(p, marker, count=1):
    """Reads the door's output until `marker` has come `count` times."""
    got = b""
    while got.count(marker) < count:
        chunk = os.read(p.stdout.fileno(), 65536)
        if not chunk:
            break
        got += chunk
    return got


def door_way_out(how, extra_args=()):
    """Runs the blocks, then leaves by `how`. Returns (status, transcript)."""
    d = tmpdir()
    p = subprocess.Popen([KELD] + ARGS + list(extra_args), cwd=d, env=env(),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    p.stdin.write(BLOCKS.encode())
    p.stdin.flush()
    # The menu after both blocks: the third "Your Command" prompt.
    read_until(p, b"Your Command", 3)
    if how == "Q":
        p.stdin.write(b"Q\r")
        p.stdin.close()
    elif how == "end of input":
        p.stdin.close()
    elif how in ("SIGHUP", "SIGTERM"):
        p.send_signal(getattr(signal, how))
    elif how == "Ctrl-C":
        p.stdin.write(b"E\rEXO\r\x03Q\r")
        p.stdin.close()
    # the time-out ends it by itself
    while os.read(p.stdout.fileno(), 65536):
        pass
    rc = p.wait(timeout=30)
    if not p.stdin.closed:
        p.stdin.close()
    t = read_transcript(d)
    shutil.rmtree(d)
    return rc, t


def console_way_out(how):
    """Console mode on an 80x25 pseudo-terminal; returns (status, whether the
    terminal modes are as before)."""
    d = tmpdir()
    script = ("trap : INT; stty -g > before; BIBLE='%s' '%s' /DELAY=2; echo $? > status; "
              "stty -g > after" % (BIBLE, KELD))
    c = pexpect.spawn("sh", ["-c", script], cwd=d, dimensions=(25, 80),
                      timeout=15)
    c.expect("-->")
    if how == "Q":
        c.send("Q\r")
    elif how == "Ctrl-C":
        c.send("E\r")
        c.expect("Books to Search")
        c.send("\x03")
        c.expect("Your Command")
        c.send("Q\r")
    elif how in ("SIGHUP", "SIGTERM"):
        pid = None
        # keld is the shell's child
        out = subprocess.run(["pgrep", "-P", str(c.pid)], capture_output=True,
                             text=True).stdout.split()
        pid = int(out[0]) if out else None
        if pid:
            os.kill(pid, getattr(signal, how))
    c.expect(pexpect.EOF)
    c.close()
    with open(os.path.join(d, "status")) as s:
        rc = int(s.read())
    same = open(os.path.join(d, "before")).read() == \
        open(os.path.join(d, "after")).read()
    shutil.rmtree(d)
    return rc, same


def main():
    f = Failures()

    rc, whole = door_way_out("Q")
    f.eq(rc, 0, "Q")
    f.check(whole.count(b"Searching for beginning") == 1 and
            b"Ruth\n4:2 " in whole and
            whole.endswith(b"4:22 And Obed begat Jesse, and Jesse begat David.\n"),
            "the reference transcript holds both blocks", whole[-200:])
    for how, extra, status in (("time-out", ["/DELAY=1"], 1),
                               ("end of input", [], 2),
                               ("SIGHUP", [], 2), ("SIGTERM", [], 143),
                               ("Ctrl-C", [], 0)):
        rc, t = door_way_out(how, extra)
        f.eq(rc, status, "status after %s" % how)
        f.eq(t, whole, "transcript after %s" % how)

    # SIGINT in the middle of a continuous whole-Bible search: the menu
    # comes back at once, and the partial block ends with whole lines.
    d = tmpdir()
    p = subprocess.Popen([KELD] + ARGS, cwd=d, env=env(), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(b"E\rALL\re\r")
    p.stdin.flush()
    read_until(p, b"Genesis")
    p.send_signal(signal.SIGINT)
    got = read_until(p, b"Your Command", 1)
    p.stdin.write(b"Q\r")
    p.stdin.close()
    rest = p.stdout.read()
    rc = p.wait(timeout=30)
    t = read_transcript(d)
    shutil.rmtree(d)
    f.eq(rc, 0, "Q after a Ctrl-C landing in a search")
    f.check(b"End of Search" not in got + rest, "the search was abandoned")
    f.check(t.startswith(b"\n\n<stamp>\nSearching for e\n\nGenesis\n"),
            "the partial block has its header", t[:80])
    f.check(b"Revelation" not in t, "the partial block stops early")

    # Console mode: the terminal modes come back on every way out.
    for how, status in (("Q", 0), ("time-out", 1), ("SIGHUP", 2),
                        ("SIGTERM", 143), ("Ctrl-C", 0)):
        rc, same = console_way_out(how)
        f.eq(rc, status, "console status after %s" % how)
        f.check(same, "console terminal restored after %s" % how)

    # Writes that fail: the door's output on /dev/full.
    with open("/dev/full", "wb") as full:
        p = subprocess.run([KELD] + ARGS[:4], input=b"E\rALL\rLORD\r\rQ\r",
                           stdout=full, stderr=subprocess.DEVNULL, env=env(),
                           timeout=60)
    f.eq(p.returncode, 0, "output on /dev/full: no crash, no hang")

    # A transcript on a full file system.
    mnt = tempfile.mkdtemp(prefix="keld-full-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k",
                              "tmpfs", mnt], capture_output=True).returncode == 0
    if mounted:
        try:
            p = subprocess.run([KELD] + ARGS, input=b"E\rALL\rLORD\r\rQ\r",
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env(), cwd=mnt,
                               timeout=60)
            f.eq(p.returncode, 0, "transcript on a full disk: no crash")
            f.check(p.stdout.endswith(b"Thanks for using KELD.\r\r\n"),
                    "the program carried on to Q")
        finally:
            subprocess.run(["umount", mnt])
    else:
        print("skipped: cannot mount a small tmpfs here")
    os.rmdir(mnt)
    f.done()


if __name__ == "__main__":
    main()
