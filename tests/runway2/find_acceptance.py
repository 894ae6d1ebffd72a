#!/usr/bin/python3
"""Find against the page text: for each file, 20 words of `pdftotext -raw`
(alphabetic, at least four letters, chosen with a fixed seed) are searched
with `quarntool find <w> --case --whole`; a word passes when the number of
matches equals the number of times it occurs as a whole token (punctuation
stripped) in `quarntool layout --text`.

usage: find_acceptance.py <quarntool> <pdf>... : a line per file
"<file> <passed>/<sampled>", then the lowest share. Exit 0 when every file
passes at least 95 % of its words, else 1.
"""
import random
import re
import subprocess
import sys


def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=600)


def tokens(text):
    for raw in text.split():
        word = re.sub(r"^\W+|\W+$", "", raw)
        if word:
            yield word


def check(tool, pdf):
    raw = run(["pdftotext", "-raw", pdf, "-"]).stdout
    words = sorted({w for w in tokens(raw) if w.isalpha() and w.isascii() and len(w) >= 4})
    rng = random.Random(20260)
    sample = rng.sample(words, min(20, len(words)))
    layout = run([tool, "layout", pdf, "--text"]).stdout
    counts = {}
    for w in tokens(layout):
        counts[w] = counts.get(w, 0) + 1
    passed = 0
    for w in sample:
        out = run([tool, "find", pdf, w, "--case", "--whole"]).stdout
        m = re.search(r"matches=(\d+)", out)
        if m and int(m.group(1)) == counts.get(w, 0):
            passed += 1
        else:
            print("  %s: find %s, layout %d" % (w, m.group(1) if m else "?", counts.get(w, 0)))
    return passed, len(sample)


def main(argv):
    tool, files = argv[1], argv[2:]
    lowest = 1.0
    for pdf in files:
        passed, sampled = check(tool, pdf)
        share = passed / sampled if sampled else 1.0
        lowest = min(lowest, share)
        print("%s %d/%d" % (pdf, passed, sampled))
    print("lowest %.2f" % lowest)
    return 0 if lowest >= 0.95 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
