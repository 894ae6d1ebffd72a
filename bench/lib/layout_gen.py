#!/usr/bin/python3
"""Writes the one-page files of bench/layout.sh's scaling step.

  layout_gen.py <lines> <blocks> <out.pdf>

One page holding <blocks> blocks of text set in a grid (as many columns as
rows, near enough), each block <lines>/<blocks> short lines of three words in
Helvetica 4 pt on a 5 pt leading; blocks stand 20 pt apart across and 15 pt
(three leadings) apart down, so each is a galley of its own. The page grows
with the grid; every line is drawn by its own text matrix.
"""
import math
import sys
import zlib

SIZE = 4.0
LEADING = 5.0
BLOCK_WIDTH = 60.0
GAP_ACROSS = 20.0
GAP_DOWN = 15.0
MARGIN = 36.0
WORDS = ("alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "theta", "lambda", "zeta", "iota")


def content(lines, blocks):
    per_block = max(1, lines // blocks)
    columns = max(1, math.ceil(math.sqrt(blocks)))
    rows = math.ceil(blocks / columns)
    block_height = per_block * LEADING
    width = 2 * MARGIN + columns * BLOCK_WIDTH + (columns - 1) * GAP_ACROSS
    height = 2 * MARGIN + rows * block_height + (rows - 1) * GAP_DOWN
    out = [b"BT /F1 %.1f Tf" % SIZE]
    n = 0
    for block in range(blocks):
        column, row = block % columns, block // columns
        x = MARGIN + column * (BLOCK_WIDTH + GAP_ACROSS)
        top = height - MARGIN - row * (block_height + GAP_DOWN)
        for line in range(per_block):
            y = top - SIZE - line * LEADING
            text = "%s %s %d" % (WORDS[n % len(WORDS)], WORDS[(n // 7) % len(WORDS)], n)
            out.append(b"1 0 0 1 %.2f %.2f Tm (%s) Tj" % (x, y, text.encode("ascii")))
            n += 1
    out.append(b"ET")
    return b"\n".join(out), width, height


def write(path, lines, blocks):
    stream, width, height = content(lines, blocks)
    packed = zlib.compress(stream, 6)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /Font << /F1 4 0 R >> >> "
        b"/Contents 5 0 R >>" % (width, height),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed + b"\nendstream",
    ]
    data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    start = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    data += b"".join(b"%010d 00000 n \n" % off for off in offsets)
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, start)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    write(sys.argv[3], int(sys.argv[1]), int(sys.argv[2]))
