#!/usr/bin/python3
"""Fixtures and check of the article-thread tool tests (quarntool thread-text):

    threads_fixtures.py <folder>
    threads_fixtures.py check <expected.txt> <output.txt>

The first form writes into the folder threads.pdf: three LibreOffice pages of
prose (each page's paragraphs start on a new page), with two article threads
whose beads cover each page's text area:
  thread 0  beads on pages 1, 3, 2, the last pointing back to the first;
  thread 1  beads on pages 1, 2, 3, the last pointing to the second, a loop
            that leaves out the first bead;
and thread0.txt, thread1.txt: the source text of the pages in bead order.

check compares the words of the tool's output with the expected text in
order (the longest matching blocks, as the layout checks count them) and
exits 1 with a report when fewer than 98% agree.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout_oracle  # noqa: E402
import libreoffice_fixtures  # noqa: E402

WORDS = ("river stone lantern meadow harbour candle orchard willow falcon copper velvet thistle "
         "granite marble ember quarry saddle bramble cobalt juniper lattice pebble rampart sorrel "
         "tundra umber walnut yarrow zephyr anchor beacon cinder dapple fennel garnet hollow").split()
PAGES = 3
PARAGRAPHS = 3
TARGET = 0.98


def page_paragraphs(page):
    """Three paragraphs of plain words, different on every page."""
    out = []
    for p in range(PARAGRAPHS):
        words = ["Page%dpara%d" % (page + 1, p + 1)]
        for k in range(55):
            words.append(WORDS[(page * 7 + p * 13 + k * 5 + k * k) % len(WORDS)])
        out.append(" ".join(words) + ".")
    return out


def make(folder):
    styles = '<style:style style:name="Break" style:family="paragraph">' \
             '<style:paragraph-properties fo:break-before="page"/></style:style>'
    body = []
    pages = []
    for page in range(PAGES):
        paragraphs = page_paragraphs(page)
        pages.append(paragraphs)
        for i, text in enumerate(paragraphs):
            style = "Break" if i == 0 and page > 0 else "Standard"
            body.append('<text:p text:style-name="%s">%s</text:p>' % (style, text))
    libreoffice_fixtures.convert(folder, [("source", libreoffice_fixtures.fodt("\n".join(body), styles))],
                                 "threads_fixtures.py")
    import pikepdf
    pdf = pikepdf.open(os.path.join(folder, "source.pdf"))
    if len(pdf.pages) != PAGES:
        sys.exit("threads_fixtures.py: LibreOffice made %d pages" % len(pdf.pages))
    # The text area of a Letter page with margins of an inch, and a little more.
    area = [66, 66, 546, 726]

    def thread(title, order, back_to):
        t = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Thread,
                                                 I=pikepdf.Dictionary(Title=title)))
        beads = []
        for page in order:
            page_obj = pdf.pages[page].obj
            bead = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Bead, T=t, P=page_obj,
                                                        R=pikepdf.Array(area)))
            if "/B" not in page_obj:
                page_obj.B = pikepdf.Array()
            page_obj.B.append(bead)
            beads.append(bead)
        for i, bead in enumerate(beads):
            bead.N = beads[i + 1] if i + 1 < len(beads) else beads[back_to]
            bead.V = beads[i - 1]
        t.F = beads[0]
        return t

    threads = [(("Pages 1, 3, 2", [0, 2, 1], 0)), ("Looped", [0, 1, 2], 1)]
    pdf.Root.Threads = pikepdf.Array([thread(*spec) for spec in threads])
    pdf.save(os.path.join(folder, "threads.pdf"))
    for n, (_, order, _) in enumerate(threads):
        with open(os.path.join(folder, "thread%d.txt" % n), "w", encoding="utf-8") as out:
            for page in order:
                out.write("\n\n".join(pages[page]) + "\n\n")


def check(expected_path, output_path):
    with open(expected_path, encoding="utf-8") as f:
        expected = layout_oracle.order_words(f.read())
    with open(output_path, encoding="utf-8") as f:
        ours = layout_oracle.order_words(f.read())
    agreement = layout_oracle.matched(ours, expected) / max(len(ours), len(expected), 1)
    if agreement < TARGET:
        print("%s: sequence agreement %.4f below %.2f (%d words written, %d expected)"
              % (os.path.basename(output_path), agreement, TARGET, len(ours), len(expected)))
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) != 2:
        sys.exit(__doc__)
    make(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
