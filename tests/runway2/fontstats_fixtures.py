#!/usr/bin/python3
"""Documents for the font statistics, made with reportlab, and the body-size
oracle of the corpus check.

Usage: fontstats_fixtures.py <kind> <out.pdf>
       fontstats_fixtures.py oracle <pdf> [<password>]

The oracle removes the annotations (pikepdf), then prints
"held=<0|1> words=<n> size=<s> chars=<n> total=<n>": words from `pdftotext -raw`; held
when there are at least 20 and pdffonts lists no embedded font without
ToUnicode whose encoding is Builtin or whose type is CID or Type 3; size the
font size (rounded to 0.1) that sets most non-blank characters of
`mutool draw -F stext` inside the page (the CropBox), with their count, and
the count of all such characters.
Exit 3 when the file cannot be read.

Kinds:
  story   two pages: a 24-point Helvetica-Bold headline in red on each, 10-point
          Times-Roman body lines 12 points apart (ratio 1.2), a few words of
          10-point Times-Bold, and one line of 8-point Courier.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def story(out):
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=(612, 792))
    for page in range(2):
        c.setFillColor(Color(1, 0, 0))
        c.setFont("Helvetica-Bold", 24)
        c.drawString(72, 740, "Headline of page %d" % (page + 1))
        c.setFillColor(Color(0, 0, 0))
        y = 700
        for line in range(30):
            c.setFont("Times-Roman", 10)
            c.drawString(72, y, "body text of line %d set in the regular face" % line)
            y -= 12
        c.setFont("Times-Bold", 10)
        c.drawString(72, y, "Bold words")
        c.setFont("Courier", 8)
        c.drawString(72, y - 30, "code sample")
        c.showPage()
    c.save()


def fonts_held(path, password):
    cmd = ["pdffonts"] + (["-upw", password] if password else []) + [path]
    lines = subprocess.run(cmd, capture_output=True, timeout=300).stdout.decode("utf-8", "replace").splitlines()
    if len(lines) < 2:
        return True
    spans = [m.span() for m in re.finditer(r"-+", lines[1])]
    for line in lines[2:]:
        cols = [line[a : (b if k + 1 < len(spans) else None)].strip() for k, (a, b) in enumerate(spans)]
        if len(cols) < 7:
            continue
        ftype, enc, emb, uni = cols[1], cols[2], cols[3], cols[5]
        if emb == "yes" and uni == "no" and (enc == "Builtin" or ftype.startswith("CID") or ftype == "Type 3"):
            return False
    return True


def stext_sizes(path):
    r = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", path], capture_output=True, timeout=600)
    counts = collections.Counter()
    # Control characters that XML refuses are dropped before parsing.
    text = re.sub(rb"&#x([0-8bcef]|1[0-9a-f]);", b"", r.stdout)
    for page in ElementTree.fromstring(text).iter("page"):
        width, height = float(page.get("width")), float(page.get("height"))
        for font in page.iter("font"):
            size = round(float(font.get("size")), 1)
            for char in font.iter("char"):
                x, y = float(char.get("x")), float(char.get("y"))
                if char.get("c", " ").strip() and 0 <= x <= width and 0 <= y <= height:
                    counts[size] += 1
    return counts


def oracle(path, password=""):
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "a.pdf")
        try:
            import pikepdf

            with pikepdf.open(path, password=password) as pdf:
                for page in pdf.pages:
                    if "/Annots" in page.obj:
                        del page.obj["/Annots"]
                pdf.save(stripped)
        except Exception:
            sys.exit(3)
        r = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", stripped, "-"], capture_output=True, timeout=600)
        words = len(r.stdout.decode("utf-8", "replace").split())
        held = r.returncode == 0 and words >= 20 and fonts_held(path, password)
        try:
            counts = stext_sizes(stripped)
        except Exception:
            counts = collections.Counter()
    size, chars = max(counts.items(), key=lambda kv: (kv[1], -kv[0])) if counts else (0.0, 0)
    total = sum(counts.values())
    print("held=%d words=%d size=%.1f chars=%d total=%d" % (held, words, size, chars, total))


KINDS = {"story": story}

if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "oracle":
        oracle(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] in KINDS:
        KINDS[sys.argv[1]](sys.argv[2])
    else:
        sys.exit(__doc__)
