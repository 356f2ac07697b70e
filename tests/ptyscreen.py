"""keld (or a shell command) on a pseudo-terminal of its own, rendered by
pyte as it runs: the screen as a user sees it, for the console tests."""
import os
import sys
import time

try:
    import pyte
except ImportError:  # Debian's python3-pyte, when another python runs this
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte
import pexpect

from keldrun import BIBLE, KELD


def env(extra=None):
    """The environment of the program: the real books, an xterm, a UTF-8
    locale; `extra` adds variables or, with the value None, removes them."""
    e = dict(os.environ)
    e["BIBLE"] = BIBLE
    e["TERM"] = "xterm"
    e.pop("LC_ALL", None)
    e.pop("LC_CTYPE", None)
    e["LANG"] = "C.UTF-8"
    for k, v in (extra or {}).items():
        if v is None:
            e.pop(k, None)
        else:
            e[k] = v
    return e


class Console:
    """keld (or a shell command) on a pseudo-terminal, fed into a pyte
    screen as it runs."""

    def __init__(self, args=(), rows=25, cols=80, command=None, extra=None,
                 program=None, cwd=None):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        if command:
            self.p = pexpect.spawn("bash", ["--norc", "--noprofile", "-c",
                                            command],
                                   dimensions=(rows, cols), env=env(extra))
        else:
            self.p = pexpect.spawn(program or KELD, list(args),
                                   dimensions=(rows, cols), env=env(extra),
                                   cwd=cwd)

    def pump(self, until, timeout=10):
        """Renders what arrives until until() holds (True) or the time is
        up or the program has ended (until() then decides)."""
        end = time.monotonic() + timeout
        while not until():
            left = end - time.monotonic()
            if left <= 0:
                return False
            try:
                data = self.p.read_nonblocking(65536, timeout=min(left, 0.2))
            except pexpect.TIMEOUT:
                continue
            except pexpect.EOF:
                return until()
            self.raw += data
            self.stream.feed(data)
        return True

    def resize(self, rows, cols):
        """Resizes the terminal and a fresh screen of the new size, which
        fills again as the program redraws."""
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.p.setwinsize(rows, cols)

    def row(self, n):
        return self.screen.display[n - 1].rstrip()

    def rows(self):
        return [self.row(n) for n in range(1, self.screen.lines + 1)]

    def has_row(self, text):
        return text in self.rows()

    def wait_row(self, n, text, timeout=10):
        return self.pump(lambda: self.row(n) == text, timeout)

    def cell(self, row, col):
        return self.screen.buffer[row - 1][col - 1]

    def send(self, keys):
        self.p.send(keys)

    def finish(self, timeout=10):
        """Waits for the end; returns the exit status."""
        self.pump(lambda: not self.p.isalive(), timeout)
        try:
            self.p.expect(pexpect.EOF, timeout=timeout)
        except pexpect.EOF:
            pass
        data = self.p.before or b""
        if data:
            self.raw += data
            self.stream.feed(data)
        self.p.close()
        return self.p.exitstatus

    def shows(self, text, timeout=20):
        """Waits until some row holds text."""
        return self.pump(lambda: any(text in r for r in self.rows()), timeout)

    def colour(self, row, col, n):
        """The foreground colours of n cells from (row, col)."""
        return {self.cell(row, x).fg for x in range(col, col + n)}

    def close(self):
        """Quits keld (q at the menu) and closes the terminal."""
        self.p.send("q\r")
        self.pump(lambda: not self.p.isalive(), 10)
        self.p.close(force=True)
