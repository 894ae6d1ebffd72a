#!/usr/bin/python3
"""The oracle side of the word-list corpus check.

    words_agreement.py <pdf> <password> <ours.tsv>

ours.tsv holds the program's words in list order, one a line: page index,
rotation code, left, bottom, right, top (analysis space), font size, 1 when
the text runs along y (else 0) and the text (UTF-8, a word break written as a
space), tab-separated.

The file is compared without its annotations (copy A, made with pikepdf).
Printed on the first line:
  held=<0|1> p=<|P|> q=<|Q|> agreement=<a> boxes=<ok>/<n> oracle=<exit> raw=<a>
P are the words of pdftotext -raw -cropbox A and Q those of ours.tsv (NFKC,
bidi controls dropped, split at white space); agreement is |P & Q| / max(|P|,
|Q|) over multisets. A page draws one word as several text objects where it
kerns or places glyphs one by one, so records that follow each other in the
list on one line (overlap across it above half the smaller extent) with a
gap from -0.3 to 1/7.5 of the font size (the word list's own gap rule) are
read as one text before it is split (records running along y join along
y); raw=<a> is the agreement without that. A file is held when |P| >= 20 and pdffonts lists no
embedded font without ToUnicode whose encoding is Builtin or whose type is CID
or Type 3. Boxes: on pages of rotation 0, each text that occurs once on the
page both in ours.tsv and in pdftotext -bbox -cropbox A (as a word, and as a
part of the page's words) counts; it is ok when
left and right edges agree within 1.0 and the two overlap vertically by at
least half the smaller height. Following lines name up to 10 boxes that are
not ok.
"""
import collections
import html
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

import pikepdf

BIDI = dict.fromkeys([0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069])


def normal(text):
    return unicodedata.normalize("NFKC", text).translate(BIDI)


def words(text):
    return normal(text).split()


def held_fonts(path, password):
    cmd = ["pdffonts"] + (["-upw", password] if password else []) + [path]
    r = subprocess.run(cmd, capture_output=True, timeout=300)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    if len(lines) < 2:
        return True
    dashes = lines[1]
    spans, start = [], None
    for i, c in enumerate(dashes + " "):
        if c == "-" and start is None:
            start = i
        elif c != "-" and start is not None:
            spans.append((start, i))
            start = None
    for line in lines[2:]:
        cols = [line[a:b if k + 1 < len(spans) else None].strip() for k, (a, b) in enumerate(spans)]
        if len(cols) < 7:
            continue
        ftype, enc, emb, uni = cols[1], cols[2], cols[3], cols[5]
        if emb == "yes" and uni == "no" and (enc == "Builtin" or ftype.startswith("CID") or ftype == "Type 3"):
            return False
    return True


def crop_boxes(pdf):
    boxes = []
    for page in pdf.pages:
        media = [float(v) for v in page.mediabox]
        crop = [float(v) for v in page.cropbox]
        m = [min(media[0], media[2]), min(media[1], media[3]), max(media[0], media[2]), max(media[1], media[3])]
        c = [min(crop[0], crop[2]), min(crop[1], crop[3]), max(crop[0], crop[2]), max(crop[1], crop[3])]
        boxes.append([max(m[0], c[0]), max(m[1], c[1]), min(m[2], c[2]), min(m[3], c[3])])
    return boxes


WORD = re.compile(r'<word xMin="([-0-9.e]+)" yMin="([-0-9.e]+)" xMax="([-0-9.e]+)" yMax="([-0-9.e]+)">(.*?)</word>')


def oracle_boxes(path):
    """Per page, a list of (text, left, bottom-from-top, right, top-from-top)."""
    r = subprocess.run(["pdftotext", "-bbox", "-cropbox", "-enc", "UTF-8", path, "-"], capture_output=True,
                       timeout=600)
    pages = []
    for chunk in r.stdout.decode("utf-8", "replace").split("<page ")[1:]:
        pages.append([(normal(html.unescape(m.group(5))), float(m.group(1)), float(m.group(2)),
                       float(m.group(3)), float(m.group(4))) for m in WORD.finditer(chunk)])
    return pages


def singles(items):
    count = collections.Counter(t for t, *_ in items)
    return {t: rest for t, *rest in items if count[t] == 1}


def touching(a, b, vertical):
    """b continues a on one line: along x, or along y for text that runs up
    or down the analysis space."""
    l0, b0, r0, t0, size = a
    l1, b1, r1, t1, _ = b

    def along(lo0, hi0, lo1, hi1, across0, across1):
        smaller = min(across0[1] - across0[0], across1[1] - across1[0])
        if smaller <= 0 or min(across0[1], across1[1]) - max(across0[0], across1[0]) <= smaller / 2:
            return False
        return any(-0.3 * size <= gap <= size / 7.5 for gap in (lo1 - hi0, lo0 - hi1))

    if vertical:
        return along(b0, t0, b1, t1, (l0, r0), (l1, r1))
    return along(l0, r0, l1, r1, (b0, t0), (b1, t1)) and l1 - r0 >= -0.3 * size


def agreement_of(p, q):
    cp, cq = collections.Counter(p), collections.Counter(q)
    common = sum((cp & cq).values())
    denominator = max(len(p), len(q))
    return common / denominator if denominator else 1.0


def main():
    path, password, ours_path = sys.argv[1], sys.argv[2], sys.argv[3]
    ours = collections.defaultdict(list)
    rotation = {}
    raw, joined, previous = [], [], None
    with open(ours_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) != 9:
                continue
            page, rot, vertical, text = int(cols[0]), int(cols[1]), cols[7] == "1", cols[8]
            l, b, r, t, size = (float(v) for v in cols[2:7])
            rotation[page] = rot
            raw += words(text)
            if previous and previous[:2] == (page, vertical) and touching(previous[2:], (l, b, r, t, size), vertical):
                joined[-1] += text
            else:
                joined.append(text)
            previous = (page, vertical, l, b, r, t, size)
            ours[page].append((normal(text), l, b, r, t))
    q = [w for text in joined for w in words(text)]
    oracle_rc = 0
    p = []
    boxes_ok = boxes_n = 0
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "a.pdf")
        try:
            with pikepdf.open(path, password=password) as pdf:
                for page in pdf.pages:
                    if "/Annots" in page.obj:
                        del page.obj["/Annots"]
                pdf.save(stripped)
                crops = crop_boxes(pdf)
            r = subprocess.run(["pdftotext", "-raw", "-cropbox", "-enc", "UTF-8", stripped, "-"],
                               capture_output=True, timeout=600)
            oracle_rc = r.returncode
            p = words(r.stdout.decode("utf-8", "replace"))
            theirs = oracle_boxes(stripped)
        except Exception:
            oracle_rc = 99
            crops, theirs = [], []
    held = len(p) >= 20 and oracle_rc == 0 and held_fonts(path, password)
    for index, page_words in enumerate(theirs):
        if rotation.get(index, 0) != 0 or index >= len(crops):
            continue
        left, top = crops[index][0], crops[index][3]
        mine = singles(ours.get(index, []))
        # Once also inside longer words ("Makefile" and "Makefile."), so that
        # both sides name the same place.
        their_text = " ".join(t for t, *_ in page_words)
        our_text = " ".join(t for t, *_ in ours.get(index, []))
        for text, (x0, y0, x1, y1) in singles(page_words).items():
            if text not in mine or their_text.count(text) != 1 or our_text.count(text) != 1:
                continue
            l, b, r, t = mine[text]
            tl, tr, tb, tt = left + x0, left + x1, top - y1, top - y0
            smaller = min(t - b, tt - tb)
            overlap = min(t, tt) - max(b, tb)
            ok = abs(l - tl) <= 1.0 and abs(r - tr) <= 1.0 and overlap >= smaller / 2
            boxes_n += 1
            boxes_ok += ok
            if not ok and len(failures) < 10:
                failures.append("page %d %r ours %.2f %.2f %.2f %.2f theirs %.2f %.2f %.2f %.2f"
                                % (index, text, l, b, r, t, tl, tb, tr, tt))
    print("held=%d p=%d q=%d agreement=%.4f boxes=%d/%d oracle=%d raw=%.4f"
          % (held, len(p), len(q), agreement_of(p, q), boxes_ok, boxes_n, oracle_rc, agreement_of(p, raw)))
    for line in failures:
        print(line)


main()
