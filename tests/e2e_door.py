"""The door through pipes: the title and menu byte for byte, with and
without colour, the command line's errors, and every way out (Q, time-out,
end of input, SIGHUP, SIGTERM) with its exit status."""
import os
import signal
import subprocess
import time

from keldrun import BIBLE, KELD, Failures, door, tmpdir

ANSI = {"AttrOff": "\x1b[0m", "Bold": "\x1b[1m", "Blink": "\x1b[5m",
        "Red": "\x1b[31m", "Green": "\x1b[32m", "Yellow": "\x1b[33m",
        "Blue": "\x1b[34m", "Magenta": "\x1b[35m", "Cyan": "\x1b[36m",
        "White": "\x1b[37m", "Clear": "\x1b[2J\x1b[H"}
CRLF = "\r\r\n"  # the program's CR LF on a text stream


BOOKS_ENV = dict(os.environ, BIBLE=BIBLE)  # a run that finds its books


def render(pieces, colour):
    """Door bytes for a list of texts and colour slot names."""
    out = []
    for p in pieces:
        if p in ANSI:
            if colour:
                out.append(ANSI[p])
            elif p == "Clear":
                out.append(CRLF * 5)
        else:
            out.append(p)
    return "".join(out).encode("latin-1")


def title():
    return ["KELD \"", "Bold", "Yellow", "Tolvarin", "AttrOff",
            "\"  rev 2.12", CRLF, "Press '?' at any time for help.", CRLF]


def now(value):
    return [" (Now ", "Magenta", value, "AttrOff", "Cyan", ")", CRLF]


def row(label, letter, rest):
    return (["White", label] if label else ["         "]) + \
        ["Green", letter, "Cyan", rest]


def novice_menu(case="ON", ansi="ON", file="Closed", width="80", page="24",
                with_file=True, match="Parts of Words"):
    m = ["AttrOff"]
    m += row("Search...", "E", ")ntire Bible") + [CRLF]
    m += row(None, "O", ")ld Testament") + [CRLF]
    m += row(None, "N", ")ew Testament") + [CRLF]
    m += row("Read.....", "B", ")ible") + [CRLF]
    m += row(None, "R", ")ead a Passage") + [CRLF]
    m += row("Toggle...", "C", ")ase-sensitivity") + now(case)
    m += row(None, "M", ")atch") + now(match)
    m += row(None, "A", ")NSI Colors") + now(ansi)
    if with_file:
        m += row(None, "F", ")ile Output") + now(file)
    m += row(None, "W", ")idth") + now(width)
    m += row(None, "X", ")pert") + now("Novice")
    m += row("Set......", "P", ")age Length") + now(page)
    m += ["White", "         ", "Green", "Q", "Cyan", ")uit", CRLF]
    return m


def prompt(text):
    return ["Yellow", CRLF, text, CRLF, "--> ", "Green"]


def menu_pass(menu):
    return ["AttrOff", "Clear"] + title() + [CRLF] + menu + \
        prompt("Your Command")


def farewell(returning=False):
    return ["Green", CRLF, "Thanks for using KELD."] + \
        (["  Returning within 15 seconds..."] if returning else []) + \
        [CRLF, "AttrOff"]


def main():
    f = Failures()

    # The menu and the farewell, byte for byte.
    for colour in (0, 1):
        args = (["/NOANSI"] if not colour else []) + ["/NOCONSOLE"]
        out, rc = door(args, "Q\r")
        want = menu_pass(novice_menu(ansi="ON" if colour else "OFF")) + \
            ["Q", CRLF] + farewell()
        f.eq(out, render(want, colour), "menu and farewell, colour %d" % colour)
        f.eq(rc, 0, "status after Q, colour %d" % colour)

    # The expert form, and the commands that change the menu.
    out, rc = door(["/NOANSI", "/NOCONSOLE", "/EXPERT"], "Q\r")
    expert = ["AttrOff", "Cyan", "Functions: "]
    for letter in "EONBRCMAFPWX":
        expert += ["Green", letter, "Cyan", ","]
    expert += ["Green", "Q"]
    f.eq(out, render(menu_pass(expert) + ["Q", CRLF] + farewell(), 0),
         "expert menu")

    out, rc = door(["/NOANSI", "/NOCONSOLE"], "C\rW\rP\r0\rX\rX\rA\rQ\r")
    want = menu_pass(novice_menu(ansi="OFF")) + ["C", CRLF]
    want += menu_pass(novice_menu(ansi="OFF", case="OFF")) + ["W", CRLF]
    want += menu_pass(novice_menu(ansi="OFF", case="OFF", width="40")) + \
        ["P", CRLF] + prompt("Enter new page length") + ["0", CRLF]
    want += menu_pass(novice_menu(ansi="OFF", case="OFF", width="40",
                                  page="Continuous")) + ["X", CRLF, CRLF]
    exp2 = ["AttrOff", "Cyan", "Functions: "]
    for letter in "EONBRCMAFPWX":
        exp2 += ["Green", letter, "Cyan", ","]
    exp2 += ["Green", "Q"]
    want += menu_pass(exp2) + ["X", CRLF, CRLF]
    want += menu_pass(novice_menu(ansi="OFF", case="OFF", width="40",
                                  page="Continuous")) + ["A", CRLF]
    f.eq(out, render(want, 0) + render(
        menu_pass(novice_menu(ansi="ON", case="OFF", width="40",
                              page="Continuous")) + ["Q", CRLF] + farewell(),
        1), "C, W, P 0, X twice, A")

    # /NOOUTPUT takes the F row away, and F typed anyway redraws the menu.
    out, rc = door(["/NOANSI", "/NOOUTPUT", "/NOCONSOLE"], "F\rQ\r")
    m = novice_menu(ansi="OFF", with_file=False)
    f.eq(out, render(menu_pass(m) + ["F", CRLF] + menu_pass(m) +
                     ["Q", CRLF] + farewell(), 0), "F without the feature")

    # A refused letter, Backspace and Esc at the menu prompt.
    out, rc = door(["/NOANSI", "/NOCONSOLE"], "Z\x7f\x1b" + "Q\r")
    m = novice_menu(ansi="OFF")
    f.eq(out, render(menu_pass(m) + [" <--- Aborted\r\n"] + menu_pass(m) +
                     ["Q", CRLF] + farewell(), 0), "refused key and Esc")

    # A carrier watch port shows the return notice.
    out, rc = door(["/NOANSI", "/COMMPORT=1"], "Q\r")
    f.check(out.endswith(render(["Q", CRLF] + farewell(True), 0)),
            "farewell with a watched port", out[-80:])

    # The command line: a bad option or /HELP prints the usage line.
    usage = "KELD Usage:  KELD [/NOANSI] [/NOCASE] [/EXPERT] [/OUTPUT[=filename]]"
    cases = [
        (["/?"], "Unrecognized option </?>\r\n%s\r\n" % usage),
        (["/help"], "%s\r\n" % usage),
        (["/EXPERT", "/noansi/zap"], "Unrecognized option </ZAP>\r\n%s\r\n" % usage),
        (["/?", "/NOCONSOLE"], "Unrecognized option </?>%s%s%s" % (CRLF, usage, CRLF)),
        (["/", "/NOCONSOLE"], "Unrecognized option </>%s%s%s" % (CRLF, usage, CRLF)),
    ]
    for args, want in cases:
        out, rc = door(args, "")
        f.eq((out, rc), (want.encode(), 1), "options %s" % args)

    # Every way out: its exit status.
    out, rc = door(["/NOANSI", "/NOCONSOLE"], "")
    m = render(menu_pass(novice_menu(ansi="OFF")), 0)
    f.eq((out, rc), (m, 2), "end of input while waiting is a lost carrier")

    start = time.monotonic()
    p = subprocess.Popen([KELD, "/NOCONSOLE", "/DELAY=2"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, env=BOOKS_ENV)
    out = p.stdout.read()  # stdin stays open: no end of input
    p.wait(timeout=30)
    took = time.monotonic() - start
    p.stdin.close()
    # The message in red, then the attributes reset for the caller.
    f.check(out.endswith(b"\x1b[32m\x1b[31m\r\r\n\x07Sorry, you timed out...\r\r\n"
                         b"\x1b[0m"),
            "time-out message in red", out[-60:])
    f.eq(p.returncode, 1, "time-out status")
    f.check(took >= 2.0, "time-out not before its delay", "took %.2f s" % took)

    for sig, status in ((signal.SIGHUP, 2), (signal.SIGTERM, 143)):
        p = subprocess.Popen([KELD, "/NOCONSOLE"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, env=BOOKS_ENV)
        got = b""
        os.set_blocking(p.stdout.fileno(), True)
        while b"--> " not in got:  # wait until it waits for a key
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            got += chunk
        p.send_signal(sig)
        p.wait(timeout=10)  # stdin still open, so only the signal ends it
        p.stdin.close()
        p.stdout.close()
        f.eq(p.returncode, status, "status after %s" % sig.name)

    f.done()


if __name__ == "__main__":
    main()
