// The save's font step: which fonts of the written pages need work, the
// characters each shows, and what the save makes of them: installed
// TrueType fonts subset and swapped into their pages (also on pages the save
// reads anew only because they are marked), installed CFF fonts subset as
// Type 0 fonts and marked OrlecFont when kept simple, a document without
// edits left as it is.
#include "ipd_support.h"

#include "global/files/olkbuffer.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfont.h"
#include "ipfontembed.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipserialise.h"
#include "ipsubsetfont.h"
#include "iptext.h"
#include "ipvisual.h"
#include "test_font_support.h"
#include "test_subset_support.h"

namespace {

using namespace subsettest;

class SubsetSaveTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        if (!fixturesReady() || !quarntest::havePythonModule("pikepdf"))
            GTEST_SKIP() << "fontTools or pikepdf is not available";
        std::string blank = dir.file("blank.pdf");
        ASSERT_TRUE(fonttest::makePdf(blank, ""));
        ipDocFree(doc);
        doc = ipDocCreate(blank.c_str());
        ASSERT_NE(doc, nullptr);
    }

    // An installed font as the font box loads one (OffDisc set).
    IPFont* installed(const std::string& path, int keepSimple = 0)
    {
        IPFontListEntry* list = ipFontListCreate(1);
        EXPECT_EQ(ipFontListAddEntry(list, "Test Font", path.c_str(), nullptr, nullptr, 0, 0, 0), 0);
        IPFontLoadRequest r {};
        r.document = doc;
        r.list = list;
        r.keepSimple = keepSimple;
        IPFont* font = ipLoadFontFileFont(&r);
        ipFontListFree(list, 1);
        EXPECT_NE(font, nullptr) << olkGetErrorMessage();
        return font;
    }

    // A text object of page 1 in the font at (72, y), its page marked edited.
    void place(IPFont* font, const std::string& utf8, float y)
    {
        IPPage* page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        held.push_back(page);
        ipPageGetFirstVisObj(page, nullptr);
        std::vector<CharRecord> records;
        for (uint16_t u : unicodeOf(utf8)) {
            CharRecord r {};
            r.unicode = u;
            r.code = u;
            records.push_back(r);
        }
        auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
        ASSERT_NE(t, nullptr);
        t->font = font;
        t->chars = ipCharStringCreate(page->arena, records.data(), static_cast<int>(records.size()));
        t->fillColour.family = IP_COLOUR_DEVICE_RGB;
        t->fillColour.count = 3;
        t->strokeColour = t->fillColour;
        t->textMatrix = IPMatrix {12, 0, 0, 12, 72, y};
        t->fontSize = t->tfSize = 12;
        t->horizScale = 100;
        ASSERT_EQ(ipTextLayout(t, nullptr, nullptr), 0);
        ipPageInsertVisAfter(page, page->lastVis ? page->lastVis : &page->head, t);
        ipPageSetEdited(page);
    }

    void TearDown() override
    {
        for (IPPage* p : held)
            ipPageRelease(p);
        IpdTest::TearDown();
    }

    static std::vector<uint16_t> codesOf(const IPSubsetRequest& r)
    {
        const auto* p = r.codes ? static_cast<const uint16_t*>(olkBufferGetData(r.codes)) : nullptr;
        std::vector<uint16_t> out(p, p + (p ? r.numCodes : 0));
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    std::vector<IPPage*> held;
};

TEST_F(SubsetSaveTest, OneFontInThreeRunsIsOneRequest)
{
    IPFont* font = installed(kDejaVu + "DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    place(font, "ab", 700);
    place(font, "bc", 680);
    place(font, "a", 660);
    int count = 0;
    IPSubsetRequest* requests = ipDocCollectSubsetFonts(doc, &count, 0);
    ASSERT_NE(requests, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(requests[0].font, font);
    EXPECT_EQ(requests[0].pageUses[0], 1);
    EXPECT_EQ(requests[0].fromDocument, 0);
    EXPECT_EQ(requests[0].widthsOnly, 0);
    ipDocCollectSubsetCodes(doc, count, requests, 0);
    EXPECT_EQ(codesOf(requests[0]), (std::vector<uint16_t> {'a', 'b', 'c'}));
    EXPECT_EQ(requests[0].usesCodeZero, 0);
    ipSubSetFontDataFree(requests, requests[0].count);
}

// An installed CFF font kept simple is marked, not subset; made a Type 0
// font (its program rewritten CID-keyed, codes the characters) it is subset
// like a TrueType one: a new tagged font holding only the glyphs the page
// shows, swapped into the page, drawing what the whole font drew.
TEST_F(SubsetSaveTest, InstalledCffFontIsSubsetAsTypeZeroAndMarkedWhenSimple)
{
    IPFont* simple = installed(kUrw + "NimbusSans-Regular.otf", 1);
    ASSERT_NE(simple, nullptr);
    place(simple, "Quarn", 700);
    int count = 0;
    IPSubsetRequest* requests = ipDocCollectSubsetFonts(doc, &count, 0);
    EXPECT_EQ(requests, nullptr);
    EXPECT_EQ(count, 0);
    IPObj* mark = ipDictGetQuietStr(simple->dict, "OrlecFont", IPOBJ_BOOL);
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->v.i);

    IPFont* font = installed(kUrw + "NimbusSans-Regular.otf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->program, nullptr);
    ASSERT_EQ(font->program->type, IP_PROGRAM_CIDCFF);
    place(font, "Quarn Ā€", 660);
    std::string out = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), doc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    IPFont* now = nullptr;
    for (IPVis* v = ipPageGetFirstVisObj(held[0], nullptr); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT && static_cast<IPVisText*>(v)->font != simple)
            now = static_cast<IPFont*>(static_cast<IPVisText*>(v)->font);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, font) << "the text is in the subset font";
    IPObj* base = ipDictGetQuietStr(now->dict, "BaseFont", IPOBJ_NAME);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(ipNameGetStr(base->v.name)).substr(6), "+Test Font");
    EXPECT_EQ(ipDictFindEntryStr(now->dict, "OffDisc"), nullptr);
    mark = ipDictGetQuietStr(now->dict, "OrlecFont", IPOBJ_BOOL);
    EXPECT_TRUE(mark && mark->v.i);
    for (const char* p : {"pdftotext", "qpdf"})
        if (!quarntest::oracleAvailable(quarntest::haveProgram(p), p))
            return;
    std::string check;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, &check, "/dev/null", true), 0) << check;
    // The program holds a handful of glyphs (and the subroutines they may
    // call): kilobytes, not the eighty of the whole face.
    std::string sizes;
    ASSERT_EQ(quarntest::python("import sys, pikepdf\np = pikepdf.open(sys.argv[1])\n"
                                "fonts = p.pages[0].Resources.Font\n"
                                "for f in (fonts[k] for k in fonts.keys()):\n"
                                "    if f.Subtype == '/Type0':\n"
                                "        print(len(f.DescendantFonts[0].FontDescriptor.FontFile3.read_bytes()))\n",
                  {out}, &sizes),
        0)
        << sizes;
    ASSERT_FALSE(sizes.empty());
    EXPECT_LT(std::stoi(sizes), 20000) << sizes;
    std::string text;
    quarntest::run({"/usr/bin/pdftotext", out, "-"}, &text);
    EXPECT_NE(text.find("Quarn Ā€"), std::string::npos) << text;
    // That its glyphs draw as the whole face's do is the embedding tool's
    // test (the same page saved both ways).
}

TEST_F(SubsetSaveTest, DocumentWithoutEditsHasNoFontWork)
{
    IPFont* font = installed(kDejaVu + "DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    int count = 0;
    EXPECT_EQ(ipDocCollectSubsetFonts(doc, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ipDocSubsetFonts(doc, 0), 0);
    EXPECT_EQ(ipDictFindEntryStr(font->dict, "OrlecFont"), nullptr);
}

TEST_F(SubsetSaveTest, SaveSwapsTheSubsetIntoThePage)
{
    IPFont* font = installed(kDejaVu + "DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    place(font, "Quarn Ā", 700);
    std::string out = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), doc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    IPVis* first = ipPageGetFirstVisObj(held[0], nullptr);
    IPFont* now = nullptr;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            now = static_cast<IPFont*>(static_cast<IPVisText*>(v)->font);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, font) << "the text is in the subset font";
    IPObj* base = ipDictGetQuietStr(now->dict, "BaseFont", IPOBJ_NAME);
    ASSERT_NE(base, nullptr);
    std::string name = ipNameGetStr(base->v.name);
    ASSERT_EQ(name.size(), 6 + 1 + std::string("Test Font").size()) << name;
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(name[static_cast<size_t>(i)] >= 'A' && name[static_cast<size_t>(i)] <= 'Z') << name;
    EXPECT_EQ(name.substr(6), "+Test Font");
    IPObj* mark = ipDictGetQuietStr(now->dict, "OrlecFont", IPOBJ_BOOL);
    EXPECT_TRUE(mark && mark->v.i);
    EXPECT_EQ(ipDictFindEntryStr(now->dict, "OffDisc"), nullptr);
    std::string text;
    if (quarntest::haveProgram("pdftotext")) {
        quarntest::run({"/usr/bin/pdftotext", out, "-"}, &text);
        EXPECT_EQ(text.substr(0, text.find('\n')), "Quarn Ā");
    }
}

// The old font stays in the file while something else refers to it (here
// the form's default resources); the page's text is in the subset.
TEST_F(SubsetSaveTest, OldFontStaysWhileSomethingRefersToIt)
{
    IPFont* font = installed(kDejaVu + "DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    place(font, "Quarn", 700);
    IPDict* fonts = ipDictCreate(doc);
    IPDict* dr = ipDictCreate(doc);
    IPDict* form = ipDictCreate(doc);
    IPObj v;
    ASSERT_EQ(ipDictPut(fonts, ipNameIntern("Helv"), ipObjSetRef(ipDictGetObjRef(font->dict), &v)), 0);
    ASSERT_EQ(ipDictPut(dr, ipNameIntern("Font"), ipObjSetDict(fonts, &v)), 0);
    ASSERT_EQ(ipDictPut(form, ipNameIntern("DR"), ipObjSetDict(dr, &v)), 0);
    ASSERT_EQ(ipDictPut(form, ipNameIntern("Fields"), ipObjSetArray(ipArrayCreate(doc, 0), &v)), 0);
    ASSERT_EQ(ipDictPut(doc->catalog, ipNameIntern("AcroForm"), ipObjSetDict(form, &v)), 0);
    std::string out = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), doc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    if (!quarntest::oracleAvailable(quarntest::haveProgram("qpdf"), "qpdf"))
        return;
    std::string check, qdf;
    EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, &check, "/dev/null", true), 0) << check;
    quarntest::run({"qpdf", "--qdf", "--object-streams=disable", out, "-"}, &qdf);
    EXPECT_NE(qdf.find("/BaseFont /Test#20Font"), std::string::npos) << "the old font was dropped";
    EXPECT_NE(qdf.find("+Test#20Font"), std::string::npos) << "no subset font";
}

// Text set in a simple font whose characters need a Type 0 subset (the Euro
// sign is code 128 of WinAnsi, U+20AC in the subset) keeps its glyphs.
TEST_F(SubsetSaveTest, SimpleFontTextRecodedForAType0Subset)
{
    for (const char* p : {"pdffonts", "pdftotext", "pdftoppm"})
        if (!quarntest::oracleAvailable(quarntest::haveProgram(p), p))
            GTEST_SKIP() << p << " is missing";
    std::string out;
    std::string subset = dir.file("subset.pdf"), whole = dir.file("whole.pdf");
    for (const std::string& target : {subset, whole}) {
        std::vector<std::string> args {"embed-font", dir.file("blank.pdf"), target, kDejaVu + "DejaVuSans.ttf",
            "--simple", "--text", "Quarn €"};
        if (target == whole)
            args.push_back("--no-subset");
        ASSERT_EQ(fonttest::tool(args, &out), 0) << out;
    }
    std::string fonts;
    quarntest::run({"/usr/bin/pdffonts", subset}, &fonts);
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    std::string a, b;
    quarntest::run({"/usr/bin/pdftotext", subset, "-"}, &a);
    quarntest::run({"/usr/bin/pdftotext", whole, "-"}, &b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.substr(0, a.find('\n')), "Quarn €");
    quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", subset, dir.file("a")});
    quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", whole, dir.file("b")});
    EXPECT_TRUE(quarntest::readFile(dir.file("a.png")) == quarntest::readFile(dir.file("b.png")))
        << "the page's glyphs changed";
}

// A page the save reads anew only because it carries EditedPage (it is not
// in memory): its codes are gathered and the subset serves its text.
TEST_F(SubsetSaveTest, MarkedPageOutOfMemoryKeepsItsGlyphs)
{
    for (const char* p : {"pdffonts", "pdftotext", "pdftoppm"})
        if (!quarntest::oracleAvailable(quarntest::haveProgram(p), p))
            GTEST_SKIP() << p << " is missing";
    std::string whole = dir.file("whole.pdf");
    std::string out;
    ASSERT_EQ(fonttest::tool({"embed-font", dir.file("blank.pdf"), whole, kDejaVu + "DejaVuSans.ttf", "--no-subset",
                                 "--text", "Quarn ÀéĀ€Ω"},
                  &out),
        0)
        << out;
    std::string marked = dir.file("marked.pdf");
    ASSERT_EQ(quarntest::python("import sys, pikepdf\np = pikepdf.open(sys.argv[1])\n"
                                "p.pages[0].obj.EditedPage = 1\np.save(sys.argv[2])\n",
                  {whole, marked}),
        0);
    std::string saved = dir.file("saved.pdf");
    ASSERT_EQ(fonttest::tool({"save", marked, saved}, &out), 0) << out;
    std::string fonts;
    quarntest::run({"/usr/bin/pdffonts", saved}, &fonts);
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
    std::string a, b;
    quarntest::run({"/usr/bin/pdftotext", whole, "-"}, &a);
    quarntest::run({"/usr/bin/pdftotext", saved, "-"}, &b);
    EXPECT_EQ(a, b);
    quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", whole, dir.file("a")});
    quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", saved, dir.file("b")});
    EXPECT_TRUE(quarntest::readFile(dir.file("a.png")) == quarntest::readFile(dir.file("b.png")))
        << "the page's glyphs changed";
}

} // namespace
