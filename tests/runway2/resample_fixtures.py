"""Fixtures and checks for image downsampling.

Usage: resample_fixtures.py make <folder>
       resample_fixtures.py check <in.pdf> <out.pdf>

make   resample.pdf: one page with a 2400 x 1600 RGB JPEG placed at 4 x 2.667
       inches (/Photo), an image mask (/Mask), an Indexed image (/Palette) and
       a 1-bit DeviceCMYK image (/Cmyk1), each of the last three 200 x 200
       samples on one inch, so every one of them is above 150 dpi.
       classes.pdf: a 300 x 300 RGB, an 8-bit grey and a 1-bit grey image,
       each deflated and placed on one inch (300 dpi), stripes of ten rows.
check  one line per image of the first page of out.pdf, by resource name:
       "<name> <width>x<height> <filter> same|changed <a b c d e f>", where
       same means its stream's raw bytes equal those in in.pdf, and the
       numbers are the cm matrix in force when it is painted.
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


def gray_page(path):
    out = subprocess.run(["/usr/bin/pdftoppm", "-r", "75", "-gray", "-f", "1", "-l", "1", path],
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
    elif sys.argv[1] == "differ":
        differ(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3])
