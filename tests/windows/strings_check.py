#!/usr/bin/python3
"""Checks a string table file of the GUI: every line is a comment, blank or
"<id>\t<text>" with valid UTF-8 and only the escapes \\n, \\t and \\\\; no id
appears twice; and (for the English table) every id the program asks for is
present. Prints one line per fault naming the file and line; exits 1 on any.

Usage: strings_check.py [table file] (default: resources/ui/strings-en.txt)
"""
import os
import re
import sys

# The ids the program loads, each expected in the English table. Library
# error code n is id 2087 + n; code 3 has no text, so 2090 is not listed.
REQUIRED = set()
REQUIRED.update(2087 + code for code in range(1, 37) if code != 3)
REQUIRED.update([11, 12, 42, 150, 228, 267, 268, 303, 360, 361, 544, 602, 645])
REQUIRED.update(range(157, 162))
# The page view's drawing status and reports.
REQUIRED.update([1003, 2156, 2532, 4455, 57345])
REQUIRED.update(range(342, 345))
REQUIRED.update([2000, 2002, 2165, 2322, 2354, 2368, 2397, 2431, 2455, 2519, 2551, 2569])
REQUIRED.update(range(2158, 2165))
REQUIRED.update([2410])  # the revert question
# Task-dialog prompts: instructions, contents, buttons, check boxes, details
# and footers.
REQUIRED.update([641, 642, 4695, 4696, 164, 165, 166, 167, 222, 223])
REQUIRED.update(range(175, 196))
REQUIRED.update([224, 226, 227, 295, 296])
REQUIRED.update([653, 654, 655, 656, 657, 659, 660, 647, 648])
REQUIRED.update([684, 686, 687, 688, 689, 693, 694, 695, 696, 697, 698, 699])
REQUIRED.update([704, 706, 707, 708, 709, 730, 731, 732, 733])
REQUIRED.update([746, 748, 749, 750, 762, 765, 766, 768, 769])
# Command prompts and tool tips the frame shows.
REQUIRED.update([3159, 3085, 3086, 3087, 3162, 3198, 3128, 3195, 4700])
REQUIRED.update([774, 775, 776, 777, 803, 839])
REQUIRED.update([3064, 3424, 3425, 4650, 40008, 2118])
# The character encodings of the preferences, and the status bar's idle text.
REQUIRED.update(range(2166, 2318))
REQUIRED.add(57345)
# The status line's diagnostic idle text and the security pane's tips.
REQUIRED.update([214, 215, 598])
# The main frame: bar and pane titles, status pane tips, dynamic menu notes.
REQUIRED.update([145, 146, 147, 210, 211, 212, 213, 216, 307, 308, 309, 310, 311, 312, 313, 314, 362, 528, 604, 605, 610, 646, 650, 778, 40335])

# Texts whose exact value the program depends on.
EXACT = {2165: "0", 2322: "38", 645: "5", 2118: "Operation cancelled", 12: "Author:"}

LINE = re.compile(r"^(\d+)\t(.*)$", re.S)


def check(path, require):
    faults = []
    seen = {}
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return ["%s: cannot read: %s" % (path, e)]
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    for number, raw in enumerate(data.split(b"\n"), 1):
        where = "%s:%d" % (path, number)
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError:
            faults.append("%s: not UTF-8" % where)
            continue
        if not line.strip() or line.startswith("#"):
            continue
        m = LINE.match(line)
        if not m:
            faults.append("%s: not <id><tab><text>" % where)
            continue
        ident, text = int(m.group(1)), m.group(2)
        if ident in seen:
            faults.append("%s: id %d already on line %d" % (where, ident, seen[ident][0]))
            continue
        if re.search(r"\\(?![nt\\])", text.replace("\\\\", "")):
            faults.append("%s: id %d has an escape other than \\n, \\t, \\\\" % (where, ident))
        seen[ident] = (number, text)
    if require:
        for ident in sorted(REQUIRED - set(seen)):
            faults.append("%s: id %d is missing" % (path, ident))
        for ident, text in sorted(EXACT.items()):
            if ident in seen and seen[ident][1] != text:
                faults.append("%s:%d: id %d should read %r" % (path, seen[ident][0], ident, text))
    return faults


def main(argv):
    if len(argv) > 1:
        path = argv[1]
    else:
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        path = os.path.join(root, "resources", "ui", "strings-en.txt")
    require = os.path.basename(path) == "strings-en.txt"
    faults = check(path, require)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("%s: ok" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
