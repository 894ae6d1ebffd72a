"""Checks a subset TrueType font against its source with fontTools.

usage: subset_check.py SOURCE SUBSET KEYS [GLYPHS] [--symbol]
KEYS: comma-separated decimal codes the subset maps (its cmap keys). GLYPHS:
the number of glyphs the subset must hold (omitted or -1: not checked;
"auto": 1 + the keys other than 0 + the component glyphs their glyphs and
glyph 0 reach in the source).
--symbol: the keys sit at 0xF000 + key in both fonts' (3,0) subtables.
--long-loca: the subset must use long loca offsets.
--tables=T1,T2,...: the subset must hold exactly these tables.
--index=N: SOURCE is a collection; its member N is the source.

Checks: every table's checksum and head.checkSumAdjustment; directory
entries sorted by tag; the search fields of the offset table and of every
format 4 cmap subtable; numGlyphs; for each key, the subset's glyph drawn with
components decomposed equals the source's glyph for the same key; the
advance of each key's glyph equals the source's. Prints one line per fault
and exits 1 when there is any.
"""
import struct
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import calcChecksum


def expected_glyphs(src, keys, symbol):
    if symbol:
        table = src["cmap"].getcmap(3, 0)
        cmap = {k - 0xF000: v for k, v in (table.cmap if table else {}).items()}
    else:
        cmap = src.getBestCmap() or {}
    order = src.getGlyphOrder()
    glyf = src["glyf"]
    components = set()

    def walk(name):
        g = glyf[name]
        if not g.isComposite():
            return
        for c in g.components:
            if c.glyphName not in components:
                components.add(c.glyphName)
                walk(c.glyphName)

    walk(order[0])
    for key in keys:
        walk(cmap.get(key, order[0]))
    return 1 + len([k for k in set(keys) if k != 0]) + len(components)


def check_format4(data, faults):
    num_tables = struct.unpack(">H", data[4:6])[0]
    for i in range(num_tables):
        tag, _, offset, length = struct.unpack(">4sLLL", data[12 + 16 * i: 28 + 16 * i])
        if tag != b"cmap":
            continue
        count = struct.unpack(">H", data[offset + 2: offset + 4])[0]
        for k in range(count):
            sub = struct.unpack(">L", data[offset + 4 + 8 * k + 4: offset + 4 + 8 * k + 8])[0]
            at = offset + sub
            if struct.unpack(">H", data[at: at + 2])[0] != 4:
                continue
            x2, search, selector, shift = struct.unpack(">HHHH", data[at + 6: at + 14])
            seg = x2 // 2
            power = 1
            while power * 2 <= seg:
                power *= 2
            if (search, selector, shift) != (2 * power, power.bit_length() - 1, x2 - 2 * power):
                faults.append("format 4 search fields %d %d %d for %d segments" % (search, selector, shift, seg))


def faults_of(source_path, subset_path, keys, glyphs, symbol, long_loca=False, tables=None, index=0):
    faults = []
    data = open(subset_path, "rb").read()
    num_tables = struct.unpack(">H", data[4:6])[0]
    tags = []
    total = 0
    for i in range(num_tables):
        rec = data[12 + 16 * i: 28 + 16 * i]
        tag, stored, offset, length = struct.unpack(">4sLLL", rec)
        tags.append(tag)
        table = data[offset: offset + length]
        if tag == b"head":
            table = table[:8] + b"\0\0\0\0" + table[12:]
        if calcChecksum(table) != stored:
            faults.append("checksum of %s" % tag.decode("latin-1"))
    if tags != sorted(tags):
        faults.append("directory not sorted by tag")
    search, selector, shift = struct.unpack(">HHH", data[6:12])
    power = 1
    while power * 2 <= num_tables:
        power *= 2
    if (search, selector, shift) != (16 * power, power.bit_length() - 1, 16 * num_tables - 16 * power):
        faults.append("offset table search fields %d %d %d" % (search, selector, shift))
    head_at = [struct.unpack(">4sLLL", data[12 + 16 * i: 28 + 16 * i]) for i in range(num_tables)]
    head = [r for r in head_at if r[0] == b"head"]
    if not head:
        faults.append("no head table")
    else:
        at = head[0][2] + 8
        stored = struct.unpack(">L", data[at: at + 4])[0]
        zeroed = data[:at] + b"\0\0\0\0" + data[at + 4:]
        if (0xB1B0AFBA - calcChecksum(zeroed)) & 0xFFFFFFFF != stored:
            faults.append("checkSumAdjustment")

    sub = TTFont(subset_path)
    src = TTFont(source_path, fontNumber=index)
    if glyphs == "auto":
        glyphs = expected_glyphs(src, keys, symbol)
    if glyphs >= 0 and sub["maxp"].numGlyphs != glyphs:
        faults.append("numGlyphs %d, expected %d" % (sub["maxp"].numGlyphs, glyphs))
    if long_loca and sub["head"].indexToLocFormat != 1:
        faults.append("short loca offsets")
    if tables is not None and sorted(t.decode("latin-1") for t in tags) != sorted(tables):
        faults.append("tables %s" % ",".join(t.decode("latin-1") for t in tags))
    check_format4(data, faults)
    if len(sub.getGlyphOrder()) != sub["maxp"].numGlyphs:
        faults.append("glyph order and numGlyphs differ")

    def cmap_of(font):
        if symbol:
            table = font["cmap"].getcmap(3, 0)
            return {k - 0xF000: v for k, v in (table.cmap if table else {}).items()}
        return font.getBestCmap() or {}

    sub_cmap, src_cmap = cmap_of(sub), cmap_of(src)
    sub_set, src_set = sub.getGlyphSet(), src.getGlyphSet()
    for key in keys:
        if key not in src_cmap:
            continue
        if key not in sub_cmap:
            faults.append("key %d not mapped" % key)
            continue
        a, b = DecomposingRecordingPen(src_set), DecomposingRecordingPen(sub_set)
        src_set[src_cmap[key]].draw(a)
        sub_set[sub_cmap[key]].draw(b)
        if a.value != b.value:
            faults.append("drawing of key %d differs" % key)
        if src["hmtx"][src_cmap[key]][0] != sub["hmtx"][sub_cmap[key]][0]:
            faults.append("advance of key %d differs" % key)
    return faults


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    symbol = "--symbol" in sys.argv
    long_loca = "--long-loca" in sys.argv
    tables = None
    index = 0
    for a in sys.argv:
        if a.startswith("--index="):
            index = int(a[len("--index="):])
        if a.startswith("--tables="):
            tables = a[len("--tables="):].split(",")
    source, subset, keys = args[0], args[1], [int(k) for k in args[2].split(",") if k]
    glyphs = -1
    if len(args) > 3:
        glyphs = args[3] if args[3] == "auto" else int(args[3])
    faults = faults_of(source, subset, keys, glyphs, symbol, long_loca, tables, index)
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
