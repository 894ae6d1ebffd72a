#!/usr/bin/python3
"""Compares `quarntool bookmarks` with pikepdf's outline walk.

    bookmarks_acceptance.py <quarntool> [<folder> ...]

Each folder (default ../shared/corpus beside the repository) holds pdf/ and
MANIFEST.tsv; in ../shared/corpus only the files tagged `outlines` are run,
in any other folder every file. For each file the (depth, title) pairs of
the entries the tool writes with styles/bookmarks.cfg (<li> entries, <ul>
levels) must equal, in order, those of pikepdf's walk over the entries whose
destination leads to a page of the document; an entry that leads nowhere is
left out and its children keep their depth. A file pikepdf cannot open or
walk is reported and not compared; a file the tool refuses (exit 1) is
compared with an empty list only when pikepdf finds no entry either.

Prints one line per file ("ok", "DIFF", "skip") and a summary; exits 1 when
any file differs or the tool crashed.
"""
import html.parser
import os
import subprocess
import sys

import pikepdf

HERE = os.path.dirname(os.path.abspath(__file__))
STYLE = os.path.join(HERE, "styles", "bookmarks.cfg")
MAX_DEPTH = 64


class Entries(html.parser.HTMLParser):
    """(depth, title) of each <li>: depth = open <ul> levels - 1; the title
    is the text of the first <a> inside the <li>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.levels = 0
        self.entries = []
        self.in_title = False
        self.want_title = False

    def handle_starttag(self, tag, attrs):
        if tag == "ul":
            self.levels += 1
        elif tag == "li":
            self.entries.append([self.levels - 1, ""])
            self.want_title = True
        elif tag == "a" and self.want_title:
            self.in_title = True

    def handle_endtag(self, tag):
        if tag == "ul":
            self.levels -= 1
        elif tag == "a" and self.in_title:
            self.in_title = False
            self.want_title = False

    def handle_data(self, data):
        if self.in_title:
            self.entries[-1][1] += data


def page_index(pdf, pages, dest):
    """The 0-based page a destination leads to, or None."""
    if isinstance(dest, (pikepdf.String, pikepdf.Name)):
        dest = named(pdf, dest)
    if isinstance(dest, pikepdf.Dictionary) and "/D" in dest:
        dest = dest.D
    if isinstance(dest, pikepdf.Array) and len(dest) > 0:
        page = dest[0]
        if isinstance(page, pikepdf.Dictionary):
            return pages.get(page.objgen)
    return None


def named(pdf, name):
    root = pdf.Root
    key = bytes(name) if isinstance(name, pikepdf.String) else str(name)[1:].encode("latin-1")
    if "/Names" in root and "/Dests" in root.Names:
        try:
            tree = pikepdf.NameTree(root.Names.Dests)
            k = key.decode("latin-1")
            if k in tree:
                return tree[k]
        except Exception:
            pass
    if "/Dests" in root:
        k = "/" + key.decode("latin-1")
        if k in root.Dests:
            return root.Dests[k]
    return None


def item_page(pdf, pages, item):
    if "/Dest" in item:
        return page_index(pdf, pages, item.Dest)
    if "/A" in item:
        action = item.A
        if isinstance(action, pikepdf.Dictionary) and action.get("/S") == pikepdf.Name.GoTo and "/D" in action:
            return page_index(pdf, pages, action.D)
    return None


def title_of(item):
    t = item.get("/Title")
    return str(t) if t is not None else ""


def oracle(path, password):
    """The expected (depth, title) pairs, depth-first, each item once."""
    with pikepdf.open(path, password=password or "") as pdf:
        pages = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
        root = pdf.Root.get("/Outlines")
        out = []
        if not isinstance(root, pikepdf.Dictionary):
            return out
        # A chain (of siblings or of first children) ends at the first item
        # met before: what follows a loop is not listed under the item that
        # looped.
        seen = {root.objgen}
        stack = [(root.get("/First"), 0)]
        while stack:
            item, depth = stack[-1]
            if not isinstance(item, pikepdf.Dictionary) or item.objgen in seen:
                stack.pop()
                continue
            seen.add(item.objgen)
            stack[-1] = (item.get("/Next"), depth)
            if item_page(pdf, pages, item) is not None:
                out.append((depth, title_of(item)))
            if depth + 1 < MAX_DEPTH and "/First" in item:
                stack.append((item.First, depth + 1))
        return out


def tool(quarntool, path, password):
    args = [quarntool, "bookmarks", path, "--style", STYLE]
    if password:
        args += ["--password", password]
    run = subprocess.run(args, capture_output=True, timeout=120)
    parser = Entries()
    parser.feed(run.stdout.decode("utf-8", "replace"))
    return run.returncode, [tuple(e) for e in parser.entries], run.stderr.decode("utf-8", "replace")


def norm(pairs):
    # The tool writes a title's units as they are; pikepdf's str() gives the
    # same characters. Only U+0000 (which the tool's output cannot carry)
    # is dropped on both sides.
    return [(d, t.replace("\0", "")) for d, t in pairs]


def main():
    quarntool = sys.argv[1]
    folders = sys.argv[2:] or [os.path.join(HERE, "..", "..", "..", "shared", "corpus")]
    failed = 0
    counts = {"ok": 0, "DIFF": 0, "skip": 0}
    for folder in folders:
        manifest = os.path.join(folder, "MANIFEST.tsv")
        if not os.path.exists(manifest):
            print("skip", folder, "(no MANIFEST.tsv)")
            continue
        only_outlines = os.path.basename(os.path.normpath(folder)) == "corpus"
        with open(manifest) as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        for row in rows:
            name, tags = row[0], row[4].split(",") if len(row) > 4 else []
            password = row[5] if len(row) > 5 else ""
            if only_outlines and "outlines" not in tags:
                continue
            if "needs-password" in tags:
                continue
            path = os.path.join(folder, "pdf", name)
            try:
                want = norm(oracle(path, password))
            except Exception as e:
                print("skip", name, "(pikepdf: %s)" % str(e)[:60])
                counts["skip"] += 1
                continue
            rc, got, err = tool(quarntool, path, password)
            got = norm(got)
            if rc not in (0, 1):
                print("CRASH", name, rc, err[:200])
                failed += 1
                continue
            if rc == 1 and not want:
                print("skip", name, "(refused: %s)" % err.strip()[:80])
                counts["skip"] += 1
                continue
            if got == want:
                counts["ok"] += 1
                print("ok", name, len(got))
                continue
            counts["DIFF"] += 1
            failed += 1
            print("DIFF", name, "rc=%d" % rc, err.strip()[:80])
            for i, (a, b) in enumerate(zip(got, want)):
                if a != b:
                    print("   at %d: tool %r oracle %r" % (i, a, b))
                    break
            else:
                print("   lengths: tool %d oracle %d" % (len(got), len(want)))
    print("summary:", counts)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
