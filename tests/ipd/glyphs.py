#!/usr/bin/python3
"""The oracle of `quarntool glyph <pdf> <font> all --size 32`: for every font
whose embedded program fontTools reads (the fonts font_programs.py lists),
the bounds of every glyph in 1/1000 em (BoundsPen through a TransformPen
with FontMatrix x 1000, or 1000/unitsPerEm) and, with python3-freetype,
the coverage sum of every FreeType glyph index at 32 px.

    glyphs.py <pdf> [password] [--fonts | --font N]

--fonts prints only the object numbers of the fonts it reads; --font N does
the work for that font alone.

Output: "font: <num> <gen>" then lines "<name>|gid:<n>|cid:<n> <bounds>|empty"
and "ft:<n> <ink>".
"""
import ctypes
import io
import re
import sys

import pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.misc import eexec
from fontTools.misc.psCharStrings import T1CharString
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph

try:
    import freetype
except ImportError:
    freetype = None

args = sys.argv[1:]
list_only = "--fonts" in args
if list_only:
    args.remove("--fonts")
only = None
if "--font" in args:
    i = args.index("--font")
    only = int(args[i + 1])
    del args[i:i + 2]
path = args[0]
password = args[1] if len(args) > 1 else ""


def bounds_of(draw, glyphset, matrix):
    pen = BoundsPen(glyphset, ignoreSinglePoints=True)
    draw(TransformPen(pen, matrix))
    b = pen.bounds
    if b is None:
        return "empty"
    return "%.2f,%.2f,%.2f,%.2f" % b


def truetype(data, out):
    f = TTFont(io.BytesIO(data))
    gs = f.getGlyphSet()
    scale = 1000.0 / f["head"].unitsPerEm
    order = f.getGlyphOrder()
    glyf = f["glyf"] if "glyf" in f else None
    hmtx = f["hmtx"] if "hmtx" in f else None

    def flat(name):
        # Composites drawn from their resolved points (point-matched
        # components included), placed at the hmtx side bearing.
        g = glyf[name]
        coords, ends, flags = g.getCoordinates(glyf)
        simple = Glyph()
        simple.numberOfContours = len(ends)
        simple.coordinates, simple.endPtsOfContours, simple.flags = coords, ends, flags
        simple.program = None
        offset = hmtx[name][1] - g.xMin if hasattr(g, "xMin") and hmtx is not None else 0
        return lambda pen: simple.draw(pen, glyf, offset)
    for gid, name in enumerate(order):
        try:
            b = bounds_of(gs[name].draw, gs, (scale, 0, 0, scale, 0, 0))
        except Exception:
            if glyf is None:
                continue
            b = bounds_of(flat(name), gs, (scale, 0, 0, scale, 0, 0))
        out.append("gid:%d %s" % (gid, b))


def cff(data, out, cid_font=False):
    if data[:4] == b"OTTO":
        cffset = TTFont(io.BytesIO(data))["CFF "].cff
    else:
        cffset = CFFFontSet()
        cffset.decompile(io.BytesIO(data), None)
    top = cffset.topDictIndex[0]
    cs = top.CharStrings
    top_matrix = list(getattr(top, "FontMatrix", [0.001, 0, 0, 0.001, 0, 0]))
    cid = hasattr(top, "ROS")
    for gid, name in enumerate(top.charset):
        m = top_matrix
        if cid and hasattr(top, "FDArray"):
            c = cs[name]
            fd = getattr(c, "private", None)
            fdm = None
            for f in top.FDArray:
                if f.Private is fd and hasattr(f, "FontMatrix"):
                    fdm = list(f.FontMatrix)
            if fdm is not None:
                if top_matrix[:4] == [0.001, 0, 0, 0.001]:
                    m = fdm
                else:
                    a = fdm
                    b = top_matrix
                    m = [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
                         a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3], 0, 0]
        mm = tuple(v * 1000 for v in m[:4]) + (0, 0)
        # A name-keyed program under a CID font: each CID is a glyph index.
        if cid:
            key = "cid:%d" % (0 if name == ".notdef" else int(name[3:]))
        else:
            key = "cid:%d" % gid if cid_font else name
        out.append("%s %s" % (key, bounds_of(cs[name].draw, cs, mm)))


def type1(stream, out):
    data = bytes(stream.read_bytes())
    try:
        import tempfile
        from fontTools.t1Lib import T1Font
        with tempfile.NamedTemporaryFile(suffix=".t1") as tmp:
            tmp.write(data)
            tmp.flush()
            t1 = T1Font(tmp.name)
            gs = t1.getGlyphSet()
            matrix = list(t1["FontMatrix"]) if "FontMatrix" in t1.font else [0.001, 0, 0, 0.001, 0, 0]
            mm = tuple(v * 1000 for v in matrix[:4]) + (0, 0)
            for name in gs.keys():
                try:
                    out.append("%s %s" % (name, bounds_of(gs[name].draw, gs, mm)))
                except Exception:
                    pass
        return
    except Exception:
        pass
    type1_parsed(stream, out)


def type1_parsed(stream, out):
    data = bytes(stream.read_bytes())
    l1 = int(stream.get("/Length1", 0))
    l2 = int(stream.get("/Length2", 0))
    clear, rest = data[:l1], data[l1:l1 + l2]
    if rest[:2] == b"\x80\x02":
        rest = rest[6:]
    if re.match(rb"[0-9A-Fa-f]{4}", rest.lstrip()):
        rest = bytes.fromhex(rest.decode("latin-1"))
    plain, _ = eexec.decrypt(rest, 55665)
    plain = plain[4:]
    m = re.search(rb"/lenIV\s+(-?\d+)", plain)
    leniv = int(m.group(1)) if m else 4

    def dec(b):
        if leniv < 0:
            return b
        p, _ = eexec.decrypt(b, 4330)
        return p[leniv:]
    subrs = []
    m = re.search(rb"/Subrs\s+(\d+)\s+array", plain)
    if m:
        n = int(m.group(1))
        subrs = [b""] * n
        pos = m.end()
        entry = re.compile(rb"\s*dup\s+(\d+)\s+(\d+)\s+\S+\s")
        while True:
            mm = entry.match(plain, pos)
            if not mm:
                break
            i, ln = int(mm.group(1)), int(mm.group(2))
            if i < n:
                subrs[i] = dec(plain[mm.end():mm.end() + ln])
            pos = mm.end() + ln
            after = re.compile(rb"\s*\S+(\s+put)?").match(plain, pos)
            if not after:
                break
            pos = after.end()
    m = re.search(rb"/CharStrings\s+\d+\s+dict", plain)
    if not m:
        return
    pos = m.end()
    mb = re.compile(rb"\s*dup\s+begin\s*|\s*begin\s*").match(plain, pos)
    if mb:
        pos = mb.end()
    glyphs = {}
    entry = re.compile(rb"\s*/([^\s/\[\]{}()<>]+)\s+(\d+)\s+\S+\s")
    while True:
        mm = entry.match(plain, pos)
        if not mm:
            break
        ln = int(mm.group(2))
        glyphs[mm.group(1).decode("latin-1")] = dec(plain[mm.end():mm.end() + ln])
        pos = mm.end() + ln
        ma = re.compile(rb"\s*[^\s/]+").match(plain, pos)
        if ma is None or ma.group(0).strip() == b"end":
            break
        pos = ma.end()
    fm = re.search(rb"/FontMatrix\s*[\[{]([^\]}]*)[\]}]", clear)
    matrix = [float(v) for v in fm.group(1).split()] if fm else [0.001, 0, 0, 0.001, 0, 0]
    mm = tuple(v * 1000 for v in matrix[:4]) + (0, 0)

    class G:
        def __init__(self, code):
            self.code = code

        def draw(self, pen):
            cs = T1CharString(self.code, subrs=subrs)
            cs.draw(pen)
    gs = {k: G(v) for k, v in glyphs.items()}
    for name in glyphs:
        try:
            out.append("%s %s" % (name, bounds_of(gs[name].draw, gs, mm)))
        except Exception:
            pass


def inks(data, out):
    if freetype is None:
        return
    face = freetype.Face(io.BytesIO(data))
    face.set_char_size(32 * 64, 0, 72, 72)
    for g in range(face.num_glyphs):
        try:
            face.load_glyph(g, freetype.FT_LOAD_NO_BITMAP | freetype.FT_LOAD_NO_HINTING)
            face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
            bm = face.glyph.bitmap
            # The bytes once: the binding's `buffer` copies the whole bitmap
            # into a list at every reading.
            rows, pitch, width = bm.rows, bm.pitch, bm.width
            data = ctypes.string_at(bm._FT_Bitmap.buffer, rows * abs(pitch)) if rows and pitch else b""
            total = 0
            for y in range(rows):
                total += sum(data[y * abs(pitch):y * abs(pitch) + width])
            out.append("ft:%d %d" % (g, total))
        except Exception:
            pass


def block_program(font):
    """The program stream of a font the oracle reads, or None."""
    desc = font.get("/FontDescriptor")
    subtype = str(font.get("/Subtype", ""))
    if subtype == "/Type0":
        kids = font.get("/DescendantFonts")
        if kids is None or len(kids) != 1:
            return None
        desc = kids[0].get("/FontDescriptor")
    if desc is None:
        return None
    for key in ("/FontFile2", "/FontFile3"):
        if desc.get(key) is not None:
            return desc.get(key)
    if desc.get("/FontFile") is not None and subtype in ("/Type1", "/MMType1"):
        return desc.get("/FontFile")
    return None


def block(font):
    subtype = str(font.get("/Subtype", ""))
    desc = font.get("/FontDescriptor")
    descendant = None
    if subtype == "/Type0":
        kids = font.get("/DescendantFonts")
        if kids is None or len(kids) != 1:
            return None
        descendant = kids[0]
        desc = descendant.get("/FontDescriptor")
    if desc is None:
        return None
    ff2, ff3, ff = desc.get("/FontFile2"), desc.get("/FontFile3"), desc.get("/FontFile")
    out = []
    if ff2 is not None:
        data = bytes(ff2.read_bytes())
        truetype(data, out)
    elif ff3 is not None:
        data = bytes(ff3.read_bytes())
        sub = str(ff3.get("/Subtype", ""))
        if sub == "/OpenType" and data[:4] != b"OTTO":
            truetype(data, out)
        else:
            cff(data, out, descendant is not None)
    elif ff is not None and subtype in ("/Type1", "/MMType1"):
        data = bytes(ff.read_bytes())
        type1(ff, out)
    else:
        return None
    inks(data, out)
    return out


pdf = pikepdf.open(path, password=password)
for obj in pdf.objects:
    try:
        if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Type") != "/Font":
            continue
        if str(obj.get("/Subtype", "")) in ("/CIDFontType0", "/CIDFontType2", "/Type3"):
            continue
        if only is not None and obj.objgen[0] != only:
            continue
        if list_only:
            if block_program(obj) is not None:
                print(obj.objgen[0])
            continue
        lines = block(obj)
    except Exception:
        continue
    if lines is None:
        continue
    print("font: %d %d" % obj.objgen)
    for line in lines:
        print(line)
