#!/usr/bin/python3
"""Checks of text typed or erased in the boxes of a page by quarntool edit,
read back with pdftotext -bbox and pdftoppm.

    typing_check.py <jobs-file>

One job a line, fields separated by tabs, one result line a job, in order:

  words <edited.pdf> <input.pdf> <boxes> <edit> <overset>
      <boxes> are the text boxes "l b r t" joined by ";" (page space, the
      order of the chain); <edit> is "type <text>" (inserted before the
      chain's first character; "\\p" ends a paragraph) or "erase <n>" (the
      chain's first n words and the space after them removed) or "replace <n>
      <text>" (the first n words replaced by the text). The page's
      words below the header line, read box by box and line by line with
      line-end hyphens joined, must be the input's with exactly the edit
      applied, or, when <overset> is 1, a shorter start of them. Every word
      lies inside a box (within 0.5), and no line but a paragraph's last could
      have taken the next line's first word.
      Prints "ok words=<n> lines=<n>" or "fail <what>".

  outside <edited.pdf> <reference.pdf> <boxes> <share>
      Page 1 of both rendered at 72 dpi, the boxes grown by 2 points left out:
      "ok off=<share>" when at most <share> of the pixels differ by more than
      10 per cent in a channel, else "fail off=<share>".
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout_check import group_lines, page_words, render  # noqa: E402

TOLERANCE = 0.5
SPACE = 0.278 * 11  # the space of Helvetica 11
HEADER = 720  # the header line and rule lie above this


def parse_boxes(text):
    return [tuple(float(v) for v in b.split()) for b in text.split(";") if b.strip()]


def inside(word, box):
    l, b, r, t = box
    return (word[0] >= l - TOLERANCE and word[1] <= r + TOLERANCE and b - TOLERANCE <= word[2] <= t + TOLERANCE)


def box_lines(pdf, boxes, overset=False):
    """The body's lines box by box, or a reason when a word lies in no box.
    When overset, words below the last box are overset text, kept in
    the page but written invisible (pdftotext still reads them); they are
    left out."""
    words = [w for w in page_words(pdf) if w[2] < HEADER]
    if overset:
        # Overset lines hang below the last box, in its column.
        l, b, r, _ = boxes[-1]
        words = [w for w in words
                 if w[2] >= b - TOLERANCE or w[0] < l - TOLERANCE or w[0] > r + TOLERANCE]
    per_box = [[] for _ in boxes]
    for w in words:
        home = next((i for i, b in enumerate(boxes) if inside(w, b)), None)
        if home is None:
            return None, "word %s at %.2f-%.2f y %.2f in no box" % (w[3], w[0], w[1], w[2])
        per_box[home].append(w)
    return [(i, line) for i, ws in enumerate(per_box) for line in group_lines(ws)], None


def joined_words(lines):
    """[(text, line number)] with line-end hyphens joined to the next word."""
    out, pending = [], None
    for n, (_, line) in enumerate(lines):
        for i, w in enumerate(line):
            text = w[3] if pending is None else pending + w[3]
            pending = None
            if i == len(line) - 1 and text.endswith("-") and len(text) > 1 and n + 1 < len(lines):
                pending = text[:-1]
                continue
            out.append((text, n))
    return out


def paragraph_ends(lines, boxes):
    """Indexes (into joined_words) of words that end a paragraph in a page
    set greedily: a word ending in "." (the fixtures' paragraphs hold no
    other), the last word of a line whose next line's first word would have
    fitted, the last word of a box (linking boxes keeps the break between
    two letters: nothing tells a sentence running on from a new paragraph)
    and the last word."""
    ends, count = set(), 0
    for n, (i, line) in enumerate(lines):
        ends.update(count + k for k, w in enumerate(line) if w[3].endswith("."))
        count += len(line)
        if n + 1 < len(lines):
            nxt = lines[n + 1][1][0]
            if lines[n + 1][0] != i or line[-1][1] + SPACE + (nxt[1] - nxt[0]) <= boxes[i][2] - TOLERANCE:
                ends.add(count - 1)
    ends.add(count - 1)
    return ends


def apply_edit(words, ends, edit):
    """The expected words and paragraph ends after the edit."""
    kind, _, arg = edit.partition(" ")
    if kind == "replace":
        m, _, text = arg.partition(" ")
        words, ends = apply_edit(words, ends, "erase " + m)
        return apply_edit(words, ends, "type " + text + " ")  # the space after stays
    if kind == "erase":
        m = int(arg)
        return words[m:], {e - m for e in ends if e >= m}
    typed, typed_ends = [], set()
    for piece in arg.split("\\p"):
        if typed_ends or typed:
            typed_ends.add(len(typed) - 1)
        typed += piece.split()
    if arg.endswith("\\p") or not arg or arg[-1].isspace():
        return typed + words, typed_ends | {e + len(typed) for e in ends}
    # The typed text's last piece runs into the first word.
    first = typed.pop() + words[0]
    return typed + [first] + words[1:], typed_ends | {e + len(typed) for e in ends}


def check_words(edited, source, boxes_text, edit, overset):
    boxes = parse_boxes(boxes_text)
    source_lines, why = box_lines(source, boxes)
    if why:
        return "fail input: " + why
    source_words = [t for t, _ in joined_words(source_lines)]
    wanted, ends = apply_edit(source_words, paragraph_ends(source_lines, boxes), edit)
    lines, why = box_lines(edited, boxes, overset == "1")
    if why:
        return "fail " + why
    got = joined_words(lines)
    texts = [t for t, _ in got]
    if overset == "1":
        if not texts or len(texts) >= len(wanted) or texts != wanted[:len(texts)]:
            return "fail overset: words are no shorter start: %s" % " ".join(texts)
    elif texts != wanted:
        first = next((i for i, (a, b) in enumerate(zip(texts, wanted)) if a != b), min(len(texts), len(wanted)))
        return "fail words differ at %d: got %s, wanted %s" % (
            first, " ".join(texts[first:first + 6]), " ".join(wanted[first:first + 6]))
    # No line but a paragraph's last could have taken the next line's first word.
    last_of_line = {}
    for k, (_, n) in enumerate(got):
        last_of_line[n] = k
    for n, (i, line) in enumerate(lines[:-1]):
        if last_of_line.get(n) in ends or line[-1][3].endswith("-"):
            continue
        nxt = lines[n + 1][1][0]
        if line[-1][1] + SPACE + (nxt[1] - nxt[0]) <= boxes[i][2] - TOLERANCE:
            return "fail line %d (%s...): %s would fit after it" % (n + 1, line[0][3], nxt[3])
    return "ok words=%d lines=%d" % (len(texts), len(lines))


def check_outside(a, b, boxes_text, share):
    import numpy as np
    with tempfile.TemporaryDirectory() as folder:
        wa, ha, pa = render(a, folder, "a")
        wb, hb, pb = render(b, folder, "b")
    if (wa, ha) != (wb, hb):
        return "fail sizes %dx%d and %dx%d" % (wa, ha, wb, hb)
    da = np.frombuffer(pa, dtype=np.uint8, count=wa * ha * 3).reshape(ha, wa, 3).astype(np.int16)
    db = np.frombuffer(pb, dtype=np.uint8, count=wb * hb * 3).reshape(hb, wb, 3).astype(np.int16)
    off = np.abs(da - db).max(axis=2) > 0.1 * 255
    for l, b, r, t in parse_boxes(boxes_text):
        # 72 dpi: one pixel a point, rows from the page's top.
        x0, x1 = max(0, int(l - 2)), min(wa, int(r + 2) + 1)
        y0, y1 = max(0, int(ha - (t + 2))), min(ha, int(ha - (b - 2)) + 1)
        off[y0:y1, x0:x1] = False
    value = np.count_nonzero(off) / (wa * ha)
    return "%s off=%.6f" % ("ok" if value <= float(share) else "fail", value)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        jobs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for job in jobs:
        try:
            if job[0] == "words" and len(job) == 6:
                print(check_words(*job[1:]))
            elif job[0] == "outside" and len(job) == 5:
                print(check_outside(*job[1:]))
            else:
                print("fail bad job: %s" % " ".join(job))
        except (Exception) as e:  # a checker fault is a failed job, named
            print("fail %s: %s" % (type(e).__name__, e))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
