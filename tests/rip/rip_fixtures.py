#!/usr/bin/python3
"""Writes the renderer's test pages into a folder: python3 rip_fixtures.py <folder>.

Path pages (path-*.pdf) are what the renderer draws today: fills at fractional
positions, f and f* stars and rings, curves, clips, hairlines, rotation, crop
boxes and wide strokes with caps, joins and dashes. The case pages (case-*.pdf) show one behaviour each.
"""
import math
import os
import sys

import pikepdf


def page_pdf(path, content, media=(0, 0, 200, 200), crop=None, rotate=None, resources=None):
    pdf = pikepdf.new()
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=list(media),
                              Contents=pdf.make_stream(content.encode("latin-1")))
    if crop:
        page.CropBox = list(crop)
    if rotate is not None:
        page.Rotate = rotate
    if resources:
        page.Resources = resources(pdf)
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def star(cx, cy, r, points=5):
    pts = []
    for i in range(points):
        a = math.pi / 2 + i * 4 * math.pi / points
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    s = "%.3f %.3f m " % pts[0]
    s += " ".join("%.3f %.3f l" % p for p in pts[1:])
    return s + " h"


def circle(cx, cy, r, clockwise=False):
    k = 0.5523 * r
    if not clockwise:
        return ("%f %f m %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c h" %
                (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                 cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))
    return ("%f %f m %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c %f %f %f %f %f %f c h" %
            (cx + r, cy, cx + r, cy - k, cx + k, cy - r, cx, cy - r, cx - k, cy - r, cx - r, cy - k, cx - r, cy,
             cx - r, cy + k, cx - k, cy + r, cx, cy + r, cx + k, cy + r, cx + r, cy + k, cx + r, cy))


def ellipse_rotated(cx, cy, rx, ry, degrees, paint):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return "q %f %f %f %f %f %f cm %s %s Q" % (c * rx, s * rx, -s * ry, c * ry, cx, cy, circle(0, 0, 1), paint)


BODY = "1 0 0 rg 20 20 60 60 re f 0 0 1 rg 100 30 m 180 40 l 140 150 l h f 0 G 0 w 30 120 m 60 190 120 100 90 170 c S"

PATH_PAGES = {
    "fractional": "0.8 0.1 0.1 rg 10.25 10.5 20.5 30.25 re f 0.1 0.5 0.2 rg 40.6 10.3 m 70.4 12.7 l 55.5 48.9 l h f "
                  "0 0 0.7 rg 90.33 60.66 m 150.5 61.1 l 149.9 120.2 l 91.2 119.75 l h f",
    "star-nonzero": "0 0 0.6 rg %s f" % star(100, 100, 80),
    "star-evenodd": "0.6 0 0 rg %s f*" % star(100, 100, 80),
    "rings": "0 0.4 0 rg %s %s f 0.4 0 0.4 rg %s %s f*" % (circle(60, 100, 45), circle(60, 100, 25, True),
                                                          circle(150, 100, 40), circle(150, 100, 20)),
    "curves": "0.2 0.2 0.8 rg %s 0.9 0.5 0 rg 20 20 m 60 180 140 -40 180 150 c 180 20 l h f" %
              ellipse_rotated(100, 100, 70, 30, 35, "f"),
    "clip-nested": "q 20 20 160 160 re W n q %s W n 0 0.5 0.9 rg 0 0 200 200 re f Q 0.9 0.2 0.2 rg 0 0 100 50 re f Q" %
                   circle(100, 100, 70),
    "clip-evenodd": "q %s %s W* n 0.1 0.6 0.1 rg 0 0 200 200 re f Q" % (circle(100, 100, 80), circle(100, 100, 40)),
    "hairlines": "0 G 0 w 10 10 m 190 10 l S 10 20 m 10 190 l S 20 20 m 190 190 l S 0.5 w 30 10 m 190 120 l S "
                 "1 0 0 RG 0 w 40 180 m 190 30 l S 0.5 w 100 20 m 100 180 l S",
    "rotate-90": BODY,
    "rotate-180": BODY,
    "rotate-270": BODY,
    "crop-inside": BODY,
    "odd-size": "0.3 0.3 0.3 rg 0 0 300.4 200.7 re f 1 1 0 rg 5.5 5.5 289.4 189.7 re f 0 0 1 rg %s f" %
                circle(150.2, 100.35, 60),
    "fills-rgb-gray-cmyk": "0.25 g 10 10 50 180 re f 0.2 0.8 0.4 rg 70 10 50 180 re f 0.1 0.7 0.2 0.1 k "
                           "130 10 60 180 re f",
    # Wide strokes: each cap and join, dashes with a phase, round-capped dots
    # and a small miter limit.
    "stroke-caps": "0.1 0.2 0.7 RG 14 w 0 J 30 160 m 170 160 l S 1 J 30 115 m 170 115 l S 2 J 30 70 m 170 70 l S "
                   "0.7 0.1 0.1 RG 9 w 1 J 25 20 m 90 45 l S 2 J 110 20 m 175 45 l S",
    "stroke-joins": "0 0.4 0 RG 12 w 0 j 20 150 m 60 185 l 100 150 l 140 185 l 180 150 l S "
                    "1 j 20 95 m 60 130 l 100 95 l 140 130 l 180 95 l S "
                    "2 j 20 40 m 60 75 l 100 40 l 140 75 l 180 40 l S "
                    "0.5 0.2 0.6 RG 6 w 0 j 30 12 m 170 12 l 170 20 l h S",
    "stroke-squares": "0 0 0 RG 10 w 0 j 25 25 60 60 re S 1 j 115 25 60 60 re S 2 j 25 115 60 60 re S "
                      "0.8 0.4 0 RG 4 w 0 j 130 120 m 150 180 l 170 120 l h S",
    "stroke-dashes": "0 0 0.6 RG 6 w [12 6] 0 d 20 180 m 180 180 l S [12 6] 7 d 20 165 m 180 165 l S "
                     "0.6 0 0 RG 10 w 2 J [15 10 5 10] 3 d 20 140 m 180 100 l 20 100 m 180 140 l S "
                     "0 0.5 0 RG 4 w 0 J [8] 0 d 20 20 160 60 re S "
                     "0 G 1 w [4 2] 1 d 40 40 m 160 40 l 100 70 l S",
    "stroke-dots": "0 0 0 RG 8 w 1 J [0 16] 0 d 20 170 m 180 170 l S 12 w [0 24] 6 d 20 130 m 180 90 l S "
                   "0.2 0.2 0.8 RG 6 w [0 12] 0 d 100 50 m 140 50 140 10 100 10 c S",
    # Rectangles of height or width 0 enclose nothing: a faint trace of each
    # line (crossing at the grid's points), beside a thin rectangle that does
    # enclose something.
    "no-area": "0.5 g " + " ".join("10 %d 180 0 re f" % y for y in range(20, 181, 20)) + " "
               + " ".join("%d 10 0 180 re f" % x for x in range(20, 181, 20))
               + " q 0.06 0 0 -0.06 0 200 cm 300 3300 3000 0 re f Q 0 0 0.6 rg 15 5 170 0.4 re f",
    "stroke-miter": "0 0 0 RG 10 w 0 j 1.5 M 20 150 m 60 185 l 100 150 l S 30 80 m 60 120 l 90 80 l S "
                    "0.4 0 0.4 RG 4 M 120 80 m 150 120 l 180 80 l S 8 w 10 M 110 150 m 140 185 l 170 150 l S",
    # Single lines stroked under a skewing matrix, the width set under it and
    # before it: drawn as the rectangle the width makes in user space.
    "stroke-skewed": "q 22.4 -11.2 11.2 11.2 32 150 cm 0 G 0.12 w 0 -0.25 m 4 -0.25 l S Q "
                     "0 0 0.6 RG 3 w q 1.4 -0.7 0.7 0.7 30 90 cm 0 0 m 90 0 l S Q "
                     "q 0.5 0.5 -1.5 1 120 20 cm 0.6 0 0 RG 4 w 0 0 m 0 30 l S Q",
}


def write_path_pages(folder):
    for name, content in PATH_PAGES.items():
        kwargs = {}
        if name.startswith("rotate-"):
            kwargs["rotate"] = int(name.split("-")[1])
            kwargs["media"] = (0, 0, 200, 170)
        if name == "crop-inside":
            kwargs["crop"] = (15.3, 12.6, 170.2, 160.9)
        if name == "odd-size":
            kwargs["media"] = (0, 0, 300.4, 200.7)
        page_pdf(os.path.join(folder, "path-%s.pdf" % name), content, **kwargs)


def opacity_resources(pdf):
    return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
        Half=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5, CA=0.5)))


def write_cases(folder):
    f = lambda name: os.path.join(folder, "case-%s.pdf" % name)
    # A page of one gray.
    page_pdf(f("gray128"), "%f g 0 0 200 200 re f" % (128 / 255.0), media=(0, 0, 128, 4))
    page_pdf(f("gray127"), "%f g 0 0 200 200 re f" % (127 / 255.0), media=(0, 0, 16, 4))
    page_pdf(f("gray128b"), "%f g 0 0 200 200 re f" % (128 / 255.0), media=(0, 0, 16, 4))
    # White at half opacity over black.
    page_pdf(f("opacity"), "0 g 0 0 20 20 re f /Half gs 1 g 0 0 20 20 re f", media=(0, 0, 20, 20),
             resources=opacity_resources)
    # A clip with a hole: even-odd ring.
    page_pdf(f("clip-hole"), "q 10 10 180 180 re 80 80 40 40 re W* n 0 g 0 0 200 200 re f Q")
    # One self-crossing subpath as a clip: W* leaves the star's centre out.
    page_pdf(f("clip-star-evenodd"), "q %s W* n 0 g 0 0 200 200 re f Q" % star(100, 100, 80))
    page_pdf(f("clip-star-nonzero"), "q %s W n 0 g 0 0 200 200 re f Q" % star(100, 100, 80))
    # A clip and a wide stroke of one path: the stroke is drawn whole (the clip
    # starts after it), the red fill after it is clipped.
    page_pdf(f("clip-then-stroke"), "10 w 0 G q 50 50 100 100 re W S 1 0 0 rg 0 0 200 200 re f Q")
    # 53 nested clips, each 1 unit inside the one before; after the innermost
    # three end, a fill shows the clip of the 50th.
    nested = "".join("q %d %d %d %d re W n " % (k, k, 200 - 2 * k, 200 - 2 * k) for k in range(1, 54))
    nested += "0 g 0 0 200 200 re f Q Q Q 1 0 0 rg 0 0 200 200 re f " + "Q " * 50
    page_pdf(f("nested-clips"), nested)
    # 60 thin filled bands of nearly one gray (a gradient), and 49 of them.
    bands = lambda n: "".join("%f g 0 %f 200 %f re f " % (0.3 + i * 0.0004, 10 + i * 2.0, 2.0) for i in range(n))
    page_pdf(f("bands-60"), bands(60))
    page_pdf(f("bands-49"), bands(49))
    page_pdf(f("bands-equal"), "".join("0.3 g 0 %f 200 2 re f " % (10 + i * 2.0) for i in range(60)))
    # Dashes and the wide-line hand-off on a 200 x 40 page: a line at y = 20
    # from x = 20 to 180, 6 wide, drawn solid, through a pattern of zeros, with
    # a join or cap outside the ranges, and round dots every 20 units.
    line = "0 G 6 w 20 20 m 180 20 l S"
    page_pdf(f("dash-none"), line, media=(0, 0, 200, 40))
    page_pdf(f("dash-zeros"), "[0 0] 0 d " + line, media=(0, 0, 200, 40))
    page_pdf(f("dash-dots"), "1 J [0 20] 0 d " + line, media=(0, 0, 200, 40))
    page_pdf(f("cap-7"), "7 J " + line, media=(0, 0, 200, 40))
    vee = "0 G 10 w %s 20 10 m 100 30 l 180 10 l S"
    page_pdf(f("join-5"), vee % "5 j", media=(0, 0, 200, 40))
    page_pdf(f("join-2"), vee % "2 j", media=(0, 0, 200, 40))
    # Two subpaths of one dashed path: the pattern restarts at the phase on
    # each, so both rows are inked at the same columns.
    page_pdf(f("dash-subpaths"), "0 G 4 w [10 5] 3 d 17 10 m 180 10 l 20 30 m 183 30 l S", media=(0, 0, 200, 40))
    # A filled and stroked triangle without h: the implicit closing side is
    # not stroked.
    page_pdf(f("implicit-close"), "0.8 g 0 G 8 w 40 40 m 160 40 l 100 160 l B")
    # A dashed line a million units long with one-unit dashes, crossing the
    # page: only the part near the page is walked.
    page_pdf(f("dash-long"), "0 G 2 w [1 1] 0 d -1000000 -1000000 m 1000000 1000000 l S")
    # Two hundred crossings of the page with a pattern far finer than a pixel.
    zigzag = " ".join("%d %d l" % ((200, i) if i % 2 else (0, i)) for i in range(1, 201))
    page_pdf(f("dash-fine"), "0 G 0 w [0.001 0.001] 0 d 0 0 m " + zigzag + " S")
    # A one-unit line on a pixel boundary reaching x = 10000 (anti-aliased) or 10000.5 (beyond
    # the anti-aliased route's range: drawn as a one-pixel line).
    for end in ("10000", "10000.5"):
        page_pdf(f("range-" + end), "0 G 1 w 10 100 m %s 100 l S" % end)
    # A page of many shapes for banding: fills, a hairline, an anti-aliased
    # curve, a thin diagonal and a dashed circle, each crossing many bands.
    page_pdf(f("banding"), "0.2 0.4 0.8 rg %s f 0.9 0.1 0.1 rg 0 0 200 30 re f 0 g 0 w 0 0 m 200 200 l S "
             "0.5 0.1 0.2 RG 1 w 20 210 m 20 290 120 290 120 210 c S 0.8 w 10 290 m 190 213 l S "
             "0 0 0.6 RG 1.2 w [4 3] 0 d %s S [] 0 d "
             # Half-transparent strokes and fills go through groups cut to the band.
             "q /Half gs 0.8 0.2 0 RG 0.1 0.5 0.3 rg 1.4 w 30 40 m 60 140 140 -20 170 120 c h B Q "
             "q 20 20 160 100 re W n 0.3 g %s f Q" % (circle(100, 100, 90), circle(140, 250, 35),
                                                      circle(100, 70, 63)),
             media=(0, 0, 200, 300), resources=opacity_resources)
    # An image 37 samples wide over a page with a path beside it.
    def image_page(pdf):
        image = pikepdf.Stream(pdf, bytes([200, 30, 30]) * (37 * 20))
        image.Type = pikepdf.Name.XObject
        image.Subtype = pikepdf.Name.Image
        image.Width = 37
        image.Height = 20
        image.ColorSpace = pikepdf.Name.DeviceRGB
        image.BitsPerComponent = 8
        return pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im12=image))
    page_pdf(f("image"), "0 0 1 rg 0 0 40 40 re f q 74 0 0 40 100 100 cm /Im12 Do Q", resources=image_page)
    # A page too large for the widest output at high resolutions.
    page_pdf(f("huge-page"), "0 g 0 0 100 100 re f", media=(0, 0, 14400, 14400))
    # Two pages: bands are planned by memory in documents of several pages too.
    two = pikepdf.new()
    for i in range(2):
        content = "0.2 0.4 0.8 rg %s f 0.9 0.1 0.1 rg 0 0 200 30 re f" % circle(100, 100 + 50 * i, 90)
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 300],
                                  Contents=two.make_stream(content.encode("latin-1")))
        two.pages.append(pikepdf.Page(page))
    two.save(f("two-pages"))
    # Text in two families over a filled square (the font family filter).
    def font_resources(pdf):
        font = lambda base: pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                               BaseFont=pikepdf.Name(base))
        return pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font("/Helvetica-Bold"), F2=font("/Courier")))
    page_pdf(f("fonts"), "0 g 10 10 80 80 re f BT /F1 12 Tf 20 150 Td (Hello) Tj ET "
             "BT /F2 12 Tf 20 120 Td (World) Tj ET", resources=font_resources)
    # Images with inverting Decode arrays: 8-bit RGB (green inverted only)
    # and 1-bit gray.
    def decode_images(pdf):
        rgb = pikepdf.Stream(pdf, bytes([10, 20, 30, 40, 50, 60]))
        rgb.Type = pikepdf.Name.XObject
        rgb.Subtype = pikepdf.Name.Image
        rgb.Width, rgb.Height, rgb.BitsPerComponent = 2, 1, 8
        rgb.ColorSpace = pikepdf.Name.DeviceRGB
        rgb.Decode = [0, 1, 1, 0, 0, 1]
        bits = pikepdf.Stream(pdf, bytes([0xF0, 0x0F]))
        bits.Type = pikepdf.Name.XObject
        bits.Subtype = pikepdf.Name.Image
        bits.Width, bits.Height, bits.BitsPerComponent = 8, 2, 1
        bits.ColorSpace = pikepdf.Name.DeviceGray
        bits.Decode = [1, 0]
        return pikepdf.Dictionary(XObject=pikepdf.Dictionary(Rgb=rgb, Bits=bits))
    page_pdf(f("decode"), "q 20 0 0 10 10 10 cm /Rgb Do Q q 20 0 0 10 10 50 cm /Bits Do Q",
             resources=decode_images)
    # An annotation whose appearance is a form: a blue square in its box with
    # a half-opaque red bar from the form's own resources.
    ap = pikepdf.new()
    form = ap.make_stream(b"0 0 1 rg 0 0 30 20 re f /Half gs 1 0 0 rg 0 0 10 20 re f")
    form.Type = pikepdf.Name.XObject
    form.Subtype = pikepdf.Name.Form
    form.BBox = [0, 0, 30, 20]
    form.Resources = opacity_resources(ap)
    annot = ap.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                Rect=[50, 50, 80, 70], AP=pikepdf.Dictionary(N=form)))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 200], Annots=[annot],
                              Contents=ap.make_stream(b"0 g 0 0 10 10 re f"))
    ap.pages.append(pikepdf.Page(page))
    ap.save(f("annot"))
    # Hostile geometry: huge, tiny and non-finite looking coordinates.
    page_pdf(f("hostile"), "0 g 1e30 1e30 m -1e30 1e30 l 0 -1e30 l h f 0 w -1e20 -1e20 m 1e20 1e20 l S "
             "q 1e15 0 0 1e15 0 0 cm 0 0 1 1 re f Q 1 0 0 rg 5 5 m 5 5 l h f")


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    write_path_pages(folder)
    write_cases(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
