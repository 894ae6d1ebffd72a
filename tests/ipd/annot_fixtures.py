"""Annotation fixtures, written with pikepdf, for the annotation tests.

Usage: annot_fixtures.py <fixture> <out.pdf>
Each fixture is a function fixture_<name>(path) below; add new ones at the end
of the file (they are found by name).
"""
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def new_pages(count, size=(0, 0, 300, 400)):
    pdf = pikepdf.new()
    for i in range(count):
        page = pdf.add_blank_page(page_size=(size[2], size[3]))
        page.obj.Contents = pdf.make_stream(b"0 0 1 rg 20 20 40 40 re f\n")
    return pdf


def fixture_page_list(path):
    """Two pages; the first has five Annots entries: a URI link, a launch link
    whose F is a file specification, a go-to link with Dest, a note with
    NewWindow false (these four indirect) and a direct Square, in that order."""
    pdf = new_pages(2)
    page = pdf.pages[0]
    uri = Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([10, 10, 60, 30]),
                     A=Dictionary(S=Name.URI, URI=String("https://example.org/a")))
    launch = Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([10, 40, 60, 60]),
                        A=Dictionary(S=Name.Launch,
                                     F=Dictionary(Type=Name.Filespec, F=String("old.pdf"), UF=String("old.pdf"))))
    goto = Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([10, 70, 60, 90]),
                      Dest=Array([pdf.pages[1].obj, Name.Fit]))
    note = Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=Array([100, 100, 120, 120]), Name=Name.Comment,
                      NewWindow=False, Contents=String("note\ttext"), T=String("Ann"))
    square = Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=Array([150, 150, 200, 200]),
                        C=Array([1, 0, 0]))
    page.obj.Annots = Array([pdf.make_indirect(uri), pdf.make_indirect(launch), pdf.make_indirect(goto),
                             pdf.make_indirect(note), square])
    pdf.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 3 or "fixture_" + sys.argv[1] not in globals():
        names = sorted(n[len("fixture_"):] for n in globals() if n.startswith("fixture_"))
        sys.exit("usage: annot_fixtures.py <%s> <out.pdf>" % "|".join(names))
    globals()["fixture_" + sys.argv[1]](sys.argv[2])
