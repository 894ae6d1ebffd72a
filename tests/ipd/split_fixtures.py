#!/usr/bin/python3
"""Fixture of the galley split and merge tests, made by reportlab.

make <dir>: writes <dir>/stacked.pdf, two pages of left-aligned Helvetica 10
on 12: page 1 holds two frames one under the other, 60 points apart, each
with a paragraph of its own; page 2 holds one frame with a third paragraph.
Prints each paragraph's text on a line of its own, in page order.
"""
import os
import sys

from reportlab.lib.enums import TA_LEFT
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfgen import canvas
from reportlab.platypus import Frame, Paragraph

PARAGRAPHS = (
    "Alpha begins the upper box with plain words that wrap over a few lines of text.",
    "Beta fills the lower box below it with more words in the same font and size.",
    "Gamma stands alone on the second page in a box of its own.",
)


def frame(x, y, w, h):
    return Frame(x, y, w, h, leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0, showBoundary=0)


def make(folder):
    body = ParagraphStyle("body", fontName="Helvetica", fontSize=10, leading=12, alignment=TA_LEFT,
                          spaceBefore=0, spaceAfter=0)
    c = canvas.Canvas(os.path.join(folder, "stacked.pdf"), pagesize=letter)
    frame(72, 640, 200, 61).addFromList([Paragraph(PARAGRAPHS[0], body)], c)
    frame(72, 520, 200, 61).addFromList([Paragraph(PARAGRAPHS[1], body)], c)
    c.showPage()
    frame(72, 640, 200, 61).addFromList([Paragraph(PARAGRAPHS[2], body)], c)
    c.showPage()
    c.save()
    for p in PARAGRAPHS:
        print(p)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "make":
        sys.exit("usage: split_fixtures.py make <dir>")
    make(sys.argv[2])
