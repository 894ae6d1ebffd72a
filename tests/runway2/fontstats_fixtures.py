#!/usr/bin/python3
"""Documents for the font statistics, made with reportlab.

Usage: fontstats_fixtures.py <kind> <out.pdf>

Kinds:
  story   two pages: a 24-point Helvetica-Bold headline in red on each, 10-point
          Times-Roman body lines 12 points apart (ratio 1.2), a few words of
          10-point Times-Bold, and one line of 8-point Courier.
"""
import sys


def story(out):
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=(612, 792))
    for page in range(2):
        c.setFillColor(Color(1, 0, 0))
        c.setFont("Helvetica-Bold", 24)
        c.drawString(72, 740, "Headline of page %d" % (page + 1))
        c.setFillColor(Color(0, 0, 0))
        y = 700
        for line in range(30):
            c.setFont("Times-Roman", 10)
            c.drawString(72, y, "body text of line %d set in the regular face" % line)
            y -= 12
        c.setFont("Times-Bold", 10)
        c.drawString(72, y, "Bold words")
        c.setFont("Courier", 8)
        c.drawString(72, y - 30, "code sample")
        c.showPage()
    c.save()


KINDS = {"story": story}

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] in KINDS:
        KINDS[sys.argv[1]](sys.argv[2])
    else:
        sys.exit(__doc__)
