"""Fixtures of the translation tests: two pages of several text boxes, a
bulleted list and a paragraph with a line break (translate.pdf); and
spaced.pdf, one box per page of three two-line paragraphs of 12 pt
Helvetica with 6 pt between paragraphs, their lines 14 pt apart on page 1
and 18 pt apart on page 2.
Usage: translate_fixtures.py <dir>; prints "made <file>" for each."""
import os
import sys

from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle
from reportlab.platypus import Frame, ListFlowable, ListItem, Paragraph
from reportlab.pdfgen import canvas

BODY = ParagraphStyle("body", fontName="Helvetica", fontSize=11, leading=14)

PAGE1 = [
    ("Quarterly report of the garden club", 60, 720, 470, 60),
    ("The roses bloomed early this year. Members planted forty new bushes.", 60, 600, 230, 100),
    ("Water the beds twice a week.<br/>Weed them every Sunday.", 310, 600, 220, 100),
]
ITEMS = ["Tulips in the north bed", "Daffodils by the gate", "Lilies near the pond"]
PAGE2 = [
    ("Next meeting is on the first Monday of May.", 60, 700, 470, 80),
    ("Bring seeds to share with the other members.", 60, 560, 470, 80),
]


def frame(c, text, x, y, w, h):
    f = Frame(x, y, w, h, showBoundary=0)
    f.addFromList([Paragraph(text, BODY)], c)


def make(out):
    c = canvas.Canvas(out, pagesize=A4)
    for text, x, y, w, h in PAGE1:
        frame(c, text, x, y, w, h)
    lst = ListFlowable([ListItem(Paragraph(t, BODY)) for t in ITEMS], bulletType="bullet", start="\u2022")
    Frame(60, 420, 470, 120, showBoundary=0).addFromList([lst], c)
    c.showPage()
    for text, x, y, w, h in PAGE2:
        frame(c, text, x, y, w, h)
    c.showPage()
    c.save()
    print("made", out)


SPACED = [
    ("The first paragraph holds two lines of plain text that",
     "run across the box from one side to the other."),
    ("A second paragraph follows after a gap of six points",
     "and it has two lines of its own as well here."),
    ("The third paragraph closes the box with one more",
     "line of words to read at the end of it all."),
]


def make_spaced(out):
    c = canvas.Canvas(out, pagesize=A4)
    for leading in (14, 18):
        c.setFont("Helvetica", 12)
        y = 700
        for lines in SPACED:
            for line in lines:
                c.drawString(72, y, line)
                y -= leading
            y -= 6
        c.showPage()
    c.save()
    print("made", out)


if __name__ == "__main__":
    make(os.path.join(sys.argv[1], "translate.pdf"))
    make_spaced(os.path.join(sys.argv[1], "spaced.pdf"))
