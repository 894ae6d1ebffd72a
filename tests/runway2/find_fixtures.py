#!/usr/bin/python3
"""The find and replace fixture: ten pages of short lines in DejaVu Sans
(embedded, subset) made by reportlab, one line a paragraph.

usage: find_fixtures.py <folder>   writes <folder>/find.pdf and redact.pdf

Page (0-based) and what it holds:
  0  "apple Apple APPLE aPPLE pineapple", "colour colouur", "color.",
     a link to http://www.example.com/www/index and one to mailto:x@y.z
  1  "the \ufb01sh" (the fi ligature character), "secret one"
  2  "concatenate catalogue, cat", "a\u00a0b and c d" (a no-break space)
  3  "small BIG small" with BIG at 20 pt, "hollow" drawn outlined (not filled)
  4  "secret two", "plain text" in QuarnNoQ (DejaVu Sans without "q")
  5-9 "markN" (N the page index), and on page 5 a second line "mark5b"
redact.pdf: two pages in Helvetica, "a secret here" and "secret again".
A line of every letter, digit and the signs <>%# sits at the foot of pages
0, 1 and 4 in each font used there, so that replacements find their glyphs.
"""
import os
import sys

from fontTools.ttLib import TTFont
from reportlab.lib.pagesizes import A5
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont as RLFont
from reportlab.pdfgen import canvas

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
ALPHABET = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 <>%#"


def no_q_font(folder):
    font = TTFont(DEJAVU)
    for table in font["cmap"].tables:
        for code in (ord("q"), ord("Q")):
            table.cmap.pop(code, None)
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = "QuarnNoQ"
        elif record.nameID == 6:
            record.string = "QuarnNoQ"
    path = os.path.join(folder, "noq.ttf")
    font.save(path)
    return path


def main(folder):
    pdfmetrics.registerFont(RLFont("DejaVu", DEJAVU))
    pdfmetrics.registerFont(RLFont("QuarnNoQ", no_q_font(folder)))
    c = canvas.Canvas(os.path.join(folder, "find.pdf"), pagesize=A5)
    _, height = A5

    def lines(texts, font="DejaVu", size=12, top=None):
        y = top if top is not None else height - 60
        for text in texts:
            c.setFont(font, size)
            c.drawString(40, y, text)
            y -= 40
        return y

    def alphabet():
        c.setFont("DejaVu", 8)
        c.drawString(40, 40, ALPHABET)

    lines(["apple Apple APPLE aPPLE pineapple", "colour colouur", "color."])
    c.linkURL("http://www.example.com/www/index", (40, 200, 200, 220), relative=0)
    c.linkURL("mailto:x@y.z", (40, 240, 200, 260), relative=0)
    alphabet()
    c.showPage()
    lines(["the \ufb01sh", "secret one"])
    alphabet()
    c.showPage()
    lines(["concatenate catalogue, cat", "a\u00a0b and c d"])
    c.showPage()
    y = height - 60
    c.setFont("DejaVu", 12)
    c.drawString(40, y, "small")
    c.setFont("DejaVu", 20)
    c.drawString(40 + pdfmetrics.stringWidth("small ", "DejaVu", 12), y, "BIG")
    c.setFont("DejaVu", 12)
    c.drawString(40 + pdfmetrics.stringWidth("small ", "DejaVu", 12) + pdfmetrics.stringWidth("BIG ", "DejaVu", 20),
                 y, "small")
    t = c.beginText(40, y - 40)
    t.setFont("DejaVu", 12)
    t.setTextRenderMode(1)
    t.textOut("hollow")
    c.drawText(t)
    c.showPage()
    lines(["secret two"])
    lines(["plain text"], font="QuarnNoQ", top=height - 100)
    alphabet()
    c.setFont("QuarnNoQ", 8)
    c.drawString(40, 60, ALPHABET.replace("q", "").replace("Q", ""))
    c.showPage()
    for page in range(5, 10):
        lines(["mark%d" % page] + (["mark5b"] if page == 5 else []))
        c.showPage()
    c.save()

    c = canvas.Canvas(os.path.join(folder, "redact.pdf"), pagesize=A5)
    for text in ("a secret here", "secret again"):
        c.setFont("Helvetica", 12)
        c.drawString(40, height - 60, text)
        c.showPage()
    c.save()


if __name__ == "__main__":
    main(sys.argv[1])
