#!/usr/bin/python3
"""The peers' side of the page-inputs corpus case, one run per file.

    page_inputs_oracle.py <pdf> <password> <tagged> <folder> [<quarntool>]

tagged is 1 when the manifest tags the file `tagged`; quarntool, when given,
is the program whose `layout --text` the layout lines score. The copy A
without annotations is saved as <folder>/a.pdf, where the peers' outputs go
too. Each peer program runs only when a check will read what it says. The
run prints, in this order:

  entities open=<0|1>          whether pikepdf opens the file, then, on a
  S <name>                     tagged file, one line for each /S name of its
                               structure tree (sorted)
  fonts held=<0|1>             0 when pdffonts lists an embedded font without
                               ToUnicode whose encoding is Builtin or whose
                               type is CID or Type 3

When the fonts are held, the copy A without annotations is made with pikepdf
and pdftotext -raw -cropbox read on it (P: NFKC, bidi controls dropped, split
at white space); without -cropbox too when a page's CropBox cuts its
MediaBox (the statistics' word count reads the whole page). A file is held
when |P| >= 20 and pdftotext succeeds. A held file asks for the program's
words by printing the line "need-words" and reads them from standard input
to its end, one a line: page index, rotation code, left, bottom, right, top
(analysis space), font size, 1 when the text runs along y (else 0) and the
text (UTF-8, a word break written as a space), tab-separated. Then:

  words held=<0|1> p=<|P|> q=<|Q|> agreement=<a> boxes=<ok>/<n> oracle=<exit> raw=<a>
  box <failure>                up to 10 boxes that are not ok
  layout ...                   on a held file, when quarntool is given: the
  layout-page ...              content and reading-order scores of
  layout-skip ...              layout_oracle.py (its score_lines) of
                               `quarntool layout --text` of the file against
                               pdftotext -raw -cropbox A (P above),
                               pdftotext -cropbox A and mutool draw -F txt A;
                               pages of vertical writing (mutool's stext of
                               A, the statistics' when it ran) left out of
                               the order
  layout-structure tool=<exit> error=<code> same=<0|1> default=<n> structure=<n> [missing=<w,...>] [extra=<w,...>]
                               on a held file, when quarntool is given:
                               the words of `layout --text` with the
                               structure passes of Article Sorting and
                               Captions (--features 0x740431) against those
                               of the default features as multisets (the
                               passes lose and duplicate no word); error is
                               the code quarntool's message names, 0 when
                               none; up to 10 words each way
  convert ...                  on a held file, when quarntool is given:
  convert-page ...             the same scores of `quarntool convert` of
  convert-skip ...             the file with tests/runway2/styles/text.cfg
                               (the default features), hyphen joins
                               normalised on all sides for content too
  grid content=<a> p=<n> q=<n> failed=<n> long=<n> [pages=<page>:<exit>,...]
  grid-long <page> length=<n> cells<=<n> longest=<n> <line>
                               on a held file, when quarntool is given:
                               `quarntool grid` of every page (one
                               `quarntool batch`) scored by grid_oracle.py
                               against pdftotext -layout -cropbox A and
                               pdftotext -bbox-layout -cropbox A; failed
                               counts the pages whose grid did not exit 0;
                               long counts the lines longer than the
                               page's cells per line plus its longest word;
                               up to 5 of them follow
  page-table pages=<n> exit0=<n> exit1=<n> compared=<0|1> faults=<n>
  page-table-page <page> <fault>
                               when quarntool is given and the copy is
                               made: `quarntool page-table` of every page
                               with the text style (the same batch), each
                               exiting 0 or 1 with a message, and on a held
                               file compared with the conversion above
                               (grid_oracle.py); compared=0 on a file not
                               held or when the conversion failed; up to 10
                               faulty pages follow
  stats open=<0|1> held=<0|1> words=<n> size=<s> chars=<n> total=<n>

Words: Q are the program's words, where records that follow each other in
the list on one line (overlap across it above half the smaller extent) with
a gap from -0.3 to 1/7.5 of the font size (the word list's own gap rule) are
read as one text before it is split (records running along y join along
y): a page draws one word as several text objects where it kerns or places
glyphs one by one; raw=<a> is the agreement without that. Agreement is
|P & Q| / max(|P|, |Q|) over multisets. Boxes: on pages of rotation 0, each
text that occurs once on the page both in our words and in pdftotext -bbox
-cropbox A (as a word, and as a part of the page's words) counts; it is ok
when left and right edges agree within 1.0 and the two overlap vertically
by at least half the smaller height.

Statistics: words from pdftotext -raw A (whole pages); size is the font
size (rounded to 0.1) that sets most non-blank characters of `mutool draw -F
stext` A inside the page (the CropBox), with their count, and the count of
all such characters; mutool runs only on held files of at least 200 words
(size 0 otherwise). open=0 when pikepdf cannot make the copy.

Pictures, last:

  pictures copy=<0|1> list=<exit of pdfimages -list A>
  lenient <index> <0|1>        per page: 1 when it may draw images outside
                               its display list (tiling patterns, Type 3
                               glyphs, soft masks) or hide some (optional
                               content), as pictures_fixtures.py tells
  I <row>                      each line of pdfimages -list A

Peers that do not wait on one another run side by side. Exit 4 when pikepdf
is missing.
"""
import collections
import html
import os
import re
import subprocess
import sys
import threading
import unicodedata

try:
    import pikepdf
except ImportError:
    sys.exit(4)

import grid_oracle
import layout_oracle
import pictures_fixtures

# The copy's page rules of the pictures check read pikepdf's types.
pictures_fixtures.pikepdf = pikepdf

BIDI = dict.fromkeys([0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069])
STATS_MIN_WORDS = 200


def say(line):
    sys.stdout.write(line + "\n")


class Peer:
    """A peer program started now and read later: peers that do not depend on
    each other run side by side (and beside our word list). Its output goes
    to a file, so that it never waits on a pipe no one reads."""

    def __init__(self, folder, name, argv, errors=False, stdin=None):
        self.path = os.path.join(folder, name)
        self.errors = os.path.join(folder, name + ".err") if errors else None
        with open(self.path, "wb") as out, open(self.errors or os.devnull, "wb") as err, \
                open(stdin or os.devnull, "rb") as source:
            self.process = subprocess.Popen(argv, stdin=source, stdout=out, stderr=err)

    def result(self, timeout=600):
        """(exit status, output)."""
        # A timer ends a peer that hangs; wait(timeout) would poll in sleeps
        # of up to 50 ms, a delay on every peer.
        timer = threading.Timer(timeout, self.process.kill)
        timer.start()
        status = self.process.wait()
        timer.cancel()
        with open(self.path, "rb") as f:
            return status, f.read()

    def error_text(self):
        """What the program wrote to standard error, when kept."""
        if not self.errors:
            return ""
        with open(self.errors, "rb") as f:
            return f.read().decode("utf-8", "replace")


STRUCTURE_FEATURES = "0x740431"
TEXT_STYLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "styles", "text.cfg")
ERROR_CODE = re.compile(r"quarntool: error (\d+):")


def structure_line(default_rc, default_text, rc, text, errors):
    """The layout-structure line: the word multisets of the default run and
    of the run with the structure passes."""
    a = collections.Counter(layout_oracle.words(layout_oracle.plain(default_text)))
    b = collections.Counter(layout_oracle.words(layout_oracle.plain(text)))
    found = ERROR_CODE.search(errors)
    line = "layout-structure tool=%d error=%s same=%d default=%d structure=%d" % (
        rc, found.group(1) if found else "0", int(default_rc == 0 and rc == 0 and a == b),
        sum(a.values()), sum(b.values()))
    if rc == 0 and default_rc == 0:
        for label, counter in (("missing", a - b), ("extra", b - a)):
            if counter:
                line += " %s=%s" % (label, ",".join(sorted(counter)[:10]))
    return line


def normal(text):
    return unicodedata.normalize("NFKC", text).translate(BIDI)


def words(text):
    return normal(text).split()


def struct_names(pdf):
    root = pdf.Root.get("/StructTreeRoot")
    names = set()
    seen = set()
    work = [root.get("/K")] if root is not None else []
    while work and len(seen) < 1000000:
        obj = work.pop()
        if isinstance(obj, pikepdf.Array):
            work.extend(obj)
            continue
        if not isinstance(obj, pikepdf.Dictionary):
            continue
        if obj.is_indirect:
            if obj.objgen in seen:
                continue
            seen.add(obj.objgen)
        s = obj.get("/S")
        if isinstance(s, pikepdf.Name) and obj.get("/Type") in (None, pikepdf.Name.StructElem):
            names.add(str(s)[1:])
        k = obj.get("/K")
        if k is not None:
            work.append(k)
    return sorted(names)


def fonts_held(listing):
    """Whether pdffonts lists no embedded font without ToUnicode whose
    encoding is Builtin or whose type is CID or Type 3. The columns are those
    of the dashes under the heading, in bytes as pdffonts pads them; the last
    runs to the end of the line."""
    lines = listing.splitlines()
    if len(lines) < 2:
        return True
    spans = [m.span() for m in re.finditer(rb"-+", lines[1])]
    for line in lines[2:]:
        cols = [line[a : (b if k + 1 < len(spans) else None)].strip(b" \t\r") for k, (a, b) in enumerate(spans)]
        if len(cols) < 7:
            continue
        ftype, enc, emb, uni = cols[1], cols[2], cols[3], cols[5]
        if emb == b"yes" and uni == b"no" and (enc == b"Builtin" or ftype.startswith(b"CID") or ftype == b"Type 3"):
            return False
    return True


def page_boxes(pdf):
    """Per page, the visible box (the CropBox inside the MediaBox) and whether
    it is the whole MediaBox."""
    boxes, whole = [], True
    for page in pdf.pages:
        media = [float(v) for v in page.mediabox]
        crop = [float(v) for v in page.cropbox]
        m = [min(media[0], media[2]), min(media[1], media[3]), max(media[0], media[2]), max(media[1], media[3])]
        c = [min(crop[0], crop[2]), min(crop[1], crop[3]), max(crop[0], crop[2]), max(crop[1], crop[3])]
        box = [max(m[0], c[0]), max(m[1], c[1]), min(m[2], c[2]), min(m[3], c[3])]
        whole = whole and box == m
        boxes.append(box)
    return boxes, whole


WORD = re.compile(r'<word xMin="([-0-9.e]+)" yMin="([-0-9.e]+)" xMax="([-0-9.e]+)" yMax="([-0-9.e]+)">(.*?)</word>')


def oracle_boxes(listing):
    """Per page of pdftotext -bbox, a list of (text, left, bottom-from-top,
    right, top-from-top)."""
    pages = []
    for chunk in listing.decode("utf-8", "replace").split("<page ")[1:]:
        pages.append([(normal(html.unescape(m.group(5))), float(m.group(1)), float(m.group(2)),
                       float(m.group(3)), float(m.group(4))) for m in WORD.finditer(chunk)])
    return pages


# The tags the sizes need, attributes in the order mutool writes them; a tag
# written otherwise does not match (a char without c counts as blank, as it
# does for a parser).
STEXT_TAG = re.compile(
    rb'<page\s(?:[^>"]|"[^"]*")*?\bwidth="([^"]*)"\s+height="([^"]*)"'
    rb'|<font\s(?:[^>"]|"[^"]*")*?\bsize="([^"]*)"'
    rb'|<char\s(?:[^>"]|"[^"]*")*?\bx="([^"]*)"\s+y="([^"]*)"(?:[^>"]|"[^"]*")*?\bc="([^"]*)"'
)


def stext_sizes(stext):
    """Characters by font size (rounded to 0.1) of mutool's stext, read tag by
    tag: an XML parser costs ten times more on large files. Output cut short
    (no closing document tag) reads as none, as a parser would refuse it."""
    counts = collections.Counter()
    # Control characters that XML refuses are dropped before reading.
    text = re.sub(rb"&#x([0-8bcef]|1[0-9a-f]);", b"", stext)
    if not text[-256:].rstrip().endswith(b"</document>"):
        raise ValueError("stext cut short")
    width = height = size = 0.0
    for width_, height_, size_, x, y, c in STEXT_TAG.findall(text):
        if x:
            c = c.decode("utf-8", "replace")
            if "&" in c:
                c = html.unescape(c)
            if c.strip() and 0 <= float(x) <= width and 0 <= float(y) <= height:
                counts[size] += 1
        elif size_:
            size = round(float(size_), 1)
        else:
            width, height = float(width_), float(height_)
    return counts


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


def read_ours(text):
    """Our words by page, the rotation of each page, and the word texts before
    (raw) and after joining the records that touch."""
    ours = collections.defaultdict(list)
    rotation = {}
    raw, joined, previous = [], [], None
    for line in text.splitlines():
        cols = line.split("\t")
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
    return ours, rotation, raw, [w for text in joined for w in words(text)]


def compare_boxes(ours, rotation, theirs, crops):
    ok_count = count = 0
    failures = []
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
            count += 1
            ok_count += ok
            if not ok and len(failures) < 10:
                failures.append("page %d %r ours %.2f %.2f %.2f %.2f theirs %.2f %.2f %.2f %.2f"
                                % (index, text, l, b, r, t, tl, tb, tr, tt))
    return ok_count, count, failures


def table_runs(folder, tool, original, password, count, grid):
    """One `quarntool batch` over every page: with grid, grid, then
    page-table with the text style."""
    commands = os.path.join(folder, "tables.commands")
    extra = ["--password", password] if password else []
    with open(commands, "w", encoding="utf-8", errors="surrogateescape") as out:
        for index in range(count):
            for argv in ([["grid", original, str(index)]] if grid else []) + [
                    ["page-table", original, str(index), "--style", TEXT_STYLE]]:
                out.write("\t".join(argv + extra) + "\n")
    return Peer(folder, "tables.batch", [tool, "batch"], stdin=commands)


def turned_pages(pdf):
    """Per page, whether it is shown a quarter turn round (/Rotate 90 or 270)."""
    out = []
    for page in pdf.pages:
        try:
            rotate = int(pictures_fixtures.inherited(page.obj, "/Rotate") or 0)
        except (TypeError, ValueError):
            rotate = 0
        out.append(rotate % 180 != 0)
    return out


def grid_lines(results, count, layout_text, crops, turned, narrowest):
    """The grid line and up to 5 grid-long lines (grid_oracle.py)."""
    extents = [(t - b) if i < len(turned) and turned[i] else (r - l) for i, (l, b, r, t) in enumerate(crops)]
    content, p, q, failed, long_lines = grid_oracle.grid_score(results, count, layout_text, extents, narrowest)
    out = ["grid content=%.4f p=%d q=%d failed=%d long=%d%s" % (
        content, p, q, len(failed), len(long_lines), " pages=" + ",".join(failed[:10]) if failed else "")]
    return out + ["grid-long " + line for line in long_lines[:5]]


def page_table_lines(results, count, convert_text):
    """The page-table line and up to 10 page-table-page lines (grid_oracle.py)."""
    exits, faults = grid_oracle.page_table_faults(results, count, convert_text)
    out = ["page-table pages=%d exit0=%d exit1=%d compared=%d faults=%d" % (
        count, exits[0], exits[1], int(convert_text is not None), len(faults))]
    return out + ["page-table-page " + f for f in faults[:10]]


def copy_without_annotations(pdf, target):
    """Saves the copy A; per page, whether the page may draw images outside
    its display list (tiling patterns, Type 3 glyphs, soft masks) or hide
    some (optional content). None when pikepdf cannot open or save it."""
    if pdf is None:
        return None
    hides = "/OCProperties" in pdf.Root
    lenient = []
    for page in pdf.pages:
        if "/Annots" in page.obj:
            del page.obj["/Annots"]
        lenient.append(hides or pictures_fixtures.draws_elsewhere(
            pictures_fixtures.inherited(page.obj, "/Resources"), set()))
    try:
        pdf.save(target)
    except Exception:
        return None
    return lenient


def main():
    path, password, tagged, folder = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4]
    quarntool = sys.argv[5] if len(sys.argv) > 5 else ""
    fonts_run = Peer(folder, "fonts.txt", ["pdffonts"] + (["-upw", password] if password else []) + [path])
    try:
        pdf = pikepdf.open(path, password=password)
    except Exception:
        pdf = None
    say("entities open=%d" % (pdf is not None))
    if pdf is not None and tagged:
        out = sys.stdout
        out.flush()
        for name in struct_names(pdf):
            out.buffer.write(b"S " + name.encode("utf-8", "surrogateescape") + b"\n")
        out.buffer.flush()
    stripped = os.path.join(folder, "a.pdf")
    try:
        lenient = copy_without_annotations(pdf, stripped)
    except Exception:
        lenient = None
    images = Peer(folder, "images.txt", ["pdfimages", "-list", stripped]) if lenient is not None else None
    fonts = fonts_held(fonts_run.result(300)[1])
    say("fonts held=%d" % fonts)
    compare(folder, stripped, pdf if lenient is not None else None, fonts,
            [quarntool, path, password] if quarntool else None)
    if images is None:
        say("pictures copy=0 list=0")
        return
    status, listing = images.result()
    say("pictures copy=1 list=%d" % status)
    for index, flag in enumerate(lenient):
        say("lenient %d %d" % (index, flag))
    for line in listing.decode("utf-8", "replace").splitlines():
        say("I " + line)


def compare(folder, stripped, pdf, fonts, layout):
    """The word, layout and statistics sections; pdf is the copy's document,
    None when there is no copy; layout is [quarntool, file, password] or
    None."""
    p, p_rc, crops, whole = [], 0, [], True
    stats_open, stats_words, stats_rc = pdf is not None, 0, 0
    q = raw = []
    boxes_ok = boxes_n = 0
    failures = []
    counts = collections.Counter()
    if fonts:
        try:
            if pdf is None:
                raise RuntimeError("pikepdf cannot copy the file")
            crops, whole = page_boxes(pdf)
            cropped = Peer(folder, "raw.txt", ["pdftotext", "-raw", "-cropbox", "-enc", "UTF-8", stripped, "-"])
            pages = None if whole else Peer(folder, "page.txt", ["pdftotext", "-raw", "-enc", "UTF-8", stripped, "-"])
            p_rc, text = cropped.result()
            p = words(text.decode("utf-8", "replace"))
            stats_words, stats_rc = len(p), p_rc
            if pages:
                stats_rc, text = pages.result()
                stats_words = len(text.decode("utf-8", "replace").split())
        except Exception:
            p, p_rc, stats_open = [], 99, False
    held = fonts and len(p) >= 20 and p_rc == 0
    stats_held = fonts and stats_open and stats_words >= 20 and stats_rc == 0
    # Both peers read the copy while the program builds its word list.
    stext = None
    if stats_held and stats_words >= STATS_MIN_WORDS:
        stext = Peer(folder, "stext.xml", ["mutool", "draw", "-F", "stext", "-o", "-", stripped])
    layout_runs = None
    # Page tables of every page of every file the copy is made of; the grid
    # of a held file's pages in the same batch.
    tables_run = table_runs(folder, layout[0], layout[1], layout[2], len(pdf.pages), held) \
        if layout and pdf is not None else None
    if held and layout:
        tool, original, password = layout
        layout_runs = (
            Peer(folder, "layout.txt",
                 [tool, "layout", original, "--text"] + (["--password", password] if password else [])),
            Peer(folder, "structure.txt",
                 [tool, "layout", original, "--text", "--features", STRUCTURE_FEATURES]
                 + (["--password", password] if password else []), errors=True),
            Peer(folder, "reading.txt", ["pdftotext", "-cropbox", "-enc", "UTF-8", stripped, "-"]),
            Peer(folder, "mutool.txt", ["mutool", "draw", "-q", "-F", "txt", "-o", "-", stripped]),
            Peer(folder, "convert.txt",
                 [tool, "convert", original, "--style", TEXT_STYLE] + (["--password", password] if password else [])),
            Peer(folder, "grid-layout.txt", ["pdftotext", "-layout", "-cropbox", "-enc", "UTF-8", stripped, "-"]),
            Peer(folder, "lines.html", ["pdftotext", "-bbox-layout", "-cropbox", "-enc", "UTF-8", stripped, "-"]))
    if held:
        bbox = Peer(folder, "bbox.html", ["pdftotext", "-bbox", "-cropbox", "-enc", "UTF-8", stripped, "-"])
        say("need-words")
        sys.stdout.flush()
        ours, rotation, raw, q = read_ours(sys.stdin.buffer.read().decode("utf-8", "replace"))
        try:
            theirs = oracle_boxes(bbox.result()[1])
        except Exception:
            theirs = []
        boxes_ok, boxes_n, failures = compare_boxes(ours, rotation, theirs, crops)
    stext_output = None
    if stext:
        try:
            stext_output = stext.result()[1]
            counts = stext_sizes(stext_output)
        except Exception:
            counts = collections.Counter()
    say("words held=%d p=%d q=%d agreement=%.4f boxes=%d/%d oracle=%d raw=%.4f"
        % (held, len(p), len(q), agreement_of(p, q), boxes_ok, boxes_n, p_rc, agreement_of(p, raw)))
    for line in failures:
        say("box " + line)
    if layout_runs:
        ((tool_rc, ours_text), (structure_rc, structure_text), (reading_rc, reading), (mutool_rc, mutool),
         (convert_rc, convert_text)) = (
            (rc, text.decode("utf-8", "replace")) for rc, text in (r.result() for r in layout_runs[:5]))
        grid_layout_rc, grid_layout = layout_runs[5].result()
        turned = turned_pages(pdf)
        narrowest = grid_oracle.narrowest_characters(layout_runs[6].result()[1], turned)
        tables = grid_oracle.batch_results(tables_run.result()[1])

        def vertical():
            """The statistics' stext of the copy, or one made now."""
            data = stext_output
            if data is None:
                data = Peer(folder, "stext.xml", ["mutool", "draw", "-F", "stext", "-o", "-", stripped]).result()[1]
            return layout_oracle.vertical_pages(data)

        for line in layout_oracle.score_lines(
                ours_text if tool_rc == 0 else "", " ".join(p), reading if reading_rc == 0 else None,
                mutool if mutool_rc == 0 else None, vertical, True, tool_rc, (p_rc, reading_rc, mutool_rc)):
            say(line)
        say(structure_line(tool_rc, ours_text, structure_rc, structure_text, layout_runs[1].error_text()))
        for line in layout_oracle.score_lines(
                convert_text if convert_rc == 0 else "", " ".join(p), reading if reading_rc == 0 else None,
                mutool if mutool_rc == 0 else None, vertical, True, convert_rc, (p_rc, reading_rc, mutool_rc),
                "convert"):
            say(line)
        count = len(pdf.pages)
        if grid_layout_rc == 0:
            for line in grid_lines(tables[0::2], count, grid_layout.decode("utf-8", "replace"), crops, turned,
                                   narrowest):
                say(line)
        for line in page_table_lines(tables[1::2], count, convert_text if convert_rc == 0 else None):
            say(line)
    elif tables_run:
        for line in page_table_lines(grid_oracle.batch_results(tables_run.result()[1]), len(pdf.pages), None):
            say(line)
    size, chars = max(counts.items(), key=lambda kv: (kv[1], -kv[0])) if counts else (0.0, 0)
    say("stats open=%d held=%d words=%d size=%.1f chars=%d total=%d"
        % (stats_open, stats_held, stats_words, size, chars, sum(counts.values())))

main()
