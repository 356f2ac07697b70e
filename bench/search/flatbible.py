"""Reads the book files BOOK01.KJV to BOOK66.KJV (or BOOKnn.TAG of another
translation) on their own (chapter index, then 6-byte record headers and
text) and writes the flat text the benchmark compares with: one verse per
line, the verse text alone."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tests"))
from keldrun import records  # noqa: E402


def verses(bible, tag="KJV"):
    """Yields (book number, chapter, verse, text bytes) in book order."""
    for b in range(66):
        for ch, vs, text in records(bible, b, tag):
            yield b + 1, ch, vs, text


def write_flat(bible, path, tag="KJV"):
    n = 0
    with open(path, "wb") as out:
        for _, _, _, text in verses(bible, tag):
            out.write(text + b"\n")
            n += 1
    return n


if __name__ == "__main__":
    print(write_flat(sys.argv[1], sys.argv[2]), "verses")
