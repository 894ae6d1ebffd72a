#!/usr/bin/python3
"""The report fixture of the automatic-bookmark tests:

    autobookmarks_fixtures.py <folder>

writes into the folder, with one LibreOffice run:
  report.pdf   three Letter pages, each a chapter: a Heading 1 title
               (Liberation Sans Bold 18), then two sections, each a
               Heading 2 title (Liberation Sans Bold 14) over two paragraphs
               of body text (Liberation Serif 12); a running header in the
               Heading 2 font stands at the top of every page. The file has
               no outline of its own.
  report.json  the expected outline: [depth, title, page] a heading in
               reading order (depth 0 a Heading 1, 1 a Heading 2 under it,
               page 0-based), and "header": the running header's text.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import libreoffice_fixtures as lo  # noqa: E402

HEADER = "Harbour Survey Annual Report"
CHAPTERS = [
    ("Northgate Harbour", ["Moorings and Berths", "Catch Records"]),
    ("Saltmarsh Estuary", ["Tidal Channels", "Wading Birds"]),
    ("Eastwick Quay", ["Cargo Handling", "Harbour Lights"]),
]
SENTENCES = [
    "The survey team walked the shore at low water and counted every mooring still in use.",
    "Most of the older posts have been replaced with steel piles driven deep into the clay.",
    "Fishermen reported a calmer season than the year before, with fewer days lost to gales.",
    "The harbour master keeps a ledger of arrivals that goes back more than forty years.",
    "Silt continues to gather along the northern wall and will need dredging before spring.",
    "Visitors arrive in growing numbers during the summer months and fill the small cafes.",
]

STYLES = """
<style:style style:name="H1" style:family="paragraph">
<style:paragraph-properties fo:margin-top="0in" fo:margin-bottom="0.2in"/>
<style:text-properties style:font-name="Liberation Sans" fo:font-size="18pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="H1Break" style:family="paragraph" style:parent-style-name="H1">
<style:paragraph-properties fo:break-before="page" fo:margin-top="0in" fo:margin-bottom="0.2in"/>
<style:text-properties style:font-name="Liberation Sans" fo:font-size="18pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="H2" style:family="paragraph">
<style:paragraph-properties fo:margin-top="0.15in" fo:margin-bottom="0.1in"/>
<style:text-properties style:font-name="Liberation Sans" fo:font-size="14pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="Body" style:family="paragraph">
<style:paragraph-properties fo:margin-bottom="0.1in" fo:text-align="justify"/>
</style:style>
<style:style style:name="RunHead" style:family="paragraph">
<style:text-properties style:font-name="Liberation Sans" fo:font-size="14pt" fo:font-weight="bold"/>
</style:style>
"""

MASTER = ('<style:master-page style:name="Standard" style:page-layout-name="Page">'
          '<style:header><text:p text:style-name="RunHead">%s</text:p></style:header>'
          '</style:master-page>' % HEADER)


def body(seed):
    return " ".join(SENTENCES[(seed + k) % len(SENTENCES)] for k in range(4))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    parts = []
    expected = []
    seed = 0
    for page, (title, sections) in enumerate(CHAPTERS):
        parts.append('<text:p text:style-name="%s">%s</text:p>' % ("H1Break" if page else "H1", title))
        expected.append([0, title, page])
        for section in sections:
            parts.append('<text:p text:style-name="H2">%s</text:p>' % section)
            expected.append([1, section, page])
            for _ in range(2):
                parts.append('<text:p text:style-name="Body">%s</text:p>' % body(seed))
                seed += 1
    document = lo.fodt("\n".join(parts), STYLES)
    plain = '<style:master-page style:name="Standard" style:page-layout-name="Page"/>'
    if plain not in document:
        sys.exit("autobookmarks_fixtures.py: the page template changed")
    document = document.replace(plain, MASTER)
    lo.convert(folder, [("report", document)], "autobookmarks_fixtures.py")

    # The report starts without an outline, whatever the export chose.
    import pikepdf
    path = os.path.join(folder, "report.pdf")
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        if "/Outlines" in pdf.Root:
            del pdf.Root.Outlines
        if len(pdf.pages) != len(CHAPTERS):
            sys.exit("autobookmarks_fixtures.py: report.pdf has %d pages" % len(pdf.pages))
        pdf.save(path)
    with open(os.path.join(folder, "report.json"), "w", encoding="utf-8") as out:
        json.dump({"outline": expected, "header": HEADER}, out, indent=1)


if __name__ == "__main__":
    main()
