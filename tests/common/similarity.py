#!/usr/bin/python3
"""Similarity of rendered pages, the one rule every render test applies.

S(A, B) is computed on the common top-left area of two RGB images. A pixel of A
agrees when each 8-bit channel lies within [min - 16, max + 16] of that channel
over B's 3x3 neighbourhood at the same place (edges repeated); the same is
asked from B to A. S is the share of places where both agree. It tolerates
anti-aliasing and edges one pixel apart.

A page passes when our size equals pdftoppm's and
    max(S(ours, pdftoppm), S(ours, mutool)) >= min(0.98, S(pdftoppm, mutool)).
pdftoppm draws the CropBox without annotations; mutool draws a copy of the
file without /Annots and /AcroForm (the file itself when pikepdf cannot
rewrite it and it needs no password). A mutool page that is missing or
unreadable, or whose size differs from pdftoppm's by more than 2 pixels, is
left out (S(pdftoppm, mutool) then counts as 1).

Images may be PNG or anything PIL reads; binary PPM and PGM (P6, P5 with
maxval 255), what the oracles draw here, are read directly, the cheaper form.

Usage:
  similarity.py s <a-image> <b-image>
      prints S
  similarity.py pair <a-image> <b-image>
      prints "<a-width> <a-height> <b-width> <b-height> <S>"
  similarity.py pairs <a-image> <b-image> [<a-image> <b-image> ...]
      one "pair" line per two images, in order ("missing" for an image that
      cannot be read); exit 0 when every image was read, 1 otherwise
  similarity.py page <pdf> <page-0-based> <dpi> <our-image> [password]
      prints "size=<w>x<h> ref=<w>x<h> s_pdftoppm=.. s_mutool=.. s_refs=.. pass|FAIL";
      mutool draws the page only when pdftoppm's agreement leaves the rule
      open (equal sizes, S(ours, pdftoppm) < 0.98), else its figures are "-"
      exit 0 pass, 1 fail, 2 when an oracle could not draw the page
  similarity.py pages <pdf> [--password P] [--pdftoppm <page>:<dpi>:<image> ...]
                <page-0-based>:<dpi>:<our-image> ...
      the page rule for many pages of one file: one line per item, in order,
      "<page>:<dpi> " and then what `page` prints; the last word of a line
      is "pass" or "FAIL", anything else means an oracle could not draw the
      page. Exit 1 when a page fails, else 2 when an oracle could not draw
      one, else 0. A --pdftoppm image is pdftoppm's drawing of that page at
      that resolution (-cropbox -hide-annotations), which the caller has
      already made: that page is not drawn again.
"""
import mmap
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

TOLERANCE = 16


def _read_pnm(path):
    """A binary P6 or P5 file of maxval 255 as rows of bytes; None for any other file."""
    # A mapping of the file rather than a copy: the system's cached pages are
    # used as they are.
    with open(path, "rb") as f:
        try:
            data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # an empty file
            return None
    if data[:2] not in (b"P6", b"P5"):
        return None
    fields = []
    pos = 2
    while len(fields) < 3:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            end = data.find(b"\n", pos)
            if end < 0:
                return None
            pos = end + 1
            continue
        m = re.compile(rb"\d+").match(data, pos)
        if not m:
            return None
        fields.append(int(m.group()))
        pos = m.end()
    width, height, maxval = fields
    channels = 3 if data[:2] == b"P6" else 1
    size = width * height * channels
    pos += 1  # the one white-space byte after maxval
    if maxval != 255 or len(data) < pos + size:
        return None
    return np.frombuffer(data, dtype=np.uint8, count=size, offset=pos).reshape(height, width, channels)


def load(path):
    """An image as uint8 rows, (h, w, 3) for colour or (h, w, 1) for grey.

    Grey is kept in one channel: compared with a colour image it stands for
    three equal channels (numpy broadcasts it), as the RGB conversion would
    have made it."""
    if path.lower().endswith((".ppm", ".pgm", ".pnm")):
        pixels = _read_pnm(path)
        if pixels is not None:
            return pixels
    from PIL import Image
    with Image.open(path) as image:
        if image.mode == "L":
            return np.asarray(image, dtype=np.uint8)[:, :, np.newaxis]
        return np.asarray(image.convert("RGB"), dtype=np.uint8)


class Picture:
    """An image as load gives it, read once for every pair it is in."""

    def __init__(self, pixels):
        self.pixels = pixels

    @property
    def height(self):
        return self.pixels.shape[0]

    @property
    def width(self):
        return self.pixels.shape[1]


def _pixels(image):
    return image.pixels if isinstance(image, Picture) else image


def _neighbourhood(x, ys, xs):
    """Per-channel min and max of x over the 3x3 neighbourhoods of the places
    (ys, xs), edges repeated, as int16 so that the tolerance cannot wrap."""
    h, w = x.shape[:2]
    lo = hi = None
    for dy in (-1, 0, 1):
        rows = np.clip(ys + dy, 0, h - 1)
        for dx in (-1, 0, 1):
            values = x[rows, np.clip(xs + dx, 0, w - 1)]
            if lo is None:
                lo, hi = values.copy(), values.copy()
            else:
                np.minimum(lo, values, out=lo)
                np.maximum(hi, values, out=hi)
    return lo.astype(np.int16), hi.astype(np.int16)


def _agree(values, bounds):
    lo, hi = bounds
    return ((values >= lo - TOLERANCE) & (values <= hi + TOLERANCE)).all(axis=1)


# Rows compared at a time: the working arrays of a band are used again for
# the next, and memory a process touches for the first time is dear.
BAND = 64


def similarity(a, b):
    """S of two images (arrays as load gives them, or Pictures).

    A place whose channels lie within the tolerance of each other agrees both
    ways whatever its neighbours are; only the other places are looked at
    closely, which on pages that mostly agree is a small share."""
    a, b = _pixels(a), _pixels(b)
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    if h == 0 or w == 0:
        return 0.0
    pa, pb = a[:h, :w], b[:h, :w]
    channels = max(pa.shape[2], pb.shape[2])
    n = min(BAND, h)
    high = np.empty((n, w, channels), np.uint8)
    low = np.empty_like(high)
    over = np.empty((n, w, channels), bool)
    far = np.empty((n, w), bool)
    disagree = 0
    for top in range(0, h, n):
        m = min(n, h - top)
        band_a, band_b = pa[top:top + m], pb[top:top + m]
        np.maximum(band_a, band_b, out=high[:m])
        np.minimum(band_a, band_b, out=low[:m])
        np.subtract(high[:m], low[:m], out=high[:m])
        np.greater(high[:m], TOLERANCE, out=over[:m])
        far[:m] = over[:m, :, 0]
        for k in range(1, channels):
            far[:m] |= over[:m, :, k]
        ys, xs = np.nonzero(far[:m])
        if ys.size == 0:
            continue
        ys += top
        both = _agree(pa[ys, xs].astype(np.int16), _neighbourhood(pb, ys, xs))
        both &= _agree(pb[ys, xs].astype(np.int16), _neighbourhood(pa, ys, xs))
        disagree += ys.size - np.count_nonzero(both)
    return (h * w - disagree) / (h * w)


def _run(argv, pages=1):
    """The exit status of an oracle given 300 seconds a page; -1 when it took longer."""
    try:
        return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=300 * pages).returncode
    except subprocess.TimeoutExpired:
        return -1


def _numbered(folder, stem):
    """{1-based page: path} of the files <stem>-<n>.<ext> in folder."""
    pattern = re.compile(re.escape(stem) + r"-0*(\d+)\.p[gnp]m$")
    found = {}
    for name in os.listdir(folder):
        m = pattern.match(name)
        if m:
            found[int(m.group(1))] = os.path.join(folder, name)
    return found


def _runs(pages):
    """Sorted 0-based pages in runs of consecutive numbers."""
    runs = []
    for p in sorted(set(pages)):
        if runs and runs[-1][-1] == p - 1:
            runs[-1].append(p)
        else:
            runs.append([p])
    return runs


def render_pdftoppm(pdf, pages, dpi, password, folder, gray=False):
    """{0-based page: path, None when not drawn} of pdftoppm's drawings at
    dpi; pages None stands for every page it draws. A page counts as drawn
    when pdftoppm exits 0 and its file exists. Consecutive pages are drawn
    by one run; a run that fails is drawn again page by page, so that each
    page is judged as if drawn alone."""
    base = ["pdftoppm", "-cropbox", "-hide-annotations", "-r", "%g" % dpi]
    if gray:
        base.append("-gray")
    if password:
        base += ["-upw", password, "-opw", password]
    if pages is None:
        if _run(base + [pdf, os.path.join(folder, "pp")], 2):
            return {}
        return {n - 1: path for n, path in _numbered(folder, "pp").items()}
    drawn = {}

    def single(page):
        prefix = os.path.join(folder, "pp%d" % page)
        argv = base + ["-f", str(page + 1), "-l", str(page + 1), "-singlefile", pdf, prefix]
        path = prefix + (".pgm" if gray else ".ppm")
        drawn[page] = path if _run(argv) == 0 and os.path.exists(path) else None

    for run in _runs(pages):
        stem = "pp%d" % run[0]
        if len(run) == 1 or _run(base + ["-f", str(run[0] + 1), "-l", str(run[-1] + 1), pdf,
                                         os.path.join(folder, stem)], len(run)):
            for page in run:
                single(page)
            continue
        files = _numbered(folder, stem)
        for page in run:
            drawn[page] = files.get(page + 1)
    return drawn


def annotation_free_copy(pdf, password, folder):
    """The copy mutool draws: the file without /Annots and /AcroForm (and
    without encryption); None when pikepdf cannot write it."""
    import pikepdf
    copy = os.path.join(folder, "noannots.pdf")
    try:
        with pikepdf.open(pdf, password=password or "") as doc:
            if "/AcroForm" in doc.Root:
                del doc.Root["/AcroForm"]
            for p in doc.pages:
                if "/Annots" in p.obj:
                    del p.obj["/Annots"]
            doc.save(copy)
    except Exception:
        return None
    return copy


def render_mutool(copy, pages, dpi, folder, gray=False):
    """{0-based page: path, None when not drawn} of mutool's drawings of the
    copy at dpi. A page counts as drawn when mutool exits 0 and its file
    exists: all pages are drawn by one run, and when that fails, page by page."""
    def draw(numbers, name):
        ranges = ",".join(str(r[0] + 1) if len(r) == 1 else "%d-%d" % (r[0] + 1, r[-1] + 1) for r in _runs(numbers))
        return _run(["mutool", "draw", "-q", "-c", "gray" if gray else "rgb", "-r", "%g" % dpi,
                     "-o", os.path.join(folder, name), copy, ranges], len(numbers)) == 0

    pages = sorted(set(pages))
    if len(pages) > 1 and draw(pages, "mu-%d.pnm"):
        files = _numbered(folder, "mu")
        return {page: files.get(page + 1) for page in pages}
    drawn = {}
    for page in pages:
        name = "mu%d.pnm" % page
        path = os.path.join(folder, name)
        drawn[page] = path if draw([page], name) and os.path.exists(path) else None
    return drawn


class Verdict:
    """The page rule's figures for one page. mu is mutool's drawing, None when
    there is none, or the value ASK_LATER: then the verdict is taken from
    pdftoppm alone where that settles it (sizes that differ fail whatever
    mutool draws; S(ours, pdftoppm) >= 0.98 passes whatever it draws), with
    mutool's figures None, and otherwise `passed` is None until settle(mu)."""

    ASK_LATER = object()

    def __init__(self, ours, pp, mu):
        self.ours, self.pp = ours, pp
        self.size = (ours.width, ours.height)
        self.ref = (pp.width, pp.height)
        self.s_pdftoppm = similarity(ours, pp)
        self.s_mutool = self.s_refs = self.passed = None
        if mu is not Verdict.ASK_LATER:
            self.settle(mu)
        elif self.size != self.ref or self.s_pdftoppm >= 0.98:
            self.passed = self.size == self.ref

    def settle(self, mu):
        pp = self.pp
        if mu is not None and (abs(mu.height - pp.height) > 2 or abs(mu.width - pp.width) > 2):
            mu = None
        self.s_mutool = similarity(self.ours, mu) if mu is not None else 0.0
        self.s_refs = similarity(pp, mu) if mu is not None else 1.0
        self.passed = self.size == self.ref and max(self.s_pdftoppm, self.s_mutool) >= min(0.98, self.s_refs)

    def line(self):
        def figure(s):
            return "-" if s is None else "%.4f" % s
        return "size=%dx%d ref=%dx%d s_pdftoppm=%.4f s_mutool=%s s_refs=%s %s" % (
            self.size + self.ref + (self.s_pdftoppm, figure(self.s_mutool), figure(self.s_refs),
                                    "pass" if self.passed else "FAIL"))


def read_picture(path):
    """A Picture of the file, None when there is none or it cannot be read."""
    try:
        return Picture(load(path)) if path else None
    except Exception:
        return None


def page_rules(pdf, items, password=None, drawn=None):
    """The page rule for (0-based page, dpi, our image) items of one file: a
    list of (exit code, line) in the items' order, the codes those of `page`.
    Each (page, dpi) is drawn once by pdftoppm; mutool draws only the pages
    that pdftoppm's agreement leaves open (see Verdict), all of one resolution
    in one run, from an annotation-free copy made once. The drawings of one
    resolution are gone before the next. drawn maps (page, dpi) to
    pdftoppm drawings the caller made, used instead of drawing them again."""
    drawn = drawn or {}
    results = [None] * len(items)
    by_dpi = {}
    for i, (page, dpi, _) in enumerate(items):
        by_dpi.setdefault(dpi, []).append(i)
    with tempfile.TemporaryDirectory() as folder:
        copy = False  # not yet made
        for n, (dpi, indexes) in enumerate(by_dpi.items()):
            here = os.path.join(folder, "r%d" % n)
            os.mkdir(here)
            pp_paths = {items[i][0]: drawn[(items[i][0], dpi)] for i in indexes if (items[i][0], dpi) in drawn}
            missing = [items[i][0] for i in indexes if items[i][0] not in pp_paths]
            if missing:
                pp_paths.update(render_pdftoppm(pdf, missing, dpi, password, here))
            # Items that mutool must settle: their pictures are read again
            # then rather than kept, however many pages are open.
            open_items = []
            for i in indexes:
                page, _, ours_path = items[i]
                pp = read_picture(pp_paths.get(page))
                if pp is None:
                    results[i] = (2, "pdftoppm could not draw the page")
                    continue
                ours = read_picture(ours_path)
                if ours is None:
                    results[i] = (1, "our image %s cannot be read FAIL" % ours_path)
                    continue
                verdict = Verdict(ours, pp, Verdict.ASK_LATER)
                if verdict.passed is None:
                    open_items.append(i)
                else:
                    results[i] = (0 if verdict.passed else 1, verdict.line())
            if open_items:
                if copy is False:
                    copy = annotation_free_copy(pdf, password, folder)
                # A file pikepdf cannot rewrite (damaged beyond its repair)
                # is drawn by mutool as it is; without a password it can.
                drawn_from = copy or (pdf if not password else None)
                mu_paths = render_mutool(drawn_from, [items[i][0] for i in open_items], dpi, here) if drawn_from else {}
                for i in open_items:
                    page, _, ours_path = items[i]
                    verdict = Verdict(read_picture(ours_path), read_picture(pp_paths[page]),
                                      read_picture(mu_paths.get(page)))
                    results[i] = (0 if verdict.passed else 1, verdict.line())
            shutil.rmtree(here)
    return results


def page_rule(pdf, page, dpi, ours_path, password=None):
    return page_rules(pdf, [(page, dpi, ours_path)], password)[0]


def _pair_lines(paths):
    """The `pair` line of each two paths; an image in several pairs is read
    once and its bounds kept while a later pair needs it."""
    left = {}
    for path in paths:
        left[path] = left.get(path, 0) + 1
    pictures = {}
    lines = []
    for a_path, b_path in zip(paths[0::2], paths[1::2]):
        try:
            for path in (a_path, b_path):
                if path not in pictures:
                    pictures[path] = Picture(load(path))
            a, b = pictures[a_path], pictures[b_path]
            lines.append("%d %d %d %d %.6f" % (a.width, a.height, b.width, b.height, similarity(a, b)))
        except Exception:
            lines.append(None)
        for path in (a_path, b_path):
            left[path] -= 1
            if not left[path]:
                pictures.pop(path, None)
    return lines


def main(argv):
    if len(argv) == 4 and argv[1] == "s":
        print("%.6f" % similarity(load(argv[2]), load(argv[3])))
        return 0
    if len(argv) == 4 and argv[1] == "pair":
        a, b = Picture(load(argv[2])), Picture(load(argv[3]))
        print("%d %d %d %d %.6f" % (a.width, a.height, b.width, b.height, similarity(a, b)))
        return 0
    if len(argv) >= 4 and len(argv) % 2 == 0 and argv[1] == "pairs":
        lines = _pair_lines(argv[2:])
        for line in lines:
            print(line or "missing")
        return 0 if all(lines) else 1
    if len(argv) in (6, 7) and argv[1] == "page":
        rc, text = page_rule(argv[2], int(argv[3]), float(argv[4]), argv[5], argv[6] if len(argv) == 7 else None)
        print(text)
        return rc
    if len(argv) >= 4 and argv[1] == "pages":
        args = argv[3:]
        password = None
        if args[0] == "--password" and len(args) >= 2:
            password, args = args[1], args[2:]
        drawn = {}
        while len(args) >= 2 and args[0] == "--pdftoppm":
            fields = args[1].split(":", 2)
            if len(fields) != 3:
                break
            try:
                drawn[(int(fields[0]), float(fields[1]))] = fields[2]
            except ValueError:
                break
            args = args[2:]
        items = []
        for arg in args:
            fields = arg.split(":", 2)
            if len(fields) != 3:
                break
            try:
                items.append((int(fields[0]), float(fields[1]), fields[2]))
            except ValueError:
                break
        if items and len(items) == len(args):
            results = page_rules(argv[2], items, password, drawn)
            for arg, (_, text) in zip(args, results):
                print("%s %s" % (":".join(arg.split(":", 2)[:2]), text))
            codes = [rc for rc, _ in results]
            return 1 if 1 in codes else (2 if 2 in codes else 0)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
