#!/usr/bin/python3
"""Writes the PDFs of the text-to-outline tests.

    outline_fixtures.py <kind> <out.pdf>

Kinds:
  standard    Helvetica, not embedded (reportlab)
  truetype    DejaVu Sans embedded as a TrueType subset (reportlab)
  cff         Nimbus Sans's CFF program embedded as FontFile3 /Type1C
  type3       a Type 3 font whose glyphs are squares
  mode3       a visible line and an invisible one (render mode 3) in DejaVu Sans
  noprogram   a TrueType font with no program and a name no machine has
  mixed       a DejaVu Sans line and a Helvetica line (reportlab)
  form        a DejaVu Sans line on the page and one in a placed form (reportlab)
  clip        the shapes font in render mode 7 as two strings in one text
              object run, clipping a blue page-wide fill; a red square after
  shapes      a small TrueType font of its own: A two overlapping squares,
              B a closed shape of quadratic curves, space blank; one text
              object per render mode 0-7 on its own line, in red fill, blue
              stroke, line width 3
"""
import io
import sys

import pikepdf

kind, out = sys.argv[1], sys.argv[2]
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"


def reportlab_page(draw):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(out)  # letter
    draw(c)
    c.showPage()
    c.save()


def dejavu():
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    pdfmetrics.registerFont(TTFont("DejaVu", DEJAVU))
    return "DejaVu"


def page_with(pdf, font, content, size=(612, 792)):
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, size[0], size[1]],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)),
                              Contents=pdf.make_stream(content.encode("latin-1")))
    pdf.pages.append(pikepdf.Page(page))


def shapes_font():
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    def glyph(draw):
        pen = TTGlyphPen(None)
        draw(pen)
        return pen.glyph()

    def squares(pen):
        for x, y in ((100, 0), (300, 200)):
            pen.moveTo((x, y))
            pen.lineTo((x, y + 500))
            pen.lineTo((x + 500, y + 500))
            pen.lineTo((x + 500, y))
            pen.closePath()

    def blob(pen):
        pen.moveTo((100, 100))
        pen.qCurveTo((450, -50), (750, 300))
        pen.qCurveTo((450, 750), (100, 500))
        pen.closePath()

    fb = FontBuilder(1000, isTTF=True)
    names = [".notdef", "space", "A", "B"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({32: "space", 65: "A", 66: "B"})
    fb.setupGlyf({".notdef": glyph(lambda p: None), "space": glyph(lambda p: None), "A": glyph(squares),
                  "B": glyph(blob)})
    fb.setupHorizontalMetrics({".notdef": (900, 0), "space": (900, 0), "A": (900, 100), "B": (900, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Shapes", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    data = io.BytesIO()
    fb.save(data)
    return data.getvalue()


if kind == "standard":
    reportlab_page(lambda c: (c.setFont("Helvetica", 28), c.drawString(40, 650, "Standard Helvetica text")))
elif kind == "truetype":
    name = dejavu()
    reportlab_page(lambda c: (c.setFont(name, 28), c.drawString(40, 650, "TrueType DejaVu text"),
                              c.setFillColorRGB(0.1, 0.5, 0.2), c.setFont(name, 18),
                              c.drawString(40, 600, "Accents: àéîõü Çç")))
elif kind == "mixed":
    name = dejavu()
    reportlab_page(lambda c: (c.setFont(name, 28), c.drawString(40, 650, "Embedded line"),
                              c.setFont("Helvetica", 28), c.drawString(40, 600, "Standard line")))
elif kind == "form":
    name = dejavu()

    def draw(c):
        c.beginForm("F")
        c.setFont(name, 28)
        c.drawString(40, 600, "Form text")
        c.endForm()
        c.doForm("F")
        c.setFont(name, 28)
        c.drawString(40, 650, "Page text")
    reportlab_page(draw)
elif kind == "mode3":
    name = dejavu()

    def draw(c):
        c.setFont(name, 28)
        c.drawString(40, 700, "Visible line")
        t = c.beginText(40, 600)
        t.setFont(name, 28)
        t.setTextRenderMode(3)
        t.textLine("Hidden words")
        c.drawText(t)
    reportlab_page(draw)
elif kind == "cff":
    from fontTools.ttLib import TTFont as FTFont
    otf = FTFont(NIMBUS)
    cff = otf.reader["CFF "]
    cmap = otf.getBestCmap()
    hmtx = otf["hmtx"]
    scale = 1000.0 / otf["head"].unitsPerEm
    widths = [int(round(hmtx[cmap[c]][0] * scale)) if c in cmap else 0 for c in range(32, 127)]
    pdf = pikepdf.new()
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/NimbusSans-Regular"),
                              Flags=32, FontBBox=[-200, -300, 1200, 1000], ItalicAngle=0, Ascent=729,
                              Descent=-218, CapHeight=729, StemV=85,
                              FontFile3=pikepdf.Stream(pdf, cff, Subtype=pikepdf.Name.Type1C))
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name("/NimbusSans-Regular"), FirstChar=32,
                                                LastChar=126, Widths=widths, FontDescriptor=desc,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    page_with(pdf, font, "BT /F1 28 Tf 40 650 Td (Compact font text) Tj ET\n"
                         "BT 0 0 1 rg /F1 20 Tf 40 600 Td (Kerned) Tj ( ) Tj [(W) 120 (A)] TJ ET")
    pdf.save(out)
elif kind == "type3":
    pdf = pikepdf.new()
    procs = pikepdf.Dictionary(a=pdf.make_stream(b"600 0 0 0 500 500 d1 0 0 500 500 re f"),
                               b=pdf.make_stream(b"600 0 0 0 500 500 d1 0 0 m 250 500 l 500 0 l f"))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 500, 500],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=procs, FirstChar=97, LastChar=98, Widths=[600, 600],
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[97, pikepdf.Name.a, pikepdf.Name.b]),
        Resources=pikepdf.Dictionary()))
    page_with(pdf, font, "BT /F1 30 Tf 40 650 Td (abba) Tj ET")
    pdf.save(out)
elif kind == "noprogram":
    pdf = pikepdf.new()
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/QzxNoSuchFace"),
                              Flags=32, FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80)
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                                BaseFont=pikepdf.Name("/QzxNoSuchFace"), FirstChar=32,
                                                LastChar=126, Widths=[600] * 95, FontDescriptor=desc,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    page_with(pdf, font, "BT /F1 28 Tf 40 650 Td (Unknown face) Tj ET")
    pdf.save(out)
elif kind == "shapes":
    pdf = pikepdf.new()
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Shapes"), Flags=32,
                              FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80, FontFile2=pikepdf.Stream(pdf, shapes_font()))
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                                BaseFont=pikepdf.Name("/Shapes"), FirstChar=32, LastChar=66,
                                                Widths=[900] + [0] * 32 + [900, 900], FontDescriptor=desc,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    lines = ["BT /F1 40 Tf 1 0 0 rg 0 0 1 RG 3 w"]
    for mode in range(8):
        lines.append("1 0 0 1 30 %d Tm %d Tr (AB A) Tj" % (560 - mode * 70, mode))
    lines.append("ET")
    page_with(pdf, font, "\n".join(lines), size=(300, 600))
    pdf.save(out)
elif kind == "clip":
    pdf = pikepdf.new()
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Shapes"), Flags=32,
                              FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80, FontFile2=pikepdf.Stream(pdf, shapes_font()))
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                                BaseFont=pikepdf.Name("/Shapes"), FirstChar=32, LastChar=66,
                                                Widths=[900] + [0] * 32 + [900, 900], FontDescriptor=desc,
                                                Encoding=pikepdf.Name.WinAnsiEncoding))
    page_with(pdf, font, "q BT /F1 80 Tf 7 Tr 20 300 Td (AB) Tj (A) Tj ET 0 0 1 rg 0 0 300 600 re f Q "
                         "1 0 0 rg 10 10 20 20 re f", size=(300, 600))
    pdf.save(out)
else:
    sys.exit("unknown kind " + kind)
