#!/usr/bin/python3
"""Picture files of analysed pages against the page inputs and pdfimages.

Usage: tests/runway2/pictures_acceptance.py [FOLDER...] [--quarntool PATH]
           [--jobs N] [--limit N] [--sanitize PATH] [--verbose]

Each FOLDER (default ../shared/corpus beside the clone) holds MANIFEST.tsv
(file ... passwords) and the files in pdf/. For every page of every file:

  count   `quarntool pictures <pdf> <page> <dir>` writes as many files as
          `quarntool regions <pdf> <page>` prints picture lines (a page whose
          analysis fails in both counts as agreeing when both exit 1).
  pixels  every image of the page that `pdfimages -list` shows as an 8-bit
          gray or RGB image without a soft mask or mask has a file of the
          page with the same pixels as `pdfimages -png` writes (an image
          placed flipped or mirrored is written as it shows, so the flipped
          samples count too, reported apart). Images of a size no picture
          line of `regions` has are drawn where pictures are not looked for
          (soft masks, pattern cells, glyphs, hidden content): counted apart.

With --sanitize PATH (a quarntool of the sanitizer tree) `pictures` also
runs on page 1 of every file under AddressSanitizer and
UndefinedBehaviorSanitizer; a report or a crash fails the file.

Prints one line per file that disagrees and the figures of each folder;
exits 1 when a page disagrees.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TIMEOUT = 120


def run(argv, timeout=TIMEOUT, env=None):
    try:
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=env)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -999, "", "timeout"
    except OSError as e:
        return -998, "", str(e)


def manifest(folder):
    rows = []
    path = os.path.join(folder, "MANIFEST.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            header = f.readline().rstrip("\n").split("\t")
            for line in f:
                cells = dict(zip(header, line.rstrip("\n").split("\t")))
                rows.append((cells.get("file", ""), cells.get("passwords", "")))
    else:
        rows = [(name, "") for name in sorted(os.listdir(os.path.join(folder, "pdf")))]
    return [(os.path.join(folder, "pdf", name), password_of(cell)) for name, cell in rows
            if name.lower().endswith(".pdf")]


def password_of(cell):
    cell = cell.strip()
    if not cell:
        return None
    m = re.search(r"user=(\S*)", cell)
    if m:
        return m.group(1) or None
    m = re.search(r"owner=(\S*)", cell)
    return m.group(1) if m else cell


# ---------------------------------------------------------------------------
# PNG samples

def png_size(path):
    """(width, height) from a PNG's header; None for another file."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """(width, height, 8-bit RGB bytes) of an image file as ImageMagick reads
    it (an alpha channel dropped); None when it cannot be read."""
    rc, out = run_bytes(["convert", path, "-depth", "8", "ppm:-"])
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", out) if rc == 0 else None
    if not m:
        return None
    width, height = int(m.group(1)), int(m.group(2))
    return width, height, out[m.end():m.end() + width * height * 3]


def run_bytes(argv):
    try:
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        return p.returncode, p.stdout
    except subprocess.TimeoutExpired:
        return -999, b""


def flips(width, height, pixels):
    """The pixels flipped top to bottom, left to right, and both."""
    a = numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(height, width, 3)
    return [a[::-1].tobytes(), a[:, ::-1].tobytes(), a[::-1, ::-1].tobytes()]


# ---------------------------------------------------------------------------
# One file

def page_count(quarntool, pdf, password):
    argv = [quarntool, "pages", pdf] + (["--password", password] if password else [])
    rc, out, _ = run(argv)
    return len(out.splitlines()) if rc == 0 else 0


def device_spaces(pdf, password):
    """A function telling whether the XObject of an object number is in
    DeviceGray or DeviceRGB (pdfimages lists CalRGB and CalGray as rgb and
    gray, and converts them); every object passes when pikepdf cannot read
    the file."""
    try:
        import pikepdf
        doc = pikepdf.open(pdf, password=password or "")
    except Exception:
        return lambda number: True

    def device(number):
        try:
            space = doc.get_object((number, 0)).get("/ColorSpace")
            return isinstance(space, pikepdf.Name) and space in (pikepdf.Name.DeviceGray, pikepdf.Name.DeviceRGB)
        except Exception:
            return True
    return device


def eligible_images(pdf, page, password, device):
    """pdfimages -list rows of the page that are 8-bit gray or RGB images
    in a device space with no soft mask or mask after them: (num, width,
    height, enc)."""
    argv = ["pdfimages", "-list", "-f", str(page + 1), "-l", str(page + 1)]
    argv += (["-upw", password] if password else []) + [pdf]
    rc, out, _ = run(argv)
    if rc != 0:
        return []
    rows = [line.split() for line in out.splitlines()[2:]]
    rows = [r for r in rows if len(r) >= 9]
    chosen = []
    for i, r in enumerate(rows):
        following = rows[i + 1][2] if i + 1 < len(rows) else ""
        inline = r[10] == "[inline]"
        if r[2] == "image" and r[5] in ("gray", "rgb") and r[7] == "8" and following not in ("smask", "mask") \
                and (inline or device(int(r[10]))):
            chosen.append((int(r[1]), int(r[3]), int(r[4]), r[8]))
    return chosen


def check_file(args, pdf, password):
    name = os.path.basename(pdf)
    result = {"file": name, "pages": 0, "count_bad": [], "eligible": 0, "exact": 0, "flipped": 0,
              "missed": [], "elsewhere": 0, "by_enc": {}, "sanitizer": None}
    work = tempfile.mkdtemp(prefix="pictures-acc-")
    try:
        pw = ["--password", password] if password else []
        pages = page_count(args.quarntool, pdf, password)
        result["pages"] = pages
        device = device_spaces(pdf, password)
        for page in range(pages):
            rc_r, out_r, _ = run([args.quarntool, "regions", pdf, str(page)] + pw)
            lines = [line for line in out_r.splitlines() if line.startswith("picture ")]
            want = len(lines)
            picture_sizes = set(tuple(int(v) for v in m.groups()) for m in
                                (re.search(r" px=(\d+)x(\d+) ", line) for line in lines) if m)
            folder = os.path.join(work, "p%d" % page)
            rc_p, out_p, err_p = run([args.quarntool, "pictures", pdf, str(page), folder] + pw)
            files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
            agree = (rc_r == 0 and len(files) == want) or (rc_r != 0 and rc_p != 0)
            if not agree:
                result["count_bad"].append("page %d: regions %d (rc %d), pictures %d (rc %d) %s" % (
                    page, want, rc_r, len(files), rc_p, err_p.strip().splitlines()[-1:] if err_p.strip() else ""))
            images = eligible_images(pdf, page, password, device)
            if not images:
                continue
            prefix = os.path.join(work, "ref%d" % page)
            run(["pdfimages", "-png", "-f", str(page + 1), "-l", str(page + 1)]
                + (["-upw", password] if password else []) + [pdf, prefix])
            sizes = {f: png_size(os.path.join(folder, f)) for f in files}
            decoded = {}

            def ours_of_size(width, height):
                out = []
                for f, size in sizes.items():
                    if size == (width, height):
                        if f not in decoded:
                            decoded[f] = png_pixels(os.path.join(folder, f))
                        if decoded[f]:
                            out.append(decoded[f])
                return out
            for num, width, height, enc in images:
                if (width, height) not in picture_sizes:
                    # Drawn where the page's pictures are not looked for (a
                    # soft mask, a pattern cell, a glyph, hidden content).
                    result["elsewhere"] += 1
                    continue
                stats = result["by_enc"].setdefault(enc, [0, 0])
                stats[0] += 1
                result["eligible"] += 1
                ref = png_pixels("%s-%03d.png" % (prefix, num))
                if not ref:
                    result["missed"].append("page %d image %d: pdfimages wrote no 8-bit PNG" % (page, num))
                    continue
                same = ours_of_size(ref[0], ref[1])
                if any(o[2] == ref[2] for o in same):
                    result["exact"] += 1
                    stats[1] += 1
                elif any(o[2] in flips(*ref) for o in same):
                    result["flipped"] += 1
                    stats[1] += 1
                else:
                    result["missed"].append("page %d image %d (%dx%d %s): %s" % (
                        page, num, width, height, enc,
                        "no file of that size" if not same else "pixels differ"))
        if args.sanitize:
            folder = os.path.join(work, "asan")
            env = dict(os.environ)
            rc, _, err = run([args.sanitize, "pictures", pdf, "0", folder] + pw, timeout=600, env=env)
            if rc < 0 or rc > 2 or "Sanitizer" in err or "runtime error" in err:
                lines = [line for line in err.splitlines() if "ERROR" in line or "runtime error" in line]
                result["sanitizer"] = "rc %d %s" % (rc, lines[:2])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--quarntool", default=os.environ.get("QUARNTOOL", os.path.join(ROOT, "build/tools/quarntool")))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--sanitize")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    folders = args.folders or [os.path.join(os.path.dirname(ROOT), "shared", "corpus")]
    if not os.path.exists(args.quarntool):
        sys.exit("no quarntool at %s" % args.quarntool)
    failed = False
    for folder in folders:
        files = manifest(folder)
        if args.limit:
            files = files[:args.limit]
        totals = {"files": 0, "pages": 0, "count_bad": 0, "eligible": 0, "exact": 0, "flipped": 0, "missed": 0,
                  "elsewhere": 0, "sanitizer": 0}
        by_enc = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for r in pool.map(lambda f: check_file(args, *f), files):
                totals["files"] += 1
                totals["pages"] += r["pages"]
                totals["count_bad"] += len(r["count_bad"])
                for key in ("eligible", "exact", "flipped", "elsewhere"):
                    totals[key] += r[key]
                totals["missed"] += len(r["missed"])
                totals["sanitizer"] += 1 if r["sanitizer"] else 0
                for enc, (n, ok) in r["by_enc"].items():
                    by_enc.setdefault(enc, [0, 0])
                    by_enc[enc][0] += n
                    by_enc[enc][1] += ok
                if r["count_bad"] or r["missed"] or r["sanitizer"]:
                    print("%s:" % r["file"])
                    for line in r["count_bad"] + r["missed"]:
                        print("  " + line)
                    if r["sanitizer"]:
                        print("  sanitizer: " + r["sanitizer"])
                elif args.verbose:
                    print("%s: ok (%d pages, %d images)" % (r["file"], r["pages"], r["eligible"]))
                sys.stdout.flush()
        failed = failed or totals["count_bad"] or totals["missed"] or totals["sanitizer"]
        print("%s: %d files, %d pages; counts disagree on %d pages; %d eligible images, %d equal, %d equal flipped,"
              " %d missed, %d not pictures of their page; sanitizer failures %d" % (
                  folder, totals["files"], totals["pages"], totals["count_bad"], totals["eligible"], totals["exact"],
                  totals["flipped"], totals["missed"], totals["elsewhere"], totals["sanitizer"]))
        print("  by encoding: " + ", ".join("%s %d/%d" % (enc, ok, n) for enc, (n, ok) in sorted(by_enc.items())))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
