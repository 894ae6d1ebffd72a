#!/usr/bin/python3
"""Fixtures of the run-and-place tool tests.

make <dir>: writes <dir>/input.pdf (the object-editing base page: a filled
rectangle, a square, a stroked line, an image and a Helvetica text line) and,
for each scenario, <dir>/expected-<name>.pdf with the placing written by hand;
prints one line per scenario: <name>\t<script lines joined by ';'>. One
`undo` after a scenario's script gives back the input.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_fixtures import IMAGE, LINE, RECT, SQUARE, TEXT, page_pdf  # noqa: E402

# name, script, expected content
SCENARIOS = [
    # The square (100 50 160 110) centred on the page's centre (150, 150).
    ("centre", "run-place 0 1 centre 0 0 300 300", RECT + "0 0 1 rg 120 120 60 60 re f\n" + LINE + IMAGE + TEXT),
    # The image (200 150 240 190) put 10 and 100 from the CropBox's corner.
    ("at", "run-place 2 3 at 10 100", RECT + SQUARE + LINE + "q 40 0 0 40 10 100 cm /Im1 Do Q\n" + TEXT),
    # The rectangle and the square (20 20 160 110) centred in the upper-right quarter.
    ("centre-two", "run-place - 1 centre 150 150 300 300",
     "1 0 0 rg 155 180 120 60 re f\n0 0 1 rg 235 210 60 60 re f\n" + LINE + IMAGE + TEXT),
]


def make(folder):
    page_pdf(RECT + SQUARE + LINE + IMAGE + TEXT, os.path.join(folder, "input.pdf"))
    for name, script, content in SCENARIOS:
        page_pdf(content, os.path.join(folder, "expected-" + name + ".pdf"))
        print("%s\t%s" % (name, script))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit("usage: place_fixtures.py make <dir>")
