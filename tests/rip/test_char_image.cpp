// One character drawn alone: char-image's PNG is the glyph's ink plus a
// border of 200 pixels and matches mutool's drawing of the same glyph at the
// same size, and a Type 3 glyph matches pdftoppm's drawing of it; in process, the bitmap of a blank glyph is refused, drawing a
// character leaves the document's store of drawn glyphs as it was, and a page
// drawn after that store was freed looks as before.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipobjarray.h"
#include "ipglyph.h"
#include "ippage.h"
#include "ipsettings.h"
#include "rip/rip.h"
#include "rip_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace riptest;

namespace {

const char* const kLetters = "gW";
const int kSize = 100;
const char* const kConvertProgram = "/usr/bin/convert";

// Page 0 holds nothing (the page the characters are drawn for); page 1 + i
// shows letter i at size 100 at (100, 100) of a 300 x 300 page. The font is
// Liberation Sans embedded whole as a simple TrueType font.
const char* const kScript = R"(
import sys, pikepdf, subprocess
from pikepdf import Name, Dictionary, Array
path = subprocess.run(['fc-match', '--format=%{file}', 'Liberation Sans:style=Regular'],
                      capture_output=True, text=True).stdout
if 'LiberationSans' not in path:
    sys.exit(3)
pdf = pikepdf.new()
program = pdf.make_stream(open(path, 'rb').read())
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.LiberationSans,
    FirstChar=32, LastChar=126, Widths=Array([600] * 95), Encoding=Name.WinAnsiEncoding,
    FontDescriptor=pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.LiberationSans,
        Flags=32, FontBBox=Array([-544, -303, 1302, 980]), ItalicAngle=0, Ascent=905, Descent=-212,
        CapHeight=729, StemV=80, FontFile2=program))))
for text in [''] + list(sys.argv[2]):
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[-1]
    page.Resources = Dictionary(Font=Dictionary(F1=font))
    page.Contents = pdf.make_stream(('BT /F1 100 Tf 100 100 Td (%s) Tj ET' % text).encode() if text else b'')
pdf.save(sys.argv[1])
saved = pikepdf.open(sys.argv[1])
print(saved.pages[0].Resources.Font.F1.objgen[0])
)";

// Ink (below 128) of a grey image: its box and the pixels inside it.
struct Ink {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<bool> on;
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && on[static_cast<size_t>(y * width + x)];
    }
};

Ink inkOf(const Ppm& image)
{
    int l = image.width, r = -1, t = image.height, b = -1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.at(x, y) < 128) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    Ink ink;
    if (r < 0)
        return ink;
    ink.left = l;
    ink.top = t;
    ink.width = r - l + 1;
    ink.height = b - t + 1;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++)
            ink.on.push_back(image.at(x, y) < 128);
    return ink;
}

double iou(const Ink& a, const Ink& b)
{
    int w = std::max(a.width, b.width), h = std::max(a.height, b.height), both = 0, either = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool p = a.at(x, y), q = b.at(x, y);
            both += p && q;
            either += p || q;
        }
    return either ? static_cast<double>(both) / either : 0;
}

class CharImage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!havePikepdf())
            return;
        dir = new TempDir();
        std::string out;
        if (run({"/usr/bin/python3", "-c", kScript, dir->file("letters.pdf"), kLetters}, &out) == 0)
            fontObject = std::atoi(out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (fontObject <= 0)
            GTEST_SKIP() << "pikepdf or Liberation Sans is missing";
    }

    static TempDir* dir;
    static int fontObject;
};

TempDir* CharImage::dir = nullptr;
int CharImage::fontObject = 0;

TEST_F(CharImage, PngIsTheGlyphInkWithBorderAndMatchesMutool)
{
    if (!quarntest::haveOracle("/usr/bin/mutool") || !quarntest::haveOracle(kConvertProgram))
        GTEST_SKIP() << "mutool or convert is missing";
    std::string pdf = dir->file("letters.pdf"), log;
    ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", dir->file("ref%d.pgm"), pdf,
                  "2-" + std::to_string(1 + static_cast<int>(std::strlen(kLetters)))},
                  &log, "/dev/null", true),
        0)
        << log;
    for (int i = 0; kLetters[i]; i++) {
        std::string letter(1, kLetters[i]);
        SCOPED_TRACE(letter);
        std::string png = dir->file(letter + ".png"), pgm = dir->file(letter + ".pgm");
        std::string size;
        ASSERT_EQ(run({tool(), "char-image", pdf, "0", std::to_string(fontObject),
                          std::to_string(static_cast<unsigned char>(kLetters[i])), png, "--size",
                          std::to_string(kSize)},
                      &size, "/dev/null", true),
            0)
            << size;
        ASSERT_EQ(run({kConvertProgram, png, "-strip", pgm}), 0);
        Ppm ours, reference;
        ASSERT_TRUE(readPpm(pgm, &ours));
        ASSERT_TRUE(readPpm(dir->file("ref" + std::to_string(i + 2) + ".pgm"), &reference));
        EXPECT_EQ(size, std::to_string(ours.width) + " " + std::to_string(ours.height) + "\n");
        Ink a = inkOf(ours), b = inkOf(reference);
        ASSERT_GT(a.width, 0);
        // The bitmap is the ink's box (anti-aliased edges may lie outside
        // the thresholded ink by a pixel), inside the border.
        EXPECT_NEAR(a.left, 200, 1);
        EXPECT_NEAR(a.top, 200, 1);
        EXPECT_NEAR(ours.width - 400, a.width, 2);
        EXPECT_NEAR(ours.height - 400, a.height, 2);
        EXPECT_GE(iou(a, b), 0.9) << "ours " << a.width << "x" << a.height << ", mutool " << b.width << "x"
                                  << b.height;
    }
    EXPECT_EQ(run({tool(), "char-image", pdf, "0", std::to_string(fontObject), "97", pdf}), 2);
}

// Two Type 3 fonts. T3's glyph space is 500 units an em (FontMatrix 0.002):
// a is a shape (d1) of two bars; b (d0) paints red through a form of the
// font's Resources; c (d0) paints through a form of the Resources of its own
// stream. Px is made at one unit a pixel (FontMatrix 1, a box of 10 units),
// as bitmap fonts are, and set at size 10. Page 0 is blank; pages 1 to 4
// show T3's a, b and c at size 100 and Px's a at size 10, at (100, 100) of a
// 300 x 300 page. Prints the two fonts' object numbers.
const char* const kType3Script = R"(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
def form(ops):
    return pdf.make_stream(ops, Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 500, 500]))
procs = Dictionary(
    a=pdf.make_stream(b'500 0 0 0 400 400 d1 0 0 100 400 re 300 0 100 250 re f'),
    b=pdf.make_stream(b'500 0 d0 1 0 0 rg /Fb Do'),
    c=pdf.make_stream(b'500 0 d0 /Fc Do', Resources=Dictionary(XObject=Dictionary(
        Fc=form(b'0 0 m 400 0 l 400 100 l 100 100 l 100 350 l 0 350 l h f')))))
t3 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=Array([0, 0, 500, 500]),
    FontMatrix=Array([0.002, 0, 0, 0.002, 0, 0]), CharProcs=procs,
    Encoding=Dictionary(Type=Name.Encoding, Differences=Array([97, Name.a, Name.b, Name.c])),
    FirstChar=97, LastChar=99, Widths=Array([500, 500, 500]),
    Resources=Dictionary(XObject=Dictionary(Fb=form(b'0 0 m 400 0 l 200 350 l h f')))))
px = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=Array([0, 0, 10, 10]),
    FontMatrix=Array([1, 0, 0, 1, 0, 0]),
    CharProcs=Dictionary(a=pdf.make_stream(b'10 0 0 0 6 10 d1 0 0 2 10 re 2 0 4 3 re f')),
    Encoding=Dictionary(Type=Name.Encoding, Differences=Array([97, Name.a])),
    FirstChar=97, LastChar=97, Widths=Array([10])))
for font, size, text in [('T3', 100, ''), ('T3', 100, 'a'), ('T3', 100, 'b'), ('T3', 100, 'c'), ('Px', 10, 'a')]:
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[-1]
    page.Resources = Dictionary(Font=Dictionary(T3=t3, Px=px))
    page.Contents = pdf.make_stream(('BT /%s %d Tf 100 100 Td (%s) Tj ET' % (font, size, text)).encode() if text else b'')
pdf.save(sys.argv[1])
saved = pikepdf.open(sys.argv[1])
print(saved.pages[0].Resources.Font.T3.objgen[0], saved.pages[0].Resources.Font.Px.objgen[0])
)";

// char-image of a Type 3 glyph draws its procedure as the page does (at 100
// pixels an em, so a font of one unit a pixel at the size that makes its box
// 100 pixels), compared with pdftoppm's drawing of the page.
TEST(CharImageType3, GlyphProceduresDrawAsThePageShowsThem)
{
    if (!havePikepdf() || !quarntest::haveOracle("/usr/bin/pdftoppm") || !quarntest::haveOracle(kConvertProgram))
        GTEST_SKIP() << "pikepdf, pdftoppm or convert is missing";
    TempDir dir;
    std::string pdf = dir.file("type3.pdf"), out;
    ASSERT_EQ(run({"/usr/bin/python3", "-c", kType3Script, pdf}, &out), 0) << out;
    int t3 = 0, px = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &t3, &px), 2) << out;
    const struct {
        const char* name;
        int font;
        char code;
        int page; // 1-based, as pdftoppm counts
    } cases[] = {{"shape", t3, 'a', 2}, {"form of the font", t3, 'b', 3}, {"form of the glyph", t3, 'c', 4},
        {"one unit a pixel", px, 'a', 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string page = std::to_string(c.page), png = dir.file(page + ".png"), pgm = dir.file(page + ".pgm");
        ASSERT_EQ(run({"/usr/bin/pdftoppm", "-r", "72", "-gray", "-f", page, "-l", page, "-singlefile", pdf,
                      dir.file("ref" + page)}),
            0);
        std::string size;
        ASSERT_EQ(run({tool(), "char-image", pdf, "0", std::to_string(c.font), std::to_string(c.code), png, "--size",
                          "100"},
                      &size, "/dev/null", true),
            0)
            << size;
        ASSERT_EQ(run({kConvertProgram, png, "-strip", pgm}), 0);
        Ppm ours, reference;
        ASSERT_TRUE(readPpm(pgm, &ours));
        ASSERT_TRUE(readPpm(dir.file("ref" + page + ".pgm"), &reference));
        Ink a = inkOf(ours), b = inkOf(reference);
        ASSERT_GT(b.width, 0);
        EXPECT_NEAR(a.left, 200, 1);
        EXPECT_NEAR(a.top, 200, 1);
        EXPECT_NEAR(a.width, b.width, 2);
        EXPECT_NEAR(a.height, b.height, 2);
        EXPECT_GE(iou(a, b), 0.9) << "ours " << a.width << "x" << a.height << ", pdftoppm " << b.width << "x"
                                  << b.height;
    }
}

TEST_F(CharImage, DrawingACharacterKeepsTheGlyphStoreAndPagesDrawAfterItIsFreed)
{
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    ripRegister();
    ipSetDefaultResourceFolders();
    IPDoc* doc = ipDocCreate(dir->file("letters.pdf").c_str());
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    IPPage* page = ipDocLoadPage(doc, 1);
    ASSERT_NE(page, nullptr);
    OLKRect area {300, 0, 0, 300};
    auto draw = [&]() {
        uint8_t* rgba = ripDisplayListToMem(page, ipPageGetFirstVisObj(page, nullptr), &area, 1.0f, &area);
        std::string bytes = rgba ? std::string(reinterpret_cast<char*>(rgba), 300 * 300 * 4) : "";
        std::free(rgba);
        return bytes;
    };
    std::string first = draw();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find('\0'), std::string::npos) << "the letter shows";
    ASSERT_EQ(ipDocCreateFontLookup(doc), 0);
    void* store = doc->fontLookup;
    ASSERT_NE(store, nullptr);

    IPObj* value = ipDocResolveRef(doc, ipRefMake(fontObject, 0));
    ASSERT_TRUE(value && value->type == IPOBJ_DICT);
    IPFont* font = ipDocGetFont(doc, value->v.dict, nullptr);
    ASSERT_NE(font, nullptr);
    int w = 0, h = 0, stride = 0;
    uint8_t* bitmap = ripGetCharacterBitmap(page, font, 'a', &w, &h, 50, 0, &stride);
    ASSERT_NE(bitmap, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(stride, w);
    EXPECT_GT(w, 15);
    EXPECT_LT(w, 35);
    EXPECT_GT(h, 15);
    EXPECT_LT(h, 35);
    std::free(bitmap);
    EXPECT_EQ(doc->fontLookup, store) << "the store was put back";
    EXPECT_EQ(ripGetCharacterBitmap(page, font, ' ', &w, &h, 50, 0, nullptr), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(ripGetCharacterBitmap(page, font, 'a', &w, &h, 0, 0, nullptr), nullptr);

    ipDocFreeFontCache(doc);
    EXPECT_EQ(doc->fontLookup, nullptr);
    EXPECT_EQ(draw(), first);

    ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
}

} // namespace
