#!/usr/bin/python3
"""Fixtures and checks of the table tests (quarntool tables, grid):

    table_fixtures.py <folder>
    table_fixtures.py check-tables <output> <folder> <page>
    table_fixtures.py check-grid <output> <folder> <page>

The first form writes into the folder, with one LibreOffice run:
  tables.pdf     four Letter pages, one table each (Liberation Serif 12,
                 every cell one line):
                   0  ruled: fully ruled, 5 rows x 4 columns, the first row's
                      first cell spanning 3 columns; a heading line above it,
                      outside the table;
                   1  lines: 5 x 3, ruled only by horizontal lines;
                   2  tabs: 8 x 3, no rules, columns set with tab stops
                      (paragraphs, not a table);
                   3  empty: fully ruled, 3 x 3, the middle cell empty
  tables-boxed.pdf  the same with an "Orlec Table Box" link annotation
                 around each table (the form the reader takes, End 1)
  tables.json    per page: the table's name, the box (page space: left
                 bottom right top), whether its columns come from rules (not
                 on the page ruled only across: its columns come from the
                 gaps) and its rows, each a list of [text, column span]
  tables.box     per page one line: <page> <left> <bottom> <right> <top>

check-tables reads `quarntool tables` output of a page: exactly one table with
the source's rows and columns; each row's cells in order, a spanning cell as
"span=<n>x1" followed by n - 1 "colspan-placeholder" cells, every other cell
"span=1x1"; each cell's text (white space runs read as one space) equal to
the source cell's. check-grid reads `quarntool grid` output of the tabs page:
every source row is one non-blank line, in order, with its cells in order,
and each column starts at the same character position on every row (within
one character either way). Both print what is wrong and exit 1, or exit 0.
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

TABLE_NS = 'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
# Around the words of a table (and around a ruled table's outer rules).
PAD = 10.0
LEFT_MARGIN = 72.0
COLUMN_IN = 1.5
HEADING = "Tallies gathered along the coast"

# (name, rows, rule kind, columns come from rules). A row is a list of
# (text, column span).
TABLES = [
    ("ruled", [[("Harbour Figures", 3), ("Notes", 1)],
               [("Port", 1), ("Boats", 1), ("Crates", 1), ("Remarks", 1)],
               [("Northgate", 1), ("14", 1), ("230", 1), ("Calm", 1)],
               [("Saltmarsh", 1), ("9", 1), ("118", 1), ("Windy", 1)],
               [("Eastwick", 1), ("21", 1), ("402", 1), ("Busy", 1)]], "full", True),
    ("lines", [[("Fruit", 1), ("Origin", 1), ("Price", 1)],
               [("Apricot", 1), ("Valencia", 1), ("3.20", 1)],
               [("Damson", 1), ("Kent", 1), ("1.75", 1)],
               [("Quince", 1), ("Anatolia", 1), ("4.10", 1)],
               [("Medlar", 1), ("Normandy", 1), ("2.60", 1)]], "horizontal", False),
    ("tabs", [[(t, 1) for t in row] for row in [
        ("Station", "Depth", "Seabed"),
        ("Lighthouse Point", "12 metres", "Sandy"),
        ("Gull Rock", "7 metres", "Shingle"),
        ("Kelp Narrows", "19 metres", "Rocky ledges"),
        ("Otter Cove", "4 metres", "Mud"),
        ("Seal Bank", "23 metres", "Gravel"),
        ("Heron Reach", "15 metres", "Sandy mud"),
        ("Cormorant Deep", "31 metres", "Boulders")]], "tabs", False),
    ("empty", [[("Day", 1), ("Morning", 1), ("Evening", 1)],
               [("Monday", 1), ("", 1), ("Rowing", 1)],
               [("Tuesday", 1), ("Sailing", 1), ("Fishing", 1)]], "full", True),
]
TAB_STOPS_IN = (2.25, 4.5)


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def styles():
    border = "0.5pt solid #000000"
    tables = []
    for index, (name, rows, rules, _) in enumerate(TABLES):
        columns = sum(span for _, span in rows[0])
        tables.append('<style:style style:name="T%s" style:family="table"><style:table-properties '
                      'style:width="%.2fin" table:align="left" fo:margin-left="0in"%s/></style:style>'
                      % (name, columns * COLUMN_IN, ' fo:break-before="page"' if index else ""))
    return "\n".join(tables + [
        '<style:style style:name="Heading" style:family="paragraph">'
        '<style:paragraph-properties fo:margin-bottom="0.5in"/></style:style>',
        '<style:style style:name="Col" style:family="table-column">'
        '<style:table-column-properties style:column-width="%.2fin"/></style:style>' % COLUMN_IN,
        '<style:style style:name="Full" style:family="table-cell"><style:table-cell-properties '
        'fo:padding="0.05in" fo:border="%s"/></style:style>' % border,
        '<style:style style:name="Horizontal" style:family="table-cell"><style:table-cell-properties '
        'fo:padding="0.05in" fo:border-top="%s" fo:border-bottom="%s" fo:border-left="none" '
        'fo:border-right="none"/></style:style>' % (border, border),
        '<style:style style:name="Tabs" style:family="paragraph"><style:paragraph-properties>'
        '<style:tab-stops>%s</style:tab-stops></style:paragraph-properties></style:style>'
        % "".join('<style:tab-stop style:position="%.2fin"/>' % p for p in TAB_STOPS_IN),
        '<style:style style:name="TabsBreak" style:family="paragraph"><style:paragraph-properties '
        'fo:break-before="page"><style:tab-stops>%s</style:tab-stops></style:paragraph-properties></style:style>'
        % "".join('<style:tab-stop style:position="%.2fin"/>' % p for p in TAB_STOPS_IN),
    ])


def table(name, rows, rules):
    columns = sum(span for _, span in rows[0])
    cell_style = "Full" if rules == "full" else "Horizontal"
    out = ['<table:table table:name="%s" table:style-name="T%s">' % (name, name),
           '<table:table-column table:style-name="Col" table:number-columns-repeated="%d"/>' % columns]
    for row in rows:
        out.append("<table:table-row>")
        for text, span in row:
            spanned = ' table:number-columns-spanned="%d"' % span if span > 1 else ""
            out.append('<table:table-cell table:style-name="%s" office:value-type="string"%s><text:p>%s</text:p>'
                       "</table:table-cell>" % (cell_style, spanned, esc(text)))
            out += ["<table:covered-table-cell/>"] * (span - 1)
        out.append("</table:table-row>")
    out.append("</table:table>")
    return "\n".join(out)


def body():
    parts = ['<text:p text:style-name="Heading">%s</text:p>' % esc(HEADING)]
    for index, (name, rows, rules, _) in enumerate(TABLES):
        if rules == "tabs":
            for i, row in enumerate(rows):
                parts.append('<text:p text:style-name="%s">%s</text:p>' % (
                    "TabsBreak" if i == 0 else "Tabs", "<text:tab/>".join(esc(t) for t, _ in row)))
        else:
            parts.append(table(name, rows, rules))
    return "\n".join(parts)


WORD = re.compile(r'<page width="([0-9.]+)" height="([0-9.]+)">|'
                  r'<word xMin="([-0-9.e]+)" yMin="([-0-9.e]+)" xMax="([-0-9.e]+)" yMax="([-0-9.e]+)">(.*?)</word>')


def word_boxes(pdf):
    """Per page: (height, [(text, left, top-from-top, right, bottom-from-top)])."""
    listing = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True,
                             text=True).stdout
    pages = []
    for m in WORD.finditer(listing):
        if m.group(1):
            pages.append((float(m.group(2)), []))
        else:
            pages[-1][1].append((m.group(7), float(m.group(3)), float(m.group(4)), float(m.group(5)),
                                 float(m.group(6))))
    return pages


def boxes(pdf):
    """Each page's table box in page space: the table's words with PAD around
    them; a ruled table's sides at its known column edges, PAD outside."""
    heading = set(HEADING.split())
    pages = word_boxes(pdf)
    if len(pages) != len(TABLES):
        sys.exit("table_fixtures.py: tables.pdf has %d pages, not %d" % (len(pages), len(TABLES)))
    out = []
    for (height, words), (name, rows, rules, _) in zip(pages, TABLES):
        mine = [w for w in words if w[0] not in heading]
        expected = sum(len(t.split()) for row in rows for t, _ in row)
        if len(mine) != expected:
            sys.exit("table_fixtures.py: page %s has %d table words, not %d" % (name, len(mine), expected))
        left = min(w[1] for w in mine) - PAD
        right = max(w[3] for w in mine) + PAD
        if rules != "tabs":
            columns = sum(span for _, span in rows[0])
            left, right = LEFT_MARGIN - PAD, LEFT_MARGIN + columns * COLUMN_IN * 72 + PAD
        top = height - min(w[2] for w in mine) + PAD
        bottom = height - max(w[4] for w in mine) - PAD
        out.append([round(left, 2), round(bottom, 2), round(right, 2), round(top, 2)])
    return out


def annotate(source, target, page_boxes):
    import pikepdf
    from pikepdf import Array, Dictionary, Name
    with pikepdf.open(source) as pdf:
        for page, box in zip(pdf.pages, page_boxes):
            action = Dictionary(S=Name("/Orlec Table Box"), End=1)
            link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array(box),
                                                Border=Array([0, 0, 0]), A=action))
            page.obj[Name.Annots] = Array([link])
        pdf.save(target)


def generate(folder):
    if not shutil.which("pdftotext"):
        sys.exit("table_fixtures.py: pdftotext is not installed")
    import libreoffice_fixtures
    document = libreoffice_fixtures.fodt(body(), styles()).replace("xmlns:office=", TABLE_NS + " xmlns:office=", 1)
    libreoffice_fixtures.convert(folder, [("tables", document)], "table_fixtures.py")
    pdf = os.path.join(folder, "tables.pdf")
    page_boxes = boxes(pdf)
    annotate(pdf, os.path.join(folder, "tables-boxed.pdf"), page_boxes)
    expected = [{"name": name, "box": box, "ruled": ruled, "rows": [[[t, s] for t, s in row] for row in rows]}
                for (name, rows, _, ruled), box in zip(TABLES, page_boxes)]
    with open(os.path.join(folder, "tables.json"), "w", encoding="utf-8") as out:
        json.dump(expected, out, indent=1)
    with open(os.path.join(folder, "tables.box"), "w", encoding="utf-8") as out:
        for index, box in enumerate(page_boxes):
            out.write("%d %s\n" % (index, " ".join("%.2f" % v for v in box)))


def expected_page(folder, page):
    with open(os.path.join(folder, "tables.json"), encoding="utf-8") as f:
        return json.load(f)[page]


def spaced(text):
    return " ".join(text.split())


NUM = r"(-?[0-9.]+(?:e[-+]?[0-9]+)?)"
TABLE_LINE = re.compile(r"^table (\S+) rows=(\d+) cols=(\d+) ruled=([01])(?: %s %s %s %s)?$" % (NUM, NUM, NUM, NUM))
CELL_LINE = re.compile(r'^cell (\d+) (?:span=(\d+)x(\d+)(?: %s %s %s %s)? "(.*)"|(covered|colspan-placeholder))$'
                       % (NUM, NUM, NUM, NUM))


def read_tables(text):
    """[{rows, cols, ruled, cells: [[(kind, colSpan, rowSpan, text)]]}], dropped, faults."""
    tables, faults, dropped = [], [], None
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        m = TABLE_LINE.match(line)
        if m:
            tables.append({"rows": int(m.group(2)), "cols": int(m.group(3)), "ruled": int(m.group(4)), "cells": []})
            continue
        if re.match(r"^row \d+$", line) and tables:
            tables[-1]["cells"].append([])
            continue
        m = CELL_LINE.match(line)
        if m and tables and tables[-1]["cells"]:
            if m.group(9):
                tables[-1]["cells"][-1].append((m.group(9), 0, 0, ""))
            else:
                tables[-1]["cells"][-1].append(("cell", int(m.group(2)), int(m.group(3)), m.group(8)))
            continue
        m = re.match(r"^dropped=(\d+)$", line)
        if m:
            dropped = int(m.group(1))
            continue
        faults.append("line %d is not of the output's form: %s" % (number, line))
    if dropped is None:
        faults.append("no dropped=<n> line")
    return tables, dropped, faults


def check_tables(path, folder, page):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    want = expected_page(folder, page)
    tables, dropped, faults = read_tables(text)
    rows = want["rows"]
    columns = sum(span for _, span in rows[0])
    if len(tables) != 1:
        faults.append("%d tables, not 1" % len(tables))
    for found in tables[:1]:
        if (found["rows"], found["cols"]) != (len(rows), columns):
            faults.append("rows=%d cols=%d, not rows=%d cols=%d" % (found["rows"], found["cols"], len(rows), columns))
        if want["ruled"] is not None and found["ruled"] != int(want["ruled"]):
            faults.append("ruled=%d, not %d" % (found["ruled"], int(want["ruled"])))
        if len(found["cells"]) != len(rows):
            faults.append("%d row lines, not %d" % (len(found["cells"]), len(rows)))
        for r, (source, cells) in enumerate(zip(rows, found["cells"])):
            expect = []
            for cell_text, span in source:
                expect.append(("cell", span, 1, spaced(cell_text)))
                expect += [("colspan-placeholder", 0, 0, "")] * (span - 1)
            got = [(kind, cs, rs, spaced(t)) for kind, cs, rs, t in cells]
            if got != expect:
                faults.append("row %d: %s\n  source: %s" % (r, got, expect))
    if faults:
        print("%s (page %d):\n%s\n--- output:\n%s" % (want["name"], page, "\n".join(faults), text))
        return 1
    return 0


def check_grid(path, folder, page):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    want = expected_page(folder, page)
    rows = [[t for t, _ in row] for row in want["rows"]]
    lines = [line for line in text.replace("\f", "\n").split("\n") if line.strip()]
    faults = []
    if len(lines) != len(rows):
        faults.append("%d non-blank lines, not one for each of the %d rows" % (len(lines), len(rows)))
    starts = [[] for _ in rows[0]]
    for r, (cells, line) in enumerate(zip(rows, lines)):
        at = 0
        for c, cell in enumerate(cells):
            found = line.find(cell, at)
            if found < 0 or (found > 0 and line[found - 1] != " "):
                faults.append("row %d: %r not found after character %d of %r" % (r, cell, at, line))
                break
            starts[c].append(found)
            at = found + len(cell)
        else:
            if line[at:].strip():
                faults.append("row %d: %r after its last cell" % (r, line[at:]))
    for c, positions in enumerate(starts):
        if positions and max(positions) - min(positions) > 2:
            faults.append("column %d starts at characters %s" % (c, positions))
    if faults:
        print("%s (page %d):\n%s\n--- output:\n%s" % (want["name"], page, "\n".join(faults), text))
        return 1
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] in ("check-tables", "check-grid"):
        check = check_tables if argv[1] == "check-tables" else check_grid
        return check(argv[2], argv[3], int(argv[4]))
    if len(argv) == 2:
        generate(argv[1])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
