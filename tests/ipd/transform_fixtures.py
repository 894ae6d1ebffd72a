#!/usr/bin/python3
"""Fixtures of the selection-transform tool tests.

make <dir>: writes <dir>/input.pdf (the object-editing base page: a filled
rectangle, a square, a stroked line, an image and a Helvetica text line) and,
for each scenario with an expected page, <dir>/expected-<name>.pdf with the
edit written by hand; prints one line per scenario:
<name>\t<expected: 1 or 0>\t<undo groups>\t<script lines joined by ';'>.
Scenarios without an expected page are checked by their undo alone: with one
`undo` per group appended they draw like the input.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_fixtures import IMAGE, LINE, RECT, SQUARE, TEXT, page_pdf  # noqa: E402


def turned(degrees, cx, cy):
    """The cm operands of a turn about (cx, cy)."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return "%.6f %.6f %.6f %.6f %.6f %.6f" % (c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy)


# name, script, expected content (None: checked by undo only)
SCENARIOS = [
    ("rotate", "select 0;rotate 80 50 30",
     "q " + turned(30, 80, 50) + " cm " + RECT + "Q\n" + SQUARE + LINE + IMAGE + TEXT),
    # The selection's box reaches x 160: the rectangle's right edge moves there.
    ("align-right", "select 0 1;align R", "1 0 0 rg 40 20 120 60 re f\n" + SQUARE + LINE + IMAGE + TEXT),
    ("to-back", "select 1;to-back", SQUARE + RECT + LINE + IMAGE + TEXT),
    # The upper-right corner dragged from (140, 80) to (200, 110), the lower-left fixed.
    ("stretch", "select 0;stretch 20 20 20 20 20 80 140 80 140 20 20 20 20 110 200 110 200 20",
     "1 0 0 rg 20 20 180 90 re f\n" + SQUARE + LINE + IMAGE + TEXT),
    ("skew", "select 0;skew 80 50 20", None),
    ("scale-rotated", "select 0;rotate 80 50 30;scale 80 50 2 1", None),
    ("distribute", "select 0 1 3;distribute h", None),
    ("clip-make-release", "select 0 1;clip-make;clip-release", None),
    ("align-middle", "select 0 1;align M", None),
]


def make(folder):
    page_pdf(RECT + SQUARE + LINE + IMAGE + TEXT, os.path.join(folder, "input.pdf"))
    for name, script, content in SCENARIOS:
        if content is not None:
            page_pdf(content, os.path.join(folder, "expected-" + name + ".pdf"))
        groups = len([line for line in script.split(";") if not line.startswith("select")])
        print("%s\t%d\t%d\t%s" % (name, content is not None, groups, script))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit("usage: transform_fixtures.py make <dir>")
