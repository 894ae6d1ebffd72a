#!/usr/bin/python3
# Pages with tiling patterns, shadings and shading patterns for the renderer's
# tests, written into the folder given: pattern-<name>.pdf. Tiling patterns
# and shadings are built with pikepdf; reportlab draws its own gradients.
import os
import sys

import pikepdf


def page_pdf(path, content, resources, media=(0, 0, 200, 200)):
    pdf = pikepdf.new()
    res = resources(pdf) if callable(resources) else resources
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=list(media), Resources=res,
                              Contents=pdf.make_stream(content.encode("latin-1")))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def tiling(pdf, content, paint=1, bbox=(0, 0, 10, 10), step=(10, 10), matrix=None, resources=None):
    d = dict(Type=pikepdf.Name.Pattern, PatternType=1, PaintType=paint, TilingType=1,
             BBox=list(bbox), XStep=step[0], YStep=step[1],
             Resources=resources if resources is not None else pikepdf.Dictionary())
    if matrix:
        d["Matrix"] = list(matrix)
    s = pdf.make_stream(content.encode("latin-1"))
    for k, v in d.items():
        s[pikepdf.Name("/" + k)] = v
    return pdf.make_indirect(s)


def function(c0, c1):
    return pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=list(c0), C1=list(c1), N=1)


def axial(coords, c0=(1, 0, 0), c1=(0, 0, 1), extend=True):
    return pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=list(coords),
                              Function=function(c0, c1), Extend=[extend, extend])


def radial(coords, c0=(1, 1, 0), c1=(0, 0.5, 0), extend=True):
    return pikepdf.Dictionary(ShadingType=3, ColorSpace=pikepdf.Name.DeviceRGB, Coords=list(coords),
                              Function=function(c0, c1), Extend=[extend, extend])


def mesh(pdf):
    # A free-form triangle mesh: one red triangle.
    data = bytes([0, 0x00, 0x00, 0x00, 0x00, 255, 0, 0,
                  0, 0xFF, 0xFF, 0x00, 0x00, 255, 0, 0,
                  0, 0x00, 0x00, 0xFF, 0xFF, 255, 0, 0])
    s = pdf.make_stream(data)
    s.ShadingType = 4
    s.ColorSpace = pikepdf.Name.DeviceRGB
    s.BitsPerCoordinate = 16
    s.BitsPerComponent = 8
    s.BitsPerFlag = 8
    s.Decode = [0, 200, 0, 200, 0, 1, 0, 1, 0, 1]
    return pdf.make_indirect(s)


def write(folder):
    f = lambda name: os.path.join(folder, "pattern-%s.pdf" % name)
    fill = "20 20 160 160 re f"

    # A coloured cell: red square on blue, every 10 units.
    page_pdf(f("coloured"), "/Pattern cs /P1 scn " + fill,
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "0 0 1 rg 0 0 10 10 re f 1 0 0 rg 2 2 5 5 re f"))))
    # An uncoloured cell painted in the blue given with the colour.
    page_pdf(f("uncoloured"), "/Cs1 cs 0 0 1 /P1 scn " + fill,
             lambda pdf: pikepdf.Dictionary(
                 ColorSpace=pikepdf.Dictionary(Cs1=[pikepdf.Name.Pattern, pikepdf.Name.DeviceRGB]),
                 Pattern=pikepdf.Dictionary(P1=tiling(pdf, "0 0 5 5 re f", paint=2))))
    # Hatching in cells of about 3 units whose box is larger than the step:
    # a thin diagonal stroke running into the next cell, and a dot of radius
    # 0.5. Drawn at whole pixels they became a grid of squares or nothing;
    # the step (2.98883) is no whole number of pixels at either resolution.
    hatch = lambda content, bbox: lambda pdf: pikepdf.Dictionary(
        ColorSpace=pikepdf.Dictionary(Cs1=[pikepdf.Name.Pattern, pikepdf.Name.DeviceRGB]),
        Pattern=pikepdf.Dictionary(P1=tiling(pdf, content, paint=2, bbox=bbox, step=(2.98883, 2.98883))))
    page_pdf(f("hatch-lines"), "/Cs1 cs 0 0 1 /P1 scn " + fill,
             hatch("q 0.3985 w 0 0 m 3.08846 3.08846 l S Q", (-0.99628, -0.99628, 3.9851, 3.9851)))
    page_pdf(f("hatch-dots"), "/Cs1 cs 1 0 0 /P1 scn " + fill,
             hatch("q 0.49814 0 m 0.49814 0.2751 0.2751 0.49814 0 0.49814 c -0.2751 0.49814 -0.49814 0.2751 "
                   "-0.49814 0 c -0.49814 -0.2751 -0.2751 -0.49814 0 -0.49814 c 0.2751 -0.49814 0.49814 -0.2751 "
                   "0.49814 0 c h f Q", (-0.99628, -0.99628, 0.99628, 0.99628)))
    # A coloured cell twice its step: the red bar lies in the next cell's
    # place and shows in every cell.
    page_pdf(f("overlap"), "/Pattern cs /P1 scn " + fill,
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "0 0 1 rg 1 1 6 6 re f 1 0 0 rg 11.5 12 7 3 re f", bbox=(0, 0, 20, 20)))))
    # A scaled cell whose steps round to nothing: one pixel steps.
    page_pdf(f("step-zero"), "/Pattern cs /P1 scn " + fill,
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "0 1 0 rg 0 0 10 10 re f", step=(0.01, 0.01)))))
    # A cell drawn with itself: grey in its place.
    def recursive(pdf):
        inner = pikepdf.Dictionary()
        p = tiling(pdf, "/Pattern cs /P1 scn 0 0 10 10 re f", resources=inner)
        inner.Pattern = pikepdf.Dictionary(P1=p)
        return pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=p))
    page_pdf(f("recursive"), "/Pattern cs /P1 scn " + fill, recursive)
    # A cell of 100000 units a side: too large to draw; the square beside it is.
    page_pdf(f("huge-cell"), "/Pattern cs /P1 scn " + fill + " 0 0 1 rg 0 0 10 10 re f",
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "0 0 1 rg 0 0 100000 100000 re f", bbox=(0, 0, 100000, 100000),
                           step=(100000, 100000)))))
    # A pattern dictionary without XStep: nothing painted, the page drawn.
    def no_step(pdf):
        p = tiling(pdf, "0 0 1 rg 0 0 10 10 re f")
        del p["/XStep"]
        return pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=p))
    page_pdf(f("no-xstep"), "/Pattern cs /P1 scn " + fill + " 0 1 0 rg 0 0 10 10 re f", no_step)
    # Text filled with a tiling pattern: drawn black, its cell not drawn.
    page_pdf(f("text-tiling"), "BT /F1 150 Tf 30 40 Td /Pattern cs /P1 scn (H) Tj ET",
             lambda pdf: pikepdf.Dictionary(
                 Font=pikepdf.Dictionary(F1=pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                               BaseFont=pikepdf.Name.Helvetica)),
                 Pattern=pikepdf.Dictionary(P1=tiling(pdf, "1 0 0 rg 0 0 10 10 re f"))))
    # A tiling pattern stroking a line: grey.
    page_pdf(f("stroke-tiling"), "/Pattern CS /P1 SCN 20 w 20 100 m 180 100 l S",
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "1 0 0 rg 0 0 10 10 re f"))))

    # Patterns are set in the space of the page or the form around them, not
    # in the transformation in force.
    page_pdf(f("tiling-ctm"), "q 0.5 0 0 0.5 10 10 cm /Pattern cs /P1 scn 0 0 300 300 re f Q",
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
                 P1=tiling(pdf, "0 0 1 rg 0 0 10 10 re f 1 0 0 rg 2 2 5 5 re f"))))
    # Lattices whose steps do not run along the page's axes: a cell turned
    # by 30 degrees (its box's bounds are not two of its corners), and one
    # skewed, over a fill and a small square in one cell's gap. Tiled along
    # the page's axes the copies fall in a staircase.
    turned = (0.866025, 0.5, -0.5, 0.866025, 3, 7)
    page_pdf(f("tiling-rotated"), "/Pattern cs /P1 scn " + fill + " 2 2 16 16 re f",
             lambda pdf: pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=tiling(
                 pdf, "0.7 0.1 0.7 rg 3 3 18 18 re f 0 0 1 rg 3 3 5 5 re f", bbox=(0, 0, 24, 24),
                 step=(24, 24), matrix=turned))))
    page_pdf(f("tiling-skewed"), "/Cs1 cs 0.1 0.6 0.2 /P1 scn " + fill,
             lambda pdf: pikepdf.Dictionary(
                 ColorSpace=pikepdf.Dictionary(Cs1=[pikepdf.Name.Pattern, pikepdf.Name.DeviceRGB]),
                 Pattern=pikepdf.Dictionary(P1=tiling(pdf, "0 0 12 6 re f 4 6 3 9 re f", paint=2,
                                                      bbox=(0, 0, 14, 16), step=(14, 16),
                                                      matrix=(1.2, 0.4, 0.3, 0.9, 0, 0)))))
    def in_form(pdf):
        form = pdf.make_stream(b"2 0 0 2 0 0 cm /Pattern cs /P1 scn 0 0 100 100 re f")
        form.Type = pikepdf.Name.XObject
        form.Subtype = pikepdf.Name.Form
        form.BBox = [0, 0, 200, 200]
        form.Matrix = [1, 0, 0, 1, 10, 10]
        form.Resources = pikepdf.Dictionary(Pattern=pikepdf.Dictionary(
            P1=tiling(pdf, "0 0 1 rg 0 0 10 10 re f 1 0 0 rg 2 2 5 5 re f")))
        return pikepdf.Dictionary(XObject=pikepdf.Dictionary(F1=pdf.make_indirect(form)))
    page_pdf(f("tiling-form"), "q 0.5 0 0 0.5 50 50 cm /F1 Do Q", in_form)
    page_pdf(f("radial-ctm"), "q 2 0 0 2 0 0 cm 10 10 80 80 re W n /Sh1 sh Q",
             pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=radial((50, 50, 0, 50, 50, 40)))))

    # Shadings: sh under a clip, along x, along y and slanted; radial.
    for name, coords in (("axial-x", (20, 0, 180, 0)), ("axial-y", (0, 20, 0, 180)),
                         ("axial-slant", (20, 20, 180, 180))):
        page_pdf(f(name), "q 20 20 160 160 re W n /Sh1 sh Q",
                 pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=axial(coords))))
    page_pdf(f("radial"), "q 0 0 200 200 re W n /Sh1 sh Q",
             pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=radial((100, 100, 0, 100, 100, 100)))))
    # Radial shadings between two concentric circles: a ring growing
    # outwards, one shrinking inwards (both painting nothing beyond their
    # ends), and the growing one extended at both ends.
    for name, coords, extend in (("radial-ring", (100, 100, 40, 100, 100, 90), False),
                                 ("radial-shrink", (100, 100, 90, 100, 100, 40), False),
                                 ("radial-ring-extend", (100, 100, 40, 100, 100, 90), True)):
        page_pdf(f(name), "q 0 0 200 200 re W n /Sh1 sh Q",
                 pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=radial(coords, extend=extend))))
    # A shading pattern filling a path, and one stroking a level line.
    page_pdf(f("shading-pattern"), "/Pattern cs /P1 scn 20 20 m 180 20 l 100 180 l h f",
             pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
                 Type=pikepdf.Name.Pattern, PatternType=2, Shading=axial((20, 0, 180, 0))))))
    page_pdf(f("stroke-shading"), "/Pattern CS /P1 SCN 30 w 20 100 m 180 100 l S",
             pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
                 Type=pikepdf.Name.Pattern, PatternType=2, Shading=axial((20, 0, 180, 0))))))
    # A shading pattern fill that leads the page (its strips take its place
    # in the list), then a turned one and a plain square: all are drawn by
    # the first render.
    page_pdf(f("shading-leads"),
             "/Pattern cs /P1 scn 20 120 60 60 re f "
             "q 0.7071 0.7071 -0.7071 0.7071 100 30 cm /Pattern cs /P1 scn 0 0 50 50 re f Q "
             "0 0 1 rg 150 20 30 30 re f",
             pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
                 Type=pikepdf.Name.Pattern, PatternType=2, Shading=axial((20, 0, 180, 0))))))
    # Shadings that paint less than the area they fill: a BBox smaller than
    # the fill, and axial ends that do not extend (the start of the slanted
    # one extends, its end does not; neither end of the level one does).
    def bounded(coords, extend, bbox):
        sh = axial(coords)
        sh.Extend = list(extend)
        sh.BBox = list(bbox)
        return sh
    page_pdf(f("axial-bbox-slant"), "/Pattern cs /P1 scn 0 0 200 200 re f",
             pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
                 Type=pikepdf.Name.Pattern, PatternType=2, Matrix=[1, 0, 0, 1, 10, 0],
                 Shading=bounded((40, 40, 120, 140), (True, False), (20, 20, 170, 160))))))
    page_pdf(f("axial-bbox-level"), "q 0 0 200 200 re W n /Sh1 sh Q",
             pikepdf.Dictionary(Shading=pikepdf.Dictionary(
                 Sh1=bounded((50, 0, 150, 0), (False, False), (0, 30, 200, 170)))))
    # A shading in optional content that is off: neither the sh nor the
    # shading pattern's fill shows; the square after them does.
    pdf = pikepdf.new()
    off = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=pikepdf.String("off")))
    pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[off], D=pikepdf.Dictionary(OFF=[off], ON=[]))
    content = ("/OC /L0 BDC q 0 0 200 100 re W n /Sh1 sh Q /Pattern cs /P1 scn 0 100 200 100 re f EMC "
               "0 0 1 rg 80 80 40 40 re f")
    resources = pikepdf.Dictionary(
        Properties=pikepdf.Dictionary(L0=off), Shading=pikepdf.Dictionary(Sh1=radial((100, 50, 0, 100, 50, 60))),
        Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
            Type=pikepdf.Name.Pattern, PatternType=2, Shading=axial((20, 0, 180, 0)))))
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 200], Resources=resources,
        Contents=pdf.make_stream(content.encode("latin-1")))))
    pdf.save(f("shading-hidden"))
    # Shadings met outside the page's own list, each pixel the shading's
    # colour where it falls: an image mask (a checker board and a disc, 1
    # bit) filled with an axial and with a radial shading pattern, a
    # gray axial shading as a soft mask's group, and a shading pattern
    # filling a path inside a tiling cell.
    def mask_image(pdf):
        rows = bytearray()
        for y in range(40):
            bits = [(x // 5 + y // 5) % 2 == 0 or (x - 20) ** 2 + (y - 20) ** 2 < 100 for x in range(40)]
            for i in range(0, 40, 8):
                rows.append(sum((0 if bits[i + k] else 1) << (7 - k) for k in range(8)))
        s = pdf.make_stream(bytes(rows))
        s.Type = pikepdf.Name.XObject
        s.Subtype = pikepdf.Name.Image
        s.Width = s.Height = 40
        s.ImageMask = True
        s.BitsPerComponent = 1
        return s
    for name, shading in (("mask-axial", axial((20, 0, 180, 0))),
                          ("mask-radial", radial((100, 100, 10, 100, 100, 90)))):
        page_pdf(f(name), "0.9 g 0 0 200 200 re f /Pattern cs /P1 scn q 160 0 0 160 20 20 cm /I Do Q",
                 lambda pdf, shading=shading: pikepdf.Dictionary(
                     Pattern=pikepdf.Dictionary(P1=pikepdf.Dictionary(
                         Type=pikepdf.Name.Pattern, PatternType=2, Shading=shading)),
                     XObject=pikepdf.Dictionary(I=mask_image(pdf))))
    def soft_mask(pdf):
        group = pdf.make_stream(b"/Sh1 sh")
        group.Type = pikepdf.Name.XObject
        group.Subtype = pikepdf.Name.Form
        group.BBox = [0, 0, 200, 200]
        group.Group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceGray)
        group.Resources = pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=pikepdf.Dictionary(
            ShadingType=2, ColorSpace=pikepdf.Name.DeviceGray, Coords=[20, 0, 180, 0],
            Function=function((0,), (1,)), Extend=[True, True])))
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G1=pikepdf.Dictionary(
            Type=pikepdf.Name.ExtGState, SMask=pikepdf.Dictionary(
                Type=pikepdf.Name.Mask, S=pikepdf.Name.Luminosity, G=group))))
    page_pdf(f("softmask-shading"), "0 1 0 rg 0 0 200 200 re f /G1 gs 1 0 0 rg 20 20 160 160 re f", soft_mask)
    def in_cell(pdf):
        inner = pikepdf.Dictionary(Type=pikepdf.Name.Pattern, PatternType=2, Shading=axial((20, 0, 180, 0)))
        cell = tiling(pdf, "/Pattern cs /P2 scn 20 20 160 160 re f", bbox=(0, 0, 200, 200), step=(200, 200),
                      resources=pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P2=inner)))
        return pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P1=cell))
    page_pdf(f("cell-shading"), "0 1 0 rg 0 0 200 200 re f /Pattern cs /P1 scn 0 0 200 200 re f", in_cell)
    # Meshes: three fills of one kind, the notice told once.
    page_pdf(f("mesh"), "q 0 0 60 60 re W n /M sh Q q 70 0 60 60 re W n /M sh Q q 140 0 60 60 re W n /M sh Q",
             lambda pdf: pikepdf.Dictionary(Shading=pikepdf.Dictionary(M=mesh(pdf))))


def reportlab_pages(folder):
    try:
        from reportlab.lib import colors
        from reportlab.pdfgen import canvas
    except ImportError:
        return
    c = canvas.Canvas(os.path.join(folder, "pattern-reportlab.pdf"), pagesize=(300, 300))
    c.saveState()
    p = c.beginPath()
    p.rect(20, 160, 260, 120)
    c.clipPath(p, stroke=0)
    c.linearGradient(20, 160, 280, 280, (colors.red, colors.yellow, colors.blue), extend=True)
    c.restoreState()
    c.saveState()
    p = c.beginPath()
    p.circle(150, 80, 60)
    c.clipPath(p, stroke=0)
    c.radialGradient(150, 80, 60, (colors.white, colors.darkgreen), extend=True)
    c.restoreState()
    c.showPage()
    c.save()


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    write(folder)
    reportlab_pages(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
