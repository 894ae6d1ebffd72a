#!/usr/bin/python3
"""A page for the galley classification tests, made with reportlab:

    classify_fixtures.py <out.pdf>

One column: a 30-point Helvetica-Bold headline, a two-line 9-point
Times-Italic byline ("By Jane Doe", "Staff Reporter"), ten lines of 10-point
Times-Roman body text, a three-line 14-point Times-Bold pull quote in curly
quotation marks (18 words), ten more body lines.
"""
import sys

from reportlab.pdfgen import canvas

BODY = "the council met on the quay to talk about the new harbour wall"
QUOTE = ["\u201cWe will build the wall", "before the winter storms come", "back to the old town again\u201d"]


def article(out):
    c = canvas.Canvas(out, pagesize=(612, 792), pageCompression=0)
    c.setFont("Helvetica-Bold", 30)
    c.drawString(72, 720, "Harbour Wall Vote")
    c.setFont("Times-Italic", 9)
    c.drawString(72, 680, "By Jane Doe")
    c.drawString(72, 669, "Staff Reporter")
    y = 630
    c.setFont("Times-Roman", 10)
    for i in range(10):
        c.drawString(72, y, BODY)
        y -= 12
    y -= 24
    c.setFont("Times-Bold", 14)
    for text in QUOTE:
        c.drawString(90, y, text)
        y -= 17
    y -= 24
    c.setFont("Times-Roman", 10)
    for i in range(10):
        c.drawString(72, y, BODY)
        y -= 12
    c.save()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: classify_fixtures.py <out.pdf>")
    article(sys.argv[1])
