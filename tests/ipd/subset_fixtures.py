"""Small TrueType fonts for the subsetting and embedding tests.

usage: subset_fixtures.py FOLDER
Writes into FOLDER:
  composite.ttf  short loca; A and acute simple, Aacute a composite of both,
                 spacecomp (code 0x20) a composite of Aacute and acute, a code
                 pair sharing glyph A (0x41, 0x42), an empty glyph at 0x2E,
                 Aacute also at 0x100, zero-width glyph Z at 0x5A
  bare.ttf       composite.ttf without OS/2, name and post
  odd.ttf        composite.ttf named "Odd (Name) Sans"
  symbol.ttf     "TestSymbol": a (3,0) cmap at 0xF041..0xF043
  nomap.ttf      only codes above 255 mapped (0x400, 0x401), in a (3,10)
                 format 12 subtable alone
  big.ttf        short loca, 100 glyphs of about 760 bytes, each at two
                 codes (0x100 + i and 0x200 + i)
  bad-offset.ttf a composite whose last component claims one more
  bad-index.ttf  a composite naming glyph 0xFFF0
  self.ttf       a composite naming itself
  pair.ttc       Liberation Sans and Liberation Serif as a collection whose
                 tables all precede both table directories (when installed)
"""
import math
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def polygon(points):
    pen = TTGlyphPen(None)
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()
    return pen.glyph()


def composite(parts):
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for name, dx, dy in parts:
        c = GlyphComponent()
        c.glyphName = name
        c.x, c.y = dx, dy
        c.flags = 0x4  # ROUND_XY_TO_GRID
        g.components.append(c)
    return g


def build(path, name, order, glyphs, cmap, advances, symbol=False, short=True):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    if symbol:
        fb.setupCharacterMap({}, allowFallback=True)
    else:
        fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (advances.get(g, 600), 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": name, "styleName": "Regular", "psName": name, "fullName": name})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    if symbol:
        from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
        table = cmap_format_4(4)
        table.platformID, table.platEncID, table.language = 3, 0, 0
        table.cmap = {0xF000 + k: v for k, v in cmap.items()}
        fb.font["cmap"].tables = [table]
    fb.font["head"].indexToLocFormat = 0 if short else 1
    fb.save(path)
    # FontBuilder may choose the loca format itself; make it what was asked.
    f = TTFont(path)
    f["head"].indexToLocFormat = 0 if short else 1
    f.save(path)
    return path


def composite_font(folder):
    order = [".notdef", "A", "acute", "Aacute", "spacecomp", "empty", "Z"]
    glyphs = {
        ".notdef": box(50, 0, 450, 700),
        "A": polygon([(0, 0), (300, 700), (600, 0), (450, 0), (300, 400), (150, 0)]),
        "acute": polygon([(250, 750), (400, 900), (450, 860), (300, 730)]),
        "Aacute": composite([("A", 0, 0), ("acute", 20, 0)]),
        "spacecomp": composite([("Aacute", 0, 0), ("acute", 100, 100)]),
        "empty": Glyph(),
        "Z": box(0, 0, 500, 700),
    }
    cmap = {0x20: "spacecomp", 0x41: "A", 0x42: "A", 0xC1: "Aacute", 0x2E: "empty", 0x100: "Aacute", 0x5A: "Z"}
    path = build(os.path.join(folder, "composite.ttf"), "SubsetComposite", order, glyphs, cmap, {"Z": 0})
    build(os.path.join(folder, "odd.ttf"), "Odd (Name) Sans", order, glyphs, cmap, {"Z": 0})
    f = TTFont(path)
    for tag in ("OS/2", "name", "post"):
        del f[tag]
    f.save(os.path.join(folder, "bare.ttf"))


def symbol_font(folder):
    order = [".notdef", "a", "b", "c"]
    glyphs = {".notdef": box(50, 0, 450, 700), "a": box(0, 0, 300, 300), "b": box(0, 0, 400, 400), "c": box(0, 0, 500, 500)}
    build(os.path.join(folder, "symbol.ttf"), "TestSymbol", order, glyphs, {0x41: "a", 0x42: "b", 0x43: "c"}, {}, symbol=True)


def nomap_font(folder):
    # One (3,10) format 12 subtable: a format 4 lookup has nothing to guess from.
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_12
    order = [".notdef", "de", "ie"]
    glyphs = {".notdef": box(50, 0, 450, 700), "de": box(0, 0, 300, 300), "ie": box(0, 0, 400, 400)}
    path = build(os.path.join(folder, "nomap.ttf"), "NoLowCodes", order, glyphs, {0x400: "de", 0x401: "ie"}, {})
    f = TTFont(path)
    table = cmap_format_12(12)
    table.platformID, table.platEncID, table.language = 3, 10, 0
    table.cmap = {0x400: "de", 0x401: "ie"}
    f["cmap"].tables = [table]
    f.save(path)


def big_font(folder):
    # 100 glyphs of about 760 bytes each: 239 points on a wavy ring.
    order = [".notdef"] + ["g%d" % i for i in range(100)]
    glyphs = {".notdef": box(50, 0, 450, 700)}
    for i in range(100):
        pts = []
        for k in range(239):
            a = 2 * math.pi * k / 239
            r = 300 + (37 * ((k * 7 + i) % 11))
            pts.append((int(400 + r * math.cos(a)), int(400 + r * math.sin(a))))
        glyphs["g%d" % i] = polygon(pts)
    cmap = {0x100 + i: "g%d" % i for i in range(100)}
    # A second code per glyph: a subset of all 200 codes holds each glyph
    # twice and passes what short loca offsets can address.
    cmap.update({0x200 + i: "g%d" % i for i in range(100)})
    build(os.path.join(folder, "big.ttf"), "BigGlyphs", order, glyphs, cmap, {})


def patched(folder, source, target, patch):
    """Copies source with the bytes of glyph Aacute changed by patch(bytes, index)."""
    f = TTFont(source)
    index = f.getGlyphID("Aacute")
    loca = f["loca"]
    start, end = loca[index], loca[index + 1]
    data = bytearray(open(source, "rb").read())
    num = struct.unpack(">H", data[4:6])[0]
    glyf = None
    for i in range(num):
        tag, _, offset, _ = struct.unpack(">4sLLL", data[12 + 16 * i: 28 + 16 * i])
        if tag == b"glyf":
            glyf = offset
    glyph = bytearray(data[glyf + start: glyf + end])
    patch(glyph, index)
    data[glyf + start: glyf + end] = glyph
    open(os.path.join(folder, target), "wb").write(bytes(data))


def last_component(glyph):
    pos = 10
    while True:
        flags = struct.unpack(">H", glyph[pos: pos + 2])[0]
        size = 4 + (4 if flags & 1 else 2) + (2 if flags & 8 else 4 if flags & 0x40 else 8 if flags & 0x80 else 0)
        if not flags & 0x20:
            return pos
        pos += size


def bad_fonts(folder):
    source = os.path.join(folder, "composite.ttf")

    def more(glyph, index):
        pos = last_component(glyph)
        flags = struct.unpack(">H", glyph[pos: pos + 2])[0] | 0x20
        glyph[pos: pos + 2] = struct.pack(">H", flags)

    def far(glyph, index):
        glyph[12:14] = struct.pack(">H", 0xFFF0)

    def itself(glyph, index):
        glyph[12:14] = struct.pack(">H", index)

    patched(folder, source, "bad-offset.ttf", more)
    patched(folder, source, "bad-index.ttf", far)
    patched(folder, source, "self.ttf", itself)


def pair_collection(folder):
    """Two fonts in one collection, laid out tables first, directories last."""
    from fontTools.ttLib.sfnt import calcChecksum
    base = "/usr/share/fonts/truetype/liberation2/"
    paths = [base + "LiberationSans-Regular.ttf", base + "LiberationSerif-Regular.ttf"]
    if not all(os.path.exists(p) for p in paths):
        return
    fonts = [TTFont(p) for p in paths]
    out = bytearray(b"ttcf" + struct.pack(">LL", 0x00010000, 2) + b"\0" * 8)
    records = []
    for f in fonts:
        recs = []
        for tag in sorted(f.reader.keys()):
            data = f.reader[tag]
            recs.append((tag, calcChecksum(data), len(out), len(data)))
            out += data + b"\0" * ((4 - len(data) % 4) % 4)
        records.append((f.reader.sfntVersion, recs))
    for i, (version, recs) in enumerate(records):
        struct.pack_into(">L", out, 12 + 4 * i, len(out))
        n = len(recs)
        power = 1
        while power * 2 <= n:
            power *= 2
        if isinstance(version, str):
            version = version.encode("latin-1")
        out += version + struct.pack(">HHHH", n, 16 * power, power.bit_length() - 1, 16 * n - 16 * power)
        for tag, checksum, offset, length in recs:
            out += tag.encode("latin-1") + struct.pack(">LLL", checksum, offset, length)
    open(os.path.join(folder, "pair.ttc"), "wb").write(bytes(out))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    composite_font(folder)
    symbol_font(folder)
    nomap_font(folder)
    big_font(folder)
    bad_fonts(folder)
    pair_collection(folder)


if __name__ == "__main__":
    main()
