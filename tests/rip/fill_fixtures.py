#!/usr/bin/python3
"""Writes the fill pages into a folder: python3 fill_fixtures.py <folder>.

The table (fill-<name>.pdf, 200 x 200) holds one black fill on white a page.
The shallow edges rise at 1, 5 and 30 degrees from a box whose other sides
lie on pixel edges at 72 and 150 dpi (multiples of 0.48 units), so that only
the slanted edge shades pixels partly; the circle, the stars and the
rectangle sit at fractional places. fill-rules.pdf holds narrow rectangles,
fill-tiles.pdf shapes for drawing in tiles and bands.
"""
import math
import os
import sys

import pikepdf


def page_pdf(path, content):
    pdf = pikepdf.new()
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 200],
                              Contents=pdf.make_stream(content.encode("latin-1")))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def shallow(degrees):
    rise = 168 * math.tan(math.radians(degrees))
    return "12 24 m 180 24 l 180 %.4f l 12 96 l h f" % (96 + rise)


def star(cx, cy, r, paint):
    pts = []
    for i in range(5):
        a = math.pi / 2 + i * 4 * math.pi / 5
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return "%.3f %.3f m " % pts[0] + " ".join("%.3f %.3f l" % p for p in pts[1:]) + " h " + paint


def circle(cx, cy, r):
    k = 0.5523 * r
    return ("%f %f m %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c h f" %
            (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
             cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))


FILLS = {
    "edge-1": shallow(1),
    "edge-5": shallow(5),
    "edge-30": shallow(30),
    "circle": circle(100.3, 100.2, 70.4),
    "star-nonzero": star(100.2, 99.7, 80.3, "f"),
    "star-evenodd": star(100.2, 99.7, 80.3, "f*"),
    "rectangle": "20.3 30.6 150.45 110.2 re f",
}


# Rectangles narrower than two pixels at 72 dpi (rules), each at its own
# column or row, and one wider rectangle: 0.3 wide at x 10.3, 0.7 at 20.5,
# 1.3 at 30.2, 1.9 at 40.6, 2.5 at 50.25; rows 0.4 high at y 150.3 and 1.5
# high at y 170.8.
RULES = ("0 g 10.3 20 0.3 100 re f 20.5 20 0.7 100 re f 30.2 20 1.3 100 re f 40.6 20 1.9 100 re f "
         "50.25 20 2.5 100 re f 70 150.3 100 0.4 re f 70 170.8 100 1.5 re f")

# Shapes that reach across a page drawn at a resolution whose pixels cross
# many grid lines: a triangle a hundred times the page's size, a star, a
# ring (even-odd), shallow edges and a sliver, in colours.
TILES = ("0.9 0.8 0.2 rg -20000 -20000 m 30000 -19000 l 150 25000 l h f "
         "0.1 0.3 0.8 rg %s "
         "0.8 0.1 0.1 rg %s %s "
         "0.2 0.6 0.2 rg 5 150 m 195 153 l 195 180 l 5 160 l h f "
         "0 g 20 5 m 180 8 l 180 8.4 l h f" % (
             star(100.2, 99.7, 60.3, "f"),
             circle(60.7, 60.2, 40.1)[:-2], circle(60.7, 60.2, 20.3)[:-2] + " f*"))


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, content in FILLS.items():
        page_pdf(os.path.join(folder, "fill-%s.pdf" % name), "0 g " + content)
    page_pdf(os.path.join(folder, "fill-rules.pdf"), RULES)
    page_pdf(os.path.join(folder, "fill-tiles.pdf"), TILES)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
