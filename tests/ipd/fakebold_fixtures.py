"""Fixtures of the fake-bold tool test: pages on which a word is drawn twice,
0.3 points apart. Usage: fakebold_fixtures.py <dir>; writes
  double.pdf   the copies in the same colour: one bold word
  colours.pdf  the copies in black and red: two words
  picture.pdf  a picture drawn between the copies: two words
  single.pdf   the word drawn once (how the page looks without bold)
and prints "word <l> <b> <r> <t>", the doubled word's box in points."""
import os
import sys

from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runaround_fixtures import picture  # noqa: E402

WORD = "Heading"
X, Y, SIZE = 60, 300, 12


def page(folder, name, second_colour=None, png=None, once=False):
    c = canvas.Canvas(os.path.join(folder, name), pagesize=(400, 400))
    c.setFont("Helvetica", 12)
    c.drawString(60, 340, "A plain line above the word.")
    c.setFont("Helvetica", SIZE)
    c.drawString(X, Y, WORD)
    if png:
        c.drawImage(ImageReader(png), 300, 100, 20, 20)
    if second_colour:
        c.setFillColorRGB(*second_colour)
    if not once:
        c.setFont("Helvetica", SIZE)
        c.drawString(X + 0.3, Y, WORD)
    c.setFillColorRGB(0, 0, 0)
    c.setFont("Helvetica", 12)
    c.drawString(60, 260, "A plain line below the word.")
    c.showPage()
    c.save()
    return c.stringWidth(WORD, "Helvetica", SIZE)


def main(folder):
    png = os.path.join(folder, "grey.png")
    picture(png)
    width = page(folder, "double.pdf")
    page(folder, "colours.pdf", second_colour=(1, 0, 0))
    page(folder, "picture.pdf", png=png)
    page(folder, "single.pdf", once=True)
    print("word %g %g %g %g" % (X - 2, Y - 0.25 * SIZE, X + 0.3 + width + 2, Y + 0.8 * SIZE))


if __name__ == "__main__":
    main(sys.argv[1])
