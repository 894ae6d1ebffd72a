#!/usr/bin/python3
"""Pages of ruled lines and drawn boxes for the page-rule and illustration
tests.

Usage: rules_fixtures.py <out.pdf>

Every page is 612 x 792; lines are stroked 1 pt wide.
  page 0: strokes: vertical x=100 y 100-130 (30 pt), vertical x=200 y 100-125
          (25 pt), horizontal y=300 x 100-200 (100 pt), horizontal y=400
          x 100-201 (101 pt).
  page 1: filled rectangles 40 tall: 3 wide at (100, 100), 4 wide at (300, 100).
  page 2: a box of four strokes with corners (100, 100) and (300, 300); a lone
          vertical x=500 y 100-200; collinear verticals x=400 y 400-500 and
          y 500-600 touching end to end.
  page 3: one rule drawn three times: x=100 y 100-200, again, and x=101.5
          y 101.5-201.5; a fourth at x=104 y 100-200.
  page 4: filled 50 x 50 boxes 10 pt apart at (100, 100) and (160, 100), and
          20 pt apart at (100, 400) and (170, 400); a vertical stroke x=500
          y 100-300.
  page 5: turned 90 degrees: a vertical stroke x=100 y 100-250 (150 pt).
  page 6: 10,001 paths: a vertical rule x=50 y 100-200, 9,998 strokes 0.5 pt
          long, a vertical rule x=60 y 100-200 (the 10,000th path) and one at
          x=70 y 100-200.
  page 7: filled boxes: 100 x 100 at (250, 250) under a clip of (0, 0) to
          (300, 300); 50 x 50 at (580, 100), past the page's right edge; 50 x
          50 at (580, 500) under a clip of (500, 400) to (800, 700), which
          reaches past the page too.
"""
import sys

from reportlab.pdfgen import canvas


def make(path):
    c = canvas.Canvas(path, pagesize=(612, 792), pageCompression=1)
    c.setLineWidth(1)

    c.line(100, 100, 100, 130)
    c.line(200, 100, 200, 125)
    c.line(100, 300, 200, 300)
    c.line(100, 400, 201, 400)
    c.showPage()

    c.rect(100, 100, 3, 40, stroke=0, fill=1)
    c.rect(300, 100, 4, 40, stroke=0, fill=1)
    c.showPage()

    c.line(100, 100, 300, 100)
    c.line(300, 100, 300, 300)
    c.line(300, 300, 100, 300)
    c.line(100, 300, 100, 100)
    c.line(500, 100, 500, 200)
    c.line(400, 400, 400, 500)
    c.line(400, 500, 400, 600)
    c.showPage()

    c.line(100, 100, 100, 200)
    c.line(100, 100, 100, 200)
    c.line(101.5, 101.5, 101.5, 201.5)
    c.line(104, 100, 104, 200)
    c.showPage()

    c.rect(100, 100, 50, 50, stroke=0, fill=1)
    c.rect(160, 100, 50, 50, stroke=0, fill=1)
    c.rect(100, 400, 50, 50, stroke=0, fill=1)
    c.rect(170, 400, 50, 50, stroke=0, fill=1)
    c.line(500, 100, 500, 300)
    c.showPage()

    c.setPageRotation(90)
    c.line(100, 100, 100, 250)
    c.showPage()

    # Written as plain m l S: canvas.line() puts an "n" (an empty path
    # object of its own) before every line.
    c.setPageRotation(0)
    strokes = [(50, 100, 50, 200)]
    for i in range(9998):
        x = 100 + (i % 400)
        y = 300 + (i // 400) * 10
        strokes.append((x, y, x + 0.5, y))
    strokes += [(60, 100, 60, 200), (70, 100, 70, 200)]
    for x0, y0, x1, y1 in strokes:
        c._code.append("%g %g m %g %g l S" % (x0, y0, x1, y1))
    c.showPage()

    c.saveState()
    clip = c.beginPath()
    clip.rect(0, 0, 300, 300)
    c.clipPath(clip, stroke=0, fill=0)
    c.rect(250, 250, 100, 100, stroke=0, fill=1)
    c.restoreState()
    c.rect(580, 100, 50, 50, stroke=0, fill=1)
    c.saveState()
    clip = c.beginPath()
    clip.rect(500, 400, 300, 300)
    c.clipPath(clip, stroke=0, fill=0)
    c.rect(580, 500, 50, 50, stroke=0, fill=1)
    c.restoreState()
    c.showPage()
    c.save()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    make(sys.argv[1])
