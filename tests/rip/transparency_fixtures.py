#!/usr/bin/python3
"""Writes the renderer's transparency pages into a folder:
python3 transparency_fixtures.py <folder>.

tr-*.pdf are compared with pdftoppm by the similarity rule; trx-*.pdf are read
pixel by pixel (at 72 dpi a device pixel is a unit of the page, 200 x 200).
"""
import os
import sys

import pikepdf

MODES = ["Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "SoftLight", "HardLight"]
# The other separable modes and the four that mix whole colours.
MORE_MODES = ["ColorDodge", "ColorBurn", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"]
# Every mode once, and a name no mode has (drawn as Normal).
PAPER_MODES = MODES[1:] + MORE_MODES + ["Luminocity"]

# Six coloured stripes and a gray ramp as the backdrop of the blend pages.
BACKDROP = (
    "1 0 0 rg 0 0 33 200 re f 0 1 0 rg 33 0 33 200 re f 0 0 1 rg 66 0 34 200 re f "
    "1 1 0 rg 100 0 33 200 re f 0 1 1 rg 133 0 33 200 re f 0.2 0.2 0.2 rg 166 0 34 200 re f "
    + " ".join("%.2f g 0 %d 200 20 re f" % (i / 9.0, 180 - 20 * i) for i in range(0, 10, 3))
)


def save(path, content, resources=None, media=(0, 0, 200, 200)):
    pdf = pikepdf.new()
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=list(media),
                              Contents=pdf.make_stream(content.encode("latin-1")))
    if resources:
        page.Resources = resources(pdf)
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def form(pdf, content, bbox=(0, 0, 200, 200), group=True, resources=None):
    d = dict(Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=list(bbox))
    if group:
        d["Group"] = pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB)
    if resources:
        d["Resources"] = resources
    s = pdf.make_stream(content.encode("latin-1"))
    for k, v in d.items():
        s["/" + k] = v
    return s


def smask_gs(pdf, kind, content, bc=None, resources=None, bbox=(0, 0, 200, 200)):
    g = form(pdf, content, bbox=bbox, resources=resources)
    mask = pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name("/" + kind), G=g)
    if bc is not None:
        mask.BC = bc
    return pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, SMask=mask)


def gray_image(pdf, width, height, samples, **extra):
    """An 8-bit image XObject, DeviceGray unless extra names another ColorSpace."""
    s = pdf.make_stream(bytes(samples))
    s.Type = pikepdf.Name.XObject
    s.Subtype = pikepdf.Name.Image
    s.Width = width
    s.Height = height
    s.ColorSpace = pikepdf.Name.DeviceGray
    s.BitsPerComponent = 8
    for k, v in extra.items():
        s["/" + k] = v
    return s


def write(folder):
    os.makedirs(folder, exist_ok=True)
    f = lambda name: os.path.join(folder, name + ".pdf")

    # A stroke at half opacity crossing itself: one tint everywhere.
    def half_stroke(pdf):
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
            H=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, CA=0.5)))
    save(f("trx-stroke-cross"), "/H gs 0 G 20 w 20 100 m 180 100 l 100 180 l 100 20 l S", half_stroke)
    save(f("tr-stroke-cross"), BACKDROP + " /H gs 0 0 0.6 RG 12 w 1 j 20 100 m 180 100 l 100 180 l 100 20 l "
         "30 30 m 170 170 l S", half_stroke)

    # A luminosity soft mask: a red square shows only where the mask group
    # paints light; /BC white lets the unpainted part through in the second.
    def lum(bc):
        def resources(pdf):
            return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
                M=smask_gs(pdf, "Luminosity", "1 g 20 20 80 160 re f 0.5 g 100 20 80 160 re f", bc)))
        return resources
    save(f("trx-smask-luminosity"), "q /M gs 1 0 0 rg 10 10 180 180 re f Q", lum(None))
    save(f("trx-smask-luminosity-bc"), "q /M gs 1 0 0 rg 10 10 180 180 re f Q", lum([1, 1, 1]))
    # An alpha soft mask: its group's opacity is the mask; what the group
    # leaves unpainted hides the object.
    def alpha(pdf):
        inner = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5)
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
            M=smask_gs(pdf, "Alpha", "0 0 1 rg 20 20 80 160 re f /A gs 100 20 80 160 re f",
                       resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(A=inner)))))
    save(f("trx-smask-alpha"), "0 1 0 rg 0 0 200 100 re f q /M gs 1 0 0 rg 10 10 180 180 re f Q", alpha)
    save(f("tr-smask-alpha"), BACKDROP + " q /M gs 0.5 0 0.5 rg 10 10 180 180 re f Q", alpha)
    save(f("tr-smask-luminosity"), BACKDROP + " q /M gs 0 0 0 rg 10 10 180 180 re f Q", lum(None))

    # Soft masks set under a scaling cm: on a path, on a form, inside a form.
    def placed(pdf):
        mask = "1 g 20 20 80 160 re f 0.5 g 100 20 80 160 re f"
        inner = form(pdf, "q /M gs 1 0 0 rg 10 10 180 180 re f Q", resources=pikepdf.Dictionary(
            ExtGState=pikepdf.Dictionary(M=smask_gs(pdf, "Luminosity", mask))))
        plain = form(pdf, "0 0 1 rg 10 10 180 180 re f 0 g 50 50 100 100 re f")
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(M=smask_gs(pdf, "Luminosity", mask)),
                                  XObject=pikepdf.Dictionary(Fx=inner, Fp=plain))
    save(f("tr-smask-placed"), BACKDROP + " q 0.5 0 0 0.5 50 50 cm /M gs 1 0 0 rg 10 10 180 180 re f Q "
         "q 0.4 0 0 0.4 0 120 cm /Fx Do Q q 0.3 0 0 0.3 130 130 cm /M gs /Fp Do Q", placed)

    # Mask groups whose BBox is smaller than what they paint: outside the
    # box the mask is the backdrop's (none for the luminosity mask, /BC
    # white letting the object through for the second, nothing for alpha),
    # placed with the space the mask was set in.
    def boxed(pdf):
        paint = "1 g 0 0 200 200 re f"
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
            L=smask_gs(pdf, "Luminosity", paint, bbox=(20, 20, 120, 180)),
            W=smask_gs(pdf, "Luminosity", "0 g 0 0 200 200 re f", bc=[1, 1, 1], bbox=(40, 10, 160, 100)),
            A=smask_gs(pdf, "Alpha", paint, bbox=(30, 110, 150, 190))))
    save(f("tr-smask-bbox"), BACKDROP + " q 0.5 0 0 1 0 0 cm /L gs 0.5 0 0.5 rg 0 0 200 200 re f Q "
         "q 0.5 0 0 0.5 100 0 cm /W gs 0 0 0.5 rg 0 0 200 200 re f Q "
         "q 0.5 0 0 0.5 100 100 cm /A gs 0 0.5 0 rg 0 0 200 200 re f Q", boxed)

    # A soft mask whose group is not a stream: drawn without it, and the
    # page goes on.
    def broken(pdf):
        gs = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState,
                                SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name.Luminosity, G=5))
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(M=gs))
    save(f("trx-smask-broken"), "q /M gs 1 0 0 rg 10 10 180 180 re f Q 0 g 90 90 20 20 re f", broken)

    # A form in Multiply over a coloured backdrop, and one at 40 % opacity.
    def form_gs(mode, ca, plain=False):
        def resources(pdf):
            gs = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name("/" + mode), ca=ca, CA=ca)
            fx = form(pdf, "0.9 0.9 0.2 rg 20 20 160 160 re f 0 0 0.5 RG 6 w 40 40 m 160 160 l 40 160 l h S "
                      "0.3 0.6 0.9 rg 60 100 m 150 40 l 150 150 l h f" if not plain else
                      "0.2 0.4 0.6 rg 20 20 160 160 re f")
            return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G=gs), XObject=pikepdf.Dictionary(Fx=fx))
        return resources
    for mode in MODES + MORE_MODES:
        save(f("tr-form-" + mode.lower()), BACKDROP + " q /G gs /Fx Do Q", form_gs(mode, 1))
    # One flat colour in each further mode over mid gray (left) and red
    # (right), values worked out by hand in the test; and in CMYK, magenta
    # over cyan with 40 % black on the right.
    for mode in MORE_MODES:
        save(f("trx-mode-" + mode.lower()), "0.5 g 0 0 100 200 re f 1 0 0 rg 100 0 100 200 re f q /G gs /Fx Do Q",
             form_gs(mode, 1, True))
        def cmyk_form(pdf, mode=mode):
            gs = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name("/" + mode))
            fx = form(pdf, "0 1 0 0 k 0 0 200 200 re f")
            return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G=gs), XObject=pikepdf.Dictionary(Fx=fx))
        save(f("trx-cmyk-" + mode.lower()), "1 0 0 0.4 k 100 0 100 200 re f q /G gs /Fx Do Q", cmyk_form)
    save(f("tr-form-opacity"), BACKDROP + " q /G gs /Fx Do Q", form_gs("Normal", 0.4))
    # Screen over an empty backdrop on the left, over red on the right.
    save(f("trx-form-screen"), "1 0 0 rg 100 0 100 200 re f q /G gs /Fx Do Q", form_gs("Screen", 1, True))
    save(f("trx-form-multiply"), "1 0 0 rg 0 0 200 200 re f q /G gs /Fx Do Q", form_gs("Multiply", 1))

    # Paths in each blend mode straight on the backdrop.
    def path_gs(pdf):
        d = pikepdf.Dictionary()
        for i, mode in enumerate(MODES):
            d["/B%d" % i] = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name("/" + mode))
        return pikepdf.Dictionary(ExtGState=d)
    body = BACKDROP
    for i, mode in enumerate(MODES):
        x = 5 + (i % 4) * 48
        y = 110 - (i // 4) * 95
        body += " q /B%d gs 0.8 0.5 0.2 rg %d %d 40 80 re f 0.1 0.3 0.7 RG 4 w %d %d m %d %d l S Q" % (
            i, x, y, x, y, x + 40, y + 80)
    save(f("tr-paths-blend"), body, path_gs)

    # Paths and images straight on the backdrop in the further modes: an
    # image in a mode that mixes whole colours cannot be blended row by row.
    def more_gs(pdf):
        d = pikepdf.Dictionary()
        for i, mode in enumerate(MORE_MODES):
            d["/B%d" % i] = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name("/" + mode))
        image = gray_image(pdf, 2, 2, [230, 40, 40, 40, 200, 60, 250, 220, 30, 60, 60, 220],
                           ColorSpace=pikepdf.Name.DeviceRGB)
        return pikepdf.Dictionary(ExtGState=d, XObject=pikepdf.Dictionary(Im=image))
    body = BACKDROP
    for i, mode in enumerate(MORE_MODES):
        x = 5 + (i % 4) * 48
        y = 110 - (i // 4) * 95
        body += " q /B%d gs 0.8 0.5 0.2 rg %d %d 40 40 re f 0.1 0.3 0.7 RG 4 w %d %d m %d %d l S Q" % (
            i, x, y + 40, x, y + 40, x + 40, y + 80)
        body += " q /B%d gs 40 0 0 40 %d %d cm /Im Do Q" % (i, x, y)
    save(f("tr-more-blend"), body, more_gs)

    # Each mode over a page only partly painted: an image and a path at 70 %
    # half over a stripe, half over the bare paper (where nothing is there
    # to blend with, every mode lays the object on as it is); below, the
    # same inside a group at 80 % with stripes of its own.
    def paper_gs(mode):
        def resources(pdf):
            image = gray_image(pdf, 3, 3, [230, 40, 40, 40, 200, 60, 250, 220, 30, 60, 60, 220, 250, 250, 250,
                                           20, 20, 20, 120, 120, 200, 200, 120, 40, 90, 160, 90],
                               ColorSpace=pikepdf.Name.DeviceRGB)
            blend = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name("/" + mode), ca=0.7, CA=0.7)
            objects = ("q /B gs 48 0 0 48 %d %d cm /Im Do Q q /B gs 0.9 0.6 0.1 rg 0.2 0.2 0.8 RG 5 w "
                       "%d %d 48 48 re B Q")
            group = form(pdf, "0 0.4 0.4 rg 30 0 30 100 re f 130 0 30 100 re f " + objects % (20, 20, 120, 20),
                         bbox=(0, 0, 200, 100),
                         resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(B=blend),
                                                      XObject=pikepdf.Dictionary(Im=image)))
            gs = pikepdf.Dictionary(B=blend, G=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.8, CA=0.8))
            return pikepdf.Dictionary(ExtGState=gs, XObject=pikepdf.Dictionary(Im=image, Fx=group))
        return resources
    # A thousand blended squares, each over a thousand others: learning
    # what lies under each must stay bounded (the first one, over the bare
    # page, shows its source).
    def screen_gs(pdf):
        return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(
            S=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name.Screen)))
    body = ["q /S gs 0.2 0.4 0.6 rg 175 175 20 20 re f Q"]
    for i in range(1000):
        body.append("0.%d 0.5 0.5 rg %d %d 60 60 re f" % (i % 10, (i * 7) % 100, (i * 13) % 100))
        body.append("q /S gs 0.2 0.%d 0.8 rg %d %d 40 40 re f Q" % (i % 10, (i * 11) % 120, (i * 5) % 120))
    save(f("trx-many-screen"), " ".join(body), screen_gs)

    for mode in PAPER_MODES:
        body = ("0 0.4 0.4 rg 30 100 30 100 re f 130 100 30 100 re f " + "q /B gs 48 0 0 48 20 130 cm /Im Do Q "
                "q /B gs 0.9 0.6 0.1 rg 0.2 0.2 0.8 RG 5 w 120 130 48 48 re B Q q /G gs /Fx Do Q")
        save(f("tr-paper-" + mode.lower()), body, paper_gs(mode))

    # Forms inside one another, each in Multiply with an alpha soft mask at
    # an opacity of its own (the values differ from level to level: equal
    # ones read as the same state): deep nesting stays quick, and three
    # levels multiply their opacities.
    def nested(levels):
        def resources(pdf):
            inner = form(pdf, "0 0 1 rg 90 90 20 20 re f")
            gs = None
            for level in range(levels + 1):
                gs = pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.9 - 0.05 * (level % 2), CA=0.9,
                                        BM=pikepdf.Name.Multiply,
                                        SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name.Alpha,
                                                                 G=form(pdf, "0 g 0 0 200 200 re f")))
                if level == levels:
                    break
                inner = form(pdf, "q /G gs /F Do Q 0.5 g 0 %d 200 2 re f" % (level * 4 + 2),
                             resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G=gs),
                                                          XObject=pikepdf.Dictionary(F=inner)))
            return pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(G=gs), XObject=pikepdf.Dictionary(F=inner))
        return resources
    save(f("trx-nested-deep"), "q /G gs /F Do Q", nested(40))
    save(f("trx-nested"), "q /G gs /F Do Q", nested(3))

    # Images with a soft mask and a stencil mask.
    def image_masks(pdf):
        smask = gray_image(pdf, 4, 1, [0, 85, 170, 255])
        stencil = pdf.make_stream(bytes([0x50]))  # 0 1 0 1: painted where 0
        stencil.Type = pikepdf.Name.XObject
        stencil.Subtype = pikepdf.Name.Image
        stencil.Width = 4
        stencil.Height = 1
        stencil.ImageMask = True
        stencil.BitsPerComponent = 1
        a = gray_image(pdf, 4, 1, [0, 0, 0, 0], SMask=smask)
        b = gray_image(pdf, 4, 1, [0, 0, 0, 0], Mask=stencil)
        return pikepdf.Dictionary(XObject=pikepdf.Dictionary(A=a, B=b))
    save(f("trx-image-masks"), "q 160 0 0 40 20 140 cm /A Do Q q 160 0 0 40 20 40 cm /B Do Q", image_masks)


def write_reportlab(folder):
    """Fills and strokes with alpha as a report generator writes them."""
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(os.path.join(folder, "tr-reportlab-alpha.pdf"), pagesize=(200, 200))
    c.setFillColor(Color(0.9, 0.6, 0.1))
    c.rect(0, 0, 200, 70, stroke=0, fill=1)
    for i, (r, g, b) in enumerate([(1, 0, 0), (0, 0.6, 0), (0, 0, 1)]):
        c.setFillColor(Color(r, g, b, alpha=0.5))
        c.circle(70 + 30 * i, 90 + 25 * (i % 2), 45, stroke=0, fill=1)
    c.setStrokeColor(Color(0.1, 0.1, 0.1, alpha=0.4))
    c.setLineWidth(9)
    p = c.beginPath()
    p.moveTo(15, 15)
    p.lineTo(185, 185)
    p.lineTo(185, 15)
    p.lineTo(15, 185)
    c.drawPath(p, stroke=1, fill=0)
    c.showPage()
    c.save()


if __name__ == "__main__":
    write(sys.argv[1])
    write_reportlab(sys.argv[1])
