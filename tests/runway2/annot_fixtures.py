#!/usr/bin/python3
"""Fixtures and oracles of the box and link tests.

make <out.pdf>: a 5-page PDF whose Link annotations are the user's boxes and
links in every stored form the reader meets:
  page 0: an "Orlec Table Box" with End 3, Flags 5 and IID "tbl"; a Link with
          only a Dest; a Link with a named action; a Square with a URI
          action; an "Orlec Zone Box" carrying the stamp key OrlecStamp;
  page 1: a URI link stored with its bottom above its top; an "Orlec Image
          Box" with End 2147483647;
  page 3: an "Orlec Crop Box" without End whose IID holds '"' and '\\';
  page 4: a CropBox of 10 20 400 500 and no annotation.
Pages 0-3 are 612 x 792.

plain <out.pdf>: the same 5 pages without any annotation.

inspect <pdf>: one line per Link annotation with an action, pages in order,
Annots in order: <page> S=<S> End=<End> Flags=<Flags> IID=<IID> URI=<URI>
D=<page index>/<fit> (a missing entry prints "-").

expected <pdf> [password]: the items the reader takes from the file, as qpdf
--json shows the file, in the order of the reader's list (last page first,
each page's Annots backwards), one a line:
  <kind> <first> <last> <left> <bottom> <right> <top>
with <kind> "Link/<action>" for GoTo, GoToR, URI and Launch, else the box
name; bottom and top ordered.
"""
import json
import re
import subprocess
import sys

BOXES = {"Orlec Image Box", "Orlec Table Box", "Orlec Crop Box", "Orlec Zone Box",
         "Orlec Order Box", "Orlec Area Box", "Snapshot"}
ACTIONS = {"GoTo", "GoToR", "URI", "Launch"}
LAST = 2147483647


def make(path, annotated=True):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String

    pdf = pikepdf.new()
    for _ in range(5):
        pdf.add_blank_page(page_size=(612, 792))
    pdf.pages[4].obj[Name.CropBox] = Array([10, 20, 400, 500])
    if not annotated:
        pdf.save(path)
        return

    def link(rect, action=None, subtype="/Link", **extra):
        d = Dictionary(Type=Name.Annot, Subtype=Name(subtype), Rect=Array(rect))
        if action is not None:
            d[Name.A] = pdf.make_indirect(action)
        for k, v in extra.items():
            d[Name("/" + k)] = v
        return pdf.make_indirect(d)

    page0 = pdf.pages[0].obj
    page2 = pdf.pages[2].obj
    pdf.pages[0].obj[Name.Annots] = Array([
        link([100, 200, 300, 400], Dictionary(S=Name("/Orlec Table Box"), End=3, Flags=5), IID=String("tbl")),
        link([10, 20, 30, 40], None, Dest=Array([page2, Name.Fit])),
        link([40, 40, 60, 60], Dictionary(S=Name.Named, N=Name.NextPage)),
        link([70, 70, 90, 90], Dictionary(S=Name.URI, URI=String("http://square.example")), subtype="/Square"),
        link([5, 5, 15, 15], Dictionary(S=Name("/Orlec Zone Box")), OrlecStamp=1),
    ])
    pdf.pages[1].obj[Name.Annots] = Array([
        link([50, 400, 150, 300], Dictionary(S=Name.URI, URI=String("http://example.com/a"))),
        link([0, 0, 612, 792], Dictionary(S=Name("/Orlec Image Box"), End=LAST)),
    ])
    pdf.pages[3].obj[Name.Annots] = Array([
        link([1, 2, 3, 4], Dictionary(S=Name("/Orlec Crop Box")), IID=String('a"b\\c')),
    ])
    del page0
    pdf.save(path)


def inspect(path):
    import pikepdf
    pdf = pikepdf.open(path)
    index = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
    for i, page in enumerate(pdf.pages):
        for a in page.obj.get("/Annots", []):
            if a.get("/Subtype") != "/Link" or "/A" not in a:
                continue
            act = a.A

            def entry(d, key):
                v = d.get(key)
                return "-" if v is None else str(v)

            dest = "-"
            if "/D" in act and isinstance(act.D, pikepdf.Array) and len(act.D) >= 2:
                dest = "%s/%s" % (index.get(act.D[0].objgen, "?"), str(act.D[1])[1:])
            print("%d S=%s End=%s Flags=%s IID=%s URI=%s D=%s" % (
                i, str(act.S)[1:] if "/S" in act else "-", entry(act, "/End"), entry(act, "/Flags"),
                entry(a, "/IID"), entry(act, "/URI"), dest))


def decode_name(text):
    out = bytearray()
    raw = text[1:].encode("latin-1", "replace")
    i = 0
    while i < len(raw):
        if raw[i:i + 1] == b"#" and i + 2 < len(raw) + 0 and len(raw) >= i + 3:
            try:
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
                continue
            except ValueError:
                pass
        out.append(raw[i])
        i += 1
    return out.decode("latin-1")


def load_json(raw):
    """qpdf's JSON; numbers it writes in PDF form (-1., +.5) made JSON first."""
    text = raw.decode("utf-8", "replace")
    try:
        return json.loads(text)
    except json.JSONDecodeError:
        pass

    def number(m):
        token = m.group(0)
        return repr(float(token)) if "." in token else str(int(token))

    parts = re.split(r'("(?:[^"\\]|\\.)*")', text)
    for i in range(0, len(parts), 2):
        parts[i] = re.sub(r"[+-]?(?:\d+\.?\d*|\.\d+)", number, parts[i])
    return json.loads("".join(parts))


def expected(path, password=None):
    args = ["qpdf", "--json", "--json-key=qpdf", "--json-key=pages"]
    if password:
        args.append("--password=" + password)
    run = subprocess.run(args + [path], capture_output=True)
    if run.returncode not in (0, 3):
        print("qpdf failed", file=sys.stderr)
        sys.exit(3)
    data = load_json(run.stdout)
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

    pages = data["pages"]
    count = len(pages)
    lines = []
    for i, page in enumerate(pages):
        pd = resolve(page["object"])
        annots = resolve(pd.get("/Annots")) if isinstance(pd, dict) else None
        if not isinstance(annots, list):
            continue
        for entry in annots:
            a = resolve(entry)
            if not isinstance(a, dict) or name(a.get("/Subtype")) != "Link":
                continue
            # A Type that is a name must be Annot (another kind of value is not looked at).
            if name(a.get("/Type")) not in (None, "Annot"):
                continue
            if isinstance(resolve(a.get("/OrlecStamp")), int) and not isinstance(resolve(a.get("/OrlecStamp")), bool):
                continue
            action = resolve(a.get("/A"))
            end = 1
            if isinstance(action, dict):
                kind = name(action.get("/S"))
                e = number(action.get("/End"))
                if e is not None:
                    end = int(e)
            elif "/Dest" in a:
                kind = "GoTo"
            else:
                kind = None
            if kind not in BOXES and kind not in ACTIONS:
                continue
            rect = None
            for key in ("/R", "/Rect"):
                r = resolve(a.get(key))
                if isinstance(r, list):
                    rect = r
                    break
            if rect is None or len(rect) < 4 or any(number(x) is None for x in rect[:4]):
                continue
            l, b, r, t = (float(number(x)) for x in rect[:4])
            if b > t:
                b, t = t, b
            if end == LAST:
                last = count - 1
            else:
                last = min(i + max(end, 1) - 1, 999999)
            label = "Link/" + kind if kind in ACTIONS else kind
            lines.append("%s\t%d\t%d\t%r\t%r\t%r\t%r" % (label, i, last, l, b, r, t))
    # The reader puts each item in front of the list.
    for line in reversed(lines):
        print(line)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "plain":
        make(sys.argv[2], annotated=False)
    elif len(sys.argv) >= 3 and sys.argv[1] == "inspect":
        inspect(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "expected":
        expected(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
