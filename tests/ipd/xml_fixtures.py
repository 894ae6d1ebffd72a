#!/usr/bin/python3
"""The marked-up text fixture: one page with a paragraph of three lines of
Helvetica 11 at a leading of 16; the last line is short.

xml_fixtures.py <out.pdf>"""
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

LINES = [
    "Alpha beta gamma delta epsilon zeta eta theta",
    "iota kappa lambda mu nu xi omicron pi rho",
    "sigma target",
]


def main(out):
    c = canvas.Canvas(out, pagesize=letter)
    c.setFont("Helvetica", 11)
    y = 700
    for line in LINES:
        c.drawString(72, y, line)
        y -= 16
    c.showPage()
    c.save()


if __name__ == "__main__":
    main(sys.argv[1])
