"""The door under a hostile caller: a caller who types without reading,
Ctrl-Cs typed ahead by the thousand, a session stopped past its time.

- Typing without reading: keld reads a whole Bible to a pipe that is never
  read while the caller types without pause for TYPING_S seconds; its peak
  memory (VmHWM) stays under 8 MB (64 MB under a sanitizer, whose own
  memory comes on top), and a Ctrl-C typed behind the flood
  still abandons the reading. The CPU time it used is printed, not checked.
- 64 KiB of Ctrl-C typed ahead draw the menu a few times, not once each.
- A session stopped with SIGSTOP and continued after its time is up ends
  at once with "Your time is up." and status 1.
- F in door mode appends to a new file or to a KELD transcript only: any
  other file is refused, whatever its name, and the caller reads why.
- An empty drop file is named as empty, one of garbage is refused; a log
  that cannot be opened sends the caller nothing.
- Values that meant "no limit" or "at once" are refused: --minutes
  outside 1 to 32767, /DELAY below 0; a slash option's value with a "/"
  in it is refused with its text as typed and the way to give a path.
- A door whose standard error is the caller's pseudo-terminal: an F
  refusal reaches the caller once, and the sysop's copy goes to the log;
  with a log, a start-up error is in the log alone.
- Each start-up error (a bad option, a bad drop file, no books, a
  translation that is not installed) gets a log line, ended=error with
  the reason.
- A line that takes no byte for --line-timeout seconds is a lost carrier
  (status 2, ended=stalled), with no /DELAY.
- On a pseudo-terminal the time-out's message stays before the door ends
  (--exit-pause, 2 s by default): the door is still there once the
  caller has read it."""
import os
import pty
import signal
import subprocess
import sys
import threading
import time

from keldrun import BIBLE, KELD, Failures, door, need_books, strip_ansi, tmpdir

READ_ALL = b"B\rALL\r1\r1\r"
TYPING_S = 6  # how long the caller types without reading
MENU = b"Your Command"
SANITIZED = os.environ.get("KELD_SANITIZE", "OFF").upper() in ("ON", "1",
                                                             "TRUE")


def env():
    return dict(os.environ, BIBLE=BIBLE)


def vm_hwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def cpu_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def typing_caller(f):
    """Types without pause into a door whose output nobody reads."""
    p = subprocess.Popen([KELD, "/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env())
    p.stdin.write(READ_ALL)
    p.stdin.flush()
    stop = threading.Event()

    def flood():
        chunk = b"x" * 4096
        try:
            while not stop.is_set():
                p.stdin.write(chunk)
        except (BrokenPipeError, ValueError):
            pass

    t = threading.Thread(target=flood, daemon=True)
    t.start()
    time.sleep(TYPING_S)  # the length of the measurement, not a check
    hwm = vm_hwm_kb(p.pid)
    cpu = cpu_s(p.pid)
    stop.set()
    t.join()
    print("typing caller: VmHWM %d kB after %d s, CPU %.2f s"
          % (hwm, TYPING_S, cpu))
    # A sanitizer's own memory comes on top: there the bound is 64 MB,
    # still far below the hundreds of MB of an unbounded hold.
    bound_mb = 64 if SANITIZED else 8
    f.check(0 < hwm < bound_mb * 1024, "VmHWM under %d MB" % bound_mb,
            "%d kB" % hwm)
    # A Ctrl-C behind the flood abandons the reading: the menu comes back
    # and takes Q.
    p.stdin.write(b"\x03")
    p.stdin.flush()
    out = bytearray()

    def drain():
        while True:
            b = p.stdout.read1(65536)
            if not b:
                break
            out.extend(b)

    d = threading.Thread(target=drain, daemon=True)
    d.start()
    # Whatever the door still held of the flood is dropped with the
    # Ctrl-C; Q ends the session once the menu is back.
    deadline = time.monotonic() + 60
    while MENU not in out[-4096:] and time.monotonic() < deadline \
            and p.poll() is None:
        time.sleep(0.05)
    p.stdin.write(b"Q\r")
    p.stdin.close()
    rc = p.wait(timeout=60)
    d.join(timeout=10)
    f.eq(rc, 0, "a Ctrl-C behind the flood, then Q: status 0")
    f.check(b"Thanks for using KELD." in out, "Q after the Ctrl-C ends it")


def ctrl_c_flood(f):
    out, rc = door(["/NOANSI", "/NOCONSOLE"], b"\x03" * 65536 + b"Q\r")
    n = strip_ansi(out).count(MENU)
    print("64 KiB of Ctrl-C: the menu drawn %d times, %d bytes"
          % (n, len(out)))
    f.eq(rc, 0, "Ctrl-C flood, then Q: status 0")
    f.check(1 <= n <= 8, "typed-ahead Ctrl-Cs draw the menu a few times",
            "%d times" % n)


def stopped_past_time(f):
    """DOOR.SYS gives SESSION_S seconds; the door is stopped at its menu and
    continued after them. It has to end within a bound well below the
    SESSION_S seconds it would wait if the time stopped with it."""
    session_s = 10
    d = tmpdir()
    lines = ["COM0:", "", "", "1", "", "", "", "", "", "Caller", "", "", "",
             "", "", "", "", str(session_s), "1", "GR"]
    with open(os.path.join(d, "DOOR.SYS"), "w") as df:
        df.write("\r\n".join(lines) + "\r\n")
    p = subprocess.Popen([KELD, "/NOANSI", "/DELAY=0", "--dropfile=DOOR.SYS"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env(), cwd=d)
    out = bytearray()
    while MENU not in out:
        b = p.stdout.read1(65536)
        if not b:
            break
        out.extend(b)
    p.send_signal(signal.SIGSTOP)
    time.sleep(session_s + 1)  # the session's time passes while stopped
    p.send_signal(signal.SIGCONT)
    # Standard input stays open: its end would be a lost carrier.
    try:
        p.wait(timeout=session_s / 2)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        f.check(False, "continued past its time: it ends at once")
    rest = p.stdout.read()
    p.stdin.close()
    f.eq(p.returncode, 1, "continued past its time: status 1")
    f.check(b"Your time is up." in rest, "continued past its time: the notice",
            bytes(rest[-200:]))


def f_files(f):
    """F at the door: each name with what the node directory holds."""
    d = tmpdir()
    reading = b"Ruth\n1:1 Now it came to pass\n"
    search = b"\n\n********************< Sat 02-Jan-2027  4:02am >****" \
             b"****************\nSearching for x\n"
    files = {"PCBOARD.SYS": b"\x01\x02 board data\r\n",
             "EXITINFO.BBS": b"\x00" * 64, "SFDOORS.DAT": b"1\r\nAnn\r\n",
             "NOTES.TXT": b"my own notes\n", "OLD.OUT": reading,
             "FOUND.OUT": search}
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as w:
            w.write(data)
    cases = [(n, False) for n in ("PCBOARD.SYS", "EXITINFO.BBS", "SFDOORS.DAT",
                                  "NOTES.TXT")]
    cases += [("OLD.OUT", True), ("FOUND.OUT", True), ("NEW.OUT", True)]
    for name, takes in cases:
        before = files.get(name, b"")
        p = subprocess.run([KELD, "/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI",
                            "/EXPERT"],
                           input=b"F\r" + name.encode() +
                           b"\rx\rB\rRUTH\r1:1\r\rQ\r",
                           cwd=d, env=env(), capture_output=True, timeout=60)
        path = os.path.join(d, name)
        after = open(path, "rb").read() if os.path.exists(path) else b""
        said = b"Cannot open %s for output: it is not a KELD transcript." \
            % name.encode()
        if takes:
            f.check(after.startswith(before) and
                    b"Ruth" in after[len(before):],
                    "F appends to " + name, after[-200:])
        else:
            f.eq(after, before, "F leaves %s as it was" % name)
            f.check(said in p.stdout and said in p.stderr,
                    "the caller and the sysop read why %s is refused" % name,
                    p.stdout[-300:])


def bad_values(f):
    d = tmpdir()
    cases = [
        (["--minutes=40000", "/NOCONSOLE"], b"",
         b"--minutes needs a number of minutes from 1 to 32767"),
        (["--minutes=0", "/NOCONSOLE"], b"",
         b"--minutes needs a number of minutes from 1 to 32767"),
        (["/NOCONSOLE", "/DELAY=-1"], b"/DELAY takes 0 (no time-out) or more "
         b"seconds </DELAY=-1>", b""),
        (["/NOCONSOLE", "/OUTPUT=" + d + "/Slash1.out"],
         b"A slash option's value cannot hold \"/\" </OUTPUT=" +
         d.encode() + b"/Slash1.out>\r\nGive a path as --output=PATH; "
         b"keld --help lists every option.", b""),
    ]
    with open(os.path.join(d, "EMPTY.SYS"), "w"):
        pass
    with open(os.path.join(d, "JUNK.SYS"), "w") as w:
        w.write("garbage\nmore garbage\n")
    cases += [
        (["--dropfile=EMPTY.SYS"], b"", b"the drop file 'EMPTY.SYS' is empty"),
        (["--dropfile=JUNK.SYS"], b"", b"the drop file 'JUNK.SYS' is neither "
         b"a DOOR32.SYS (line 1 a comm type, 0 to 2) nor a DOOR.SYS"),
    ]
    cases += [
        (["/NOCONSOLE", "/TRANSLATION=XYZ"], b"no translation 'XYZ' is "
         b"installed", b""),
    ]
    for args, out_has, err_has in cases:
        log = os.path.join(d, "start.log")
        p = subprocess.run([KELD] + args + ["--log", log], input=b"Q\r",
                           cwd=d, env=env(), capture_output=True, timeout=60)
        f.eq(p.returncode, 1, "%s: status 1" % args)
        f.check(out_has in p.stdout and err_has in p.stderr,
                "%s: refused with its reason" % args,
                (p.stdout[-300:], p.stderr[-300:]))
        line = open(log, "rb").read().splitlines()[-1]
        reason = (out_has or err_has)[:30].replace(b'"', b"'")
        f.check(b' ended=error reason="' + reason in line,
                "%s: the log says why the door did not start" % args, line)
    # --version is no session: it leaves the log as it was.
    before = open(log, "rb").read()
    subprocess.run([KELD, "--log", log, "--version"], cwd=d, env=env(),
                   capture_output=True, timeout=60)
    f.eq(open(log, "rb").read(), before, "--version: no log line")
    # No book files: the sysop's log says so too.
    p = subprocess.run([KELD, "/NOCONSOLE", "--log", "start.log"],
                       input=b"Q\r", cwd=d, capture_output=True, timeout=60,
                       env=dict(env(), BIBLE=d))
    line = open(os.path.join(d, "start.log"), "rb").read().splitlines()[-1]
    f.check(p.returncode == 1 and b"ended=error reason=\"not one of the "
            b"book files" in line, "no books: status 1 and logged", line)
    # A log that cannot be opened: not one byte to the caller.
    p = subprocess.run([KELD, "/NOCONSOLE", "--log", d + "/no/such/keld.log"],
                       input=b"Q\r", cwd=d, env=env(), capture_output=True,
                       timeout=60)
    f.eq((p.returncode, p.stdout), (1, b""),
         "a log that cannot be opened: status 1, nothing sent")
    # A value with no "/" and an option after it in the same argument
    # still work.
    p = subprocess.run([KELD, "/NOCONSOLE", "/OUTPUT=T.OUT/NOANSI"],
                       input=b"Q\r", cwd=d, env=env(), capture_output=True,
                       timeout=60)
    f.check(p.returncode == 0 and b"\x1b[" not in p.stdout,
            "/OUTPUT=T.OUT/NOANSI: two options", p.stdout[:200])


def read_pty(master, p):
    """All the door writes on its pseudo-terminal until it ends."""
    out = bytearray()
    while True:
        try:
            b = os.read(master, 65536)
        except OSError:  # EIO: the door and its terminal are gone
            break
        if not b:
            break
        out.extend(b)
    p.wait(timeout=60)
    return bytes(out)


def stderr_on_line(f):
    for with_log in (True, False):
        d = tmpdir()
        with open(os.path.join(d, "DOOR.SYS"), "w") as w:
            w.write("x")
        master, slave = pty.openpty()
        args = [KELD, "/NOCONSOLE", "/NOANSI", "/EXPERT", "/PAGE_LENGTH=0"]
        if with_log:
            args += ["--log", "keld.log"]
        p = subprocess.Popen(args, cwd=d, env=env(), stdin=slave,
                             stdout=slave, stderr=slave)
        os.close(slave)
        os.write(master, b"F\rDOOR.SYS\r\rQ\r")
        out = read_pty(master, p)
        os.close(master)
        what = "stderr on the line, %s" % ("--log" if with_log else "no log")
        f.eq(out.count(b"Cannot open DOOR.SYS for output"), 1,
             what + ": the caller reads the refusal once")
        if with_log:
            log = open(os.path.join(d, "keld.log"), "rb").read()
            f.check(b"Cannot open DOOR.SYS for output: it is a drop file"
                    in log and b"ended=quit" in log,
                    what + ": the sysop's copy is in the log", log)
    # A start-up error behind such a host: with a log, the reason is the
    # log's alone; without one it goes to standard error, the line.
    d = tmpdir()
    with open(os.path.join(d, "DOOR32.SYS"), "w") as w:
        w.write("2\n0\n38400\nBBS\n1\nAnn\nann\n10\n60\n1\n1\n")
    for with_log in (True, False):
        master, slave = pty.openpty()
        args = [KELD, "--dropfile", "DOOR32.SYS", "--minutes=0"]
        if with_log:
            args += ["--log", "start.log"]
        p = subprocess.Popen(args, cwd=d, env=env(), stdin=slave,
                             stdout=slave, stderr=slave)
        os.close(slave)
        out = read_pty(master, p)
        os.close(master)
        said = b"--minutes needs a number of minutes"
        if with_log:
            log = open(os.path.join(d, "start.log"), "rb").read()
            f.check(p.returncode == 1 and said not in out and
                    b'ended=error reason="' + said in log,
                    "a start-up error behind a pty with --log: in the log "
                    "alone", (out, log))
        else:
            f.check(p.returncode == 1 and said in out,
                    "a start-up error behind a pty, no log: on stderr", out)


def line_timeout(f):
    d = tmpdir()
    p = subprocess.Popen([KELD, "/NOANSI", "/PAGE_LENGTH=0", "/NOCONSOLE",
                          "--line-timeout=2", "--log", "keld.log"],
                         cwd=d, env=env(), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(READ_ALL)
    p.stdin.flush()
    try:
        rc = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        rc = p.wait()
    log = open(os.path.join(d, "keld.log"), "rb").read() \
        if os.path.exists(os.path.join(d, "keld.log")) else b""
    f.eq(rc, 2, "--line-timeout: a stalled line is a lost carrier")
    f.check(b"ended=stalled" in log, "--line-timeout: the log says so", log)
    p.stdin.close()
    p.stdout.close()


def exit_pause(f):
    for args, stays in (([], True), (["--exit-pause=0"], False)):
        master, slave = pty.openpty()
        p = subprocess.Popen([KELD, "/NOCONSOLE", "/NOANSI", "/DELAY=1"] +
                             args, env=env(), stdin=slave, stdout=slave,
                             stderr=subprocess.DEVNULL)
        os.close(slave)
        out = bytearray()
        while b"Sorry, you timed out..." not in out:
            try:
                b = os.read(master, 65536)
            except OSError:
                break
            if not b:
                break
            out.extend(b)
        there = p.poll() is None
        read_pty(master, p)
        os.close(master)
        what = "time-out on a terminal %s" % (args or "")
        if stays:
            f.check(there, what + ": the door waits with its last line")
        f.eq(p.returncode, 1, what + ": status 1")


def main():
    need_books()
    f = Failures()
    which = sys.argv[1:] or ["typing", "ctrlc", "stopped", "files",
                             "values", "stderr", "stall", "pause"]
    tests = {"typing": typing_caller, "ctrlc": ctrl_c_flood,
             "stopped": stopped_past_time, "files": f_files,
             "values": bad_values, "stderr": stderr_on_line,
             "stall": line_timeout, "pause": exit_pause}
    for name in which:
        tests[name](f)
    f.done()


if __name__ == "__main__":
    main()
