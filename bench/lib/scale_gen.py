#!/usr/bin/python3
"""Writes the large PDF files of bench/scale.sh.

  scale_gen.py pages <count> <out.pdf>    <count> pages, one Flate content stream each
  scale_gen.py objects <count> <out.pdf>  <count> small dictionaries reached from the
                                          catalogue through a two-level array tree

The object numbers of the small dictionaries are shuffled (fixed seed), so a
reader that walks the tree meets them out of number order, as it does in files
that were edited and saved many times.
"""
import random
import sys
import zlib


class Writer:
    def __init__(self, path, count):
        self.out = open(path, "wb", buffering=1 << 20)
        self.offsets = [0] * (count + 1)
        self.pos = 0
        self.put(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def put(self, data):
        self.out.write(data)
        self.pos += len(data)

    def obj(self, number, body):
        self.offsets[number] = self.pos
        self.put(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    def finish(self, root):
        start = self.pos
        n = len(self.offsets)
        lines = [b"xref\n0 %d\n0000000000 65535 f \n" % n]
        lines.extend(b"%010d 00000 n \n" % off for off in self.offsets[1:])
        self.put(b"".join(lines))
        self.put(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, root, start))
        self.out.close()


def pages(count, path):
    # 1 catalogue, 2 page-tree root, 3 font, then the intermediate nodes, then
    # per page its dictionary and its content stream.
    per_node = 100
    nodes = (count + per_node - 1) // per_node
    first_node = 4
    first_page = first_node + nodes
    total = first_page + 2 * count - 1
    w = Writer(path, total)
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % (first_node + i) for i in range(nodes))
    w.obj(2, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, kids))
    w.obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(nodes):
        lo, hi = i * per_node, min(count, (i + 1) * per_node)
        kids = b" ".join(b"%d 0 R" % (first_page + 2 * p) for p in range(lo, hi))
        w.obj(first_node + i, b"<< /Type /Pages /Parent 2 0 R /Count %d /Kids [%s] >>" % (hi - lo, kids))
    for p in range(count):
        page = first_page + 2 * p
        node = first_node + p // per_node
        w.obj(page, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (node, page + 1))
        text = b"BT /F1 24 Tf 72 700 Td (Page %d of %d) Tj ET\n0 0 1 rg 72 72 %d 20 re f\n" % (
            p + 1, count, 100 + p % 400)
        data = zlib.compress(text)
        w.offsets[page + 1] = w.pos
        w.put(b"%d 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % (page + 1, len(data))
              + data + b"\nendstream\nendobj\n")
    w.finish(1)


def objects(count, path):
    # 1 catalogue, 2 page-tree root, 3 the one page, 4 its content, 5 the top
    # array, then the middle arrays, then the leaves under shuffled numbers.
    per_array = 1000
    middles = (count + per_array - 1) // per_array
    first_middle = 6
    first_leaf = first_middle + middles
    total = first_leaf + count - 1
    numbers = list(range(first_leaf, first_leaf + count))
    random.Random(18).shuffle(numbers)
    w = Writer(path, total)
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /Data 5 0 R >>")
    w.obj(2, b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>")
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")
    text = b"0 0 1 rg 72 72 200 200 re f\n"
    w.obj(4, b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
    w.obj(5, b"[" + b" ".join(b"%d 0 R" % (first_middle + i) for i in range(middles)) + b"]")
    for i in range(middles):
        chunk = numbers[i * per_array:(i + 1) * per_array]
        w.obj(first_middle + i, b"[" + b" ".join(b"%d 0 R" % n for n in chunk) + b"]")
    leaves = sorted((n, k) for k, n in enumerate(numbers))
    for n, k in leaves:
        w.obj(n, b"<< /K %d /V %d.5 >>" % (k, k % 97))
    w.finish(1)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("pages", "objects"):
        sys.exit(__doc__)
    {"pages": pages, "objects": objects}[sys.argv[1]](int(sys.argv[2]), sys.argv[3])


if __name__ == "__main__":
    main()
