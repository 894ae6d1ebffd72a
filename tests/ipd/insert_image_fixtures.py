"""Fixtures of the image insertion tests: pages and image files.

insert_image_fixtures.py <dir> writes into <dir>:
  a4.pdf        an empty 595 x 842 page
  old.pdf       a 595 x 842 page with one 4 x 2 image drawn at 100 x 50 from (100, 600)
  rot90.pdf     old.pdf's page rotated by 90 degrees
  keyed.pdf     old.pdf whose image has a colour-key Mask [0 10 0 10 0 10]
  photo.jpg     300 x 200 RGB JPEG;  big.jpg 2000 x 1000;  cmyk.jpg 40 x 30 CMYK
  alpha.png     40 x 30 RGB with a graded alpha;  gray16.png 40 x 30 16-bit gray
  square.png    400 x 400;  wide.png 1000 x 500;  narrow.png 1000 x 400
  bilevel.tif   64 x 48 1-bit;  icc.tif 40 x 30 RGB with an ICC profile;
  rgb8.tif      40 x 30 RGB;  deep.tif 40 x 30 16-bit RGB
  rgb.bmp 24-bit;  rle.bmp RLE-compressed 8-bit;  palette.bmp 8-bit palette
  tall.bmp      rgb.bmp whose header claims 4000 rows
  tall.tif      rgb8.tif whose header claims 4000 rows
  text.txt      a text file
"""
import os
import struct
import subprocess
import sys
import zlib

import pikepdf

CONVERT = "/usr/bin/convert"
ICC = "/usr/share/color/icc/ghostscript/srgb.icc"


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def pages(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(595, 842))
    pdf.save(os.path.join(out, "a4.pdf"))

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(595, 842))
    samples = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0] * 2)
    image = pikepdf.Stream(pdf, zlib.compress(samples))
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width = 4
    image.Height = 2
    image.BitsPerComponent = 8
    image.ColorSpace = pikepdf.Name.DeviceRGB
    image.Filter = pikepdf.Name.FlateDecode
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=pdf.make_indirect(image)))
    page.Contents = pdf.make_stream(b"q 100 0 0 50 100 600 cm /Im0 Do Q")
    pdf.save(os.path.join(out, "old.pdf"))
    page.Rotate = 90
    pdf.save(os.path.join(out, "rot90.pdf"))
    page.Rotate = 0
    page.Resources.XObject.Im0.Mask = pikepdf.Array([0, 10, 0, 10, 0, 10])
    pdf.save(os.path.join(out, "keyed.pdf"))


def patch_bmp_height(src, dst, rows):
    data = bytearray(open(src, "rb").read())
    struct.pack_into("<i", data, 22, rows)
    open(dst, "wb").write(data)


def patch_bmp_colours_used(path, count):
    data = bytearray(open(path, "rb").read())
    struct.pack_into("<I", data, 46, count)
    open(path, "wb").write(data)


def patch_tiff_rows(src, dst, rows):
    data = bytearray(open(src, "rb").read())
    little = data[:2] == b"II"
    e = "<" if little else ">"
    (ifd,) = struct.unpack_from(e + "I", data, 4)
    (count,) = struct.unpack_from(e + "H", data, ifd)
    for i in range(count):
        at = ifd + 2 + 12 * i
        tag, kind = struct.unpack_from(e + "HH", data, at)
        if tag in (257, 278):  # ImageLength, RowsPerStrip
            if kind == 3:
                struct.pack_into(e + "H", data, at + 8, rows)
            else:
                struct.pack_into(e + "I", data, at + 8, rows)
    open(dst, "wb").write(data)


def images(out):
    p = lambda name: os.path.join(out, name)
    convert("-size", "300x200", "gradient:red-blue", "-quality", "80", p("photo.jpg"))
    convert("-size", "2000x1000", "xc:orange", "-quality", "50", p("big.jpg"))
    convert("-size", "40x30", "gradient:cyan-yellow", "-colorspace", "CMYK", p("cmyk.jpg"))
    convert("-size", "40x30", "gradient:red-green", "(", "-size", "40x30", "gradient:white-black", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" + p("alpha.png"))
    convert("-size", "40x30", "gradient:white-black", "-depth", "16", "-colorspace", "Gray", "PNG:" + p("gray16.png"))
    convert("-size", "400x400", "xc:green", p("square.png"))
    convert("-size", "1000x500", "xc:blue", p("wide.png"))
    convert("-size", "1000x400", "xc:blue", p("narrow.png"))
    convert("-size", "64x48", "pattern:checkerboard", "-monochrome", "-depth", "1", p("bilevel.tif"))
    convert("-size", "40x30", "gradient:blue-yellow", "-depth", "8", "-profile", ICC, p("icc.tif"))
    convert("-size", "40x30", "gradient:blue-yellow", "-depth", "8", "-compress", "None", p("rgb8.tif"))
    convert("-size", "40x30", "gradient:blue-yellow", "-depth", "16", p("deep.tif"))
    convert("-size", "40x30", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + p("rgb.bmp"))
    convert("-size", "40x30", "gradient:red-blue", "-colors", "16", "-type", "Palette", "-compress", "RLE",
            "BMP3:" + p("rle.bmp"))
    # A colour count of 0 (all of the depth's) keeps the compression the first fault.
    patch_bmp_colours_used(p("rle.bmp"), 0)
    convert("-size", "40x30", "gradient:red-blue", "-colors", "16", "-type", "Palette", "BMP3:" + p("palette.bmp"))
    patch_bmp_height(p("rgb.bmp"), p("tall.bmp"), 4000)
    patch_tiff_rows(p("rgb8.tif"), p("tall.tif"), 4000)
    with open(p("text.txt"), "w") as f:
        f.write("not a picture\n" * 10)


def main():
    out = sys.argv[1]
    pages(out)
    images(out)


if __name__ == "__main__":
    main()
