#!/usr/bin/python3
"""`quarntool epub` on corpus files with text and images and on fixtures,
each book checked as a reader would take it.

Usage: tests/runway2/epub_acceptance.py [--tool PATH] [--corpus DIR]
           [--files NAME[,NAME...]] [--no-epubcheck]

Each input makes two books: one with the style, one with the style and a
style sheet (a CSS STYLE section added), which the package lists and packs.
Per book:
  - `epubcheck` (Java, a few seconds a book) reports no error;
  - `unzip -Z1` lists "mimetype" first, and `zipinfo` shows it stored;
  - `xmllint --noout` accepts the OPF (a fixture's title is "A & <b>");
  - the working folder is gone afterwards and nothing outside it changed:
    the process's private temporary folders are listed before and after
    (TMPDIR is set to a folder of this run), the tool's working directory
    stays empty, and the input is unchanged;
  - two books of one input carry different identifiers.
Exit 0 when every check passes; a line per failure names the file.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STYLE = os.path.join(HERE, "styles", "ncx.cfg")
DEFAULT_FILES = [
    "pdf20_PDF_2.0_image_with_BPC.pdf",
    "pypdf_pdflatex-image.pdf",
    "pypdf_imagemagick-images.pdf",
    "poppler_checkbox_issue_159.pdf",
    "verapdf_TWG_test_suite_A027-pdfa3-pass-d.pdf",
    "pypdf_pdflatex-outline.pdf",
]


def fixtures(folder):
    """Small PDFs: a title needing escaping, an outline, two pages of text;
    the same with a title in brackets; the same with an article thread."""
    import pikepdf
    from reportlab.lib.pagesizes import A5
    from reportlab.pdfgen import canvas

    made = []
    path = os.path.join(folder, "escaped title.pdf")
    c = canvas.Canvas(path, pagesize=A5)
    c.setTitle("A & <b>")
    c.setAuthor("Ann & \"Bo\"")
    for n in range(2):
        c.setFont("Helvetica", 12)
        c.drawString(40, 500, "Page %d says hello & goodbye <again>." % (n + 1))
        c.bookmarkPage("p%d" % n)
        c.addOutlineEntry("Chapter %d & more" % (n + 1), "p%d" % n, level=0)
        c.showPage()
    c.save()
    made.append(path)
    path2 = os.path.join(folder, "[draft] notes.pdf")
    with pikepdf.open(path) as pdf:
        pdf.docinfo["/Title"] = "[draft] & <x>"
        pdf.save(path2)
    made.append(path2)
    # An article thread over both pages, last page first.
    path3 = os.path.join(folder, "threaded.pdf")
    with pikepdf.open(path) as pdf:
        thread = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Thread,
                                                      I=pikepdf.Dictionary(Title=pikepdf.String("Story & <more>"))))
        beads = []
        for page in reversed(pdf.pages):
            bead = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Bead, T=thread, P=page.obj,
                                                        R=pikepdf.Array([20, 20, 400, 580])))
            page.obj.B = pikepdf.Array([bead])
            beads.append(bead)
        for i, bead in enumerate(beads):
            bead.N = beads[(i + 1) % len(beads)]
            bead.V = beads[i - 1]
        thread.F = beads[0]
        pdf.Root.Threads = pikepdf.Array([thread])
        pdf.save(path3)
    made.append(path3)
    return made


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(folder):
    out = set()
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            out.add(os.path.relpath(os.path.join(base, name), folder))
    return out


# The style with a style sheet whose path is a macro of its own.
CSS_SECTION = """
[CSS STYLE]
Path =[CLEAN_FILENAME]-sheet.css;
Format =p { margin: 0 }\\n;
FontDef =;
ColorDef =;
ParaDef =;
PictureDef =;
GalleyDef =;
GenSetDef =;
[-- END --]
"""


def css_style(work):
    path = os.path.join(work, "ncx-css.cfg")
    if not os.path.exists(path):
        with open(STYLE, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text + CSS_SECTION)
    return path


def check_book(tool, pdf, work, run_epubcheck, failures, extra=()):
    name = os.path.basename(pdf) + "".join(extra)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    cwd = os.path.join(work, "cwd")
    os.makedirs(cwd, exist_ok=True)
    before = tree(tmp)
    before_input = digest(pdf)
    env = dict(os.environ, TMPDIR=tmp)
    ids = []
    for k in (1, 2):
        book = os.path.join(work, "%s.%d.epub" % (name, k))
        style = STYLE if k == 1 else css_style(work)
        r = subprocess.run([os.path.abspath(tool), "epub", pdf, book, "--style", style] + list(extra), env=env, cwd=cwd,
                           capture_output=True, text=True, timeout=600)
        if r.returncode != 0:
            failures.append("%s: epub exit %d: %s" % (name, r.returncode, r.stderr.strip()))
            return
        members = subprocess.run(["unzip", "-Z1", book], capture_output=True, text=True).stdout.split()
        if not members or members[0] != "mimetype":
            failures.append("%s: first member %r" % (name, members[:1]))
        info = subprocess.run(["zipinfo", book, "mimetype"], capture_output=True, text=True).stdout
        if " stor " not in info:
            failures.append("%s: mimetype not stored: %s" % (name, info.strip()))
        with zipfile.ZipFile(book) as z:
            opf_name = [m for m in z.namelist() if m.endswith(".opf")][0]
            opf = os.path.join(work, "%s.%d.opf" % (name, k))
            with open(opf, "wb") as f:
                f.write(z.read(opf_name))
        lint = subprocess.run(["xmllint", "--noout", opf], capture_output=True, text=True)
        if lint.returncode != 0:
            failures.append("%s: xmllint: %s" % (name, lint.stderr.strip()))
        with open(opf, encoding="utf-8") as f:
            m = re.search(r'opf:scheme="URN">([^<]*)<', f.read())
        ids.append(m.group(1) if m else None)
        if k == 2:
            with zipfile.ZipFile(book) as z:
                sheets = [m for m in z.namelist() if m.endswith(".css")]
            if len(sheets) != 1:
                failures.append("%s: style sheets packed: %r" % (name, sheets))
        if run_epubcheck:
            check = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", book],
                                   capture_output=True, text=True, timeout=600)
            if check.returncode != 0 or re.search(r"^(ERROR|FATAL)", check.stdout + check.stderr, re.M):
                lines = [l for l in (check.stdout + check.stderr).splitlines() if l.startswith(("ERROR", "FATAL"))]
                failures.append("%s: epubcheck: %s" % (name, "; ".join(lines[:5]) or check.returncode))
    if ids[0] is None or ids[0] == ids[1]:
        failures.append("%s: identifiers %r" % (name, ids))
    after = tree(tmp)
    if after - before:
        failures.append("%s: left in the temporary folder: %s" % (name, sorted(after - before)[:5]))
    if os.listdir(cwd):
        failures.append("%s: written in the working directory: %s" % (name, sorted(os.listdir(cwd))[:5]))
    if digest(pdf) != before_input:
        failures.append("%s: the input changed" % name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.environ.get("QUARNTOOL", os.path.join(ROOT, "build", "tools", "quarntool")))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--files", default=",".join(DEFAULT_FILES))
    ap.add_argument("--no-epubcheck", action="store_true")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="epub-acceptance-")
    failures = []
    try:
        pdfs = fixtures(work)
        corpus = os.path.join(args.corpus, "pdf")
        if os.path.isdir(corpus):
            pdfs += [os.path.join(corpus, f) for f in args.files.split(",") if f]
        else:
            print("corpus absent: fixtures only")
        for pdf in pdfs:
            if not os.path.exists(pdf):
                failures.append("%s: missing" % pdf)
                continue
            extra = ["--threads"] if os.path.basename(pdf) == "threaded.pdf" else []
            check_book(args.tool, pdf, work, not args.no_epubcheck, failures, extra)
            print("checked", os.path.basename(pdf), *extra, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d passed, %d failed" % (len(pdfs) - len({f.split(':')[0] for f in failures}), len({f.split(':')[0] for f in failures})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
