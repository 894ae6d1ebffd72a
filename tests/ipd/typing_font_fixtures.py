#!/usr/bin/python3
"""One-page PDFs for the typing tests, each a letter page whose one line of
text (24 pt, from 72 720) is set in a subset font holding only the glyphs
that line needs, as producers write them.

    typing_font_fixtures.py <folder> [<name>...]

Writes <folder>/<name>.pdf for each name (all when none is given) and prints
"<name> <text of the line>" for each:
  truetype-codes  a TrueType subset of DejaVu Sans with .notdef, H, e, l, o at
                  codes 1 to 4 (symbolic, cmaps (1,0) and (3,0) over the codes)
                  and a ToUnicode, as office suites write them
  truetype-winansi  the same glyphs under WinAnsiEncoding (nonsymbolic, a (3,1)
                  cmap), widths 0 for the codes the subset lacks
  cff             a Type1C (FontFile3) subset of Nimbus Roman with the same
                  glyphs, WinAnsiEncoding
  type1           a Type 1 subset of Nimbus Sans (FontFile) made with t1disasm
                  and t1asm: its CharStrings cut to .notdef, H, e, l, o
  type3           a Type 3 font of three rectangle glyphs H, e, l (Encoding
                  Differences), the line "Hell"
  cid             a CIDFontType2 subset of Liberation Sans under Identity-H,
                  the CIDs the full font's glyph numbers, a CIDToGIDMap stream
                  taking them to the subset's glyphs, no cmap, a ToUnicode
"""
import io
import os
import re
import subprocess
import sys

import pikepdf
from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
NIMBUS_ROMAN_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"
NIMBUS_SANS_T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"

SIZE = 24
TEXT = "Hello"
GLYPHS = ["H", "e", "l", "o"]  # the distinct letters of TEXT, in glyph order


def subset_font(path, names, keep_names=True):
    """The font at path cut to .notdef and the named glyphs, hints and
    layout tables dropped; the glyphs keep their order."""
    font = TTFont(path)
    options = subset.Options()
    options.glyph_names = keep_names
    options.notdef_outline = True
    options.hinting = False
    options.layout_features = []
    options.name_IDs = [1, 2, 4, 6]
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "FFTM", "DSIG"]
    sub = subset.Subsetter(options)
    sub.populate(glyphs=names)
    sub.subset(font)
    return font


def font_bytes(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def to_unicode(pdf, pairs, width):
    """A ToUnicode CMap stream over (code, text) pairs, codes of width bytes."""
    digits = 2 * width
    lines = ["/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
             "/CMapName /Adobe-Identity-UCS def", "/CMapType 2 def", "1 begincodespacerange",
             "<%s> <%s>" % ("0" * digits, "F" * digits), "endcodespacerange",
             "%d beginbfchar" % len(pairs)]
    for code, text in pairs:
        units = text.encode("utf-16-be").hex().upper()
        lines.append("<%0*X> <%s>" % (digits, code, units))
    lines += ["endbfchar", "endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    return pikepdf.Stream(pdf, ("\n".join(lines) + "\n").encode("ascii"))


def descriptor(name, flags, bbox, **program):
    d = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/" + name), Flags=flags,
                           FontBBox=bbox, ItalicAngle=0, Ascent=900, Descent=-220, CapHeight=700, StemV=80)
    for key, value in program.items():
        d[pikepdf.Name("/" + key)] = value
    return d


def write_page(folder, name, font, shown, line_text, content=None):
    """A letter page showing the string shown in font as /F1 at SIZE, or the
    text operators content (between BT and ET) instead."""
    pdf = font["pdf"]
    if content is None:
        content = b"/F1 %d Tf 72 720 Td %s Tj" % (SIZE, shown)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font["dict"])),
                              Contents=pdf.make_stream(b"BT " + content + b" ET\n"))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(os.path.join(folder, name + ".pdf"))
    print(name, line_text)


def widths_of(font, names):
    """The advances of the glyphs in thousandths of the size."""
    upm = font["head"].unitsPerEm
    return [round(font["hmtx"][n][0] * 1000 / upm) for n in names]


def truetype_codes(pdf, extra=()):
    """extra: (code, character, glyph or None) beyond the four letters, for
    pages that draw the wrong glyph for a character."""
    font = subset_font(DEJAVU, GLYPHS)
    order = font.getGlyphOrder()
    assert order[1:] == GLYPHS, order
    codes = [(i + 1, g, g) for i, g in enumerate(GLYPHS)] + list(extra)
    # The codes in both the Macintosh and the symbol subtables.
    mac = cmap_format_0(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {code: glyph for code, _, glyph in codes if glyph}
    sym = cmap_format_4(4)
    sym.platformID, sym.platEncID, sym.language = 3, 0, 0
    sym.cmap = {0xF000 + code: glyph for code, _, glyph in codes if glyph}
    font["cmap"].tables = [mac, sym]
    name = "ABCDEF+DejaVuSans"
    program = pikepdf.Stream(pdf, font_bytes(font))
    advance = dict(zip(GLYPHS, widths_of(font, GLYPHS)))
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + name),
                           FirstChar=1, LastChar=len(codes), Widths=[advance.get(g, 600) for _, _, g in codes],
                           FontDescriptor=descriptor(name, 4, [-1021, -463, 1793, 1232], FontFile2=program),
                           ToUnicode=to_unicode(pdf, [(code, c) for code, c, _ in codes], 1))
    shown = bytes(GLYPHS.index(c) + 1 for c in TEXT)
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, b"<" + shown.hex().upper().encode() + b">", TEXT


def truetype_winansi(pdf):
    font = subset_font(DEJAVU, GLYPHS)
    uni = cmap_format_4(4)
    uni.platformID, uni.platEncID, uni.language = 3, 1, 0
    uni.cmap = {ord(g): g for g in GLYPHS}
    font["cmap"].tables = [uni]
    name = "GHIJKL+DejaVuSans"
    program = pikepdf.Stream(pdf, font_bytes(font))
    first, last = ord("H"), ord("o")
    advance = dict(zip(GLYPHS, widths_of(font, GLYPHS)))
    widths = [advance.get(chr(c), 0) for c in range(first, last + 1)]
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name("/" + name),
                           FirstChar=first, LastChar=last, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
                           FontDescriptor=descriptor(name, 32, [-1021, -463, 1793, 1232], FontFile2=program))
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, b"(" + TEXT.encode() + b")", TEXT


def cff(pdf):
    font = subset_font(NIMBUS_ROMAN_OTF, GLYPHS)
    name = "MNOPQR+NimbusRoman-Regular"
    table = font["CFF "].cff
    table.fontNames = [name]
    advance = dict(zip(GLYPHS, widths_of(font, GLYPHS)))
    out = io.BytesIO()
    table.compile(out, font)
    program = pikepdf.Stream(pdf, out.getvalue())
    program.Subtype = pikepdf.Name.Type1C
    first, last = ord("H"), ord("o")
    widths = [advance.get(chr(c), 0) for c in range(first, last + 1)]
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/" + name),
                           FirstChar=first, LastChar=last, Widths=widths, Encoding=pikepdf.Name.WinAnsiEncoding,
                           FontDescriptor=descriptor(name, 34, [-168, -281, 1031, 924], FontFile3=program))
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, b"(" + TEXT.encode() + b")", TEXT


def type1_subset_source(keep, font_name):
    """The disassembled Type 1 program with its CharStrings cut to keep and
    its FontName set."""
    source = subprocess.run(["t1disasm", NIMBUS_SANS_T1], capture_output=True, check=True).stdout.decode("latin-1")
    head, rest = source.split("/CharStrings ", 1)
    count_end = rest.index(" dict dup begin")
    body_start = rest.index("\n", count_end) + 1
    body_end = rest.index("\nend\n", body_start) + 1
    glyphs = re.findall(r"(/(\S+) \{\n.*?\n\t\}ND\n)", rest[body_start:body_end], re.S)
    kept = [text for text, glyph in glyphs if glyph in keep]
    assert len(kept) == len(keep), [g for _, g in glyphs if g in keep]
    head = head.replace("/FontName /NimbusSans-Regular def", "/FontName /%s def" % font_name)
    return head + "/CharStrings %d dict dup begin\n" % len(kept) + "".join(kept) + rest[body_end:]


def pfb_segments(data):
    """The ASCII, binary and trailer parts of a PFB file."""
    parts = []
    at = 0
    while at + 2 <= len(data) and data[at] == 0x80 and data[at + 1] in (1, 2):
        size = int.from_bytes(data[at + 2:at + 6], "little")
        parts.append((data[at + 1], data[at + 6:at + 6 + size]))
        at += 6 + size
    ascii_parts = [p for kind, p in parts if kind == 1]
    binary = b"".join(p for kind, p in parts if kind == 2)
    return ascii_parts[0], binary, b"".join(ascii_parts[1:])


def type1(pdf):
    name = "STUVWX+NimbusSans-Regular"
    source = type1_subset_source({".notdef", *GLYPHS}, name)
    pfb = subprocess.run(["t1asm", "-b"], input=source.encode("latin-1"), capture_output=True, check=True).stdout
    clear, binary, trailer = pfb_segments(pfb)
    if b"cleartomark" not in trailer:
        trailer += b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    program = pikepdf.Stream(pdf, clear + binary + trailer)
    program.Length1, program.Length2, program.Length3 = len(clear), len(binary), len(trailer)
    advance = {"H": 722, "e": 556, "l": 222, "o": 556}
    first, last = ord("H"), ord("o")
    widths = [advance.get(chr(c), 0) for c in range(first, last + 1)]
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/" + name),
                           FirstChar=first, LastChar=last, Widths=widths,
                           FontDescriptor=descriptor(name, 32, [-210, -299, 1032, 1075], FontFile=program))
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, b"(" + TEXT.encode() + b")", TEXT


def type3(pdf, empty_o=False):
    """empty_o: an o whose glyph procedure draws nothing, at code 111."""
    # Block letters: H two posts and a bar, e a box with a notch, l one post.
    procs = {
        "H": b"700 0 0 0 600 700 d1 50 0 100 700 re f 450 0 100 700 re f 150 300 300 100 re f",
        "e": b"600 0 0 0 500 500 d1 50 0 400 500 re f 1 g 150 200 300 100 re f",
        "l": b"300 0 0 0 200 700 d1 100 0 100 700 re f",
    }
    advance = {"H": 700, "e": 600, "l": 300}
    differences = [72, pikepdf.Name.H, 101, pikepdf.Name.e, 108, pikepdf.Name.l]
    if empty_o:
        procs["o"] = b"600 0 d0"
        advance["o"] = 600
        differences += [111, pikepdf.Name.o]
    first, last = ord("H"), ord("o") if empty_o else ord("l")
    widths = [advance.get(chr(c), 0) for c in range(first, last + 1)]
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, Name=pikepdf.Name.T3Blocks,
                           FontBBox=[0, 0, 600, 700], FontMatrix=[0.001, 0, 0, 0.001, 0, 0],
                           CharProcs=pikepdf.Dictionary({"/" + k: pdf.make_stream(v) for k, v in procs.items()}),
                           Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=differences),
                           FirstChar=first, LastChar=last, Widths=widths, Resources=pikepdf.Dictionary())
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, b"(Hell)", "Hell"


def cid(pdf):
    full = TTFont(LIBERATION)
    cmap = full.getBestCmap()
    full_order = full.getGlyphOrder()
    cids = {g: full_order.index(cmap[ord(g)]) for g in GLYPHS}
    font = subset_font(LIBERATION, [cmap[ord(g)] for g in GLYPHS], keep_names=False)
    order = font.getGlyphOrder()
    # The subset keeps the glyphs' order: the letters are its glyphs 1 to 4.
    gids = {g: i + 1 for i, g in enumerate(GLYPHS)}
    upm = font["head"].unitsPerEm
    advance = {g: round(font["hmtx"][order[gids[g]]][0] * 1000 / upm) for g in GLYPHS}
    del font["cmap"]
    name = "YZABCD+LiberationSans"
    top = max(cids.values())
    gid_map = bytearray(2 * (top + 1))
    for g in GLYPHS:
        gid_map[2 * cids[g]:2 * cids[g] + 2] = gids[g].to_bytes(2, "big")
    descendant = pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=pikepdf.Name("/" + name),
        CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
        FontDescriptor=descriptor(name, 32, [-544, -303, 1302, 980], FontFile2=pikepdf.Stream(pdf, font_bytes(font))),
        DW=1000, W=[x for g in GLYPHS for x in (cids[g], [advance[g]])],
        CIDToGIDMap=pdf.make_stream(bytes(gid_map)))
    d = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/" + name),
                           Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(descendant)],
                           ToUnicode=to_unicode(pdf, [(cids[g], g) for g in GLYPHS], 2))
    shown = b"<" + "".join("%04X" % cids[c] for c in TEXT).encode() + b">"
    return {"pdf": pdf, "dict": pdf.make_indirect(d)}, shown, TEXT


MAKERS = {"truetype-codes": truetype_codes, "truetype-winansi": truetype_winansi, "cff": cff, "type1": type1,
          "type3": type3, "cid": cid}


def faults(pdf, name):
    """Pages that show a typed character wrongly, for the checker's own test:
    (font, content, text the page reads)."""
    if name == "fault-notdef":  # Z at a code the program has no glyph for
        font, _, _ = truetype_codes(pdf, [(5, "Z", None)])
        return font, b"/F1 24 Tf 72 720 Td <050102030304> Tj", "ZHello"
    if name == "fault-wrong":  # q read from the code of the o glyph
        font, _, _ = truetype_codes(pdf, [(5, "q", "o")])
        return font, b"/F1 24 Tf 72 720 Td <050102030304> Tj", "qHello"
    if name == "fault-empty":  # o whose glyph draws nothing
        font, _, _ = type3(pdf, empty_o=True)
        return font, b"/F1 24 Tf 72 720 Td (oHell) Tj", "oHell"
    if name == "fault-nospace":  # a space typed between l and e that left no room
        font, _, _ = type1(pdf)
        return font, b"/F1 24 Tf 72 720 Td (leHello) Tj", "leHello"
    if name == "fault-speck":  # H drawn at a twelfth of the size
        font, _, _ = type1(pdf)
        return font, b"/F1 2 Tf 72 720 Td (H) Tj /F1 24 Tf 20 0 Td (Hello) Tj", "HHello"
    raise KeyError(name)


FAULTS = ["fault-notdef", "fault-wrong", "fault-empty", "fault-nospace", "fault-speck"]

if __name__ == "__main__":
    folder = sys.argv[1]
    for name in sys.argv[2:] or list(MAKERS):
        pdf = pikepdf.new()
        if name in MAKERS:
            font, shown, line_text = MAKERS[name](pdf)
            write_page(folder, name, font, shown, line_text)
        else:
            font, content, line_text = faults(pdf, name)
            write_page(folder, name, font, None, line_text, content)
