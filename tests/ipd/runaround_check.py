"""Checks a saved page whose text was typed into a box a picture lies over:
no word of the page (pdftotext -bbox) overlaps the picture's rectangle, and
the words are the input's plus the typed ones. Usage: runaround_check.py
<input.pdf> <saved.pdf> <l> <b> <r> <t> <typed text>; prints what is wrong
and exits 1, else prints "ok"."""
import collections
import re
import subprocess
import sys


def words(path):
    xml = subprocess.run(["pdftotext", "-bbox", path, "-"], check=True, capture_output=True,
                         text=True).stdout
    height = float(re.search(r'<page width="[^"]+" height="([^"]+)"', xml).group(1))
    out = []
    for m in re.finditer(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>', xml):
        x0, y0, x1, y1 = (float(v) for v in m.groups()[:4])
        # pdftotext measures from the top; the rectangle is in PDF space.
        out.append((m.group(5), x0, height - y1, x1, height - y0))
    return out


def main():
    source, saved = sys.argv[1], sys.argv[2]
    left, bottom, right, top = (float(v) for v in sys.argv[3:7])
    typed = sys.argv[7].split()
    faults = []
    after = words(saved)
    for text, x0, y0, x1, y1 in after:
        if x0 < right - 0.5 and x1 > left + 0.5 and y0 < top - 0.5 and y1 > bottom + 0.5:
            faults.append("word %r at %.1f %.1f %.1f %.1f overlaps the picture" % (text, x0, y0, x1, y1))
    want = collections.Counter(w[0] for w in words(source)) + collections.Counter(typed)
    got = collections.Counter(w[0] for w in after)
    if want != got:
        faults.append("words differ: missing %s, extra %s" % (dict(want - got), dict(got - want)))
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
