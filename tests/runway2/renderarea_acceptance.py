#!/usr/bin/python3
"""Acceptance of `quarntool render-area` over the corpus and a written page.

    renderarea_acceptance.py <quarntool> [<corpus folder>] [--jobs N] [--only NAME]

For page 1 of every corpus file that pdftoppm renders:
  full     render-area --render-text --dpi 72 against the page rule of
           tests/common/similarity.py (size of pdftoppm -r 72 -cropbox, then
           max(S to pdftoppm, S to mutool) >= min(0.98, S between them));
  quarter  --area of the crop box's lower-left quarter against the same
           quarter cut from both oracles' drawings of the page (at the corner
           the page's lower-left corner turns to): our size equals the cut's
           and max(S to each) >= min(0.97, S between them);
A file that `quarntool render` refuses too (the PDF library cannot read it)
is counted apart, as "library".
  notext   on held files (fonts, at least 20 words on the page by pdftotext),
           render-area without --render-text against
           gs -dFILTERTEXT -dUseCropBox -sDEVICE=png16m -r72: S >= 0.97 (sizes
           within a pixel: gs rounds the sides its own way).
On a written page: each (colour, format) pair gives the file identify
describes, a 3-page mtiff holds 3 directories by tiffinfo, refused pairs exit
1 and leave no file, --smooth gives the requested size, and a file named
"x|touch pwned.png" is written as named and runs nothing.

Prints one line per check and the figures; exit 0 when everything passed.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import similarity  # noqa: E402

import numpy as np  # noqa: E402

TIMEOUT = 120


def run(argv, **kw):
    try:
        return subprocess.run(argv, capture_output=True, timeout=TIMEOUT, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(argv, -9, b"", b"timeout")


def passwords(corpus):
    out = {}
    manifest = os.path.join(corpus, "MANIFEST.tsv")
    if os.path.exists(manifest):
        with open(manifest, encoding="utf-8") as f:
            head = f.readline().rstrip("\n").split("\t")
            col = head.index("passwords") if "passwords" in head else -1
            for line in f:
                cells = line.rstrip("\n").split("\t")
                # "user=<u> owner=<o>": the user password opens the file.
                m = re.search(r"user=(\S*)", cells[col]) if 0 <= col < len(cells) else None
                if m and m.group(1):
                    out[cells[0]] = m.group(1)
    return out


def page_box(pdf, password):
    """(crop box l b r t, rotation) of page 1 by pdfinfo."""
    argv = ["pdfinfo", "-box", "-f", "1", "-l", "1"] + (["-upw", password] if password else []) + [pdf]
    r = run(argv)
    text = r.stdout.decode("latin-1")
    m = re.search(r"Page\s+1\s+CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", text)
    rot = re.search(r"Page\s+1\s+rot:\s+(-?\d+)", text)
    if not m:
        return None, 0
    return tuple(float(v) for v in m.groups()), (int(rot.group(1)) % 360 if rot else 0)


def quarter_corner(rot, width, height, size):
    """Top-left pixel of the crop box's lower-left quarter, size (w, h) as we
    drew it, in a 72 dpi drawing of width x height turned by rot: the quarter
    touches the drawing's corner that the page's lower-left corner turns to."""
    w, h = size
    return {0: (0, height - h), 90: (0, 0), 180: (width - w, 0)}.get(rot, (width - w, height - h))


def cut(picture, corner, size):
    x0, y0 = corner
    w, h = size
    return similarity.Picture(picture.pixels[y0:y0 + h, x0:x0 + w])


def refused_by_library(tool, pdf, password, folder):
    """Whether `quarntool render` refuses page 1 too: then the PDF library
    cannot open or read the file, whatever draws it."""
    argv = [tool, "render", pdf, "0", os.path.join(folder, "lib")] + (["--password", password] if password else [])
    return run(argv).returncode != 0


def picture(path):
    return similarity.read_picture(path)


def check_file(tool, pdf, password, held_only=False):
    """Lines and pass flags of one corpus file."""
    name = os.path.basename(pdf)
    pw = ["--password", password] if password else []
    lines = []
    with tempfile.TemporaryDirectory() as d:
        pp = similarity.render_pdftoppm(pdf, [0], 72, password, d)
        pp_pic = picture(pp.get(0)) if pp else None
        if pp_pic is None:
            return [("skip", name, "pdftoppm does not render page 1")]
        ours = os.path.join(d, "full.png")
        r = run([tool, "render-area", pdf, "0", ours, "--render-text", "--dpi", "72"] + pw)
        if r.returncode != 0 and refused_by_library(tool, pdf, password, d):
            return [("skip", name, "library: the file is refused by render too: %s" % r.stderr.decode().strip()[:200])]
        if r.returncode != 0:
            lines.append(("FAIL", name, "full: render-area exit %d %s" % (r.returncode, r.stderr.decode()[:200])))
        else:
            rc, line = similarity.page_rules(pdf, [(0, 72, ours)], password, drawn={(0, 72): pp[0]})[0]
            lines.append(("pass" if rc == 0 else ("skip" if rc == 2 else "FAIL"), name, "full: " + line))
        # Quarter.
        box, rot = page_box(pdf, password)
        if box:
            q = os.path.join(d, "quarter.png")
            l, b, rr, t = box
            area = [l, b, (l + rr) / 2, (b + t) / 2]
            r = run([tool, "render-area", pdf, "0", q, "--render-text", "--dpi", "72", "--area"]
                    + ["%.4f" % v for v in area] + pw)
            ours_q = picture(q) if r.returncode == 0 else None
            if ours_q is None:
                lines.append(("FAIL", name, "quarter: exit %d %s" % (r.returncode, r.stderr.decode()[:200])))
            else:
                size = (ours_q.width, ours_q.height)
                corner = quarter_corner(rot, pp_pic.width, pp_pic.height, size)
                ref = cut(pp_pic, corner, size)
                copy = similarity.annotation_free_copy(pdf, password, d)
                mu = similarity.render_mutool(copy, [0], 72, d) if copy else {}
                mu_pic = picture(mu.get(0)) if mu else None
                s_pp = similarity.similarity(ours_q, ref) if (ref.width, ref.height) == size else 0.0
                s_mu, s_refs = 0.0, 1.0
                if mu_pic is not None and abs(mu_pic.width - pp_pic.width) <= 2 and abs(mu_pic.height - pp_pic.height) <= 2:
                    mref = cut(mu_pic, quarter_corner(rot, mu_pic.width, mu_pic.height, size), size)
                    if (mref.width, mref.height) == size:
                        s_mu = similarity.similarity(ours_q, mref)
                        s_refs = similarity.similarity(ref, mref) if (ref.width, ref.height) == size else 1.0
                ok = (ref.width, ref.height) == size and max(s_pp, s_mu) >= min(0.97, s_refs)
                lines.append(("pass" if ok else "FAIL", name, "quarter: size=%dx%d cut=%dx%d s_pdftoppm=%.4f "
                              "s_mutool=%.4f s_refs=%.4f" % (size + (ref.width, ref.height) + (s_pp, s_mu, s_refs))))
        # Text left out, on held files.
        fonts = run(["pdffonts", "-f", "1", "-l", "1"] + (["-upw", password] if password else []) + [pdf])
        text = run(["pdftotext", "-f", "1", "-l", "1", "-cropbox"] + (["-upw", password] if password else [])
                   + [pdf, "-"])
        held = fonts.returncode == 0 and len(fonts.stdout.splitlines()) > 2 and text.returncode == 0 \
            and len(text.stdout.split()) >= 20
        if held:
            nt = os.path.join(d, "notext.png")
            gs = os.path.join(d, "gs.png")
            r = run([tool, "render-area", pdf, "0", nt, "--dpi", "72"] + pw)
            g = run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dFILTERTEXT", "-dUseCropBox",
                     "-sDEVICE=png16m", "-r72", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + gs]
                    + (["-sPDFPassword=" + password] if password else []) + [pdf])
            a, bpic = picture(nt) if r.returncode == 0 else None, picture(gs) if g.returncode == 0 else None
            if a is None:
                lines.append(("FAIL", name, "notext: render-area exit %d" % r.returncode))
            elif bpic is None:
                lines.append(("skip", name, "notext: gs could not draw the page"))
            elif abs(bpic.width - pp_pic.width) > 1 or abs(bpic.height - pp_pic.height) > 1:
                lines.append(("skip", name, "notext: gs draws %dx%d where pdftoppm draws %dx%d"
                              % (bpic.width, bpic.height, pp_pic.width, pp_pic.height)))
            else:
                s = similarity.similarity(a, bpic)
                with_text = picture(ours)
                differs = with_text is not None and similarity.similarity(a, with_text) < 1.0
                # gs rounds the page's sides its own way: a pixel either way.
                ok = s >= 0.97 and abs(a.width - bpic.width) <= 1 and abs(a.height - bpic.height) <= 1
                lines.append(("pass" if ok else "FAIL", name, "notext: size=%dx%d gs=%dx%d s_gs=%.4f differs=%d"
                              % (a.width, a.height, bpic.width, bpic.height, s, differs)))
    return lines


def written_page(folder):
    """A 3-page PDF with text and colour, written by hand."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
               "/Resources << /Font << /F1 7 0 R >> >> >>"]
    content = b"1 0 0 rg 20 20 100 80 re f 0 0 1 rg 150 40 80 120 re f BT /F1 24 Tf 30 150 Td (Hello) Tj ET"
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content.decode()))
    objects.append(objects[2])
    objects.append(objects[2])
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    path = os.path.join(folder, "written.pdf")
    with open(path, "wb") as f:
        f.write(out)
    return path


def identify(path):
    r = run(["identify", "-verbose", path])
    t = r.stdout.decode("latin-1")

    def field(key):
        m = re.search(r"^\s*%s:\s*(.+)$" % re.escape(key), t, re.M)
        return m.group(1).strip() if m else ""
    return {"type": field("Type"), "colorspace": field("Colorspace"), "depth": field("Depth"),
            "photometric": field("tiff:photometric"), "geometry": field("Geometry"), "format": field("Format")}


def check_formats(tool):
    lines = []
    with tempfile.TemporaryDirectory() as d:
        pdf = written_page(d)
        expect = {
            1: lambda i: i["depth"].startswith("1") and i["photometric"] == "min-is-white",
            2: lambda i: i["depth"].startswith("1") and i["photometric"] == "min-is-white",
            3: lambda i: i["colorspace"] == "Gray" and i["depth"].startswith("8"),
            4: lambda i: i["colorspace"] == "sRGB" and i["photometric"] == "RGB",
            5: lambda i: i["colorspace"] == "CMYK" and i["photometric"] == "separated",
        }
        for colour, test in expect.items():
            out = os.path.join(d, "c%d.tif" % colour)
            r = run([tool, "render-area", pdf, "0", out, "--format", "tiff", "--colour", str(colour),
                     "--render-text"])
            info = identify(out) if r.returncode == 0 else {}
            ok = r.returncode == 0 and test(info)
            lines.append(("pass" if ok else "FAIL", "formats", "tiff colour %d: %s" % (colour, info)))
        # Dithered differs from the thresholded bitmap on the colour fills.
        with open(os.path.join(d, "c1.tif"), "rb") as a, open(os.path.join(d, "c2.tif"), "rb") as b:
            lines.append(("pass" if a.read() != b.read() else "FAIL", "formats", "dithered differs from bitmap"))
        for fmt, colour, key in (("png", 3, "Gray"), ("png", 4, "sRGB"), ("jpeg", 4, "sRGB"), ("bmp", 4, "sRGB"),
                                 ("jpeg", 3, "Gray")):
            out = os.path.join(d, "f_%s_%d.%s" % (fmt, colour, fmt))
            r = run([tool, "render-area", pdf, "0", out, "--format", fmt, "--colour", str(colour), "--render-text"])
            info = identify(out) if r.returncode == 0 else {}
            ok = r.returncode == 0 and info.get("colorspace") == key
            lines.append(("pass" if ok else "FAIL", "formats", "%s colour %d: %s" % (fmt, colour, info)))
        out = os.path.join(d, "m.tif")
        r = run([tool, "render-area", pdf, "0-2", out, "--format", "mtiff", "--render-text"])
        dirs = run(["tiffinfo", out]).stdout.decode("latin-1").count("TIFF Directory") if r.returncode == 0 else 0
        lines.append(("pass" if dirs == 3 else "FAIL", "formats", "mtiff of 3 pages: %d directories" % dirs))
        for fmt, colour in (("jpeg", 1), ("jpeg", 2), ("png", 5), ("jpeg", 5), ("bmp", 5)):
            out = os.path.join(d, "refused.%s" % fmt)
            r = run([tool, "render-area", pdf, "0", out, "--format", fmt, "--colour", str(colour)])
            ok = r.returncode == 1 and not os.path.exists(out)
            lines.append(("pass" if ok else "FAIL", "formats", "refused %s colour %d: exit %d file=%d"
                          % (fmt, colour, r.returncode, os.path.exists(out))))
        out = os.path.join(d, "smooth.png")
        r = run([tool, "render-area", pdf, "0", out, "--dpi", "144", "--smooth", "1000", "--render-text"])
        geometry = identify(out)["geometry"] if r.returncode == 0 else ""
        lines.append(("pass" if geometry.startswith("600x400") else "FAIL", "formats",
                      "--smooth at 144 dpi: %s (asked 600x400)" % geometry))
        name = os.path.join(d, "x|touch pwned.png")
        r = run([tool, "render-area", pdf, "0", name, "--smooth", "100000", "--dpi", "36"], cwd=d)
        ok = r.returncode == 0 and os.path.exists(name) and not os.path.exists(os.path.join(d, "pwned.png"))
        lines.append(("pass" if ok else "FAIL", "formats", "file named 'x|touch pwned.png' written as named, "
                      "nothing run"))
    return lines


def main(argv):
    args = [a for a in argv[1:]]
    jobs, only = 4, None
    if "--jobs" in args:
        i = args.index("--jobs")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    if "--only" in args:
        i = args.index("--only")
        only = args[i + 1]
        del args[i:i + 2]
    if not args:
        print(__doc__)
        return 2
    tool = os.path.abspath(args[0])
    corpus = args[1] if len(args) > 1 else os.path.join(HERE, "..", "..", "..", "shared", "corpus")
    results = check_formats(tool)
    pdf_dir = os.path.join(corpus, "pdf")
    if os.path.isdir(pdf_dir):
        pws = passwords(corpus)
        files = sorted(f for f in os.listdir(pdf_dir) if f.endswith(".pdf") and (not only or only in f))
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(check_file, tool, os.path.join(pdf_dir, f), pws.get(f)) for f in files]
            for fut in futures:
                results.extend(fut.result())
    counts = {}
    for verdict, name, line in results:
        kind = "formats" if name == "formats" else line.split(":")[0]
        counts.setdefault(kind, {"pass": 0, "FAIL": 0, "skip": 0})[verdict] += 1
        print("%s %s %s" % (verdict, name, line))
    for kind, c in sorted(counts.items()):
        print("summary %s: %d passed, %d failed, %d skipped" % (kind, c["pass"], c["FAIL"], c["skip"]))
    return 1 if any(v == "FAIL" for v, _, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
