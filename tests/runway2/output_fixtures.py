#!/usr/bin/python3
"""Fixtures and checks of the output tests (quarntool convert):

    output_fixtures.py <folder>
    output_fixtures.py check-html <output.html> <formatting.json>
    output_fixtures.py check-breaks <output.txt> <dehyphen.json> joined|kept

The first form writes into the folder, with one LibreOffice run:
  formatting.pdf/.json  body text in Liberation Serif 12 with a bold, an italic,
                 a bold italic, a superscript, a subscript and a red word, then
                 10, 14 and 24 point lines in Liberation Serif, Sans and Mono;
                 the .json lists every word with the markup tags it must lie
                 in (span.serif, span.sans, tt, b, i, sup, sub, small, big,
                 span.color:<rrggbb>)
  dehyphen.pdf/.lst/.json  a narrow justified column of long words broken at
                 soft hyphens and of compounds with real hyphens; the .lst is
                 the word list (every joined word, both halves of every
                 compound, the short words), the .json the line ends the page
                 really has (found with pdftotext -raw): "joined" pairs
                 (fragment, next) that must be joined, "compounds" that keep
                 their hyphen
  blocks, indents, article  the page-structure fixtures (.pdf and .txt, as
                 structure_fixtures.py writes them)
  titled.pdf, report.pdf  formatting.pdf titled "../x" and "Report"
  css.cfg        a text style with a CSS STYLE section whose file is
                 "[TITLE].css"

check-html parses the HTML with html.parser: every tag closes in the order
opened, every source word comes once, each in exactly its tags. check-breaks
finds each line end of the .json in the text: joined (with "joined", hyphens
kept for the compounds) or every one kept. Both print what is wrong and exit 1,
or exit 0.
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SHY = "\u00ad"
FORMAT_TAGS = {"b", "i", "tt", "sup", "sub", "small", "big"}
VOID_TAGS = {"meta", "br", "hr", "img", "link"}


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def span(style, text):
    return '<text:span text:style-name="%s">%s</text:span>' % (style, esc(text))


def text_style(name, props):
    return '<style:style style:name="%s" style:family="text"><style:text-properties %s/></style:style>' % (name, props)


def para_style(name, extra="", text=""):
    return ('<style:style style:name="%s" style:family="paragraph"><style:paragraph-properties %s/>'
            '<style:text-properties %s/></style:style>' % (name, extra, text))


# Body words: distinct, so that each has one place in the output; the last
# one holds what the HTML style's output map must escape.
BODY = ("Morning light settled over quiet harbours while patient fishermen mended nets beside weathered "
        "boats and gulls circled above copper roofs near ancient warehouses full of rope timber canvas "
        "barrels spices lanterns ledgers with forgotten maps Less<b>More").split()
FORMATTED = [("Boldface", "B", {"b"}), ("Slanted", "I", {"i"}), ("Heavyslant", "BI", {"b", "i"}),
             ("Raised", "Sup", {"sup", "small"}), ("Lowered", "Sub", {"sub", "small"}),
             ("Crimson", "Red", {"span.color:ff0000"})]
FILLER = "walnut meadow pebble thistle willow orchard".split()
FAMILIES = [("Liberation Serif", "span.serif", "Serif"), ("Liberation Sans", "span.sans", "Sans"),
            ("Liberation Mono", "tt", "Mono")]
# Sizes and the band markup they get with three bands, body text normal.
SIZES = [(10, {"small"}), (14, set()), (24, {"big"})]
SIZE_WORDS = {10: ["Acorn", "Birch", "Cedar"], 14: ["Dahlia", "Elder", "Fennel"], 24: ["Ginkgo", "Hazel", "Iris"]}


def formatting(folder):
    styles = [text_style("B", 'fo:font-weight="bold"'), text_style("I", 'fo:font-style="italic"'),
              text_style("BI", 'fo:font-weight="bold" fo:font-style="italic"'),
              text_style("Sup", 'style:text-position="33% 100%" fo:font-size="10pt"'),
              text_style("Sub", 'style:text-position="-33% 100%" fo:font-size="10pt"'),
              text_style("Red", 'fo:color="#ff0000"'), para_style("Body", 'fo:margin-bottom="0.1in"')]
    expected = [{"word": w, "tags": ["span.serif"]} for w in BODY]
    pieces = []
    for (word, style, tags), filler in zip(FORMATTED, FILLER):
        pieces.append(span(style, word))
        pieces.append(filler)
        expected.append({"word": word, "tags": sorted(tags | {"span.serif"})})
        expected.append({"word": filler, "tags": ["span.serif"]})
    paragraphs = ['<text:p text:style-name="Body">%s</text:p>' % esc(" ".join(BODY)),
                  '<text:p text:style-name="Body">%s</text:p>' % " ".join(pieces)]
    for size, band in SIZES:
        for index, (font, tag, name) in enumerate(FAMILIES):
            style = "F%s%d" % (name, size)
            styles.append(para_style(style, 'fo:margin-bottom="0.1in"',
                                     'style:font-name="%s" fo:font-size="%dpt"' % (font, size)))
            words = [name + "word%d" % size, SIZE_WORDS[size][index]]
            paragraphs.append('<text:p text:style-name="%s">%s</text:p>' % (style, " ".join(words)))
            expected += [{"word": w, "tags": sorted(band | {tag})} for w in words]
    with open(os.path.join(folder, "formatting.json"), "w", encoding="utf-8") as out:
        json.dump(expected, out, indent=1)
    return "\n".join(paragraphs), "\n".join(styles)


# Words joined at a soft hyphen (fragment, rest) and compounds whose halves
# are words but whose join is none.
SOFT = [("consid", "erable"), ("admin", "istrators"), ("commu", "nication"), ("neigh", "bouring"),
        ("partic", "ularly"), ("trans", "portation"), ("repre", "sentatives"), ("deter", "mination"),
        ("estab", "lishing"), ("arrange", "ments"), ("infor", "mation"), ("inter", "mediate"),
        ("settle", "ments"), ("fre", "quently"), ("enthusi", "astic"), ("contri", "butions"),
        ("recog", "nition"), ("subse", "quently"), ("develop", "ments"), ("cooper", "ation")]
COMPOUNDS = [("harbour", "master"), ("market", "garden"), ("river", "bank"), ("copper", "kettle"),
             ("winter", "lantern"), ("garden", "border"), ("silver", "beacon"), ("timber", "market"),
             ("canvas", "window"), ("pepper", "basket")]
SHORT = "the of and a to in by for with on at".split()
NARROW_MARGIN = "5in"


def dehyphen(folder):
    # Long words and compounds in turn, a short word after every other one,
    # so that the narrow column breaks many lines inside them.
    words = []
    for index in range(max(len(SOFT), len(COMPOUNDS))):
        if index < len(SOFT):
            words.append(SOFT[index][0] + SHY + SOFT[index][1])
        if index < len(COMPOUNDS):
            words += [COMPOUNDS[index][0] + "-" + COMPOUNDS[index][1], SHORT[index % len(SHORT)]]
    styles = para_style("Narrow", 'fo:text-align="justify" fo:margin-right="%s"' % NARROW_MARGIN)
    from wordlist_fixtures import write_word_list
    listed = set(SHORT) | {a + b for a, b in SOFT} | {w for pair in COMPOUNDS for w in pair}
    write_word_list(os.path.join(folder, "dehyphen.lst"), listed)
    return '<text:p text:style-name="Narrow">%s</text:p>' % esc(" ".join(words)), styles


def line_breaks(folder):
    """The hyphenated line ends of dehyphen.pdf as pdftotext -raw reads them."""
    text = subprocess.run(["pdftotext", "-raw", os.path.join(folder, "dehyphen.pdf"), "-"], check=True,
                          capture_output=True, text=True).stdout
    lines = [line.strip() for line in text.split("\n")]
    soft = {a + b: (a, b) for a, b in SOFT}
    compounds = set(COMPOUNDS)
    joined, kept = [], []
    for line, following in zip(lines, lines[1:]):
        if not line or not following or line[-1] not in "-\u2010" + SHY:
            continue
        fragment = re.sub(r"^.*[^A-Za-z]", "", line[:-1])
        rest = re.match(r"[A-Za-z]*", following).group(0)
        if fragment + rest in soft:
            joined.append([fragment, rest])
        elif (fragment, rest) in compounds:
            kept.append([fragment, rest])
    if len(joined) < 2 or not kept:
        sys.exit("output_fixtures.py: dehyphen.pdf breaks too few words at line ends:\n" + text)
    with open(os.path.join(folder, "dehyphen.json"), "w", encoding="utf-8") as out:
        json.dump({"joined": joined, "compounds": kept}, out, indent=1)


CSS_STYLE = """ORLEC PREFS
OWNER:Quarn
VERSION:1

[PARA]
Start =;
End =\\n\\n;
[-- END --]

[CSS STYLE]
Path =[TITLE].css;
Format =p { margin: 0 }\\n;
FontDef =;
ColorDef =;
ParaDef =;
PictureDef =;
GalleyDef =;
GenSetDef =;
[-- END --]
"""


def titled(folder):
    import pikepdf
    for name, title in (("titled", "../x"), ("report", "Report")):
        with pikepdf.open(os.path.join(folder, "formatting.pdf")) as pdf:
            with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
                meta["dc:title"] = title
            pdf.docinfo["/Title"] = title
            pdf.save(os.path.join(folder, name + ".pdf"))
    with open(os.path.join(folder, "css.cfg"), "w", encoding="utf-8") as out:
        out.write(CSS_STYLE)


def generate(folder):
    if not shutil.which("pdftotext"):
        sys.exit("output_fixtures.py: pdftotext is not installed")
    import libreoffice_fixtures
    # The page-structure fixtures read their folder from the command line.
    sys.argv = [sys.argv[0], folder]
    import structure_fixtures
    libreoffice_fixtures.FONTS += ('\n<style:font-face style:name="Liberation Mono" '
                                   'svg:font-family="\'Liberation Mono\'" style:font-family-generic="modern" '
                                   'style:font-pitch="fixed"/>')
    documents = [("formatting", libreoffice_fixtures.fodt(*formatting(folder))),
                 ("dehyphen", libreoffice_fixtures.fodt(*dehyphen(folder))),
                 ("blocks", structure_fixtures.blocks()), ("indents", structure_fixtures.indents()),
                 ("article", structure_fixtures.article())]
    libreoffice_fixtures.convert(folder, documents, "output_fixtures.py")
    line_breaks(folder)
    titled(folder)


class TagWalk(html.parser.HTMLParser):
    """Characters with the formatting tags open around them; nesting faults."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.chars = []
        self.faults = []

    def handle_starttag(self, tag, attrs):
        if tag in VOID_TAGS:
            return
        name = tag
        attrs = dict(attrs)
        if tag == "span":
            style = (attrs.get("style") or "").replace(" ", "").lower()
            if style.startswith("color:#"):
                name = "span.color:" + style[7:].rstrip(";")
            else:
                name = "span." + (attrs.get("class") or "")
        self.stack.append((tag, name))

    def handle_endtag(self, tag):
        if tag in VOID_TAGS:
            return
        if not self.stack or self.stack[-1][0] != tag:
            open_tags = " ".join(t for t, _ in self.stack)
            self.faults.append("</%s> closes while the open tags are: %s" % (tag, open_tags or "none"))
            for i in range(len(self.stack) - 1, -1, -1):
                if self.stack[i][0] == tag:
                    del self.stack[i:]
                    break
            return
        self.stack.pop()

    def handle_data(self, data):
        tags = frozenset(n for t, n in self.stack if t in FORMAT_TAGS or t == "span")
        self.chars += [(c, tags) for c in data]

    def words(self):
        out, word, tags = [], "", []
        for c, t in self.chars + [(" ", frozenset())]:
            if c.isspace():
                if word:
                    out.append((word, tags))
                word, tags = "", []
            else:
                word += c
                tags.append(t)
        return out


def bare(word):
    """A word's letters and digits: punctuation is not compared."""
    return re.sub(r"[^\w]", "", word)


def check_html(path, expected_path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    walk = TagWalk()
    walk.feed(text)
    walk.close()
    faults = list(walk.faults)
    if walk.stack:
        faults.append("left open at the end: " + " ".join(t for t, _ in walk.stack))
    found = {}
    for word, tags in walk.words():
        found.setdefault(bare(word), []).append(tags)
    for entry in expected:
        word, want = bare(entry["word"]), set(entry["tags"])
        seen = found.get(word, [])
        if len(seen) != 1:
            faults.append("%s comes %d times" % (word, len(seen)))
            continue
        if any(set(t) != want for t in seen[0]):
            have = sorted(set().union(*seen[0]))
            faults.append("%s lies in %s, not in %s" % (word, " ".join(have) or "no tags", " ".join(sorted(want))))
    if faults:
        print("\n".join(faults))
        return 1
    return 0


def check_breaks(path, expected_path, mode):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    faults = []
    for kind in ("joined", "compounds"):
        for fragment, rest in expected[kind]:
            hyphen = re.search(r"\b%s[-\u2010\u00ad]\s*%s\b" % (fragment, rest), text)
            whole = re.search(r"\b%s%s\b" % (fragment, rest), text)
            if kind == "joined" and mode == "joined":
                if not whole or hyphen:
                    faults.append("%s-%s is not joined" % (fragment, rest))
            elif not hyphen or whole:
                faults.append("%s-%s does not keep its hyphen" % (fragment, rest))
    if faults:
        print("\n".join(faults))
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check-html":
        return check_html(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "check-breaks" and argv[4] in ("joined", "kept"):
        return check_breaks(argv[2], argv[3], argv[4])
    if len(argv) == 2:
        generate(argv[1])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
