"""The font dictionaries a PDF's pages reach through their Resources
(inherited up the page tree) and the form XObjects below them, as
"<obj> <gen>" lines: doc_fonts_reach.py <pdf> [password]"""
import sys

import pikepdf

pdf = pikepdf.open(sys.argv[1], password=sys.argv[2] if len(sys.argv) > 2 else "")
found = set()
seen = set()


def walk(resources, depth=0):
    if not isinstance(resources, pikepdf.Dictionary) or depth > 64:
        return
    key = resources.objgen if resources.is_indirect else id(resources)
    if key in seen:
        return
    seen.add(key)
    fonts = resources.get("/Font")
    if isinstance(fonts, pikepdf.Dictionary):
        for name in fonts.keys():
            font = fonts[name]
            if isinstance(font, pikepdf.Dictionary) and font.is_indirect:
                found.add(font.objgen)
    xobjects = resources.get("/XObject")
    if isinstance(xobjects, pikepdf.Dictionary):
        for name in xobjects.keys():
            x = xobjects[name]
            if isinstance(x, pikepdf.Stream) and x.get("/Subtype") == "/Form":
                walk(x.get("/Resources"), depth + 1)


for page in pdf.pages:
    node = page.obj
    resources = None
    for _ in range(64):
        if node is None:
            break
        resources = node.get("/Resources")
        if resources is not None:
            break
        node = node.get("/Parent")
    walk(resources)

for num, gen in sorted(found):
    print(num, gen)
