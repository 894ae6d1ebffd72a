"""Scores of `quarntool grid` and `quarntool page-table` of every page of a
file against peers, shared by the page-inputs corpus case
(page_inputs_oracle.py) and scripts/acceptance.

Grid: the words of every page's gridded text against `pdftotext -layout
-cropbox` of the copy without annotations, as multisets (NFKC, bidi
controls dropped, split at white space; our superscript and subscript
wrappers taken off; the peer's typographic quotes made plain, as the grid's
plain output map writes them); a line is too long when it holds more characters than
the page's cells per line plus the page's longest word. Cells per line are
bounded from above: the crop box's width over the narrowest average
character width (a line's width over its characters, one space between
words) of the page's lines of two characters or more in `pdftotext
-bbox-layout -cropbox`, at most 6 (the grid's own default), plus 1; both
widths in the page's analysis space (pdftotext's heights on a page shown a
quarter turn round).

Page tables: each page's `page-table` exits 0, its characters (white space
and hyphens left out, as a multiset: the table writes the galleys cell by
cell, the conversion in reading order, so that words broken at line ends
join differently) those of the page in `quarntool convert` with the same
style (every galley comes once), or 1 with quarntool's message.
"""
import collections
import html
import re

import layout_oracle

CONTENT_TARGET = 0.97
CHAR_WIDTH_DEFAULT = 6.0
ERROR_CODE = re.compile(r"quarntool: error (\d+):")
LINE = re.compile(r'<line xMin="([-0-9.e]+)" yMin="([-0-9.e]+)" xMax="([-0-9.e]+)" yMax="([-0-9.e]+)">(.*?)</line>',
                  re.S)
WORD_TEXT = re.compile(r"<word [^>]*>(.*?)</word>")
# The grid's plain output map: typographic quotes and a few ligature
# letters written plainly (NFKC spells out the others on both sides).
PLAIN = {0x2019: "'", 0x02BC: "'", 0x2018: "'", 0x02BB: "'", 0x201C: '"', 0x275D: '"', 0x301D: '"',
         0x201D: '"', 0x275E: '"', 0x301E: '"', 0x2033: '"', 0x0152: "OE", 0x0153: "oe", 0x01E2: "AE",
         0x01E3: "ae"}


def plain_words(text):
    """Words as the grid's plain output map writes them."""
    return layout_oracle.words(text.translate(PLAIN))


def batch_results(output):
    """The (exit code, output, messages) of each command of `quarntool batch`
    output (bytes), as texts; a batch that stopped early gives fewer."""
    results, at = [], 0
    while True:
        end = output.find(b"\n", at)
        if end < 0:
            return results
        try:
            rc, out_n, err_n = (int(v) for v in output[at:end].split(b"\t"))
        except ValueError:
            return results
        out = output[end + 1:end + 1 + out_n]
        err = output[end + 1 + out_n:end + 1 + out_n + err_n]
        if len(out) != out_n or len(err) != err_n:
            return results
        results.append((rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")))
        at = end + 1 + out_n + err_n


def narrowest_characters(listing, turned):
    """Per page of pdftotext -bbox-layout output (bytes), the narrowest
    average character width of its lines of two characters or more (a
    line's width in the page's analysis space over its characters), never
    above the grid's default. turned: per page, whether the page is shown a
    quarter turn round (its /Rotate 90 or 270), where pdftotext's heights are
    the analysis space's widths."""
    out = []
    for index, chunk in enumerate(listing.decode("utf-8", "replace").split("<page ")[1:]):
        narrowest = CHAR_WIDTH_DEFAULT
        across = 1 if index < len(turned) and turned[index] else 0
        for m in LINE.finditer(chunk):
            text = " ".join(html.unescape(w) for w in WORD_TEXT.findall(m.group(5)))
            width = float(m.group(3 + across)) - float(m.group(1 + across))
            if len(text) >= 2:
                narrowest = min(narrowest, width / len(text))
        out.append(narrowest)
    return out


def grid_score(results, count, layout_text, extents, narrowest):
    """results: per page (exit code, text, messages) of `grid`; extents: per
    page the crop box's width in analysis space. Returns (content, |P|, |Q|, failed pages
    as "<page>:<exit>", long lines as texts)."""
    p = plain_words(layout_text)
    q, failed, long_lines = [], [], []
    for index in range(count):
        if index >= len(results):
            failed.append("%d:none" % index)
            continue
        rc, text, _ = results[index]
        if rc != 0:
            failed.append("%d:%d" % (index, rc))
            continue
        text = layout_oracle.plain(text)
        q += plain_words(text)
        if index >= len(extents):
            continue
        width = narrowest[index] if index < len(narrowest) else CHAR_WIDTH_DEFAULT
        if width <= 0:
            continue
        cells = int(extents[index] / width) + 1
        longest = max((len(w) for w in text.split()), default=0)
        for line in text.replace("\f", "\n").split("\n"):
            if len(line) > cells + longest:
                long_lines.append("%d length=%d cells<=%d longest=%d %s"
                                  % (index, len(line), cells, longest, line.strip()[:60]))
    return layout_oracle.agreement_of(p, q), len(p), len(q), failed, long_lines


def characters(text):
    """A text's characters other than white space and hyphens, as a
    multiset: the galleys' texts whatever their order (a table writes them
    cell by cell, the conversion in reading order, so words broken at line
    ends join or keep their hyphen differently)."""
    return collections.Counter(c for c in layout_oracle.plain(text) if not c.isspace() and c not in "-\u00ad")


def page_table_faults(results, count, convert_text):
    """results: per page (exit code, text, messages) of `page-table`;
    convert_text: the file's conversion with the same style, or None. Returns
    (exit code counts, faults as texts)."""
    converted = layout_oracle.pages(convert_text) if convert_text is not None else None
    exits = collections.Counter()
    faults = []
    for index in range(count):
        if index >= len(results):
            faults.append("%d the batch ended before it" % index)
            continue
        rc, text, errors = results[index]
        errors = " ".join(errors.split())
        exits[rc] += 1
        if rc == 1:
            if not ERROR_CODE.search(errors):
                faults.append("%d exit 1 without a message: %s" % (index, errors[:200]))
            continue
        if rc != 0:
            faults.append("%d exit %d: %s" % (index, rc, errors[:200]))
            continue
        if converted is None:
            continue
        page = converted[index] if index < len(converted) else ""
        mine, theirs = characters(text), characters(page)
        if mine != theirs:
            words_mine = collections.Counter(layout_oracle.order_words(text))
            words_theirs = collections.Counter(layout_oracle.order_words(page))
            faults.append("%d characters differ from the conversion's: %d missing, %d extra (words missing=%s "
                          "extra=%s)" % (index, sum((theirs - mine).values()), sum((mine - theirs).values()),
                                         ",".join(sorted(words_theirs - words_mine)[:10]),
                                         ",".join(sorted(words_mine - words_theirs)[:10])))
    return exits, faults
