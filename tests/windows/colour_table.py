#!/usr/bin/python3
"""Writes a table of colour conversions for the GUI colour value's test: random
colours per direction, each converted by an independent transcription of the
conversions in single precision (every arithmetic step rounded to a 32-bit
float through struct), the CMYK and Lab steps through Little CMS (Pillow's
ImageCms) with the profiles the program sets up: built-in sRGB, Lab (D50) and
the CMYK profile named on the command line.

usage: colour_table.py OUT CMYK_PROFILE [COUNT]
Each line: from-model to-model in0 in1 in2 in3 out0 out1 out2 out3
(models 0 Grey, 1 HSB, 2 RGB, 3 CMYK, 4 Lab)."""
import math
import random
import struct
import sys

from PIL import Image, ImageCms

GREY, HSB, RGB, CMYK, LAB = range(5)


def f(x):
    """x rounded to a 32-bit float."""
    return struct.unpack("f", struct.pack("f", x))[0]


def add(a, b):
    return f(a + b)


def sub(a, b):
    return f(a - b)


def mul(a, b):
    return f(a * b)


def div(a, b):
    return f(a / b)


def byte(v):
    """Truncation toward zero, low 8 bits."""
    return int(math.trunc(v)) & 0xFF


def grey_to_rgb(c):
    v = div(mul(sub(100.0, c[0]), 255.0), 100.0)
    return [v, v, v, 0.0]


def rgb_to_grey(c):
    s = div(add(add(c[0], c[1]), c[2]), 3.0)
    return [sub(100.0, div(mul(s, 100.0), 255.0)), 0.0, 0.0, 0.0]


def rgb_to_hsb(c):
    r, g, b = c[0], c[1], c[2]
    mx = max(r, g, b)
    mn = min(r, g, b)
    l = div(add(mx, mn), 510.0)
    s = 0.0
    h = 0.0
    if mx != mn:
        d = sub(mx, mn)
        s = div(d, add(mx, mn)) if l <= 0.5 else div(d, sub(510.0, add(mx, mn)))
        rc = div(sub(mx, r), d)
        gc = div(sub(mx, g), d)
        bc = div(sub(mx, b), d)
        if r == mx:
            h = mul(sub(add(bc, 6.0), gc), 60.0)
        if g == mx:
            h = mul(sub(add(rc, 2.0), bc), 60.0)
        if b == mx:
            h = mul(sub(add(gc, 4.0), rc), 60.0)
        if h > 360.0:
            h = sub(h, 360.0)
    return [h, mul(s, 100.0), mul(l, 100.0), 0.0]


def hue_step(m1, m2, h):
    if h > 360.0:
        h = sub(h, 360.0)
    elif h < 0.0:
        h = add(h, 360.0)
    if h < 60.0:
        v = add(m1, div(mul(sub(m2, m1), h), 60.0))
    elif h < 180.0:
        v = m2
    elif h < 240.0:
        v = add(m1, div(mul(sub(m2, m1), sub(240.0, h)), 60.0))
    else:
        v = m1
    return float(byte(mul(v, 255.0)))


def hsb_to_rgb(c):
    s = div(c[1], 100.0)
    l = div(c[2], 100.0)
    if s == 0.0:
        v = float(byte(l * 255.0))  # double precision, as written
        return [v, v, v, 0.0]
    m2 = add(mul(s, l), l) if l <= 0.5 else sub(add(s, l), mul(s, l))
    m1 = sub(mul(2.0, l), m2)
    return [hue_step(m1, m2, add(c[0], 120.0)), hue_step(m1, m2, c[0]),
            hue_step(m1, m2, sub(c[0], 120.0)), 0.0]


def percent_byte(x):
    return byte(div(mul(x, 255.0), 100.0))


def byte_percent(b):
    return div(mul(float(b), 100.0), 255.0)


class Cms:
    def __init__(self, cmyk_path):
        srgb = ImageCms.createProfile("sRGB")
        lab = ImageCms.createProfile("LAB")
        cmyk = ImageCms.getOpenProfile(cmyk_path)
        intent = ImageCms.Intent.PERCEPTUAL
        self.t = {
            ("RGB", "CMYK"): ImageCms.buildTransform(srgb, cmyk, "RGB", "CMYK", intent),
            ("CMYK", "RGB"): ImageCms.buildTransform(cmyk, srgb, "CMYK", "RGB", intent),
            ("RGB", "LAB"): ImageCms.buildTransform(srgb, lab, "RGB", "LAB", intent),
            ("LAB", "RGB"): ImageCms.buildTransform(lab, srgb, "LAB", "RGB", intent),
            ("CMYK", "LAB"): ImageCms.buildTransform(cmyk, lab, "CMYK", "LAB", intent),
            ("LAB", "CMYK"): ImageCms.buildTransform(lab, cmyk, "LAB", "CMYK", intent),
        }

    def run(self, src, dst, pixels):
        """Converts a list of byte tuples in one image row."""
        if not pixels:
            return []
        image = Image.new(src, (len(pixels), 1))
        image.putdata(pixels)
        out = ImageCms.applyTransform(image, self.t[(src, dst)])
        return list(out.getdata())


def random_input(model, rng):
    def pick(top):
        r = rng.random()
        if r < 0.1:
            return 0.0
        if r < 0.2:
            return float(top)
        if r < 0.5:
            return float(rng.randint(0, top))
        return f(rng.uniform(0, top))
    if model == GREY:
        return [pick(100), 0.0, 0.0, 0.0]
    if model == HSB:
        return [pick(360), pick(100), pick(100), 0.0]
    if model == RGB:
        return [pick(255), pick(255), pick(255), 0.0]
    if model == CMYK:
        return [pick(100), pick(100), pick(100), pick(100)]
    return [float(rng.randint(0, 255)) for _ in range(3)] + [0.0]


def main():
    out_path, cmyk_path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rng = random.Random(20261215)
    cms = Cms(cmyk_path)
    exact = {
        (GREY, RGB): grey_to_rgb,
        (RGB, GREY): rgb_to_grey,
        (RGB, HSB): rgb_to_hsb,
        (HSB, RGB): hsb_to_rgb,
        (GREY, HSB): lambda c: rgb_to_hsb(grey_to_rgb(c)),
        (HSB, GREY): lambda c: rgb_to_grey(hsb_to_rgb(c)),
    }
    lines = []
    for (src, dst), fn in exact.items():
        for _ in range(count):
            c = random_input(src, rng)
            lines.append((src, dst, c, fn(c)))

    # The Little CMS directions, each as a batch.
    def batch(src, dst, to_bytes, from_bytes, special=None):
        inputs = [random_input(src, rng) for _ in range(count)]
        names = {RGB: "RGB", CMYK: "CMYK", LAB: "LAB"}
        results = cms.run(names[src], names[dst], [to_bytes(c) for c in inputs])
        for c, r in zip(inputs, results):
            fixed = special(c) if special else None
            lines.append((src, dst, c, fixed if fixed is not None else from_bytes(r)))

    rgb_bytes = lambda c: (byte(c[0]), byte(c[1]), byte(c[2]))
    cmyk_bytes = lambda c: tuple(percent_byte(x) for x in c)
    as_floats = lambda r: [float(r[0]), float(r[1]), float(r[2]), 0.0]
    as_percent = lambda r: [byte_percent(x) for x in r]
    batch(RGB, CMYK, rgb_bytes, as_percent,
          lambda c: [0.0, 0.0, 0.0, 100.0] if c[0] == 0 and c[1] == 0 and c[2] == 0 else None)
    batch(CMYK, RGB, cmyk_bytes, as_floats,
          lambda c: [0.0, 0.0, 0.0, 0.0] if c[3] == 100.0 else None)
    batch(RGB, LAB, rgb_bytes, as_floats)
    batch(LAB, RGB, rgb_bytes, as_floats)
    batch(CMYK, LAB, cmyk_bytes, as_floats)
    batch(LAB, CMYK, rgb_bytes, as_percent)

    with open(out_path, "w") as out:
        for src, dst, c, o in lines:
            out.write("%d %d %s %s\n" % (src, dst, " ".join("%.9g" % v for v in c),
                                          " ".join("%.9g" % v for v in o)))


if __name__ == "__main__":
    main()
