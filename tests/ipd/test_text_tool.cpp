// quarntool text: the line builder's rules (new lines, spacers between words,
// characters outside the CropBox, turned text, every page followed by a form
// feed), its errors, and the words of fixtures from reportlab (standard
// fonts, Tc, Tw, Tz, Ts, rotated matrices) and ghostscript (Type 1C) against
// pdftotext -raw; the font's ToUnicode map over blank glyphs and codes it lacks.
#include "test_content_support.h"

#include <sstream>
#include <unistd.h>

namespace {

using namespace contenttest;

class TextToolTest : public OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    }
    int tool(const std::vector<std::string>& args, std::string* out, bool withErrors = false)
    {
        std::vector<std::string> argv {filtertest::quarntoolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, out, "/dev/null", withErrors);
    }
    std::string textOf(const std::string& content, const std::string& name)
    {
        std::string path = write(contentPdf(content, kHelveticaF1).build(), name);
        std::string out;
        EXPECT_EQ(tool({"text", path, "0"}, &out), 0);
        return out;
    }
    // Words split on white space.
    static std::vector<std::string> words(const std::string& text)
    {
        std::istringstream in(text);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    }
};

TEST_F(TextToolTest, TheBuilderRules)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        // Strings on one baseline: a gap wider than 0.09 of the size is a space.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 12.2 0 Td (cd) Tj ET", "ab cd\n"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj ET BT /F1 10 Tf 112.1 700 Td (cd) Tj ET", "ab cd\n"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj ET BT /F1 10 Tf 111.9 700 Td (cd) Tj ET", "abcd\n"},
        // Spacing within a string stays inside its words; kerns wider than the rule do not.
        {"BT /F1 10 Tf 100 700 Td 2 Tc (ab) Tj ET", "ab\n"},
        {"BT /F1 10 Tf 100 700 Td [(ab) -150 (cd)] TJ ET", "ab cd\n"},
        {"BT /F1 10 Tf 100 700 Td [(ab) -50 (cd)] TJ ET", "abcd\n"},
        // A new baseline, or a step back, starts a line.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 0 -12 Td (cd) Tj ET", "ab\ncd\n"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj -30 0 Td (cd) Tj ET", "ab\ncd\n"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 11.2 -4 Td (cd) Tj ET", "abcd\n"},
        // Spaces collapse, lines are trimmed, empty lines dropped.
        {"BT /F1 10 Tf 100 700 Td (  a   b  ) Tj 0 -20 Td (   ) Tj 0 -20 Td (c) Tj ET", "a b\nc\n"},
        // Characters outside the CropBox are left out; at its edge the glyph's
        // box decides: a baseline below the page with the letters reaching in
        // keeps them, a cell reaching in past the m's side bearing does not.
        {"BT /F1 10 Tf -100 700 Td (out) Tj 200 0 Td (in) Tj ET", "in\n"},
        {"BT /F1 10 Tf 100 -3 Td (ab) Tj ET", "ab\n"},
        {"BT /F1 10 Tf 100 -7.5 Td (ab) Tj ET", ""},
        {"BT /F1 100 Tf 609 700 Td (m) Tj ET", ""},
        {"BT /F1 100 Tf 600 700 Td (m) Tj ET", "m\n"},
        // Turned text keeps its words; another direction starts a line.
        {"BT /F1 10 Tf 0 1 -1 0 300 300 Tm (up) Tj ( on) Tj 1 0 0 1 100 100 Tm (flat) Tj ET",
            "up on\nflat\n"},
        // Control characters read as spaces.
        {"BT /F1 10 Tf 100 700 Td (a\\tb) Tj ET", "a b\n"},
        // Every render mode is read.
        {"BT /F1 10 Tf 100 700 Td 3 Tr (hid) Tj 7 Tr ( den) Tj ET", "hid den\n"},
        // A replacement text reads once for its whole span, in place of the glyphs.
        {"/Span << /ActualText (XY) >> BDC BT /F1 10 Tf 100 700 Td (ab) Tj (cd) Tj ET EMC "
         "BT /F1 10 Tf 100 680 Td (ef) Tj ET",
            "XY\nef\n"},
        {"/Span << /ActualText <FEFFD83CDDEBD83CDDF7> >> BDC BT /F1 10 Tf 100 700 Td (ab) Tj ET EMC",
            "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\n"},
        {"/Span << /ActualText () >> BDC BT /F1 10 Tf 100 700 Td (ab) Tj ET EMC", ""},
    };
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.content, "case" + std::to_string(++n) + ".pdf"), c.expected) << c.content;
}

TEST_F(TextToolTest, Type3AndVerticalFonts)
{
    // A Type 3 font 10 glyph units wide under FontMatrix 0.1: one em per glyph;
    // a vertical CID font whose column gives each character a line, as
    // readers give them.
    std::string resources
        = "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10]"
          " /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 10 0 R /b 10 0 R >>"
          " /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [10 10] >>"
          " /V << /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /ToUnicode 11 0 R"
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /V /CIDSystemInfo"
          " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>";
    std::string cmap
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /T def 1 begincodespacerange"
          " <0000> <FFFF> endcodespacerange 1 beginbfrange <0001> <0003> <0078> endbfrange endcmap"
          " CMapName currentdict /CMap defineresource pop end end";
    std::map<int, std::string> objects {
        {10, streamBody("", "10 0 d0 0 0 8 8 re f")},
        {11, streamBody("", cmap)},
    };
    std::string content = "BT /T3 12 Tf 100 700 Td (ab) Tj 30 0 Td (ba) Tj ET"
                          " BT /V 10 Tf 300 600 Td <000100020003> Tj ET";
    std::string path = write(contentPdf(content, resources, objects).build());
    std::string out;
    ASSERT_EQ(tool({"text", path, "0"}, &out), 0);
    EXPECT_EQ(out, "ab ba\nx\ny\nz\n");
    ASSERT_EQ(tool({"content", path, "0"}, &out), 0);
    // Two glyphs of one em at size 12; the column runs down three ems.
    EXPECT_NE(out.find("text bbox=100,"), std::string::npos) << out;
    EXPECT_NE(out.find(",124,"), std::string::npos) << out;
    EXPECT_NE(out.find(",570,"), std::string::npos) << out;
    // Each glyph of the column sits half its width left of the pen and its
    // vertical origin (800 units without DW2) below it; a TJ number moves the
    // pen along the column (a positive one further down, as the advance goes).
    content = "BT /V 10 Tf 300 600 Td [<0001> 500 <0002>] TJ ET";
    path = write(contentPdf(content, resources, objects).build(), "column.pdf");
    ASSERT_EQ(tool({"text", path, "0", "--words"}, &out), 0);
    EXPECT_EQ(out, "295.000 582.000 295.000 592.000 x\n295.000 567.000 295.000 577.000 y\n") << out;
}

// Right-to-left letters set left to right, as most writers set them, read in
// reading order: a word, words (their order turned too), a number among them
// (its digits kept), Latin words around them (kept in place), a ligature whose
// text is in reading order (turned as one glyph); glyphs drawn leftwards one
// by one are in reading order already.
TEST_F(TextToolTest, RightToLeftLettersReadInReadingOrder)
{
    // Codes a-e read as Hebrew alef-he; i, l and j as vav, yod and dalet; f as
    // alef-bet.
    std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                            " /ToUnicode 10 0 R >> >> >>";
    std::string cmap
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /R def 1 begincodespacerange"
          " <00> <FF> endcodespacerange 1 beginbfrange <61> <65> <05D0> endbfrange"
          " 4 beginbfchar <69> <05D5> <6C> <05D9> <6A> <05D3> <66> <05D005D1> endbfchar"
          " endcmap CMapName currentdict /CMap defineresource pop end end";
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 100 700 Td (abc) Tj ET", "\u05D2\u05D1\u05D0\n"},
        {"BT /F1 10 Tf 100 700 Td (ab cd) Tj ET", "\u05D3\u05D2 \u05D1\u05D0\n"},
        {"BT /F1 10 Tf 100 700 Td (ab 12.5 cd) Tj ET", "\u05D3\u05D2 12.5 \u05D1\u05D0\n"},
        {"BT /F1 10 Tf 100 700 Td (xy ab zw) Tj ET", "xy \u05D1\u05D0 zw\n"},
        {"BT /F1 10 Tf 100 700 Td (ffc) Tj ET", "\u05D2\u05D0\u05D1\u05D0\u05D1\n"},
        {"BT /F1 10 Tf 300 700 Td (i) Tj -2.22 0 Td (l) Tj -2.22 0 Td (j) Tj ET", "\u05D5\u05D9\u05D3\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = write(contentPdf(c.content, resources, {{10, streamBody("", cmap)}}).build(),
            "rtl" + std::to_string(++n) + ".pdf");
        std::string out;
        ASSERT_EQ(tool({"text", path, "0"}, &out), 0) << c.content;
        EXPECT_EQ(out, c.expected) << c.content;
    }
}

// The editable chain of a line gives a glyph that stands for several letters
// whole, as quarntool text reads it: selected, all its letters.
TEST_F(TextToolTest, ChainTextOfAGlyphOfSeveralLetters)
{
    std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                            " /ToUnicode 10 0 R >> >> >>";
    std::string cmap
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /R def 1 begincodespacerange"
          " <00> <FF> endcodespacerange 1 beginbfchar <67> <004100420043> endbfchar"
          " endcmap CMapName currentdict /CMap defineresource pop end end";
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"select-galley 1", "text \"xABCy\\p\"\n"},
        {"select-text 1:1 1", "text \"ABC\"\n"},
    };
    std::string path = write(
        contentPdf("BT /F1 10 Tf 100 700 Td (xgy) Tj ET", resources, {{10, streamBody("", cmap)}}).build(),
        "glyphs.pdf");
    std::string out;
    ASSERT_EQ(tool({"text", path, "0"}, &out), 0);
    EXPECT_EQ(out, "xABCy\n");
    int n = 0;
    for (const Case& c : cases) {
        std::string script = dir.file("script" + std::to_string(++n) + ".txt");
        ASSERT_TRUE(quarntest::writeFile(script, std::string("page 0\neditable\n") + c.script + "\nselection-text\n"));
        ASSERT_EQ(tool({"edit", path, script}, &out), 0) << c.script;
        size_t at = out.find("text \"");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at), c.expected) << c.script;
    }
}

// Spaces that take no room: a code outside the Type 3 font's FirstChar..LastChar
// without a MissingWidth is 0 wide, so it parts words only by the word spacing
// it carries; word spacing never applies to a composite font's two-byte 0x0020.
TEST_F(TextToolTest, SpacesWithoutWidthAndTwoByteSpaces)
{
    std::string resources
        = "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
          " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 10 0 R /b 10 0 R >>"
          " /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] >>"
          " /H << /Type /Font /Subtype /Type0 /BaseFont /H /Encoding /Identity-H /ToUnicode 11 0 R"
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /H /CIDSystemInfo"
          " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>";
    std::string cmap
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /T def 1 begincodespacerange"
          " <0000> <FFFF> endcodespacerange 2 beginbfrange <0001> <0003> <0078> <0020> <0020> <0020>"
          " endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
    std::map<int, std::string> objects {
        {10, streamBody("", "1000 0 0 0 800 800 d1 0 0 800 800 re f")},
        {11, streamBody("", cmap)},
    };
    std::string content = "BT /T3 10 Tf 100 700 Td (ab ba) Tj 0 -20 Td 5 Tw (ab ba) Tj ET"
                          " BT /H 10 Tf 20 Tw 100 600 Td <000100200002> Tj ET";
    std::string path = write(contentPdf(content, resources, objects).build());
    std::string out;
    ASSERT_EQ(tool({"text", path, "0"}, &out), 0);
    EXPECT_EQ(out, "abba\nab ba\nx y\n");
    ASSERT_EQ(tool({"content", path, "0"}, &out), 0);
    // Four glyphs of one em at size 10, the space nothing (and 5 with Tw);
    // three glyphs of one em for the composite run, no word spacing.
    EXPECT_NE(out.find("text bbox=100,697.5,140,"), std::string::npos) << out;
    EXPECT_NE(out.find("text bbox=100,677.5,145,"), std::string::npos) << out;
    EXPECT_NE(out.find("text bbox=100,597.84,130,"), std::string::npos) << out;
}

// Text follows the render's visibility: a group that is off, and membership
// dictionaries whose policy or visibility expression turns their text off.
TEST_F(TextToolTest, TextOfALayerThatIsOffIsLeftOut)
{
    struct Case {
        const char* layer; // object 12, shown as /L
        const char* expected;
    };
    // Group 10 is on, 11 off.
    const Case cases[] = {
        {"<< /Type /OCG /Name (Off) >>", "shown\n"},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", "shown\n"},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOn >>", "layer\nshown\n"},
        {"<< /Type /OCMD /OCGs [10 0 R] /P /AllOff >>", "shown\n"},
        {"<< /Type /OCMD /OCGs [11 0 R] /P /AnyOff >>", "layer\nshown\n"},
        {"<< /Type /OCMD /VE [/And 10 0 R 11 0 R] >>", "shown\n"},
        {"<< /Type /OCMD /OCGs [10 0 R] /VE [/Not 10 0 R] >>", "shown\n"}, // the expression decides
        {"<< /Type /OCMD /VE [/Or 11 0 R [/Not [/And 11 0 R 10 0 R]]] >>", "layer\nshown\n"},
        {"<< /Type /OCMD /VE [/Or 11 0 R [/Not 10 0 R]] >>", "shown\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        bool group = std::string(c.layer).find("/OCG ") != std::string::npos;
        PdfFile pdf = contentPdf("/OC /L BDC BT /F1 10 Tf 100 700 Td (layer) Tj ET EMC "
                                 "BT /F1 10 Tf 100 680 Td (shown) Tj ET",
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << /L 12 0 R >> "
            ">>",
            {{10, "<< /Type /OCG /Name (On) >>"}, {11, "<< /Type /OCG /Name (Off) >>"}, {12, c.layer}},
            std::string("/OCProperties << /OCGs [10 0 R 11 0 R") + (group ? " 12 0 R" : "")
                + "] /D << /OFF [11 0 R" + (group ? " 12 0 R" : "") + "] >> >> ");
        std::string out;
        ASSERT_EQ(tool({"text", write(pdf.build(), "layer" + std::to_string(++n) + ".pdf"), "0"}, &out), 0);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(TextToolTest, EveryPageEndsWithAFormFeed)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>");
    pdf.object(4,
        std::string("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources ")
            + kHelveticaF1 + " >>");
    pdf.stream(5, "", "BT /F1 10 Tf 100 700 Td (one) Tj ET");
    pdf.object(6,
        std::string("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources ")
            + kHelveticaF1 + " >>");
    pdf.stream(7, "", "BT /F1 10 Tf 100 700 Td (two) Tj ET");
    std::string path = write(pdf.build());
    std::string out;
    ASSERT_EQ(tool({"text", path}, &out), 0);
    EXPECT_EQ(out, "one\n\f\ntwo\n\f\n");
    ASSERT_EQ(tool({"text", path, "1"}, &out), 0);
    EXPECT_EQ(out, "two\n");
    EXPECT_EQ(tool({"text", path, "2"}, &out, true), 1);
    EXPECT_EQ(tool({"text", path, "x"}, &out, true), 2);
    EXPECT_EQ(tool({"text"}, &out, true), 2);
    EXPECT_EQ(tool({"text", dir.file("missing.pdf")}, &out, true), 1);
}

TEST_F(TextToolTest, ContentListsTextObjects)
{
    std::string path
        = write(contentPdf("BT /F1 12 Tf 1 0 0 rg 100 700 Td (a\"b\\\\c\\001) Tj ET", kHelveticaF1).build());
    std::string out;
    ASSERT_EQ(tool({"content", path, "0"}, &out), 0);
    EXPECT_EQ(out,
        "text bbox=100,697.408,126.94,712 font=0:Helvetica size=12 tf=12 mode=0 chars=6 "
        "fill=DeviceRGB:1,0,0 text=\"a\\\"b\\\\c\\u0001\"\n");
}

// Words of a generated file against pdftotext -raw: equal as multisets.
void expectSameWords(TextToolTest* test, const std::string& path, const std::vector<std::string>& ours)
{
    (void)test;
    std::string theirs;
    ASSERT_EQ(run({"/usr/bin/pdftotext", "-raw", "-enc", "UTF-8", path, "-"}, &theirs), 0);
    std::istringstream in(theirs);
    std::vector<std::string> p;
    for (std::string w; in >> w;)
        p.push_back(w);
    std::vector<std::string> q = ours;
    std::sort(p.begin(), p.end());
    std::sort(q.begin(), q.end());
    EXPECT_EQ(q, p) << path;
}

TEST_F(TextToolTest, ReportlabWordsAgreeWithPdftotext)
{
    QUARN_NEED_PROGRAM("pdftotext");
    std::string path = dir.file("reportlab.pdf");
    std::string script = "import sys\n"
                         "from reportlab.pdfgen import canvas\n"
                         "c = canvas.Canvas(sys.argv[1])\n"
                         "y = 780\n"
                         "for font in ['Helvetica', 'Times-Roman', 'Courier-Bold', 'Helvetica-Oblique']:\n"
                         "    c.setFont(font, 11)\n"
                         "    c.drawString(40, y, 'The quick brown fox jumps over the lazy dog in ' + font)\n"
                         "    y -= 20\n"
                         "t = c.beginText(40, y)\n"
                         "t.setFont('Helvetica', 10)\n"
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
                         "for angle in (30, 90, 180):\n"
                         "    c.saveState()\n"
                         "    c.translate(300, 300)\n"
                         "    c.rotate(angle)\n"
                         "    c.setFont('Times-Roman', 12)\n"
                         "    c.drawString(20, 0, 'turned by %d degrees' % angle)\n"
                         "    c.restoreState()\n"
                         "c.showPage()\n"
                         "c.save()\n";
    std::string out;
    if (filtertest::python(script, {path}, &out) != 0)
        QUARN_NEED_ORACLE(false, "reportlab (" + out + ")");
    ASSERT_EQ(tool({"text", path, "0"}, &out), 0);
    expectSameWords(this, path, words(out));
}

TEST_F(TextToolTest, GhostscriptType1CWordsAgreeWithPdftotext)
{
    QUARN_NEED_PROGRAM("pdftotext");
    QUARN_NEED_PROGRAM("gs");
    std::string ps = dir.file("in.ps");
    ASSERT_TRUE(writeFile(ps,
        "%!PS\n/Times-Roman findfont 14 scalefont setfont\n"
        "72 700 moveto (Embedded compact fonts read as words) show\n"
        "/Helvetica-Bold findfont 10 scalefont setfont\n"
        "72 680 moveto (second line with fifty-one letters and digits 12345) show\n"
        "showpage\n"));
    std::string path = dir.file("gs.pdf");
    std::string out;
    ASSERT_EQ(run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + path, ps},
                  &out),
        0)
        << out;
    ASSERT_EQ(tool({"text", path}, &out), 0);
    expectSameWords(this, path, words(out));
}

// What the font's ToUnicode map says rules over the glyphs: a code it maps to
// '#' reads as '#' though its glyph (the font's space) draws nothing, in a
// simple font (a symbolic one whose own table draws code 35 with its space
// glyph) and in a composite one; a composite font's code the map lacks has no
// text (a glyph number is no character, and the character collection is not
// asked when the file has a map), and its room parts the words.
TEST_F(TextToolTest, ToUnicodeRulesOverBlankGlyphsAndUnmappedCodes)
{
    QUARN_NEED_PROGRAM("pdftotext");
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QUARN_NEED_ORACLE(access(font.c_str(), R_OK) == 0, font);
    std::string script
        = "import io\n"
          "import sys\n"
          "import pikepdf\n"
          "from fontTools.ttLib import TTFont\n"
          "path, kind = sys.argv[2], sys.argv[3]\n"
          "font = TTFont(path)\n"
          "cmap = font.getBestCmap()\n"
          "scale = 1000.0 / font['head'].unitsPerEm\n"
          "def tounicode(pairs):\n"
          "    bf = ''.join('<%s> <%04X>\\n' % (c, ord(u)) for c, u in pairs)\n"
          "    return ('/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo'\n"
          "        ' << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /U def'\n"
          "        ' 1 begincodespacerange <%s> <%s> endcodespacerange %d beginbfchar\\n%sendbfchar'\n"
          "        ' endcmap CMapName currentdict /CMap defineresource pop end end'\n"
          "        % ('00' * width, 'FF' * width, len(pairs), bf)).encode()\n"
          "pdf = pikepdf.new()\n"
          "pdf.add_blank_page(page_size=(612, 792))\n"
          "desc = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.DejaVuSans,\n"
          "    Flags=32, FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236,\n"
          "    CapHeight=729, StemV=80, FontFile2=pdf.make_stream(open(path, 'rb').read()))\n"
          "if kind == 'simple':\n"
          "    # A symbolic font without an encoding whose own table draws code 35 with\n"
          "    # the space glyph.\n"
          "    width = 1\n"
          "    for table in font['cmap'].tables:\n"
          "        if table.isUnicode():\n"
          "            table.cmap[0x23] = 'space'\n"
          "    data = io.BytesIO()\n"
          "    font.save(data)\n"
          "    desc.Flags = 4\n"
          "    desc.FontFile2 = pdf.make_stream(data.getvalue())\n"
          "    f = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType,\n"
          "        BaseFont=pikepdf.Name.DejaVuSans, FirstChar=32, LastChar=126,\n"
          "        Widths=[round(font['hmtx'][cmap[c]][0] * scale) for c in range(32, 127)],\n"
          "        FontDescriptor=desc, ToUnicode=pdf.make_stream(tounicode([('23', '#')])))\n"
          "    shown = '(one#two)'\n"
          "else:\n"
          "    width, text = 2, 'one two qrs'\n"
          "    gids = [font.getGlyphID(cmap[ord(ch)]) for ch in text]\n"
          "    w = []\n"
          "    for ch, g in sorted(set(zip(text, gids)), key=lambda p: p[1]):\n"
          "        w += [g, [round(font['hmtx'][cmap[ord(ch)]][0] * scale)]]\n"
          "    pairs = sorted({'%04X' % g: '#' if ch == ' ' else ch\n"
          "                    for ch, g in zip(text, gids) if ch != 'q'}.items())\n"
          "    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,\n"
          "        BaseFont=pikepdf.Name.DejaVuSans, CIDSystemInfo=pikepdf.Dictionary(Registry='Adobe',\n"
          "        Ordering='Japan1' if kind == 'collection' else 'Identity', Supplement=0),\n"
          "        FontDescriptor=desc, W=w,\n"
          "        CIDToGIDMap=pikepdf.Name.Identity)\n"
          "    f = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,\n"
          "        BaseFont=pikepdf.Name.DejaVuSans, Encoding=pikepdf.Name('/Identity-H'),\n"
          "        DescendantFonts=[cid], ToUnicode=pdf.make_stream(tounicode(pairs)))\n"
          "    shown = '<%s>' % ''.join('%04X' % g for g in gids)\n"
          "pdf.pages[0].Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F=f))\n"
          "pdf.pages[0].Contents = pdf.make_stream(('BT /F 11 Tf 72 700 Td %s Tj ET' % shown).encode())\n"
          "pdf.save(sys.argv[1])\n";
    struct Case {
        const char* kind;
        const char* text;
    } cases[] = {
        {"simple", "one#two\n"},
        {"composite", "one#two# rs\n"},
        {"collection", "one#two# rs\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.kind) + ".pdf");
        std::string out;
        if (filtertest::python(script, {path, font, c.kind}, &out) != 0)
            QUARN_NEED_ORACLE(false, "pikepdf and fontTools (" + out + ")");
        ASSERT_EQ(tool({"text", path, "0"}, &out), 0) << c.kind;
        EXPECT_EQ(out, c.text) << c.kind;
        expectSameWords(this, path, words(out));
    }
}

// A ToUnicode map that maps a code again takes the later text, as readers do:
// twice in one bfchar section, bfchar then bfrange, bfrange then bfchar,
// bfrange then bfrange (a blank <0000> first, then two letters), and an
// earlier range whose other codes keep their text. An embedded encoding CMap
// takes the later CID alike (Japan1 CIDs 34-39 are A-F).
TEST_F(TextToolTest, ACodeMappedTwiceTakesTheLaterText)
{
    QUARN_NEED_PROGRAM("pdftotext");
    std::string resources
        = "<< /Font << /H << /Type /Font /Subtype /Type0 /BaseFont /H /Encoding /Identity-H /ToUnicode 11 0 R"
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /H /CIDSystemInfo"
          " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>"
          " /E << /Type /Font /Subtype /Type0 /BaseFont /E /Encoding 12 0 R"
          " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /E /CIDSystemInfo"
          " << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> >>] >> >> >>";
    std::string encoding
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (Japan1) /Supplement 0 >> def /CMapName /E def 1 begincodespacerange"
          " <00> <FF> endcodespacerange\n"
          "3 begincidchar <01> 34 <01> 36 <02> 37 endcidchar 1 begincidrange <02> <02> 38 endcidrange\n"
          "1 begincidchar <02> 39 endcidchar endcmap CMapName currentdict /CMap defineresource pop end end";
    std::string cmap
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry"
          " (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /T def 1 begincodespacerange"
          " <0000> <FFFF> endcodespacerange\n"
          "4 beginbfchar <0001> <0061> <0002> <0063> <0002> <0064> <0003> <0065> endbfchar\n"
          "3 beginbfrange <0003> <0003> <0066> <0004> <0005> <0067> <0006> <0007> <0000> endbfrange\n"
          "2 beginbfchar <0001> <0062> <0004> <0069> endbfchar\n"
          "2 beginbfrange <0006> <0006> <00780079> <0007> <0007> <006B> endbfrange\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end";
    std::string content = "BT /H 10 Tf 100 700 Td <00010002000300040005000600070001> Tj ET"
                          " BT /E 10 Tf 100 650 Td <0102> Tj ET";
    std::string path = write(
        contentPdf(content, resources, {{11, streamBody("", cmap)}, {12, streamBody("", encoding)}}).build());
    std::string out;
    ASSERT_EQ(tool({"text", path, "0"}, &out), 0);
    EXPECT_EQ(out, "bdfihxykb\nCF\n");
    expectSameWords(this, path, words(out));
}

} // namespace
