"""Fixtures of the tab and leader tests. Usage: tab_fixtures.py <dir>; prints
"made <file>" per file.
- toc.pdf: a table of contents, each line a title, a row of dots and a page
  number set flush right (Helvetica 12).
- aligned.pdf: three lines whose second words start at one x after runs of
  spaces (Courier 12), then, apart, two such lines.
- dots.pdf: a line of single dots between spaces over a line with five dots
  and a page number.
- words.pdf: one line of plain words (Helvetica 12), for typing tabs into.
- lotoc.fodt: a LibreOffice text document holding a dot-leader table of contents."""
import os
import sys

from reportlab.pdfgen import canvas

TOC = [("Introduction", "1"), ("Getting started", "4"), ("Working with pages", "12"),
       ("Text and fonts", "27"), ("Index", "103")]


def toc(path):
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 12)
    y = 700
    dot = c.stringWidth(".", "Helvetica", 12)
    for title, page in TOC:
        c.drawString(72, y, title)
        start = 72 + c.stringWidth(title + " ", "Helvetica", 12)
        end = 540 - c.stringWidth(page + " ", "Helvetica", 12)
        n = int((end - start) / dot)
        c.drawString(start, y, "." * n)
        c.drawRightString(540, y, page)
        y -= 20
    c.showPage()
    c.save()


def aligned(path):
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Courier", 12)
    y = 700
    for label, value in [("Name", "Alice"), ("Town", "Paris"), ("Country", "France")]:
        c.drawString(72, y, label + " " * (12 - len(label)) + value)
        y -= 16
    y -= 100
    for label, value in [("Fruit", "Apple"), ("Colour", "Green")]:
        c.drawString(72, y, label + " " * (12 - len(label)) + value)
        y -= 16
    c.showPage()
    c.save()


def dots(path):
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 12)
    c.drawString(72, 700, "Count . . . . . . . . here")
    c.drawString(72, 600, "Summary..... 5")
    c.showPage()
    c.save()


def words(path):
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 12)
    c.drawString(72, 700, "Tulips in the north bed")
    c.showPage()
    c.save()


def fodt(path):
    rows = []
    for title, page in TOC:
        rows.append('<text:p text:style-name="P1">%s<text:tab/>%s</text:p>' % (title, page))
    body = "\n".join(rows)
    doc = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
</office:font-face-decls>
<office:automatic-styles>
 <style:style style:name="P1" style:family="paragraph">
  <style:paragraph-properties>
   <style:tab-stops>
    <style:tab-stop style:position="16cm" style:type="right" style:leader-style="dotted" style:leader-text="."/>
   </style:tab-stops>
  </style:paragraph-properties>
  <style:text-properties style:font-name="Liberation Sans" fo:font-size="12pt"/>
 </style:style>
</office:automatic-styles>
<office:body><office:text>
%s
</office:text></office:body></office:document>
""" % body
    with open(path, "w") as f:
        f.write(doc)


def main():
    d = sys.argv[1]
    for name, make in [("toc.pdf", toc), ("aligned.pdf", aligned), ("dots.pdf", dots), ("words.pdf", words),
                       ("lotoc.fodt", fodt)]:
        path = os.path.join(d, name)
        make(path)
        print("made", path)


if __name__ == "__main__":
    main()
