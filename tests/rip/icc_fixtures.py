#!/usr/bin/python3
"""Writes pages in ICCBased colour spaces: python3 icc_fixtures.py <folder>.

<folder>/icc.pdf has one 300 x 200 page a case, each with the same layout in
its case's space, painted in four colours c0..c3:
  fills     c0, c1, c2 in 50 x 40 rectangles at x = 10, 70, 130, y = 150;
  stroke    c3, 20 wide, from (190, 170) to (290, 170);
  images    2 x 2 samples c0 c1 / c2 c3 drawn at (10, 60) 80 x 80, and the
            same colours as 64 x 64 samples (quadrants) drawn at (110, 60)
            80 x 80, so that one is enlarged and the other shown smaller;
  shading   axial from c0 at x = 220 to c2 at x = 260, extended, clipped to
            x 200..290, y 60..140;
  palette   2 x 2 samples of an Indexed space over the case's space, its
            table c0 c1 c2 c3, drawn at (10, 10) 80 x 40;
  spot      a Separation whose alternate is the case's space, tint 1
            giving c1, filling (110, 10) 80 x 40.
<folder>/cases.txt lists the pages in order, one a line: the case's name,
its component count, whether the peers are its oracle ("peers"), or the
colour of its alternate space is ("alternate"), and the colours c0..c3 as
components separated by commas.

The profiles: sRGB from Little CMS's own builder (through PIL.ImageCms), a
grey profile of gamma 1.0 and a wide-gamut RGB profile written here, the
CMYK profile Ghostscript installs, and two that cannot be used: bytes that
are no profile, and a grey profile given /N 3. The last two have a
DeviceRGB alternate, which is what they must be drawn in.
"""
import io
import os
import struct
import sys

import pikepdf
from PIL import ImageCms

CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc"


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def xyz_tag(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)


def curve_tag(gamma):
    return b"curv" + b"\0" * 4 + struct.pack(">I", 1) + struct.pack(">H", int(round(gamma * 256))) + b"\0\0"


def desc_tag(text):
    ascii_text = text.encode("ascii") + b"\0"
    return (b"desc" + b"\0" * 4 + struct.pack(">I", len(ascii_text)) + ascii_text
            + b"\0" * 8 + b"\0" * 3 + b"\0" * 67)


def text_tag(text):
    return b"text" + b"\0" * 4 + text.encode("ascii") + b"\0"


def icc_profile(space, tags):
    """A version 2 display profile: header, tag table, tags (each 4-byte aligned)."""
    table = b""
    body = b""
    offset = 128 + 4 + 12 * len(tags)
    for sig, data in tags:
        while len(data) % 4:
            data += b"\0"
        table += sig + struct.pack(">II", offset + len(body), len(data))
        body += data
    size = offset + len(body)
    header = (struct.pack(">I", size) + b"none" + bytes([2, 0x10, 0, 0]) + b"mntr" + space + b"XYZ "
              + b"\0" * 12 + b"acsp" + b"\0" * 4 + b"\0" * 4 + b"\0" * 8 + b"\0" * 8 + b"\0" * 4
              + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 4 + b"\0" * 16 + b"\0" * 28)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + body


D50 = (0.9642, 1.0, 0.8249)


def gray_linear():
    return icc_profile(b"GRAY", [(b"desc", desc_tag("Grey gamma 1.0")), (b"wtpt", xyz_tag(*D50)),
                                 (b"cprt", text_tag("none")), (b"kTRC", curve_tag(1.0))])


def colorants(primaries, white):
    """The XYZ of each primary (chromaticities x, y) such that the three add up to the white."""
    cols = [(x / y, 1.0, (1 - x - y) / y) for x, y in primaries]
    m = [[cols[j][i] for j in range(3)] for i in range(3)]

    def det(a):
        return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))

    d = det(m)
    scale = []
    for k in range(3):
        mk = [[white[i] if j == k else m[i][j] for j in range(3)] for i in range(3)]
        scale.append(det(mk) / d)
    return [tuple(c * s for c in col) for col, s in zip(cols, scale)]


def wide_rgb():
    # A wide-gamut working space's primaries (far outside sRGB's in green and
    # red), D50 white, gamma 1.8.
    red, green, blue = colorants([(0.7347, 0.2653), (0.1596, 0.8404), (0.0366, 0.0001)], D50)
    return icc_profile(b"RGB ", [(b"desc", desc_tag("Wide gamut RGB")), (b"wtpt", xyz_tag(*D50)),
                                 (b"cprt", text_tag("none")), (b"rXYZ", xyz_tag(*red)),
                                 (b"gXYZ", xyz_tag(*green)), (b"bXYZ", xyz_tag(*blue)),
                                 (b"rTRC", curve_tag(1.8)), (b"gTRC", curve_tag(1.8)),
                                 (b"bTRC", curve_tag(1.8))])


def srgb():
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def readable(data):
    """Little CMS (through PIL) reads the profile and converts with it."""
    profile = ImageCms.ImageCmsProfile(io.BytesIO(data))
    ImageCms.buildTransform(profile, ImageCms.createProfile("sRGB"),
                            {b"GRAY": "L", b"RGB ": "RGB", b"CMYK": "CMYK"}[data[16:20]], "RGB")
    return data


def fmt(v):
    return ("%.4f" % v).rstrip("0").rstrip(".")


def draw(pdf, space, colours):
    n = len(colours[0])

    def sc(c):
        return " ".join(fmt(v) for v in c)

    def byte(v):
        return int(round(v * 255))

    small = bytes(byte(v) for c in colours for v in c)
    big = bytearray()
    for y in range(64):
        for x in range(64):
            big += bytes(byte(v) for v in colours[(2 if y >= 32 else 0) + (1 if x >= 32 else 0)])

    def image(data, side):
        s = pikepdf.Stream(pdf, data)
        s.Type = pikepdf.Name.XObject
        s.Subtype = pikepdf.Name.Image
        s.Width = side
        s.Height = side
        s.BitsPerComponent = 8
        s.ColorSpace = space
        return s

    shading = pikepdf.Dictionary(
        ShadingType=2, ColorSpace=space, Coords=[220, 0, 260, 0], Extend=[True, True],
        Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=list(colours[0]), C1=list(colours[2]), N=1))
    content = "/CS0 cs /CS0 CS\n"
    for i in range(3):
        content += "%s sc %d 150 50 40 re f\n" % (sc(colours[i]), 10 + 60 * i)
    content += "%s SC 20 w 0 J 190 170 m 290 170 l S\n" % sc(colours[3])
    content += "q 80 0 0 80 10 60 cm /Small Do Q q 80 0 0 80 110 60 cm /Big Do Q\n"
    content += "q 200 60 90 80 re W n /Sh0 sh Q\n"
    content += "q 80 0 0 40 10 10 cm /Palette Do Q\n"
    content += "/Spot cs 1 sc 110 10 80 40 re f\n"
    palette = image(bytes([0, 1, 2, 3]), 2)
    palette.ColorSpace = pikepdf.Array([pikepdf.Name.Indexed, space, 3, pikepdf.String(small)])
    spot = pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name("/Spot"), space, pikepdf.Dictionary(
        FunctionType=2, Domain=[0, 1], C0=[0.0] * n, C1=list(colours[1]), N=1)])
    resources = pikepdf.Dictionary(
        ColorSpace=pikepdf.Dictionary(CS0=space, Spot=spot),
        XObject=pikepdf.Dictionary(Small=image(small, 2), Big=image(bytes(big), 64), Palette=palette),
        Shading=pikepdf.Dictionary(Sh0=shading))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 300, 200], Resources=resources,
                              Contents=pdf.make_stream(content.encode("latin-1")))
    pdf.pages.append(pikepdf.Page(page))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rgb = [(0.85, 0.2, 0.15), (0.2, 0.65, 0.3), (0.25, 0.3, 0.8), (0.55, 0.45, 0.1)]
    cases = [
        ("srgb", srgb(), 3, "DeviceRGB", rgb, "peers"),
        ("grey-gamma-1", gray_linear(), 1, "DeviceGray", [(0.1,), (0.35,), (0.6,), (0.85,)], "peers"),
        ("wide-rgb", wide_rgb(), 3, "DeviceRGB", rgb, "peers"),
        ("cmyk", open(CMYK_PROFILE, "rb").read(), 4, "DeviceCMYK",
         [(0.7, 0.1, 0.1, 0.0), (0.0, 0.6, 0.9, 0.1), (0.3, 0.3, 0.3, 0.2), (0.1, 0.0, 0.5, 0.4)], "peers"),
        ("corrupt", b"no colour profile here " * 8, 3, "DeviceRGB", rgb, "alternate"),
        ("wrong-n", gray_linear(), 3, "DeviceRGB", rgb, "alternate"),
    ]
    pdf = pikepdf.new()
    lines = []
    for name, data, n, alternate, colours, oracle in cases:
        if oracle == "peers":
            readable(data)
        stream = pikepdf.Stream(pdf, data)
        stream.N = n
        stream.Alternate = pikepdf.Name("/" + alternate)
        draw(pdf, pikepdf.Array([pikepdf.Name.ICCBased, pdf.make_indirect(stream)]), colours)
        lines.append(" ".join([name, str(n), oracle] + [",".join(fmt(v) for v in c) for c in colours]))
    pdf.save(os.path.join(folder, "icc.pdf"))
    with open(os.path.join(folder, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
