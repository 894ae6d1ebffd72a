#!/usr/bin/python3
"""The character-attribute fixture: one page with a Helvetica paragraph of
three lines, a word underlined by a drawn line under it and a word in red;
or, with --line, one line "Hello big world" in Helvetica of the given size
at (50, 100) on a 400 x 200 page.

attr_fixtures.py <out.pdf>
attr_fixtures.py --line <size> <out.pdf>"""
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfbase.pdfmetrics import stringWidth
from reportlab.pdfgen import canvas

LINES = [
    [("Plain", None), ("words", None), ("make", None), ("the", None), ("first", None), ("line", None)],
    [("then", None), ("underlined", "under"), ("text", None), ("and", None), ("more", None)],
    [("with", None), ("crimson", "red"), ("letters", None), ("at", None), ("end", None)],
]


def main(out):
    c = canvas.Canvas(out, pagesize=letter)
    size, x0, y = 12, 72, 700
    for words in LINES:
        x = x0
        for word, kind in words:
            c.setFont("Helvetica", size)
            c.setFillColorRGB(1, 0, 0) if kind == "red" else c.setFillColorRGB(0, 0, 0)
            c.drawString(x, y, word)
            w = stringWidth(word, "Helvetica", size)
            if kind == "under":
                c.setLineWidth(0.8)
                c.setStrokeColorRGB(0, 0, 0)
                c.line(x, y - 2, x + w, y - 2)
            x += w + stringWidth(" ", "Helvetica", size)
        y -= 16
    c.showPage()
    c.save()


def line(size, out):
    c = canvas.Canvas(out, pagesize=(400, 200))
    c.setFont("Helvetica", size)
    c.drawString(50, 100, "Hello big world")
    c.showPage()
    c.save()


if __name__ == "__main__":
    if sys.argv[1] == "--line":
        line(float(sys.argv[2]), sys.argv[3])
    else:
        main(sys.argv[1])
