#!/usr/bin/python3
# Small PDFs of picture items, written by hand (no libraries):
#   pictures_fixtures.py <dir>
# and the corpus check's copy without annotations:
#   pictures_fixtures.py copy <in.pdf> <out.pdf> [password]
# prints one line per page, "<index> <lenient>", lenient 1 when the page may
# draw images outside its display list (tiling patterns, Type 3 glyphs, soft
# masks) or hide some (optional content); exit 3 when pikepdf cannot open or save it.
# placed.pdf   page 1: one 4x3 image painted upright, flipped, mirrored,
#              turned a quarter, with a zero and an overflowing matrix, and
#              once inside optional content that is off; page 2: the upright
#              image on a page turned 90 degrees; page 3: paths for the
#              path measure.
# many.pdf     page 1: the image painted 10,000 times; page 2: 10,001 times.
import os
import sys
import zlib


def write_pdf(path, pages, extra_catalog=b""):
    """pages: list of (content bytes, rotate) sharing one image XObject."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    tree = add(None)
    samples = bytes(range(0, 36))  # 4 x 3 RGB, 8 bits
    image = add(b"<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB "
                b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(samples) + samples + b"\nendstream")
    ocg = add(b"<< /Type /OCG /Name (Hidden) >>")
    kids = []
    for content, rotate in pages:
        data = zlib.compress(content)
        stream = add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
        page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 600 800] /Rotate %d "
                   b"/Resources << /XObject << /Im %d 0 R >> /Properties << /oc1 %d 0 R >> >> "
                   b"/Contents %d 0 R >>" % (tree, rotate, image, ocg, stream))
        kids.append(page)
    objects[catalog - 1] = (b"<< /Type /Catalog /Pages %d 0 R /OCProperties << /OCGs [%d 0 R] "
                            b"/D << /OFF [%d 0 R] >> >> >>" % (tree, ocg, ocg))
    objects[tree - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(path, "wb") as f:
        f.write(out)


def placed():
    images = b"\n".join([
        b"q 40 0 0 30 100 700 cm /Im Do Q",  # upright
        b"q 40 0 0 -30 200 730 cm /Im Do Q",  # flipped
        b"q -40 0 0 30 340 700 cm /Im Do Q",  # mirrored
        b"q 0 40 -30 0 430 700 cm /Im Do Q",  # a quarter turn
        b"q 0 0 0 0 100 600 cm /Im Do Q",  # degenerate
        b"q %s 0 0 %s 0 0 cm %s 0 0 %s 0 0 cm /Im Do Q" % ((b"1" + b"0" * 38,) * 4),  # overflows to infinity
        b"/OC /oc1 BDC q 40 0 0 30 100 500 cm /Im Do Q EMC",  # hidden
    ])
    turned = b"q 40 0 0 30 100 700 cm /Im Do Q"
    paths = b"\n".join([
        b"10 10 50 20 re f",  # a rectangle
        b"100 100 m 150 100 l 150 140 l S",  # straight lines only
        b"200 100 m 260 160 l S",  # a diagonal line
        b"300 100 m 305 104 l S",  # too short to be diagonal
        b"400 100 m 400 200 500 200 500 100 c S",  # a curve
        b"100 300 m 150 320 l 100 340 l 110 360 120 380 v 130 385 140 390 y S",  # diagonal lines and short curves
    ])
    return [(images, 0), (turned, 90), (paths, 0)]


def draws_elsewhere(resources, seen):
    """Whether resources (or forms, patterns, Type 3 fonts inside) hold a
    tiling pattern, a Type 3 font or a soft mask."""
    if resources is None or not isinstance(resources, pikepdf.Dictionary):
        return False
    key = resources.objgen if resources.is_indirect else id(resources)
    if key in seen:
        return False
    seen.add(key)

    def entries(name):
        d = resources.get(name)
        return [d[k] for k in d.keys()] if isinstance(d, pikepdf.Dictionary) else []

    for font in entries("/Font"):
        if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == "/Type3":
            return True
    for pattern in entries("/Pattern"):
        if isinstance(pattern, (pikepdf.Dictionary, pikepdf.Stream)) and pattern.get("/PatternType") == 1:
            return True
    for state in entries("/ExtGState"):
        if isinstance(state, pikepdf.Dictionary) and isinstance(state.get("/SMask"), pikepdf.Dictionary):
            return True
    for xobject in entries("/XObject"):
        if isinstance(xobject, pikepdf.Stream) and xobject.get("/Subtype") == "/Form":
            if draws_elsewhere(xobject.get("/Resources"), seen):
                return True
    return False


def inherited(page, name):
    node = page
    for _ in range(64):
        if node is None:
            return None
        if name in node:
            return node[name]
        node = node.get("/Parent")
    return None


def copy_without_annotations(source, target, password):
    try:
        pdf = pikepdf.open(source, password=password)
    except Exception:
        sys.exit(3)
    hides = "/OCProperties" in pdf.Root
    for index, page in enumerate(pdf.pages):
        if "/Annots" in page.obj:
            del page.obj["/Annots"]
        lenient = hides or draws_elsewhere(inherited(page.obj, "/Resources"), set())
        print(index, int(lenient))
    try:
        pdf.save(target)
    except Exception:
        sys.exit(3)


def main():
    if sys.argv[1] == "copy":
        global pikepdf
        import pikepdf
        copy_without_annotations(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
        return
    folder = sys.argv[1]
    write_pdf(os.path.join(folder, "placed.pdf"), placed())
    write_pdf(os.path.join(folder, "many.pdf"), [(b"/Im Do\n" * 10000, 0), (b"/Im Do\n" * 10001, 0)])


if __name__ == "__main__":
    main()
