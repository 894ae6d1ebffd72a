"""Fixture of the text-decoration tests: a Helvetica paragraph with a word
underlined by a drawn line and a word in red. Usage: decor_fixtures.py <dir>;
prints "made <file>"."""
import os
import sys

from reportlab.lib.colors import red, black
from reportlab.pdfgen import canvas


def main():
    out = os.path.join(sys.argv[1], "decor.pdf")
    c = canvas.Canvas(out, pagesize=(400, 300))
    c.setFont("Helvetica", 12)
    y = 250
    for line in ["The quick brown fox jumps over", "the lazy dog near the river bank",
                 "while seven swans swim slowly by."]:
        c.drawString(40, y, line)
        y -= 16
    # "brown" on the first line underlined by a drawn line.
    x0 = 40 + c.stringWidth("The quick ", "Helvetica", 12)
    x1 = x0 + c.stringWidth("brown", "Helvetica", 12)
    c.setLineWidth(0.6)
    c.line(x0, 248.5, x1, 248.5)
    # "swans" in red on a line of its own.
    c.drawString(40, y, "Then ")
    c.setFillColor(red)
    c.drawString(40 + c.stringWidth("Then ", "Helvetica", 12), y, "swans")
    c.setFillColor(black)
    c.drawString(40 + c.stringWidth("Then swans ", "Helvetica", 12), y, "sang.")
    c.showPage()
    c.save()
    print("made", out)


if __name__ == "__main__":
    main()
