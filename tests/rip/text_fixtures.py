#!/usr/bin/python3
"""Writes the renderer's text pages into a folder: python3 text_fixtures.py <folder>.

text-*.pdf pages are checked against the reference renderers; tcase-*.pdf
pages show one behaviour each and are read pixel by pixel (at 72 dpi a device
pixel is a unit of the page).
"""
import glob
import os
import subprocess
import sys

import pikepdf


def font_file(pattern):
    found = sorted(glob.glob(pattern))
    return found[0] if found else None


def reportlab_pages(folder):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    serif = font_file("/usr/share/fonts/truetype/liberation*/LiberationSerif-Regular.ttf")
    sans = font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    c = canvas.Canvas(os.path.join(folder, "text-embedded.pdf"), pagesize=(300, 200))
    if serif:
        pdfmetrics.registerFont(TTFont("LibSerif", serif))
        for i, size in enumerate((6, 9, 14, 22)):
            c.setFont("LibSerif", size)
            c.drawString(10, 180 - 30 * i, "Liberation Serif %g: quick brown fox" % size)
    if sans:
        pdfmetrics.registerFont(TTFont("DejaVu", sans))
        c.setFont("DejaVu", 10)
        c.setFillColorRGB(0.1, 0.3, 0.7)
        c.drawString(10, 50, "DejaVu Sans 10: jumps over the lazy dog \u00e9\u00e0\u00fc")
        c.setFont("DejaVu", 70)
        c.drawString(150, 5, "Wg")
    c.save()

    c = canvas.Canvas(os.path.join(folder, "text-standard.pdf"), pagesize=(300, 200))
    for i, (name, size) in enumerate((("Helvetica", 12), ("Times-Roman", 12), ("Courier-Bold", 12),
                                      ("Helvetica", 7), ("Times-Roman", 30))):
        c.setFont(name, size)
        c.drawString(10, 175 - 35 * i, "%s %g: Sphinx of black quartz" % (name, size))
    c.save()

    c = canvas.Canvas(os.path.join(folder, "text-rotated.pdf"), pagesize=(300, 300))
    for angle in (0, 30, 90, 135, 200, 300):
        c.saveState()
        c.translate(150, 150)
        c.rotate(angle)
        c.setFont("Times-Roman", 14)
        c.drawString(15, 0, "angle %d" % angle)
        c.restoreState()
    c.saveState()
    c.translate(20, 20)
    c.transform(1, 0, 0.4, 1, 0, 0)
    c.setFont("Helvetica", 18)
    c.drawString(0, 0, "skewed")
    c.restoreState()
    c.save()


def urw_page(folder):
    ps = os.path.join(folder, "urw.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n"
                "/NimbusRoman-Regular findfont 18 scalefont setfont 30 700 moveto (Nimbus Roman: Quick fox) show\n"
                "/NimbusSans-Bold findfont 14 scalefont setfont 30 670 moveto (Nimbus Sans Bold 14) show\n"
                "/NimbusMonoPS-Regular findfont 9 scalefont setfont 30 650 moveto (Mono 9: fi fl 0123456789) show\n"
                "/URWBookman-Light findfont 24 scalefont setfont 30 600 moveto (Bookman) show\n"
                "gsave 300 500 translate 25 rotate /NimbusSans-Regular findfont 20 scalefont setfont\n"
                "0 0 moveto (rotated CFF) show grestore showpage\n")
    subprocess.run(["ps2pdf", ps, os.path.join(folder, "text-urw.pdf")], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def page_pdf(path, content, fonts, media=(0, 0, 300, 300)):
    pdf = pikepdf.new()
    made = {}
    for key, make in fonts.items():
        made["/" + key] = make(pdf)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=list(media),
                              Contents=pdf.make_stream(content.encode("latin-1")),
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(made)))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def standard(name):
    return lambda pdf: pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name(name),
        Encoding=pikepdf.Name.WinAnsiEncoding))


def no_program(pdf):
    # A simple font without a BaseFont or a program: nothing to draw glyphs from.
    return pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, FirstChar=32, LastChar=126, Widths=[600] * 95))


def identity_font(path):
    # The whole program as a CID font, codes are glyph ids.
    def make(pdf):
        with open(path, "rb") as f:
            data = f.read()
        program = pdf.make_stream(data)
        descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Whole"),
                                        Flags=32, FontBBox=[-1000, -500, 2000, 1200], ItalicAngle=0, Ascent=900,
                                        Descent=-250, CapHeight=700, StemV=80, FontFile2=program)
        cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,
                                 BaseFont=pikepdf.Name("/Whole"), CIDToGIDMap=pikepdf.Name.Identity, DW=700,
                                 CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity",
                                                                  Supplement=0),
                                 FontDescriptor=descriptor)
        return pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/Whole"),
            Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[cid]))
    return make


def type3_font(pdf, nested=None, matrix=(0.001, 0, 0, 0.001, 0, 0)):
    # Glyphs: a (a filled square, uncoloured d1), b (a triangle in its own
    # red, d0), c (an empty char proc), d (a ring, stroked with a wide pen),
    # e (Type 3 text inside the glyph, which is never drawn), f (a checker
    # image mask, inline, as bitmap fonts draw their glyphs), g (an image
    # XObject of the font's own resources), h (a ring stroked in a d1
    # glyph, whose colour operators do not count: the text's fill colour).
    procs = {
        "/a": b"1000 0 0 0 800 800 d1 100 0 600 600 re f",
        "/b": b"900 0 d0 1 0 0 rg 0 0 m 800 0 l 400 700 l h f",
        "/c": b"500 0 d0",
        "/d": b"900 0 d0 0 0 1 RG 80 w 150 150 600 600 re S",
        "/f": b"800 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm BI /W 8 /H 8 /IM true /BPC 1 /D [1 0] ID "
              b"\xf0\xf0\xf0\xf0\x0f\x0f\x0f\x0f EI Q",
        "/g": b"800 0 d0 q 700 0 0 700 50 50 cm /Im0 Do Q",
        "/h": b"900 0 0 0 900 900 d1 0 0 1 RG 0 0 1 rg 80 w 150 150 600 600 re S",
    }
    picture = pdf.make_stream(bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 200, 0]), Type=pikepdf.Name.XObject,
                              Subtype=pikepdf.Name.Image, Width=2, Height=2, BitsPerComponent=8,
                              ColorSpace=pikepdf.Name.DeviceRGB)
    resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=picture))
    if nested is not None:
        procs["/e"] = b"900 0 d0 BT /N 800 Tf 0 0 Td (a) Tj ET 0 0 100 100 re f"
        resources.Font = pikepdf.Dictionary({"/N": nested})
    char_procs = pikepdf.Dictionary({k: pdf.make_stream(v) for k, v in procs.items()})
    names = ["/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"]
    return pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 1000, 1000],
        FontMatrix=list(matrix), CharProcs=char_procs, Resources=resources,
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                    Differences=[97] + [pikepdf.Name(n) for n in names]),
        FirstChar=97, LastChar=104, Widths=[1000, 900, 500, 900, 900, 800, 800, 900]))


def type3_pages(folder):
    def fonts(pdf):
        inner = type3_font(pdf)
        return type3_font(pdf, nested=inner)
    content = ("BT /T 40 Tf 0 0.5 0 rg 10 240 Td (abcdabcd) Tj ET "
               "BT /T 20 Tf 0 0 1 rg 10 200 Td (aabbccdd) Tj ET "
               "q 0.8 0.3 -0.3 0.8 60 40 cm BT /T 60 Tf 0 0 0 rg 0 60 Td (abd) Tj ET Q "
               "BT /T 30 Tf 150 20 Td (ee) Tj ET "
               "BT /T 50 Tf 1 0 0 rg 180 120 Td (ffg) Tj ET")
    page_pdf(os.path.join(folder, "text-type3.pdf"), content, {"T": fonts})
    # The ring of d (an 80-unit pen) under a text matrix turned by 45
    # degrees: 16 points wide at 200 points.
    page_pdf(os.path.join(folder, "text-type3turned.pdf"),
             "BT /T 200 Tf 0.7071 0.7071 -0.7071 0.7071 150 20 Tm (d) Tj ET "
             "BT /T 60 Tf 0 1 -1 0 280 20 Tm (dd) Tj ET", {"T": fonts})
    # Glyphs that are shapes only (d1), stroked and filled, in the text's
    # fill colour whatever the stroke colour and the glyphs' own operators.
    page_pdf(os.path.join(folder, "text-type3shape.pdf"),
             "BT /T 60 Tf 0 0.5 0 rg 1 0 0 RG 10 200 Td (hah) Tj ET "
             "BT /T 40 Tf 0.6 0 0.6 rg 10 80 Td (hhaa) Tj ET", {"T": fonts})
    # a (square), c (empty) and e (Type 3 text inside the glyph and a small
    # square) at 100 points, black.
    page_pdf(os.path.join(folder, "tcase-type3.pdf"), "0 g BT /T 100 Tf 20 50 Td (ace) Tj ET", {"T": fonts},
             media=(0, 0, 300, 200))
    # A FontMatrix a thousand times too big: the triangle's glyph covers
    # the page many times over.
    page_pdf(os.path.join(folder, "tcase-type3-huge.pdf"), "BT /T 100 Tf -30000 -30000 Td (b) Tj ET",
             {"T": lambda pdf: type3_font(pdf, matrix=(1, 0, 0, 1, 0, 0))}, media=(0, 0, 300, 200))


# Stroke settings that must read as others: (name, first, second) contents
# drawn alike.
STROKE_PAIRS = {
    "width0": ("0 w", "1 w"),
    "miter0": ("0 M", "10 M"),
    "flat0": ("0 i", "0.9 i"),
    "flat9": ("9 i", "9.9 i"),
}


def stroke_pages(folder):
    body = ("0 0 0.6 RG 0.2 g 12 w 20 20 m 100 150 l 180 20 l S "
            "1 w 10 180 m 190 170 l S 30 100 m 60 190 140 10 190 100 c S "
            "100 100 m 180 100 180 180 100 180 c h f")
    for name, (a, b) in STROKE_PAIRS.items():
        for tag, setting in (("a", a), ("b", b)):
            # The setting applies to every stroke after the first one's width.
            content = body.replace("0.2 g 12 w", "0.2 g 12 w " + setting) if "w" not in setting else \
                body.replace("1 w", setting)
            page_pdf(os.path.join(folder, "scase-%s-%s.pdf" % (name, tag)), content, {}, media=(0, 0, 200, 200))


def generated_pages(folder):
    modes = []
    for m in range(7):
        modes.append("q BT /F1 22 Tf %d Tr 1 0 0 rg 0 0 1 RG 0.8 w 20 %d Td (Mode %d Ag) Tj ET Q"
                     % (m, 260 - 30 * m, m))
    modes.append("q BT /F1 40 Tf 7 Tr 20 20 Td (CLIP) Tj ET 0 0.6 0 rg 0 0 300 80 re f Q")
    modes.append("q BT /F1 30 Tf 2 Tr 4 w 1 0 0 RG 0.9 0.9 0 rg 160 30 Td (Wide) Tj ET Q")
    page_pdf(os.path.join(folder, "text-modes.pdf"), "\n".join(modes), {"F1": standard("/Helvetica")})

    # Modes 4 to 6 paint and add to the clip: each text clips the fill after
    # it up to its Q; two shows of one BT clip by their union; what follows
    # the Q is not clipped.
    clips = []
    for i, m in enumerate((4, 5, 6)):
        y = 230 - 70 * i
        clips.append("q BT /F1 44 Tf %d Tr 1 0 0 rg 0 0 1 RG 1.5 w 10 %d Td (Clip %d) Tj ET "
                     "0 0.6 0 rg 0 %d 300 25 re f Q" % (m, y, m, y - 5))
    clips.append("q BT /F1 40 Tf 5 Tr 170 230 Td (A) Tj (W) Tj ET 0.5 0 0.5 rg 150 220 150 60 re f Q")
    clips.append("0 0 0 rg 0 0 300 6 re f")
    page_pdf(os.path.join(folder, "text-clipmodes.pdf"), "\n".join(clips), {"F1": standard("/Helvetica")})
    # One 200-point I per mode over a black fill of the lower half, then an
    # unclipped strip at the top.
    for m in (4, 5, 6, 7):
        page_pdf(os.path.join(folder, "tcase-clipmode%d.pdf" % m),
                 "q BT /F1 200 Tf %d Tr 1 0 0 rg 0 0 1 RG 4 w 20 20 Td (I) Tj ET 0 g 0 0 200 100 re f Q "
                 "0 g 0 190 200 10 re f" % m,
                 {"F1": standard("/Helvetica")}, media=(0, 0, 200, 200))

    # A cm inside a text object moves the text shown after it, also the
    # rest of a line already begun: one text object per line placed by cm
    # under a flipped page matrix, and shows between cms of one BT.
    page_pdf(os.path.join(folder, "text-cm.pdf"),
             "q 1 0 0 -1 0 300 cm BT /F1 20 Tf 1 0 0 1 20 40 cm 1 0 0 -1 0 0 cm (One) Tj ET Q "
             "q 1 0 0 -1 0 300 cm BT /F1 20 Tf 1 0 0 1 20 70 cm 1 0 0 -1 0 0 cm (Two) Tj ET Q "
             "q BT /F1 20 Tf 20 170 Td (Three) Tj 1 0 0 1 0 -30 cm (Four) Tj 1.5 0 0 1.5 0 -40 cm (Five) Tj ET Q "
             "BT /F1 20 Tf 20 40 Td (Six) Tj ET",
             {"F1": standard("/Helvetica")})
    # Red HH at 60 points and a lone space: the texts marks and highlights
    # are drawn with.
    page_pdf(os.path.join(folder, "tcase-marks.pdf"),
             "BT /F1 60 Tf 1 0 0 rg 20 30 Td (HH) Tj ET BT /F1 60 Tf 140 30 Td ( ) Tj ET",
             {"F1": standard("/Helvetica")}, media=(0, 0, 200, 100))
    sans = font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    if sans:
        # 450 distinct glyphs of one font twice over: the store of one font
        # fills up (400) and starts again while the page is drawn.
        rows = []
        for r in range(18):
            gids = "".join("%04X" % (1 + r * 25 + k) for k in range(25))
            rows.append("BT /F1 9 Tf 10 %d Td <%s> Tj ET" % (290 - r * 8, gids))
            rows.append("BT /F1 9 Tf 10 %d Td <%s> Tj ET" % (140 - r * 8, gids))
        page_pdf(os.path.join(folder, "text-manyglyphs.pdf"), "\n".join(rows), {"F1": identity_font(sans)})

    # A font without a usable program: one box outline per glyph.
    page_pdf(os.path.join(folder, "tcase-noprogram.pdf"), "BT /F1 100 Tf 20 100 Td (AB) Tj ET",
             {"F1": no_program}, media=(0, 0, 300, 200))
    # Clipping text over a black fill: black only inside the glyph.
    page_pdf(os.path.join(folder, "tcase-clip.pdf"),
             "q BT /F1 200 Tf 7 Tr 20 20 Td (I) Tj ET 0 g 0 0 200 200 re f Q",
             {"F1": standard("/Helvetica")}, media=(0, 0, 200, 200))
    # Invisible text draws nothing; filled text a solid black I.
    page_pdf(os.path.join(folder, "tcase-invisible.pdf"), "BT /F1 200 Tf 3 Tr 20 20 Td (I) Tj ET",
             {"F1": standard("/Helvetica")}, media=(0, 0, 200, 200))
    page_pdf(os.path.join(folder, "tcase-fill.pdf"), "BT /F1 200 Tf 20 20 Td (I) Tj ET",
             {"F1": standard("/Helvetica")}, media=(0, 0, 200, 200))
    # The same glyph small (stored) and big (drawn directly), and at the
    # size limit of the store.
    page_pdf(os.path.join(folder, "tcase-sizes.pdf"),
             "BT /F1 59 Tf 10 120 Td (H) Tj ET BT /F1 61 Tf 110 120 Td (H) Tj ET "
             "BT /F1 300 Tf 10 -150 Td (H) Tj ET",
             {"F1": standard("/Helvetica")}, media=(0, 0, 200, 200))


def wayward_page(folder):
    """Simple fonts whose programs need the peers' leniency (the font tests'
    "wayward" fixture): Differences of uniXXXX names, loca out of order,
    tables displaced, a program of noise, a text face named like a symbol font."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ipd", "glyph_fixtures.py")
    subprocess.run([sys.executable, script, "wayward", os.path.join(folder, "text-wayward.pdf")], check=True)


def cidnamed_page(folder):
    """A name-keyed CFF program under CID fonts (the font tests' "cidnamedtext"
    fixture): CIDs are glyph indexes, through a CIDToGIDMap stream in the
    OpenType-wrapped font."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ipd", "glyph_fixtures.py")
    subprocess.run([sys.executable, script, "cidnamedtext", os.path.join(folder, "text-cidnamed.pdf")], check=True)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    generated_pages(folder)
    type3_pages(folder)
    stroke_pages(folder)
    try:
        reportlab_pages(folder)
    except ImportError:
        pass
    urw_page(folder)
    wayward_page(folder)
    cidnamed_page(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
