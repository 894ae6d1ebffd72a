#!/usr/bin/python3
"""Fixtures of the object-editing tests.

pattern <dir>: writes <dir>/pattern-input.pdf (paths filled with tiling
patterns) and <dir>/pattern-expected.pdf (two of them moved, cells with
them); prints the edit script.

appearance <dir>: as make, for the border and opacity scenarios (an
expected page may name graphics-state dictionaries).

make <dir>: writes <dir>/input.pdf, a page holding a filled rectangle, an
overlapping square, a stroked line, an image XObject and a Helvetica text
line, and for every scenario <dir>/expected-<name>.pdf, the page with the
edit written by hand as plain content; prints one line per scenario:
<name>\t<script lines joined by ';'>.

diff <a.pdf> <b.pdf> [options]: renders page 1 of both with pdftoppm (72 dpi)
and prints the share of pixels whose colour differs by more than 10% in some
channel (1 when the sizes differ or a render fails).

white <a.pdf> [options]: the share of page 1's pixels off white by more than
10% in some channel (1 when the render fails).

Options: --dpi <n>, --password <p> (the user password of both files),
--hide-annotations; they apply to the measure they follow.

Several measures may follow one another in one run, e.g.
    diff <a.pdf> <b.pdf> --dpi 50 white <c.pdf> --dpi 50 --hide-annotations
printing one line each, in order; a file drawn with the same options for
two measures is drawn once.
"""
import os
import subprocess
import sys
import tempfile

RECT = "1 0 0 rg 20 20 120 60 re f\n"
SQUARE = "0 0 1 rg 100 50 60 60 re f\n"
LINE = "0 0.5 0 RG 4 w 20 250 m 280 250 l S\n"
IMAGE = "q 40 0 0 40 200 150 cm /Im1 Do Q\n"
TEXT = "0 g BT /F1 18 Tf 20 180 Td (Hello) Tj ET\n"


def ellipse(l, b, r, t):
    cx, cy = (l + r) / 2, (b + t) / 2
    kx, ky = (r - cx) / 1.8, (t - cy) / 1.8
    return (f"{cx} {t} m {cx + kx} {t} {r} {cy + ky} {r} {cy} c "
            f"{r} {cy - ky} {cx + kx} {b} {cx} {b} c "
            f"{cx - kx} {b} {l} {cy - ky} {l} {cy} c "
            f"{l} {cy + ky} {cx - kx} {t} {cx} {t} c h\n")


# name, script, expected content (None: the input itself)
SCENARIOS = [
    ("move-rect", "select 0;move 10 20", "1 0 0 rg 30 40 120 60 re f\n" + SQUARE + LINE + IMAGE + TEXT),
    ("rotate-rect", "select 0;transform 0 1 -1 0 130 -30",
     "1 0 0 rg 50 -10 60 120 re f\n" + SQUARE + LINE + IMAGE + TEXT),
    ("move-image", "select 3;move 30 -40", RECT + SQUARE + LINE + "q 40 0 0 40 230 110 cm /Im1 Do Q\n" + TEXT),
    ("scale-text", "select 4;transform 2 0 0 2 -20 -180",
     RECT + SQUARE + LINE + IMAGE + "0 g BT /F1 36 Tf 20 180 Td (Hello) Tj ET\n"),
    ("delete", "select 1;delete", RECT + LINE + IMAGE + TEXT),
    ("remove-in-rect", "remove-in-rects 190 140 250 200", RECT + SQUARE + LINE + TEXT),
    ("forward", "select 0;forward", SQUARE + RECT + LINE + IMAGE + TEXT),
    ("backward", "select 1;backward", SQUARE + RECT + LINE + IMAGE + TEXT),
    ("recolour", "select 0;fill rgb:0,1,0", "0 1 0 rg 20 20 120 60 re f\n" + SQUARE + LINE + IMAGE + TEXT),
    ("line-width", "select 2;line-width 10",
     RECT + SQUARE + "0 0.5 0 RG 10 w 20 250 m 280 250 l S\n" + IMAGE + TEXT),
    ("draw-rect", "draw-rect 200 20 280 80 fill=rgb:1,1,0",
     RECT + SQUARE + LINE + IMAGE + TEXT + "1 1 0 rg 200 20 m 200 80 l 280 80 l 280 20 l h f*\n"),
    ("draw-ellipse", "draw-ellipse 30 100 130 160 stroke=rgb:0,0,0 width=2",
     RECT + SQUARE + LINE + IMAGE + TEXT + "0 0 0 RG 2 w " + ellipse(30, 100, 130, 160) + "S\n"),
    ("draw-line", "draw-line 20 290 280 290 stroke=rgb:1,0,0 width=3",
     RECT + SQUARE + LINE + IMAGE + TEXT + "1 0 0 RG 3 w 0 J 20 290 m 280 290 l S\n"),
    ("draw-polygon", "draw-polygon 200 200 280 200 240 280 closed fill=rgb:0,1,1",
     RECT + SQUARE + LINE + IMAGE + TEXT + "0 1 1 rg 200 200 m 280 200 l 240 280 l h f*\n"),
]


def page_pdf(content, path, ext_gstates=None):
    import pikepdf
    pdf = pikepdf.new()
    image = pikepdf.Stream(pdf, bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]))
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width = 2
    image.Height = 2
    image.ColorSpace = pikepdf.Name.DeviceRGB
    image.BitsPerComponent = 8
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
                              Encoding=pikepdf.Name.WinAnsiEncoding)
    resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(font)),
                                   XObject=pikepdf.Dictionary(Im1=pdf.make_indirect(image)))
    if ext_gstates:
        resources.ExtGState = pikepdf.Dictionary({"/" + k: pikepdf.Dictionary(v) for k, v in ext_gstates.items()})
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 300], Resources=resources,
                              Contents=pdf.make_stream(content.encode("ascii")))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


# Tiling-pattern fills: A and C paint with P1 (Matrix [1 0 0 1 3 4]), B with
# P2 (no Matrix); A and B are moved, so their cells move with them while C's
# stay (P1 is shared). The expected page writes the moved patterns by hand.
PATTERN_SCRIPT = "select 0 1;move 37 23"
PATTERN_INPUT = ("/Pattern cs /P1 scn 30 30 100 80 re f\n/Pattern cs /P2 scn 150 30 100 80 re f\n"
                 "/Pattern cs /P1 scn 30 160 100 80 re f\n")
PATTERN_EXPECTED = ("/Pattern cs /P1m scn 67 53 100 80 re f\n/Pattern cs /P2m scn 187 53 100 80 re f\n"
                    "/Pattern cs /P1 scn 30 160 100 80 re f\n")


def pattern_pdf(content, path):
    import pikepdf
    pdf = pikepdf.new()

    def tiling(matrix):
        cell = pikepdf.Stream(pdf, b"0 0 0.6 rg 0 0 10 10 re f 1 0 0 rg 10 10 6 6 re f")
        cell.PatternType = 1
        cell.PaintType = 1
        cell.TilingType = 1
        cell.BBox = [0, 0, 20, 20]
        cell.XStep = 20
        cell.YStep = 20
        cell.Resources = pikepdf.Dictionary()
        if matrix:
            cell.Matrix = matrix
        return pdf.make_indirect(cell)

    patterns = pikepdf.Dictionary(P1=tiling([1, 0, 0, 1, 3, 4]), P2=tiling(None),
                                  P1m=tiling([1, 0, 0, 1, 40, 27]), P2m=tiling([1, 0, 0, 1, 37, 23]))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 300],
                              Resources=pikepdf.Dictionary(Pattern=patterns),
                              Contents=pdf.make_stream(content.encode("ascii")))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def make_pattern(folder):
    pattern_pdf(PATTERN_INPUT, os.path.join(folder, "pattern-input.pdf"))
    pattern_pdf(PATTERN_EXPECTED, os.path.join(folder, "pattern-expected.pdf"))
    print(PATTERN_SCRIPT)


# Appearance edits: name, script, expected content, graphics states of the
# expected page (a border of width 3 around the rectangle, drawn before the
# square that overlaps it; the rectangle at half opacity).
APPEARANCE = [
    ("border", "select 0;border 3",
     RECT + "q 0 G 3 w 18.5 18.5 123 63 re S Q\n" + SQUARE + LINE + IMAGE + TEXT, None),
    ("opacity", "select 0;opacity 0.5",
     "q /GS1 gs " + RECT + "Q\n" + SQUARE + LINE + IMAGE + TEXT, {"GS1": {"/ca": 0.5, "/CA": 0.5}}),
]


def make_appearance(folder):
    page_pdf(RECT + SQUARE + LINE + IMAGE + TEXT, os.path.join(folder, "input.pdf"))
    for name, script, content, states in APPEARANCE:
        page_pdf(content, os.path.join(folder, "expected-" + name + ".pdf"), states)
        print(name + "\t" + script)


def make(folder):
    page_pdf(RECT + SQUARE + LINE + IMAGE + TEXT, os.path.join(folder, "input.pdf"))
    for name, script, content in SCENARIOS:
        page_pdf(content, os.path.join(folder, "expected-" + name + ".pdf"))
        print(name + "\t" + script)


def render(path, folder, stem, options):
    """Page 1 drawn by pdftoppm as rows of RGB bytes (h, w, 3); None when it cannot be drawn."""
    import numpy as np
    prefix = os.path.join(folder, stem)
    command = ["pdftoppm", "-r", str(options.get("dpi", 72)), "-f", "1", "-l", "1"]
    if options.get("password"):
        command += ["-upw", options["password"]]
    if options.get("hide"):
        command.append("-hide-annotations")
    if subprocess.run(command + [path, prefix],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    files = [f for f in os.listdir(folder) if f.startswith(stem + "-") and f.endswith(".ppm")]
    if not files:
        return None
    with open(os.path.join(folder, files[0]), "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    # The rows are the file's last bytes: the first of them may look like white space.
    if len(data) < width * height * 3:
        return None
    return np.frombuffer(data, dtype=np.uint8, offset=len(data) - width * height * 3).reshape(height, width, 3)


class Drawings:
    """Page 1 of each file drawn once for each set of options."""

    def __init__(self, folder):
        self.folder = folder
        self.drawn = {}

    def get(self, path, options):
        key = (path, tuple(sorted(options.items())))
        if key not in self.drawn:
            self.drawn[key] = render(path, self.folder, "r%d" % len(self.drawn), options)
        return self.drawn[key]


# Channel values are whole numbers: "differs by more than 25.5" is > 25 and
# "below 229.5" is < 230.
def diff(a, b, options, drawings):
    import numpy as np
    pa, pb = drawings.get(a, options), drawings.get(b, options)
    if pa is None or pb is None or pa.shape != pb.shape:
        return 1.0
    d = np.maximum(pa, pb) - np.minimum(pa, pb)
    off = np.count_nonzero((d[:, :, 0] > 25) | (d[:, :, 1] > 25) | (d[:, :, 2] > 25))
    return off / (pa.shape[0] * pa.shape[1])


def white(a, options, drawings):
    import numpy as np
    pixels = drawings.get(a, options)
    if pixels is None:
        return 1.0
    off = np.count_nonzero((pixels[:, :, 0] < 230) | (pixels[:, :, 1] < 230) | (pixels[:, :, 2] < 230))
    return off / (pixels.shape[0] * pixels.shape[1])


MEASURES = {"diff": 2, "white": 1}


def measures_of(args):
    """[(name, files, options)] of a run of measures; exits on a usage error."""
    measures = []
    i = 0
    while i < len(args):
        name = args[i]
        count = MEASURES.get(name)
        if count is None or i + 1 + count > len(args):
            sys.exit("edit_fixtures.py: expected diff <a.pdf> <b.pdf> or white <a.pdf> at " + " ".join(args[i:]))
        files = args[i + 1:i + 1 + count]
        i += 1 + count
        options = {}
        while i < len(args) and args[i] not in MEASURES:
            if args[i] == "--dpi" and i + 1 < len(args):
                options["dpi"] = int(args[i + 1])
                i += 2
            elif args[i] == "--password" and i + 1 < len(args):
                options["password"] = args[i + 1]
                i += 2
            elif args[i] == "--hide-annotations":
                options["hide"] = True
                i += 1
            else:
                sys.exit("unknown option " + args[i])
        measures.append((name, files, options))
    return measures


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "appearance":
        make_appearance(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "pattern":
        make_pattern(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] in MEASURES:
        runs = measures_of(sys.argv[1:])
        with tempfile.TemporaryDirectory() as folder:
            drawings = Drawings(folder)
            for name, files, options in runs:
                share = diff(*files, options, drawings) if name == "diff" else white(*files, options, drawings)
                print("%.6f" % share)
    else:
        sys.exit("usage: edit_fixtures.py make <dir> | appearance <dir> | pattern <dir> | "
                 "{diff <a.pdf> <b.pdf> | white <a.pdf>} [options] ...")
