"""The door on a real line: keld behind Debian's telnetd (started by socat
on a loopback port, as a bulletin board on Linux runs a door on a
pseudo-terminal), driven by Debian's telnet client. The menu arrives in
colour, a search runs and pauses at More?, F1 and the cursor keys from the
client do what the line editor says, and dropping the connection ends the
door with status 2 within a second. With a drop file, as a board starts
it, the colour follows the drop file, the caller is told before the time
runs out, and the time's end ends the door with status 1. Telnet commands
that reach the door split across reads, with pauses between the pieces,
are dropped whole (split_commands says what telnetd lets through)."""
import contextlib
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import time

import pexpect

from keldrun import BIBLE, KELD, Failures, need_books, strip_ansi, tmpdir

need_books()

TELNETD = "/usr/sbin/telnetd"
SANITIZED = os.environ.get("KELD_SANITIZE", "OFF").upper() in ("ON", "1",
                                                             "TRUE")
WAIT = 30 if SANITIZED else 10  # seconds for an answer from the line


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    """Whether a socket listens on the loopback port (no connection made:
    socat serves exactly one)."""
    with open("/proc/net/tcp") as t:
        for line in t.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                return True
    return False


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.02)
    return False


@contextlib.contextmanager
def telnetd(door):
    """A free loopback port where socat starts `door` (a script) behind
    telnetd for the one connection it serves."""
    port = free_port()
    server = subprocess.Popen(
        ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
         "EXEC:%s -h -E %s,nofork" % (TELNETD, door)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(250):  # until socat listens
            if listening(port):
                break
            time.sleep(0.02)
        yield port
    finally:
        server.kill()
        server.wait()


@contextlib.contextmanager
def telnet_door(door):
    """The telnet client connected to `door` behind telnetd."""
    with telnetd(door) as port:
        yield pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=10,
                            encoding="latin-1", dimensions=(25, 80))


def main():
    f = Failures()
    for tool in (TELNETD, shutil.which("socat"), shutil.which("telnet")):
        if not tool or not os.path.exists(tool):
            print("missing", tool)
            sys.exit(1)
    work = tmpdir()
    status = os.path.join(work, "status")
    door = os.path.join(work, "door.sh")
    with open(door, "w") as d:
        # The shell outlives the hang-up to record keld's status.
        d.write("#!/bin/sh\ntrap '' HUP\nBIBLE='%s' '%s' /NOCONSOLE\n"
                "echo $? > '%s'\n"
                % (BIBLE, KELD, status))
    os.chmod(door, stat.S_IRWXU)
    with telnet_door(door) as c:
        c.expect("Your Command")
        menu = c.before
        c.expect("--> ")
        f.check("\x1b[32mE\x1b[36m)ntire Bible" in menu,
                "the menu arrives with its ANSI colours", menu[-300:])
        f.check("\x1b[35mON\x1b[0m\x1b[36m)" in menu, "case row in colour")

        # A search with a page length of 24 pauses at More?.
        c.send("E\r")
        c.expect("Please Choose Books to Search:")
        c.expect("--> ")
        # Left moves into the answer and Up finds no earlier one; F1 shows
        # the help for the book prompt and the prompt comes back with what
        # was typed, the cursor where it was.
        c.send("JN\x1b[D\x1b[A")
        c.send("\x1bOP")
        c.expect("Please Choose Books to Search:")
        help_text = c.before
        f.check("Old" in help_text or "book" in help_text.lower(),
                "F1 shows the book help", help_text[-300:])
        c.expect("--> ")
        c.expect("JN\b")
        c.send("OH\r")  # JOHN
        c.expect("Strings to Search")
        c.expect("--> ")
        c.send("Jesus\r")
        c.expect(r"More\? \(Y,n,c\) ")
        c.send("y")
        c.expect(r"More\? \(Y,n,c\) ")
        c.send("c")
        # John names Jesus in 244 verses of all its chapters but the 15th.
        c.expect(r'Found "Jesus" in (\d+) Chapters and (\d+) Verses '
                 r'in the Book of John\.')
        f.eq(c.match.group(1, 2), ("20", "244"), "the John tally")
        c.expect(r"End of Search\.  Press \[Enter\] to Continue\.\.\.")
        c.send("\r")
        c.expect("Your Command")
        c.expect("--> ")

        # Dropping the connection ends the door with status 2.
        start = time.monotonic()
        c.close(force=True)
        got = wait_for(status, 5)
        took = time.monotonic() - start
        f.check(got, "the door ended after the connection dropped")
        if got:
            with open(status) as s:
                f.eq(s.read().strip(), "2", "status after the line dropped")
            f.check(took < 1.0, "ended within a second", "took %.2f s" % took)
    shutil.rmtree(work, ignore_errors=True)
    dropfile_session(f)
    what_reaches_a_door(f)
    split_commands(f)
    f.done()


def dropfile_session(f):
    """A DOOR.SYS with no colour (NG), 25 rows and 4 seconds left, in the
    node directory the door runs in."""
    work = tmpdir()
    status = os.path.join(work, "status")
    lines = ["Y"] * 52
    lines[0], lines[3], lines[17], lines[19], lines[20] = (
        "COM0:", "1", "4", "NG", "25")
    with open(os.path.join(work, "DOOR.SYS"), "w") as d:
        d.write("\r\n".join(lines) + "\r\n")
    door = os.path.join(work, "door.sh")
    with open(door, "w") as d:
        # Like a board after a door, the shell keeps the line until the
        # caller goes: telnetd drops what it has not yet read from the
        # pseudo-terminal once its child ends.
        d.write("#!/bin/sh\ncd '%s'\nBIBLE='%s' '%s' --dropfile DOOR.SYS\n"
                "echo $? > '%s'\nexec cat > /dev/null\n"
                % (work, BIBLE, KELD, status))
    os.chmod(door, stat.S_IRWXU)
    with telnet_door(door) as c:
        c.expect("Your Command")
        menu = c.before
        f.check("E)ntire Bible" in menu and "\x1b[3" not in menu,
                "drop file NG: the menu without colour", menu[-300:])
        f.check("(Now 24)" in menu, "page length from the drop file's rows")
        # Only line ends (as the client shows them) between the notice and
        # the prompt.
        f.check(re.search(r"You have 1 minute left\.[\r\n\x00]*$", menu),
                "the notice before the prompt", repr(menu[-100:]))
        c.expect("--> ")
        c.expect("Your time is up.")
        f.check(wait_for(status, 5), "the door ended when the time was up")
        c.close(force=True)
        with open(status) as st:
            f.eq(st.read().strip(), "1", "status after the time was up")
    shutil.rmtree(work, ignore_errors=True)


# ---- telnet commands split across reads, over the line ----
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3
PAUSE = 0.25  # between the pieces of a command: far past a key's 50 ms

# Each case is the bytes a door reads, in pieces sent with a pause between
# them: a telnet command, with "lo" typed before it and "ve" after it, so
# that the search is "love" when the command is dropped whole.
SPLIT_CASES = [
    ("IAC, then NOP", [b"lo\xff", b"\xf1ve\r"]),
    ("IAC, then WILL, then its option", [b"lo\xff", b"\xfb", b"\x01ve\r"]),
    ("a subnegotiation split after IAC, in its body and before SE",
     [b"lo\xff", b"\xfa\x18\x00xt", b"erm\xff", b"\xf0ve\r"]),
    # Past 512 bytes, with keys in the body (Enter, Up, Ctrl-C) and doubled
    # 255s whose halves come apart, the first before a 240 that does not
    # end it. (Read 256 bytes at a time, the third piece takes the door
    # past 512 bytes held with half a 255 last.)
    ("a subnegotiation of 1,163 bytes",
     [b"lo\xff\xfa\x1f" + b"x" * 600,
      b"\r\x1b[A\x03" + b"y" * 300 + b"\xff",
      b"\xff\xf0" + b"z" * 250 + b"\xff",
      b"\xf0ve\r"]),
]


class RawLine:
    """A connection to telnetd that speaks telnet by hand: it asks for
    binary both ways, takes telnetd's echo and suppress-go-ahead, and
    refuses every other option. send() gives the bytes the door is to read
    (a 255 goes as IAC IAC, the one way a 255 gets through telnetd);
    send_raw() sends telnet commands as they are."""

    # Asked for at once, as a client with a binary mode does: telnetd
    # offers binary itself when it sees the door's raw mode, but under load
    # now and then one way only.
    ASKED = {(DO, BINARY), (WILL, BINARY)}  # the yes expected back

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.settimeout(0.05)
        self.pending = b""  # a command cut short at the end of a receive
        self.text = b""     # what telnetd sent, its commands taken out
        self.seen = 0       # where the next expect() looks from
        self.agreed = set()  # (DO or WILL, option) said yes to
        self.sock.sendall(bytes([IAC, WILL, BINARY, IAC, DO, BINARY]))

    def _answer(self, cmd, opt):
        if (cmd, opt) in self.ASKED:  # the answer to what was asked
            self.agreed.add((cmd, opt))
            return
        if cmd == DO:
            yes, reply = opt == BINARY, (WILL if opt == BINARY else WONT)
        elif cmd == WILL:
            yes = opt in (BINARY, ECHO, SGA)
            reply = DO if yes else DONT
        else:
            return  # WONT, DONT: nothing was on
        if (cmd, opt) in self.agreed:
            return
        if yes:
            self.agreed.add((cmd, opt))
        self.sock.sendall(bytes([IAC, reply, opt]))

    def _take(self, data):
        b = self.pending + data
        i = 0
        while i < len(b):
            if b[i] != IAC:
                j = b.find(b"\xff", i)
                j = len(b) if j < 0 else j
                self.text += b[i:j]
                i = j
                continue
            if i + 1 == len(b):
                break
            cmd = b[i + 1]
            if cmd in (DO, DONT, WILL, WONT):
                if i + 2 == len(b):
                    break
                self._answer(cmd, b[i + 2])
                i += 3
            elif cmd == SB:
                end = b.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                i = end + 2
            else:
                if cmd == IAC:
                    self.text += b"\xff"
                i += 2
        self.pending = b[i:]

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise EOFError("telnetd closed the line")
            self._take(data)

    def expect(self, pattern):
        """The match of `pattern` (a bytes regex) in what came since the
        last one, waiting up to WAIT seconds; self.before is what came
        before it."""
        end = time.monotonic() + WAIT
        rx = re.compile(pattern, re.S)
        while True:
            m = rx.search(self.text, self.seen)
            if m:
                self.before = self.text[self.seen:m.start()]
                self.seen = m.end()
                return m
            if time.monotonic() > end:
                raise AssertionError("no %r on the line; its last bytes: %r"
                                     % (pattern, self.text[-300:]))
            self.pump(0.05)

    def binary(self):
        """Whether telnetd says yes to binary both ways (waiting for it)."""
        end = time.monotonic() + WAIT
        while time.monotonic() < end and not self.ASKED <= self.agreed:
            self.pump(0.05)
        return self.ASKED <= self.agreed

    def send(self, door_bytes):
        self.sock.sendall(door_bytes.replace(b"\xff", b"\xff\xff"))

    def send_raw(self, wire_bytes):
        self.sock.sendall(wire_bytes)

    def close(self):
        self.sock.close()


def what_reaches_a_door(f):
    """What telnetd hands a door, seen by a door that records its reads and
    says after each how many bytes it has: in binary mode, each case's
    pieces byte for byte, each read before the next is sent, a 255 for
    each IAC IAC the caller sent. Telnet commands themselves (IAC, a pause
    and NOP; a subnegotiation split by pauses; one of 1,000 bytes) never
    reach it: telnetd takes them, however split. So split_commands sends
    its cases escaped. (A client that refuses binary has telnetd set
    ISTRIP on the door's terminal as it is refused, after keld, which
    starts at once, has set its modes: a 255 arrives as 127, and no
    telnet command reaches keld at all.)"""
    work = tmpdir()
    reads = os.path.join(work, "reads")
    probe = os.path.join(work, "probe.py")
    with open(probe, "w") as p:
        p.write("import os, sys, tty\ntty.setraw(0)\n"
                "log = open(sys.argv[1], 'w')\ngot = 0\n"
                "os.write(1, b'ready\\r\\n')\n"
                "while True:\n"
                "    b = os.read(0, 65536)\n"
                "    if not b:\n        break\n"
                "    log.write(b.hex() + '\\n')\n    log.flush()\n"
                "    got += len(b)\n"
                "    os.write(1, b'got %d\\r\\n' % got)\n")
    door = os.path.join(work, "door.sh")
    with open(door, "w") as d:
        d.write("#!/bin/sh\nexec '%s' '%s' '%s'\n"
                % (sys.executable, probe, reads))
    os.chmod(door, stat.S_IRWXU)
    with telnetd(door) as port:
        line = RawLine(port)
        line.expect(rb"ready\r\n")
        f.check(line.binary(), "telnetd takes binary both ways")
        sent = b""
        for _, pieces in SPLIT_CASES:
            for piece in pieces:  # the next once the door has read this one
                line.send(piece)
                sent += piece
                line.expect(rb"got %d\r\n" % len(sent))
        for piece in (b"\xff", b"\xf1", b"\xff\xfa\x18\x00xt", b"erm\xff",
                      b"\xf0", b"\xff\xfa\x1f" + b"x" * 1000 + b"\xff\xf0",
                      b"."):
            line.send_raw(piece)
            line.pump(PAUSE)
        sent += b"."
        line.expect(rb"got %d\r\n" % len(sent))
        line.close()
    with open(reads) as r:
        got = b"".join(bytes.fromhex(l) for l in r.read().split())
    f.eq(got, sent, "the door reads the escaped pieces, and no command")
    shutil.rmtree(work, ignore_errors=True)


def split_commands(f):
    """Each of SPLIT_CASES typed at the search prompt of a door behind
    telnetd, one search of Jude each: the echo and the search are "love",
    with no byte of the command in them."""
    work = tmpdir()
    door = os.path.join(work, "door.sh")
    with open(door, "w") as d:
        d.write("#!/bin/sh\nBIBLE='%s' exec '%s' /NOCONSOLE\n" % (BIBLE, KELD))
    os.chmod(door, stat.S_IRWXU)
    with telnetd(door) as port:
        line = RawLine(port)
        line.expect(rb"Your Command.*--> ")
        f.check(line.binary(), "telnetd takes binary both ways")
        for name, pieces in SPLIT_CASES:
            line.send(b"E\r")
            line.expect(rb"Please Choose Books to Search:.*--> ")
            line.send(b"JUDE\r")
            line.expect(rb"Strings to Search.*--> ")
            for i, piece in enumerate(pieces):
                if i:
                    line.pump(PAUSE)
                line.send(piece)
            line.expect(rb"End of Search\.")
            shown = strip_ansi(line.before)
            f.eq(shown.split(b"\r")[0], b"love", name + ": the echo")
            f.check(b'Found "love" in 1 Chapter and 5 Verses in the Book of '
                    b'Jude.' in shown, name + ": the search",
                    repr(shown[-200:]))
            line.send(b"\r")
            line.expect(rb"Your Command.*--> ")
        line.close()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
