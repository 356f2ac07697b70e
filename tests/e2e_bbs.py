"""The door as a Linux bulletin board runs it: a drop file on the command
line, the caller's time running out, telnet commands passed through to the
door, a Ctrl-C from the caller's line in the middle of a whole-Bible
output, file names from a caller at the F prompt, the transcript limit,
the page length from the pseudo-terminal's rows, and the sysop's log."""
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import termios
import time

import pexpect

from keldrun import (BIBLE, KELD, STAMP, Failures, need_books, strip_ansi,
                     tmpdir)

need_books()

f = Failures()
NL = b"\r\r\n"  # the program's CR LF on a text stream


def run(args, keys=b"", cwd=None, bible=BIBLE):
    """keld with keys on stdin (closed after them): (stdout, stderr, status)."""
    e = dict(os.environ, BIBLE=bible)
    p = subprocess.run([KELD] + list(args), input=keys, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, cwd=cwd, timeout=60)
    return p.stdout, p.stderr, p.returncode


def write(path, text):
    with open(path, "wb") as w:
        w.write(text if isinstance(text, bytes) else text.encode())


def read(path):
    with open(path, "rb") as r:
        return r.read()


def doorsys(seconds, graphics="GR", rows=25, lines=52, eol="\n"):
    """A DOOR.SYS of `lines` lines: node 4 on line 4, the caller's name on
    line 10, `seconds` left on line 18, the graphics mode on line 20, the
    rows on line 21, the alias on line 36."""
    set_ = {1: "COM0:", 4: "4", 10: "Ann Reader", 18: str(seconds), 19: "1",
            20: graphics, 21: str(rows), 36: "annr"}
    return eol.join(set_.get(i, "Y") for i in range(1, lines + 1)) + eol


def read_until(p, marker, got=b""):
    while marker not in got:
        chunk = os.read(p.stdout.fileno(), 65536)
        if not chunk:
            break
        got += chunk
    return got


# ---- a drop file that cannot be read ----
d = tmpdir()
out, err, rc = run(["--dropfile", os.path.join(d, "DOOR32.SYS")], b"Q\r")
f.eq((out, rc), (b"", 1), "a missing drop file: nothing sent, status 1")
f.check(b"drop file" in err and b"No such file" in err,
        "a missing drop file: the reason on stderr", err)
shutil.rmtree(d)

# ---- the caller's time, end to end ----
# A DOOR.SYS with 4 seconds left: the one-minute notice before the first
# prompt, a search, then the caller waits at "End of Search" until the
# time is up: the red line, status 1, the transcript whole, the attributes
# reset, the sysop's log line; the wait itself uses next to no CPU.
d = tmpdir()
write(os.path.join(d, "DOOR.SYS"), doorsys(4))
log = os.path.join(d, "sysop.log")
before = resource.getrusage(resource.RUSAGE_CHILDREN)
p = subprocess.Popen([KELD, "--dropfile=DOOR.SYS", "--log", log,
                      "/OUTPUT=T.OUT", "/EXPERT"], cwd=d,
                     env=dict(os.environ, BIBLE=BIBLE), stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
p.stdin.write(b"E\rJOHN\rwept\r")  # stdin stays open: no end of input
p.stdin.flush()
out = p.stdout.read()
rc = p.wait(timeout=30)
p.stdin.close()
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
f.eq(rc, 1, "time up: status 1")
f.check(b"\x1b[33m" + NL + b"You have 1 minute left.\x1b[33m" + NL +
        b"Your Command" in out, "the notice in yellow before the first prompt",
        out[:400])
f.eq(out.count(b"minute left"), 1, "the notice comes once")
f.check(out.endswith(b"End of Search.  Press [Enter] to Continue..."
                     b"\x1b[31m" + NL + b"Your time is up." + NL + b"\x1b[0m"),
        "the red line, then the attributes reset", out[-120:])
t = read(os.path.join(d, "T.OUT"))
run(["/OUTPUT=R.OUT", "/NOCONSOLE"], b"E\rJOHN\rwept\r\rQ\r", cwd=d)
f.eq(STAMP.sub(b"", t), STAMP.sub(b"", read(os.path.join(d, "R.OUT"))),
     "the transcript holds the whole search, as after Q")
f.check(cpu < 0.2, "the wait for the time to run out uses next to no CPU",
        "%.3f s of CPU" % cpu)
print("time limit of 4 s: %.3f s of CPU for the whole session" % cpu)
line = read(log).decode()
f.check(re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node=4 alias=\"annr\" "
                     r"minutes=1 searches=1 readings=0 transcript=%d "
                     r"ended=time up\n" % len(t), line) is not None,
        "the sysop's log line", line)
shutil.rmtree(d)

# How each session ended, in the log: Q, the time-out, the end of input,
# SIGHUP and SIGTERM.
d = tmpdir()
log = os.path.join(d, "sysop.log")
for how, extra, ended in (("Q", [], "quit"), ("idle", ["/DELAY=1"], "time-out"),
                          ("end of input", [], "hang-up"),
                          ("SIGHUP", [], "hang-up"),
                          ("SIGTERM", [], 'signal reason="SIGTERM"')):
    p = subprocess.Popen([KELD, "--log=" + log, "/NOCONSOLE"] + extra, cwd=d,
                         env=dict(os.environ, BIBLE=BIBLE),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    read_until(p, b"--> ")
    if how == "Q":
        p.stdin.write(b"Q\r")
        p.stdin.flush()
    elif how == "end of input":
        p.stdin.close()
    elif how.startswith("SIG"):
        p.send_signal(getattr(signal, how))
    p.stdout.read()
    p.wait(timeout=30)
    if not p.stdin.closed:
        p.stdin.close()
    last = read(log).decode().splitlines()[-1]
    f.check(last.endswith(" node=- alias=\"-\" minutes=- searches=0 readings=0 "
                          "transcript=0 ended=" + ended),
            "the log after " + how, last)
f.eq(len(read(log).decode().splitlines()), 5, "one log line per session")
shutil.rmtree(d)

# --minutes alone, and the smaller of it and the drop file's time.
d = tmpdir()
write(os.path.join(d, "door32.sys"),
      "2\n-1\n38400\nBBS\n17\nAnn\nann\n100\n60\n0\n9\n")
out, err, rc = run(["--dropfile=door32.sys", "--minutes=4", "/EXPERT"],
                   b"Q\r", cwd=d)
f.check(b"You have 4 minutes left." in out and b"\x1b[" not in out,
        "--minutes under the drop file's 60; emulation 0: no colour", out[:300])
out, err, rc = run(["--minutes", "9", "/NOCONSOLE", "/EXPERT"], b"Q\r", cwd=d)
f.check(b"You have" not in out and rc == 0,
        "no notice while more than five minutes are left", out[:300])
shutil.rmtree(d)

# ---- telnet commands through to the door ----
# The same session with clean keys and with telnet commands at each kind
# of prompt: the menu, the book and strings prompts, More?, the end prompt.
ARGS = ["/NOCONSOLE", "/NOANSI", "/NOOUTPUT"]
CLEAN = [b"E\r", b"JOHN\r", b"Jesus\r", b"y", b"n", b"B\r", b"RUTH\r", b"4:2\r",
         b"y", b"c", b"\r", b"Q\r"]
INSERTS = [
    (0, b"\xff\xfb\x01\xff\xfd\x03E\r", "WILL ECHO, DO SGA, the menu key"),
    (1, b"JO\xff\xf1HN\r", "NOP inside a book list"),
    (2, b"Je\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0sus\r", "window size, a term"),
    (3, b"\xff\xf6y", "AYT at More?"),
    (4, b"\xff\xfe\x22n", "DONT LINEMODE at More?"),
    (7, b"4:2\r\xff\xf1\n", "NOP between CR and LF"),
    (9, b"\xff\xfd\x01c", "DO ECHO at More?"),
    (10, b"\xff\xf1\r", "NOP before the key at the end prompt"),
    (10, b"\r\x00\xff\xf9", "CR NUL, then GA at the end prompt"),
    (11, b"\xff\xfc\x01Q\r", "WONT ECHO before Q"),
]
clean_out, _, clean_rc = run(ARGS, b"".join(CLEAN))
f.check(clean_out.count(b"More? (Y,n,c)") == 4 and b"Obed" in clean_out and
        clean_rc == 0, "the clean session pauses at More? and reads Ruth",
        clean_out[-300:])
for at, keys, what in INSERTS:
    dirty = list(CLEAN)
    dirty[at] = keys
    out, _, rc = run(ARGS, b"".join(dirty))
    f.eq((out, rc), (clean_out, clean_rc), "telnet: " + what)
# IAC IP is Ctrl-C; IAC IAC is one byte 255.
out_ip, _, _ = run(ARGS, b"E\rJOHN\r\xff\xf4Q\r")
out_c, _, _ = run(ARGS, b"E\rJOHN\r\x03Q\r")
f.eq(out_ip, out_c, "IAC IP at a prompt is Ctrl-C")
out, _, _ = run(ARGS, b"E\rJOHN\ra\xff\xffb\r\rQ\r")
f.check(b"--> a\xffb" + NL in out and b"Searching for a\xffb" not in out,
        "IAC IAC is one 255 in the term", out[-500:])

# A one-shot run from the shell reads no keys: a Ctrl-C byte on its
# standard input abandons nothing.
one = ["--search=Jesus", "--books=JOHN"]
out_c, _, rc_c = run(one, b"\x03\xff\xf4" * 64)
out_n, _, rc_n = run(one, b"")
f.check((out_c, rc_c) == (out_n, rc_n) and out_n.count(b"\n") > 200,
        "a one-shot search ignores its standard input", out_c[-200:])

# ---- a caller's Ctrl-C during continuous whole-Bible output ----
# The reader stops reading once output flows, so the door blocks on a full
# pipe; then Ctrl-C comes on the line and reading goes on. What arrives
# after it is at most what was already in the pipe and the door's buffer.
PIPE_AND_BLOCK = 64 * 1024 + 32 * 1024 + 16 * 1024
for what, keys, marker in (
        ("reading", b"B\rALL\r1\r1\r", b"Genesis"),
        ("search", b"E\rALL\re\r", b"Genesis")):
    d = tmpdir()
    p = subprocess.Popen([KELD, "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT",
                          "/OUTPUT=T.OUT"], cwd=d,
                         env=dict(os.environ, BIBLE=BIBLE),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    p.stdin.write(keys)
    p.stdin.flush()
    got = read_until(p, marker)
    sent = time.monotonic()
    p.stdin.write(b"\x03")
    p.stdin.flush()
    after = read_until(p, b"Your Command")
    took = time.monotonic() - sent
    p.stdin.write(b"Q\r")
    p.stdin.close()
    rest = p.stdout.read()
    rc = p.wait(timeout=30)
    f.eq(rc, 0, "Ctrl-C in a %s, then Q" % what)
    f.check(b"End of" not in after + rest, "the %s was abandoned" % what)
    f.check(len(after) < PIPE_AND_BLOCK,
            "the menu comes after no more than the bytes in flight (%s)"
            % what,
            "%d bytes" % len(after))
    t = read(os.path.join(d, "T.OUT"))
    f.check(t.endswith(b"\n") and len(t) < 4000000,
            "the %s's transcript block ends at a line end" % what, t[-100:])
    print("Ctrl-C in a whole-Bible %s: menu back %.1f ms and %d bytes later"
          % (what, took * 1000, len(after)))
    shutil.rmtree(d)

# A caller who stops reading: the door's write waits for the line. A
# Ctrl-C from the caller then drops what waits for the line at once, and
# the time running out ends the session though the line takes nothing.
def stalled_door(args, cwd):
    """A continuous whole-Bible reading whose reader stops once Genesis has
    begun; returns when the door waits in its write, with the bytes the
    pipe then holds (None when that was not seen)."""
    p = subprocess.Popen([KELD, "/PAGE_LENGTH=0", "/NOCONSOLE", "/EXPERT",
                          "/NOOUTPUT"] + args, cwd=cwd,
                         env=dict(os.environ, BIBLE=BIBLE),
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    p.stdin.write(b"B\rALL\r1\r1\r")
    p.stdin.flush()
    read_until(p, b"Genesis")
    end = time.monotonic() + 10
    while time.monotonic() < end:
        held = struct.unpack("i", fcntl.ioctl(p.stdout.fileno(),
                                              termios.FIONREAD, b"\0" * 4))[0]
        try:
            with open("/proc/%d/stat" % p.pid) as st:
                state = st.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/syscall" % p.pid) as sc:
                call = sc.read().split()[0]
        except OSError:
            break
        # Asleep in poll, ppoll or write with the pipe holding half its
        # size or more: that is the output wait, a reading cannot be
        # anywhere else.
        if held >= 32768 and state == "S" and call in ("1", "7", "271"):
            return p, held
        select.select([], [], [], 0.005)
    return p, None


d = tmpdir()
p, held = stalled_door([], d)
f.check(held is not None, "the door waits in its write for the stalled line")
p.stdin.write(b"\x03")
p.stdin.flush()
after = read_until(p, b"Your Command")
p.stdin.write(b"Q\r")
p.stdin.close()
p.stdout.read()
f.eq(p.wait(timeout=30), 0, "Ctrl-C while the line is stalled, then Q")
if held is not None:
    f.check(b"Your Command" in after and len(after) - held < 2048,
            "after the Ctrl-C only what the pipe held and the menu come",
            "%d bytes, %d of them in the pipe" % (len(after), held))
    print("Ctrl-C while the door waits for a stalled line: %d bytes after "
          "what the pipe held" % (len(after) - held))

write(os.path.join(d, "DOOR.SYS"), doorsys(2))
p, held = stalled_door(["--dropfile", "DOOR.SYS"], d)
f.check(held is not None, "the door waits in its write (time limit)")
try:
    rc = p.wait(timeout=30)  # nothing more is read from its output
except subprocess.TimeoutExpired:
    p.kill()
    rc = p.wait()
p.stdin.close()
p.stdout.close()
f.eq(rc, 1, "the time runs out while the line is stalled: status 1")
shutil.rmtree(d)

# ---- file names from a caller at the F prompt ----
node = tmpdir()  # the node directory: the door's working directory
books = tmpdir()  # a copy of the book directory
for name in os.listdir(BIBLE):
    os.symlink(os.path.join(BIBLE, name), os.path.join(books, name))
outside = os.path.join(tmpdir(), "target")
write(outside, "")
os.symlink(outside, os.path.join(node, "LINK.TXT"))
write(os.path.join(node, "TWICE.TXT"), "")
os.link(os.path.join(node, "TWICE.TXT"), os.path.join(node, "OTHER.TXT"))
for n in ("KELD.HLP", "BOOK43.KJV", "DOOR.SYS", "DOOR32.SYS", "DORINFO1.DEF",
          "CHAIN.TXT"):
    write(os.path.join(node, n), "x")
REFUSALS = [
    ("KELD.HLP", node, "own files", "the help file"),
    ("BOOK43.KJV", node, "own files", "a book file"),
    ("book01.kjv", node, "own files", "a book file typed in lower case"),
    ("DOOR.SYS", node, "drop file", "DOOR.SYS"),
    ("DOOR32.SYS", node, "drop file", "DOOR32.SYS"),
    ("DORINFO1.DEF", node, "drop file", "DORINFO1.DEF"),
    ("CHAIN.TXT", node, "drop file", "CHAIN.TXT"),
    (".PROFILE", node, "beginning with", "a dot file"),
    ("..", node, "beginning with", "the parent directory"),
    ("LINK.TXT", node, "symbolic link", "a symbolic link"),
    ("TWICE.TXT", node, "other names", "a file with two links"),
    ("NOTES.TXT", books, "directory of the book files", "the book directory"),
]
for name, cwd, why, what in REFUSALS:
    before_files = {n: read(os.path.join(cwd, n)) for n in os.listdir(cwd)
                    if os.path.isfile(os.path.join(cwd, n))}
    out, err, rc = run(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI", "/EXPERT"],
                       b"F\r" + name.encode() + b"\rx\rB\rRUTH\r1:1\r\rQ\r",
                       cwd=cwd, bible=books)
    after_files = {n: read(os.path.join(cwd, n)) for n in os.listdir(cwd)
                   if os.path.isfile(os.path.join(cwd, n))}
    f.check(err.startswith(b"Cannot open " + name.upper().encode() +
                           b" for output: ") and why.encode() in err,
            "F refuses " + what, err)
    # The caller sees why too, on the line, until Enter ("x" is passed by).
    f.check(err.rstrip(b"\n") + b"\r\r\nPress [Enter] to Continue...\r\r\n"
            in out and b"Ruth" in out, "the caller is told why: " + what,
            out[-400:])
    f.eq(after_files, before_files, "F wrote nothing for " + what)
f.eq(read(outside), b"", "nothing reached the symbolic link's target")
# The files this run was given, under any name: the sysop's log and a drop
# file that the host named otherwise.
write(os.path.join(node, "NODE1.SYS"), "2\n-1\n38400\nBBS\n1\nReal\nAlias\n"
      "0\n30\n0\n1\n")
for name, why, what in (("KELD.LOG", b"the sysop's log", "the log"),
                        ("NODE1.SYS", b"drop file", "the drop file")):
    log = os.path.join(node, "KELD.LOG")
    before = read(os.path.join(node, "NODE1.SYS"))
    out, err, rc = run(["--dropfile=NODE1.SYS", "--log=KELD.LOG",
                        "/PAGE_LENGTH=0", "/NOANSI", "/EXPERT"],
                       b"F\r" + name.encode() + b"\r\rB\rRUTH\r1:1\r\rQ\r",
                       cwd=node, bible=books)
    f.check(err.startswith(b"Cannot open " + name.encode() + b" for output: ")
            and why in err, "F refuses " + what, err)
    f.check(b"Ruth" not in read(log) and
            read(os.path.join(node, "NODE1.SYS")) == before,
            "F wrote nothing to " + what)
    os.unlink(log)
# A plain new name in the node directory is taken.
out, err, rc = run(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI"],
                   b"F\rMY.TXT\rB\rRUTH\r1:1\r\rQ\r", cwd=node, bible=books)
f.check(err == b"" and read(os.path.join(node, "MY.TXT")).startswith(b"Ruth\n"),
        "F takes a new name in the node directory", err)
f.check(b"F)ile Output (Now Open to MY.TXT)" in out, "the F row shows it")
# The sysop's /OUTPUT is trusted, whatever its name.
out, err, rc = run(["/PAGE_LENGTH=0", "/NOCONSOLE", "/OUTPUT=CHAIN.TXT"],
                   b"B\rRUTH\r1:1\r\rQ\r", cwd=node, bible=books)
f.check(err == b"" and read(os.path.join(node, "CHAIN.TXT")).startswith(
    b"xRuth\n"), "the sysop's /OUTPUT is not refused", err)

# ---- the transcript limit ----
# Ruth 4 writes 3282 bytes, Jonah 4 1703. With a limit of 4000 the second
# reading is cut at a line end, the notice goes to the caller once, the F
# row shows it, and F does not open the transcript again.
keys = (b"F\rLIM.TXT\rB\rRUTH\r4:1\r\rB\rJONAH\r4:1\r\rF\rB\rRUTH\r4:1\r\r"
        b"Q\r")
out, err, rc = run(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI",
                    "--transcript-limit=4000"], keys, cwd=node, bible=books)
t = read(os.path.join(node, "LIM.TXT"))
f.check(3282 < len(t) <= 4000 and t.endswith(b"\n") and
        t.count(b"Ruth\n") == 1 and t.count(b"Jonah\n") == 1,
        "the transcript stops at a line end within the limit", len(t))
f.eq(out.count(b"The transcript is full"), 1, "one notice line")
f.check(b"F)ile Output (Now Full to LIM.TXT)" in out, "the F row shows Full")
# Without a limit the same session writes everything.
out, err, rc = run(["/PAGE_LENGTH=0", "/NOCONSOLE", "/NOANSI",
                    "--transcript-limit=0"],
                   keys.replace(b"LIM.TXT", b"ALL.TXT"), cwd=node, bible=books)
t = read(os.path.join(node, "ALL.TXT"))
f.check(len(t) == 4985 and t.count(b"Jonah\n") == 1 and
        b"The transcript is full" not in out, "--transcript-limit=0: no limit",
        len(t))
for n in (node, books, os.path.dirname(outside)):
    shutil.rmtree(n)

# ---- the page length from the caller's rows ----
for rows, extra, want in ((24, [], 23), (50, [], 49), (50, ["DOOR.SYS"], 29),
                          (50, ["DOOR.SYS", "/PAGE_LENGTH=12"], 12)):
    d = tmpdir()
    args = ["/NOCONSOLE", "/NOANSI"]
    if extra:
        write(os.path.join(d, "DOOR.SYS"), doorsys(3000, "NG", rows=30))
        args = ["--dropfile", "DOOR.SYS"] + extra[1:]
    c = pexpect.spawn(KELD, args, cwd=d, dimensions=(rows, 80), timeout=15,
                      env=dict(os.environ, BIBLE=BIBLE))
    c.expect(rb"P\)age Length \(Now (\d+)\)")
    got = int(c.match.group(1))
    c.expect("--> ")
    c.send("E\rJOHN\rJesus\r")
    c.expect(rb"More\? \(Y,n,c\) ")
    page = strip_ansi(c.before).split(b"sensitive):\r\r\n--> ")[-1]
    c.send("n")
    c.expect("--> ")
    c.send("Q\r")
    c.expect(pexpect.EOF)
    f.eq(got, want, "page length on %d rows %s" % (rows, " ".join(extra)))
    # The same page as on a pipe with that page length.
    ref, _, _ = run(["/PAGE_LENGTH=%d" % want, "/NOCONSOLE", "/NOANSI"],
                    b"E\rJOHN\rJesus\rn\rQ\r")
    ref = ref.split(b"More? (Y,n,c) ")[0].split(b"sensitive):\r\r\n--> ")[-1]
    f.eq(page, ref,
         "More? after a page on %d rows %s" % (rows, " ".join(extra)))
    shutil.rmtree(d)

f.done()
