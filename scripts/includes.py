#!/usr/bin/env python3
"""Prints which folder includes which (counting #include lines) and fails
when the folders do not form a plain order: two folders that include each
other, or any longer cycle. settings/ is the bottom folder: it includes
no other folder, and every folder may include it."""
import os
import re
import sys

FOLDERS = ["settings", "terminal", "store", "present", "search", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)


def arrows(top):
    count = {(a, b): 0 for a in FOLDERS for b in FOLDERS}
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(top, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            text = open(os.path.join(top, folder, name), encoding="utf-8").read()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if target in FOLDERS and target != folder:
                    count[(folder, target)] += 1
    return count


def cycle(count):
    """A cycle among the folders as a list of names, or None."""
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in FOLDERS:
            if count[(node, nxt)]:
                if state.get(nxt) == 1:
                    return path[path.index(nxt):] + [nxt]
                if nxt not in state:
                    found = visit(nxt, path + [nxt])
                    if found:
                        return found
        state[node] = 2
        return None

    for f in FOLDERS:
        if f not in state:
            found = visit(f, [f])
            if found:
                return found
    return None


def main():
    top = (sys.argv[1] if len(sys.argv) > 1 else
           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    count = arrows(top)
    width = max(len(f) for f in FOLDERS) + 1
    print("includes".ljust(width) + "".join(f.rjust(width) for f in FOLDERS))
    for a in FOLDERS:
        row = "".join((str(count[(a, b)]) if count[(a, b)] else ".").rjust(width)
                      for b in FOLDERS)
        print(a.ljust(width) + row)
    found = cycle(count)
    if found:
        print("include cycle: " + " -> ".join(found))
        return 1
    below = [f for f in FOLDERS if count[("settings", f)]]
    if below:
        print("settings/ includes " + ", ".join(below))
        return 1
    print("no include cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
