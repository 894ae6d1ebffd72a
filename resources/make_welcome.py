#!/usr/bin/python3
"""Makes the welcome document the program opens at its first start.

Usage: make_welcome.py [LANG [OUTPUT]]
  Writes welcome-<LANG>.pdf (LANG "en" by default) beside this script, or
  to OUTPUT. The output is the same bytes on every run (reportlab's
  invariant mode), so the committed file changes only with this script.
"""
import os
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

TEXTS = {
    "en": {
        "title": "Welcome to Quarn",
        "lines": [
            "Quarn opens, edits and saves PDF documents.",
            "",
            "Open a document with File > Open, or drop it on this window.",
            "",
            "This page is shown at the first start only.",
        ],
    },
}


def make(lang, output):
    texts = TEXTS[lang]
    page = canvas.Canvas(output, pagesize=A4, invariant=1, pageCompression=1)
    page.setTitle(texts["title"])
    page.setAuthor("Quarn")
    width, height = A4
    page.setFont("Helvetica-Bold", 28)
    page.drawString(72, height - 120, texts["title"])
    page.setFont("Helvetica", 13)
    y = height - 170
    for line in texts["lines"]:
        page.drawString(72, y, line)
        y -= 20
    page.showPage()
    page.save()


def main():
    lang = sys.argv[1] if len(sys.argv) > 1 else "en"
    if lang not in TEXTS:
        sys.exit("make_welcome.py: no texts for the language " + lang)
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "welcome-%s.pdf" % lang)
    make(lang, output)


if __name__ == "__main__":
    main()
