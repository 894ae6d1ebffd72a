"""Checks the text-decoration tool scenarios' saved files (decor_fixtures.py's
page edited by quarntool). Usage: decor_check.py <dir> <input.pdf>; prints one
"FAIL <scenario>: <why>" line per fault, nothing when all is well."""
import os
import subprocess
import sys

import pikepdf
from PIL import Image


def text(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout


def render(path, dpi, stem):
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile", path, stem], check=True)
    return Image.open(stem + ".png").convert("RGB")


def darkest(image, dpi, x0, x1, y):
    s = dpi / 72.0
    row = int(round((300 - y) * s))
    return min(sum(image.getpixel((int(x * s), row))) / 3 for x in range(int(x0) + 1, int(x1) - 1))


def qpdf_ok(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0


def marks(path):
    pdf = pikepdf.open(path)
    found = []
    for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
        if str(op) == "DP" and str(operands[0]) == "/OlkTDD":
            found.append(operands[1])
    return found


def main():
    d, source = sys.argv[1], sys.argv[2]
    f = lambda name: os.path.join(d, name)
    fails = []

    def need(ok, scenario, why):
        if not ok:
            fails.append("FAIL %s: %s" % (scenario, why))

    words = text(source).split()
    # Underline on "jumps", strike-through on "lazy".
    need(qpdf_ok(f("a.pdf")), "decorate", "qpdf --check")
    need(text(f("a.pdf")).split() == words, "decorate", "words differ: " + text(f("a.pdf")))
    img = render(f("a.pdf"), 150, f("a"))
    need(darkest(img, 150, 151, 182, 249.1) < 100, "decorate", "no dark row under jumps")
    need(darkest(img, 150, 57, 75, 238) < 100, "decorate", "no dark row through lazy")
    kinds = [set(str(k) for k in m.keys()) for m in marks(f("a2.pdf"))]
    need({"/TDUnder"} in kinds and {"/TDStrike"} in kinds, "decorate", "reopened decorations lost: %s" % kinds)
    # Drawn underline detected: kept drawn, and as a decoration.
    img = render(f("b.pdf"), 150, f("b"))
    need(darkest(img, 150, 97, 126, 248.5) < 100, "detect", "the drawn underline is gone")
    need(any("/TDUnder" in m.keys() for m in marks(f("b.pdf"))), "detect", "no underline decoration written")
    # A label that would close its string.
    need(qpdf_ok(f("c.pdf")), "label", "qpdf --check")
    labels = [str(m.TDStrike.get("/l")) for m in marks(f("c.pdf")) if "/TDStrike" in m.keys()]
    need(labels == ["a)b\\c"], "label", "labels %r" % labels)
    # Redaction.
    need("jumps" not in text(f("d.pdf")), "redact", "the word is still found")
    img = render(f("d.pdf"), 150, f("d"))
    need(darkest(img, 150, 152, 165, 254) < 100, "redact", "no bar over the word")
    # An explicit colour survives a second save through the uid.
    img = render(f("e2.pdf"), 150, f("e2"))
    s = 150 / 72.0
    px = img.getpixel((int(135 * s), int(round((300 - 249.1) * s))))
    need(px[0] > 180 and px[1] < 90 and px[2] < 90, "colour", "underline of fox not red: %r" % (px,))
    # One undo per group gives the unedited page back.
    base_text, base = text(f("base.pdf")), render(f("base.pdf"), 72, f("base"))
    for name in ("a-undo", "c-undo", "d-undo", "e-undo"):
        need(text(f(name + ".pdf")) == base_text, name, "text differs")
        img = render(f(name + ".pdf"), 72, f(name))
        diff = sum(1 for a, b in zip(img.getdata(), base.getdata()) if max(abs(x - y) for x, y in zip(a, b)) > 40)
        need(diff == 0, name, "%d pixels differ" % diff)
    for line in fails:
        print(line)


if __name__ == "__main__":
    main()
