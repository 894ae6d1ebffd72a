#!/usr/bin/python3
"""Fixtures of the hit-test render oracle.

Usage: hit_fixtures.py <folder>

Writes into the folder:
  shapes.pdf        one path per page (150 x 150 points)
  expected-1.pdf    per page, the path filled by its rule and stroked at
  expected-4.pdf    twice the click tolerance T of that view scale (round
                    joins, butt caps; miter joins for axis-aligned shapes)
  meta.txt          one line per page: "<name> <T at 1> <T at 4> x,y x,y ..."
                    with the polygon vertices near which the test does not look
T = max(min(5, 5 / scale), line width when the path strokes).
"""
import math
import sys

SIZE = 150


def num(v):
    return ("%.4f" % v).rstrip("0").rstrip(".")


def subpath_ops(points, close):
    ops = ["%s %s m" % (num(points[0][0]), num(points[0][1]))]
    ops += ["%s %s l" % (num(x), num(y)) for x, y in points[1:]]
    if close:
        ops.append("h")
    return " ".join(ops)


class Shape:
    def __init__(self, name, subpaths, closed, paint, width=1.0, miter=False, rect=None, curves=None):
        self.name = name
        self.subpaths = subpaths
        self.closed = closed
        self.paint = paint  # f, f*, S, B
        self.width = width
        self.miter = miter
        self.rect = rect  # drawn with re
        self.curves = curves  # (start, [(c1, c2, end), ...]) drawn with c

    def strokes(self):
        return self.paint in ("S", "B")

    def fills(self):
        return self.paint in ("f", "f*", "B")

    def tolerance(self, scale):
        t = min(5.0, 5.0 / scale)
        return max(t, self.width) if self.strokes() else t

    def path(self, close_all):
        if self.rect:
            x, y, w, h = self.rect
            return "%s %s %s %s re" % (num(x), num(y), num(w), num(h))
        if self.curves:
            start, pieces = self.curves
            ops = ["%s %s m" % (num(start[0]), num(start[1]))]
            for c1, c2, end in pieces:
                ops.append(" ".join(num(v) for v in c1 + c2 + end) + " c")
            ops.append("h")
            return " ".join(ops)
        return " ".join(subpath_ops(p, self.closed or close_all) for p in self.subpaths)

    def content(self):
        return "%s w 0 J 0 j %s %s" % (num(self.width), self.path(False), self.paint)

    def expected(self, scale):
        t = self.tolerance(scale)
        parts = []
        if self.fills():
            parts.append("%s %s" % (self.path(True), "f*" if self.paint == "f*" else "f"))
        parts.append("q %s w 0 J %d j %s S Q" % (num(2 * t), 0 if self.miter else 1, self.path(self.fills())))
        return " ".join(parts)

    def vertices(self):
        if self.rect:
            x, y, w, h = self.rect
            return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
        if self.curves:
            start, pieces = self.curves
            return [start] + [p[2] for p in pieces]
        return [v for p in self.subpaths for v in p]


def star(rotation):
    pts = []
    for k in range(5):
        a = math.radians(rotation + 90 + 144 * k)
        pts.append((75 + 60 * math.cos(a), 75 + 60 * math.sin(a)))
    return pts


def square(x0, y0, x1, y1, reverse):
    pts = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    return list(reversed(pts)) if reverse else pts


def circle():
    k = 0.5523 * 50
    cx, cy = 75, 75
    start = (cx + 50, cy)
    pieces = [
        ((cx + 50, cy + k), (cx + k, cy + 50), (cx, cy + 50)),
        ((cx - k, cy + 50), (cx - 50, cy + k), (cx - 50, cy)),
        ((cx - 50, cy - k), (cx - k, cy - 50), (cx, cy - 50)),
        ((cx + k, cy - 50), (cx + 50, cy - k), (cx + 50, cy)),
    ]
    return start, pieces


def shapes():
    out = [
        Shape("rect-fill", None, True, "f", miter=True, rect=(30, 30, 90, 70)),
        Shape("rect-stroke-1", None, True, "S", width=1, miter=True, rect=(30, 30, 90, 70)),
        Shape("rect-stroke-10", None, True, "S", width=10, miter=True, rect=(30, 30, 90, 70)),
        Shape("rect-fill-stroke-2", None, True, "B", width=2, miter=True, rect=(30, 30, 90, 70)),
    ]
    polyline = [(20, 20), (60, 130), (100, 35), (135, 125)]
    for w in (1, 4, 10):
        out.append(Shape("polyline-%d" % w, [polyline], False, "S", width=w))
    for rule in ("f", "f*"):
        out.append(Shape("star-" + rule, [star(7)], True, rule))
        for reverse in (False, True):
            ring = [square(25, 25, 125, 125, False), square(60, 60, 90, 90, reverse)]
            out.append(Shape("ring-%s-%s" % ("reversed" if reverse else "same", rule), ring, True, rule, miter=True))
    out.append(Shape("circle", None, True, "f", curves=circle()))
    triangles = [[(15, 20), (65, 30), (30, 120)], [(85, 20), (135, 40), (100, 125)]]
    out.append(Shape("two-open-subpaths", triangles, False, "f"))
    return out


def write_pdf(path, contents):
    objects = []
    n = len(contents)
    kids = " ".join("%d 0 R" % (3 + 2 * i) for i in range(n))
    objects.append("<< /Type /Catalog /Pages 2 0 R >>")
    objects.append("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n))
    for i, content in enumerate(contents):
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>" % (SIZE, SIZE, 4 + 2 * i))
        data = content.encode("ascii")
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(data), content))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i + 1, body)).encode("ascii")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode("ascii")
    for o in offsets:
        out += ("%010d 00000 n \n" % o).encode("ascii")
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode("ascii")
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    items = shapes()
    for s in items:
        for p in s.subpaths or []:
            for i in range(len(p)):
                a, b = p[i], p[(i + 1) % len(p)]
                axis = abs(a[0] - b[0]) < 1 or abs(a[1] - b[1]) < 1
                assert s.miter or not axis, "%s: level or upright edge under a round join" % s.name
    write_pdf(folder + "/shapes.pdf", [s.content() for s in items])
    for scale in (1, 4):
        write_pdf(folder + "/expected-%d.pdf" % scale, [s.expected(scale) for s in items])
    with open(folder + "/meta.txt", "w") as f:
        for s in items:
            verts = " ".join("%s,%s" % (num(x), num(y)) for x, y in s.vertices())
            f.write("%s %s %s %s\n" % (s.name, num(s.tolerance(1)), num(s.tolerance(4)), verts))


if __name__ == "__main__":
    main()
