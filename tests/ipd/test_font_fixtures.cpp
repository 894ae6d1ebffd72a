// Fonts of PDFs written by other programs: reportlab (the standard fonts
// unembedded and a TrueType subset with a ToUnicode map), ghostscript's
// ps2pdf (embedded CFF programs of the URW fonts) and LibreOffice (subset
// TrueType fonts with ToUnicode maps), each listed by `quarntool
// fonts` as pdffonts lists it, with the widths pikepdf reads.
#include "test_font_support.h"

using namespace fonttest;

namespace {

class FontFixtures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
        QUARN_NEED_PROGRAM("/usr/bin/python3");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
        QUARN_NEED_PROGRAM(quarntoolPath());
    }
    // The rows of the tool for a file.
    std::vector<FontRow> rows(const std::string& path)
    {
        std::string out, bad;
        std::vector<FontRow> result;
        EXPECT_EQ(tool({"fonts", path}, &out), 0) << out;
        EXPECT_TRUE(parseToolRows(out, &result, &bad)) << bad;
        return result;
    }
    TempDir dir;
};

TEST_F(FontFixtures, Reportlab)
{
    std::string path = dir.file("reportlab.pdf");
    std::string script = R"PY(
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))
c = canvas.Canvas(sys.argv[1])
y = 800
for face in ('Helvetica', 'Times-Bold', 'Courier-Oblique', 'Symbol', 'ZapfDingbats'):
    c.setFont(face, 12)
    c.drawString(50, y, 'Hello, world: AVATAR 123')
    y -= 20
c.setFont('DejaVu', 12)
c.drawString(50, y, 'DejaVu text, \u00e9\u00e8 \u0416\u0436 \u03a9')
c.save()
)PY";
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "reportlab");
    std::string out;
    ASSERT_EQ(python(script, {path}, &out), 0) << "reportlab could not write the fixture: " << out;
    checkFonts(path, "", false);
    int standard = 0;
    for (const FontRow& r : rows(path)) {
        if (r.name == "Helvetica" || r.name == "Times-Bold" || r.name == "Courier-Oblique") {
            EXPECT_EQ(r.emb, "no") << r.name;
            EXPECT_EQ(r.flags, "03") << r.name; // Type1, built-in metrics
            EXPECT_EQ(r.first, "32") << r.name;
            standard++;
        }
    }
    EXPECT_EQ(standard, 3);
}

// The two symbol fonts unembedded and without a descriptor or an Encoding
// read their own built-in encodings: every code of the metrics file (the URW
// twins' AFM files list the same encodings and widths) has its glyph name and
// width, none is left without one.
TEST_F(FontFixtures, SymbolFontsUseTheirBuiltInEncodings)
{
    const std::string afmFolder = "/usr/share/fonts/type1/urw-base35/";
    std::string path = dir.file("symbols.pdf");
    std::string script = R"PY(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1])
c.setFont('ZapfDingbats', 12)
c.drawString(50, 700, '!"#A')
c.setFont('Symbol', 12)
c.drawString(50, 650, 'ABC abc')
c.save()
)PY";
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "reportlab");
    std::string out;
    ASSERT_EQ(python(script, {path}, &out), 0) << "reportlab could not write the fixture: " << out;
    const struct {
        const char* name;
        const char* afm;
        const char* enc;
    } kCases[] = {
        {"ZapfDingbats", "D050000L.afm", "ZapfDingbats"},
        {"Symbol", "StandardSymbolsPS.afm", "Symbol"},
    };
    std::vector<FontRow> listed = rows(path);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string afm = readFile(afmFolder + c.afm);
        if (afm.empty()) {
            ADD_FAILURE() << "no metrics file " << afmFolder << c.afm;
            continue;
        }
        const FontRow* row = nullptr;
        for (const FontRow& r : listed)
            if (r.name == c.name)
                row = &r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->enc, c.enc);
        std::string text;
        ASSERT_EQ(tool({"fonts", path, "--codes", std::to_string(row->obj)}, &text), 0) << text;
        FontCodes codes;
        std::string bad;
        ASSERT_TRUE(parseCodes(text, &codes, &bad)) << bad;
        int checked = 0;
        for (const std::string& line : splitText(afm, '\n')) {
            int code = -1, width = 0;
            char glyph[64] = {};
            if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %63s", &code, &width, glyph) != 3 || code < 0
                || code > 255)
                continue;
            EXPECT_EQ(codes.names[code], glyph) << "code " << code;
            EXPECT_TRUE(sameNumber(codes.widths[code], std::to_string(width)))
                << "code " << code << ": " << codes.widths[code] << " vs " << width;
            checked++;
        }
        EXPECT_GT(checked, 180);
    }
}

TEST_F(FontFixtures, GhostscriptPs2pdf)
{
    QUARN_NEED_PROGRAM("/usr/bin/ps2pdf");
    std::string ps = dir.file("fonts.ps");
    ASSERT_TRUE(writeFile(ps, "%!PS\n/Times-Roman findfont 14 scalefont setfont 72 720 moveto (Hello world) show\n"
                              "/Courier-Bold findfont 12 scalefont setfont 72 700 moveto (fixed pitch) show\n"
                              "/Helvetica findfont 12 scalefont setfont 72 680 moveto (\\351t\\351) show\n"
                              "showpage\n"));
    std::string path = dir.file("ps2pdf.pdf");
    std::string out;
    // /prepress embeds every font, the standard ones included.
    ASSERT_EQ(run({"/usr/bin/ps2pdf", "-dPDFSETTINGS=/prepress", ps, path}, &out, "/dev/null", true), 0) << out;
    checkFonts(path, "", false);
    std::vector<FontRow> listed = rows(path);
    EXPECT_EQ(listed.size(), 3u);
    for (const FontRow& r : listed) {
        EXPECT_EQ(r.type, "Type_1C") << r.name;
        EXPECT_EQ(r.sub, "yes") << r.name;
    }
}

// Fonts the readers list otherwise than the dictionaries stand: a direct font
// dictionary has no object to carry a ToUnicode map; free text without an
// appearance is drawn in the form's default resources when they hold the font
// its /DA names, else in one generated Helvetica per document; a Type 0 font
// whose descendant names no character collection is no font they take.
TEST_F(FontFixtures, FontsAsTheReadersListThem)
{
    const char* const kType0 = R"PY(
def type0(name, info):
    desc = Dictionary(Type=Name.FontDescriptor, FontName=Name('/' + name), Flags=4, ItalicAngle=0,
                      Ascent=800, Descent=-200, CapHeight=700, StemV=80, FontBBox=Array([0, -200, 1000, 800]))
    cid = Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name('/' + name), DW=1000,
                     FontDescriptor=pdf.make_indirect(desc), CIDToGIDMap=Name.Identity)
    if info:
        cid.CIDSystemInfo = Dictionary(Registry=String('Adobe'), Ordering=String('Identity'), Supplement=0)
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0, BaseFont=Name('/' + name),
        Encoding=Name('/Identity-H'), DescendantFonts=Array([pdf.make_indirect(cid)])))
)PY";
    const char* const kFreeText = R"PY(
def freetext(page, da):
    page.Annots = Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FreeText,
        Rect=Array([10, 10, 200, 50]), DA=String(da), Contents=String('note'))) for i in range(2)])
)PY";
    const struct {
        const char* name;
        std::string body;
        size_t rows; // what pdffonts lists
    } kCases[] = {
        {"direct font with a ToUnicode map", R"PY(
cmap = pdf.make_stream(b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n'
    b'/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n'
    b'1 beginbfchar <41> <0041> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end')
page.Resources = Dictionary(Font=Dictionary(F1=Dictionary(Type=Name.Font, Subtype=Name.Type1,
    BaseFont=Name.Helvetica, ToUnicode=cmap)))
page.Contents = pdf.make_stream(b'BT /F1 12 Tf 20 20 Td (A) Tj ET')
)PY", 1},
        {"free text without an appearance, no form", std::string(kFreeText) + R"PY(
pdf.add_blank_page()
for p in pdf.pages:
    freetext(p, '/Helv 10 Tf 0 g')
)PY", 1},
        {"free text without an appearance, font in the form's resources", std::string(kFreeText) + R"PY(
font = lambda base: pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name('/' + base)))
pdf.Root.AcroForm = Dictionary(Fields=Array(), DR=Dictionary(Font=Dictionary(Helv=font('Courier'), TiRo=font('Times-Roman'))))
freetext(page, '0 g /Helv 9 Tf')
)PY", 2},
        {"Type 0 font without CIDSystemInfo", std::string(kType0) + R"PY(
page.Resources = Dictionary(Font=Dictionary(F1=type0('ABCDEF+Missing', False), F2=type0('ABCDEF+Named', True)))
page.Contents = pdf.make_stream(b'BT /F1 12 Tf 20 20 Td <0001> Tj /F2 12 Tf <0001> Tj ET')
)PY", 1},
    };
    int index = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("readers" + std::to_string(index++) + ".pdf");
        ASSERT_TRUE(makePdf(path, c.body));
        checkFonts(path, "", false);
        EXPECT_EQ(rows(path).size(), c.rows);
    }
}

TEST_F(FontFixtures, LibreOffice)
{
    QUARN_NEED_PROGRAM("/usr/bin/soffice");
    std::string html = dir.file("text.html");
    ASSERT_TRUE(writeFile(html, "<html><body><p style=\"font-family:'Liberation Serif'\">Plain Latin text, "
                                "\xc3\xa9t\xc3\xa9</p><p style=\"font-family:'DejaVu Sans'\">\xd0\x96\xd0\xb8\xd0\xb7"
                                "\xd0\xbd\xd1\x8c \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe2\x88\x91</p></body></html>"));
    std::string out;
    int rc = run({"/usr/bin/soffice", "-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                     "--convert-to", "pdf:writer_pdf_Export", "--outdir", dir.path(), html},
        &out, "/dev/null", true);
    std::string path = dir.file("text.pdf");
    ASSERT_TRUE(rc == 0 && !readFile(path).empty()) << "LibreOffice could not write the fixture: " << out;
    checkFonts(path, "", false);
    EXPECT_GE(rows(path).size(), 1u);
}

} // namespace
