"""Fixtures and checks for image downsampling.

Usage: resample_fixtures.py make <folder>
       resample_fixtures.py check <in.pdf> <out.pdf>

make   resample.pdf: one page with a 2400 x 1600 RGB JPEG placed at 4 x 2.667
       inches (/Photo), an image mask (/Mask), an Indexed image (/Palette) and
       a 1-bit DeviceCMYK image (/Cmyk1), each of the last three 200 x 200
       samples on one inch, so every one of them is above 150 dpi.
       classes.pdf: a 300 x 300 RGB, an 8-bit grey and a 1-bit grey image,
       each deflated and placed on one inch (300 dpi), stripes of ten rows.
       damaged.pdf: three 300 x 300 RGB images on one inch each: /Good, /Bad
       (FlateDecode over bytes that are no zlib data) and /Keyed (a colour-key
       Mask array).
       clipped.pdf: the same 400 x 200 gradient three times on 200 x 100
       points, each inside its own clip: /Half clipped to its left half,
       /Whole to more than the image, /Outside to a rectangle beside it.
       natural.pdf: a 200 x 100 and a 40 x 30 RGB image at one sample a
       point (72 dpi), as an inserted picture is placed.
check  one line per image of the first page of out.pdf, by resource name:
       "<name> <width>x<height> <filter> same|changed <a b c d e f>", where
       same means its stream's raw bytes equal those in in.pdf, and the
       numbers are the cm matrix in force when it is painted.
painted one line per image painted on the first page, in painting order:
       "<width>x<height> <a b c d e f>", the matrix in force (cm concatenated).
off    percentage of pixels of the gray pages of two PDF files rendered at
       72 dpi that differ by more than 10 %.
differ mean absolute difference in percent of the gray pages of two PDF files
       rendered at 75 dpi.
"""
import os
import subprocess
import sys
import zlib

import pikepdf

CONVERT = "/usr/bin/convert"


def make(folder):
    jpeg = os.path.join(folder, "photo.jpg")
    subprocess.run([CONVERT, "-size", "2400x1600", "gradient:red-blue", "-quality", "90", jpeg], check=True)
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))

    def image(data, **entries):
        s = pikepdf.Stream(pdf, data)
        s.Type = pikepdf.Name.XObject
        s.Subtype = pikepdf.Name.Image
        for k, v in entries.items():
            s[pikepdf.Name("/" + k)] = v
        return s

    with open(jpeg, "rb") as f:
        photo = image(f.read(), Width=2400, Height=1600, BitsPerComponent=8,
                      ColorSpace=pikepdf.Name.DeviceRGB, Filter=pikepdf.Name.DCTDecode)
    bits = bytes((x * 37 + y * 11) & 0xFF for y in range(200) for x in range(25))
    mask = image(zlib.compress(bits), Width=200, Height=200, ImageMask=True,
                 Filter=pikepdf.Name.FlateDecode)
    palette = image(zlib.compress(bytes((x + y) & 3 for y in range(200) for x in range(200))),
                    Width=200, Height=200, BitsPerComponent=8,
                    ColorSpace=pikepdf.Array([pikepdf.Name.Indexed, pikepdf.Name.DeviceRGB, 3,
                                              pikepdf.String(bytes(range(12)))]),
                    Filter=pikepdf.Name.FlateDecode)
    cmyk = image(zlib.compress(bytes((x * 5 + y) & 0xFF for y in range(200) for x in range(100))),
                 Width=200, Height=200, BitsPerComponent=1, ColorSpace=pikepdf.Name.DeviceCMYK,
                 Filter=pikepdf.Name.FlateDecode)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(
        Photo=photo, Mask=mask, Palette=palette, Cmyk1=cmyk))
    page.Contents = pdf.make_stream(
        b"q 288 0 0 192.024 100 500 cm /Photo Do Q\n"
        b"q 72 0 0 72 100 100 cm /Mask Do Q\n"
        b"q 72 0 0 72 200 100 cm /Palette Do Q\n"
        b"q 72 0 0 72 300 100 cm /Cmyk1 Do Q\n")
    pdf.save(os.path.join(folder, "resample.pdf"))

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    stripes = lambda y, a, b: a if (y // 10) % 2 else b
    rgb = image(zlib.compress(bytes(stripes(y, 40, 220) if x % 3 == 0 else 128 for y in range(300)
                                    for x in range(900))),
                Width=300, Height=300, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceRGB,
                Filter=pikepdf.Name.FlateDecode)
    grey = image(zlib.compress(bytes(stripes(y, 30, 200) for y in range(300) for x in range(300))),
                 Width=300, Height=300, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceGray,
                 Filter=pikepdf.Name.FlateDecode)
    mono = image(zlib.compress(bytes(stripes(y, 0xFF, 0) for y in range(300) for x in range(38))),
                 Width=300, Height=300, BitsPerComponent=1, ColorSpace=pikepdf.Name.DeviceGray,
                 Filter=pikepdf.Name.FlateDecode)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Rgb=rgb, Grey=grey, Mono=mono))
    page.Contents = pdf.make_stream(b"q 72 0 0 72 50 50 cm /Rgb Do Q q 72 0 0 72 200 50 cm /Grey Do Q "
                                    b"q 72 0 0 72 350 50 cm /Mono Do Q")
    pdf.save(os.path.join(folder, "classes.pdf"))

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    rgb = zlib.compress(bytes((x * 7 + y * 3 + c * 50) & 0xFF for y in range(300) for x in range(300)
                              for c in range(3)))
    rgb_entries = dict(Width=300, Height=300, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceRGB,
                       Filter=pikepdf.Name.FlateDecode)
    good = image(rgb, **rgb_entries)
    bad = image(b"this is no zlib data" * 50, **rgb_entries)
    keyed = image(rgb, Mask=pikepdf.Array([0, 20, 0, 20, 0, 20]), **rgb_entries)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Good=good, Bad=bad, Keyed=keyed))
    page.Contents = pdf.make_stream(b"q 72 0 0 72 50 50 cm /Good Do Q q 72 0 0 72 200 50 cm /Bad Do Q "
                                    b"q 72 0 0 72 350 50 cm /Keyed Do Q")
    pdf.save(os.path.join(folder, "damaged.pdf"))

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    gradient = zlib.compress(bytes(v for y in range(200) for x in range(400)
                                   for v in (x * 255 // 399, y * 255 // 199, 128)))
    pictures = [image(gradient, Width=400, Height=200, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceRGB,
                      Filter=pikepdf.Name.FlateDecode) for _ in range(3)]
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Half=pictures[0], Whole=pictures[1],
                                                                   Outside=pictures[2]))
    page.Contents = pdf.make_stream(
        b"q 100 100 100 100 re W n q 200 0 0 100 100 100 cm /Half Do Q Q\n"
        b"q 90 290 220 120 re W n q 200 0 0 100 100 300 cm /Whole Do Q Q\n"
        b"q 350 500 50 50 re W n q 200 0 0 100 100 500 cm /Outside Do Q Q\n")
    pdf.save(os.path.join(folder, "clipped.pdf"))

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    wide = image(zlib.compress(bytes((x + c * 60) & 0xFF for y in range(100) for x in range(200) for c in range(3))),
                 Width=200, Height=100, BitsPerComponent=8, ColorSpace=pikepdf.Name.DeviceRGB,
                 Filter=pikepdf.Name.FlateDecode)
    small = image(zlib.compress(bytes(90 for _ in range(40 * 30 * 3))), Width=40, Height=30, BitsPerComponent=8,
                  ColorSpace=pikepdf.Name.DeviceRGB, Filter=pikepdf.Name.FlateDecode)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Wide=wide, Small=small))
    page.Contents = pdf.make_stream(b"q 200 0 0 100 50 500 cm /Wide Do Q q 40 0 0 30 50 400 cm /Small Do Q")
    pdf.save(os.path.join(folder, "natural.pdf"))


def gray_page(path, dpi=75):
    out = subprocess.run(["/usr/bin/pdftoppm", "-r", str(dpi), "-gray", "-f", "1", "-l", "1", path],
                         check=True, stdout=subprocess.PIPE).stdout
    # P5 <w> <h> 255 then the samples.
    fields = out.split(maxsplit=4)
    return fields[4][-int(fields[1]) * int(fields[2]):]


def differ(first, second):
    a, b = gray_page(first), gray_page(second)
    print("%.1f" % (100.0 * sum(abs(x - y) for x, y in zip(a, b)) / (255.0 * len(a)) if len(a) == len(b) else 100))


def matrices(page):
    """The cm matrix in force at each Do, by image name."""
    found = {}
    stack, current = [], None
    for operands, op in pikepdf.parse_content_stream(page):
        op = str(op)
        if op == "q":
            stack.append(current)
        elif op == "Q":
            current = stack.pop() if stack else None
        elif op == "cm":
            current = [float(v) for v in operands]
        elif op == "Do":
            found[str(operands[0])[1:]] = current
    return found


def off(first, second):
    a, b = gray_page(first, 72), gray_page(second, 72)
    if len(a) != len(b):
        print("100")
        return
    print("%.2f" % (100.0 * sum(1 for x, y in zip(a, b) if abs(x - y) > 25) / len(a)))


def painted(path):
    pdf = pikepdf.open(path)
    page = pdf.pages[0]
    xobjects = page.Resources.XObject
    stack, ctm = [], [1.0, 0.0, 0.0, 1.0, 0.0, 0.0]
    for operands, op in pikepdf.parse_content_stream(page):
        op = str(op)
        if op == "q":
            stack.append(ctm)
        elif op == "Q":
            ctm = stack.pop() if stack else ctm
        elif op == "cm":
            a, b, c, d, e, f = [float(v) for v in operands]
            A, B, C, D, E, F = ctm
            ctm = [a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E,
                   e * B + f * D + F]
        elif op == "Do":
            x = xobjects[str(operands[0])]
            print("%dx%d %s" % (int(x.Width), int(x.Height), " ".join("%.2f" % v for v in ctm)))


def check(before, after):
    source, result = pikepdf.open(before), pikepdf.open(after)
    old = source.pages[0].Resources.XObject
    page = result.pages[0]
    where = matrices(page)
    for name, xobject in sorted(page.Resources.XObject.items()):
        name = name[1:]
        same = xobject.read_raw_bytes() == old["/" + name].read_raw_bytes()
        cm = " ".join("%.3f" % v for v in where.get(name) or [])
        print("%s %dx%d %s %s %s" % (name, int(xobject.Width), int(xobject.Height),
                                      str(xobject.get("/Filter", "-")), "same" if same else "changed", cm))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "off":
        off(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "painted":
        painted(sys.argv[2])
    elif sys.argv[1] == "differ":
        differ(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3])
