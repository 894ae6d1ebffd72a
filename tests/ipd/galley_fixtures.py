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

left <dir>: writes <dir>/left-box.pdf, one frame holding the two left-aligned
paragraphs of LEFT_PARAGRAPHS (Helvetica 11 on 13.2), and prints its box as
make does.

typing <dir>: writes the pages the typing road is checked on, each with a
header line and a rule above its boxes, left-aligned Helvetica 11 on 13.2:
  <dir>/typing-one.pdf  one frame holding TYPING_PARAGRAPHS;
  <dir>/typing-two.pdf  one paragraph running from a left frame into a right
                        one, ending part way down the right frame;
and prints the frames' boxes as make does, then per file
"first <file> <words>", the first words of its text.

rules <dir>: writes <dir>/rules-<name>.pdf, hand-written pages of equally
wide lines placed to try one rule of the page builder each, and prints
"<file>\t<expected>" per page (see RULES).

keeps <dir>: writes <dir>/keeps-<name>.pdf, hand-written pages whose text
an edit that changes nothing must leave in place (see KEEPS), and prints
their names.
"""
import os
import sys

from reportlab.lib.enums import TA_JUSTIFY, TA_LEFT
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


# Prose with long words, so that breaking it into lines has words to hyphenate.
LEFT_PARAGRAPHS = (
    "Typographers understand that comfortable reading depends on consistent spacing between "
    "neighbouring words, and that justification stretches those spaces considerably whenever "
    "paragraphs contain extraordinarily long vocabulary. Hyphenation therefore divides "
    "unmanageable words at syllable boundaries, distributing the remaining space evenly "
    "throughout every line of the paragraph.",
    "Independently of alignment, a paragraph keeps its characters in order, and the "
    "typesetting program remembers where each original line began.",
)


def left_box(path):
    size, leading = 11, 13.2
    body = ParagraphStyle("left", fontName=FONT, fontSize=size, leading=leading, alignment=TA_LEFT,
                          spaceBefore=0, spaceAfter=0)
    c = canvas.Canvas(path, pagesize=letter)
    x, w, top = 72, 300, 700
    story = [Paragraph(t, body) for t in LEFT_PARAGRAPHS]
    lines = sum(lines_of(Paragraph(t, body), w) for t in LEFT_PARAGRAPHS)
    l, b, r, t = x, top - (lines * leading + 1), x + w, top
    frame(l, b, r - l, t - b).addFromList(story, c)
    assert not story, "the paragraphs did not fit"
    c.showPage()
    c.save()
    return [(l, b, r, t)]


TYPING_PARAGRAPHS = (text(45, 2), text(30, 5), text(38, 7))


def typing_style():
    return ParagraphStyle("typing", fontName=FONT, fontSize=11, leading=13.2, alignment=TA_LEFT,
                          spaceBefore=0, spaceAfter=0)


def typing_header(c):
    c.setFont("Helvetica-Bold", 14)
    c.drawString(72, 740, "Quarterly notes on typing")
    c.setLineWidth(1)
    c.line(72, 730, 540, 730)


def typing_one(path):
    c = canvas.Canvas(path, pagesize=letter)
    typing_header(c)
    x, w, top = 72, 300, 700
    lines = sum(lines_of(Paragraph(t, typing_style()), w) for t in TYPING_PARAGRAPHS)
    l, b, r, t = x, top - (lines * 13.2 + 1), x + w, top
    story = [Paragraph(t, typing_style()) for t in TYPING_PARAGRAPHS]
    frame(l, b, r - l, t - b).addFromList(story, c)
    assert not story, "the paragraphs did not fit"
    c.showPage()
    c.save()
    return [(l, b, r, t)]


def typing_two(path):
    """One paragraph over a full left frame of `rows` lines and the first
    lines of a right one."""
    c = canvas.Canvas(path, pagesize=letter)
    typing_header(c)
    w, top, rows = 220, 700, 8
    para = lambda n: Paragraph(text(n, 4), typing_style())  # noqa: E731
    words = next(n for n in range(60, 300) if lines_of(para(n), w) == rows + 4)
    boxes = [(72, top - (rows * 13.2 + 1), 72 + w, top), (72 + w + 30, top - (4 * 13.2 + 1), 72 + 2 * w + 30, top)]
    first, second = (frame(l, b, r - l, t - b) for l, b, r, t in boxes)
    parts = first.split(para(words), c)
    assert len(parts) == 2, "the paragraph does not part in two"
    assert first.add(parts[0], c) and second.add(parts[1], c)
    c.showPage()
    c.save()
    return boxes


# The builder's rules, one page each: lines of "aaaa bbbb cccc dddd" in
# Helvetica (x, baseline, size); all as wide, so that no next word fits.
# Expected, over the lines in content order: "p" for a line that ends a
# paragraph, "-" for one that does not, "|" between galleys, "=" between
# galleys of one chain.
RULES = [
    ("gap", [(72, 700, 10), (72, 688, 10), (72, 668, 10), (72, 656, 10)], "-p-p"),
    ("usual-gap", [(72, 700, 10), (72, 688, 10), (72, 670, 10), (72, 658, 10)], "---p"),
    ("indent", [(72, 700, 10), (87, 688, 10), (72, 676, 10)], "p-p"),
    ("far-block", [(72, 700, 10), (72, 688, 10), (72, 650, 10)], "-p|p"),
    ("columns", [(72, 700, 10), (72, 688, 10), (300, 700, 10), (300, 688, 10)], "--=-p"),
    ("columns-other-size", [(72, 700, 10), (72, 688, 10), (300, 700, 12), (300, 688, 12)], "-p|-p"),
    ("not-a-column", [(72, 700, 10), (72, 688, 10), (300, 640, 10), (300, 628, 10)], "-p|-p"),
    # Centred lines (Helvetica 10: "aaaa bbbb" 47.26 wide, the middle line
    # 153.44): the first word of the middle line (55.6) is wider than either
    # margin of the first line (53.09) but fits within both together.
    ("centred", [(153.09, 700, 10, "aaaa bbbb"), (100, 688, 10, "aaaaaaaaaa bbbb cccc dddd eeee"),
                 (153.09, 676, 10, "aaaa bbbb")], "ppp"),
    # The line breaker parts "{aaaa,bbbb}" (53.94) from "@cccc.com": that
    # much fits after the first line, the whole address (105.76) does not.
    ("breaks-at-brace", [(72, 700, 10, "aaaa bbbb"), (72, 688, 10, "{aaaa,bbbb}@cccc.com dddd")], "pp"),
]


def plain_pdf(path, content, page_extra="", form=None, differences=""):
    """A one-page PDF with Helvetica as F1 and the content stream given; the
    page dictionary gains page_extra, and a form XObject /X1 holding the
    content form when given; differences, when given, are the font's
    Differences over WinAnsiEncoding."""
    resources = "/Font << /F1 5 0 R >>" + (" /XObject << /X1 6 0 R >>" if form else "")
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << %s >> %s >>" % (resources, page_extra),
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding %s >>" % (
            "<< /BaseEncoding /WinAnsiEncoding /Differences [%s] >>" % differences if differences
            else "/WinAnsiEncoding"),
    ]
    if form:
        objects.append("<< /Type /XObject /Subtype /Form /BBox [0 0 300 50] /Resources << /Font << /F1 5 0 R >> >>"
                       " /Length %d >>\nstream\n%s\nendstream" % (len(form), form))
    out = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body.encode("latin-1"))
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def rules(folder):
    for name, lines, expected in RULES:
        content = "".join("BT /F1 %g Tf %g %g Td (%s) Tj ET\n" % (line[2], line[0], line[1],
                                                                  line[3] if len(line) > 3 else "aaaa bbbb cccc dddd")
                          for line in lines)
        plain_pdf(os.path.join(folder, "rules-%s.pdf" % name), content)
        print("rules-%s.pdf\t%s" % (name, expected))


# Pages whose text an edit that changes nothing must leave where it was:
# words parted by kerning alone, a form's text after text that set its own
# character spacing, a page shown turned, raised marks at paragraph ends.
KEEPS = [
    ("kerned", "BT /F1 12 Tf 72 700 Td [(Words) -333 (set) -500 (apart) 120 (by) -333 (kerning)] TJ ET", "", None),
    ("form-after-spacing", "BT /F1 12 Tf 3 Tc 72 700 Td (Spaced out) Tj ET q 1 0 0 1 72 600 cm /X1 Do Q",
     "", "BT /F1 12 Tf 0 20 Td (Form text stays) Tj ET"),
    ("turned-page", "BT /F1 12 Tf 72 700 Td 14 TL (A page shown turned) Tj T* (keeps its lines) Tj ET",
     "/Rotate 90", None),
    # Centred author lines whose footnote marks are raised by a move of the
    # line's origin, each ending its paragraph.
    ("raised-marks", None, "", None),
    # Table cells parted by a gap and a space drawn at code 20, as a subset
    # font numbers its glyphs: word spacing does not move that space.
    ("space-at-code-20", "\n".join(
        "BT /F1 12 Tf %g %g Td (%s) Tj ET BT /F1 12 Tf %g %g Td <14> Tj ET BT /F1 12 Tf %g %g Td (%s) Tj ET" % (
            72, y, a, 150, y, 153.5, y, b) for y, a, b in ((700, "Name", "Type"), (685, "width", "long"))),
     "", None, "20 /space"),
]


def centred_marks():
    """A centred title over centred lines, each ending in a footnote mark
    raised 4 points by a move of the text origin, as TeX sets authors."""
    from reportlab.pdfbase.pdfmetrics import stringWidth
    out = []
    for y, size, text, mark in ((720, 14, "A title over authors", None),
                                (700, 11, "Andreas Gal, Brendan Eich", "+"),
                                (686, 11, "Mohammad Haghighat, Blake Kaplan, Jesse R.", "#"),
                                (672, 11, "Mozilla Corporation", "*")):
        width = stringWidth(text, "Helvetica", size)
        whole = width + (stringWidth(mark, "Helvetica", 8) if mark else 0)
        line = "BT /F1 %g Tf %.3f %g Td (%s) Tj" % (size, 300 - whole / 2, y, text)
        if mark:
            line += " /F1 8 Tf %.3f 4 Td (%s) Tj" % (width, mark)
        out.append(line + " ET")
    return "\n".join(out)


def keeps(folder):
    for name, content, extra, form, *differences in KEEPS:
        if content is None:
            content = centred_marks()
        plain_pdf(os.path.join(folder, "keeps-%s.pdf" % name), content, extra, form, *differences)
        print("keeps-%s.pdf" % name)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("make", "rules", "left", "typing", "keeps"):
        sys.stderr.write(__doc__)
        return 2
    folder = argv[2]
    if argv[1] == "rules":
        rules(folder)
        return 0
    if argv[1] == "keeps":
        keeps(folder)
        return 0
    makers = (("one-box.pdf", one_box), ("two-frame.pdf", two_frame))
    if argv[1] == "left":
        makers = (("left-box.pdf", left_box),)
    if argv[1] == "typing":
        makers = (("typing-one.pdf", typing_one), ("typing-two.pdf", typing_two))
        print("first typing-one.pdf", " ".join(TYPING_PARAGRAPHS[0].split()[:12]))
        print("first typing-two.pdf", " ".join(text(12, 4).split()[:12]))
    for name, maker in makers:
        for box in maker(os.path.join(folder, name)):
            print(name, " ".join("%.2f" % v for v in box))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
