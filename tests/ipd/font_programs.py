#!/usr/bin/python3
"""The oracle of `quarntool font-program <pdf> all`: the same block for every
indirect /Type /Font dictionary (CIDFontType0/2 descendants left out) whose
embedded program pikepdf and fontTools read, or whose CharProcs a Type 3 font
has. Fields the oracle does not know are left out of a block.

    font_programs.py <pdf> [password] [--names N] [--require-programs]

With --require-programs the exit code is 1 when no block was printed (the
benchmark leaves such files out).

The program's facts come from fontTools; the choices the program makes on
them (which cmap subtable, how glyph names are cut and classified, how the
advances beyond numberOfHMetrics are kept) are applied here as the program
applies them.
"""
import io
import re
import sys

import pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.misc import eexec
from fontTools.ttLib import TTFont

args = [a for a in sys.argv[1:]]
names_count = 10
require = "--require-programs" in args
if require:
    args.remove("--require-programs")
if "--names" in args:
    i = args.index("--names")
    names_count = int(args[i + 1])
    del args[i:i + 2]
path = args[0]
password = args[1] if len(args) > 1 else ""


def name_style(names):
    names = [n for n in names if not n.startswith(".")]
    if not names:
        return 2
    hex_seen = False
    longest = 0
    for n in names:
        if len(n) < 2 or len(n) > 4 or n[0] not in "CcGg":
            return 0
        rest = n[1:]
        if any(c not in "0123456789abcdefABCDEF" for c in rest):
            return 0
        if any(c in "abcdefABCDEF" for c in rest):
            if int(rest, 16) >= 256:
                return 0
            hex_seen = True
        longest = max(longest, len(n))
    hex_style = hex_seen and longest < 4
    marked = False
    for n in names:
        rest = n[1:]
        if hex_style:
            if int(rest, 16) < 24:
                marked = True
        elif not rest[0].isdigit():
            marked = True
        else:
            v = int(re.match(r"\d+", rest).group(0))
            if v < 24 or v > 255:
                marked = True
    if hex_style:
        return 4 if marked else 1
    return 8 if marked else 2


def cut_name(name):
    m = re.match(r"[A-Za-z0-9_.]*", name)
    return m.group(0) if len(name) < 60 else None


def escaped(name):
    out = ""
    for b in name.encode("latin-1", "replace"):
        out += "#%02x" % b if b < 0x21 or b > 0x7E or b == 0x23 else chr(b)
    return out


def choose_cmap(tables):
    """The subtable the program selects among fontTools' subtables, retrying
    as the program does when a format cannot be read."""
    tables = tables[:100]
    failed = set()
    readable = (0, 2, 4, 6, 12)
    while True:
        chosen = None
        last = None
        for i, t in enumerate(tables):
            if i in failed:
                continue
            last = i
            p, e = t.platformID & 0xFF, t.platEncID & 0xFF
            if p == 3 and e == 1:
                chosen = i
                break
            if p == 0:
                chosen = i
            elif p == 3 and e == 0 and (chosen is None or (tables[chosen].platformID & 0xFF) != 0):
                chosen = i
            elif p == 1 and e == 0 and chosen is None:
                chosen = i
        if last is None:
            return None
        if chosen is None:
            chosen = last
        t = tables[chosen]
        if t.format in readable:
            return "%d %d %d" % (t.platformID & 0xFF, t.platEncID & 0xFF, t.format)
        failed.add(chosen)


def truetype_block(data, block):
    f = TTFont(io.BytesIO(data), lazy=False)
    num = f["maxp"].numGlyphs if "maxp" in f else None
    if num is None:
        return False
    # A single format 6 subtable reaching past the glyphs raises the count.
    if "cmap" in f and len(f["cmap"].tables) == 1 and f["cmap"].tables[0].format == 6:
        t = f["cmap"].tables[0]
        reach = (min(t.cmap.keys()) if t.cmap else 0) + len(t.cmap) if t.cmap else 0
        raw = f.reader["cmap"]
        sub = int.from_bytes(raw[8:12], "big")
        first, entries = int.from_bytes(raw[sub + 6:sub + 8], "big"), int.from_bytes(raw[sub + 8:sub + 10], "big")
        if first + entries > num:
            num = min(first + entries, 65535)
    block["glyphs"] = str(num)
    if "loca" in f and "glyf" in f:
        loca = list(f["loca"].locations)
        glyf_len = len(f.reader["glyf"])
        outlines = sum(1 for g in range(min(num, len(loca) - 1)) if loca[g] < loca[g + 1] and loca[g + 1] <= glyf_len)
        block["glyphs"] = str(num)
        block["outlines"] = str(outlines)
    if "cmap" in f:
        choice = choose_cmap(f["cmap"].tables)
        block["cmap"] = choice if choice else "-"
    else:
        block["cmap"] = "-"
    names = []
    if "post" in f and f["post"].formatType == 2.0:
        order = f.getGlyphOrder()
        names = [escaped(n) for n in order[:names_count]]
        # fontTools renames duplicates and unnamed glyphs; the program keeps
        # the post names as they are: compare only plain names.
        if any("#" in n or re.match(r"glyph\d+$", n) for n in order[:names_count]):
            names = None
    if names is not None:
        block["names"] = " ".join(names) if names else "-"
    if "hmtx" in f and "head" in f:
        upem = f["head"].unitsPerEm
        if upem < 16 or upem > 16384:
            upem = 1000
        scale = upem / 1000.0
        count = f["hhea"].numberOfHMetrics if "hhea" in f else 1
        metrics = f["hmtx"].metrics
        order = f.getGlyphOrder()
        adv = []
        real = len(order)
        for g in range(min(num, names_count)):
            last = min(count, real)
            if count >= 1 and g >= last:
                a = float(int(metrics[order[last - 1]][0] / scale))
            else:
                a = metrics[order[g]][0] / scale
            adv.append("%.2f" % a)
        block["advances"] = " ".join(adv) if adv else "-"
    return True


def cff_bytes(data):
    if data[:4] == b"OTTO":
        f = TTFont(io.BytesIO(data))
        t = f.reader.tables["CFF "]
        return data[t.offset:t.offset + t.length]
    return data


def cff_block(data, block, cid):
    if data[:4] == b"OTTO":
        f = TTFont(io.BytesIO(data))
        cff = f["CFF "].cff
    else:
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
    top = cff.topDictIndex[0]
    charset = top.charset
    if cid or hasattr(top, "ROS"):
        cids = set()
        for i, n in enumerate(charset):
            # A name-keyed program under a CID font: each CID is a glyph index.
            cids.add(0 if n == ".notdef" else int(n[3:]) if hasattr(top, "ROS") else i)
        block["glyphs"] = str(len(cids))
        block["charset"] = str(len(charset))
        block["name-style"] = "0"
        block["names"] = " ".join(str(c) for c in sorted(cids)[:names_count]) or "-"
        return True
    names = set()
    for i, n in enumerate(charset):
        if i == 0:
            names.add(".notdef")
            continue
        c = cut_name(n.split("#")[0])
        if c:
            names.add(c)
    block["glyphs"] = str(len(names))
    block["name-style"] = str(name_style(list(names)))
    enc = top.Encoding if hasattr(top, "Encoding") else "StandardEncoding"
    if enc == "StandardEncoding":
        count = sum(1 for n in StandardEncoding if n and n != ".notdef")
    elif enc == "ExpertEncoding":
        count = None  # no table to compare with
    else:
        # fontTools drops code 0 of a custom encoding; the program keeps it:
        # the codes are read from the encoding's own bytes.
        cffdata = cff_bytes(data)
        offset = top.rawDict.get("Encoding", 0)
        fmt = cffdata[offset] & 0x7F
        codes = {}
        glyph_names = ["" if i == 0 else (cut_name(n.split("#")[0]) or "") for i, n in enumerate(charset)]
        if fmt == 0:
            n = cffdata[offset + 1]
            for g in range(1, min(n + 1, len(charset))):
                codes[cffdata[offset + 1 + g]] = glyph_names[g]
        else:
            ranges = cffdata[offset + 1]
            g = 1
            for k in range(ranges):
                first, left = cffdata[offset + 2 + 2 * k], cffdata[offset + 3 + 2 * k]
                for c in range(first, first + left + 1):
                    if c > 255 or g >= len(charset):
                        break
                    codes[c] = glyph_names[g]
                    g += 1
        count = sum(1 for c, n in codes.items() if n and n != ".notdef")
    if count is not None:
        block["encoding"] = str(count)
    ordered = sorted(names, key=lambda s: s.encode("latin-1"))
    block["names"] = " ".join(escaped(n) for n in ordered[:names_count]) or "-"
    return True


def type1_block(stream, block):
    data = bytes(stream.read_bytes())
    l1 = int(stream.get("/Length1", 0))
    l2 = int(stream.get("/Length2", 0))
    clear = data[:l1]
    rest = data[l1:l1 + l2]
    if rest[:2] == b"\x80\x02":
        rest = rest[6:]
    m = re.search(rb"eexec\s*", clear)
    if m is None:
        return False
    if re.match(rb"[0-9A-Fa-f]{4}", rest.lstrip()):
        rest = bytes.fromhex(rest.decode("latin-1"))
    plain, _ = eexec.decrypt(rest, 55665)
    plain = plain[4:]
    m = re.search(rb"/CharStrings\s+\d+\s+dict", plain)
    if m is None:
        return False
    names = []
    pos = m.end()
    begin = re.compile(rb"\s*dup\s+begin\s*|\s*begin\s*")
    mb = begin.match(plain, pos)
    if mb:
        pos = mb.end()
    entry = re.compile(rb"\s*/([^\s/\[\]{}()<>]+)\s+(\d+)\s+\S+\s")
    after = re.compile(rb"\s*[^\s/]+")
    while True:
        mm = entry.match(plain, pos)
        if mm is None:
            break
        names.append(mm.group(1).decode("latin-1"))
        pos = mm.end() + int(mm.group(2))
        ma = after.match(plain, pos)
        if ma is None or ma.group(0).strip() == b"end":
            break
        pos = ma.end()
    uniq = set(names)
    block["glyphs"] = str(len(uniq))
    block["name-style"] = str(name_style(list(uniq)))
    ordered = sorted(uniq, key=lambda s: s.encode("latin-1"))
    block["names"] = " ".join(escaped(n) for n in ordered[:names_count]) or "-"
    text = clear.decode("latin-1")
    if re.search(r"/Encoding\s+StandardEncoding\s+def", text):
        block["encoding"] = str(sum(1 for n in StandardEncoding if n and n != ".notdef"))
    else:
        codes = {}
        for mm in re.finditer(r"dup\s+(\d+)\s*/(\S+)\s+put", text):
            codes[int(mm.group(1))] = mm.group(2)
        block["encoding"] = str(sum(1 for c, n in codes.items() if c < 256 and n != ".notdef"))
    return True


def ordering_of(font, descendant):
    tu = font.get("/ToUnicode")
    if isinstance(tu, pikepdf.Stream):
        try:
            m = re.search(rb"/Ordering\s*\(([^)]*)\)", bytes(tu.read_bytes()))
            if m and b"Identity" not in m.group(1) and len(m.group(1)) < 512:
                return m.group(1).decode("latin-1")
        except Exception:
            pass
    info = descendant.get("/CIDSystemInfo")
    if info is not None and "/Ordering" in info:
        return str(info.Ordering)
    return None


def block_of(font):
    subtype = str(font.get("/Subtype", ""))
    block = {}
    if subtype == "/Type3":
        procs = font.get("/CharProcs")
        if "/BaseFont" in font or procs is None or "/FontMatrix" not in font:
            return None
        keys = sorted((str(k)[1:] for k in procs.keys()), key=lambda s: s.encode("latin-1"))
        block.update({"kind": "type3", "glyphs": str(len(keys)),
                      "names": " ".join(escaped(k) for k in keys[:names_count]) or "-"})
        return block
    descendant = None
    desc = font.get("/FontDescriptor")
    if subtype == "/Type0":
        kids = font.get("/DescendantFonts")
        if kids is None or len(kids) != 1:
            return None
        descendant = kids[0]
        desc = descendant.get("/FontDescriptor")
    if desc is None:
        return None
    ff2, ff3, ff = desc.get("/FontFile2"), desc.get("/FontFile3"), desc.get("/FontFile")
    if descendant is not None:
        dsub = str(descendant.get("/Subtype", ""))
        if dsub == "/CIDFontType0" and ff3 is not None:
            block["kind"] = "cid-cff"
            data = bytes(ff3.read_bytes())
            if not cff_block(data, block, True):
                return None
        elif ff2 is not None or ff is not None:
            block["kind"] = "cid-truetype"
            data = bytes((ff2 if ff2 is not None else ff).read_bytes())
            if not truetype_block(data, block):
                return None
            for k in ("name-style",):
                block.pop(k, None)
            m = descendant.get("/CIDToGIDMap")
            if isinstance(m, pikepdf.Stream):
                block["cid-to-gid"] = str(min(len(bytes(m.read_bytes())) // 2, 65536))
            else:
                block["cid-to-gid"] = "identity"
        else:
            return None
        o = ordering_of(font, descendant)
        if o:
            block["ordering"] = o
        return block
    stream = ff2 if ff2 is not None else ff3 if ff3 is not None else ff
    if stream is None:
        return None
    data = bytes(stream.read_bytes())
    program_sub = str(ff3.get("/Subtype", "")) if ff3 is not None else ""
    if subtype == "/TrueType" or ff2 is not None:
        block["kind"] = "truetype"
        return block if truetype_block(data, block) else None
    if program_sub == "/Type1C":
        block["kind"] = "cff"
        return block if cff_block(data, block, False) else None
    if program_sub == "/OpenType":
        if data[:4] == b"OTTO":
            block["kind"] = "cff"
            return block if cff_block(data, block, False) else None
        block["kind"] = "truetype"
        return block if truetype_block(data, block) else None
    if ff is not None and subtype in ("/Type1", "/MMType1"):
        block["kind"] = "type1"
        return block if type1_block(ff, block) else None
    return None


pdf = pikepdf.open(path, password=password)
first = True
def objgen(o):
    try:
        return o.objgen
    except Exception:
        return (0, 0)


for obj in sorted(pdf.objects, key=objgen):
    try:
        if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Type") != "/Font":
            continue
        if str(obj.get("/Subtype", "")) in ("/CIDFontType0", "/CIDFontType2"):
            continue
        block = block_of(obj)
    except Exception:
        continue
    if block is None:
        continue
    if not first:
        print()
    first = False
    print("font: %d %d" % obj.objgen)
    for key in ("kind", "glyphs", "outlines", "name-style", "charset", "encoding", "cmap", "ordering",
                "cid-to-gid", "names", "advances"):
        if key in block:
            print("%s: %s" % (key, block[key]))
if require and first:
    sys.exit(1)
