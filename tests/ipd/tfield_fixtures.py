#!/usr/bin/python3
"""The galley-field fixture: one page with two Helvetica paragraphs, each one
line drawn as whole strings (spaces are characters); the first has one word
in Helvetica-Bold.

tfield_fixtures.py <out.pdf>"""
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfbase.pdfmetrics import stringWidth
from reportlab.pdfgen import canvas


def main(out):
    c = canvas.Canvas(out, pagesize=letter)
    size, x, y = 12, 72, 700
    for text, font in [("Plain words with one ", "Helvetica"), ("bold", "Helvetica-Bold"),
                       (" word here", "Helvetica")]:
        c.setFont(font, size)
        c.drawString(x, y, text)
        x += stringWidth(text, font, size)
    c.setFont("Helvetica", size)
    c.drawString(72, 600, "The callout text sits here")
    c.showPage()
    c.save()


if __name__ == "__main__":
    main(sys.argv[1])
