"""Reads the book files BOOK01.KJV to BOOK66.KJV on their own (chapter
index, then 6-byte record headers and text) and writes the flat text the
benchmark compares with: one verse per line, the verse text alone."""
import os
import struct
import sys


def verses(bible):
    """Yields (book number, chapter, verse, text bytes) in book order."""
    for b in range(1, 67):
        with open(os.path.join(bible, "BOOK%02d.KJV" % b), "rb") as f:
            data = f.read()
        (numchaps,) = struct.unpack_from("<h", data, 0)
        pos = 2 + 4 * numchaps
        while pos + 6 <= len(data):
            ch, vs, size, _ = struct.unpack_from("<BBHH", data, pos)
            pos += 6
            if size == 0 or size > 1023 or pos + size > len(data):
                break
            yield b, ch, vs, data[pos:pos + size]
            pos += size


def write_flat(bible, path):
    n = 0
    with open(path, "wb") as out:
        for _, _, _, text in verses(bible):
            out.write(text + b"\n")
            n += 1
    return n


if __name__ == "__main__":
    print(write_flat(sys.argv[1], sys.argv[2]), "verses")
