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
file without /Annots and /AcroForm. A mutool page that is missing or whose
size differs from pdftoppm's by more than 2 pixels is left out (S(pdftoppm,
mutool) then counts as 1).

Usage:
  similarity.py s <a-image> <b-image>
      prints S
  similarity.py pair <a-image> <b-image>
      prints "<a-width> <a-height> <b-width> <b-height> <S>"
  similarity.py page <pdf> <page-0-based> <dpi> <our-image> [password]
      prints "size=<w>x<h> ref=<w>x<h> s_pdftoppm=.. s_mutool=.. s_refs=.. pass|FAIL"
      exit 0 pass, 1 fail, 2 when an oracle could not draw the page
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

TOLERANCE = 16


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def _neighbourhood(img):
    """Per-channel min and max over each pixel's 3x3 neighbourhood, edges repeated."""
    padded = np.pad(img, ((1, 1), (1, 1), (0, 0)), mode="edge")
    h, w = img.shape[:2]
    lo = np.full(img.shape, 32767, dtype=np.int16)
    hi = np.full(img.shape, -32768, dtype=np.int16)
    for dy in range(3):
        for dx in range(3):
            window = padded[dy:dy + h, dx:dx + w]
            lo = np.minimum(lo, window)
            hi = np.maximum(hi, window)
    return lo, hi


def _agrees(a, b):
    lo, hi = _neighbourhood(b)
    return np.all((a >= lo - TOLERANCE) & (a <= hi + TOLERANCE), axis=2)


def similarity(a, b):
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    if h == 0 or w == 0:
        return 0.0
    a = a[:h, :w]
    b = b[:h, :w]
    both = _agrees(a, b) & _agrees(b, a)
    return float(both.mean())


def _run(argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def render_pdftoppm(pdf, page, dpi, password, folder):
    prefix = os.path.join(folder, "pp")
    argv = ["pdftoppm", "-cropbox", "-hide-annotations", "-r", "%g" % dpi, "-f", str(page + 1), "-l", str(page + 1),
            "-singlefile", "-png"]
    if password:
        argv += ["-upw", password, "-opw", password]
    argv += [pdf, prefix]
    if _run(argv).returncode != 0 or not os.path.exists(prefix + ".png"):
        return None
    return prefix + ".png"


def render_mutool(pdf, page, dpi, password, folder):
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
    out = os.path.join(folder, "mu.png")
    if _run(["mutool", "draw", "-q", "-r", "%g" % dpi, "-o", out, copy, str(page + 1)]).returncode != 0:
        return None
    return out if os.path.exists(out) else None


def page_rule(pdf, page, dpi, ours_path, password=None):
    ours = load(ours_path)
    with tempfile.TemporaryDirectory() as folder:
        pp_path = render_pdftoppm(pdf, page, dpi, password, folder)
        if not pp_path:
            return 2, "pdftoppm could not draw the page"
        pp = load(pp_path)
        mu_path = render_mutool(pdf, page, dpi, password, folder)
        mu = load(mu_path) if mu_path else None
    if mu is not None and (abs(mu.shape[0] - pp.shape[0]) > 2 or abs(mu.shape[1] - pp.shape[1]) > 2):
        mu = None
    size_ok = ours.shape[:2] == pp.shape[:2]
    s_pp = similarity(ours, pp)
    s_mu = similarity(ours, mu) if mu is not None else 0.0
    s_refs = similarity(pp, mu) if mu is not None else 1.0
    ok = size_ok and max(s_pp, s_mu) >= min(0.98, s_refs)
    text = "size=%dx%d ref=%dx%d s_pdftoppm=%.4f s_mutool=%.4f s_refs=%.4f %s" % (
        ours.shape[1], ours.shape[0], pp.shape[1], pp.shape[0], s_pp, s_mu, s_refs, "pass" if ok else "FAIL")
    return (0 if ok else 1), text


def main(argv):
    if len(argv) == 4 and argv[1] == "s":
        print("%.6f" % similarity(load(argv[2]), load(argv[3])))
        return 0
    if len(argv) == 4 and argv[1] == "pair":
        a, b = load(argv[2]), load(argv[3])
        print("%d %d %d %d %.6f" % (a.shape[1], a.shape[0], b.shape[1], b.shape[0], similarity(a, b)))
        return 0
    if len(argv) in (6, 7) and argv[1] == "page":
        rc, text = page_rule(argv[2], int(argv[3]), float(argv[4]), argv[5], argv[6] if len(argv) == 7 else None)
        print(text)
        return rc
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
