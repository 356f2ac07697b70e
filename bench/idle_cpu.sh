#!/usr/bin/env bash
# idle_cpu.sh -- the CPU time of a door left waiting at the menu.
#
# Starts `keld /NOCONSOLE` with an empty standard input that stays open, so
# the door draws its menu and waits at "Your Command"; after the wait it
# closes the input (a lost carrier: the door ends with status 2) and prints
# the CPU time the process used, start-up and menu included. Three runs: no
# time-out, a time-out running (/DELAY), and a time-out with the carrier
# watched (/COMMPORT=1), the two cases in which the wait wakes every second.
# The target is under 0.05 s for 5 s of waiting. Also prints how long a
# /DELAY=2 time-out took from the start of the wait (2 to 3 s expected).
#
# Usage: bench/idle_cpu.sh [path/to/keld] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
KELD=${1:-${KELD:-build/keld}}
SECS=${2:-5}
if [ ! -x "$KELD" ]; then
  echo "no keld at $KELD (build it, or give its path)" >&2
  exit 1
fi

python3 - "$KELD" "$SECS" <<'EOF'
import os
import subprocess
import sys
import time

keld, secs = sys.argv[1], float(sys.argv[2])
env = dict(os.environ)
if os.path.isdir("build/bible"):
    env.setdefault("BIBLE", os.path.abspath("build/bible"))


def idle(args, what):
    r, w = os.pipe()  # stays open and empty: the door waits for a key
    p = subprocess.Popen([keld] + args, stdin=r, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    os.close(r)
    time.sleep(secs)
    alive = p.poll() is None
    os.close(w)
    _, status, ru = os.wait4(p.pid, 0)
    cpu = ru.ru_utime + ru.ru_stime
    note = "" if alive else "  (it had ended before the wait was over!)"
    print("%-32s %.4f s CPU in %g s (user %.4f, system %.4f), status %d%s"
          % (what, cpu, secs, ru.ru_utime, ru.ru_stime,
             os.waitstatus_to_exitcode(status), note))


idle(["/NOCONSOLE"], "waiting, no time-out:")
idle(["/NOCONSOLE", "/DELAY=600"], "waiting, /DELAY=600:")
idle(["/NOCONSOLE", "/DELAY=600", "/COMMPORT=1"],
     "waiting, /DELAY=600 /COMMPORT=1:")

# The time-out: from the moment the menu prompt is out to the exit.
r, w = os.pipe()
p = subprocess.Popen([keld, "/NOCONSOLE", "/DELAY=2"], stdin=r,
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                     env=env)
os.close(r)
out = b""
start = None
while True:
    chunk = os.read(p.stdout.fileno(), 4096)
    if not chunk:
        break
    out += chunk
    if start is None and b"--> " in out:
        start = time.monotonic()
end = time.monotonic()
p.wait()
os.close(w)
if start is None:
    print("time-out: no menu prompt seen; status %d" % p.returncode)
else:
    print("time-out after /DELAY=2: %.3f s from the prompt, status %d, "
          "message %s" % (end - start, p.returncode,
                          "seen" if b"Sorry, you timed out..." in out
                          else "MISSING"))
EOF
