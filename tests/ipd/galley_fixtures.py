#!/usr/bin/python3
"""Fixtures of the galley tests: pages of flowed text made by reportlab.

make <dir>: writes
  <dir>/one-box.pdf    one frame holding two justified paragraphs (Helvetica
                       10 on 12), the first ending in a short line;
  <dir>/two-frame.pdf  two frames side by side holding one justified
                       paragraph that runs from the left frame into the
                       right one, with a short last line;
and prints one line per frame: "<file> <l> <b> <r> <t>", the box of the
frame's text in page space: the frame's left and right, the first line's
baseline plus the font's ascent, the last line's baseline minus its descent.
"""
import os
import sys

from reportlab.lib.enums import TA_JUSTIFY
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfbase.pdfmetrics import getAscentDescent
from reportlab.pdfgen import canvas
from reportlab.platypus import Frame, Paragraph

FONT, SIZE, LEADING = "Helvetica", 10, 12

WORDS = ("the quick brown fox jumps over a lazy dog while seven bold wizards quietly pack "
         "boxes of liquor jugs and every sphinx of black quartz judges my vow").split()


def text(count, seed):
    """count words drawn from WORDS in a fixed order."""
    return " ".join(WORDS[(seed + 11 * k + k * k // 3) % len(WORDS)] for k in range(count)) + "."


def style():
    return ParagraphStyle("body", fontName=FONT, fontSize=SIZE, leading=LEADING, alignment=TA_JUSTIFY,
                          spaceBefore=0, spaceAfter=0)


def frame(x, y, w, h):
    return Frame(x, y, w, h, leftPadding=0, rightPadding=0, topPadding=0, bottomPadding=0, showBoundary=0)


def text_box(x, w, top, lines):
    """The box of `lines` lines set from the top of a frame at `top`."""
    ascent, descent = getAscentDescent(FONT, SIZE)
    first = top - SIZE  # reportlab sets a first line's baseline one font size below the frame top
    last = first - (lines - 1) * LEADING
    return (x, last + descent, x + w, first + ascent)


def lines_of(paragraph, width):
    paragraph.wrap(width, 10000)
    return len(paragraph.blPara.lines)


def one_box(path):
    c = canvas.Canvas(path, pagesize=letter)
    x, w, top = 72, 300, 700
    story = [Paragraph(text(40, 0), style()), Paragraph(text(30, 3), style())]
    count = sum(lines_of(Paragraph(p.text, style()), w) for p in story)
    frame(x, top - 400, w, 400).addFromList(story, c)
    c.showPage()
    c.save()
    return [text_box(x, w, top, count)]


def two_frame(path):
    c = canvas.Canvas(path, pagesize=letter)
    w, top, rows = 220, 700, 8
    left, right = 72, 72 + w + 30
    whole = Paragraph(text(120, 1), style())
    total = lines_of(Paragraph(whole.text, style()), w)
    assert rows < total < 2 * rows, total
    height = rows * LEADING + 1  # a frame takes a line only with room to spare
    first, second = frame(left, top - height, w, height), frame(right, top - height, w, height)
    parts = first.split(whole, c)
    assert len(parts) == 2, "the paragraph does not part in two"
    assert first.add(parts[0], c) and second.add(parts[1], c)
    c.showPage()
    c.save()
    return [text_box(left, w, top, rows), text_box(right, w, top, total - rows)]


def main(argv):
    if len(argv) != 3 or argv[1] != "make":
        sys.stderr.write(__doc__)
        return 2
    folder = argv[2]
    for name, maker in (("one-box.pdf", one_box), ("two-frame.pdf", two_frame)):
        for box in maker(os.path.join(folder, name)):
            print(name, " ".join("%.2f" % v for v in box))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
