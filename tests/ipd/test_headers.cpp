// Header and footer forms: the split of a header text into pieces and
// macros, the boxes of the six places, the font that the marked forms get
// (subset, or whole for more than 255 characters), the page tree's count,
// and quarntool's headers and header-split commands on header_fixtures.py's
// pages (listing, resizing, fonts; outputs that are the input refused).
#include "ipd_support.h"
#include "test_filter_support.h"

#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "ipbatesnumbering.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <sstream>

using namespace filtertest;

namespace {

// header_fixtures.py's pages in the folder; "" when pikepdf is missing or the
// script fails.
std::string headerFixture(const TempDir& dir)
{
    if (!quarntest::havePythonModule("pikepdf"))
        return "";
    std::string path = dir.file("headers.pdf"), out;
    return run({"/usr/bin/python3", quarntest::testScript("header_fixtures.py"), path}, &out) == 0 ? path
                                                                                                   : "";
}

// Per page of a PDF as pikepdf reads it, one line each:
// "<page> media=<l b r t> crop=<l b r t>", then per form XObject met (nested
// ones too, each once): "form <place or -> fonts=<object numbers>".
std::string pdfSummary(const std::string& path)
{
    const char* script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
seen = set()
def box(a):
    return ' '.join('%g' % float(v) for v in a)
def walk(res):
    for name, x in res.get('/XObject', {}).items():
        if x.objgen in seen or x.get('/Subtype') != '/Form':
            continue
        seen.add(x.objgen)
        fonts = sorted(f.objgen[0] for _, f in x.Resources.get('/Font', {}).items())
        print('form', str(x.get('/OrlecHeader', '-')).lstrip('/'), 'fonts=' + ','.join(map(str, fonts)))
        walk(x.Resources)
for i, p in enumerate(pdf.pages):
    print(i + 1, 'media=' + box(p.mediabox), 'crop=' + box(p.cropbox))
    walk(p.Resources)
)";
    std::string out;
    EXPECT_EQ(quarntest::python(script, {path}, &out), 0) << out;
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& line : splitText(text, '\n'))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// A settings entry with the text's code units; fontName may be NULL.
IPHeaderSettings entryWithText(const std::u16string& text, const char* fontName)
{
    IPHeaderSettings e {};
    e.place = IP_HEADER_LEFT;
    e.text = olkBufferCreate();
    olkBufferAppend(e.text, text.data(), text.size() * sizeof(char16_t));
    e.fontName = fontName ? strdup(fontName) : nullptr;
    return e;
}

// Installed faces come through fontconfig, as the application finds them.
class HeaderTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        ipSetSystemFontPathFromFontconfig();
        ipRegisterSystemFontEnumerator(ipFontconfigEnumerator);
        ipSetSystemFontEnumerator();
        olkClearError();
    }
};

TEST_F(HeaderTest, TextSplitsIntoPiecesAndMacros)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"Page [PAGENUM] [DATE]", {u"Page ", u"[PAGENUM]", u" ", u"[DATE]"}},
        {u"[DATE] of [TIME]", {u"[DATE]", u" of ", u"[TIME]"}},
        {u"Bates [NUMBER", {u"Bates ", u"[NUMBER"}},
        {u"[A[B] x", {u"[A", u"[B]", u" x"}},
        {u"a]b", {u"a]b"}},
        {u"[P][Q]", {u"[P]", u"[Q]"}},
        {u"plain", {u"plain"}},
    };
    for (const Case& c : cases) {
        char* utf8 = istrtoUTF8Alloc(reinterpret_cast<const IChar*>(c.text));
        std::string label = utf8 ? utf8 : "";
        std::free(utf8);
        int count = -1;
        IChar** pieces = ipHeaderSplitTextIntoMacros(reinterpret_cast<const IChar*>(c.text), &count);
        ASSERT_NE(pieces, nullptr) << label;
        std::vector<std::u16string> got;
        for (int i = 0; i < count; i++) {
            got.emplace_back(reinterpret_cast<const char16_t*>(pieces[i]));
            std::free(pieces[i]);
        }
        std::free(pieces);
        EXPECT_EQ(got, c.pieces) << label;
    }
    int count = -1;
    EXPECT_EQ(ipHeaderSplitTextIntoMacros(reinterpret_cast<const IChar*>(u""), &count), nullptr);
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "ipHeaderSplitTextIntoMacros");
    EXPECT_EQ(count, 0);
}

TEST_F(HeaderTest, EachPlaceHasItsBoxAndAlignment)
{
    struct Case {
        int place;
        OLKRect page; // top, left, bottom, right
        int align;
        float left, bottom, right, top;
    };
    const OLKRect letter {792, 0, 0, 612};
    const OLKRect shifted {900, 100, 50, 500}; // 400 wide, lower-left at (100, 50)
    const Case cases[] = {
        {IP_HEADER_LEFT, letter, 'L', 36, 556, 436, 756},
        {IP_HEADER_RIGHT, letter, 'R', 176, 556, 576, 756},
        {IP_HEADER_CENTER, letter, 'C', 106, 556, 506, 756},
        {IP_FOOTER_LEFT, letter, 'L', 36, 36, 436, 236},
        {IP_FOOTER_RIGHT, letter, 'R', 176, 36, 576, 236},
        {IP_FOOTER_CENTER, letter, 'C', 106, 36, 506, 236},
        {0, letter, 'L', 36, 556, 436, 756}, // unknown codes are header-left
        {9, shifted, 'L', 136, 664, 536, 864},
        {IP_FOOTER_CENTER, shifted, 'C', 100, 86, 500, 286},
        {IP_HEADER_RIGHT, shifted, 'R', 64, 664, 464, 864},
    };
    for (const Case& c : cases) {
        IPHeaderSettings s {};
        s.place = static_cast<uint8_t>(c.place);
        s.verticalMargin = s.leftMargin = s.rightMargin = 36;
        OLKRect r {};
        ASSERT_EQ(ipHeaderGetBox(&s, &c.page, &r), &r);
        std::ostringstream got;
        got << r.left << " " << r.bottom << " " << r.right << " " << r.top;
        std::ostringstream want;
        want << c.left << " " << c.bottom << " " << c.right << " " << c.top;
        EXPECT_EQ(got.str(), want.str()) << "place " << c.place << " in page box left " << c.page.left;
        EXPECT_EQ(ipHeaderGetAlignment(c.place), c.align) << "place " << c.place;
    }
    IPHeaderSettings s {};
    EXPECT_EQ(ipHeaderGetBox(&s, &letter, nullptr), nullptr);

    const std::pair<const char*, int> names[] = {{"HeaderLeft", 1}, {"HeaderRight", 2}, {"HeaderCenter", 3},
        {"FooterLeft", 4}, {"FooterRight", 5}, {"FooterCenter", 6}, {"FooterCentre", 1}, {"", 1}};
    for (const auto& [name, place] : names)
        EXPECT_EQ(ipHeaderGetPlace(name), place) << name;
    EXPECT_EQ(ipHeaderGetPlace(nullptr), 1);
}

TEST_F(HeaderTest, FreeingAnEntryClearsItsPointers)
{
    IPHeaderSettings e = entryWithText(u"x", "Arial");
    ipHeaderSettingsFreeBuffers(&e);
    EXPECT_EQ(e.text, nullptr);
    EXPECT_EQ(e.fontName, nullptr);
    ipHeaderSettingsFreeBuffers(&e); // twice is harmless
}

// The marked forms' fonts on the fixture after a replacement with the text:
// subset for at most 255 characters, whole beyond; the unmarked form on
// page 3 keeps its own font, the unmarked form holding a marked one does not.
TEST_F(HeaderTest, MarkedFormsGetOneFontForTheirText)
{
    TempDir dir;
    std::string in = headerFixture(dir);
    if (in.empty())
        GTEST_SKIP() << "pikepdf missing";
    std::u16string many;
    for (char16_t c = 0x21; many.size() < 300; c++)
        if (c != 0x7F && (c < 0x80 || c > 0xA0))
            many += c;
    struct Case {
        const char* label;
        std::u16string text;
        bool subset;
    };
    const Case cases[]
        = {{"short text", u"Page [PAGENUM] \u00e9\u2014", true}, {"300 characters", many, false}};
    for (const Case& c : cases) {
        IPDoc* d = ipDocCreate(in.c_str());
        ASSERT_NE(d, nullptr) << c.label;
        IPHeaderSettings entries[2] = {entryWithText(c.text, nullptr), entryWithText(u"", nullptr)};
        ASSERT_EQ(ipHeaderFooterReplaceFonts(d, entries, 2), 0) << c.label << ": " << olkGetErrorMessage();
        std::string out = dir.file("fonts.pdf");
        ASSERT_EQ(ipDocSerialise(out.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << c.label;
        ipDocFree(d);
        for (IPHeaderSettings& e : entries)
            ipHeaderSettingsFreeBuffers(&e);

        std::string fonts;
        ASSERT_EQ(run({"/usr/bin/pdffonts", out}, &fonts), 0) << c.label;
        std::vector<std::string> rows = lines(fonts);
        ASSERT_EQ(rows.size(), 4u) << c.label << "\n" << fonts; // two heads, Helvetica, the new font
        std::string chosen = rows[2].find("Helvetica") == std::string::npos ? rows[2] : rows[3];
        EXPECT_EQ(chosen.find('+') == 6, c.subset) << c.label << ": " << chosen;
        EXPECT_NE(chosen.find("yes"), std::string::npos) << c.label << " embedded: " << chosen;

        // Every marked form names one font; of the unmarked forms, the one
        // holding a marked form names it too, the plain one keeps its own.
        std::set<std::string> marked, unmarked;
        for (const std::string& line : lines(pdfSummary(out))) {
            if (line.rfind("form ", 0) == 0)
                (line.rfind("form -", 0) == 0 ? unmarked : marked).insert(line.substr(line.find("fonts=")));
        }
        ASSERT_EQ(marked.size(), 1u) << c.label;
        EXPECT_EQ(unmarked.size(), 2u) << c.label;
        EXPECT_EQ(unmarked.count(*marked.begin()), 1u) << c.label;
    }
}

// A document without text to place or without the font is left alone.
TEST_F(HeaderTest, NothingChangesWithoutTextOrFont)
{
    TempDir dir;
    std::string in = headerFixture(dir);
    if (in.empty())
        GTEST_SKIP() << "pikepdf missing";
    IPDoc* d = ipDocCreate(in.c_str());
    ASSERT_NE(d, nullptr);
    IPHeaderSettings empty = entryWithText(u"", "Arial");
    EXPECT_EQ(ipHeaderFooterReplaceFonts(d, &empty, 1), 0);
    ipHeaderSettingsFreeBuffers(&empty);
    IPHeaderSettings missing = entryWithText(u"abc", "NoSuchFaceAnywhere");
    EXPECT_EQ(ipHeaderFooterReplaceFonts(d, &missing, 1), 26);
    olkClearError();
    ipHeaderSettingsFreeBuffers(&missing);
    std::string out = dir.file("same.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0);
    ipDocFree(d);
    std::string fonts;
    ASSERT_EQ(run({"/usr/bin/pdffonts", out}, &fonts), 0);
    EXPECT_EQ(lines(fonts).size(), 3u) << fonts; // Helvetica only
}

// Count becomes the number of pages the tree holds, whatever it said.
TEST_F(HeaderTest, PageCountIsTheTreesPages)
{
    TempDir dir;
    std::string in = headerFixture(dir);
    if (in.empty())
        GTEST_SKIP() << "pikepdf missing";
    IPDoc* d = ipDocCreate(in.c_str());
    ASSERT_NE(d, nullptr);
    IPDict* pages = ipDictGetQuietDict(d->catalog, "Pages");
    ASSERT_NE(pages, nullptr);
    IPObj one;
    ASSERT_EQ(ipDictPut(pages, ipNameIntern("Count"), ipObjSetInt(1, &one)), 0);
    d->pageTreeChanged = 1;
    ASSERT_EQ(ipDocResetPageCount(d), 0);
    EXPECT_EQ(d->pageTreeChanged, 0);
    IPObj* count = ipDictGetQuietStr(pages, "Count", IPOBJ_INT);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->v.i, 3);
    std::string out = dir.file("count.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0);
    ipDocFree(d);
    EXPECT_EQ(qpdfPageCount(out, ""), 3);
    IPDoc* again = ipDocCreate(out.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pageCount, 3);
    ipDocFree(again);

    // A document without a page tree has nothing to count.
    IPDoc* bare = ipDocCreateEmpty();
    ipDictDelete(bare->catalog, ipNameIntern("Pages"));
    EXPECT_EQ(ipDocResetPageCount(bare), 0);
    ipDocFree(bare);
}

// ---------------------------------------------------------------------------
// quarntool headers and header-split

class HeaderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        in = headerFixture(dir);
        ASSERT_FALSE(in.empty());
    }
    std::vector<std::string> headers(const std::string& pdf)
    {
        std::string out;
        EXPECT_EQ(run({quarntoolPath(), "headers", pdf}, &out), 0) << pdf;
        return lines(out);
    }
    void expectSound(const std::string& pdf)
    {
        std::string report;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", pdf}, &report, "/dev/null", true), 0) << pdf << "\n"
                                                                                         << report;
        EXPECT_EQ(qpdfPageCount(pdf, ""), 3) << pdf;
    }

    TempDir dir;
    std::string in;
};

// The fixture's forms: page, place and the lower-left corner of its box.
const std::vector<std::string> kFixtureHeaders = {
    "header 1 1 36 556 436 756",
    "header 1 2 176 556 576 756",
    "header 1 3 106 556 506 756",
    "header 1 4 36 36 436 236",
    "header 1 5 176 36 576 236",
    "header 1 6 106 36 506 236",
    "header 2 3 106 556 506 756",
    "header 2 5 176 36 576 236",
    "header 2 4 36 36 436 236",
};

TEST_F(HeaderToolTest, ListsEachMarkedFormWithItsPlace)
{
    EXPECT_EQ(headers(in), kFixtureHeaders);
    std::string out;
    ASSERT_EQ(run({quarntoolPath(), "header-split", "Page [PAGENUM] [DATE"}, &out), 0);
    EXPECT_EQ(out, "Page \n[PAGENUM]\n \n[DATE\n");
    EXPECT_EQ(run({quarntoolPath(), "header-split", ""}, &out), 1);
}

// Listed forms against expected ones: page and place equal, the corners
// within 0.01.
void expectForms(const std::vector<std::string>& got, const std::vector<std::string>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        std::istringstream a(got[i]), b(expected[i]);
        std::string wa, wb;
        for (int k = 0; k < 3; k++) {
            a >> wa;
            b >> wb;
            EXPECT_EQ(wa, wb) << got[i];
        }
        for (int k = 0; k < 4; k++) {
            double x = 0, y = 0;
            a >> x;
            b >> y;
            EXPECT_NEAR(x, y, 0.01) << got[i] << " against " << expected[i];
        }
    }
}

// Resized to A4: the settings' own place moves from where its drawing was
// made to its box on the new page; every other form moves with its own
// place's box, whatever offset the settings' drawing had, so footers stay 36
// above the bottom. MediaBox and CropBox are the new box.
TEST_F(HeaderToolTest, ResizeMovesEachFormWithItsPlace)
{
    struct Case {
        const char* place;
        const char* made[2];
        std::vector<std::string> moved;
    };
    // A4's place boxes: left 36, right 159..559, centre 97.5..497.5; headers
    // top 806, footers bottom 36.
    const Case cases[] = {
        // The header-left drawing made where the form stands.
        {"1", {"36", "756"},
            {
                "header 1 1 36 606 436 806",
                "header 1 2 159 606 559 806",
                "header 1 3 97.5 606 497.5 806",
                "header 1 4 36 36 436 236",
                "header 1 5 159 36 559 236",
                "header 1 6 97.5 36 497.5 236",
                "header 2 3 97.5 606 497.5 806",
                "header 2 5 159 36 559 236",
                "header 2 4 36 36 436 236",
            }},
        // The header-centre drawing made at the page's top edge: the centre
        // header moves by its new box less that corner (806 - 792), the other
        // forms by their own boxes' change only.
        {"3", {"106", "792"},
            {
                "header 1 1 36 606 436 806",
                "header 1 2 159 606 559 806",
                "header 1 3 97.5 570 497.5 770",
                "header 1 4 36 36 436 236",
                "header 1 5 159 36 559 236",
                "header 1 6 97.5 36 497.5 236",
                "header 2 3 97.5 570 497.5 770",
                "header 2 5 159 36 559 236",
                "header 2 4 36 36 436 236",
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("place ") + c.place);
        std::string out = dir.file(std::string("a4-") + c.place + ".pdf"), listed;
        ASSERT_EQ(run({quarntoolPath(), "headers", in, "--resize", "0", "0", "595", "842", "--place", c.place,
                          "--margins", "36", "36", "36", "--made", c.made[0], c.made[1], "--out", out},
                      &listed),
            0)
            << listed;
        expectForms(headers(out), c.moved);
        std::vector<std::string> summary = lines(pdfSummary(out));
        for (const char* page : {"1 ", "2 ", "3 "}) {
            auto at = std::find_if(
                summary.begin(), summary.end(), [&](const std::string& l) { return l.rfind(page, 0) == 0; });
            ASSERT_NE(at, summary.end()) << page;
            EXPECT_EQ(*at, std::string(page) + "media=0 0 595 842 crop=0 0 595 842");
        }
        expectSound(out);
    }
}

TEST_F(HeaderToolTest, FontsGiveEveryMarkedFormOneSubsetFont)
{
    std::string out = dir.file("fonts.pdf"), listed;
    ASSERT_EQ(run({quarntoolPath(), "headers", in, "--fonts", "Arial", "--text", "Page [PAGENUM] of [PAGES]",
                      "Bates 000123", "--out", out},
                  &listed),
        0)
        << listed;
    EXPECT_EQ(lines(listed), kFixtureHeaders);
    std::string fonts;
    ASSERT_EQ(run({"/usr/bin/pdffonts", out}, &fonts), 0);
    std::vector<std::string> rows = lines(fonts);
    ASSERT_EQ(rows.size(), 4u) << fonts;
    std::string chosen = rows[2].find("Helvetica") == std::string::npos ? rows[2] : rows[3];
    EXPECT_EQ(chosen.find('+'), 6u) << chosen;
    // name, type, encoding, emb, sub: "yes yes" after the encoding.
    EXPECT_NE(chosen.find("yes yes"), std::string::npos) << chosen;
    std::set<std::string> markedFonts;
    for (const std::string& line : lines(pdfSummary(out)))
        if (line.rfind("form ", 0) == 0 && line.find("form -") != 0)
            markedFonts.insert(line.substr(line.find("fonts=")));
    EXPECT_EQ(markedFonts.size(), 1u);
    expectSound(out);
}

TEST_F(HeaderToolTest, BadCallsAndOutputsThatAreTheInput)
{
    std::string original = readFile(in), out, errors;
    const std::vector<std::vector<std::string>> refused = {
        {"headers", in, "--resize", "0", "0", "595", "842", "--place", "1", "--margins", "36", "36", "36",
            "--made", "36", "756", "--out", in},
        {"headers", in, "--fonts", "Arial", "--text", "x", "--out", in},
        {"headers", in, "--resize", "0", "0", "595", "842", "--out", dir.file("x.pdf")}, // no place
        {"headers", in, "--fonts", "Arial", "--out", dir.file("x.pdf")}, // no text
        {"headers", in, "--place", "7"},
        {"headers", in, "--text", "x"},
        {"header-split"},
    };
    for (std::vector<std::string> args : refused) {
        args.insert(args.begin(), quarntoolPath());
        EXPECT_EQ(quarntest::runSeparately(args, &out, &errors), 2) << args[2] << " " << args.back();
    }
    EXPECT_EQ(readFile(in), original);
}

} // namespace
