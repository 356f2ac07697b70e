#!/usr/bin/env python3
"""One-shot benchmark: `keld --search` from the shell, a whole process (start,
66 book files, scan, output), against grep -F over a flat one-verse-a-line
text of the same KJV.

    bench/search/oneshot.py [--keld PATH] [--bible DIR] [--rounds N]

keld runs as `keld -s EXPR` (`-i` to ignore case) with BIBLE naming the
book directory; grep as `grep -F` (`-iF`), `grep -F | grep -F` through sh
for an & pair, several -e for an OR. Both write to a tmpfs file, so keld's
lines are the plain ones (no colour, no wrapping). Before anything is timed,
each workload's line counts must be equal (keld's lines hold the reference
as well as the text); a mismatch fails the benchmark (exit status 1).

Timing: the interleaved runner (interleave.py): each round runs every
command once, in an order rotated from round to round; a figure is the
median of all the rounds. Prints for each workload the lines, both
medians, their ratio, and whether keld's median is at most grep's.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import flatbible  # noqa: E402
import interleave  # noqa: E402
from bench import grep_cmd  # noqa: E402

NINE = "love|charity|grace|mercy|peace|truth|wisdom|glory|salvation"
WORKLOADS = [  # (label, expression, ignore case)
    ("LORD", "LORD", False),
    ("lord, ignoring case", "lord", True),
    ("faith&hope", "faith&hope", False),
    ("a term found nowhere", "Jerusalemx", False),
    ("9-group OR", NINE, False),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keld", default=os.path.join(SRC, "build", "keld"))
    ap.add_argument("--bible", default=os.path.join(SRC, "build", "bible"))
    ap.add_argument("--rounds", type=int, default=200)
    a = ap.parse_args()
    keld = os.path.abspath(a.keld)
    bible = os.path.abspath(a.bible)
    grep, sh = shutil.which("grep"), shutil.which("sh")
    if not grep or not sh:
        print("FAILED: grep and sh are needed")
        return 1
    work = tempfile.mkdtemp(prefix="keld-oneshot-",
                            dir=interleave.out_dir())
    flat = os.path.join(work, "flat.txt")
    nverses = flatbible.write_flat(bible, flat)
    env = dict(os.environ, LC_ALL="C", BIBLE=bible)

    cmds, rows = [], []
    for label, expr, insense in WORKLOADS:
        kargv = [keld, "-s", expr] + (["-i"] if insense else [])
        gcmd = grep_cmd(expr, insense, flat)
        gargv = [sh, "-c", gcmd] if " | " in gcmd else \
            [grep] + shlex.split(gcmd)[1:]
        kout = subprocess.run(kargv, stdout=subprocess.PIPE, env=env).stdout
        gout = subprocess.run(gargv, stdout=subprocess.PIPE, env=env).stdout
        kl, gl = kout.count(b"\n"), gout.count(b"\n")
        if kl != gl:
            print("FAILED: %s: keld prints %d lines, grep %d" % (label, kl, gl))
            return 1
        rows.append((label, kl, len(kout), len(cmds), " ".join(
            shlex.quote(x) for x in ["keld"] + kargv[1:]), gcmd))
        cmds.append(interleave.Command(kargv, env=env))
        cmds.append(interleave.Command(gargv, env=env))

    def check(k, status):
        if status not in (0, 1):
            raise SystemExit("FAILED: %s exited %d" % (cmds[k].argv, status))

    load = os.getloadavg()[0]
    med = interleave.medians(cmds, a.rounds, check=check)
    print("flat text: %d verses, %d bytes; every workload's line counts "
          "equal" % (nverses, os.path.getsize(flat)))
    print("medians of %d interleaved rounds, whole processes, output to a "
          "tmpfs file; load average %.2f before, %.2f after"
          % (a.rounds, load, os.getloadavg()[0]))
    print()
    print("| one-shot search | lines | keld bytes | keld ms | grep ms "
          "| keld/grep | keld <= grep |")
    print("|---|---:|---:|---:|---:|---:|---|")
    worst = 0.0
    for label, lines, size, k, _, _ in rows:
        kt, gt = med[k], med[k + 1]
        worst = max(worst, kt / gt)
        print("| %s | %d | %d | %.2f | %.2f | %.2f | %s |"
              % (label, lines, size, kt, gt, kt / gt,
                 "yes" if kt <= gt else "NO"))
    print()
    for label, _, _, _, kc, gc in rows:
        print("  %-22s %s\n  %-22s %s" % (label, kc, "", gc))
    print()
    print("highest keld/grep ratio: %.2f" % worst)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
