#!/usr/bin/python3
"""Writes the documents of the header, footer and Bates-number tests.

    stamp_fixtures.py <folder> [--long]

five.pdf  five pages of 612 x 792, page i (from 1) showing "Body i"
three.pdf three pages of 612 x 792, "Body i"
long.pdf  (with --long) 250 pages of 612 x 792, "Body i"
broken.pdf a header and the start of one object: no catalogue anywhere
"""
import os
import sys

from reportlab.pdfgen import canvas


def write(name, pages):
    c = canvas.Canvas(os.path.join(sys.argv[1], name), pagesize=(612, 792))
    for i in range(1, pages + 1):
        c.setFont("Helvetica", 14)
        c.drawString(200, 400, "Body %d" % i)
        c.showPage()
    c.save()


write("five.pdf", 5)
write("three.pdf", 3)
with open(os.path.join(sys.argv[1], "broken.pdf"), "wb") as f:
    f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [")
if "--long" in sys.argv[2:]:
    write("long.pdf", 250)
