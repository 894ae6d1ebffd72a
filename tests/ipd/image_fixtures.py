"""Image fixtures for the image filter and image tool tests.

Usage: image_fixtures.py <kind> <folder>

fax    pattern.pbm (100 x 37, its first row starting black) coded by libtiff
       and ImageMagick; for each coding <name>.bin (the strip) and a line of
       fax.txt: name K Columns Rows BlackIs1 EncodedByteAlign EndOfLine. The
       reference rows are pattern.pbm's, as libtiff decodes them again.
jbig2  <name>.jb2 page streams and globals.jb2: a generic region coded with
       MMR (the G4 data of the fax pattern) on a page, with and without
       globals; reference.pbm is what the jbig2dec program makes of them.
pdf    images.pdf and bombs.pdf, one image a page, wrapped with pikepdf (see pdf()).
jpx    JPEG 2000 files by Pillow, lossless, each with <name>.raw, the 8-bit
       samples a reader gives (see jpx()).
masks  masks.pdf: mask streams, soft-mask groups, Indexed images and inline
       images (see masks_pdf()).
peers  peers.pdf: constructions the other readers accept or leave out (see
       peers_pdf()).
"""
import os
import struct
import subprocess
import sys

CONVERT = "/usr/bin/convert"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pattern(width=100, height=37):
    """Rows of 0/1 pixels (1 black): a black-first row, bars, a disc, noise."""
    rows = []
    seed = 12345
    for y in range(height):
        row = []
        for x in range(width):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if y == 0:
                black = x < 7 or 40 <= x < 41 or x >= 95
            elif y % 9 == 4:
                black = True
            else:
                dx, dy = x - 50, y - 18
                black = dx * dx + dy * dy < 200 or (x % 13 == 0) or (seed >> 16) % 29 == 0
            row.append(1 if black else 0)
        rows.append(row)
    return rows


def write_pbm(path, rows):
    width = len(rows[0])
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, len(rows)))
        for row in rows:
            data = bytearray((width + 7) // 8)
            for x, v in enumerate(row):
                if v:
                    data[x >> 3] |= 0x80 >> (x & 7)
            f.write(bytes(data))


def tiff_tags(path):
    """The first IFD's tags as {tag: [values]} and the file's bytes."""
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[ifd:ifd + 2])
    sizes = {1: 1, 3: 2, 4: 4, 16: 8}
    codes = {1: "B", 3: "H", 4: "I", 16: "Q"}
    tags = {}
    for i in range(count):
        entry = data[ifd + 2 + 12 * i: ifd + 14 + 12 * i]
        tag, kind, n = struct.unpack(order + "HHI", entry[:8])
        if kind not in sizes:
            continue
        size = sizes[kind] * n
        where = entry[8:12] if size <= 4 else data[struct.unpack(order + "I", entry[8:12])[0]:][:size]
        tags[tag] = list(struct.unpack(order + codes[kind] * n, where[:size]))
    return tags, data


def strip_bytes(path):
    tags, data = tiff_tags(path)
    out = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    return out, tags


def fax(folder):
    rows = pattern()
    width, height = len(rows[0]), len(rows)
    pbm = os.path.join(folder, "pattern.pbm")
    write_pbm(pbm, rows)
    plain = os.path.join(folder, "plain.tif")
    run(CONVERT, pbm, "-compress", "none", plain)
    lines = []
    codings = [
        ("g4_magick", [CONVERT, pbm, "-compress", "Group4"]),
        ("g3_magick", [CONVERT, pbm, "-compress", "Fax"]),
        ("g4", ["/usr/bin/tiffcp", "-c", "g4", "-r", str(height), plain]),
        ("g3_1d", ["/usr/bin/tiffcp", "-c", "g3:1d", "-r", str(height), plain]),
        ("g3_2d", ["/usr/bin/tiffcp", "-c", "g3:2d", "-r", str(height), plain]),
        ("g3_fill", ["/usr/bin/tiffcp", "-c", "g3:1d:fill", "-r", str(height), plain]),
    ]
    for name, command in codings:
        tif = os.path.join(folder, name + ".tif")
        run(*(command + [tif]))
        data, tags = strip_bytes(tif)
        compression = tags[259][0]
        options = tags.get(292, [0])[0] if compression == 3 else 0
        k = -1 if compression == 4 else (1 if options & 1 else 0)
        # libtiff codes runs of 0 bits as white: under MinIsBlack those are black.
        black_is_1 = 1 if tags.get(262, [0])[0] == 1 else 0
        align = 1 if options & 4 else 0
        # The strip in one piece, as a PDF stream holds it.
        open(os.path.join(folder, name + ".bin"), "wb").write(data)
        lines.append("%s %d %d %d %d %d %d" % (name, k, width, height, black_is_1, align, 0))
    open(os.path.join(folder, "fax.txt"), "w").write("\n".join(lines) + "\n")


def segment(number, kind, data, page=1):
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data


def jbig2(folder):
    fax(folder)
    rows = pattern()
    width, height = len(rows[0]), len(rows)
    mmr = open(os.path.join(folder, "g4_magick.bin"), "rb").read()
    tags = tiff_tags(os.path.join(folder, "g4_magick.tif"))[0]
    invert = tags.get(262, [0])[0] == 1
    if invert:
        raise SystemExit("g4_magick.tif is MinIsBlack; the MMR region would be inverted")
    page_info = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0) + bytes([1]) + mmr
    page = segment(1, 48, page_info) + segment(2, 38, region) + segment(3, 49, b"")
    open(os.path.join(folder, "page.jb2"), "wb").write(page)
    # Globals holding only an extension segment (a comment): read, then ignored.
    comment = struct.pack(">I", 0x20000000) + b"fixture\0"
    open(os.path.join(folder, "globals.jb2"), "wb").write(segment(0, 62, comment, page=0))
    run("/usr/bin/jbig2dec", "-t", "pbm", "-o", os.path.join(folder, "reference.pbm"), "-e",
        os.path.join(folder, "globals.jb2"), os.path.join(folder, "page.jb2"))


def image_pdf(path, images):
    """A PDF of one page per image: (name, raw data, dictionary entries)."""
    import pikepdf
    pdf = pikepdf.new()
    for name, data, entries in images:
        image = pikepdf.Stream(pdf, data)
        image.Type = pikepdf.Name.XObject
        image.Subtype = pikepdf.Name.Image
        for key, value in entries.items():
            image[key] = value
        page = pdf.add_blank_page(page_size=(200, 200))
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary({"/Im0": image}))
        page.Contents = pdf.make_stream(b"q 200 0 0 200 0 0 cm /Im0 Do Q")
    pdf.save(path, compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)


def inner_last(body, tail, checksum):
    """The last chunk, the final empty block and the Adler-32 of every byte."""
    return body + tail[:-4] + struct.pack(">I", checksum)


def pdf(folder):
    """images.pdf (one image a page: G4 and G3 fax by ImageMagick, JBIG2 with an
    MMR region, JPX at 8 and 16 bits, a 1-bit gray, a 4-bit Indexed and an 8-bit
    RGB Flate image) and bombs.pdf (a page each: G4 with Columns 2^30, JPX and
    DCT headers of 60000 x 60000 and 65500 x 65500, a JBIG2 page 2^31 wide,
    Flate inside Flate expanding to over 2 GB)."""
    import pikepdf
    import zlib
    jbig2(folder)
    rows = pattern()
    width, height = len(rows[0]), len(rows)
    N = pikepdf.Name
    def fax_entries(k, black_is_1=False):
        return {"/Width": width, "/Height": height, "/ColorSpace": N.DeviceGray, "/BitsPerComponent": 1,
                "/Filter": N.CCITTFaxDecode,
                "/DecodeParms": pikepdf.Dictionary(K=k, Columns=width, Rows=height, BlackIs1=black_is_1)}
    source = os.path.join(folder, "source.png")
    run(CONVERT, "-size", "61x43", "gradient:orange-teal", "-swirl", "100", source)
    images = [
        ("g4", open(os.path.join(folder, "g4_magick.bin"), "rb").read(), fax_entries(-1)),
        ("g3", open(os.path.join(folder, "g3_magick.bin"), "rb").read(), fax_entries(0)),
        ("g3_2d", open(os.path.join(folder, "g3_2d.bin"), "rb").read(), fax_entries(1, True)),
        ("jbig2", open(os.path.join(folder, "page.jb2"), "rb").read(),
         {"/Width": width, "/Height": height, "/ColorSpace": N.DeviceGray, "/BitsPerComponent": 1,
          "/Filter": N.JBIG2Decode}),
    ]
    for depth in (8, 16):
        jp2 = os.path.join(folder, "image%d.jp2" % depth)
        run(CONVERT, source, "-depth", str(depth), jp2)
        images.append(("jpx%d" % depth, open(jp2, "rb").read(),
                       {"/Width": 61, "/Height": 43, "/Filter": N.JPXDecode}))
    samples = bytes(((x * 5 + y * 3) & 0xFF) for y in range(43) for x in range(61 * 3))
    images.append(("rgb", zlib.compress(samples), {"/Width": 61, "/Height": 43, "/ColorSpace": N.DeviceRGB,
                                                   "/BitsPerComponent": 8, "/Filter": N.FlateDecode}))
    nibbles = bytes(((x * 7 + y) & 0xFF) for y in range(43) for x in range(31))
    palette = bytes(range(0, 48))
    images.append(("index4", zlib.compress(nibbles), {"/Width": 61, "/Height": 43, "/BitsPerComponent": 4,
                   "/ColorSpace": pikepdf.Array([N.Indexed, N.DeviceRGB, 15, pikepdf.String(palette)]),
                   "/Filter": N.FlateDecode}))
    image_pdf(os.path.join(folder, "images.pdf"), images)

    bombs = []
    g4 = open(os.path.join(folder, "g4_magick.bin"), "rb").read()
    bombs.append(("fax", g4, {"/Width": 1 << 30, "/Height": 1000, "/ColorSpace": N.DeviceGray, "/BitsPerComponent": 1,
                              "/Filter": N.CCITTFaxDecode, "/DecodeParms": pikepdf.Dictionary(K=-1, Columns=1 << 30)}))
    j2k = os.path.join(folder, "image.j2k")
    run(CONVERT, source, j2k)
    data = bytearray(open(j2k, "rb").read())
    siz = data.find(b"\xff\x51")
    for offset in (6, 10, 22, 26):
        data[siz + offset:siz + offset + 4] = struct.pack(">I", 60000)
    bombs.append(("jpx", bytes(data), {"/Width": 60000, "/Height": 60000, "/Filter": N.JPXDecode}))
    jpeg = os.path.join(folder, "small.jpg")
    run(CONVERT, source, jpeg)
    data = bytearray(open(jpeg, "rb").read())
    sof = data.find(b"\xff\xc0")
    data[sof + 5:sof + 9] = struct.pack(">HH", 65500, 65500)
    bombs.append(("dct", bytes(data), {"/Width": 65500, "/Height": 65500, "/ColorSpace": N.DeviceRGB,
                                       "/BitsPerComponent": 8, "/Filter": N.DCTDecode}))
    page = bytearray(open(os.path.join(folder, "page.jb2"), "rb").read())
    page[11:15] = struct.pack(">I", (1 << 31) - 1)
    page[15:19] = struct.pack(">I", 100)
    bombs.append(("jbig2", bytes(page), {"/Width": (1 << 31) - 1, "/Height": 100, "/ColorSpace": N.DeviceGray,
                                         "/BitsPerComponent": 1, "/Filter": N.JBIG2Decode}))
    # 2100 MiB of zeros: after a full flush the compressor codes the same
    # chunk to the same bytes, so the inner stream is built by repetition.
    chunk = bytes(1 << 20)
    inner = zlib.compressobj(9)
    head = inner.compress(chunk) + inner.flush(zlib.Z_FULL_FLUSH)
    body = inner.compress(chunk) + inner.flush(zlib.Z_FULL_FLUSH)
    tail = inner.flush()
    checksum = 1
    for _ in range(2100):
        checksum = zlib.adler32(chunk, checksum)
    count = 2100
    stream = head + body * (count - 2) + inner_last(body, tail, checksum)
    nested = zlib.compress(stream, 9)
    bombs.append(("flate", nested, {"/Width": 65536, "/Height": 32800, "/ColorSpace": N.DeviceGray,
                                    "/BitsPerComponent": 8,
                                    "/Filter": pikepdf.Array([N.FlateDecode, N.FlateDecode])}))
    image_pdf(os.path.join(folder, "bombs.pdf"), bombs)


def smask_pdf(path):
    """smask.pdf: 8-bit images with 8-bit soft masks, a page each: RGB, gray
    under Decode [1 0], CMYK, and RGB whose mask has another size."""
    import pikepdf
    N = pikepdf.Name
    width, height = 5, 3
    pdf = pikepdf.new()
    def stream(data, **entries):
        s = pikepdf.Stream(pdf, data)
        for key, value in entries.items():
            s["/" + key] = value
        return s
    def mask(w=width):
        alpha = bytes((x * 60 + y * 7) & 0xFF for y in range(height) for x in range(w))
        return stream(alpha, Type=N.XObject, Subtype=N.Image, Width=w, Height=height, ColorSpace=N.DeviceGray,
                      BitsPerComponent=8)
    def colour(n):
        return bytes((x * 40 + y * 20 + c * 70) & 0xFF for y in range(height) for x in range(width) for c in range(n))
    images = [
        stream(colour(3), ColorSpace=N.DeviceRGB, SMask=mask()),
        stream(colour(1), ColorSpace=N.DeviceGray, Decode=pikepdf.Array([1, 0]), SMask=mask()),
        stream(colour(4), ColorSpace=N.DeviceCMYK, SMask=mask()),
        stream(colour(3), ColorSpace=N.DeviceRGB, SMask=mask(4)),
    ]
    for image in images:
        image.Type = N.XObject
        image.Subtype = N.Image
        image.Width = width
        image.Height = height
        image.BitsPerComponent = 8
        page = pdf.add_blank_page(page_size=(200, 200))
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary({"/Im0": image}))
        page.Contents = pdf.make_stream(b"q 200 0 0 200 0 0 cm /Im0 Do Q")
    pdf.save(path, compress_streams=False)


def insert_box(jp2, box):
    """The JP2 file with box appended to its header superbox."""
    at = jp2.find(b"jp2h") - 4
    (length,) = struct.unpack(">I", jp2[at:at + 4])
    return jp2[:at] + struct.pack(">I", length + len(box)) + jp2[at + 4:at + length] + box + jp2[at + length:]


def palette_table():
    return bytes(v for i in range(16) for v in ((i * 16) & 255, (255 - i * 9) & 255, (i * 40) & 255))


def jpx(folder):
    """rgba.jp2: sRGB with a fourth component and no channel definitions
    (opacity, left out); bgra.jp2: the same stored blue, green, red, opacity
    with a cdef box saying so (the reader gives red, green, blue); gray16.jp2:
    16-bit gray, rounded to bytes as (v >> 8) + (v >> 7 & 1) clamped;
    palette.jp2 (below)."""
    from PIL import Image
    w, h = 13, 7
    pixels = [((x * 19 + y * 5) & 255, (x * 7 + y * 31) & 255, (x * 3 + y * 11 + 40) & 255, (x * y * 9) & 255)
              for y in range(h) for x in range(w)]
    rgb = bytes(v for p in pixels for v in p[:3])
    def save(name, mode, data, raw):
        image = Image.new(mode, (w, h))
        image.putdata(data)
        path = os.path.join(folder, name + ".jp2")
        image.save(path, "JPEG2000", irreversible=False)
        open(os.path.join(folder, name + ".raw"), "wb").write(raw)
        return path
    save("rgba", "RGBA", pixels, rgb)
    path = save("bgra", "RGBA", [(p[2], p[1], p[0], p[3]) for p in pixels], rgb)
    cdef = struct.pack(">H", 4) + b"".join(struct.pack(">HHH", c, t, a)
                                           for c, t, a in ((0, 0, 3), (1, 0, 2), (2, 0, 1), (3, 1, 0)))
    data = open(path, "rb").read()
    open(path, "wb").write(insert_box(data, struct.pack(">I", 8 + len(cdef)) + b"cdef" + cdef))
    # palette.jp2: 8-bit indices with a palette of 16 RGB entries (pclr and
    # cmap boxes); palette.raw its colours, palette.idx the indices.
    indices = [(x * 5 + y * 3) % 16 for y in range(h) for x in range(w)]
    table = palette_table()
    path = save("palette", "L", indices, bytes(v for i in indices for v in table[3 * i:3 * i + 3]))
    open(os.path.join(folder, "palette.idx"), "wb").write(bytes(indices))
    pclr = struct.pack(">HB", 16, 3) + bytes([7, 7, 7]) + table
    cmap = b"".join(struct.pack(">HBB", 0, 1, i) for i in range(3))
    data = insert_box(open(path, "rb").read(), struct.pack(">I", 8 + len(pclr)) + b"pclr" + pclr)
    open(path, "wb").write(insert_box(data, struct.pack(">I", 8 + len(cmap)) + b"cmap" + cmap))
    deep = [(x * 4999 + y * 7919) & 0xFFFF for y in range(h) for x in range(w)]
    save("gray16", "I;16", deep, bytes(min(255, (v >> 8) + (v >> 7 & 1)) for v in deep))


def masks_pdf(folder):
    """masks.pdf, a page each: RGB with a Group 4 stencil /Mask; RGB with an
    /SMask; two fills under one gs whose soft mask's group draws an image, a
    gs of no mask between them; a 1-bit Indexed image under Decode [1 0] with a
    Group 4 stencil /Mask; a 1-bit Indexed image of 256 entries; inline images
    with abbreviated DCT and CCF filters."""
    import pikepdf
    import zlib
    fax(folder)
    rows = pattern()
    width, height = len(rows[0]), len(rows)
    g4 = open(os.path.join(folder, "g4_magick.bin"), "rb").read()
    N = pikepdf.Name
    pdf = pikepdf.new()

    def stream(data, **entries):
        s = pikepdf.Stream(pdf, data)
        for key, value in entries.items():
            s["/" + key] = value
        return s

    def image(data, **entries):
        return stream(data, Type=N.XObject, Subtype=N.Image, Width=width, Height=height, **entries)

    def stencil():
        return image(g4, ImageMask=True, Filter=pikepdf.Array([N.CCITTFaxDecode]),
                     DecodeParms=pikepdf.Array([pikepdf.Dictionary(K=-1, Columns=width, Rows=height)]))

    def page(content, xobjects=None, extgstates=None):
        p = pdf.add_blank_page(page_size=(200, 200))
        p.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(xobjects or {}))
        if extgstates:
            p.Resources.ExtGState = pikepdf.Dictionary(extgstates)
        p.Contents = pdf.make_stream(content)

    rgb = zlib.compress(bytes((x * 5 + y * 3) & 0xFF for y in range(height) for x in range(width * 3)))
    alpha = zlib.compress(bytes((x * 9 + y) & 0xFF for y in range(height) for x in range(width)))
    bits = zlib.compress(bytes((x * 7 + y * 3) & 0xFF for y in range(height) for x in range((width + 7) // 8)))
    draw = b"q 200 0 0 200 0 0 cm /Im0 Do Q"
    page(draw, {"/Im0": image(rgb, ColorSpace=N.DeviceRGB, BitsPerComponent=8, Filter=N.FlateDecode,
                                Mask=stencil())})
    smask = image(alpha, ColorSpace=N.DeviceGray, BitsPerComponent=8, Filter=N.FlateDecode)
    page(draw, {"/Im0": image(rgb, ColorSpace=N.DeviceRGB, BitsPerComponent=8, Filter=N.FlateDecode,
                                SMask=smask)})
    drawn = image(alpha, ColorSpace=N.DeviceGray, BitsPerComponent=8, Filter=N.FlateDecode)
    group = stream(draw, Type=N.XObject, Subtype=N.Form, BBox=[0, 0, 200, 200],
                   Group=pikepdf.Dictionary(S=N.Transparency, CS=N.DeviceGray),
                   Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary({"/Im0": drawn})))
    masked = pikepdf.Dictionary(Type=N.ExtGState, SMask=pikepdf.Dictionary(Type=N.Mask, S=N.Luminosity, G=group))
    plain = pikepdf.Dictionary(Type=N.ExtGState, SMask=N("/None"))
    page(b"/GS0 gs 1 0 0 rg 0 0 100 100 re f q /GS1 gs 0 0 50 50 re f Q 100 100 100 100 re f",
         extgstates={"/GS0": masked, "/GS1": plain})
    black_white = pikepdf.String(b"\x00\x00\x00\xff\xff\xff")
    page(draw, {"/Im0": image(bits, BitsPerComponent=1, Filter=N.FlateDecode, Decode=pikepdf.Array([1, 0]),
                                ColorSpace=pikepdf.Array([N.Indexed, N.DeviceRGB, 1, black_white]),
                                Mask=stencil())})
    page(draw, {"/Im0": image(bits, BitsPerComponent=1, Filter=N.FlateDecode,
                                ColorSpace=pikepdf.Array([N.Indexed, N.DeviceRGB, 255,
                                                          pikepdf.String(bytes(black_white) * 128)]))})
    jpeg = os.path.join(folder, "inline.jpg")
    run(CONVERT, "-size", "16x8", "gradient:red-blue", jpeg)
    inline = (b"q 16 0 0 8 0 0 cm BI /W 16 /H 8 /CS /RGB /BPC 8 /F /DCT ID " + open(jpeg, "rb").read()
              + b" EI Q q 100 0 0 37 0 50 cm BI /IM true /W %d /H %d /F /CCF /DP << /K -1 /Columns %d >> ID "
              % (width, height, width) + g4 + b" EI Q")
    page(inline)
    pdf.save(os.path.join(folder, "masks.pdf"), compress_streams=False)


def peers_pdf(folder):
    """peers.pdf, a page each, built the way files met in the wild are: a
    JBIG2 stream holding a whole file (its header before the segments); an
    image inside optional content that is off, beside one that is shown; a
    gray image without BitsPerComponent; DCT data after bytes of junk; a 1x1
    JPEG under a dictionary of 20x10; 8-bit Indexed images over Lab, under
    Decode [255 0] and without; a JPEG 2000 palette image with and without an
    Indexed ColorSpace."""
    import pikepdf
    import zlib
    jbig2(folder)
    N = pikepdf.Name
    pdf = pikepdf.new()

    def image(data, **entries):
        s = pikepdf.Stream(pdf, data)
        s.Type, s.Subtype = N.XObject, N.Image
        for key, value in entries.items():
            s["/" + key] = value
        return s

    def page(content, xobjects, properties=None):
        p = pdf.add_blank_page(page_size=(200, 200))
        p.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(xobjects))
        if properties:
            p.Resources.Properties = pikepdf.Dictionary(properties)
        p.Contents = pdf.make_stream(content)

    draw = b"q 200 0 0 200 0 0 cm /Im0 Do Q"
    rows = pattern()
    width, height = len(rows[0]), len(rows)
    # File header: identifier, sequential organisation with the page count known, one page.
    whole = b"\x97JB2\r\n\x1a\n" + bytes([1]) + struct.pack(">I", 1)
    whole += open(os.path.join(folder, "page.jb2"), "rb").read()
    page(draw, {"/Im0": image(whole, Width=width, Height=height, ColorSpace=N.DeviceGray, BitsPerComponent=1,
                                Filter=N.JBIG2Decode)})
    gray = zlib.compress(bytes((x * 4 + y) & 0xFF for y in range(30) for x in range(40)))
    off = pikepdf.Dictionary(Type=N.OCG, Name=pikepdf.String("off"))
    on = pikepdf.Dictionary(Type=N.OCG, Name=pikepdf.String("on"))
    off, on = pdf.make_indirect(off), pdf.make_indirect(on)
    pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[off, on], D=pikepdf.Dictionary(OFF=[off], ON=[on]))
    hidden = image(gray, Width=40, Height=30, ColorSpace=N.DeviceGray, BitsPerComponent=8, Filter=N.FlateDecode)
    shown = image(zlib.compress(bytes(range(200)) * 6), Width=40, Height=30, ColorSpace=N.DeviceGray,
                  BitsPerComponent=8, Filter=N.FlateDecode)
    page(b"/OC /MC0 BDC q 100 0 0 100 0 0 cm /Im0 Do Q EMC /OC /MC1 BDC q 100 0 0 100 100 100 cm /Im1 Do Q EMC",
         {"/Im0": hidden, "/Im1": shown}, {"/MC0": off, "/MC1": on})
    page(draw, {"/Im0": image(gray, Width=40, Height=30, ColorSpace=N.DeviceGray, Filter=N.FlateDecode)})
    jpeg = os.path.join(folder, "peers.jpg")
    run(CONVERT, "-size", "24x16", "gradient:red-blue", jpeg)
    page(draw, {"/Im0": image(b"1234\n" + open(jpeg, "rb").read(), Width=24, Height=16, ColorSpace=N.DeviceRGB,
                                BitsPerComponent=8, Filter=N.DCTDecode)})
    dot = os.path.join(folder, "dot.jpg")
    run(CONVERT, "-size", "1x1", "xc:red", dot)
    page(draw, {"/Im0": image(open(dot, "rb").read(), Width=20, Height=10, ColorSpace=N.DeviceRGB,
                                BitsPerComponent=8, Filter=N.DCTDecode)})
    # Lab entries inside the RGB gamut (the readers clip colours outside it each their own way).
    table = bytes(v for i in range(256) for v in (i, 104 + (i * 5) % 48, 152 - (i * 3) % 48))
    lab = [N.Indexed, [N.Lab, pikepdf.Dictionary(WhitePoint=[0.9642, 1, 0.8249], Range=[-128, 127, -128, 127])],
           255, pikepdf.String(table)]
    indices = zlib.compress(bytes((x * 6 + y * 2) & 0xFF for y in range(30) for x in range(40)))
    for decode in ([255, 0], None):
        entries = dict(Width=40, Height=30, ColorSpace=pikepdf.Array(lab), BitsPerComponent=8, Filter=N.FlateDecode)
        if decode:
            entries["Decode"] = pikepdf.Array(decode)
        page(draw, {"/Im0": image(indices, **entries)})
    # A JPEG 2000 palette image under the Indexed space of its palette (the
    # data's indices), and without a ColorSpace (the palette's colours).
    jpx(folder)
    palette = open(os.path.join(folder, "palette.jp2"), "rb").read()
    for space in (pikepdf.Array([N.Indexed, N.DeviceRGB, 15, pikepdf.String(palette_table())]), None):
        entries = dict(Width=13, Height=7, Filter=N.JPXDecode)
        if space is not None:
            entries["ColorSpace"] = space
        page(draw, {"/Im0": image(palette, **entries)})
    pdf.save(os.path.join(folder, "peers.pdf"), compress_streams=False)


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    {"fax": fax, "jbig2": jbig2, "pdf": pdf, "jpx": jpx, "masks": masks_pdf,
     "peers": peers_pdf,
     "smask": lambda f: smask_pdf(os.path.join(f, "smask.pdf"))}[kind](folder)


if __name__ == "__main__":
    main()
