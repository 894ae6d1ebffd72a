#!/usr/bin/python3
"""Writes the small PDFs of the word-list tests (hand-made content streams, so
that every position is exact).

    words_fixtures.py <folder>

Files:
  crop.pdf       MediaBox 0 0 400 200, CropBox 100 0 400 200; one word "Sample"
                 (Helvetica 20) per page, its share inside the crop box 0, 0.30,
                 0.40 and 1.0 on pages 0-3; page 4: a word at the crop box's
                 left, one of zero area (a zero text matrix) and one of zero
                 size, both outside the crop box; page 5: a word inside and
                 one with a text matrix that overflows floats
  gap.pdf        12-point Helvetica "ab", its characters 2.0 and 1.5 units
                 apart (Tc) on pages 0 and 1
  type3.pdf      one 3-point word per page: a Type 3 font, a TrueType font, and
                 the Type 3 font at 5 points
  overprint.pdf  "Hello" 12 pt drawn twice at one place and once 5 pt right of it
  colours.pdf    words filled gray 1 (white), RGB 0.2 0.4 0.6, RGB white, CMYK 0 1 1 0
  tagged.pdf     a structure tree with one P element over "Tagged" (MCID 0),
                 and "Plain" outside marked content
  split.pdf      "one two" as one string (Helvetica 12); page 1: four spaces
  tool.pdf       two pages: page 0 shows 'say "hi" back\\slash' and a 12-point
                 "ab" 2 units apart; page 1 shows "second"
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name

folder = sys.argv[1]

HELVETICA = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                       Encoding=Name.WinAnsiEncoding)
# Helvetica's width of "Sample" at 1 point (S 667, a 556, m 833, p 556, l 222, e 556).
SAMPLE_WIDTH = (667 + 556 + 833 + 556 + 222 + 556) / 1000.0


def type3_font(pdf):
    glyph = pdf.make_stream(b"1000 0 0 0 750 750 d1 0 0 750 750 re f")
    return Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 1000, 1000],
                      FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=Dictionary(a=glyph),
                      Encoding=Dictionary(Type=Name.Encoding, Differences=[97, Name.a]),
                      FirstChar=97, LastChar=97, Widths=[1000], Resources=Dictionary())


def truetype_font():
    return Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/Carlito"),
                      FirstChar=97, LastChar=97, Widths=[500], Encoding=Name.WinAnsiEncoding)


def add_page(pdf, content, fonts, size=(400, 200), crop=None):
    page = pdf.add_blank_page(page_size=size)
    page.obj.Resources = Dictionary(Font=Dictionary(fonts))
    page.obj.Contents = pdf.make_stream(content.encode("latin-1"))
    if crop:
        page.obj.CropBox = Array(crop)
    return page


def save(pdf, name):
    pdf.save(os.path.join(folder, name))


def text(x, y, string, size=12, font="F1", extra=""):
    return "BT /%s %g Tf %s %g %g Td (%s) Tj ET\n" % (font, size, extra, x, y, string)


def crop():
    pdf = pikepdf.new()
    width = SAMPLE_WIDTH * 20
    for inside in (0.0, 0.30, 0.40, 1.0):
        x = 100 - width * (1 - inside)
        add_page(pdf, text(x, 100, "Sample", 20), {"/F1": HELVETICA}, crop=[100, 0, 400, 200])
    add_page(pdf, text(110, 100, "Edge", 20) + "BT /F1 20 Tf 0 0 0 0 20 50 Tm (Zero) Tj ET\n"
             + "BT /F1 0 Tf 20 150 Td (Nil) Tj ET\n", {"/F1": HELVETICA}, crop=[100, 0, 400, 200])
    add_page(pdf, text(110, 100, "Finite", 20) + "BT /F1 20 Tf 3e38 0 0 3e38 150 50 Tm (Huge) Tj ET\n",
             {"/F1": HELVETICA}, crop=[100, 0, 400, 200])
    save(pdf, "crop.pdf")


def gap():
    pdf = pikepdf.new()
    # 4 units opens a gap wider than the font's space: the text layer adds
    # its synthetic space there.
    for spacing in (2, 1.5, 4):
        add_page(pdf, "BT /F1 12 Tf %g Tc 50 100 Td (ab) Tj ET\n" % spacing, {"/F1": HELVETICA})
    save(pdf, "gap.pdf")


def type3():
    pdf = pikepdf.new()
    t3 = pdf.make_indirect(type3_font(pdf))
    tt = pdf.make_indirect(truetype_font())
    add_page(pdf, text(50, 100, "a", 3, "T3"), {"/T3": t3})
    add_page(pdf, text(50, 100, "a", 3, "TT"), {"/TT": tt})
    add_page(pdf, text(50, 100, "a", 5, "T3"), {"/T3": t3})
    save(pdf, "type3.pdf")


def overprint():
    pdf = pikepdf.new()
    add_page(pdf, text(50, 100, "Hello") + text(50, 100, "Hello") + text(55, 100, "Hello"),
             {"/F1": HELVETICA})
    save(pdf, "overprint.pdf")


def colours():
    pdf = pikepdf.new()
    add_page(pdf, text(20, 150, "White", extra="1 g") + text(20, 120, "Blue", extra="0.2 0.4 0.6 rg")
             + text(20, 90, "Paper", extra="1 1 1 rg") + text(20, 60, "Red", extra="0 1 1 0 k"),
             {"/F1": HELVETICA})
    save(pdf, "colours.pdf")


def tagged():
    pdf = pikepdf.new()
    page = add_page(pdf, "/P <</MCID 0>> BDC " + text(20, 150, "Tagged") + "EMC\n" + text(20, 100, "Plain"),
                    {"/F1": HELVETICA})
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    element = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=root, Pg=page.obj, K=0))
    root.K = Array([element])
    root.ParentTree = pdf.make_indirect(Dictionary(Nums=Array([0, Array([element])])))
    page.obj.StructParents = 0
    pdf.Root.StructTreeRoot = root
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    save(pdf, "tagged.pdf")


def split():
    pdf = pikepdf.new()
    add_page(pdf, text(20, 100, "one two"), {"/F1": HELVETICA})
    add_page(pdf, text(20, 100, "    "), {"/F1": HELVETICA})
    save(pdf, "split.pdf")


def tool():
    pdf = pikepdf.new()
    add_page(pdf, text(20, 150, 'say "hi" back\\\\slash') + "BT /F1 12 Tf 2 Tc 20 100 Td (ab) Tj ET\n",
             {"/F1": HELVETICA})
    add_page(pdf, text(20, 150, "second"), {"/F1": HELVETICA})
    save(pdf, "tool.pdf")


crop()
gap()
type3()
overprint()
colours()
tagged()
split()
tool()
