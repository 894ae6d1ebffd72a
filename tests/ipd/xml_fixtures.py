#!/usr/bin/python3
"""The marked-up text fixture: one page with a paragraph of three lines of
Helvetica 11 at a leading of 16; the last line is short. With "one", the
page holds the first line alone; with "turned", the three lines are turned
by 30 degrees.

xml_fixtures.py <out.pdf> [one|turned]"""
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

LINES = [
    "Alpha beta gamma delta epsilon zeta eta theta",
    "iota kappa lambda mu nu xi omicron pi rho",
    "sigma target",
]


def main(out, variant=""):
    c = canvas.Canvas(out, pagesize=letter)
    c.setFont("Helvetica", 11)
    lines = LINES[:1] if variant == "one" else LINES
    y = 700
    if variant == "turned":
        c.translate(150, 300)
        c.rotate(30)
        y = 0
    for line in lines:
        c.drawString(72 if variant != "turned" else 0, y, line)
        y -= 16
    c.showPage()
    c.save()


if __name__ == "__main__":
    main(*sys.argv[1:3])
