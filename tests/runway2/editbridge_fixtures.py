#!/usr/bin/python3
"""Writes the document of the editable-page tests.

    editbridge_fixtures.py <folder>

edit.pdf, three pages of 400 x 400:
  0  a heading over two columns; the left column's lines end in letters,
     the right column's first line in a broken word's hyphen; a bulleted
     list of two items; "mc" followed by a raised, smaller "2"
  1  no text (a grey square only)
  2  one line of text
"""
import os
import sys

from reportlab.pdfgen import canvas

folder = sys.argv[1]
c = canvas.Canvas(os.path.join(folder, "edit.pdf"), pagesize=(400, 400))
c.setFont("Helvetica-Bold", 18)
c.drawString(40, 350, "Quarterly Report")
c.setFont("Helvetica", 10)
for i, line in enumerate(["The first column holds", "a short paragraph of", "plain words here."]):
    c.drawString(40, 310 - 13 * i, line)
for i, line in enumerate(["The second column ends", "with a broken hyph-", "enated word inside."]):
    c.drawString(220, 310 - 13 * i, line)
for i, item in enumerate(["apples and pears", "plums and cherries"]):
    c.drawString(40, 220 - 13 * i, "\u2022")
    c.drawString(52, 220 - 13 * i, item)
c.drawString(40, 160, "Energy equals mc")
c.setFont("Helvetica", 6)
c.drawString(40 + c.stringWidth("Energy equals mc", "Helvetica", 10) + 0.5, 164, "2")
c.showPage()
c.setFillGray(0.5)
c.setStrokeGray(0)
c.rect(100, 100, 200, 200, fill=1)
c.showPage()
c.setFont("Helvetica", 12)
c.drawString(40, 300, "A lone line of text")
c.showPage()
c.save()
