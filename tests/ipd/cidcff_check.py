"""Checks the CID-keyed CFF font of a PDF against its OpenType source.

usage: cidcff_check.py PDF SOURCE.otf
Finds the Type 0 font whose descendant is CIDFontType0 and checks with
fontTools: the program reads; ROS is Adobe-Identity-0; CIDCount lies above
every CID; each CID's charstring equals the source glyph's that the source
cmap gives for the same code; W gives every CID the source advance
(1/1000 em, truncated). Prints one line per fault and exits 1 when any.
"""
import io
import sys

import pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont


def widths_of(w):
    out = {}
    i = 0
    items = list(w)
    while i < len(items):
        first = int(items[i])
        if isinstance(items[i + 1], pikepdf.Array):
            for k, v in enumerate(items[i + 1]):
                out[first + k] = float(v)
            i += 2
        else:
            last, v = int(items[i + 1]), float(items[i + 2])
            for c in range(first, last + 1):
                out[c] = v
            i += 3
    return out


def main():
    pdf = pikepdf.open(sys.argv[1])
    source = TTFont(sys.argv[2])
    faults = []
    font = None
    for page in pdf.pages:
        for _, f in page.Resources.get("/Font", {}).items():
            if f.get("/Subtype") == "/Type0" and f.DescendantFonts[0].Subtype == "/CIDFontType0":
                font = f
    if font is None:
        print("no CIDFontType0 font")
        sys.exit(1)
    descendant = font.DescendantFonts[0]
    data = descendant.FontDescriptor.FontFile3.read_bytes()
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff[cff.fontNames[0]]
    if tuple(top.ROS) != ("Adobe", "Identity", 0):
        faults.append("ROS %r" % (top.ROS,))
    cids = [int(name[3:]) for name in top.charset if name.startswith("cid")]
    count = getattr(top, "CIDCount", 8720)
    if cids and count <= max(cids):
        faults.append("CIDCount %d not above CID %d" % (count, max(cids)))
    src_cff = source["CFF "].cff
    src_top = src_cff[src_cff.fontNames[0]]
    cmap = source.getBestCmap()
    upem = source["head"].unitsPerEm
    strings = top.CharStrings
    for cid in cids:
        name = cmap.get(cid)
        if name is None:
            faults.append("CID %d has no source glyph" % cid)
            continue
        a = strings["cid%05d" % cid]
        b = src_top.CharStrings[name]
        if a.bytecode is None:
            a.compile()
        if b.bytecode is None:
            b.compile()
        if a.bytecode != b.bytecode:
            faults.append("charstring of CID %d differs" % cid)
    widths = widths_of(descendant.get("/W", pikepdf.Array()))
    for cid in cids:
        name = cmap.get(cid)
        if name is None:
            continue
        want = int(source["hmtx"][name][0] * 1000 / upem)
        if int(widths.get(cid, -1)) != want:
            faults.append("W of CID %d: %s, hmtx %d" % (cid, widths.get(cid), want))
    for f in faults[:20]:
        print(f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
