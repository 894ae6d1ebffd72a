#!/usr/bin/python3
"""Whether the characters typed before a page's line were drawn, read with
programs other than ours: mutool's structured text and trace, pdftoppm,
pdftotext, qpdf, fontTools and fontconfig's fc-list.

    typing_font_check.py <jobs-file>

One job a line, fields separated by tabs:

    <label> <saved.pdf> <line> <typed> <missing> <size>

<line> is the text the page held before; <typed> the text typed before it
(UTF-8); <missing> the characters the editor reported missing ("U+XXXX"
words, or empty); <size> the text size. For each job it prints lines
"ok <label> <what>" or "fail <label> <what>: <why>":

  U+XXXX 'c'      each typed character other than a space, in order. One not
                  reported missing must be on the page (mutool's text, in
                  reading order, the typed characters first and the line after
                  them), with ink in its cell (from its quad to the next
                  character's) as tall as a letter of the size, drawn with a
                  glyph that is that character: a glyph name that reads as it,
                  or a glyph the program's cmap gives it, or the outline of the
                  character in an installed face of the font's name; never
                  .notdef. One reported missing must not be drawn (no ink where
                  it would stand), and no installed face may show it.
  space after ... each typed space leaves a gap of at least 0.15 of the size.
  text            pdftotext reads the typed characters (spaces and those
                  reported missing aside) and then the line.
  qpdf            qpdf --check finds no fault.
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

import pikepdf
from fontTools import agl
from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

DPI = 144
SCALE = DPI / 72.0


def run(argv):
    p = subprocess.run(argv, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def uplus(c):
    return "U+%04X" % ord(c)


def describe(c):
    return "%s '%s'" % (uplus(c), c)


# ---------------------------------------------------------------------------
# The page as mutool reads it

def stext_chars(pdf):
    """[(c, x0, x1, top, bottom, origin x, baseline)] of page 1, in points from
    the top left, sorted by x."""
    rc, out, err = run(["mutool", "draw", "-F", "stext", "-o", "-", pdf, "1"])
    if rc != 0:
        raise RuntimeError("mutool stext: " + err.strip())
    chars = []
    for ch in ET.fromstring(out).iter("char"):
        q = [float(v) for v in ch.get("quad").split()]
        xs, ys = q[0::2], q[1::2]
        chars.append((ch.get("c"), min(xs), max(xs), min(ys), max(ys), float(ch.get("x")), float(ch.get("y"))))
    chars.sort(key=lambda r: r[5])
    return chars


def trace_glyphs(pdf):
    """[(font name, unicode text, glyph, origin x)] from mutool's trace of page 1."""
    rc, out, err = run(["mutool", "draw", "-F", "trace", "-o", "-", pdf, "1"])
    if rc != 0:
        raise RuntimeError("mutool trace: " + err.strip())
    glyphs = []
    font = None
    for line in out.splitlines():
        m = re.search(r'<span font="([^"]*)"', line)
        if m:
            font = m.group(1)
            continue
        m = re.search(r'<g unicode="([^"]*)" glyph="([^"]*)" x="([^"]*)"', line)
        if m:
            text = m.group(1).replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
            glyphs.append((font, text, m.group(2), float(m.group(3))))
    return glyphs


def render(pdf, folder):
    """Page 1's top 200 points in gray at DPI: (width, height, samples)."""
    stem = os.path.join(folder, "page")
    rc, _, err = run(["pdftoppm", "-r", str(DPI), "-gray", "-f", "1", "-l", "1", "-x", "0", "-y", "0",
                      "-W", str(int(612 * SCALE)), "-H", str(int(200 * SCALE)), pdf, stem])
    files = [f for f in os.listdir(folder) if f.startswith("page") and f.endswith(".pgm")]
    if rc != 0 or not files:
        raise RuntimeError("pdftoppm: " + err.strip())
    data = open(os.path.join(folder, files[0]), "rb").read()
    # P5 <w> <h> <max>, one whitespace, then the samples.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:at + 1 + w * h]


def ink(image, left, right, top, bottom):
    """(dark pixels, height of their box in points) inside the rectangle (points)."""
    w, h, px = image
    x0, x1 = max(0, int(left * SCALE)), min(w, int(right * SCALE + 0.999))
    y0, y1 = max(0, int(top * SCALE)), min(h, int(bottom * SCALE + 0.999))
    count, rows = 0, []
    for y in range(y0, y1):
        row = px[y * w + x0:y * w + x1]
        dark = sum(1 for v in row if v < 128)
        if dark:
            count += dark
            rows.append(y)
    return count, ((rows[-1] - rows[0] + 1) / SCALE if rows else 0.0)


# ---------------------------------------------------------------------------
# Which glyph a character was drawn with

class Fonts:
    """The saved file's font dictionaries by the names mutool gives them, and
    the installed faces that fontconfig knows."""

    def __init__(self, pdf_path):
        self.pdf = pikepdf.open(pdf_path)
        self.by_name = {}
        seen = set()

        def walk(resources, depth=0):
            if resources is None or depth > 8:
                return
            fonts = resources.get("/Font")
            if fonts is not None:
                for _, f in fonts.items():
                    if f.objgen in seen and f.objgen != (0, 0):
                        continue
                    seen.add(f.objgen)
                    for key in ("/BaseFont", "/Name"):
                        if key in f:
                            self.by_name.setdefault(str(f[key])[1:], []).append(f)
            xobjects = resources.get("/XObject")
            if xobjects is not None:
                for _, x in xobjects.items():
                    if x.get("/Subtype") == "/Form":
                        walk(x.get("/Resources"), depth + 1)

        for page in self.pdf.pages:
            walk(page.obj.get("/Resources"))
        self.installed = None

    def dicts(self, name):
        return self.by_name.get(name, [])

    def faces(self):
        if self.installed is None:
            self.installed = []
            rc, out, _ = run(["fc-list", "--format", "%{file}\t%{index}\t%{postscriptname}\t%{family}\n"])
            for line in out.splitlines() if rc == 0 else []:
                parts = line.split("\t")
                if len(parts) == 4 and parts[0].lower().endswith((".ttf", ".otf", ".ttc")):
                    self.installed.append((parts[0], int(parts[1] or 0), parts[2], parts[3].split(",")))
        return self.installed


def squash(name):
    return re.sub(r"[^a-z0-9]", "", name.lower())


def untagged(name):
    return re.sub(r"^[A-Z]{6}\+", "", name)


def reads_as(name, c):
    try:
        return agl.toUnicode(name) == c
    except Exception:
        return False


def program_of(font):
    """(kind, bytes) of a font dictionary's embedded program, kind "tt" or
    "cff" or "otf"; (None, None) when there is none."""
    if font.get("/Subtype") == "/Type0":
        font = font.DescendantFonts[0]
    desc = font.get("/FontDescriptor")
    if desc is None:
        return None, None
    if "/FontFile2" in desc:
        return "tt", desc.FontFile2.read_bytes()
    if "/FontFile3" in desc:
        data = desc.FontFile3.read_bytes()
        return ("otf" if data[:4] == b"OTTO" else "cff"), data
    return None, None


def cff_outline(cff, glyph, is_cid=False):
    """The path in em units of a glyph of a CFF font set, and its name: glyph
    is the glyph's index, or its CID in a CID-keyed font when is_cid is set
    (FreeType, and so mutool, address such a font's glyphs by CID)."""
    top = cff.topDictIndex[0]
    names = top.charset
    gid = glyph
    if is_cid and hasattr(top, "ROS"):
        wanted = ".notdef" if glyph == 0 else "cid%05d" % glyph
        gid = names.index(wanted) if wanted in names else len(names)
    if gid >= len(names):
        return None, None
    scale = top.FontMatrix[0] if hasattr(top, "FontMatrix") else 0.001
    if hasattr(top, "FDArray"):
        fd = top.FDArray[top.FDSelect[gid] if hasattr(top, "FDSelect") else 0]
        if hasattr(fd, "FontMatrix"):
            # The font dictionary's matrix, under a top matrix that is the usual
            # thousandth unless it says otherwise.
            scale = fd.FontMatrix[0] * (scale / 0.001)
    pen = DecomposingRecordingPen(top.CharStrings)
    top.CharStrings[names[gid]].draw(pen)
    return scaled(pen.value, scale), names[gid]


def tt_outline(tt, gid):
    order = tt.getGlyphOrder()
    if gid >= len(order):
        return None, None
    glyphs = tt.getGlyphSet()
    pen = DecomposingRecordingPen(glyphs)
    glyphs[order[gid]].draw(pen)
    return scaled(pen.value, 1.0 / tt["head"].unitsPerEm), order[gid]


def scaled(value, s):
    return [(op, [(x * s, y * s) for x, y in args]) for op, args in value]


def program_glyph(kind, data, gid):
    """(outline in em, glyph name, cmap of the program or {}) of glyph gid."""
    if kind == "cff":
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
        outline, name = cff_outline(cff, gid, True)
        return outline, name, {}
    tt = TTFont(io.BytesIO(data))
    if "CFF " in tt:
        outline, name = cff_outline(tt["CFF "].cff, gid, True)
    else:
        outline, name = tt_outline(tt, gid)
    cmap = (tt.getBestCmap() or {}) if "cmap" in tt else {}
    return outline, name, cmap


def same_outline(a, b, tolerance=0.003):
    if a is None or b is None or len(a) != len(b):
        return False
    for (op1, p1), (op2, p2) in zip(a, b):
        if op1 != op2 or len(p1) != len(p2):
            return False
        for (x1, y1), (x2, y2) in zip(p1, p2):
            if abs(x1 - x2) > tolerance or abs(y1 - y2) > tolerance:
                return False
    return True


def extent(outline):
    ys = [y for _, pts in outline or [] for _, y in pts]
    return (max(ys) - min(ys)) if ys else 0.0


def installed_outline(path, index, c):
    tt = TTFont(path, fontNumber=index, lazy=True)
    cmap = tt.getBestCmap() or {}
    if ord(c) not in cmap:
        return None
    gid = tt.getGlyphID(cmap[ord(c)])
    if "CFF " in tt:
        return cff_outline(tt["CFF "].cff, gid)[0]
    return tt_outline(tt, gid)[0]


def check_glyph(fonts, font_name, glyph, c):
    """None when the glyph drawn for c is c's, else why not."""
    candidates = fonts.dicts(font_name) or fonts.dicts(untagged(font_name))
    if not candidates:
        return "drawn in %s, a font the page's resources do not hold" % font_name
    reasons = []
    for font in candidates:
        why = check_glyph_in(fonts, font, font_name, glyph, c)
        if why is None:
            return None
        reasons.append(why)
    return "; ".join(reasons)


def check_glyph_in(fonts, font, font_name, glyph, c):
    subtype = str(font.get("/Subtype"))
    if subtype == "/Type3":
        # mutool names a Type 3 glyph by its code.
        code = int(glyph) if glyph.isdigit() else -1
        name = None
        enc = font.get("/Encoding")
        if isinstance(enc, pikepdf.Dictionary) and "/Differences" in enc:
            at = 0
            for item in enc.Differences:
                if isinstance(item, int):
                    at = int(item)
                else:
                    if at == code:
                        name = str(item)[1:]
                    at += 1
        if name is None or "/" + name not in font.CharProcs:
            return "code %d of Type 3 font %s has no glyph procedure" % (code, font_name)
        return None if reads_as(name, c) else "drawn with Type 3 glyph /%s of %s" % (name, font_name)
    if not glyph.isdigit():
        if glyph == ".notdef":
            return "drawn with .notdef of %s" % font_name
        return None if reads_as(glyph, c) else "drawn with glyph /%s of %s" % (glyph, font_name)
    gid = int(glyph)
    if gid == 0:
        return "drawn with glyph 0 (.notdef) of %s" % font_name
    kind, data = program_of(font)
    if kind is None:
        return "glyph %d of %s, a font without an embedded program" % (gid, font_name)
    try:
        outline, name, cmap = program_glyph(kind, data, gid)
    except Exception as e:  # a program fontTools cannot read
        return "glyph %d of %s: fontTools cannot read the program (%s)" % (gid, font_name, e)
    if outline is None:
        return "glyph %d of %s is beyond its glyphs" % (gid, font_name)
    if ord(c) in cmap:
        mapped = cmap[ord(c)]
        if name == mapped:
            return None
        return "drawn with glyph %d (%s) of %s, whose cmap gives %s %s" % (gid, name, font_name, uplus(c), mapped)
    if name and not re.match(r"^(glyph|cid|gid)\d+$", name) and name != ".notdef":
        return None if reads_as(name, c) else "drawn with glyph %d (/%s) of %s" % (gid, name, font_name)
    if name == ".notdef":
        return "drawn with .notdef of %s" % font_name
    # A glyph without a name: the same outline as the character's in an
    # installed face of the font's name.
    wanted = squash(untagged(font_name))
    tried = []
    for path, index, ps, families in fonts.faces():
        if not (squash(ps) == wanted or any(wanted.startswith(squash(f)) for f in families if f)):
            continue
        try:
            theirs = installed_outline(path, index, c)
        except Exception:
            continue
        if theirs is None:
            continue
        if same_outline(outline, theirs):
            return None
        ratio = extent(outline) / extent(theirs) if extent(theirs) else 0
        tried.append("%s%s" % (os.path.basename(path),
                               " (drawn at %.3f of its size)" % ratio if abs(ratio - 1) > 0.01 and ratio else ""))
    if not tried:
        return "glyph %d of %s has no name and no cmap, and no installed face of the name shows %s" % (
            gid, font_name, uplus(c))
    return "glyph %d of %s is not %s of %s" % (gid, font_name, uplus(c), ", ".join(tried))


def faces_showing(c):
    """Installed TrueType and OpenType faces fontconfig says show c."""
    rc, out, _ = run(["fc-list", "--format", "%{file}\n", ":charset=%x" % ord(c)])
    return [f for f in out.splitlines() if f.lower().endswith((".ttf", ".otf", ".ttc"))] if rc == 0 else []


# ---------------------------------------------------------------------------

def check_job(label, pdf, line, typed, missing, size):
    results = []

    def report(what, why=None):
        results.append(("ok %s %s" % (label, what)) if why is None else ("fail %s %s: %s" % (label, what, why)))

    rc, out, err = run(["qpdf", "--check", pdf])
    report("qpdf", None if rc == 0 and "No syntax or stream encoding errors" in out
           else "exit %d: %s" % (rc, (out + err).strip().splitlines()[-1:] or ""))
    try:
        chars = [r for r in stext_chars(pdf) if not r[0].isspace()]
        glyphs = trace_glyphs(pdf)
        fonts = Fonts(pdf)
        with tempfile.TemporaryDirectory() as folder:
            image = render(pdf, folder)
    except Exception as e:
        report("page", str(e))
        return results

    # The page reads: the typed characters (those reported missing may have
    # left something or nothing), then the line.
    expected = [c for c in typed if not c.isspace()]
    tail = [c for c in line if not c.isspace()]
    page = [r[0] for r in chars]
    if page[len(page) - len(tail):] != tail:
        report("line", "the page reads '%s', not ending in '%s'" % ("".join(page), line))
        return results
    typed_part = chars[:len(chars) - len(tail)]
    at = 0
    placed = []  # (typed index in expected, stext record or None)
    for i, c in enumerate(expected):
        following = expected[i + 1] if i + 1 < len(expected) else (tail[0] if tail else None)
        if c in missing:
            # Something stands for it unless the next expected character is next.
            if at < len(typed_part) and typed_part[at][0] != following:
                placed.append((i, typed_part[at]))
                at += 1
            else:
                placed.append((i, None))
            continue
        if at < len(typed_part) and typed_part[at][0] == c:
            placed.append((i, typed_part[at]))
            at += 1
        else:
            placed.append((i, None))
    if at != len(typed_part):
        report("line", "the typed part reads '%s' where '%s' was typed" % (
            "".join(r[0] for r in typed_part), typed))

    em = float(size)
    for i, record in placed:
        c = expected[i]
        what = describe(c)
        nxt = chars[chars.index(record) + 1] if record is not None and chars.index(record) + 1 < len(chars) else None
        if record is not None:
            left = record[1]
            right = max(record[2], nxt[1] if nxt else record[2])
            inset = 0.5
            baseline = record[6]
            dark, height = ink(image, left + inset, right - inset, baseline - 1.05 * em, baseline + 0.4 * em)
        if c in missing:
            shows = faces_showing(c)
            if shows:
                report(what, "reported missing, yet the installed %s shows it" % os.path.basename(shows[0]))
            elif record is not None and dark > 0:
                report(what, "reported missing, yet drawn as '%s' with ink %.1f pt tall" % (record[0], height))
            else:
                report(what)
            continue
        if record is None:
            report(what, "not on the page (the typed part reads '%s')" % "".join(r[0] for r in typed_part))
            continue
        why = None
        letter = unicodedata.category(c)[0] in "LN"
        if dark < 6:
            why = "no ink in its cell %.1f-%.1f (%d dark pixels)" % (left, right, dark)
        elif letter and height < 0.35 * em:
            why = "ink only %.1f pt tall at %s pt" % (height, size)
        drawn = [g for g in glyphs if g[1] == c and abs(g[3] - record[5]) < 0.05]
        if not drawn:
            glyph_why = "mutool's trace has no glyph for it at x %.2f" % record[5]
        else:
            glyph_why = check_glyph(fonts, drawn[0][0], drawn[0][2], c)
        why = "; ".join(w for w in (why, glyph_why) if w) or None
        report(what, why)

    # Each typed space leaves a gap between its neighbours.
    for k, c in enumerate(typed):
        if not c.isspace() or k == 0:
            continue
        before = sum(1 for x in typed[:k] if not x.isspace()) - 1
        prev = dict(placed).get(before)
        if prev is None:
            continue
        index = chars.index(prev)
        if index + 1 >= len(chars):
            continue
        gap = chars[index + 1][1] - prev[2]
        report("space after %s" % describe(typed[k - 1]),
               None if gap >= 0.15 * em else "a gap of %.2f pt at %s pt" % (gap, size))

    rc, text, err = run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"])
    text = "".join(ch for ch in text if not ch.isspace())
    pattern = "".join(".{0,2}?" if c in missing else re.escape(c) for c in expected) + re.escape("".join(tail))
    report("text", None if rc == 0 and re.fullmatch(pattern, text)
           else "pdftotext reads '%s' where '%s' was typed before '%s'" % (text, typed, line))
    return results


def main():
    for job in open(sys.argv[1], encoding="utf-8").read().splitlines():
        if not job.strip():
            continue
        label, pdf, line, typed, missing, size = job.split("\t")
        gone = {chr(int(w[2:], 16)) for w in missing.split() if w.startswith("U+")}
        for result in check_job(label, pdf, line, typed, gone, size):
            print(result)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
