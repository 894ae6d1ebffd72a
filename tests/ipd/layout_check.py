#!/usr/bin/python3
"""Checks of paragraphs laid out by quarntool edit's layout line, read back
with pdftotext -bbox and pdftoppm.

    layout_check.py <jobs-file>

One job a line, one result line a job, in order:

  lines <pdf> <source.pdf> <l> <b> <r> <t> <align> <paragraph>
      The words of paragraph <paragraph> (0-based) of galley_fixtures.py's
      LEFT_PARAGRAPHS, found on page 1 of <pdf> and grouped into lines by
      baseline, checked against the box for the alignment (L, R, C or F):
      every word inside the box (within 0.5); L: no line but the last could
      have taken the next line's first word; R: every line ends at the box's
      right; C: the gaps left and right are equal; F: every line but the last
      starts at the left and ends at the right (all within 0.5). A line-end
      "-" must join its piece and the next line's first word into a word of
      the paragraph; the words, so joined, must be the paragraph's.
      Prints "ok lines=<n> hyphens=<n>" or "fail <what>".

  render <a.pdf> <b.pdf>
      Page 1 of both rendered by pdftoppm -r 72: "off=<share>", the share of
      pixels whose largest channel difference is more than 10 per cent.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from galley_fixtures import FONT, LEFT_PARAGRAPHS  # noqa: E402,F401

TOLERANCE = 0.5
WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>')
PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">')


def page_words(pdf):
    """(page height, [(x0, x1, baseline-ish y in page space, text)])."""
    out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"], check=True,
                         capture_output=True, text=True).stdout
    height = float(PAGE.search(out).group(2))
    words = []
    for x0, y0, x1, y1, text in WORD.findall(out):
        text = text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
        words.append((float(x0), float(x1), height - float(y1), text))
    return words


def group_lines(words):
    """Words grouped by the bottom of their boxes (one font size: one
    baseline a line), lines top to bottom, words left to right."""
    lines = []
    for w in sorted(words, key=lambda w: (-w[2], w[0])):
        if lines and abs(lines[-1][0][2] - w[2]) < 1.0:
            lines[-1].append(w)
        else:
            lines.append([w])
    for line in lines:
        line.sort(key=lambda w: w[0])
    return lines


def paragraph_lines(lines, wanted, source_lines):
    """The lines that hold the paragraph's words, the hyphen joins and how
    the words compare ("same", or "joined" when they are the paragraph's
    with words run together only where a line of the source ended), or a
    reason. The paragraph starts at the line whose first word starts it."""
    head = wanted[0]
    # The input's words as they read when the breaks between the source's
    # lines are lost.
    joined = []
    for line in source_lines:
        words = line.split()
        if joined and words:
            joined[-1] += words.pop(0)
        joined += words
    for start in range(len(lines)):
        if not lines[start][0][3].startswith(head):
            continue
        got, hyphens, pending = [], 0, None
        for end in range(start, len(lines)):
            for i, w in enumerate(lines[end]):
                text = w[3]
                if pending is not None:
                    text, pending = pending + text, None
                last = i == len(lines[end]) - 1
                if last and text.endswith("-") and len(text) > 1 and end + 1 < len(lines):
                    pending = text[:-1]
                    hyphens += 1
                    continue
                got.append(text)
            if pending is None and len("".join(got)) >= len("".join(wanted)):
                if got == wanted:
                    return lines[start:end + 1], hyphens, "same", None
                if got == joined:
                    return lines[start:end + 1], hyphens, "joined", None
                return None, 0, None, "words differ: %s" % " ".join(got)
        return None, 0, None, "paragraph runs out: %s" % " ".join(got)
    return None, 0, None, "paragraph not found"


def source_lines(pdf, wanted):
    """The paragraph's lines as the source file sets them."""
    lines = group_lines(page_words(pdf))
    out, count = [], 0
    for line in lines:
        if count >= len(wanted):
            break
        if out or line[0][3] == wanted[0]:
            out.append(" ".join(w[3] for w in line))
            count += len(line)
    return out


def check_lines(pdf, source, box, align, index):
    l, b, r, t = box
    wanted = LEFT_PARAGRAPHS[index].split()
    lines, hyphens, words, why = paragraph_lines(group_lines(page_words(pdf)), wanted, source_lines(source, wanted))
    if why:
        return "fail " + why
    space = None
    for n, line in enumerate(lines):
        left, right = line[0][0], line[-1][1]
        where = "line %d (%s...)" % (n + 1, line[0][3])
        for w in line:
            if w[0] < l - TOLERANCE or w[1] > r + TOLERANCE:
                return "fail %s: word %s at %.2f-%.2f outside %.2f-%.2f" % (where, w[3], w[0], w[1], l, r)
            if not b - TOLERANCE <= w[2] <= t + TOLERANCE:
                return "fail %s: word %s below or above the box" % (where, w[3])
        if len(line) > 1 and space is None and align == "L":
            space = line[1][0] - line[0][1]
        final = n == len(lines) - 1
        if align == "R" and abs(right - r) > TOLERANCE:
            return "fail %s: ends at %.2f, not %.2f" % (where, right, r)
        if align == "C" and abs((left - l) - (r - right)) > TOLERANCE:
            return "fail %s: gaps %.2f and %.2f" % (where, left - l, r - right)
        if align == "F" and not final and (abs(left - l) > TOLERANCE or abs(right - r) > TOLERANCE):
            return "fail %s: spans %.2f-%.2f, not %.2f-%.2f" % (where, left, right, l, r)
        if align == "L" and abs(left - l) > TOLERANCE:
            return "fail %s: starts at %.2f, not %.2f" % (where, left, l)
        if align == "L" and not final and not line[-1][3].endswith("-"):
            following = lines[n + 1][0]
            gap = space if space is not None else 0
            if right + gap + (following[1] - following[0]) <= r - TOLERANCE:
                return "fail %s: %s would fit after it" % (where, following[3])
    return "ok lines=%d hyphens=%d words=%s" % (len(lines), hyphens, words)


def render(pdf, folder, name):
    prefix = os.path.join(folder, name)
    subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, prefix], check=True,
                   capture_output=True)
    with open(prefix + ".ppm", "rb") as f:
        data = f.read()
    # P6 <w> <h> <max>\n<bytes>
    fields = data.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4]


def check_render(a, b):
    with tempfile.TemporaryDirectory() as folder:
        wa, ha, pa = render(a, folder, "a")
        wb, hb, pb = render(b, folder, "b")
    if (wa, ha) != (wb, hb):
        return "fail sizes %dx%d and %dx%d" % (wa, ha, wb, hb)
    import numpy as np
    da = np.frombuffer(pa, dtype=np.uint8, count=wa * ha * 3).reshape(ha, wa, 3).astype(np.int16)
    db = np.frombuffer(pb, dtype=np.uint8, count=wb * hb * 3).reshape(hb, wb, 3).astype(np.int16)
    off = np.count_nonzero(np.abs(da - db).max(axis=2) > 0.1 * 255)
    return "off=%.6f" % (off / (wa * ha))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        jobs = [line.split() for line in f if line.strip()]
    for job in jobs:
        try:
            if job[0] == "lines" and len(job) == 9:
                print(check_lines(job[1], job[2], [float(v) for v in job[3:7]], job[7], int(job[8])))
            elif job[0] == "render" and len(job) == 3:
                print(check_render(job[1], job[2]))
            else:
                print("fail bad job: %s" % " ".join(job))
        except (subprocess.CalledProcessError, OSError, ValueError, AttributeError) as e:
            print("fail %s" % e)
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
