#!/usr/bin/python3
"""Writes the documents of the header, footer and Bates-number tests.

    stamp_fixtures.py <folder> [--long]

five.pdf  five pages of 612 x 792, page i (from 1) showing "Body i"
three.pdf three pages of 612 x 792, "Body i"
long.pdf  (with --long) 250 pages of 612 x 792, "Body i"
broken.pdf a header and the start of one object: no catalogue anywhere
turned.pdf six pages mixing /Rotate 90, 180, 0 and 270 with offset crop
           boxes and a landscape page, page i showing "Body i"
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


def turned(name):
    # (media size, crop box or None, rotation); the first page is turned, so
    # a template made for it would not suit the upright pages after it.
    pages = [
        ((595, 842), None, 90),
        ((595, 842), None, 180),
        ((595, 842), None, 0),
        ((595, 842), (50, 60, 545, 760), 270),
        ((842, 595), (100, 50, 800, 550), 0),
        ((612, 792), (30, 40, 600, 700), 90),
    ]
    path = os.path.join(sys.argv[1], name)
    c = canvas.Canvas(path)
    for i, (size, crop, rotation) in enumerate(pages, 1):
        c.setPageSize(size)
        c.setFont("Helvetica", 14)
        c.drawString(200, 300, "Body %d" % i)
        c.showPage()
    c.save()
    import pikepdf

    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        for page, (size, crop, rotation) in zip(pdf.pages, pages):
            page.obj.Rotate = rotation
            if crop:
                page.obj.CropBox = pikepdf.Array(crop)
        pdf.save(path)


write("five.pdf", 5)
turned("turned.pdf")
write("three.pdf", 3)
with open(os.path.join(sys.argv[1], "broken.pdf"), "wb") as f:
    f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [")
if "--long" in sys.argv[2:]:
    write("long.pdf", 250)
