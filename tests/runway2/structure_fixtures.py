#!/usr/bin/python3
"""Writes LibreOffice pages whose paragraphs and stories are known, for the
page-structure tests:

    structure_fixtures.py <folder> [<name>...]

For each fixture (all of them when no name is given) <name>.pdf and
<name>.txt. The paragraph fixtures' .txt holds the source's paragraphs, one a
line, in reading order (soft hyphens left out); article.txt holds "<role>
<text>" lines naming the words that begin each part of the article; hebrew.txt
holds the paragraphs in logical order.

  indents    justified body text, each paragraph's first line indented
  blocks     block paragraphs, no indent, space after each
  lists      a bulleted and a numbered list between paragraphs
  runin      paragraphs opening with a bold run-in heading
  footnotes  body paragraphs with two footnotes at the foot of the page
  dialogue   quoted dialogue, a speaker's turn a paragraph, no indents
  hyphens    justified text broken at soft hyphens
  columns2   a section of two columns, a column break before the second
  columns3   a section of three columns
  article    a headline over three columns, a byline, a pull quote in
             quotation marks between paragraphs of the middle column, a
             picture with a caption below it (narrower than the picture), a
             second short story: a centred headline over two columns
  hebrew     two right-to-left paragraphs of DejaVu Sans, each with a Latin
             name and a number in parentheses

LibreOffice runs once for every fixture, with a profile of its own in the
folder.
"""
import base64
import os
import struct
import sys
import zlib

from libreoffice_fixtures import convert, fodt

folder = sys.argv[1]
wanted = sys.argv[2:]
SHY = "\u00ad"

def para_style(name, extra="", text=""):
    return ('<style:style style:name="%s" style:family="paragraph"><style:paragraph-properties %s/>'
            '<style:text-properties %s/></style:style>' % (name, extra, text))


BOLD = '<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def p(style, text):
    return '<text:p text:style-name="%s">%s</text:p>' % (style, esc(text))


def write_paragraphs(name, paragraphs):
    with open(os.path.join(folder, name + ".txt"), "w", encoding="utf-8") as out:
        for text in paragraphs:
            out.write(text.replace(SHY, "") + "\n")


# Paragraph texts: plain sentences with little repetition, so that words of
# the output find their place in the source.
BODY = [
    "The river town wakes slowly in winter, when fog lies over the water and the first boats wait "
    "at the landing for their crews. Shopkeepers sweep the pavements, a baker carries trays of warm "
    "loaves across the square, and the church bell marks each quarter hour for anyone still listening.",
    "Most visitors arrive by the narrow road from the hills, which bends sharply above the old mill "
    "before it drops into the valley. From that corner the whole town can be seen at once: red roofs, "
    "a grey bridge, orchards along both banks and the long line of poplars beside the canal.",
    "In spring the market grows until it fills every street near the harbour. Farmers bring cheese, "
    "honey, early vegetables and flowers; fishermen sell their catch straight from crates of ice; "
    "children run between the stalls with paper kites that never quite leave the ground.",
    "Evenings belong to the musicians. A brass band practises in the school hall on Tuesdays, a choir "
    "meets in the library on Thursdays, and on warm weekends small groups play on the steps of the town "
    "hall until the lamps come on and the last ferry sounds its horn.",
    "Nobody remembers exactly when the festival began. Some say a merchant started it to celebrate a "
    "safe return from a long voyage; others insist it is older than the bridge itself and that the "
    "first lanterns were floated on the river by monks from the abbey upstream.",
    "Whatever its origin, the festival now draws people from across the region, and the hotels are "
    "booked many months ahead. Residents open their gardens, rent spare rooms to strangers, and cook "
    "enormous meals that are shared at long tables set out along the quay.",
]


def indents():
    styles = para_style("Body", 'fo:text-indent="0.35in" fo:text-align="justify"')
    write_paragraphs("indents", BODY)
    return fodt("\n".join(p("Body", t) for t in BODY), styles)


def blocks():
    styles = para_style("Block", 'fo:margin-bottom="0.14in"')
    texts = BODY[:5]
    write_paragraphs("blocks", texts)
    return fodt("\n".join(p("Block", t) for t in texts), styles)


LIST_PROPS = ('<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">'
              '<style:list-level-label-alignment text:label-followed-by="listtab" '
              'text:list-tab-stop-position="0.5in" fo:text-indent="-0.25in" fo:margin-left="0.5in"/>'
              '</style:list-level-properties>')


def lists():
    bullets = ["Fresh bread from the corner bakery every morning",
               "Maps of the walking trails that climb the eastern ridge above the vineyards and the quarry",
               "Tickets for the evening concert",
               "A small guide to the churches, written by a retired teacher who has lived here all his life"]
    numbers = ["Leave the car at the station",
               "Cross the bridge and turn left along the canal path towards the lock keeper's cottage",
               "Follow the painted arrows uphill",
               "Rest at the chapel before the last steep climb to the summit"]
    intro = BODY[0]
    middle = ("Walkers who prefer a route with fewer hills can follow these directions instead, which "
              "keep close to the water for most of the way.")
    closing = BODY[2]
    styles = "\n".join([
        para_style("Body", 'fo:margin-bottom="0.1in"'),
        para_style("Item", 'fo:margin-bottom="0.04in"'),
        '<text:list-style style:name="LB"><text:list-level-style-bullet text:level="1" text:bullet-char="\u2022">'
        + LIST_PROPS + '</text:list-level-style-bullet></text:list-style>',
        '<text:list-style style:name="LN"><text:list-level-style-number text:level="1" style:num-suffix="." '
        'style:num-format="1">' + LIST_PROPS + '</text:list-level-style-number></text:list-style>',
    ])

    def listing(style, items):
        return ('<text:list text:style-name="%s">' % style
                + "".join("<text:list-item>%s</text:list-item>" % p("Item", t) for t in items) + "</text:list>")

    body = "\n".join([p("Body", intro), listing("LB", bullets), p("Body", middle), listing("LN", numbers),
                      p("Body", closing)])
    write_paragraphs("lists", [intro] + bullets + [middle] + numbers + [closing])
    return fodt(body, styles)


def runin():
    heads = [("Methods.", BODY[1]), ("Results.", BODY[3])]
    styles = para_style("Body", 'fo:text-indent="0.35in" fo:text-align="justify"') + BOLD
    parts, texts = [], []
    for i, text in enumerate([BODY[0], None, BODY[2], None, BODY[4]]):
        if text is None:
            head, rest = heads[0] if i == 1 else heads[1]
            parts.append('<text:p text:style-name="Body"><text:span text:style-name="B">%s</text:span> %s</text:p>'
                         % (esc(head), esc(rest)))
            texts.append(head + " " + rest)
        else:
            parts.append(p("Body", text))
            texts.append(text)
    write_paragraphs("runin", texts)
    return fodt("\n".join(parts), styles)


def footnotes():
    notes = ["The abbey records were lost in a flood and only a copy survives in the city archive.",
             "Figures from the tourist office for the last three summers."]
    styles = para_style("Body", 'fo:text-indent="0.35in" fo:text-align="justify"')

    def note(n, text):
        return ('<text:note text:id="n%d" text:note-class="footnote"><text:note-citation>%d</text:note-citation>'
                '<text:note-body><text:p>%s</text:p></text:note-body></text:note>' % (n, n, esc(text)))

    # A note cited at the end of a sentence inside each of two paragraphs.
    first = BODY[4].split(". ", 1)
    second = BODY[5].split(", ", 1)
    body = "\n".join([
        p("Body", BODY[0]),
        '<text:p text:style-name="Body">%s.%s %s</text:p>' % (esc(first[0]), note(1, notes[0]), esc(first[1])),
        '<text:p text:style-name="Body">%s,%s %s</text:p>' % (esc(second[0]), note(2, notes[1]), esc(second[1])),
    ])
    write_paragraphs("footnotes", [BODY[0], BODY[4], BODY[5]] + notes)
    return fodt(body, styles)


DIALOGUE = [
    "\u201cWhere did you leave the boat?\u201d asked the old man, without looking up from his nets.",
    "\u201cBy the willow at the bend,\u201d said Tom. \u201cThe current was too strong to bring it further.\u201d",
    "\u201cThen it will be gone by morning.\u201d",
    "\u201cI tied it twice, with the new rope you bought in the market last week.\u201d",
    "The old man laughed and shook his head slowly.",
    "\u201cNew rope or old, the river takes what it wants. Go and fetch it before the light fails.\u201d",
    "\u201cAll right, I am going now.\u201d",
]


def dialogue():
    styles = para_style("Talk", 'fo:text-align="start"')
    write_paragraphs("dialogue", DIALOGUE)
    return fodt("\n".join(p("Talk", t) for t in DIALOGUE), styles)


def hyphenate(text):
    """Soft hyphens inside every word of nine letters or more."""
    out = []
    for word in text.split(" "):
        letters = sum(c.isalpha() for c in word)
        if letters >= 9 and word.isalpha():
            word = word[:4] + SHY + word[4:-4] + SHY + word[-4:]
        out.append(word)
    return " ".join(out)


HYPHEN_TEXTS = [
    "Extraordinary circumstances occasionally required considerable improvisation from the administrators "
    "responsible for maintaining communication between neighbouring municipalities during particularly "
    "challenging winters, when transportation remained unreliable and correspondence accumulated unanswered.",
    "Nevertheless, experienced representatives demonstrated remarkable determination, establishing temporary "
    "arrangements whereby information travelled successfully through intermediate settlements, frequently "
    "supported by enthusiastic volunteers whose contributions deserved considerably greater recognition.",
    "Historians subsequently interpreted these developments as evidence of extraordinary cooperation among "
    "communities otherwise characterised by longstanding disagreements concerning boundaries, responsibilities "
    "and the distribution of increasingly valuable agricultural resources.",
]


def hyphens():
    styles = para_style("Just", 'fo:text-indent="0.3in" fo:text-align="justify" fo:margin-right="2.2in"')
    texts = [hyphenate(t) for t in HYPHEN_TEXTS]
    write_paragraphs("hyphens", texts)
    return fodt("\n".join(p("Just", t) for t in texts), styles)


def columns(name, count, groups):
    styles = "\n".join([
        '<style:style style:name="Cols" style:family="section"><style:section-properties>'
        '<style:columns fo:column-count="%d" fo:column-gap="0.3in"/></style:section-properties></style:style>' % count,
        para_style("Body", 'fo:text-indent="0.25in" fo:text-align="justify"'),
        para_style("Break", 'fo:text-indent="0.25in" fo:text-align="justify" fo:break-before="column"'),
    ])
    parts, texts = [], []
    for index, group in enumerate(groups):
        for number, text in enumerate(group):
            parts.append(p("Break" if index > 0 and number == 0 else "Body", text))
            texts.append(text)
    write_paragraphs(name, texts)
    body = '<text:section text:style-name="Cols" text:name="Cols">\n%s\n</text:section>' % "\n".join(parts)
    return fodt(body, styles)


def columns2():
    return columns("columns2", 2, [BODY[0:3], BODY[3:6]])


def columns3():
    return columns("columns3", 3, [BODY[0:2], BODY[2:4], BODY[4:6]])


def png(width, height):
    """A grey picture with a darker band, as PNG bytes."""
    rows = b"".join(b"\0" + bytes((60 if height // 3 < y < 2 * height // 3 else 170) for _ in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


ARTICLE_HEADLINE = "Harbour Festival Draws Record Crowds"
ARTICLE_BYLINE = "By Anna Marlow"
ARTICLE_QUOTE = "\u201cWe have never seen so many lanterns on the water in one night.\u201d"
ARTICLE_CAPTION = "Lanterns drift past the old bridge as the crowd watches from the quay."
SECOND_HEADLINE = "Library Opens New Reading Room"
SECOND_BODY = ["The town library opened its new reading room on Monday, with long oak tables, reading lamps "
               "and a window seat that looks over the canal. The room will stay open until nine on weekdays.",
               "Volunteers have catalogued more than two thousand donated books for the new shelves, and a "
               "children's corner with cushions and picture books will follow in the spring."]


def article():
    styles = "\n".join([
        '<style:style style:name="Cols" style:family="section"><style:section-properties>'
        '<style:columns fo:column-count="3" fo:column-gap="0.25in"/></style:section-properties></style:style>',
        para_style("Head", 'fo:margin-bottom="0.08in"',
                   'style:font-name="Liberation Sans" fo:font-size="26pt" fo:font-weight="bold"'),
        para_style("Byline", 'fo:margin-bottom="0.12in"', 'fo:font-size="10pt" fo:font-weight="bold"'),
        para_style("Body", 'fo:text-indent="0.2in" fo:text-align="justify"', 'fo:font-size="10pt"'),
        para_style("Break", 'fo:text-indent="0.2in" fo:text-align="justify" fo:break-before="column"',
                   'fo:font-size="10pt"'),
        para_style("Quote", 'fo:text-align="center" fo:margin-top="0.12in" fo:margin-bottom="0.12in"',
                   'fo:font-size="15pt" fo:font-style="italic"'),
        para_style("Picture", 'fo:text-align="center" fo:margin-top="0.25in"'),
        para_style("Caption", 'fo:text-align="center" fo:margin-bottom="0.3in"',
                   'style:font-name="Liberation Sans" fo:font-size="8pt" fo:font-style="italic"'),
        '<style:style style:name="Cols2" style:family="section"><style:section-properties>'
        '<style:columns fo:column-count="2" fo:column-gap="0.25in"/></style:section-properties></style:style>',
        para_style("Head2", 'fo:text-align="center" fo:margin-bottom="0.08in"',
                   'style:font-name="Liberation Sans" fo:font-size="18pt" fo:font-weight="bold"'),
        para_style("Body2", 'fo:text-indent="0.2in" fo:text-align="justify"', 'fo:font-size="10pt"'),
        para_style("Break2", 'fo:text-indent="0.2in" fo:text-align="justify" fo:break-before="column"',
                   'fo:font-size="10pt"'),
        '<style:style style:name="Frame" style:family="graphic"><style:graphic-properties '
        'style:wrap="none" style:vertical-pos="top" style:horizontal-pos="center"/></style:style>',
    ])
    columns_text = [[BODY[0], BODY[1]], [BODY[2], "QUOTE", BODY[3]], [BODY[4], BODY[5]]]
    parts = [p("Head", ARTICLE_HEADLINE), p("Byline", ARTICLE_BYLINE)]
    section = []
    for index, group in enumerate(columns_text):
        for number, text in enumerate(group):
            if text == "QUOTE":
                section.append(p("Quote", ARTICLE_QUOTE))
            else:
                section.append(p("Break" if index > 0 and number == 0 else "Body", text))
    parts.append('<text:section text:style-name="Cols" text:name="Cols">\n%s\n</text:section>' % "\n".join(section))
    image = base64.b64encode(png(240, 120)).decode("ascii")
    parts.append('<text:p text:style-name="Picture"><draw:frame draw:style-name="Frame" draw:name="Picture" '
                 'text:anchor-type="as-char" svg:width="3.8in" svg:height="1.6in"><draw:image>'
                 '<office:binary-data>%s</office:binary-data></draw:image></draw:frame></text:p>' % image)
    parts.append(p("Caption", ARTICLE_CAPTION))
    parts.append(p("Head2", SECOND_HEADLINE))
    parts.append('<text:section text:style-name="Cols2" text:name="Cols2">\n%s\n%s\n</text:section>'
                 % (p("Body2", SECOND_BODY[0]), p("Break2", SECOND_BODY[1])))
    with open(os.path.join(folder, "article.txt"), "w", encoding="utf-8") as out:
        out.write("headline %s\n" % ARTICLE_HEADLINE)
        out.write("byline %s\n" % ARTICLE_BYLINE)
        for index, group in enumerate(columns_text):
            out.write("column%d %s\n" % (index + 1, group[0]))
        out.write("quote %s\n" % ARTICLE_QUOTE)
        out.write("caption %s\n" % ARTICLE_CAPTION)
        out.write("headline2 %s\n" % SECOND_HEADLINE)
        out.write("body2 %s\n" % SECOND_BODY[0])
    return fodt("\n".join(parts), styles)


HEBREW = [
    "\u05d4\u05e1\u05e4\u05e8 \u05d4\u05d7\u05d3\u05e9 \u05e9\u05dc John Smith \u05d9\u05e6\u05d0 "
    "\u05dc\u05d0\u05d5\u05e8 \u05d4\u05e9\u05e0\u05d4 (2024) \u05d5\u05d4\u05d5\u05d0 \u05d6\u05db\u05d4 "
    "\u05dc\u05d1\u05d9\u05e7\u05d5\u05e8\u05d5\u05ea \u05d8\u05d5\u05d1\u05d5\u05ea \u05de\u05d0\u05d5\u05d3 "
    "\u05d1\u05e2\u05d9\u05ea\u05d5\u05e0\u05d9\u05dd \u05e9\u05dc \u05d4\u05e2\u05d9\u05e8.",
    "\u05d0\u05e0\u05d7\u05e0\u05d5 \u05e0\u05e4\u05d2\u05e9\u05e0\u05d5 \u05e2\u05dd Maria Lopez "
    "\u05d1\u05e1\u05e4\u05e8\u05d9\u05d9\u05d4 \u05d4\u05d2\u05d3\u05d5\u05dc\u05d4 (12) "
    "\u05d5\u05d3\u05d9\u05d1\u05e8\u05e0\u05d5 \u05e2\u05dc \u05d4\u05e2\u05d1\u05d5\u05d3\u05d4 "
    "\u05d4\u05d7\u05d3\u05e9\u05d4 \u05d1\u05de\u05e9\u05da \u05db\u05dc \u05d4\u05e2\u05e8\u05d1.",
]


def hebrew():
    styles = para_style("RTL", 'style:writing-mode="rl-tb" fo:text-align="start" fo:margin-bottom="0.15in"')
    text = ('style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" fo:font-size="12pt" '
            'style:font-size-complex="12pt" fo:hyphenate="false" fo:language="en" fo:country="US" '
            'style:language-complex="he" style:country-complex="IL"')
    write_paragraphs("hebrew", HEBREW)
    return fodt("\n".join(p("RTL", t) for t in HEBREW), styles, text)


FIXTURES = {"indents": indents, "blocks": blocks, "lists": lists, "runin": runin, "footnotes": footnotes,
            "dialogue": dialogue, "hyphens": hyphens, "columns2": columns2, "columns3": columns3,
            "article": article, "hebrew": hebrew}


def main():
    names = wanted or list(FIXTURES)
    for name in names:
        if name not in FIXTURES:
            sys.exit("structure_fixtures.py: no fixture " + name)
    convert(folder, [(name, FIXTURES[name]()) for name in names], "structure_fixtures.py")


if __name__ == "__main__":
    main()
