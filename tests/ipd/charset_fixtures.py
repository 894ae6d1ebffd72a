"""Files for the font character-set audit tests: charset_fixtures.py <out-folder>

  doc.pdf      one page with text in DejaVu Sans and Liberation Sans (embedded
               subsets), Helvetica, ZapfDingbats and Symbol; its resources also
               name a Type 3 font and three TrueType fonts without programs:
               QuarnPlain (no ToUnicode), QuarnMerged (a ToUnicode that reads
               A and a alike) and one named <script>x
  charset.pdf  the needed characters, read through a ToUnicode CMap: H e l l o
               U+00E9 U+03A9 U+FB01 U+2602 U+2011 space e
  fonts/       the installed fonts: Liberation Sans regular and bold
"""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

out = sys.argv[1]
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-"

pdfmetrics.registerFont(TTFont("DejaVuSans", DEJAVU))
pdfmetrics.registerFont(TTFont("LiberationSans", LIBERATION + "Regular.ttf"))
c = canvas.Canvas(out + "/doc.pdf")
for y, font, text in ((700, "DejaVuSans", "Hello \u00e9\u03a9 fi-\u2602"), (680, "LiberationSans", "Hello"),
                      (660, "Helvetica", "Hello"), (640, "ZapfDingbats", "abc"), (620, "Symbol", "abc")):
    c.setFont(font, 12)
    c.drawString(72, y, text)
c.save()

pdf = pikepdf.open(out + "/doc.pdf", allow_overwriting_input=True)
fonts = pdf.pages[0].Resources.Font
proc = pdf.make_stream(b"500 0 d0")
fonts.T3 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 1, 1],
    FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=Dictionary(a=proc),
    Encoding=Dictionary(Differences=[97, Name.a]), FirstChar=97, LastChar=97, Widths=[500]))


def bare(name, to_unicode=None):
    d = Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name("/" + name),
        Encoding=Name.WinAnsiEncoding, FirstChar=32, LastChar=126, Widths=[500] * 95)
    if to_unicode is not None:
        d.ToUnicode = pdf.make_stream(to_unicode)
    return pdf.make_indirect(d)


MERGED = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /Merged def /CMapType 2 def
1 begincodespacerange <00> <FF> endcodespacerange
3 beginbfchar <41> <0061> <61> <0061> <42> <0062> endbfchar
endcmap CMapName currentdict /CMap defineresource pop end end"""
fonts.Q1 = bare("QuarnPlain")
fonts.Q2 = bare("QuarnMerged", MERGED)
fonts.Q3 = bare("<script>x")
pdf.save(out + "/doc.pdf")

# The character set: codes 1-10 read as the needed characters.
needed = [0x48, 0x65, 0x6C, 0x6F, 0xE9, 0x3A9, 0xFB01, 0x2602, 0x2011, 0x20]
cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Needed def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n%d beginbfchar\n" % len(needed)
        + "".join("<%02X> <%04X>\n" % (i + 1, u) for i, u in enumerate(needed))
        + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end")
charset = pikepdf.new()
charset.add_blank_page()
page = charset.pages[0]
page.Resources = Dictionary(Font=Dictionary(F1=charset.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
    BaseFont=Name.Helvetica, ToUnicode=charset.make_stream(cmap.encode())))))
page.Contents = charset.make_stream(b"BT /F1 12 Tf 72 700 Td <0102030304050607080A0902> Tj ET")
charset.save(out + "/charset.pdf")

os.makedirs(out + "/fonts", exist_ok=True)
for style in ("Regular", "Bold"):
    os.symlink(LIBERATION + style + ".ttf", out + "/fonts/LiberationSans-" + style + ".ttf")
