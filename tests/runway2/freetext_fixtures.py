#!/usr/bin/python3
"""Writes the document of the free-text annotation tests.

    freetext_fixtures.py <folder>

notes.pdf, one page of 300 x 300 with "Body text" in Helvetica and three
FreeText annotations (Annots in this order):
  0  "Old note": an appearance drawing it in Helvetica 12, blue; DA /Helv
  1  "Bare": an appearance of a frame only; DA names Helvetica 10
  2  "Lost": the same, DA naming a face nobody has
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name

folder = sys.argv[1]
pdf = pikepdf.new()
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
page = pdf.add_blank_page(page_size=(300, 300))
page.Resources = Dictionary(Font=Dictionary(F1=helv))
page.Contents = pdf.make_stream(b"BT /F1 12 Tf 40 40 Td (Body text) Tj ET")
ap = pdf.make_stream(b"BT /Helv 12 Tf 0 0 1 rg 2 36 Td (Old note) Tj ET")
ap.Type = Name.XObject
ap.Subtype = Name.Form
ap.BBox = [0, 0, 220, 60]
ap.Resources = Dictionary(Font=Dictionary(Helv=helv))


def frame(width, height):
    f = pdf.make_stream(b"0 0 1 RG 1 1 %d %d re S" % (width - 2, height - 2))
    f.Type = Name.XObject
    f.Subtype = Name.Form
    f.BBox = [0, 0, width, height]
    return f


def note(rect, contents, da, appearance=None):
    d = Dictionary(Type=Name.Annot, Subtype=Name.FreeText, Rect=rect, Contents=contents, DA=da)
    if appearance is not None:
        d.AP = Dictionary(N=appearance)
    return pdf.make_indirect(d)


page.Annots = pdf.make_indirect(Array([
    note([40, 200, 260, 260], "Old note", "/Helv 12 Tf 0 0 1 rg", ap),
    note([40, 120, 260, 180], "Bare", "/Helvetica 10 Tf 0 g", frame(220, 60)),
    note([40, 60, 260, 100], "Lost", "/NoSuchFace 10 Tf 0 g", frame(220, 40)),
]))
pdf.save(os.path.join(folder, "notes.pdf"))
