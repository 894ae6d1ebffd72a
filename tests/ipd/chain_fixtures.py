#!/usr/bin/python3
"""Fixtures of the chain-editing tool tests: pages of flowed text made by
reportlab (the helpers of galley_fixtures.py).

three <dir>: writes <dir>/chain-three.pdf, three frames side by side holding
paragraphs that run from the left frame through the middle one into the
right one, and prints one line per frame: "<l> <b> <r> <t>", its box in page
space.
"""
import os
import sys

from reportlab.lib.pagesizes import letter
from reportlab.platypus import BaseDocTemplate, PageTemplate, Paragraph

import galley_fixtures as gf


def three_frame(path):
    w, top, rows = 150, 700, 7
    boxes = [gf.box(72 + k * (w + 20), w, top, rows) for k in range(3)]
    frames = [gf.frame(l, b, r - l, t - b) for l, b, r, t in boxes]
    doc = BaseDocTemplate(path, pagesize=letter, pageTemplates=[PageTemplate("three", frames)])
    doc.build([Paragraph(gf.text(52, 2), gf.style()), Paragraph(gf.text(30, 5), gf.style()),
               Paragraph(gf.text(24, 7), gf.style())])
    return boxes


def main(argv):
    if len(argv) != 3 or argv[1] != "three":
        print(__doc__, file=sys.stderr)
        return 2
    for box in three_frame(os.path.join(argv[2], "chain-three.pdf")):
        print("%g %g %g %g" % box)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
