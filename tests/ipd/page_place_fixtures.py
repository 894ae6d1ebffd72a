#!/usr/bin/python3
"""Fixtures of the page-placing tool tests.

make <dir>: writes <dir>/source.pdf (a letter page of coloured shapes and
text, its Contents an array of three streams) and the targets
<dir>/plain.pdf, <dir>/rotated.pdf (landscape MediaBox, /Rotate 90) and
<dir>/cropped.pdf (a CropBox inside a larger MediaBox), each with content of
its own; prints the targets' names, one a line. Also <dir>/small.pdf (a
200 x 150 page, for tiles) and <dir>/contents.pdf (drawing inside a CropBox
smaller than the MediaBox, and one rectangle outside the CropBox).

compare <a.pdf> <b.pdf>: renders page 1 of both at 50 dpi and prints the
share (0-1) of pixels whose largest channel difference exceeds 10 % of full
scale; "1" when the renders differ in size or cannot be made.
"""
import os
import subprocess
import sys
import tempfile

import pikepdf
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas


def source(path):
    c = canvas.Canvas(path, pagesize=letter)
    c.setFillColorRGB(0.9, 0.1, 0.1)
    c.rect(40, 600, 250, 140, fill=1, stroke=0)
    c.setFillColorRGB(0.1, 0.2, 0.9)
    c.circle(420, 300, 110, fill=1, stroke=0)
    c.setStrokeColorRGB(0, 0.6, 0)
    c.setLineWidth(12)
    c.line(60, 80, 560, 500)
    c.setFillColorRGB(0, 0, 0)
    c.setFont("Helvetica-Bold", 48)
    c.drawString(60, 420, "Placed page")
    c.save()
    # The content split into three streams at operator boundaries, none
    # ending in a newline: joined without separators the tokens would run.
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        data = page.Contents.read_bytes() if isinstance(page.Contents, pikepdf.Stream) else b"".join(
            s.read_bytes() for s in page.Contents)
        lines = data.strip().split(b"\n")
        third = max(1, len(lines) // 3)
        parts = [lines[:third], lines[third:2 * third], lines[2 * third:]]
        page.Contents = pikepdf.Array([pdf.make_stream(b"\n".join(p).rstrip()) for p in parts])
        pdf.save(path)


def target(path, media, crop=None, rotate=0):
    c = canvas.Canvas(path, pagesize=(media[2], media[3]))
    c.setFillColorRGB(0.85, 0.85, 0.5)
    c.rect(media[2] * 0.1, media[3] * 0.1, media[2] * 0.5, media[3] * 0.3, fill=1, stroke=0)
    c.setFillColorRGB(0.3, 0.3, 0.3)
    c.setFont("Helvetica", 30)
    c.drawString(media[2] * 0.2, media[3] * 0.8, "Target")
    c.save()
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0].obj
        if crop:
            page.CropBox = pikepdf.Array(crop)
        if rotate:
            page.Rotate = rotate
        pdf.save(path)


def small(path):
    c = canvas.Canvas(path, pagesize=(200, 150))
    c.setFillColorRGB(0.2, 0.6, 0.9)
    c.rect(10, 10, 120, 60, fill=1, stroke=0)
    c.setFillColorRGB(0.9, 0.4, 0.1)
    c.circle(150, 100, 40, fill=1, stroke=0)
    c.save()


def contents(path):
    c = canvas.Canvas(path, pagesize=(500, 500))
    c.setFillColorRGB(0.9, 0.1, 0.1)
    c.rect(150, 150, 100, 50, fill=1, stroke=0)
    c.setFillColorRGB(0.1, 0.2, 0.9)
    c.circle(300, 300, 50, fill=1, stroke=0)
    # Below the CropBox, beside nothing: dropped by the contents cut.
    c.setFillColorRGB(0, 0.6, 0)
    c.rect(150, 40, 100, 50, fill=1, stroke=0)
    c.save()
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        pdf.pages[0].obj.CropBox = pikepdf.Array([100, 100, 400, 400])
        pdf.save(path)


def make(folder):
    source(os.path.join(folder, "source.pdf"))
    small(os.path.join(folder, "small.pdf"))
    contents(os.path.join(folder, "contents.pdf"))
    targets = {
        "plain": dict(media=(0, 0, 612, 792)),
        "rotated": dict(media=(0, 0, 792, 612), rotate=90),
        "cropped": dict(media=(0, 0, 700, 900), crop=[50, 60, 650, 840]),
    }
    for name, spec in targets.items():
        target(os.path.join(folder, name + ".pdf"), **spec)
        print(name)


def render(pdf, prefix):
    subprocess.run(["pdftoppm", "-r", "50", "-f", "1", "-l", "1", "-singlefile", pdf, prefix], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix + ".ppm"


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def compare(a, b):
    with tempfile.TemporaryDirectory() as tmp:
        try:
            wa, ha, pa = read_ppm(render(a, os.path.join(tmp, "a")))
            wb, hb, pb = read_ppm(render(b, os.path.join(tmp, "b")))
        except (subprocess.CalledProcessError, OSError, ValueError):
            print(1)
            return
    if (wa, ha) != (wb, hb):
        print(1)
        return
    off = 0
    for i in range(0, len(pa), 3):
        if max(abs(pa[i + k] - pb[i + k]) for k in range(3)) > 25:
            off += 1
    print("%.6f" % (off / (wa * ha)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
