#!/usr/bin/python3
"""Checks the outline automatic bookmarks saved into the report fixture:

    autobookmarks_acceptance.py <saved.pdf> <report.json> <outline.txt>

report.json is autobookmarks_fixtures.py's; outline.txt is `quarntool
outline <saved.pdf>` ("<depth>\\t<page>\\t<fit>\\t<title>" an item). Both the
pikepdf walk of the saved file's outline and the listing must hold exactly
the expected headings in order: every Heading 1 at the top level with its
Heading 2 titles nested under it, each pointing to its page, and no entry
of the running header. Prints what is wrong and exits 1, or exits 0.
"""
import json
import sys

import pikepdf


def walk(pdf, problems):
    """(depth, title, page index) of every outline item, depth-first; the
    walk stops at an item met before. Links that disagree (an item's Parent
    and Prev, a parent's Last) go into problems."""
    pages = {page.objgen: i for i, page in enumerate(pdf.pages)}
    out = []
    seen = set()

    def page_of(item):
        dest = item.get("/Dest")
        if dest is None and "/A" in item and item.A.get("/S") == "/GoTo":
            dest = item.A.get("/D")
        if isinstance(dest, pikepdf.Array) and len(dest) > 0:
            return pages.get(dest[0].objgen, -1)
        return -1

    def level(parent, depth):
        item = parent.First
        previous = None
        while item is not None and item.objgen not in seen:
            seen.add(item.objgen)
            title = str(item.get("/Title", ""))
            out.append((depth, title, page_of(item)))
            if item.get("/Parent") is None or item.Parent.objgen != parent.objgen:
                problems.append("%r: Parent is not the item above it" % title)
            prev = item.get("/Prev")
            if (prev is None) != (previous is None) or (prev is not None and prev.objgen != previous.objgen):
                problems.append("%r: Prev is not the item before it" % title)
            if "/First" in item:
                level(item, depth + 1)
            previous = item
            item = item.get("/Next")
        if previous is not None and ("/Last" not in parent or parent.Last.objgen != previous.objgen):
            problems.append("Last of %r is not its last child" % str(parent.get("/Title", "(root)")))

    outlines = pdf.Root.get("/Outlines")
    if outlines is not None and "/First" in outlines:
        level(outlines, 0)
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    saved, expected_path, listing_path = sys.argv[1:]
    with open(expected_path, encoding="utf-8") as f:
        fixture = json.load(f)
    expected = [tuple(entry) for entry in fixture["outline"]]
    problems = []
    with pikepdf.open(saved) as pdf:
        walked = walk(pdf, problems)
    if walked != expected:
        problems.append("pikepdf outline %r, expected %r" % (walked, expected))
    listed = []
    with open(listing_path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            depth, page, _fit, title = line.split("\t", 3)
            listed.append((int(depth), title, int(page)))
    if listed != expected:
        problems.append("quarntool outline %r, expected %r" % (listed, expected))
    if any(title == fixture["header"] for _, title, _ in walked + listed):
        problems.append("the running header %r has an entry" % fixture["header"])
    if problems:
        print("\n".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
