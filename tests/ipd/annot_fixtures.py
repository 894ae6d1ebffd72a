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


def tool_appearance(pdf, rect, colour, ops):
    # A normal appearance stream drawn in the annotation's colour.
    w, h = rect[2] - rect[0], rect[3] - rect[1]
    body = ('%g %g %g rg %g %g %g RG ' % (tuple(colour) * 2) + ops % {'w': w, 'h': h}).encode()
    return pikepdf.Stream(pdf, body, Type=Name.XObject, Subtype=Name.Form, BBox=[0, 0, w, h])


def fixture_every_kind(path):
    """One annotation of every item kind on a 612x792 page, in order Text
    (standard icon, no AP), Text with the hostile name ../secret (no AP),
    FreeText (DS "color:#12"), Line, Square (CA 0 as an integer), Circle,
    Polygon, PolyLine, Ink, Highlight, Underline, StrikeOut, Squiggly, Stamp,
    Caret; the odd-numbered ones from Line on have an AP drawn in C."""
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    red = [1, 0, 0]
    annots = []

    def add(subtype, rect, ap=None, **extra):
        d = Dictionary(Type=Name.Annot, Subtype=Name('/' + subtype), Rect=rect, C=red, F=4,
                       Contents=pikepdf.String(subtype + ' note'), T=pikepdf.String('tester'))
        for k, v in extra.items():
            d[Name('/' + k)] = v
        if ap:
            d.AP = Dictionary(N=tool_appearance(pdf, rect, red, ap))
        annots.append(pdf.make_indirect(d))

    fill = '0 0 %(w)g %(h)g re f'
    stroke = '2 w 1 1 %(w)g %(h)g re S'
    add('Text', [20, 740, 40, 760], Name=Name.Comment)
    add('Text', [60, 740, 80, 760], Name=Name('/../secret'))
    add('FreeText', [100, 700, 300, 760], stroke, DA=pikepdf.String('/Helv 12 Tf 1 0 0 rg'),
        DS=pikepdf.String('font: 12pt Helvetica; color:#12'))
    add('Line', [20, 600, 200, 690], stroke, L=[20, 600, 200, 690])
    add('Square', [220, 600, 300, 690], stroke, CA=0)
    add('Circle', [320, 600, 400, 690], fill)
    add('Polygon', [20, 500, 120, 590], stroke, Vertices=[20, 500, 120, 500, 70, 590])
    add('PolyLine', [140, 500, 240, 590], fill, Vertices=[140, 500, 240, 590])
    add('Ink', [260, 500, 360, 590], stroke, InkList=[[260, 500, 300, 590, 360, 520]])
    q = [20, 440, 120, 440, 20, 420, 120, 420]
    add('Highlight', [20, 420, 120, 440], fill, QuadPoints=q)
    # The underline is drawn on the quad's lower edge: the Rect takes in its stroke.
    q = [140, 440, 240, 440, 140, 420, 240, 420]
    add('Underline', [140, 418, 240, 440], None, QuadPoints=q)
    q = [260, 440, 360, 440, 260, 420, 360, 420]
    add('StrikeOut', [260, 420, 360, 440], fill, QuadPoints=q)
    q = [380, 440, 480, 440, 380, 420, 480, 420]
    add('Squiggly', [380, 420, 480, 440], None, QuadPoints=q)
    add('Stamp', [20, 300, 200, 360], fill, Name=Name.Approved)
    add('Caret', [220, 300, 240, 320], None)
    page.Annots = pdf.make_indirect(Array(annots))
    pdf.save(path)


def fixture_word_page(path):
    """A reportlab page (612x792) with the word "Highlight" in 24 pt Helvetica
    at (100, 600) and nothing else: the page the note, stamp and highlight
    scenario annotates (the word spans about 100..193.4 by 595..618)."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 24)
    c.drawString(100, 600, "Highlight")
    c.showPage()
    c.save()


if __name__ == "__main__":
    if len(sys.argv) != 3 or "fixture_" + sys.argv[1] not in globals():
        names = sorted(n[len("fixture_"):] for n in globals() if n.startswith("fixture_"))
        sys.exit("usage: annot_fixtures.py <%s> <out.pdf>" % "|".join(names))
    globals()["fixture_" + sys.argv[1]](sys.argv[2])
