"""Fixture of the runaround tool test: a paragraph with a picture lying over
its box beside short lines (runaround.pdf). Usage: runaround_fixtures.py
<dir>; prints "made <file>" and the picture's rectangle as
"image <l> <b> <r> <t>"."""
import os
import sys

from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

LONG = ["Rivers carve their valleys over many thousands of years while",
        "the weather wears the hills above them into gentle slopes and",
        "the soil slowly gathers on the plains where farmers sow grain."]
SHORT = ["Birds follow the water south", "each autumn and return when",
         "spring warms the northern"]
TAIL = ["marshes again, building nests among the reeds by the banks of",
        "the quiet streams that feed the great lakes further inland now."]


def picture(path):
    # A small grey PNG written by hand, so no imaging library is needed.
    import struct
    import zlib
    w, h = 8, 8
    raw = b"".join(b"\x00" + b"\x80" * w for _ in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def runaround(folder):
    out = os.path.join(folder, "runaround.pdf")
    c = canvas.Canvas(out, pagesize=(420, 420))
    c.setFont("Helvetica", 11)
    y = 360
    for line in LONG + SHORT + TAIL:
        c.drawString(40, y, line)
        y -= 14
    png = os.path.join(folder, "grey.png")
    picture(png)
    # Beside the three short lines (baselines 318, 304, 290).
    rect = (250, 287, 370, 327)
    c.drawImage(ImageReader(png), rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1])
    c.showPage()
    c.save()
    print("made", out)
    print("image %g %g %g %g" % rect)


def main():
    runaround(sys.argv[1])


if __name__ == "__main__":
    main()
