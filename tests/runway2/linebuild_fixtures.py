#!/usr/bin/python3
"""Writes the page of the line-building test: lines of Helvetica words whose
second word is placed with exact positions (hand-made content stream).

    linebuild_fixtures.py <folder>

lines.pdf, one page 600 x 700; each line starts with a 12-point word at x 100:
  y 600  "Body", then "2" at 6 points raised 4 by its position
  y 500  "Body", then "2" at 6 points raised 4 by text rise (Ts)
  y 400  "water", then "abcdefg" at 8 points 1 point lower
  y 300  "curve", then "text" 7 points higher, turned by 0.05 degree
  y 200  "curve", then "text" 7 points higher, turned by 0.2 degree
The second word starts 0.6 points after the first one ends (1.6 on the curves).
"""
import math
import os
import sys

import pikepdf
from pikepdf import Dictionary, Name

folder = sys.argv[1]

HELVETICA = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                       Encoding=Name.WinAnsiEncoding)
WIDTHS = {"B": 667, "o": 556, "d": 556, "y": 500, "w": 722, "a": 556, "t": 278, "e": 556, "r": 333,
          "c": 500, "u": 556, "v": 500}


def width(word, size):
    return sum(WIDTHS[c] for c in word) * size / 1000.0


def at(x, y, word, size, extra=""):
    return "BT /F1 %g Tf %s 1 0 0 1 %.4f %.4f Tm (%s) Tj ET\n" % (size, extra, x, y, word)


def turned(x, y, word, size, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return "BT /F1 %g Tf %.6f %.6f %.6f %.6f %.4f %.4f Tm (%s) Tj ET\n" % (size, c, s, -s, c, x, y, word)


content = ""
end = 100 + width("Body", 12) + 0.6
content += at(100, 600, "Body", 12) + at(end, 604, "2", 6)
content += at(100, 500, "Body", 12) + at(end, 500, "2", 6, "4 Ts")
content += at(100, 400, "water", 12) + at(100 + width("water", 12) + 0.6, 399, "abcdefg", 8)
for y, degrees in ((300, 0.05), (200, 0.2)):
    content += at(100, y, "curve", 12) + turned(100 + width("curve", 12) + 1.6, y + 7, "text", 12, degrees)

pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(600, 700))
page.obj.Resources = Dictionary(Font=Dictionary({"/F1": HELVETICA}))
page.obj.Contents = pdf.make_stream(content.encode("latin-1"))
pdf.save(os.path.join(folder, "lines.pdf"))
