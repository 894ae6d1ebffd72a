#!/usr/bin/python3
"""Writes the renderer's image pages into a folder: python3 image_fixtures.py <folder>.

Similarity pages (img-*.pdf), each checked against pdftoppm and mutool:
  img-<family>: one image a depth (1, 2, 4, 8 and 16 bits; Indexed up to 8)
      of DeviceGray, DeviceRGB, DeviceCMYK, Indexed or Separation, one with a
      Decode range;
  img-inline, img-masks, img-masks-shrunk, img-colourkey, img-explicit-mask, img-transforms,
  img-rotated-page, img-photo-halved, img-photo-upscaled.
Exact cases (imgcase-*.pdf) show one behaviour each in known pixels at 72 dpi.
"""
import math
import os
import sys

import pikepdf


def pack(values, bits):
    """Samples of `bits` bits, most significant first; each row padded to a byte."""
    out = bytearray()
    acc = 0
    n = 0
    for v in values:
        if bits == 16:
            out += bytes([(v >> 8) & 255, v & 255])
            continue
        if bits == 8:
            out.append(v & 255)
            continue
        acc = (acc << bits) | (v & ((1 << bits) - 1))
        n += bits
        if n == 8:
            out.append(acc)
            acc = 0
            n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def samples(width, height, comps, bits, pattern):
    """Rows of packed samples; pattern(x, y, c) gives a value in 0..1."""
    top = (1 << bits) - 1
    data = b""
    for y in range(height):
        row = []
        for x in range(width):
            for c in range(comps):
                row.append(int(round(pattern(x, y, c) * top)))
        data += pack(row, bits)
    return data


def image(pdf, data, width, height, bits, space, **extra):
    s = pikepdf.Stream(pdf, data)
    s.Type = pikepdf.Name.XObject
    s.Subtype = pikepdf.Name.Image
    s.Width = width
    s.Height = height
    if bits is not None:
        s.BitsPerComponent = bits
    if space is not None:
        s.ColorSpace = space
    for k, v in extra.items():
        s[pikepdf.Name("/" + k)] = v
    return s


def save_page(path, content, xobjects=None, media=(0, 0, 300, 200), rotate=None):
    pdf = pikepdf.new()
    resources = pikepdf.Dictionary()
    if xobjects:
        resources.XObject = pikepdf.Dictionary({"/" + k: v(pdf) for k, v in xobjects.items()})
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=list(media), Resources=resources,
                              Contents=pdf.make_stream(content.encode("latin-1")))
    if rotate is not None:
        page.Rotate = rotate
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def blocks(x, y, c):
    """A smooth field with a few hard edges: gradients that differ per component."""
    return ((x * (3 + c) + y * (5 - c)) % 16) / 15.0


def place(i, per_row=5, size=50, gap=8, top=190):
    x = gap + (i % per_row) * (size + gap)
    y = top - size - (i // per_row) * (size + gap)
    return "q %d 0 0 %d %d %d cm /I%d Do Q " % (size, size, x, y, i)


# ---- families at every depth -------------------------------------------------------

def family_page(path, family):
    depths = [1, 2, 4, 8, 16] if family != "indexed" else [1, 2, 4, 8]
    xobjects = {}
    content = "0.9 0.9 1 rg 0 0 300 200 re f "
    for i, bits in enumerate(depths):
        def make(pdf, bits=bits):
            if family == "gray":
                return image(pdf, samples(12, 10, 1, bits, blocks), 12, 10, bits, pikepdf.Name.DeviceGray)
            if family == "rgb":
                return image(pdf, samples(12, 10, 3, bits, blocks), 12, 10, bits, pikepdf.Name.DeviceRGB)
            if family == "cmyk":
                return image(pdf, samples(12, 10, 4, bits, lambda x, y, c: blocks(x, y, c) * 0.8), 12, 10, bits,
                             pikepdf.Name.DeviceCMYK)
            if family == "separation":
                tint = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0],
                                                            C1=[0.1, 0.7, 0.9, 0], N=1))
                space = pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name("/Spot"), pikepdf.Name.DeviceCMYK, tint])
                return image(pdf, samples(12, 10, 1, bits, blocks), 12, 10, bits, space)
            # Indexed: a palette of 2^bits colours.
            n = 1 << bits
            palette = bytes(v for k in range(n) for v in ((k * 67) % 256, (k * 151 + 40) % 256, (255 - k * 29) % 256))
            space = pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, n - 1, pikepdf.String(palette)])
            top = n - 1
            return image(pdf, samples(12, 10, 1, bits, lambda x, y, c: ((x + 2 * y) % n) / top), 12, 10, bits, space)
        xobjects["I%d" % i] = make
        content += place(i)
    # A Decode range on the last row: 8-bit samples read through [0.2 0.8] (or
    # an inverted palette for Indexed).
    def ranged(pdf):
        if family == "indexed":
            palette = bytes(v for k in range(16) for v in ((k * 16) % 256, 255 - k * 16, 128))
            space = pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, 15, pikepdf.String(palette)])
            return image(pdf, samples(12, 10, 1, 4, lambda x, y, c: ((x + y) % 16) / 15.0), 12, 10, 4, space,
                         Decode=[15, 0])
        comps = {"gray": 1, "rgb": 3, "cmyk": 4, "separation": 1}[family]
        space = {"gray": pikepdf.Name.DeviceGray, "rgb": pikepdf.Name.DeviceRGB,
                 "cmyk": pikepdf.Name.DeviceCMYK}.get(family)
        if space is None:
            tint = pdf.make_indirect(pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 1, 1], C1=[0.8, 0.1, 0],
                                                        N=1))
            space = pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name("/Red"), pikepdf.Name.DeviceRGB, tint])
        return image(pdf, samples(12, 10, comps, 8, blocks), 12, 10, 8, space, Decode=[0.2, 0.8] * comps)
    xobjects["I5"] = ranged
    content += place(5)
    save_page(path, content, xobjects)


# ---- inline images, masks, colour keys -----------------------------------------------

def inline_page(path):
    def hexa(data):
        return data.hex() + ">"
    gray = samples(8, 6, 1, 8, blocks)
    rgb4 = samples(7, 5, 3, 4, blocks)
    mask = samples(10, 10, 1, 1, lambda x, y, c: 1.0 if (x - 4.5) ** 2 + (y - 4.5) ** 2 > 16 else 0.0)
    two = samples(9, 4, 1, 2, lambda x, y, c: (x % 4) / 3.0)
    content = ("0.9 1 0.9 rg 0 0 300 200 re f "
               "q 60 0 0 45 10 140 cm BI /W 8 /H 6 /CS /G /BPC 8 /F /AHx ID %s EI Q "
               "q 70 0 0 50 90 140 cm BI /W 7 /H 5 /CS /RGB /BPC 4 /F /AHx ID %s EI Q "
               "0.8 0.1 0.3 rg q 50 0 0 50 180 140 cm BI /W 10 /H 10 /IM true /F /AHx ID %s EI Q "
               "q 90 0 0 40 10 60 cm BI /W 9 /H 4 /CS /G /BPC 2 /F /AHx ID %s EI Q "
               "q 60 0 0 60 120 60 cm BI /W 10 /H 10 /IM true /D [1 0] /F /AHx ID %s EI Q "
               % (hexa(gray), hexa(rgb4), hexa(mask), hexa(two), hexa(mask)))
    save_page(path, content)


def masks_page(path):
    ring = lambda x, y, c: 1.0 if 9 < (x - 7.5) ** 2 + (y - 7.5) ** 2 < 40 else 0.0
    xobjects = {
        "M0": lambda pdf: image(pdf, samples(16, 16, 1, 1, ring), 16, 16, None, None, ImageMask=True),
        "M1": lambda pdf: image(pdf, samples(16, 16, 1, 1, ring), 16, 16, None, None, ImageMask=True, Decode=[1, 0]),
    }
    content = ("0.5 0.5 0.5 rg 0 0 300 20 re f "
               "0 0 0.8 rg q 80 0 0 80 10 100 cm /M0 Do Q "
               "0.9 0.5 0 rg q 80 0 0 80 110 100 cm /M1 Do Q "
               "0 0.6 0.2 rg q 60 20 -20 60 220 100 cm /M0 Do Q "
               "q 40 40 160 10 re W n 0.2 0.2 0.2 rg q 120 0 0 60 30 20 cm /M0 Do Q Q ")
    save_page(path, content, xobjects)


def shrunk_masks_page(path):
    """Image masks of one-sample strokes shown 4 to 8 times smaller than
    their samples, as a page image and as the inline images of Type 3
    glyphs: each pixel takes the share of its samples that are ink."""
    # Thin lines, a grid and a ring, each one sample wide, on 64 x 64 samples.
    def fine(x, y, c):
        ink = x % 8 == 3 or y % 11 == 5 or abs(math.hypot(x - 31.5, y - 31.5) - 24) < 0.7
        return 0.0 if ink else 1.0
    data = samples(64, 64, 1, 1, fine)
    xobjects = {"M": lambda pdf: image(pdf, data, 64, 64, None, None, ImageMask=True)}
    glyph = samples(48, 48, 1, 1, lambda x, y, c: 0.0 if (x % 6 == 2 or y % 5 == 1) and 4 < x < 44 else 1.0)
    proc = ("600 0 0 0 600 600 d1 q 600 0 0 600 0 0 cm BI /W 48 /H 48 /IM true /BPC 1 ID ".encode("latin-1")
            + glyph + b" EI Q")

    def build(pdf):
        font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3,
                                  FontBBox=[0, 0, 600, 600], FontMatrix=[0.001, 0, 0, 0.001, 0, 0],
                                  CharProcs=pikepdf.Dictionary(g=pdf.make_stream(proc)),
                                  Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                                              Differences=[65, pikepdf.Name.g]),
                                  FirstChar=65, LastChar=65, Widths=[600], Resources=pikepdf.Dictionary())
        return font

    content = ("0 0 0 rg q 16 0 0 16 10 150 cm /M Do Q "
               "q 10 0 0 10 40 150 cm /M Do Q "
               "0.1 0.2 0.6 rg q 12 0 0 12 60 170 cm /M Do Q "
               "0 g q 8 3 -3 8 90 150 cm /M Do Q "
               "0 g BT /T 10 Tf 10 100 Td (AAAAAAAA) Tj ET "
               "0.5 0 0 rg BT /T 8 Tf 10 80 Td (AAAAAAAAAA) Tj ET "
               "0 g BT /T 12 Tf 10 50 Td (AAAAAA) Tj ET ")
    pdf = pikepdf.new()
    resources = pikepdf.Dictionary(
        XObject=pikepdf.Dictionary({k: v(pdf) for k, v in (("/M", xobjects["M"]),)}),
        Font=pikepdf.Dictionary(T=build(pdf)))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 150, 200], Resources=resources,
                              Contents=pdf.make_stream(content.encode("latin-1")))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def colourkey_page(path):
    def keyed(pdf):
        return image(pdf, samples(16, 12, 3, 8, lambda x, y, c: 1.0 if (x // 4 + y // 4) % 2 else 0.3 + 0.1 * c),
                     16, 12, 8, pikepdf.Name.DeviceRGB, Mask=[200, 255, 200, 255, 200, 255])

    def keyed_indexed(pdf):
        palette = bytes([255, 0, 0, 0, 128, 0, 0, 0, 255, 255, 255, 0])
        space = pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, 3, pikepdf.String(palette)])
        return image(pdf, samples(8, 8, 1, 2, lambda x, y, c: ((x + y) % 4) / 3.0), 8, 8, 2, space, Mask=[1, 2])

    def keyed_gray4(pdf):
        return image(pdf, samples(10, 10, 1, 4, lambda x, y, c: (x % 16) / 15.0), 10, 10, 4,
                     pikepdf.Name.DeviceGray, Mask=[0, 3])
    content = ("1 0 0 rg 0 0 300 200 re f 0 0 1 rg 0 0 300 60 re f "
               "q 120 0 0 90 10 90 cm /K0 Do Q q 80 0 0 80 150 100 cm /K1 Do Q q 100 0 0 50 60 10 cm /K2 Do Q ")
    save_page(path, content, {"K0": keyed, "K1": keyed_indexed, "K2": keyed_gray4})


def explicit_mask_page(path):
    def masked(pdf):
        mask = image(pdf, samples(20, 20, 1, 1, lambda x, y, c: 1.0 if (x + y) % 10 < 4 else 0.0), 20, 20, None, None,
                     ImageMask=True)
        return image(pdf, samples(10, 10, 3, 8, blocks), 10, 10, 8, pikepdf.Name.DeviceRGB, Mask=mask)
    content = "0 0.7 0 rg 0 0 300 200 re f q 120 0 0 120 20 40 cm /X Do Q q 80 30 -30 80 190 40 cm /X Do Q "
    save_page(path, content, {"X": masked})


# ---- geometry ---------------------------------------------------------------------------

def transforms_page(path):
    rgb = lambda pdf: image(pdf, samples(9, 7, 3, 8, blocks), 9, 7, 8, pikepdf.Name.DeviceRGB)
    a = math.radians(30)
    content = ("q %f %f %f %f 70 20 cm /R Do Q " % (80 * math.cos(a), 80 * math.sin(a), -60 * math.sin(a),
                                                    60 * math.cos(a)) +
               "q 80 0 30 60 150 20 cm /R Do Q "  # skewed
               "q -70 0 0 50 280 120 cm /R Do Q "  # mirrored
               "q 70 0 0 -50 20 190 cm /R Do Q "  # upside down
               "q 0 60 -80 0 200 110 cm /R Do Q "  # a quarter turn
               "q 3 0 0 3 120 160 cm /R Do Q "  # smaller than its samples
               "q 100 0 0 0.4 20 100 cm /R Do Q "  # thinner than a pixel
               )
    save_page(path, content, {"R": rgb})


def rotated_page(path):
    rgb = lambda pdf: image(pdf, samples(9, 7, 3, 8, blocks), 9, 7, 8, pikepdf.Name.DeviceRGB)
    save_page(path, "q 120 0 0 80 30 40 cm /R Do Q q 60 20 -10 50 180 100 cm /R Do Q", {"R": rgb}, rotate=90)


def photo(x, y, c, w):
    """A smooth picture with a soft edge: no detail finer than a few samples."""
    u, v = x / w, y / w
    base = 0.5 + 0.4 * math.sin(6 * u + 2 * c) * math.cos(5 * v - c)
    if (u - 0.5) ** 2 + (v - 0.5) ** 2 < 0.08:
        base = 0.2 + 0.6 * u
    return min(1.0, max(0.0, base))


def photo_pages(folder):
    w = 200
    big = lambda pdf: image(pdf, samples(w, w, 3, 8, lambda x, y, c: photo(x, y, c, w)), w, w, 8,
                            pikepdf.Name.DeviceRGB)
    # At 72 dpi a 200-sample image in 100 points is halved; at 150 dpi almost exact.
    save_page(os.path.join(folder, "img-photo-halved.pdf"), "q 100 0 0 100 20 50 cm /P Do Q "
              "q 60 0 0 60 150 80 cm /P Do Q", {"P": big})
    small = lambda pdf: image(pdf, samples(6, 5, 3, 8, blocks), 6, 5, 8, pikepdf.Name.DeviceRGB)
    save_page(os.path.join(folder, "img-photo-upscaled.pdf"), "q 280 0 0 180 10 10 cm /S Do Q", {"S": small})


# ---- exact cases -------------------------------------------------------------------------

def cases(folder):
    f = lambda name: os.path.join(folder, "imgcase-%s.pdf" % name)
    media = (0, 0, 60, 60)
    gray = lambda data, w, h, bits, **k: (lambda pdf: image(pdf, data, w, h, bits, pikepdf.Name.DeviceGray, **k))
    # A singular matrix draws nothing.
    save_page(f("singular"), "q 0 0 0 0 10 10 cm /I Do Q q 20 20 10 10 0 0 cm /I Do Q",
              {"I": gray(bytes([0] * 4), 2, 2, 8)}, media=media)
    # 3 x 3 distinct samples on 30 x 30 points: rows top first.
    nine = bytes([10, 20, 30, 40, 50, 60, 70, 80, 90])
    save_page(f("grid"), "q 30 0 0 30 10 10 cm /I Do Q", {"I": gray(nine, 3, 3, 8)}, media=media)
    save_page(f("grid-flipped"), "q 30 0 0 -30 10 40 cm /I Do Q", {"I": gray(nine, 3, 3, 8)}, media=media)
    # Depths of gray: 2-bit samples 0..3 and 4-bit 0, 5, 10, 15; 16-bit 0x8000.
    save_page(f("gray2"), "q 40 0 0 10 10 10 cm /I Do Q", {"I": gray(pack([0, 1, 2, 3], 2), 4, 1, 2)}, media=media)
    save_page(f("gray4"), "q 40 0 0 10 10 10 cm /I Do Q", {"I": gray(pack([0, 5, 10, 15], 4), 4, 1, 4)}, media=media)
    save_page(f("gray16"), "q 40 0 0 10 10 10 cm /I Do Q", {"I": gray(pack([0, 0x8000, 0xFFFF, 0x4000], 16), 4, 1, 16)},
              media=media)
    save_page(f("gray-decode"), "q 20 0 0 10 10 10 cm /I Do Q",
              {"I": gray(bytes([0, 255]), 2, 1, 8, Decode=[0.2, 0.8])}, media=media)
    # 1-bit Indexed, black and white, with Decode [1 0]: the entries swap.
    def indexed(decode):
        def make(pdf):
            space = pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceGray, 1, pikepdf.String(bytes([0, 255]))])
            extra = {"Decode": decode} if decode else {}
            return image(pdf, bytes([0x40]), 2, 1, 1, space, **extra)
        return make
    save_page(f("indexed1"), "q 20 0 0 10 10 10 cm /I Do Q q 20 0 0 10 10 30 cm /J Do Q",
              {"I": indexed(None), "J": indexed([1, 0])}, media=media)
    # Near-white samples keyed out over red: [200 255] on every component.
    def keyed(pdf):
        return image(pdf, bytes([210, 220, 230, 100, 100, 100, 199, 255, 255]), 3, 1, 8, pikepdf.Name.DeviceRGB,
                     Mask=[200, 255, 200, 255, 200, 255])
    save_page(f("colourkey"), "1 0 0 rg 0 0 60 60 re f q 30 0 0 10 10 10 cm /I Do Q", {"I": keyed}, media=media)
    # A checkerboard of single samples: at its own size, and at half of it.
    board = bytes([0 if (x + y) % 2 else 255 for y in range(40) for x in range(40)])
    save_page(f("board"), "q 40 0 0 40 0 0 cm /I Do Q", {"I": gray(board, 40, 40, 8)}, media=(0, 0, 60, 60))
    save_page(f("board-half"), "q 20 0 0 20 0 0 cm /I Do Q", {"I": gray(board, 40, 40, 8)}, media=(0, 0, 60, 60))
    # The same board as palette indexes (red and blue) at 8 and 1 bits, at
    # half its size: the colours of the indexes are averaged, not the indexes.
    def board_palette(bits):
        def make(pdf):
            space = pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, 1,
                                   pikepdf.String(bytes([255, 0, 0, 0, 0, 255]))])
            data = pack([(x + y) % 2 for y in range(40) for x in range(40)], bits)
            return image(pdf, data, 40, 40, bits, space)
        return make
    save_page(f("board-half-palette"), "q 20 0 0 20 0 0 cm /I Do Q q 20 0 0 20 30 0 cm /J Do Q",
              {"I": board_palette(8), "J": board_palette(1)}, media=(0, 0, 60, 60))
    # Two columns of samples, black and white, enlarged three times (blended
    # between the sample centres) and four times (kept whole).
    two = gray(bytes([0, 255, 0, 255]), 2, 2, 8)
    save_page(f("enlarged"), "q 6 0 0 6 10 10 cm /I Do Q q 8 0 0 8 10 30 cm /I Do Q", {"I": two}, media=media)
    # Sizes no memory holds over a few bytes.
    save_page(f("huge"), "q 50 0 0 50 5 5 cm /I Do Q", {"I": gray(bytes(range(10)), 2147483647, 2147483647, 8)},
              media=media)
    # A stencil mask of single-sample black and white columns shown at a
    # quarter of its size: every pixel is half ink.
    columns = samples(40, 40, 1, 1, lambda x, y, c: float(x % 2))
    save_page(f("stencil-quarter"), "0 g q 10 0 0 10 10 10 cm /I Do Q",
              {"I": lambda pdf: image(pdf, columns, 40, 40, None, None, ImageMask=True)}, media=media)
    # A stencil mask: ink where the sample is 0, the fill colour.
    save_page(f("stencil"), "0.5 g q 20 0 0 10 10 10 cm /I Do Q",
              {"I": lambda pdf: image(pdf, bytes([0x40]), 2, 1, None, None, ImageMask=True)}, media=media)


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for family in ("gray", "rgb", "cmyk", "indexed", "separation"):
        family_page(os.path.join(folder, "img-%s.pdf" % family), family)
    inline_page(os.path.join(folder, "img-inline.pdf"))
    masks_page(os.path.join(folder, "img-masks.pdf"))
    shrunk_masks_page(os.path.join(folder, "img-masks-shrunk.pdf"))
    colourkey_page(os.path.join(folder, "img-colourkey.pdf"))
    explicit_mask_page(os.path.join(folder, "img-explicit-mask.pdf"))
    transforms_page(os.path.join(folder, "img-transforms.pdf"))
    rotated_page(os.path.join(folder, "img-rotated-page.pdf"))
    photo_pages(folder)
    cases(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
