"""The door on a real line: keld behind Debian's telnetd (started by socat
on a loopback port, as a bulletin board on Linux runs a door on a
pseudo-terminal), driven by Debian's telnet client. The menu arrives in
colour, a search runs and pauses at More?, F1 and the cursor keys from the
client do what the line editor says, and dropping the connection ends the
door with status 2 within a second. With a drop file, as a board starts
it, the colour follows the drop file, the caller is told before the time
runs out, and the time's end ends the door with status 1."""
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

from keldrun import BIBLE, KELD, Failures, need_books, tmpdir

need_books()

TELNETD = "/usr/sbin/telnetd"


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
def telnet_door(door):
    """The telnet client connected to `door` (a script) behind telnetd,
    which socat starts for the one connection on a free loopback port."""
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
        yield pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=10,
                            encoding="latin-1", dimensions=(25, 80))
    finally:
        server.kill()
        server.wait()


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


if __name__ == "__main__":
    main()
