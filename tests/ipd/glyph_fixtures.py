#!/usr/bin/python3
"""Writes a PDF that embeds a font program for the glyph tests.

    glyph_fixtures.py <kind> <out.pdf> [font file]

Kinds:
  truetype <ttf>   a Type0 font (Identity-H, CIDToGIDMap Identity): code = glyph id
  type1 <t1>       Type1 fonts with FontFile, 255 glyph names each (Differences)
  opentype <otf>   the same with the program as FontFile3 /OpenType
  composites       a TrueType font of nested, scaled and point-matched composites,
                   and composites that take a component's metrics
  cffops           an OpenType CFF font whose glyphs use every path operator,
                   flex, hflex, hflex1, flex1, subroutines at the bias edges and
                   an endchar accent
  type1asm         a Type 1 program assembled with t1asm: flex through
                   othersubrs, seac, hint replacement, lenIV -1 and 0 (one font each)
  builtin          a Type 1 program whose own encoding puts "flexed" at code
                   12 and "fi" at 14, as F1 with Differences that do not name
                   12 or 14 and as F2 with WinAnsiEncoding (which names every
                   code itself)
  builtintext      the same fonts on a page that shows codes 14 and 65 of each
  cidnamed         a name-keyed CFF program (the cffops glyphs) under a
                   CIDFontType0 with Identity-H: as F1 CIDFontType0C (CID n is
                   glyph n), as F2 Type1C and F3 the whole OpenType program,
                   both with a CIDToGIDMap stream taking CID 10 + n to glyph n
  cidnamedtext     the same fonts on a page that shows A and Aacute in F1 and F3
  ligatures        a simple WinAnsi TrueType font with only f, i and l (bars
                   100-300, 50-150 and 50-150 units wide): codes 222 and 223 have
                   no glyph of their own
  wayward          simple fonts whose programs the peers read past their faults,
                   each named by its BaseFont: Unnamed (TrueType, Differences of
                   uniXXXX and uXXXX names over A and B bars: 65 /uni0042 /u0041),
                   Shuffled (TrueType whose loca puts A after B), Helvetica
                   (TrueType whose tables all sit one byte after their entries),
                   Helvetica-Bold (a FontFile3 Type1C of ten bytes of noise) and
                   SegoeUISymbol (TrueType, no program, nonsymbolic)
"""
import io
import re
import subprocess
import sys

import pikepdf
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.t1Lib import T1Font
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent, Glyph
from fontTools.misc.psCharStrings import T2CharString

kind, out = sys.argv[1], sys.argv[2]
content = None
font_file = sys.argv[3] if len(sys.argv) > 3 else None

pdf = pikepdf.new()
fonts = pikepdf.Dictionary()


def add_font(d):
    fonts[pikepdf.Name("/F%d" % (len(fonts) + 1))] = pdf.make_indirect(d)


def simple_fonts(names, program_key, stream, subtype="/Type1"):
    for start in range(0, len(names), 255):
        chunk = names[start:start + 255]
        diffs = [1] + [pikepdf.Name("/" + n) for n in chunk]
        desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Fixture"),
                                  Flags=4, FontBBox=[0, -300, 1000, 1000], ItalicAngle=0, Ascent=800,
                                  Descent=-200, CapHeight=700, StemV=80)
        desc[pikepdf.Name(program_key)] = stream
        add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name(subtype),
                                    BaseFont=pikepdf.Name("/Fixture"), FirstChar=1, LastChar=len(chunk),
                                    Widths=[500] * len(chunk), FontDescriptor=desc,
                                    Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                                                Differences=diffs)))


def type1_stream(data):
    start = data.index(b"eexec") + 5
    while data[start:start + 1] in (b"\r", b"\n"):
        start += 1
    trailer = data.rindex(b"cleartomark")
    zeros = trailer
    while zeros > start and data[zeros - 1:zeros] in b"0\r\n":
        zeros -= 1
    s = pikepdf.Stream(pdf, data)
    s.Length1, s.Length2, s.Length3 = start, zeros - start, len(data) - zeros
    return s


def type0(data):
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Fixture"), Flags=4,
                              FontBBox=[0, -300, 1000, 1000], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80, FontFile2=pikepdf.Stream(pdf, data))
    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,
                             BaseFont=pikepdf.Name("/Fixture"), FontDescriptor=desc,
                             CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
                             CIDToGIDMap=pikepdf.Name.Identity)
    add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
                                BaseFont=pikepdf.Name("/Fixture"), Encoding=pikepdf.Name("/Identity-H"),
                                DescendantFonts=[pdf.make_indirect(cid)]))


def composites_font():
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "bar", "tri", "off", "scaled", "nested", "matched", "deep", "accented", "reaccented"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(order[1:])})
    glyphs = {}
    pen = TTGlyphPen(None)
    glyphs[".notdef"] = pen.glyph()
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0)); pen.lineTo((100, 700)); pen.lineTo((200, 700)); pen.lineTo((200, 0)); pen.closePath()
    glyphs["bar"] = pen.glyph()
    pen = TTGlyphPen(None)
    # All points off the curve, and two off-curve points in a row.
    pen.qCurveTo((0, 0), (500, 0), (250, 400), None)
    pen.closePath()
    pen.moveTo((600, 0)); pen.qCurveTo((700, 300), (900, 300), (1000, 0)); pen.closePath()
    glyphs["tri"] = pen.glyph()

    def comp(name, x=0, y=0, scale=None, points=None, flags=0):
        c = GlyphComponent()
        c.glyphName = name
        c.flags = flags
        if points:
            c.firstPt, c.secondPt = points
        else:
            c.x, c.y = x, y
        if scale:
            c.transform = scale
        return c

    def composite(components):
        g = Glyph()
        g.numberOfContours = -1
        g.components = components
        return g
    glyphs["off"] = composite([comp("bar", 300, 50)])
    glyphs["scaled"] = composite([comp("bar", 0, 0, [[0.5, 0], [0, -0.5]])])
    glyphs["nested"] = composite([comp("off", 10, 10), comp("tri", 0, 500)])
    glyphs["matched"] = composite([comp("bar"), comp("bar", points=(2, 0))])
    glyphs["deep"] = composite([comp("nested", 5, 5), comp("scaled", 0, 0, [[1, 0.2], [0, 1]])])
    # An accented letter that takes its base's metrics (USE_MY_METRICS), and
    # one that takes them from such a letter, offset: their own side
    # bearings in hmtx (set below) are not where readers place them.
    glyphs["accented"] = composite([comp("bar", flags=0x200), comp("tri", 30, 400)])
    glyphs["reaccented"] = composite([comp("accented", 40, 0, flags=0x200)])
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1000, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    glyf = fb.font["glyf"]
    for n in order:
        glyf[n].recalcBounds(glyf)
    hmtx = fb.font["hmtx"]
    for n in order:
        hmtx[n] = (1000, getattr(glyf[n], "xMin", 0))
    hmtx["accented"] = (1000, glyf["accented"].xMin + 33)
    hmtx["reaccented"] = (1000, glyf["reaccented"].xMin - 21)
    b = io.BytesIO()
    fb.save(b)
    return b.getvalue()


def bar_glyphs_font(bars):
    """A TrueType font of rectangular glyphs, bars = [(character, left, right,
    top)], each glyph named by its character, 400 units wide, with cmap and post names."""
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef"] + [c for c, _, _, _ in bars]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(c): c for c, _, _, _ in bars})
    glyphs = {".notdef": TTGlyphPen(None).glyph()}
    for name, left, right, top in bars:
        pen = TTGlyphPen(None)
        pen.moveTo((left, 0)); pen.lineTo((left, top)); pen.lineTo((right, top)); pen.lineTo((right, 0))
        pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    for n in order:
        glyf[n].recalcBounds(glyf)
    fb.setupHorizontalMetrics({n: (400, getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    b = io.BytesIO()
    fb.save(b)
    return b.getvalue()


def ligatures_font():
    return bar_glyphs_font([("f", 100, 300, 700), ("i", 50, 150, 500), ("l", 50, 150, 750)])


def bars_font():
    """A TrueType font of A (100-300 x 0-700) and B (50-150 x 0-500), cmap and post names."""
    return bar_glyphs_font([("A", 100, 300, 700), ("B", 50, 150, 500)])


def sfnt_tables(data):
    import struct
    count = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = (12 + 16 * i, offset, length)
    return tables


def shuffled_font():
    """bars_font with glyph A's data moved after B's: A's loca entry lies above the next one."""
    import struct
    data = bytearray(bars_font())
    tables = sfnt_tables(bytes(data))
    long_loca = struct.unpack(">h", data[tables["head"][1] + 50:tables["head"][1] + 52])[0] == 1
    _, loca, _ = tables["loca"]
    _, glyf, _ = tables["glyf"]
    size, fmt, scale = (4, ">I", 1) if long_loca else (2, ">H", 2)
    entries = [struct.unpack(fmt, data[loca + size * i:loca + size * (i + 1)])[0] * scale for i in range(4)]
    pieces = [bytes(data[glyf + entries[i]:glyf + entries[i + 1]]) for i in range(3)]
    notdef, a, b = pieces
    data[glyf:glyf + entries[3]] = notdef + b + a
    new = [0, len(notdef) + len(b), len(notdef), len(notdef) + len(b) + len(a)]
    for i, v in enumerate(new):
        data[loca + size * i:loca + size * (i + 1)] = struct.pack(fmt, v // scale)
    return bytes(data)


def displaced_font():
    """bars_font with one byte taken out before its first table: every table starts a byte early."""
    data = bars_font()
    first = min(offset for _, offset, _ in sfnt_tables(data).values())
    return data[:first] + data[first + 1:]


def cffops_font():
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "lines", "curves", "flexes", "subrs", "Aacute", "A", "acute"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(order[1:])})
    cs = {}
    cs[".notdef"] = T2CharString(program=["endchar"])
    cs["lines"] = T2CharString(program=[500, 10, 10, "rmoveto", 100, "hlineto", 100, "vlineto", 20, 30, 40, 50,
                                         "rlineto", -100, 10, -10, "hlineto", 10, 20, 30, "vlineto", "endchar"])
    cs["curves"] = T2CharString(program=[0, 0, "rmoveto", 10, 20, 30, 40, 50, 60, "rrcurveto",
                                          5, 10, 20, 30, 40, "hhcurveto", 5, 10, 20, 30, 40, "vvcurveto",
                                          10, 20, 30, 40, 50, 20, 30, 40, 50, "hvcurveto",
                                          10, 20, 30, 40, 10, 20, 30, 40, 5, "vhcurveto",
                                          10, 10, 20, 20, 30, 30, 40, 40, "rcurveline",
                                          10, 10, 20, 20, 10, 20, 30, 40, 50, 60, "rlinecurve", "endchar"])
    cs["flexes"] = T2CharString(program=[0, 300, "rmoveto", 50, 20, 50, 20, 50, 0, 50, 0, 50, -20, 50, -20, 50,
                                          "flex", 40, 40, 30, 40, 40, 40, 40, "hflex",
                                          30, 10, 30, 20, 30, 30, 30, -10, 30, "hflex1",
                                          30, 10, 30, 10, 30, 10, 30, -10, 30, -10, 30, "flex1",
                                          0, -300, "rlineto", "endchar"])
    # Subroutines 0 and the last of each array, by their biased numbers.
    nsub = 1240  # bias 1131
    local = [T2CharString(program=[10, 0, "rlineto", "return"]) for _ in range(nsub)]
    local[-1] = T2CharString(program=[0, 10, "rlineto", "return"])
    glob = [T2CharString(program=[-10, 0, "rlineto", "return"]) for _ in range(nsub)]
    glob[-1] = T2CharString(program=[0, -10, "rlineto", "return"])
    cs["subrs"] = T2CharString(program=[100, 100, "rmoveto", -1131, "callsubr", 1240 - 1 - 1131, "callsubr",
                                         -1131, "callgsubr", 1240 - 1 - 1131, "callgsubr", "endchar"])
    cs["A"] = T2CharString(program=[0, 0, "rmoveto", 300, 700, "rlineto", 300, -700, "rlineto", "endchar"])
    cs["acute"] = T2CharString(program=[0, 750, "rmoveto", 100, 100, "rlineto", 20, -20, "rlineto", "endchar"])
    cs["Aacute"] = T2CharString(program=[200, 50, 65, 194, "endchar"])
    fb.setupCFF("Fixture", {"FullName": "Fixture"}, cs, {})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    from fontTools.cffLib import SubrsIndex, GlobalSubrsIndex
    top.Private.Subrs = SubrsIndex()
    for s in local:
        top.Private.Subrs.append(s)
    for s in glob:
        cff.GlobalSubrs.append(s)
    for name in order:
        c = top.CharStrings[name]
        c.private = top.Private
        c.globalSubrs = cff.GlobalSubrs
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    b = io.BytesIO()
    fb.save(b)
    return b.getvalue(), order[1:]


TYPE1_SOURCE = """%!PS-AdobeFont-1.0: Fixture 001.000
11 dict begin
/FontInfo 2 dict dup begin /FullName (Fixture) readonly def end readonly def
/FontName /Fixture def
/Encoding StandardEncoding def
/PaintType 0 def
/FontType 1 def
/FontMatrix [0.001 0 0 0.001 0 0] readonly def
/FontBBox {0 -200 1000 900} readonly def
currentdict end
currentfile eexec
dup /Private 9 dict dup begin
/RD{string currentfile exch readstring pop}executeonly def
/ND{noaccess def}executeonly def
/NP{noaccess put}executeonly def
/BlueValues [-10 0 700 710] def
/lenIV LENIV def
/Subrs 5 array
dup 0 {
\t3 0 callothersubr
\tpop
\tpop
\tsetcurrentpoint
\treturn
\t} NP
dup 1 {
\t0 1 callothersubr
\treturn
\t} NP
dup 2 {
\t0 2 callothersubr
\treturn
\t} NP
dup 3 {
\treturn
\t} NP
dup 4 {
\t100 50 hstem
\treturn
\t} NP
ND
2 index /CharStrings 7 dict dup begin
/.notdef {
\t0 500 hsbw
\tendchar
\t} ND
/A {
\t20 600 hsbw
\t0 0 rmoveto
\t280 700 rlineto
\t280 -700 rlineto
\tclosepath
\tendchar
\t} ND
/acute {
\t100 300 hsbw
\t0 750 rmoveto
\t80 100 rlineto
\t30 -20 rlineto
\tclosepath
\tendchar
\t} ND
/Aacute {
\t20 600 hsbw
\t100 150 30 65 194 seac
\t} ND
/flexed {
\t0 700 hsbw
\t0 100 rmoveto
\t1 callsubr
\t100 0 rmoveto
\t2 callsubr
\t-50 0 rmoveto
\t2 callsubr
\t50 40 rmoveto
\t2 callsubr
\t50 0 rmoveto
\t2 callsubr
\t50 0 rmoveto
\t2 callsubr
\t50 -40 rmoveto
\t2 callsubr
\t50 0 rmoveto
\t2 callsubr
\t50 300 100 0 callsubr
\t0 -100 rlineto
\tclosepath
\tendchar
\t} ND
/hinted {
\t0 500 hsbw
\t0 0 rmoveto
\t4 1 3 callothersubr
\tpop
\tcallsubr
\t400 0 rlineto
\t0 300 rlineto
\tclosepath
\tendchar
\t} ND
end
end
readonly put
noaccess put
dup/FontName get exch definefont pop
mark currentfile closefile
"""


def type1asm_font(leniv):
    src = TYPE1_SOURCE.replace("LENIV", str(leniv))
    pfa = subprocess.run(["t1asm", "-a"], input=src.encode("latin-1"), capture_output=True, check=True).stdout
    trailer = b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    return pfa + trailer


if kind == "truetype":
    type0(open(font_file, "rb").read())
elif kind == "type1":
    data = open(font_file, "rb").read()
    t1 = T1Font(font_file)
    t1.parse()
    names = sorted(n for n in t1.font["CharStrings"].keys() if n != ".notdef")
    simple_fonts(names, "/FontFile", type1_stream(data))
elif kind == "opentype":
    from fontTools.ttLib import TTFont
    data = open(font_file, "rb").read()
    names = [n for n in TTFont(io.BytesIO(data)).getGlyphOrder() if n != ".notdef"]
    s = pikepdf.Stream(pdf, data)
    s.Subtype = pikepdf.Name.OpenType
    simple_fonts(names, "/FontFile3", s)
elif kind == "composites":
    type0(composites_font())
elif kind == "cffops":
    data, names = cffops_font()
    s = pikepdf.Stream(pdf, data)
    s.Subtype = pikepdf.Name.OpenType
    simple_fonts(names, "/FontFile3", s)
elif kind in ("cidnamed", "cidnamedtext"):
    from fontTools.ttLib import TTFont
    otf, names = cffops_font()
    table = TTFont(io.BytesIO(otf)).reader.tables["CFF "]
    bare = otf[table.offset:table.offset + table.length]
    # CID 10 + n is glyph n (CIDs 0-10 are glyph 0).
    shifted = pikepdf.Stream(pdf, bytes(2 * 11) + b"".join(bytes([0, g]) for g in range(1, len(names) + 1)))
    for data, subtype, glyph_map in ((bare, "/CIDFontType0C", None), (bare, "/Type1C", shifted),
                                     (otf, "/OpenType", shifted)):
        program = pikepdf.Stream(pdf, data)
        program.Subtype = pikepdf.Name(subtype)
        desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Fixture"), Flags=4,
                                  FontBBox=[0, -300, 1000, 1000], ItalicAngle=0, Ascent=800, Descent=-200,
                                  CapHeight=700, StemV=80, FontFile3=program)
        cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0,
                                 BaseFont=pikepdf.Name("/Fixture"), FontDescriptor=desc,
                                 CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity",
                                                                  Supplement=0))
        if glyph_map is not None:
            cid.CIDToGIDMap = glyph_map
        add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
                                    BaseFont=pikepdf.Name("/Fixture"), Encoding=pikepdf.Name("/Identity-H"),
                                    DescendantFonts=[pdf.make_indirect(cid)]))
elif kind in ("builtin", "builtintext"):
    src = TYPE1_SOURCE.replace("/Encoding StandardEncoding def",
                               "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\ndup 12 /flexed put\n"
                               "dup 14 /fi put\nreadonly def").replace("LENIV", "4")
    pfa = subprocess.run(["t1asm", "-a"], input=src.encode("latin-1"), capture_output=True, check=True).stdout
    program = type1_stream(pfa + b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n")
    for encoding in (pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[65, pikepdf.Name.A]),
                     pikepdf.Name.WinAnsiEncoding):
        desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Fixture"), Flags=4,
                                  FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=800, Descent=-200,
                                  CapHeight=700, StemV=80, FontFile=program)
        add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                    BaseFont=pikepdf.Name("/Fixture"), FirstChar=0, LastChar=255,
                                    Widths=[500] * 256, FontDescriptor=desc, Encoding=encoding))
    if kind == "builtintext":
        content = b"BT /F1 12 Tf 72 700 Td <0E41> Tj 0 -20 Td /F2 12 Tf <0E41> Tj ET"
elif kind == "ligatures":
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Fixture"), Flags=32,
                              FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80, FontFile2=pikepdf.Stream(pdf, ligatures_font()))
    add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                BaseFont=pikepdf.Name("/Fixture"), FirstChar=32, LastChar=255,
                                Widths=[400] * 224, FontDescriptor=desc,
                                Encoding=pikepdf.Name.WinAnsiEncoding))
elif kind == "wayward":
    def widths(own):
        # The standard widths of the letters drawn, so that no peer narrows
        # or widens its substitute's glyphs.
        return [own.get(code, 500) for code in range(32, 256)]

    regular = widths({65: 667, 66: 667, 97: 556, 98: 556})

    def truetype(base, program, flags=32, encoding=pikepdf.Name.WinAnsiEncoding, advances=None):
        desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + base), Flags=flags,
                                  FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200,
                                  CapHeight=700, StemV=80)
        if program:
            desc.FontFile2 = pikepdf.Stream(pdf, program)
        add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,
                                    BaseFont=pikepdf.Name("/" + base), FirstChar=32, LastChar=255,
                                    Widths=advances or [400] * 224, FontDescriptor=desc, Encoding=encoding))
    truetype("Unnamed", bars_font(),
             encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                         Differences=[65, pikepdf.Name("/uni0042"), pikepdf.Name("/u0041")]))
    truetype("Shuffled", shuffled_font())
    truetype("Helvetica", displaced_font(), advances=regular)
    truetype("SegoeUISymbol", None, advances=regular)
    noise = pikepdf.Stream(pdf, bytes([0x48, 0x4D, 0x89, 0x02, 0x08, 0x30, 0, 0, 0, 1]))
    noise.Subtype = pikepdf.Name.Type1C
    desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Helvetica-Bold"), Flags=32,
                              FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200,
                              CapHeight=700, StemV=80, FontFile3=noise)
    add_font(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                BaseFont=pikepdf.Name("/Helvetica-Bold"), FirstChar=32, LastChar=255,
                                Widths=widths({65: 722, 66: 722, 97: 556, 98: 611}), FontDescriptor=desc,
                                Encoding=pikepdf.Name.WinAnsiEncoding))
elif kind == "type1asm":
    for leniv in (4, 0, -1):
        simple_fonts(["A", "acute", "Aacute", "flexed", "hinted"], "/FontFile", type1_stream(type1asm_font(leniv)))
else:
    sys.exit("unknown kind " + kind)
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                          Resources=pikepdf.Dictionary(Font=fonts))
if content:
    page.Contents = pdf.make_stream(content)
if kind == "cidnamedtext":
    # A line of F1 (CIDs 6 and 5) and of F3 (CIDs 16 and 15): A and Aacute
    # each. F2 is left off the page: pdftoppm draws no glyph of a Type1C
    # program with a CIDToGIDMap stream, where mutool draws them as F3.
    page.MediaBox = [0, 0, 200, 110]
    page.Contents = pdf.make_stream(b"BT /F1 40 Tf 10 60 Td <00060005> Tj ET BT /F3 40 Tf 10 10 Td <0010000F> Tj ET")
if kind == "wayward":
    # A line of each font, for the renderer's tests: the bars fonts show
    # codes 65 and 66, the others four letters of their substitute.
    page.MediaBox = [0, 0, 200, 40 * len(fonts) + 10]
    lines = []
    for i in range(len(fonts)):
        text = b"ABAB" if i < 2 else b"ABab"
        # One glyph a Tj at its own place: the widths of a substitute differ.
        shows = b" 40 0 Td ".join(b"(%c) Tj" % c for c in text)
        lines.append(b"BT /F%d 30 Tf 10 %d Td %s ET" % (i + 1, 40 * (len(fonts) - 1 - i) + 15, shows))
    page.Contents = pdf.make_stream(b"\n".join(lines))
pdf.pages.append(pikepdf.Page(page))
pdf.save(out)
