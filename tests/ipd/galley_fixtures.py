#!/usr/bin/python3
"""Fixtures of the galley tests: pages of flowed text made by reportlab.

make <dir>: writes
  <dir>/one-box.pdf    one frame holding two justified paragraphs (Helvetica
                       10 on 12), the first ending in a short line;
  <dir>/two-frame.pdf  two frames side by side holding one justified
                       paragraph that runs from the left frame into the
                       right one, with a short last line;
and prints one line per frame: "<file> <l> <b> <r> <t>", the frame's box in
page space. Each frame is as tall as the lines it holds (one leading each,
the first line's baseline one font size below the frame's top) and one
point more, so that reportlab sets them all.
"""
import os
import sys

from reportlab.lib.enums import TA_JUSTIFY
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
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


def lines_of(paragraph, width):
    paragraph.wrap(width, 10000)
    return len(paragraph.blPara.lines)


def box(x, w, top, lines):
    """The box of a frame at (x, top) of width w holding `lines` lines."""
    return (x, top - (lines * LEADING + 1), x + w, top)


def one_box(path):
    c = canvas.Canvas(path, pagesize=letter)
    x, w, top = 72, 300, 700
    story = [Paragraph(text(40, 0), style()), Paragraph(text(30, 3), style())]
    lines = sum(lines_of(Paragraph(p.text, style()), w) for p in story)
    l, b, r, t = box(x, w, top, lines)
    frame(l, b, r - l, t - b).addFromList(story, c)
    assert not story, "the paragraphs did not fit"
    c.showPage()
    c.save()
    return [(l, b, r, t)]


def two_frame(path):
    """One paragraph over two frames of `rows` lines each, filling both."""
    c = canvas.Canvas(path, pagesize=letter)
    w, top, rows = 220, 700, 8
    words = next(n for n in range(100, 200) if lines_of(Paragraph(text(n, 1), style()), w) == 2 * rows)
    boxes = [box(72, w, top, rows), box(72 + w + 30, w, top, rows)]
    first, second = (frame(l, b, r - l, t - b) for l, b, r, t in boxes)
    parts = first.split(Paragraph(text(words, 1), style()), c)
    assert len(parts) == 2, "the paragraph does not part in two"
    assert first.add(parts[0], c) and second.add(parts[1], c)
    c.showPage()
    c.save()
    return boxes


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
