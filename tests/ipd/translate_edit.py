"""Stands in for a translator: changes words of two paragraphs of an exported
translation file and puts a line break into one of them.
Usage: translate_edit.py <in> <out>; exits 1 when a word to change is missing."""
import sys

# (old, new): each must occur exactly once in the file.
EDITS = [
    ("roses bloomed early", "roses flowered early"),
    ("Bring seeds to share with", "Bring bulbs to share<BR/>with"),
]


def main(src, dst):
    with open(src, encoding="utf-8-sig") as f:
        text = f.read()
    for old, new in EDITS:
        if text.count(old) != 1:
            print("not once:", old, file=sys.stderr)
            return 1
        text = text.replace(old, new)
    with open(dst, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
