#!/usr/bin/python3
"""Prints the widths a PDF's font dictionaries declare, as pikepdf reads them:
for each object number given, one line
    <obj> simple first=<FirstChar|-> last=<LastChar|-> widths=<w>,<w>,...   (- for an element that is no number)
    <obj> type0 dw=<DW|->
    <obj> other
Usage: font_widths.py <pdf> <password> <obj>...
"""
import sys

import pikepdf


def number(value):
    try:
        if isinstance(value, (int, float)) or isinstance(value, pikepdf.Object) and value._type_code in (
                pikepdf.ObjectType.integer, pikepdf.ObjectType.real):
            return float(value)
    except Exception:
        pass
    try:
        return float(value)
    except Exception:
        return None


def text(value):
    if value is None:
        return "-"
    return ("%.4f" % value).rstrip("0").rstrip(".")


def main():
    path, password = sys.argv[1], sys.argv[2]
    with pikepdf.open(path, password=password) as pdf:
        for arg in sys.argv[3:]:
            obj = int(arg)
            try:
                font = pdf.get_object((obj, 0))
            except Exception:
                font = None
            if font is None or not isinstance(font, pikepdf.Dictionary):
                print(obj, "other")
                continue
            subtype = str(font.get("/Subtype", ""))
            if subtype == "/Type0":
                descendants = font.get("/DescendantFonts")
                dw = None
                try:
                    descendant = descendants[0]
                    dw = number(descendant.get("/DW")) if "/DW" in descendant else 1000.0
                except Exception:
                    pass
                print(obj, "type0", "dw=" + text(dw))
                continue
            widths = font.get("/Widths")
            first = number(font.get("/FirstChar")) if "/FirstChar" in font else None
            last = number(font.get("/LastChar")) if "/LastChar" in font else None
            if not isinstance(widths, pikepdf.Array):
                print(obj, "other")
                continue
            print(obj, "simple", "first=" + text(first), "last=" + text(last),
                  "widths=" + ",".join(text(number(w)) for w in widths))


if __name__ == "__main__":
    main()
