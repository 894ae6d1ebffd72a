#!/usr/bin/python3
"""Writes pages of known structure for the page-analysis tests, each with the
lines its source sets:

    layout_fixtures.py <folder> [<name>...]

For each fixture (all of them when no name is given) <name>.pdf and
<name>.txt, the text lines the page sets in reading order, one a line, an
empty line between the blocks that are galleys of their own (columns).
Script words are written ^{...} (superscript) and _{...} (subscript).

  tool        two lines of Helvetica (reportlab), the second drawn as two
              pieces with a gap and no space between them; a second page of
              one line
  columns     a two-column section of LibreOffice Writer: two paragraphs a
              column, lines ended by line breaks, a column break between the
              columns (soffice --headless --convert-to pdf)
  footnote    a LibreOffice paragraph of two lines with a footnote: the
              citation a superscript, the note's number not raised
  newsletter  a headline and three columns of Times lines (reportlab)
  paras       two paragraphs of Helvetica, the first line ending in a word
              broken with a hyphen, the second paragraph's first line
              indented; a second block apart below them
  scripts     a superscript after a word, a subscript inside one
  rules       two paragraphs with a horizontal rule between them
  accents     acute accents drawn as their own characters over an e drawn
              alone, after it and (the first of "résumé") before it
  dropcap     a three-line initial beside three lines, a line below it
  curve       words set along a gentle curve, each turned 0.015 degree more
              than the one before it (0.075 degree in all)
  backspaced  a small table of figures whose values after the first of a
              row are each drawn as one text array that starts with a row of
              spaces set back over the value before it, kerned forward to
              the value (as some report writers align their columns)
  timetable   three columns between vertical rules, each a list of stops:
              a bold stop name over lines of times in a smaller fixed-pitch
              font, the columns' tops a little apart (no row of one column
              lines up with a row of the next)
  newspaper   an article page: a picture at the top of column 1 with a
              caption under it and column 1's lines, drawn first; then a
              24-point headline and a byline over columns 2-3 and those two
              columns of Times lines; and a second story lower down whose
              18-point headline stands right above its first column
  overedge    one line of Helvetica drawn as one string that runs past the
              page's right edge, the edge falling between two letters of
              its last word: the letters beyond it are not on the page

LibreOffice runs once for all its fixtures, with a profile of its own in the
folder.
"""
import math
import os
import sys

from libreoffice_fixtures import convert, fodt

from reportlab.pdfbase.pdfmetrics import stringWidth
from reportlab.pdfgen import canvas

folder = sys.argv[1]
wanted = sys.argv[2:]


def write_expected(name, blocks):
    with open(os.path.join(folder, name + ".txt"), "w", encoding="utf-8") as out:
        out.write("\n\n".join("\n".join(lines) for lines in blocks) + "\n")


def page(name, size=(612, 792)):
    c = canvas.Canvas(os.path.join(folder, name + ".pdf"), pagesize=size, pageCompression=0)
    c.setCreator("layout_fixtures.py")
    return c


def tool():
    lines = ["Quarn reads the layout", "of this small page"]
    c = page("tool", (400, 300))
    c.setFont("Helvetica", 12)
    c.drawString(50, 240, lines[0])
    c.drawString(50, 224, "of this")
    c.drawString(50 + stringWidth("of this ", "Helvetica", 12) + 1, 224, "small page")
    c.showPage()
    c.setFont("Helvetica", 12)
    c.drawString(50, 240, "A second page")
    c.save()
    write_expected("tool", [lines])


NEWSLETTER = [
    ["The morning ferry left the", "harbour at seven, carrying",
     "a crowd of workers and a", "few early visitors who had", "come to see the old town",
     "before the heat of the day", "settled over the streets."],
    ["Along the quay the market", "stalls were opening, and the",
     "smell of bread and coffee", "drifted over the water as", "the boat turned slowly",
     "towards the long stone pier", "that closes the bay."],
    ["By noon the square was full", "of music and the town hall",
     "clock struck twelve while", "children chased pigeons", "between the fountains and",
     "the cafes set their tables", "out under the plane trees."],
]


def newsletter():
    c = page("newsletter")
    c.setFont("Helvetica-Bold", 22)
    headline = "Harbour Town News"
    c.drawString(54, 720, headline)
    c.setFont("Times-Roman", 10)
    for column, lines in enumerate(NEWSLETTER):
        x = 54 + column * 174
        for i, text in enumerate(lines):
            c.drawString(x, 680 - 12.5 * i, text)
    c.save()
    write_expected("newsletter", [[headline]] + NEWSLETTER)


def paras():
    first = ["The paragraph form joins the hy-", "phenated word of this line and", "the next one with a space."]
    second = ["A second paragraph starts here", "with its first line indented."]
    c = page("paras", (400, 400))
    c.setFont("Helvetica", 12)
    for i, text in enumerate(first):
        c.drawString(50, 340 - 15 * i, text)
    for i, text in enumerate(second):
        c.drawString(50 + (20 if i == 0 else 0), 295 - 15 * i, text)
    c.drawString(50, 150, "A block of its own below.")
    c.save()
    write_expected("paras", [first + second, ["A block of its own below."]])


def scripts():
    c = page("scripts", (420, 300))
    y = 240
    # "mc" and then a raised, smaller "2": a superscript at the line's end.
    first = "The famous formula E = mc"
    c.setFont("Helvetica", 12)
    c.drawString(50, y, first)
    x = 50 + stringWidth(first, "Helvetica", 12)
    c.setFont("Helvetica", 7)
    c.drawString(x + 0.3, y + 5, "2")
    after = x + 0.3 + stringWidth("2", "Helvetica", 7)
    c.setFont("Helvetica", 12)
    c.drawString(after + stringWidth(" ", "Helvetica", 12), y, "is well known")
    # "H", a lowered smaller "2", then "O" and the rest of the line.
    y -= 30
    c.setFont("Helvetica", 12)
    c.drawString(50, y, "Water is H")
    x = 50 + stringWidth("Water is H", "Helvetica", 12)
    c.setFont("Helvetica", 7)
    c.drawString(x + 0.3, y - 3, "2")
    x += 0.3 + stringWidth("2", "Helvetica", 7) + 0.3
    c.setFont("Helvetica", 12)
    c.drawString(x, y, "O at room temperature")
    c.save()
    write_expected("scripts", [["The famous formula E = mc^{2} is well known",
                                "Water is H_{2}O at room temperature"]])


def rules():
    upper = ["A first paragraph of three", "short lines set above the", "rule that crosses the page."]
    lower = ["The second paragraph stands", "below the rule and carries", "on for three lines too."]
    c = page("rules", (400, 400))
    c.setFont("Times-Roman", 12)
    for i, text in enumerate(upper):
        c.drawString(50, 340 - 15 * i, text)
    c.setLineWidth(1)
    c.line(50, 296, 350, 296)
    for i, text in enumerate(lower):
        c.drawString(50, 276 - 15 * i, text)
    c.save()
    write_expected("rules", [upper, lower])


def accents():
    c = page("accents", (400, 300))
    font, size = "Helvetica", 14
    c.setFont(font, size)

    def piece(x, y, text):
        """text as a text object of its own; the x after it."""
        c.drawString(x, y, text)
        return x + stringWidth(text, font, size)

    def accented(x, y, base, accent_first):
        """base as its own object with an acute centred over it, drawn before
        or after it; the x after the letter."""
        accent_x = x + (stringWidth(base, font, size) - stringWidth("\u00b4", font, size)) / 2
        if accent_first:
            c.drawString(accent_x, y, "\u00b4")
        c.drawString(x, y, base)
        if not accent_first:
            c.drawString(accent_x, y, "\u00b4")
        return x + stringWidth(base, font, size)

    y = 240
    x = piece(50, y, "caf")
    x = accented(x, y, "e", False)
    piece(x, y, " au lait")
    y -= 24
    x = piece(50, y, "the r")
    x = accented(x, y, "e", True)
    x = piece(x, y, "sum")
    x = accented(x, y, "e", False)
    piece(x, y, " of a friend")
    c.save()
    write_expected("accents", [["caf\u00e9 au lait", "the r\u00e9sum\u00e9 of a friend"]])


def dropcap():
    beside = ["nce upon a time there was", "a village at the edge of a", "quiet forest where people"]
    below = "lived in peace for many years."
    c = page("dropcap", (400, 400))
    body = 12
    leading = 15
    top = 330
    # The initial's cap height spans the three lines beside it.
    cap = 3 * leading - leading + body * 0.72
    size = cap / 0.72
    c.setFont("Times-Roman", size)
    c.drawString(50, top - 2 * leading, "O")
    x = 50 + stringWidth("O", "Times-Roman", size) + 3
    c.setFont("Times-Roman", body)
    for i, text in enumerate(beside):
        c.drawString(x, top - leading * i, text)
    c.drawString(50, top - leading * 3, below)
    c.save()
    write_expected("dropcap", [["O" + beside[0]] + beside[1:] + [below]])


def curve():
    words = ["words", "set", "along", "a", "gentle", "curve"]
    c = page("curve", (500, 300))
    font, size = "Helvetica", 12
    x, y = 50.0, 200.0
    angle = 0.0
    for i, word in enumerate(words):
        # Each word with the space after it, as text set on a path draws it.
        text = word + (" " if i + 1 < len(words) else "")
        c.saveState()
        c.translate(x, y)
        c.rotate(angle)
        c.setFont(font, size)
        c.drawString(0, 0, text)
        c.restoreState()
        advance = stringWidth(text, font, size)
        x += advance * math.cos(math.radians(angle))
        y += advance * math.sin(math.radians(angle))
        angle += 0.015
    c.save()
    write_expected("curve", [[" ".join(words)]])


def backspaced():
    rows = [["3", "3", "3", "3"], ["851.5", "854.9", "839.3", "837.5"], ["633.6", "727.8", "789.9", "796.2"]]
    font, size, pitch, back = "Helvetica", 8, 36, 40
    spaces = " " * 6
    # Kerning (thousandths of the size, negative moves on) from the end of
    # the spaces, drawn from `back` points before the value, to the value.
    kern = -(back - stringWidth(spaces, font, size)) * 1000 / size
    c = page("backspaced", (400, 300))
    c.setFont(font, size)
    for r, row in enumerate(rows):
        y = 200 - 10 * r
        c._code.append("BT /F1 %g Tf 1 0 0 1 100 %g Tm (%s) Tj" % (size, y, row[0]))
        for k, value in enumerate(row[1:], 1):
            x = 100 + pitch * k
            c._code.append("1 0 0 1 %g %g Tm [(%s) %.1f (%s)] TJ" % (x - back, y, spaces, kern, value))
        c._code.append("ET")
    c.save()
    write_expected("backspaced", [[" ".join(row) for row in rows]])


def overedge():
    font, size, x = "Helvetica", 20, 40
    shown, hidden = "Only this much of the line shows on the pa", "ge edge"
    # The edge half a point before the first hidden letter's origin: the
    # letter's glyph starts past it, the last shown letter's glyph ends before.
    width = x + stringWidth(shown, font, size) - 0.5
    c = page("overedge", (width, 200))
    c.setFont(font, size)
    c.drawString(x, 100, shown + hidden)
    c.save()
    write_expected("overedge", [[shown]])


def timetable():
    c = page("timetable")
    for x in (215, 395):
        c.line(x, 740, x, 420)
    blocks = []
    for column, (x, line) in enumerate(zip((50, 230, 410), ("North", "Harbour", "Valley"))):
        top = 720 - column * 9
        for stop in range(3):
            name = "%s line stop %d" % (line, stop + 1)
            times = ["%s %d departs %02d:%02d" % (line, stop + 1, 6 + i, 15 * stop) for i in range(2 + stop)]
            c.setFont("Helvetica-Bold", 14)
            c.drawString(x, top, name)
            top -= 24
            c.setFont("Courier", 8)
            for text in times:
                c.drawString(x, top, text)
                top -= 10
            top -= 20
            blocks += [[name], times]
    c.save()
    write_expected("timetable", blocks)


def newspaper():
    from PIL import Image
    from reportlab.lib.utils import ImageReader

    c = page("newspaper")
    xs = (50, 226, 402)
    words = iter("%s%d" % (w, n) for n in range(1000) for w in ("river", "stone", "market", "harbour", "lamp",
                                                                   "bridge", "tower", "garden"))

    def column(x, top, count):
        lines = [" ".join(next(words) for _ in range(4)) for _ in range(count)]
        c.setFont("Times-Roman", 10)
        for i, text in enumerate(lines):
            c.drawString(x, top - 12 * i, text)
        return lines

    headline, byline, caption = "Harbour Bridge Reopens Today", "By Ann Writer", "The bridge at dawn"
    c.drawImage(ImageReader(Image.new("RGB", (40, 30), (120, 140, 160))), xs[0], 622, 150, 120)
    c.setFont("Helvetica-Oblique", 8)
    c.drawString(xs[0], 610, caption)
    beside = column(xs[0], 574, 14)
    c.setFont("Helvetica-Bold", 24)
    c.drawString(xs[1], 722, headline)
    c.setFont("Times-Italic", 10)
    c.drawString(xs[1], 700, byline)
    first = [column(xs[1], 680, 23), column(xs[2], 680, 23)]
    headline2 = "Second Story Headline Here"
    c.setFont("Helvetica-Bold", 18)
    c.drawString(xs[0], 360, headline2)
    second = [column(x, 338, 8) for x in xs]
    c.save()
    write_expected("newspaper", [[caption], beside, [headline], [byline]] + first + [[headline2]] + second)


COLUMNS = [
    [["Two columns share this page", "and the first of them holds", "these lines on the left"],
     ["A second paragraph follows", "in the same column below"]],
    [["The second column starts", "here after a column break", "and keeps to the right"],
     ["Its last paragraph closes", "the section of two columns"]],
]


FOOTNOTE_BODY = ["A sentence that carries a note", " and goes on", "to a second line of text."]
FOOTNOTE_NOTE = "The note at the foot of the page."


def columns_source():
    paragraphs = []
    for index, column in enumerate(COLUMNS):
        for number, lines in enumerate(column):
            style = "Break" if index > 0 and number == 0 else "Body"
            paragraphs.append('<text:p text:style-name="%s">%s</text:p>' % (style, "<text:line-break/>".join(lines)))
    styles = """<style:style style:name="Columns" style:family="section">
<style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.5in"/></style:section-properties>
</style:style>
<style:style style:name="Body" style:family="paragraph">
<style:paragraph-properties fo:margin-bottom="0.1in"/>
</style:style>
<style:style style:name="Break" style:family="paragraph">
<style:paragraph-properties fo:margin-bottom="0.1in" fo:break-before="column"/>
</style:style>"""
    body = '<text:section text:style-name="Columns" text:name="Columns">\n%s\n</text:section>' % "\n".join(paragraphs)
    write_expected("columns", [sum(column, []) for column in COLUMNS])
    return fodt(body, styles)


def footnote_source():
    # The citation is set raised and smaller; the note's own number is not.
    note = ('<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation>'
            '<text:note-body><text:p>%s</text:p></text:note-body></text:note>' % FOOTNOTE_NOTE)
    body = "<text:p>%s%s%s<text:line-break/>%s</text:p>" % (FOOTNOTE_BODY[0], note, FOOTNOTE_BODY[1],
                                                            FOOTNOTE_BODY[2])
    write_expected("footnote", [[FOOTNOTE_BODY[0] + "^{1}" + FOOTNOTE_BODY[1], FOOTNOTE_BODY[2]],
                                ["1 " + FOOTNOTE_NOTE]])
    return fodt(body)


REPORTLAB = {"tool": tool, "paras": paras, "newsletter": newsletter, "scripts": scripts, "rules": rules,
             "accents": accents, "dropcap": dropcap, "curve": curve, "backspaced": backspaced,
             "overedge": overedge, "timetable": timetable, "newspaper": newspaper}
OFFICE = {"columns": columns_source, "footnote": footnote_source}

names = wanted or list(REPORTLAB) + list(OFFICE)
for name in names:
    if name not in REPORTLAB and name not in OFFICE:
        sys.exit("layout_fixtures.py: no fixture " + name)
for name in names:
    if name in REPORTLAB:
        REPORTLAB[name]()
convert(folder, [(name, OFFICE[name]()) for name in names if name in OFFICE], "layout_fixtures.py")
