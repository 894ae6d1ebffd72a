// Word boxes made from character points (quarntool text --words) against
// pdftotext -bbox, within 0.5 pt along the text and with the baseline inside
// pdftotext's box across it: reportlab's standard fonts with character and
// word spacing, horizontal scaling, rise and quarter turns; LibreOffice's
// TrueType subsets; ghostscript's Type 1C; a CID TrueType font written with
// fontTools; a hand-written Type 3 font.
//
// Not compared: text at other angles (pdftotext breaks its words into
// pieces) and vertical fonts (pdftotext puts a vertical glyph's box half an
// em right of the pen and one em above it, where the glyph is centred on the
// pen and hangs below it).
#include "test_content_support.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

using namespace contenttest;

// Holds words from both programs, with y in two senses: ours runs up from the foot of the page,
// pdftotext's runs down from its top. compare() turns ours over before it sets the two side by
// side.
struct Word {
    std::string text;
    double x0, y0, x1, y1;
};

// Each test makes a PDF in its own way and passes it to compare(), which runs both programs on it
// and checks word against word. The test then checks the returned count, because compare() alone
// would pass on a page from which we read no words.
class TextBoxesTest : public OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        QUARN_NEED_PROGRAM("pdftotext");
    }

    // Our words, in page space.
    std::vector<Word> ours(const std::string& path)
    {
        std::string out;
        // Pages count from 0 here and from 1 in pdftotext, so this and -f 1 -l 1 below name the
        // same page. EXPECT is used because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_EQ(run({filtertest::quarntoolPath(), "text", path, "0", "--words"}, &out), 0);
        std::vector<Word> words;
        std::istringstream in(out);
        // One word per line, four numbers and then the text. The text is read with >>, which stops
        // at white space, so it must be a single word.
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Word w;
            fields >> w.x0 >> w.y0 >> w.x1 >> w.y1 >> w.text;
            words.push_back(w);
        }
        return words;
    }
    // pdftotext's words (y from the top) and the page height.
    std::vector<Word> theirs(const std::string& path, double* height)
    {
        std::string out;
        EXPECT_EQ(run({"/usr/bin/pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"}, &out), 0);
        std::smatch m;
        *height = 0;
        // Only the second group, the height, is used. If no page element matches, the height stays
        // 0 and the turned-over y values in compare() come out negative for words on the page.
        if (std::regex_search(out, m, std::regex("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"")))
            *height = std::stod(m[2]);
        std::vector<Word> words;
        // The numbers may have a minus sign, as a box can reach past the page edge. The text runs
        // up to the next <, which works because pdftotext writes a < inside a word as an entity.
        std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                        "yMax=\"([-0-9.]+)\">([^<]*)</word>");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator();
             ++it) {
            // The text is the last group but the first member of Word. The four numbers are
            // already in the order x0, y0, x1, y1.
            const std::smatch& w = *it;
            words.push_back(
                {unescape(w[5]), std::stod(w[1]), std::stod(w[2]), std::stod(w[3]), std::stod(w[4])});
        }
        return words;
    }
    static std::string unescape(std::string s)
    {
        for (auto [from, to] : {std::pair<const char*, const char*> {"&amp;", "&"}, {"&lt;", "<"},
                 {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
            // Every replacement is shorter than the entity it replaces, so searching again from
            // the start comes to an end.
            for (size_t at; (at = s.find(from)) != std::string::npos;)
                s.replace(at, std::strlen(from), to);
        }
        return s;
    }

    // Every word of ours along a quarter turn has a pdftotext word of the same
    // text within 0.5 pt; returns how many were compared.
    int compare(const std::string& path)
    {
        // The height turns our y over: on the CID test's page, 792 high, a baseline at 700 lies 92
        // below the top.
        double height = 0;
        std::vector<Word> p = theirs(path, &height);
        std::vector<Word> q = ours(path);
        int compared = 0;
        for (const Word& w : q) {
            // Our boxes are flat, with no extent across the text: a level word has y0 equal to y1,
            // an upright one x0 equal to x1. A word shorter than 0.01 both ways sets both flags
            // and is skipped too, as it has no direction to compare.
            bool horizontal = std::fabs(w.y1 - w.y0) < 0.01, vertical = std::fabs(w.x1 - w.x0) < 0.01;
            if (horizontal == vertical)
                continue; // neither: another angle
            // Ours in pdftotext's frame (y down).
            double top = height - w.y1, bottom = height - w.y0;
            // The same text can stand on the page several times, as the pangram does in five
            // fonts, so the search goes on past a word with the right text in the wrong place.
            // Matched words are not used up, and pdftotext words without a partner of ours are not
            // reported.
            bool found = false;
            for (const Word& o : p) {
                if (o.text != w.text)
                    continue;
                // Along the text both ends must agree; across it our single coordinate must lie in
                // pdftotext's box. The turned CID line starts at (400, 300) and runs up a page 792
                // high, so its first word has bottom 492, compared with yMax, while x 400 must
                // fall between xMin and xMax.
                if (horizontal)
                    found = std::fabs(o.x0 - w.x0) <= 0.5 && std::fabs(o.x1 - w.x1) <= 0.5
                        && top >= o.y0 - 0.5 && top <= o.y1 + 0.5;
                else
                    found = std::fabs(o.y0 - top) <= 0.5 && std::fabs(o.y1 - bottom) <= 0.5
                        && w.x0 >= o.x0 - 0.5 && w.x0 <= o.x1 + 0.5;
                if (found)
                    break;
            }
            EXPECT_TRUE(found) << path << ": " << w.text << " " << w.x0 << "," << w.y0 << "," << w.x1 << ","
                               << w.y1;
            // Counts words that failed as well, so a low count means words were missing from our
            // output or lay at another angle, not that boxes differed.
            compared++;
        }
        return compared;
    }
};

TEST_F(TextBoxesTest, ReportlabStandardFontsSpacingScalingRiseAndTurns)
{
    std::string path = dir.file("reportlab.pdf");
    // Each text setting is put back before the next one, so a wrong box points to one setting. The
    // turned lines start 20 from (300, 300): at (300, 320) going up, at (280, 300) going left and
    // at (300, 280) going down.
    std::string script
        = "import sys\n"
          "from reportlab.pdfgen import canvas\n"
          "c = canvas.Canvas(sys.argv[1])\n"
          "y = 780\n"
          "for font in ['Helvetica', 'Times-Bold', 'Courier', 'Helvetica-Oblique', 'Symbol']:\n"
          "    c.setFont(font, 11)\n"
          "    c.drawString(40, y, 'Quick brown foxes jump over the lazy dogs')\n"
          "    y -= 20\n"
          "t = c.beginText(40, y)\n"
          "t.setFont('Times-Roman', 10)\n"
          "t.setCharSpace(1.5)\n"
          "t.textLine('spaced characters keep their words')\n"
          "t.setCharSpace(0)\n"
          "t.setWordSpace(6)\n"
          "t.textLine('wide word spacing between words')\n"
          "t.setWordSpace(0)\n"
          "t.setHorizScale(70)\n"
          "t.textLine('narrow horizontal scaling of text')\n"
          "t.setHorizScale(100)\n"
          "t.textOut('base ')\n"
          "t.setRise(4)\n"
          "t.textOut('raised')\n"
          "t.setRise(0)\n"
          "t.textLine(' again')\n"
          "c.drawText(t)\n"
          "for angle in (90, 180, 270):\n"
          "    c.saveState()\n"
          "    c.translate(300, 300)\n"
          "    c.rotate(angle)\n"
          "    c.setFont('Helvetica', 12)\n"
          "    c.drawString(20, 0, 'turned by %d degrees' % angle)\n"
          "    c.restoreState()\n"
          "c.showPage()\n"
          "c.save()\n";
    std::string out;
    if (filtertest::python(script, {path}, &out) != 0)
        QUARN_NEED_ORACLE(false, "reportlab (" + out + ")");
    // The script draws 70 words: 40 in the five fonts, 18 in the text object and 12 turned.
    EXPECT_GE(compare(path), 60);
}

TEST_F(TextBoxesTest, LibreOfficeTrueTypeSubsets)
{
    QUARN_NEED_PROGRAM("/usr/bin/soffice");
    std::string fodt = dir.file("subsets.fodt");
    ASSERT_TRUE(writeFile(fodt,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\""
        " office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
        "<office:font-face-decls>"
        "<style:font-face style:name=\"Liberation Serif\" svg:font-family=\"'Liberation Serif'\"/>"
        "<style:font-face style:name=\"DejaVu Sans\" svg:font-family=\"'DejaVu Sans'\"/>"
        "</office:font-face-decls>\n"
        "<office:automatic-styles>"
        "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties"
        " style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\"/></style:style>"
        "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:text-properties"
        " style:font-name=\"DejaVu Sans\" fo:font-size=\"11pt\"/></style:style>"
        "</office:automatic-styles>\n"
        "<office:body><office:text>"
        "<text:p text:style-name=\"P1\">TrueType subsets keep their widths in every word of this "
        "line</text:p>"
        "<text:p text:style-name=\"P2\">\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC and "
        "\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 with Latin words</text:p>"
        "</office:text></office:body></office:document>\n"));
    // soffice names its output after the input, so subsets.fodt becomes subsets.pdf in the same
    // directory, the name opened below.
    std::string out;
    // A profile of its own, so that no other office program's settings or lock interfere.
    ASSERT_EQ(run({"/usr/bin/soffice", "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                      "--convert-to", "pdf", "--outdir", dir.path(), fodt},
                  &out),
        0)
        << out;
    // The paragraphs have 11 and 6 words, 17 in all, each paragraph in a font of its own; two
    // words of the second are outside ASCII.
    EXPECT_GE(compare(dir.file("subsets.pdf")), 15);
}

TEST_F(TextBoxesTest, GhostscriptType1C)
{
    QUARN_NEED_PROGRAM("gs");
    std::string ps = dir.file("in.ps");
    ASSERT_TRUE(writeFile(ps,
        "%!PS\n/Times-Roman findfont 14 scalefont setfont\n"
        "72 700 moveto (Embedded compact fonts read as words) show\n"
        "/Helvetica-Bold findfont 10 scalefont setfont\n"
        "72 680 moveto (second line with fifty-one letters and digits 12345) show\n"
        "showpage\n"));
    std::string path = dir.file("gs.pdf");
    // -dNOPAUSE and -dBATCH keep gs from waiting for a key at showpage and from staying at its
    // prompt after the file.
    std::string out;
    ASSERT_EQ(run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + path, ps},
                  &out),
        0)
        << out;
    // Six words and eight, so there is no slack: fifty-one has to come out as one word, and none
    // may be lost.
    EXPECT_GE(compare(path), 14);
}

TEST_F(TextBoxesTest, CidTrueTypeAcrossAndTurned)
{
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QUARN_NEED_ORACLE(access(font.c_str(), R_OK) == 0, font);
    std::string path = dir.file("cid.pdf");
    // Identity-H with an Identity CIDToGIDMap makes each two-byte code in the content a glyph
    // number, which says nothing about its character; ToUnicode supplies that. Advances are scaled
    // to thousandths of an em for W, so 1024 in a font of 2048 units would become 500. Repeated
    // letters give repeated bfchar entries, which the count len(gids) includes.
    std::string script
        = "import sys\n"
          "import pikepdf\n"
          "from fontTools.ttLib import TTFont\n"
          "path = sys.argv[2]\n"
          "font = TTFont(path)\n"
          "cmap = font.getBestCmap()\n"
          "scale = 1000.0 / font['head'].unitsPerEm\n"
          "text = 'CID TrueType glyphs \\u03a9\\u03bc\\u03ad\\u03b3\\u03b1 \\u0436\\u0443\\u043a keep "
          "widths'\n"
          "gids = [font.getGlyphID(cmap[ord(ch)]) for ch in text]\n"
          "widths = {g: round(font['hmtx'][cmap[ord(ch)]][0] * scale) for ch, g in zip(text, gids)}\n"
          "w = []\n"
          "for g in sorted(widths):\n"
          "    w += [g, [widths[g]]]\n"
          "bf = ''.join('<%04X> <%04X>\\n' % (g, ord(ch)) for ch, g in zip(text, gids))\n"
          "tu = ('/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
          "(Adobe)'\n"
          "      ' /Ordering (UCS) /Supplement 0 >> def /CMapName /U def 1 begincodespacerange <0000> "
          "<FFFF>'\n"
          "      ' endcodespacerange %d beginbfchar\\n%sendbfchar endcmap CMapName currentdict /CMap'\n"
          "      ' defineresource pop end end' % (len(gids), bf)).encode()\n"
          "pdf = pikepdf.new()\n"
          "pdf.add_blank_page(page_size=(612, 792))\n"
          "page = pdf.pages[0]\n"
          "desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.DejaVuSans,\n"
          "    Flags=32, FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236,\n"
          "    CapHeight=729, StemV=80, FontFile2=pdf.make_stream(open(path, 'rb').read()))\n"
          "cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,\n"
          "    BaseFont=pikepdf.Name.DejaVuSans, CIDSystemInfo=pikepdf.Dictionary(Registry='Adobe',\n"
          "    Ordering='Identity', Supplement=0), FontDescriptor=desc, W=w, "
          "CIDToGIDMap=pikepdf.Name.Identity)\n"
          "t0 = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, "
          "BaseFont=pikepdf.Name.DejaVuSans,\n"
          "    Encoding=pikepdf.Name('/Identity-H'), DescendantFonts=[cid], ToUnicode=pdf.make_stream(tu))\n"
          "page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(C=t0))\n"
          "h = ''.join('%04X' % g for g in gids)\n"
          "page.Contents = pdf.make_stream(('BT /C 11 Tf 72 700 Td <%s> Tj ET'\n"
          "    ' BT /C 9 Tf 0 1 -1 0 400 300 Tm <%s> Tj ET' % (h, h)).encode())\n"
          "pdf.save(sys.argv[1])\n";
    std::string out;
    if (filtertest::python(script, {path, font}, &out) != 0)
        QUARN_NEED_ORACLE(false, "pikepdf and fontTools (" + out + ")");
    // Seven words drawn twice, once level at 11 pt and once running up the page at 9 pt. The exact
    // count also catches a word split in two.
    EXPECT_EQ(compare(path), 14);
}

TEST_F(TextBoxesTest, HandWrittenType3)
{
    // Widths go through the FontMatrix: at 12 pt, a advances 10 * 0.1 * 12 = 12 and b 7.2. So abba
    // runs from 100 to 138.4, and ba starts at 145, since Td counts from the start of the line.
    std::string resources
        = "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10]"
          " /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 10 0 R /b 10 0 R >>"
          " /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [10 6] >> >> >>";
    // Both glyphs share this one procedure, an 8 by 8 square. The key 10 has to match the 10 0 R
    // references in CharProcs.
    std::map<int, std::string> objects {{10, streamBody("", "10 0 d0 0 0 8 8 re f")}};
    std::string path = write(contentPdf("BT /T3 12 Tf 100 700 Td (abba) Tj 45 0 Td (ba) Tj ET"
                                        " BT /T3 9 Tf 2 Tc 100 650 Td (ab) Tj ET",
        resources, objects)
                                 .build());
    // No space is ever shown, so position alone parts the words: the gap of 6.6 before ba must
    // split, while the 2 of character spacing inside ab must not.
    EXPECT_EQ(compare(path), 3);
}

} // namespace
