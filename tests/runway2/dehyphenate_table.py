#!/usr/bin/python3
"""The de-hyphenation acceptance table: English words from the system's Aspell
dictionary, a word list made of them and 200 line ends with the answers the
de-hyphenation steps give.

Usage: dehyphenate_table.py <folder>

Writes into the folder:
  words.lst   the word list, scrambled as the program stores it
  words.txt   the same words, plain, one a line
  cases.tsv   one case a line: kind, fragment, next, then the answer when the
              stem of the joined word is in the list, the answer when it is
              not, and the text whose stem is looked up ("" when none is)
Kinds: syllable (a list word split after a vowel), compound (two list words
whose join is not one), digit, case, ending (the next line starts with one of
the line-break endings), unknown (parts that are no words).
"""
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[0])))
from wordlist_fixtures import write_word_list  # noqa: E402

ENDINGS = set(
    "able al alism alize ance ant ate ation ational ative ator ators ble ed eds eed ement ements ence ent er "
    "fic ful fulness fully ible ic ical icate icates ies ing ings ion ions ism ive ised ity ities eration "
    "erations est ives ivity ivities iveness ization izations ize izer lence lences less log logs ment ments "
    "ness ous ousness sses ter ters tion tions tional tionals".split())
assert len(ENDINGS) == 68
DIGITS = "0123456789"


def is_hyphen(ch, code=0):
    return ch in ("-", "\u00ad") or (code != 0 and ord(ch) == code)


def lower_to_last_letter(text):
    text = text.lower()
    end = len(text)
    while end > 0 and not text[end - 1].isalpha():
        end -= 1
    return text[:end]


def stem_text(text):
    """What the stem lookup stems: "" when it looks nothing up."""
    if not text or text[0] < "a":
        return ""
    text = text.rstrip(" ")
    return text[text.rfind(" ") + 1:][:199]


def dehyphenate(fragment, nxt, words, code=0):
    """(answer when the joined word's stem is listed, answer when not, stem text)."""
    def fixed(answer):
        return answer, answer, ""
    # 1.
    if nxt and is_hyphen(nxt[0], code):
        nxt = nxt[1:]
    c = nxt[0] if nxt else ""
    # 2.
    if len(fragment) == 1 and is_hyphen(fragment, code):
        return fixed(0)
    # 3.
    f = fragment.rstrip(" ")
    if not f:
        return fixed(0)
    r = f[-1]
    start, met = len(f), False
    while start > 0:
        u = f[start - 1]
        if u.isalpha():
            start -= 1
        elif not met and is_hyphen(u, code):
            met = True
            start -= 1
        else:
            break
    if start < len(f) and is_hyphen(f[start], code):
        start += 1
    if start >= len(f):
        return fixed(0)
    w = f[start:]
    # 4.
    if w[0] in DIGITS or r in DIGITS or (c and c in DIGITS):
        return fixed(0)
    if r.islower() and not (c and c.islower()):
        return fixed(0)
    if r.isupper() and not (c and c.isupper()):
        return fixed(0)
    # 5.
    end = 0
    while end < len(nxt) and nxt[end] != " " and not is_hyphen(nxt[end], code):
        end += 1
    b = lower_to_last_letter(nxt[:end])
    w = lower_to_last_letter(w)
    # 6.
    if b[:99] in ENDINGS:
        return fixed(1)
    # 7. and 9.
    j = (w + b)[:99]
    if j in words:
        return fixed(1)
    otherwise = 0 if (w[:99] in words or b[:99] in words) else 1
    stem = stem_text(j)
    return (1 if stem else otherwise), otherwise, stem


def syllable_split(word, rng):
    cuts = [k for k in range(3, len(word) - 2) if word[k - 1] in "aeiouy" and word[k] not in "aeiouy"]
    return rng.choice(cuts) if cuts else None


def make_cases(words, rng):
    listed = sorted(words)
    medium = [w for w in listed if 7 <= len(w) <= 14]
    short = [w for w in listed if 3 <= len(w) <= 7]
    cases = []
    while len([c for c in cases if c[0] == "syllable"]) < 70:
        word = rng.choice(medium)
        k = syllable_split(word, rng)
        if k is None:
            continue
        tail = rng.choice([" and more", ",", ". Then", ""])
        gap = rng.choice(["", " "])
        cases.append(("syllable", "the " + word[:k] + "-" + gap, word[k:] + tail))
    while len([c for c in cases if c[0] == "compound"]) < 50:
        a, b = rng.choice(short), rng.choice(short)
        if a + b in words:
            continue
        cases.append(("compound", "a " + a + "-", b + rng.choice(["", " thing", ", then"])))
    for i in range(25):
        a = rng.choice(short)
        number = str(rng.randrange(1, 3000))
        form = i % 5
        if form == 0:
            cases.append(("digit", "in " + a + "-", number + " cases"))
        elif form == 1:
            cases.append(("digit", "the " + number + a + "-", rng.choice(short)))
        elif form == 2:
            cases.append(("digit", "code " + a + number, rng.choice(short)))
        elif form == 3:
            cases.append(("digit", number + "-", "-" + number))
        else:
            cases.append(("digit", a + "-", "-" + number + a))
    for i in range(25):
        a, b = rng.choice(short), rng.choice(short)
        form = i % 5
        if form == 0:
            cases.append(("case", a.capitalize() + "-", b.capitalize()))
        elif form == 1:
            cases.append(("case", "the " + a, b.capitalize() + " said"))
        elif form == 2:
            cases.append(("case", a.upper(), b + " more"))
        elif form == 3:
            cases.append(("case", a.upper() + "-", b.upper()))
        else:
            cases.append(("case", a.upper(), b.upper()))
    endings = sorted(ENDINGS)
    for i in range(20):
        a = rng.choice(short)
        cases.append(("ending", "some " + a[:3] + "-", rng.choice(endings) + rng.choice(["", ".", " of"])))
    for i in range(10):
        a = "".join(rng.choice("bcdfghjklmnpqrstvwxz") for _ in range(5))
        b = "".join(rng.choice("bcdfghjklmnpqrstvwxz") for _ in range(4))
        cases.append(("unknown", "x " + a + "-", b))
    assert len(cases) == 200, len(cases)
    return cases


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    dump = subprocess.run(["aspell", "-d", "en", "dump", "master"], stdout=subprocess.PIPE, check=True).stdout
    words = set(w for w in dump.decode("latin-1").split() if re.fullmatch(r"[a-z]+", w))
    if len(words) < 1000:
        sys.stderr.write("too few English words from aspell\n")
        return 1
    write_word_list(os.path.join(folder, "words.lst"), words)
    with open(os.path.join(folder, "words.txt"), "w") as out:
        out.write("".join(w + "\n" for w in sorted(words)))
    rng = random.Random(47)
    with open(os.path.join(folder, "cases.tsv"), "w", encoding="utf-8") as out:
        for kind, fragment, nxt in make_cases(words, rng):
            found, otherwise, stem = dehyphenate(fragment, nxt, words)
            out.write("\t".join([kind, fragment, nxt, str(found), str(otherwise), stem]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
