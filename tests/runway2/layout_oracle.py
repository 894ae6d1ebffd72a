#!/usr/bin/python3
"""Scores of `quarntool layout --text` against its peers: content and
reading order. Imported by page_inputs_oracle.py (the corpus test) and by
scripts/acceptance; run alone it scores texts already written or sums the
per-file figures a test run printed:

    layout_oracle.py score <ours> <raw> <reading> <mutool> [<vertical pages>]
    layout_oracle.py summary [--convert] <log>...

score: ours = `quarntool layout --text` of the file, raw = `pdftotext -raw
-cropbox` of the copy A without annotations, reading = `pdftotext -cropbox`
of A, mutool = `mutool draw -F txt` of A (files; "-" for one that failed);
vertical pages are 0-based indexes, comma-separated. Prints the line that
the corpus test prints (see score_lines).

summary: reads the lines "layout <file> held=1 ... matched=<m> words=<n>"
of test output (ctest's Testing/Temporary/LastTest.log, or a run of
runway2_corpus_tests) and prints the word-weighted reading order over all
files, with 1 as exit status when it is below the target; with --convert
the lines "convert <file> ..." of `quarntool convert` in the same way.

Content: the words (NFKC, bidi controls dropped, split at white space) of
ours against raw, as multisets: |P & Q| / max(|P|, |Q|). Our superscript
and subscript wrappers (^{...}, _{...}) are taken off first: the peers write
the text alone.

Reading order: per page (texts cut at form feeds), our word sequence against
each reading-order peer's, every word ending in "-" joined to the next and
hyphens (and soft hyphens) then dropped on all sides, so that a word broken
at a line end compares as one. A page's score is the words of difflib's
longest matching blocks over the longer sequence, against the peer that
agrees better on that page; a file's is the matched words over the longer
lengths, summed over its pages (word-weighted), and so is the aggregate
over files. Pages of vertical writing (most lines of `mutool draw -F
stext` in writing mode 1, looked for only when a page scores below 0.85)
are left out: the peers read their columns as lines of one character each.
"""
import collections
import difflib
import re
import sys
import unicodedata

ORDER_FILE_TARGET = 0.85
ORDER_TOTAL_TARGET = 0.97
CONTENT_TARGET = 0.97

BIDI = dict.fromkeys([0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069])
WMODE_LINE = re.compile(rb"<line\b[^>]*?\bwmode=\"(\d)\"")
MARKUP = re.compile(r"[\^_]\{([^{}]*)\}")
HYPHENS = str.maketrans("", "", "-\u00ad")


def words(text):
    return unicodedata.normalize("NFKC", text).translate(BIDI).split()


def plain(text):
    """Our text without the superscript and subscript wrappers."""
    while True:
        out = MARKUP.sub(r"\1", text)
        if out == text:
            return out
        text = out


def pages(text):
    """A text's pages: each page ends in a form feed; the empty piece after
    the last is not a page."""
    parts = text.split("\f")
    if len(parts) > 1 and not parts[-1].strip():
        parts.pop()
    return parts


def order_words(text):
    out, carry = [], ""
    for w in words(plain(text)):
        w = carry + w
        if w.endswith("-"):
            carry = w
            continue
        carry = ""
        w = w.translate(HYPHENS)
        if w:
            out.append(w)
    carry = carry.translate(HYPHENS)
    if carry:
        out.append(carry)
    return out


def agreement_of(p, q):
    cp, cq = collections.Counter(p), collections.Counter(q)
    common = sum((cp & cq).values())
    denominator = max(len(p), len(q))
    return common / denominator if denominator else 1.0


def matched(a, b):
    """Words of the longest matching blocks of two word sequences."""
    # Words as small numbers: hashing short ints is quicker than strings.
    index = {}
    x = [index.setdefault(w, len(index)) for w in a]
    y = [index.setdefault(w, len(index)) for w in b]
    return sum(m.size for m in difflib.SequenceMatcher(None, x, y, autojunk=False).get_matching_blocks())


def order_score(ours, peers, vertical=()):
    """ours: our pages (texts); peers: {name: pages}. Returns (matched,
    words, rows), rows a list of (page, peer, matched, words) and (page,
    None, 0, 0) for a page left out."""
    total_m = total_n = 0
    rows = []
    count = max([len(ours)] + [len(p) for p in peers.values()])
    vertical = set(vertical)
    for index in range(count):
        if index in vertical:
            rows.append((index, None, 0, 0))
            continue
        mine = order_words(ours[index]) if index < len(ours) else []
        best = None
        for name, their_pages in peers.items():
            theirs = order_words(their_pages[index]) if index < len(their_pages) else []
            n = max(len(mine), len(theirs))
            m = matched(mine, theirs) if mine and theirs else 0
            score = m / n if n else 1.0
            if best is None or score > best[0]:
                best = (score, name, m, n)
        if best is None or best[3] == 0:
            continue
        rows.append((index, best[1], best[2], best[3]))
        total_m += best[2]
        total_n += best[3]
    return total_m, total_n, rows


def score_lines(ours, raw, reading, mutool, vertical=(), held=True, tool_rc=0, rcs=(0, 0, 0), tag="layout"):
    """The lines the corpus test reads (peers= is the order of pdftotext's
    words against mutool's, given when the file scores below 0.85; vertical: the pages of vertical
    writing, or a function giving them, asked only when a page scores low):

      layout held=<0|1> content=<a> p=<|P|> q=<|Q|> order=<s> matched=<m> words=<n> tool=<exit>
             pdftotext=<exit of -raw>,<exit of reading order> mutool=<exit> [peers=<s>]
      layout-page <page> <peer> <matched>/<words> <score>   each page below 0.97
      layout-skip <page> <reason>                           each page left out

    ours, raw, reading, mutool are texts (None when the program failed).
    With the tag "convert" (the text of `quarntool convert`, which joins
    words broken at line ends) the lines start with "convert" and content
    compares the words with hyphen joins normalised on both sides, as the
    order does."""
    if tag == "convert":
        p, q = order_words(raw or ""), order_words(ours or "")
    else:
        p = words(raw or "")
        q = words(plain(ours or ""))
    peers = {}
    if reading is not None:
        peers["pdftotext"] = pages(reading)
    if mutool is not None:
        peers["mutool"] = pages(mutool)
    ours_pages = pages(ours or "")
    m, n, rows = order_score(ours_pages, peers) if peers else (0, 0, [])
    if callable(vertical):
        vertical = vertical() if low_pages(rows) else []
    if vertical and peers:
        m, n, rows = order_score(ours_pages, peers, vertical)
    order = m / n if n else 1.0
    out = ["%s held=%d content=%.4f p=%d q=%d order=%.4f matched=%d words=%d tool=%d pdftotext=%d,%d mutool=%d"
           % (tag, held, agreement_of(p, q), len(p), len(q), order, m, n, tool_rc, rcs[0], rcs[1], rcs[2])]
    if order < ORDER_FILE_TARGET and len(peers) == 2:
        # How far the peers agree with each other, beside a low score: where
        # they disagree as much, the page has no one reading order.
        pm, pn, _ = order_score(peers["pdftotext"], {"mutool": peers["mutool"]}, vertical or ())
        out[0] += " peers=%.4f" % (pm / pn if pn else 1.0)
    for index, peer, pm, pn in rows:
        if peer is None:
            out.append("%s-skip %d vertical writing: the peers read each column as lines of one character"
                       % (tag, index))
        elif pm < 0.97 * pn:
            out.append("%s-page %d %s %d/%d %.4f" % (tag, index, peer, pm, pn, pm / pn))
    return out


def vertical_pages(stext):
    """0-based pages of `mutool draw -F stext` output (bytes) where most lines
    are set in vertical writing mode."""
    out = []
    for index, page in enumerate(stext.split(b"<page ")[1:]):
        modes = WMODE_LINE.findall(page)
        if modes and sum(1 for m in modes if m == b"1") * 2 > len(modes):
            out.append(index)
    return out


def low_pages(rows):
    return any(peer and pm < ORDER_FILE_TARGET * pn for _, peer, pm, pn in rows)


def read(path):
    if path == "-":
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def summary(paths, tag="layout"):
    files = {}
    line = re.compile(r"^%s (\S+) held=1 .*\bmatched=(\d+) words=(\d+)" % tag)
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            for text in f:
                m = line.match(text.strip())
                if m:
                    files[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    m = sum(v[0] for v in files.values())
    n = sum(v[1] for v in files.values())
    score = m / n if n else 1.0
    print("%s order over %d held files: %d of %d words = %.4f (target %.2f): %s"
          % (tag, len(files), m, n, score, ORDER_TOTAL_TARGET, "met" if score >= ORDER_TOTAL_TARGET else "NOT MET"))
    low = sorted((v[0] / v[1], name) for name, v in files.items() if v[1] and v[0] < ORDER_FILE_TARGET * v[1])
    for s, name in low:
        print("  below %.2f: %s %.4f" % (ORDER_FILE_TARGET, name, s))
    return 0 if score >= ORDER_TOTAL_TARGET else 1


def main(argv):
    if len(argv) >= 4 and argv[1] == "summary" and argv[2] == "--convert":
        return summary(argv[3:], "convert")
    if len(argv) >= 2 and argv[1] == "summary":
        return summary(argv[2:])
    if len(argv) in (6, 7) and argv[1] == "score":
        vertical = [int(v) for v in argv[6].split(",") if v] if len(argv) == 7 else []
        for line in score_lines(read(argv[2]), read(argv[3]), read(argv[4]), read(argv[5]), vertical):
            print(line)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
