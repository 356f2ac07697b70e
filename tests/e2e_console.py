"""Console mode through a pseudo-terminal of 80x25, the screen rendered as a
user sees it: the title rows and the novice menu with their colours, the
prompt, A and W refused, X switching the menu form, P with 0, keys typed in
UTF-8, a book read without a pause drawn as a full redraw would draw it,
Ctrl-C, a resize, the time-out, a crash, a redirected standard output, a
terminal smaller than 80x24 or missing, and Q leaving the screen in place with the
terminal's modes restored."""
import os
import signal
import subprocess
import sys
import time

try:
    import pyte
except ImportError:  # Debian's python3-pyte, when another python runs this
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte
import pexpect

from keldrun import BIBLE, KELD, Failures, need_books
from ptyscreen import Console, env

need_books()

TITLE = 'KELD "Tolvarin"  rev 2.12    Press [F1] for help'
NOVICE = [
    "Search...E)ntire Bible",
    "         O)ld Testament",
    "         N)ew Testament",
    "Read.....B)ible",
    "         R)ead a Passage",
    "Toggle...C)ase-sensitivity (Now ON)",
    "         M)atch (Now Parts of Words)",
    "         F)ile Output (Now Closed)",
    "         X)pert (Now Novice)",
    "Set......P)age Length (Now 22)",
    "         Q)uit",
]
EXPERT = "Functions: E,O,N,B,R,C,M,F,P,X,Q"
MENU_END = 3 + len(NOVICE)  # the menu's last row
ARROW = MENU_END + 3        # the command prompt's arrow, below a blank row
TOGGLE = 4 + NOVICE.index("Toggle...C)ase-sensitivity (Now ON)")


def colours(c, row, col, n):
    """The (fg, bold) pairs of n cells from (row, col)."""
    return {(c.cell(row, x).fg, c.cell(row, x).bold)
            for x in range(col, col + n)}


t = Failures()

# ---- the first screen ----
c = Console()
t.check(c.wait_row(ARROW, "-->"), "the prompt arrow below the menu",
        "\n".join(c.rows()))
t.eq(c.row(1), TITLE, "title row 1")
t.eq(c.screen.display[1], "\u2550" * 80, "row 2: the double line, 80 wide")
t.eq(c.row(3), "", "row 3 blank")
t.eq(c.rows()[3:MENU_END], NOVICE, "novice menu from row 4")
t.eq(c.row(ARROW - 1), "Your Command", "prompt above the arrow")
t.eq(colours(c, 1, 1, 6), {("white", False)}, "'KELD \"' in light grey")
t.eq(colours(c, 1, 7, 8), {("brown", True)}, "Tolvarin in bold yellow")
t.eq(colours(c, 1, 26, 23), {("green", False)}, "the F1 hint in green")
t.eq(colours(c, 2, 1, 80), {("white", False)}, "the double line in grey")
t.eq(colours(c, 4, 1, 9), {("white", False)}, "group label in white")
t.eq(colours(c, 4, 10, 1), {("green", False)}, "command letter in green")
t.eq(colours(c, 4, 11, 12), {("cyan", False)}, "menu text in cyan")
t.eq(colours(c, TOGGLE, c.row(TOGGLE).index("(Now ") + 6, 2),
     {("magenta", False)},
     "the value in magenta")
t.eq(colours(c, ARROW - 1, 1, 12), {("brown", False)},
     "the prompt in yellow")
t.check(all(c.cell(r, x).bg in ("black", "default")
            for r in range(1, 26) for x in range(1, 81)),
        "black background everywhere")
t.eq((c.screen.cursor.y + 1, c.screen.cursor.x + 1), (ARROW, 5),
     "cursor behind the arrow")

# A and W are refused without a trace; B is taken, Backspace takes it back.
c.send("aw")
c.send("b")
t.check(c.pump(lambda: c.row(ARROW).startswith("--> B")), "B echoed")
t.eq(c.row(ARROW), "--> B", "A and W left no trace")
t.eq(colours(c, ARROW, 5, 1), {("green", False)}, "typed text in green")
c.send("\x7f")
t.check(c.wait_row(ARROW, "-->"), "Backspace erased the B", c.row(ARROW))

# Ctrl-C abandons the prompt: the menu is drawn again, the prompt empty.
c.send("c")
t.check(c.pump(lambda: c.row(ARROW) == "--> C"), "C echoed")
c.send("\x03")
t.check(c.wait_row(ARROW, "-->"), "Ctrl-C abandons the prompt",
        "\n".join(c.rows()))
t.eq(c.rows()[:MENU_END], [TITLE, "\u2550" * 80, ""] + NOVICE,
     "Ctrl-C: the title and the menu as before")

# X switches to the expert form and back.
c.send("x\r")
t.check(c.wait_row(4, EXPERT), "X: the expert form on row 4",
        "\n".join(c.rows()))
t.eq(c.row(5), "Your Command", "expert prompt right below the menu line")
t.eq(c.row(1), TITLE, "the title stays")
c.send("x\r")
t.check(c.wait_row(4, NOVICE[0]), "X again: the novice form")
t.check(c.wait_row(MENU_END, NOVICE[-1]), "the whole novice form")

# P with 0 makes the output continuous.
c.send("p\r")
t.check(c.pump(lambda: c.has_row("Enter new page length")),
        "P asks for the page length", "\n".join(c.rows()))
c.send("0\r")
t.check(c.wait_row(MENU_END - 1, "Set......P)age Length (Now Continuous)"),
        "P with 0 shows Continuous", "\n".join(c.rows()))

# A character beyond ASCII typed on the UTF-8 terminal is taken as the PC
# byte with the same glyph, and echoed as that glyph; one the PC set lacks
# leaves no trace.
c.send("e\r")
t.check(c.pump(lambda: c.has_row("Please Choose Books to Search:")),
        "E asks for the books", "\n".join(c.rows()))
c.send("gen\r")
t.check(c.pump(lambda: any(r.startswith("Strings to Search")
                           for r in c.rows())),
        "then for the strings", "\n".join(c.rows()))
c.send("\u00e9\u20ac\u2550x".encode("utf-8"))
t.check(c.pump(lambda: c.has_row("--> \u00e9\u2550x")),
        "UTF-8 keys echoed as their glyphs, the euro sign refused",
        "\n".join(c.rows()))
# The byte 255 (a Latin-1 terminal's y with diaeresis) is a key of its
# own on the console, not a telnet command that takes the next key with it.
c.send(b"\xffy")
t.check(c.pump(lambda: any(r.startswith("--> \u00e9\u2550x") and
                           r.rstrip().endswith("y") for r in c.rows())),
        "255 typed on the console: the key after it arrives",
        "\n".join(c.rows()))
# The cursor keys edit the answer on the screen: Home, then a letter at
# the start; Right over it; End; Left and Delete.
c.send("\x1b[H" + "a" + "\x1b[F" + "\x1b[D\x1b[3~" + "z")
t.check(c.pump(lambda: any(r.startswith("--> a\u00e9\u2550x") and
                           r.rstrip().endswith("z") and "y" not in r
                           for r in c.rows())),
        "Home, End, Left and Delete edit the answer on the console",
        "\n".join(c.rows()))
c.send("\x1b")
t.check(c.wait_row(ARROW, "-->"), "Esc at the strings: back to the menu",
        "\n".join(c.rows()))

# A long continuous output (a whole book, page length 0): what was drawn
# bit by bit, in batches of changed cells, equals a full redraw of the
# screen, cell by cell, colours included.
def snapshot(c, rows=25):
    return [[(ch.data, ch.fg, ch.bold) for ch in
             (c.cell(r, x) for x in range(1, 81))] for r in range(1, rows + 1)]


END_READING = "End of Reading.  Press [Enter] to Continue..."
c.send("b\r")
c.pump(lambda: c.has_row("Please Choose a Book to Read"))
c.send("ruth\r")
c.pump(lambda: c.has_row("Starting Chapter Number"))
c.send("1\r")
c.pump(lambda: c.has_row("Starting Verse Number"))
c.send("1\r")
t.check(c.pump(lambda: c.has_row(END_READING), 30),
        "Ruth read to its end without a pause", "\n".join(c.rows()))
t.check(c.has_row("22 And Obed begat Jesse, and Jesse begat David."),
        "the last verse of Ruth on the screen", "\n".join(c.rows()))
drawn = snapshot(c)
c.screen = pyte.Screen(80, 26)
c.stream = pyte.ByteStream(c.screen)
c.p.setwinsize(26, 80)
c.pump(lambda: c.has_row(END_READING))
t.check(snapshot(c) == drawn,
        "the screen drawn during the output equals a full redraw",
        "\n".join(c.rows()))
c.send("\r")
t.check(c.wait_row(ARROW, "-->"), "Enter after the reading: the menu")
c.screen = pyte.Screen(80, 25)
c.stream = pyte.ByteStream(c.screen)
c.p.setwinsize(25, 80)
c.pump(lambda: c.row(ARROW) == "-->")

# A resize redraws everything: a fresh screen of the new size fills again.
c.screen = pyte.Screen(100, 30)
c.stream = pyte.ByteStream(c.screen)
c.p.setwinsize(30, 100)
t.check(c.pump(lambda: c.row(1) == TITLE and c.row(4) == NOVICE[0]
               and c.row(ARROW) == "-->"),
        "after a resize the whole screen is drawn again", "\n".join(c.rows()))

c.send("q\r")
status = c.finish()
t.eq(status, 0, "Q ends with status 0")
t.check(c.has_row("Thanks for using KELD."), "the farewell on the screen",
        "\n".join(c.rows()))
t.eq(c.row(1), TITLE, "the screen stays after Q")

# ---- Q restores the terminal; the shell goes on below the last row ----
c = Console(command='stty -g; "%s"; echo "rc=$?"; stty -g' % KELD)
c.pump(lambda: c.row(ARROW) == "-->")
c.send("q\r")
c.finish()
out = c.raw.decode("utf-8", "replace").replace("\r", "").split("\n")
modes = [l.strip() for l in out if l.count(":") > 10 and " " not in l.strip()]
t.check(len(modes) == 2 and modes[0] == modes[1],
        "terminal modes after Q are the ones before", modes)
rows = c.rows()
farewell = [i for i, r in enumerate(rows) if r == "Thanks for using KELD."]
after = [i for i, r in enumerate(rows) if r.endswith("rc=0")]
t.check(farewell and after and after[0] == farewell[0] + 1,
        "the shell goes on on the row below the last used one",
        "\n".join(rows))

# ---- the time-out on the console: the red message, a beep, status 1 ----
c = Console(["/DELAY=2"])
t.check(c.wait_row(ARROW, "-->"), "time-out run: the prompt")
status = c.finish(timeout=20)
t.eq(status, 1, "time-out: status 1")
t.check(c.row(ARROW + 1) == "Sorry, you timed out...",
        "time-out: the message on the row below the prompt",
        "\n".join(c.rows()))
t.eq(colours(c, ARROW + 1, 1, 23), {("red", False)}, "time-out: in red")
t.check(b"\a" in c.raw, "time-out: BEL reached the terminal")

# ---- a crash gives the terminal back too ----
def child_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        kids = f.read().split()
    return int(kids[0]) if kids else None


c = Console(command='stty -g; "%s"; echo "rc=$?"; stty -g' % KELD)
c.pump(lambda: c.row(ARROW) == "-->")
keld_pid = child_of(c.p.pid)
t.check(keld_pid is not None, "crash run: keld found")
if keld_pid:
    os.kill(keld_pid, signal.SIGSEGV)
c.finish()
out = c.raw.decode("utf-8", "replace").replace("\r", "").split("\n")
modes = [l.strip() for l in out if l.count(":") > 10 and " " not in l.strip()]
t.check(len(modes) == 2 and modes[0] == modes[1],
        "terminal modes after a crash are the ones before", modes)
t.check(any(l.startswith("rc=") and l != "rc=0" for l in out),
        "the crash ended the program", out[-3:])

# ---- /NODIRECT_VIDEO draws the same screen ----
c = Console(["/NODIRECT_VIDEO"])
t.check(c.wait_row(ARROW, "-->"), "no direct video: the prompt",
        "\n".join(c.rows()))
t.eq([c.row(1), c.row(2)[:3]] + c.rows()[3:MENU_END], [TITLE, "\u2550" * 3] + NOVICE,
     "no direct video: title and menu")
c.send("q\r")
t.eq(c.finish(), 0, "no direct video: Q")

# ---- standard output redirected: the screen is still drawn ----
out_file = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                        "keld-console-%d.out" % os.getpid())
c = Console(command='"%s" > "%s"' % (KELD, out_file))
t.check(c.wait_row(ARROW, "-->"), "redirected stdout: the screen is on the tty",
        "\n".join(c.rows()))
c.send("q\r")
c.finish()
with open(out_file, "rb") as f:
    t.eq(f.read(), b"", "nothing of the screen in the redirection")
os.unlink(out_file)

# ---- before the screen: /HELP prints plain lines ----
c = Console(["/HELP"])
status = c.finish()
t.eq(status, 1, "/HELP ends with status 1")
t.check(b"KELD Usage:" in c.raw and b"\x1b[2J" not in c.raw
        and b"\x1b[?25l" not in c.raw,
        "/HELP prints the usage line without taking the screen", c.raw)

# ---- a terminal smaller than 80x24 ----
for rows, cols in ((23, 80), (24, 79)):
    c = Console(rows=rows, cols=cols)
    status = c.finish()
    text = c.raw.decode("utf-8", "replace").strip()
    t.eq(status, 1, "%dx%d: status 1" % (cols, rows))
    t.check("80x24" in text and "/NOCONSOLE" in text
            and all(len(line) < 80 for line in text.splitlines()),
            "%dx%d: clear lines with the hint /NOCONSOLE" % (cols, rows),
            text)

# ---- no terminal at all ----
p = subprocess.run([KELD], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE, env=env(), start_new_session=True,
                   timeout=30)
t.eq(p.returncode, 1, "no terminal: status 1")
t.check(b"/NOCONSOLE" in p.stderr and p.stderr.count(b"\n") == 1,
        "no terminal: one line with the hint /NOCONSOLE", p.stderr)
t.eq(p.stdout, b"", "no terminal: nothing on standard output")

t.done()
