#!/usr/bin/python3
"""Fixture of the hyperlink tests.

make <out.pdf>: a 10-page PDF (612 x 792) whose Link annotations are the
cases of link gathering. Each link's rectangle has left = 10 * its number on
the page, so a test names a link by its page and left edge:
  page 0:  10 URI "www.example.com"          20 URI "mailto:a@example.com"
           30 URI "ftp://files.example.com"  40 URI "MAILTO:b@example.com"
           50 URI action without URI          60 URI stored upside down
              ("example.org/x", Rect 60 700 70 680)
           70 URI with the stamp key OrlecStamp
           80 Named action NextPage
           90 Square (not a Link) with a URI action
  page 1:  10 GoTo [page 3 /XYZ 0 500 0]     20 GoTo to a page dictionary
           that is no page of the document ("page 50 of 10")
           30 Dest only: the name "chapter" of the Names tree (page 5)
           40 Dest only: the name "missing" (no such destination)
           50 GoTo without D
  page 2:  10 Launch F "notes.txt"           20 Launch with only Win
           30 GoToR with a file specification UF "other.pdf"
  page 9:  120 URI links "http://e.example/<n>", left edges 1000 + n
"""
import sys


def make(path):
    import pikepdf
    from pikepdf import Array, Dictionary, Name, String

    pdf = pikepdf.new()
    for _ in range(10):
        pdf.add_blank_page(page_size=(612, 792))
    pages = [p.obj for p in pdf.pages]

    def annot(page, left, action=None, subtype="/Link", rect=None, **extra):
        d = Dictionary(Type=Name.Annot, Subtype=Name(subtype),
                       Rect=Array(rect or [left, 700, left + 8, 720]))
        if action is not None:
            d[Name.A] = pdf.make_indirect(action)
        for k, v in extra.items():
            d[Name("/" + k)] = v
        ref = pdf.make_indirect(d)
        if Name.Annots not in pages[page]:
            pages[page][Name.Annots] = Array()
        pages[page].Annots.append(ref)

    def uri(text):
        return Dictionary(S=Name.URI, URI=String(text))

    annot(0, 10, uri("www.example.com"))
    annot(0, 20, uri("mailto:a@example.com"))
    annot(0, 30, uri("ftp://files.example.com"))
    annot(0, 40, uri("MAILTO:b@example.com"))
    annot(0, 50, Dictionary(S=Name.URI))
    annot(0, 60, uri("example.org/x"), rect=[60, 720, 68, 700])
    annot(0, 70, uri("http://stamp.example"), OrlecStamp=1)
    annot(0, 80, Dictionary(S=Name.Named, N=Name.NextPage))
    annot(0, 90, uri("http://square.example"), subtype="/Square")

    stray = pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=Array([0, 0, 612, 792])))
    annot(1, 10, Dictionary(S=Name.GoTo, D=Array([pages[3], Name.XYZ, 0, 500, 0])))
    annot(1, 20, Dictionary(S=Name.GoTo, D=Array([stray, Name.Fit])))
    annot(1, 30, Dest=String("chapter"))
    annot(1, 40, Dest=String("missing"))
    annot(1, 50, Dictionary(S=Name.GoTo))
    pdf.Root.Names = Dictionary(Dests=Dictionary(
        Names=Array([String("chapter"), Array([pages[5], Name.Fit])])))

    annot(2, 10, Dictionary(S=Name.Launch, F=String("notes.txt")))
    annot(2, 20, Dictionary(S=Name.Launch, Win=Dictionary(F=String("run.exe"))))
    annot(2, 30, Dictionary(S=Name.GoToR, F=Dictionary(Type=Name.Filespec, F=String("old.pdf"),
                                                        UF=String("other.pdf")),
                            D=Array([0, Name.Fit])))

    for n in range(120):
        annot(9, 1000 + n, uri("http://e.example/%d" % n), rect=[1000 + n, 10, 1000 + n + 0.5, 20])
    pdf.save(path)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
