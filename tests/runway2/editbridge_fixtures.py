#!/usr/bin/python3
"""Writes the document of the editable-page tests.

    editbridge_fixtures.py <folder>

edit.pdf, three pages of 400 x 400:
  0  a heading over two columns; the left column's lines end in letters,
     the right column's first line in a broken word's hyphen; a bulleted
     list of two items; "mc" followed by a raised, smaller "2"
  1  no text (a grey square only)
  2  one line of text

styles.pdf, two pages of 500 x 500:
  0  a centred heading of two lines over two columns: on the left a
     justified paragraph of five lines 16 points apart (the last line
     short); on the right a paragraph 14 points apart, then a line whose
     two halves stand apart ("Apples" ... "12.50")
  1  thirty framed boxes of one line each, three across and ten down

raised.pdf, one page of 400 x 400: a paragraph of three lines in one text
object, two of them with a character in 6 points raised by a text rise of 9
("m" then a raised "2", "m" then a raised "3"), so high that the page
analysis takes each for a line of its own

tabs.pdf, one page of 400 x 400: three lines of two halves, the second
halves starting at one x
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

JUSTIFIED = [
    "Justified text spreads every line",
    "of the paragraph from the left edge",
    "to the right edge of its column by",
    "widening the gaps between the words",
    "but the last line stays short.",
]
c = canvas.Canvas(os.path.join(folder, "styles.pdf"), pagesize=(500, 500))
c.setFont("Helvetica-Bold", 18)
c.drawCentredString(250, 470, "Annual Summary of the Year")
c.drawCentredString(250, 448, "Second Half")
for i, line in enumerate(JUSTIFIED):
    t = c.beginText(40, 400 - 16 * i)
    t.setFont("Times-Roman", 10)
    gaps = line.count(" ")
    if i + 1 < len(JUSTIFIED):
        t.setWordSpace((190 - c.stringWidth(line, "Times-Roman", 10)) / gaps)
    t.textOut(line)
    c.drawText(t)
c.setFont("Helvetica", 10)
c.drawString(270, 400, "The room on the right")
c.drawString(270, 386, "is large: its floor")
c.drawString(270, 372, "measures forty metres.")
c.drawString(270, 340, "Apples")
c.drawString(310, 340, "12.50")
c.showPage()
for n in range(30):
    col, row = n % 3, n // 3
    x, y = 30 + 160 * col, 460 - 46 * row
    c.setLineWidth(1)
    c.rect(x - 8, y - 10, 140, 30)
    c.setFont("Helvetica", 10)
    c.drawString(x, y, "Box number %d" % (n + 1))
c.showPage()
c.save()

c = canvas.Canvas(os.path.join(folder, "raised.pdf"), pagesize=(400, 400))
t = c.beginText(40, 300)
for before, raised, after in [("The hall measures 120 m", "2", " on the floor"),
                              ("and holds some 480 m", "3", " of air when"),
                              ("all its doors are shut.", "", "")]:
    t.setFont("Helvetica", 11)
    t.textOut(before)
    if raised:
        t.setFont("Helvetica", 6)
        t.setRise(9)
        t.textOut(raised)
        t.setRise(0)
        t.setFont("Helvetica", 11)
        t.textOut(after)
    t.textLine("")
c.drawText(t)
c.showPage()
c.save()

# tabs.pdf, one page of 400 x 400: three lines whose second halves start at
# one x, drawn apart with no space between (as a tab leaves them).
c = canvas.Canvas(os.path.join(folder, "tabs.pdf"), pagesize=(400, 400))
c.setFont("Helvetica", 10)
for i, (label, value) in enumerate([("Name", "Alice Smith"), ("Town", "Paris"), ("Country", "France")]):
    c.drawString(40, 300 - 14 * i, label)
    c.drawString(80, 300 - 14 * i, value)
c.showPage()
c.save()
