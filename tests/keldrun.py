"""Helpers for the end-to-end tests: run the built keld as a door through
pipes, with keys on stdin, and read what it wrote."""
import os
import subprocess
import sys
import tempfile

KELD = os.environ.get("KELD", os.path.join(os.path.dirname(__file__), "..",
                                           "build", "keld"))
SRC = os.environ.get("KELD_SRC", os.path.join(os.path.dirname(__file__), ".."))
BIBLE = os.environ.get("KELD_BIBLE", os.path.join(SRC, "build", "bible"))


def door(args, keys=b"", env=None, cwd=None, timeout=60, bible=BIBLE):
    """Runs `keld args` with keys on stdin (closed after them). Returns
    (stdout bytes, exit status). BIBLE is set to `bible` unless it is None."""
    e = dict(os.environ)
    e.pop("BIBLE", None)
    if bible is not None:
        e["BIBLE"] = bible
    if env:
        e.update(env)
    if isinstance(keys, str):
        keys = keys.encode("latin-1")
    p = subprocess.run([KELD] + list(args), input=keys, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=e, cwd=cwd, timeout=timeout)
    return p.stdout, p.returncode


def strip_ansi(b):
    """The bytes without ANSI colour and clear sequences."""
    import re
    return re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", b)


class Failures:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, cond, what, detail=""):
        if cond:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL:", what)
            if detail:
                print("   ", detail if isinstance(detail, str) else repr(detail))

    def eq(self, got, want, what):
        self.check(got == want, what, "got %r\n    want %r" % (got, want))

    def done(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


def tmpdir():
    return tempfile.mkdtemp(prefix="keld-test-")
