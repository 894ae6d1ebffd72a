#!/usr/bin/python3
"""The hyperlinks `quarntool links` lists, against the peers.

expected <pdf> [password]: the records a file should give, one a line, as
`quarntool links` writes them but with id=* (ids are the engine's own):
  <page> <kind> <l> <b> <r> <t> id=* dest=<page|-> "<address>"
The links are the Link annotations qpdf --json shows (Type absent or Annot,
no integer under the stamp key OrlecStamp) whose action S is GoTo, GoToR, URI
or Launch, or that have a Dest and no action; the rectangle (R, else Rect)
with bottom below top and left of right. Left out, as the layout layer
drops them: a GoTo whose destination leads to no page dictionary (pikepdf
walks it: Dest, else D, else the action's D; explicit arrays, names and
strings through the Dests dictionary and the Names tree, a page's own action
followed); a URI without a URI string; a GoToR or Launch without a file name
(F as a string, else the file specification's UF, else its F). dest is the
page's index, or "-" for a page that is not one of the document's. A URI is
stored with "http://" in front unless it contains "://" or begins with
"mailto:" (any case); bytes as the file holds them, up to a first zero.
Exit 3 when qpdf cannot read the file.

check <quarntool> <pdf> [password]: the two sides as multisets per page
(rectangles within 0.01; ids of GoToR, URI and Launch records distinct); the
differences on stdout. Exit 0 when they agree, 1 when they differ, 3 when
qpdf cannot read the file, 4 when quarntool cannot open it.

run <quarntool> <corpus folder>...: check on every file of each folder's
MANIFEST.tsv (with its user password), a line per file that differs or is
skipped, and the figures at the end; exit 1 when any file differs.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from annot_fixtures import decode_name, load_json  # noqa: E402

KINDS = {"GoTo": 2, "GoToR": 3, "URI": 4, "Launch": 5}
MAX_STEPS = 8
NAME_MAX = 127


class Drop(Exception):
    pass


def qpdf_json(path, password):
    args = ["qpdf", "--json", "--json-key=qpdf", "--json-key=pages"]
    if password:
        args.append("--password=" + password)
    run = subprocess.run(args + [path], capture_output=True)
    if run.returncode not in (0, 3):
        return None
    try:
        return load_json(run.stdout)
    except ValueError:
        return None


def qpdf_bytes(v):
    """A qpdf JSON string value's bytes: u:<utf-8 text> or b:<hex>."""
    if not isinstance(v, str):
        return None
    if v.startswith("u:"):
        return v[2:].encode("utf-8")
    if v.startswith("b:"):
        try:
            return bytes.fromhex(v[2:])
        except ValueError:
            return None
    return None


def text_bytes(raw):
    """A PDF text string (UTF-16 with its mark, else PDFDocEncoding) as UTF-8."""
    import pikepdf

    return str(pikepdf.String(raw)).encode("utf-8")


class Resolver:
    """Destinations walked with pikepdf as the layout layer walks them."""

    def __init__(self, path, password):
        import pikepdf

        self.pikepdf = pikepdf
        self.pdf = pikepdf.open(path, password=password or "")
        self.pages = {}
        for i, p in enumerate(self.pdf.pages):
            self.pages.setdefault(p.obj.objgen, i)
        self._tree = None

    def tree(self):
        if self._tree is None:
            self._tree = {}
            names = self.pdf.Root.get("/Names")
            dests = names.get("/Dests") if isinstance(names, self.pikepdf.Dictionary) else None
            seen = set()

            def walk(node, depth):
                if not isinstance(node, self.pikepdf.Dictionary) or depth > 64:
                    return
                if node.objgen != (0, 0):
                    if node.objgen in seen:
                        return
                    seen.add(node.objgen)
                arr = node.get("/Names")
                if isinstance(arr, self.pikepdf.Array):
                    for k in range(0, len(arr) - 1, 2):
                        if isinstance(arr[k], self.pikepdf.String):
                            self._tree.setdefault(bytes(arr[k]), arr[k + 1])
                kids = node.get("/Kids")
                if isinstance(kids, self.pikepdf.Array):
                    for kid in kids:
                        walk(kid, depth + 1)

            walk(dests, 0)
        return self._tree

    def dests_dict(self, key):
        d = self.pdf.Root.get("/Dests")
        if not isinstance(d, self.pikepdf.Dictionary):
            return None
        try:
            return d.get("/" + key.decode("latin-1"))
        except Exception:
            return None

    def page_of(self, annot):
        pk = self.pikepdf
        for key in ("/Dest", "/D"):
            if key in annot:
                return self.value(annot[key], 0)
        a = annot.get("/A")
        if isinstance(a, pk.Dictionary):
            return self.action(a, 0)
        raise Drop

    def value(self, v, steps):
        if isinstance(v, self.pikepdf.Array):
            return self.array(v, steps)
        return self.name(v, steps)

    def action(self, a, steps):
        if steps > MAX_STEPS or not isinstance(a, self.pikepdf.Dictionary):
            raise Drop
        s = a.get("/S")
        if not isinstance(s, self.pikepdf.Name) or str(s) != "/GoTo" or "/D" not in a:
            raise Drop
        return self.value(a.D, steps + 1)

    def array(self, arr, steps):
        pk = self.pikepdf
        if steps > MAX_STEPS or len(arr) < 1:
            raise Drop
        first = arr[0]
        if not isinstance(first, pk.Dictionary):
            raise Drop
        a = first.get("/A")
        if isinstance(a, pk.Dictionary):
            return self.action(a, steps + 1)
        return self.pages.get(first.objgen, -1) if first.objgen != (0, 0) else -1

    def name(self, v, steps):
        pk = self.pikepdf
        if steps > MAX_STEPS:
            raise Drop
        found = None
        if isinstance(v, pk.String):
            key = bytes(v)
            found = self.tree().get(key)
            if found is None and len(key) <= NAME_MAX and b"\0" not in key:
                found = self.dests_dict(key)
        elif isinstance(v, pk.Name):
            key = str(v)[1:].encode("utf-8", "replace")
            d = self.pdf.Root.get("/Dests")
            found = d.get(v) if isinstance(d, pk.Dictionary) else None
            if found is None:
                found = self.tree().get(key)
        if found is None:
            raise Drop
        if isinstance(found, pk.Dictionary):
            if "/D" not in found:
                raise Drop
            found = found.D
        if not isinstance(found, pk.Array):
            raise Drop
        return self.array(found, steps + 1)


def address_of(kind, action, resolve):
    """The stored address (bytes) of a URI, GoToR or Launch action; None drops it."""
    if kind == 4:
        raw = qpdf_bytes(resolve(action.get("/URI")))
        if raw is None:
            return None
        raw = raw.split(b"\0", 1)[0]
        if b"://" not in raw and not raw.lower().startswith(b"mailto:"):
            raw = b"http://" + raw
        return raw
    f = resolve(action.get("/F"))
    raw = qpdf_bytes(f)
    if raw is not None:
        return text_bytes(raw)
    if isinstance(f, dict):
        for key in ("/UF", "/F"):
            raw = qpdf_bytes(resolve(f.get(key)))
            if raw is not None:
                return text_bytes(raw)
    return None


def expected_records(path, password):
    """(page, kind, [l, b, r, t], dest, address bytes) of each link; None when qpdf fails."""
    data = qpdf_json(path, password)
    if data is None:
        return None
    objects = data["qpdf"][1]

    def resolve(v, depth=0):
        while isinstance(v, str) and v.endswith(" R") and depth < 32:
            o = objects.get("obj:" + v)
            if o is None:
                return None
            v = o.get("value", o.get("stream", {}).get("dict"))
            depth += 1
        return v

    def name(v):
        v = resolve(v)
        return decode_name(v) if isinstance(v, str) and v.startswith("/") else None

    def number(v):
        v = resolve(v)
        return v if isinstance(v, (int, float)) and not isinstance(v, bool) else None

    resolver = None
    out = []
    for i, page in enumerate(data["pages"]):
        pd = resolve(page["object"])
        annots = resolve(pd.get("/Annots")) if isinstance(pd, dict) else None
        if not isinstance(annots, list):
            continue
        seen = set()
        for index, entry in enumerate(annots):
            if isinstance(entry, str) and entry.endswith(" R"):
                if entry in seen:
                    continue  # one record per annotation and page
                seen.add(entry)
            a = resolve(entry)
            if not isinstance(a, dict) or name(a.get("/Subtype")) != "Link":
                continue
            if name(a.get("/Type")) not in (None, "Annot"):
                continue
            if number(a.get("/OrlecStamp")) is not None and isinstance(resolve(a.get("/OrlecStamp")), int):
                continue
            action = resolve(a.get("/A"))
            if isinstance(action, dict):
                kind = KINDS.get(name(action.get("/S")))
            elif "/Dest" in a:
                kind = 2
            else:
                kind = None
            if kind is None:
                continue
            rect = None
            for key in ("/R", "/Rect"):
                r = resolve(a.get(key))
                if isinstance(r, list):
                    rect = r
                    break
            if rect is None or len(rect) != 4 or any(number(x) is None for x in rect):
                continue
            l, b, r, t = (float(number(x)) for x in rect)
            edges = [min(l, r), min(b, t), max(l, r), max(b, t)]
            dest = "-"
            address = b""
            if kind == 2:
                if resolver is None:
                    resolver = Resolver(path, password)
                pike_annot = resolver.pdf.pages[i].obj.Annots[index]
                try:
                    target = resolver.page_of(pike_annot)
                except Drop:
                    continue
                dest = str(target) if target >= 0 else "-"
            else:
                address = address_of(kind, action, resolve)
                if address is None:
                    continue
            out.append((i, kind, edges, dest, address))
    return out


LINE = re.compile(rb'^(\d+) (\d+) (\S+) (\S+) (\S+) (\S+) id=(-?\d+) dest=(\d+|-) "(.*)"$')


def unescape(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i:i + 1]
        if c == b"\\" and raw[i + 1:i + 2] == b"x":
            out += bytes([int(raw[i + 2:i + 4], 16)])
            i += 4
        elif c == b"\\":
            out += raw[i + 1:i + 2]
            i += 2
        else:
            out += c
            i += 1
    return bytes(out)


def tool_records(quarntool, path, password):
    args = [quarntool, "links", path]
    if password:
        args += ["--password", password]
    run = subprocess.run(args, capture_output=True, timeout=300)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    out = []
    for line in run.stdout.split(b"\n"):
        if not line:
            continue
        m = LINE.match(line)
        if not m:
            return None, "unreadable line: %r" % line
        g = m.groups()
        out.append((int(g[0]), int(g[1]), [float(x) for x in g[2:6]], g[7].decode(), unescape(g[8]), int(g[6])))
    return out, ""


def show(rec):
    page, kind, e, dest, address = rec[:5]
    return '%d %d %.2f %.2f %.2f %.2f dest=%s "%s"' % (page, kind, *e, dest, address.decode("latin-1"))


def compare(ours, theirs):
    faults = []
    left = list(ours)
    for e in theirs:
        hit = None
        for k, o in enumerate(left):
            if o[:2] == e[:2] and o[3:5] == e[3:5] and all(abs(x - y) <= 0.0151 for x, y in zip(o[2], e[2])):
                hit = k
                break
        if hit is None:
            faults.append("missing: " + show(e))
        else:
            left.pop(hit)
    faults += ["extra: " + show(o) for o in left]
    ids = [o[5] for o in ours if o[1] in (3, 4, 5)]
    if len(set(ids)) != len(ids):
        faults.append("GoToR, URI and Launch ids not distinct: %s" % ids)
    return faults


def check(quarntool, path, password):
    """(status, lines, record count): 0 agree, 1 differ, 3 qpdf cannot read, 4 quarntool cannot open."""
    theirs = expected_records(path, password)
    if theirs is None:
        return 3, ["qpdf cannot read the file"], 0
    ours, error = tool_records(quarntool, path, password)
    if ours is None:
        return 4, ["quarntool: " + error], len(theirs)
    faults = compare(ours, theirs)
    return (1 if faults else 0), faults, len(theirs)


def manifest(folder):
    rows = []
    with open(os.path.join(folder, "MANIFEST.tsv"), encoding="utf-8") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 5 or cols[0] in ("file", ""):
                continue
            notes = cols[5] if len(cols) > 5 else ""
            user = None
            for word in notes.split(" "):
                if word.startswith("user="):
                    user = word[5:]
            rows.append((cols[0], user, cols[4]))
    return rows


def run_all(quarntool, folders):
    failed = False
    for folder in folders:
        counts = {0: 0, 1: 0, 3: 0, 4: 0}
        records = 0
        with_links = 0
        for name, user, tags in manifest(folder):
            path = os.path.join(folder, "pdf", name)
            if not os.path.exists(path):
                continue
            status, lines, n = check(quarntool, path, user)
            counts[status] += 1
            if status in (0, 1):
                records += n
                with_links += 1 if n else 0
            if status:
                print("%s: %s" % (name, {1: "differs", 3: "skipped", 4: "not opened"}[status]))
                for line in lines[:20]:
                    print("  " + line)
            failed |= status == 1
        print("%s: %d files agree, %d differ, %d not read by qpdf, %d not opened by quarntool; "
              "%d links in %d files" % (folder, counts[0], counts[1], counts[3], counts[4], records, with_links))
    return 1 if failed else 0


def main():
    a = sys.argv
    if len(a) >= 3 and a[1] == "expected":
        recs = expected_records(a[2], a[3] if len(a) > 3 else None)
        if recs is None:
            sys.exit(3)
        for r in recs:
            e = r[2]
            sys.stdout.buffer.write(b'%d %d %.2f %.2f %.2f %.2f id=* dest=%s "%s"\n' % (
                r[0], r[1], e[0], e[1], e[2], e[3], r[3].encode(), r[4]))
    elif len(a) >= 4 and a[1] == "check":
        status, lines, _ = check(a[2], a[3], a[4] if len(a) > 4 else None)
        for line in lines:
            print(line)
        sys.exit(status)
    elif len(a) >= 4 and a[1] == "run":
        sys.exit(run_all(a[2], a[3:]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
