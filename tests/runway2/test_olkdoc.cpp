// The layout layer's document and pages: creation (defaults, documents without
// pages whether opened here or handed in, a missing engine), pages by uses,
// the QuadSpace and turned crop box of pages rotated by qpdf, rotation by an
// angle that is no quarter turn, feature words read from preferences, the
// analysis range gathering every page once, the page callbacks, and font-name comparison.
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "test_filter_support.h"
#include "test_open_support.h"

#include "global/files/olkprogress.h"
#include "global/files/prefs.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"

#include <cstdlib>
#include <cstring>

namespace {

using filtertest::run;

class OlkDocTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        for (OLKDoc* d : made)
            olkDocRelease(d);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // A layout document around an IPDoc the test keeps (OpenTest frees it).
    OLKDoc* wrap(IPDoc* ipDoc, uint32_t features = 0)
    {
        OLKDoc* d = olkDocCreateFromIPDoc(engine, ipDoc, features);
        if (d)
            made.push_back(d);
        return d;
    }
    OLKDoc* basic(int pages = 3) { return wrap(open(opentest::basicPdf(pages).build())); }

    Runway* engine = nullptr;
    std::vector<OLKDoc*> made;
};

TEST_F(OlkDocTest, CreationDefaultsAndPaths)
{
    // Opened from a file: the document owns its IPDoc and keeps the whole path.
    std::string path = write(opentest::basicPdf(2).build());
    OLKDoc* owned = olkDocCreate(engine, path.c_str(), 0);
    ASSERT_NE(owned, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(owned->ownsIPDoc, 1);
    EXPECT_STREQ(olkDocGetPath(owned), path.c_str());
    EXPECT_EQ(olkDocGetNumPages(owned), 2);
    uint32_t features = 1, xFeatures = 1;
    olkDocGetFeatures(owned, &features, &xFeatures);
    EXPECT_EQ(features, 0x740401u);
    EXPECT_EQ(xFeatures, 7u);
    EXPECT_EQ(owned->ruleFlags, 1);
    EXPECT_EQ(owned->currentPage, -1);
    EXPECT_EQ(owned->currentThread, -1);
    EXPECT_FLOAT_EQ(owned->defaultLeading, 4.0f);
    // A path longer than the copy buffer stays whole on the record.
    std::string longPath = "/" + std::string(600, 'p') + ".pdf";
    olkDocSetPath(owned, longPath.c_str());
    EXPECT_EQ(std::string(olkDocGetPath(owned)), longPath);
    char copy[512];
    std::memset(copy, 'x', sizeof copy);
    olkDocCopyPath(owned, copy);
    EXPECT_EQ(std::strlen(copy), 511u);
    // The engine's PageComplexity bounds the thread's combining of thin images.
    EXPECT_EQ(ipGetComplexityLimit(), runwayGetLimit(engine, RUNWAY_LIMIT_PAGE_COMPLEXITY));
    olkDocFree(owned); // frees its IPDoc (a leak or double free shows under ASan)

    // An IPDoc handed over after creation goes with the document.
    IPDoc* handed = ipDocCreate(path.c_str());
    ASSERT_NE(handed, nullptr);
    OLKDoc* adopted = olkDocCreateFromIPDoc(engine, handed, 0);
    ASSERT_NE(adopted, nullptr);
    olkDocSetOwnsIPDoc(adopted);
    olkDocFree(adopted);

    // Around an open IPDoc: not owned, features as given.
    OLKDoc* d = wrap(open(opentest::basicPdf(1).build()), 0x123);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->ownsIPDoc, 0);
    EXPECT_EQ(d->features, 0x123u);
    EXPECT_EQ(d->xFeatures, 7u);
    EXPECT_STREQ(olkDocGetPath(d), "");

    // No engine; no IPDoc.
    olkClearError();
    EXPECT_EQ(olkDocCreateFromIPDoc(nullptr, docs.back(), 0), nullptr);
    EXPECT_EQ(olkGetError(), 27);
    EXPECT_EQ(olkDocCreateFromIPDoc(engine, nullptr, 0), nullptr);
    EXPECT_EQ(olkDocCreate(engine, dir.file("missing.pdf").c_str(), 0), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_EQ(olkDocCreate(engine, nullptr, 0), nullptr);
    EXPECT_EQ(olkGetError(), 6);
}

TEST_F(OlkDocTest, DocumentsWithoutPagesFailWithFive)
{
    // Opened here (/Count 0): the document frees the IPDoc it opened.
    opentest::PdfFile empty;
    empty.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    empty.object(2, "<< /Title (empty) >>");
    empty.object(3, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string path = write(empty.build(), "empty.pdf");
    olkClearError();
    EXPECT_EQ(olkDocCreate(engine, path.c_str(), 0), nullptr);
    EXPECT_EQ(olkGetError(), 5) << olkGetErrorMessage();

    // Handed in (a document without a page tree counts -1): the caller's
    // IPDoc stays open and the caller frees it.
    IPDoc* bare = ipDocCreateEmpty();
    ASSERT_NE(bare, nullptr);
    olkClearError();
    EXPECT_EQ(olkDocCreateFromIPDoc(engine, bare, 0), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Document has no pages", 0), 0u)
        << olkGetErrorMessage();
    EXPECT_EQ(ipDocGetPath(bare), std::string(""));
    ipDocFree(bare);
}

TEST_F(OlkDocTest, PagesByUses)
{
    OLKDoc* d = basic();
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    OLKPage* a = olkDocGetPage(d, 1);
    ASSERT_NE(a, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->currentPage, 1);
    OLKPage* b = olkDocGetPage(d, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(olkPageGetUseCount(a), 2);
    EXPECT_EQ(a->pageIndex, 1);
    EXPECT_EQ(a->doc, d);
    EXPECT_EQ(ipPageGetUseCount(a->ipPage), 1);
    EXPECT_EQ(olkPageFree(a), 1);
    EXPECT_EQ(olkDocIsPageLoaded(d, 1), 1);
    EXPECT_EQ(olkPageFree(b), 0);
    EXPECT_EQ(olkDocIsPageLoaded(d, 1), 0);
    EXPECT_EQ(d->currentPage, -1);
    EXPECT_EQ(ipDocGetPage(d->ipDoc, 1), nullptr) << "the IPPage was not released";

    // Out of range: the message names the index.
    for (int index : {3, -1, 1000}) {
        olkClearError();
        EXPECT_EQ(olkDocGetPage(d, index), nullptr);
        EXPECT_EQ(olkGetError(), 19);
        EXPECT_EQ(std::string(olkGetErrorMessage()), "Invalid page number - " + std::to_string(index));
    }
    EXPECT_EQ(olkDocGetPage(nullptr, 0), nullptr);

    // QuadSpace of no page: all zero and 0.
    IPPageRotation quad;
    for (OLKDoc* doc : {d, static_cast<OLKDoc*>(nullptr)}) {
        std::memset(&quad, 0xA5, sizeof quad);
        EXPECT_EQ(olkDocGetPageQuadSpace(&quad, doc, -1), 0);
        EXPECT_EQ(quad.width, 0.0f);
        EXPECT_EQ(quad.quadFunction, nullptr);
        EXPECT_EQ(quad.code, 0);
    }
    EXPECT_EQ(olkDocGetPageQuadSpace(&quad, d, 0), 0);
    EXPECT_EQ(quad.width, 612.0f);
    EXPECT_EQ(olkDocIsPageLoaded(d, 0), 0) << "the page fetched for its QuadSpace stays";
    EXPECT_EQ(olkDocGetPageQuadSpace(&quad, d, 3), 19);

    // Pages still in use when the document goes are freed with it (ASan
    // reports what is left), and the document's release leaves the IPDoc
    // usable.
    IPDoc* ipDoc = d->ipDoc;
    ASSERT_NE(olkDocGetPage(d, 0), nullptr);
    ASSERT_NE(olkDocGetPage(d, 0), nullptr);
    ASSERT_NE(olkDocGetPage(d, 2), nullptr);
    made.clear();
    olkDocRelease(d);
    EXPECT_EQ(ipDocGetPage(ipDoc, 0), nullptr);
    IPPage* again = ipDocLoadPage(ipDoc, 2);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    ipPageRelease(again);
}

TEST_F(OlkDocTest, RotatedPagesQuadSpaceAndCropBox)
{
    if (!quarntest::haveOracle("/usr/bin/qpdf") || !quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "qpdf or pikepdf is missing";
    // Four pages with a CropBox inside the MediaBox; qpdf turns pages 2-4.
    std::string base = dir.file("base.pdf"), rotated = dir.file("rotated.pdf");
    ASSERT_EQ(quarntest::python("import pikepdf, sys\n"
                                "pdf = pikepdf.new()\n"
                                "for i in range(4):\n"
                                "    pdf.add_blank_page(page_size=(612, 792))\n"
                                "    pdf.pages[-1].obj.CropBox = pikepdf.Array([10, 20, 500, 700])\n"
                                "pdf.save(sys.argv[1])\n",
                  {base}),
        0);
    ASSERT_EQ(
        run({"/usr/bin/qpdf", base, "--rotate=+90:2", "--rotate=+180:3", "--rotate=+270:4", rotated}), 0);
    OLKDoc* d = wrap(openPath(rotated));
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    const struct {
        int code;
        float width, height;
        OLKRect crop; // top, left, bottom, right
    } want[] = {
        {0, 612, 792, {700, 10, 20, 500}},
        {1, 792, 612, {602, 20, 112, 700}},
        {2, 612, 792, {772, 112, 92, 602}},
        {3, 792, 612, {500, 92, 10, 772}},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        OLKPage* page = olkDocGetPage(d, i);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
        const IPPageRotation* quad = olkPageGetQuadSpace(page);
        EXPECT_EQ(olkPageGetRotation(page), want[i].code);
        EXPECT_EQ(quad->width, want[i].width);
        EXPECT_EQ(quad->height, want[i].height);
        EXPECT_EQ(quad->quadFunction == nullptr, want[i].code == 0);
        const OLKRect& crop = *olkPageGetCropBox(page);
        EXPECT_NEAR(crop.left, want[i].crop.left, 0.01);
        EXPECT_NEAR(crop.bottom, want[i].crop.bottom, 0.01);
        EXPECT_NEAR(crop.right, want[i].crop.right, 0.01);
        EXPECT_NEAR(crop.top, want[i].crop.top, 0.01);
        EXPECT_EQ(page->mediaBox.right, 612.0f);
        EXPECT_EQ(page->mediaBox.top, 792.0f);
        // A point turns as the crop box's corner did.
        float x = 10, y = 20;
        olkPageTransformPoint(page, &x, &y);
        EXPECT_TRUE((x == crop.left || x == crop.right) && (y == crop.bottom || y == crop.top))
            << x << "," << y;
        // Zone order on the way out.
        OLKZoneRect zoneCrop {}, zoneMedia {};
        olkPageGetBoxes(page, &zoneCrop, &zoneMedia);
        EXPECT_EQ(zoneCrop.left, crop.left);
        EXPECT_EQ(zoneCrop.bottom, crop.bottom);
        EXPECT_EQ(olkPageUpdateGeometry(page, page->ipPage), 0) << "unchanged geometry reported as changed";
        olkPageFree(page);
    }

    // The tool prints the same geometry (one process); the preferences'
    // feature sections apply on top of --features.
    std::string prefs = dir.file("features.cfg");
    ASSERT_TRUE(quarntest::writeFile(prefs,
        "ORLEC PREFS\nOWNER:Tester\nVERSION:3\n\n[LIMITS]\nMinFontSize =20;\n[-- END --]\n\n"
        "[DOCUMENT FEATURES]\nIgnore Text = true;\nDe-hyphenation "
        "=false;\n[-- END --]\n\n[DOCUMENT XFEATURES]\nItalic Skew =0;\n[-- END --]\n"));
    std::string out;
    ASSERT_EQ(
        run({filtertest::quarntoolPath(), "runway", rotated, "--features", "0x11", "--limits", prefs}, &out),
        0);
    EXPECT_EQ(out.rfind("pages=4 features=0x80000110 xfeatures=0x5 ruleflags=1\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nlimit MaxWordsInHeading=30\nlimit MinBuffSize=4096\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nlimit MinFontSize=20*\nlimit MinAnalAccuracy=0\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find("\npage 1 rot=1 quad=792x612 crop=20 112 700 602 media=0 0 612 792\n"), std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\npage 3 rot=3 quad=792x612 crop=92 10 772 500 media=0 0 612 792\n"), std::string::npos)
        << out;
}

TEST_F(OlkDocTest, RotateByQuarterTurnsOnly)
{
    OLKDoc* d = basic(1);
    ASSERT_NE(d, nullptr);
    OLKPage* page = olkDocGetPage(d, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(olkPageIsStale(page), 0);
    IPPageRotation before = *page->quadSpace;
    OLKRect crop = page->cropBox;
    olkClearError();
    EXPECT_EQ(olkPageRotate(page, 45), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Angle must be multiple of 90 degrees");
    EXPECT_EQ(std::memcmp(&before, page->quadSpace, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&crop, &page->cropBox, sizeof crop), 0);
    EXPECT_EQ(olkPageIsStale(page), 0);

    page->analysed = 1;
    ASSERT_EQ(olkPageRotate(page, -90), 0) << olkGetErrorMessage();
    EXPECT_EQ(olkPageGetRotation(page), 3);
    EXPECT_EQ(page->quadSpace->width, 792.0f);
    EXPECT_EQ(page->analysed, 0);
    // An edit of the page makes analysis from before it stale.
    page->analysed = 1;
    EXPECT_EQ(olkPageEnsureAnalysed(page), 0);
    EXPECT_EQ(page->analysed, 1);
    ipPageSetEdited(page->ipPage);
    EXPECT_EQ(olkPageIsStale(page), 1);
    // A stale page is analysed again, and is then current.
    EXPECT_EQ(olkPageEnsureAnalysed(page), 0);
    EXPECT_EQ(page->analysed, 1);
    EXPECT_EQ(olkPageIsStale(page), 0);
    olkPageFree(page);
}

TEST_F(OlkDocTest, FeatureWordsFromPreferences)
{
    Prefs* prefs = olkPrefsCreate("Quarn", 1);
    ASSERT_NE(prefs, nullptr);
    const struct {
        const char* key;
        const char* value;
        uint32_t bit;
        bool set;
    } rows[] = {
        {"De-hyphenation", " true", OLK_FEATURE_DEHYPHENATION, true},
        {"Para Gaps", "TRUE", OLK_FEATURE_PARA_GAPS, true},
        {"Captions", "2", OLK_FEATURE_CAPTIONS, true},
        {"Article Sorting", "yes", OLK_FEATURE_ARTICLE_SORTING, false},
        {"XY Sorting", "-1", OLK_FEATURE_XY_SORTING, false},
        {"Layout", "false", OLK_FEATURE_LAYOUT, false},
        {"Hebrew", "0", OLK_FEATURE_HEBREW, false},
        {"Raw Map Words", "\t1", OLK_FEATURE_RAW_MAP_WORDS, true},
    };
    for (const auto& r : rows)
        ASSERT_EQ(olkPrefsSetC(prefs, "DOCUMENT FEATURES", r.key, r.value), 0);
    // Both directions: from all clear and from all set.
    for (uint32_t start : {0u, 0xFFFFFFFFu}) {
        uint32_t word = start;
        EXPECT_EQ(olkDocReadFeatures(prefs, &word), 0);
        for (const auto& r : rows)
            EXPECT_EQ((word & r.bit) != 0, r.set) << r.key << "=\"" << r.value << "\" from " << start;
        // Keys that are absent leave their bits.
        EXPECT_EQ(word & OLK_FEATURE_HEBREW << 1, start & OLK_FEATURE_HEBREW << 1);
    }

    // "Ignore Text" is read last and covers "Render Text" and "Remove Rendered Text".
    ASSERT_EQ(olkPrefsSetC(prefs, "DOCUMENT FEATURES", "Render Text", "false"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "DOCUMENT FEATURES", "Remove Rendered Text", "false"), 0);
    ASSERT_EQ(olkPrefsSetC(prefs, "DOCUMENT FEATURES", "Ignore Text", "true"), 0);
    uint32_t word = 0;
    olkDocReadFeatures(prefs, &word);
    EXPECT_EQ(word & 0x80000100u, 0x80000100u);

    ASSERT_EQ(olkPrefsSetC(prefs, "DOCUMENT XFEATURES", "Italic Skew", "false"), 0);
    uint32_t x = olkDocDefaultXFeatures();
    olkDocReadXFeatures(prefs, &x);
    EXPECT_EQ(x, 5u);
    olkDocReadFeatures(prefs, nullptr); // reads as 0, stores nothing

    int count = 0;
    const OLKFeatureName* names = olkDocFeatureNames(&count);
    EXPECT_EQ(count, 29);
    EXPECT_STREQ(names[count - 1].name, "Ignore Text");
    olkDocXFeatureNames(&count);
    EXPECT_EQ(count, 3);
    olkPrefsFree(prefs);
}

int cancelAlways(void*)
{
    return 1;
}

TEST_F(OlkDocTest, AnalysisRangeGatheringAndRefusals)
{
    OLKDoc* d = basic();
    ASSERT_NE(d, nullptr);
    for (auto range : {std::pair<int, int> {2, 1}, {-1, 0}, {0, 3}}) {
        olkClearError();
        EXPECT_EQ(olkDocAnalysePages(d, range.first, range.second, nullptr, 1), 19);
        EXPECT_EQ(std::string(olkGetErrorMessage()),
            "Invalid page range - " + std::to_string(range.first) + ", " + std::to_string(range.second));
    }
    // Every page of the range is gathered once and marked; the thin-image
    // switch the gathering turns off comes back.
    ipGetGlobal()->parseSwitch = 1;
    EXPECT_EQ(olkDocAnalysePages(d, 0, 2, nullptr, 1), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipGetParseSwitch(), 1) << "the thin-image switch was not restored";
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(olkDocGetPageStat(d, i), 1) << "page " << i;
    // A cancel stops the walk with 31 after the first page.
    for (int i = 0; i < 3; i++)
        olkDocSetPageStat(d, i, 0);
    OLKProgress* progress = olkProgressCreate(100);
    olkProgressSetCallbacks(progress, nullptr, nullptr, cancelAlways, nullptr, nullptr);
    EXPECT_EQ(olkDocAnalysePages(d, 0, 2, progress, 1), 31);
    EXPECT_EQ(olkDocGetPageStat(d, 0), 1);
    EXPECT_EQ(olkDocGetPageStat(d, 1), 0);
    olkProgressFree(progress);

    // Text output expands the document's macros; a pro forma outside the
    // table is refused, one over an empty display list writes nothing.
    int length = 5;
    IChar* title = olkDocOutputTextC(d, nullptr, "[TITLE]", &length);
    ASSERT_NE(title, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(length, (int)istrlen(title));
    std::free(title);
    EXPECT_EQ(d->currentPage, -1);
    // A document without outline has no bookmark to count.
    EXPECT_EQ(olkDocCountBookmarks(d), 0);
    EXPECT_EQ(olkDocOutputProForma(d, 1, nullptr), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "ProForma id out of range");
    EXPECT_EQ(olkDocOutputProForma(d, -1, nullptr), OLK_E_RANGE);
    EXPECT_EQ(olkDocOutputProForma(d, 0, nullptr), 0);
}

TEST_F(OlkDocTest, PageCallbacksAndTableBoxes)
{
    OLKDoc* d = basic();
    ASSERT_NE(d, nullptr);
    OLKPageCallbacks table {};
    olkDocSetPageCallbacks(d, &table);
    ASSERT_EQ(table.doc, d);
    // Make text lines: the page keeps the use it was fetched with.
    EXPECT_EQ(table.makeTextLines(d, 0), 0);
    EXPECT_EQ(table.makeTextLines(d, 0), 0);
    OLKPage* page = d->pageMap[0];
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(olkPageGetUseCount(page), 2);
    EXPECT_EQ(table.freePage(d, 0), 0);
    EXPECT_EQ(olkPageGetUseCount(page), 1);
    // Release every use: the page stays until the document goes.
    EXPECT_EQ(table.makeTextLines(d, 0), 0);
    EXPECT_EQ(table.releaseUses(d, 0), 0);
    EXPECT_EQ(d->pageMap[0], page);
    EXPECT_EQ(olkPageGetUseCount(page), 0);
    EXPECT_EQ(table.freePage(d, 7), 0);
    EXPECT_NE(table.makeTextLines(d, 7), 0);

    EXPECT_EQ(olkPageCountTableBoxes(page), 0);
    OLKPage outside {};
    outside.doc = d;
    outside.pageIndex = 3;
    olkClearError();
    EXPECT_EQ(olkPageCountTableBoxes(&outside), -1);
    EXPECT_EQ(olkGetError(), 24);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid page number specified");
}

TEST_F(OlkDocTest, OversetPagesGetTextLines)
{
    // Page 2 of 3 is marked as holding overset text.
    opentest::PdfFile pdf = opentest::basicPdf(3);
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Overset true /Contents 7 0 R >>");
    OLKDoc* d = wrap(open(pdf.build()));
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    d->features = 0x00440000; // drop caps and collapse spaces on, split lines off
    EXPECT_EQ(olkDocCheckOverset(d), 0) << olkGetErrorMessage();
    // The overset page was made editable, in the editing features, without
    // counting as an edit; it keeps its use, the others were not made.
    EXPECT_EQ(d->features, 0x200u);
    EXPECT_EQ(olkDocIsPageLoaded(d, 0), 0);
    ASSERT_EQ(olkDocIsPageLoaded(d, 1), 1);
    EXPECT_EQ(olkPageGetUseCount(d->pageMap[1]), 1);
    EXPECT_EQ(d->pageMap[1]->ipPage->linesBuilt, 1);
    EXPECT_EQ(d->pageMap[1]->ipPage->editCount, 0);
}

TEST(OlkFontNames, CompareWithoutStyleWords)
{
    const struct {
        const char* a;
        const char* b;
        int compare;
        int family;
    } rows[] = {
        {"Arial-Regular", "arial", 0, 1},
        {"Times-Roman", "TIMES", 0, 1},
        {"Arial-Italic", "Arial", 0, 1},
        {"Arial-Bold", "Arial", 1, 1},
        {"Arial-BoldItalic", "Arial-Bold", 0, 1},
        {"Arial", "Courier", -1, 0},
        {"Courier", "Arial", 1, 0},
        {"RegularRegular", "Regular", 1, 0}, // only the first occurrence goes
        {"", "Italic", 0, 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(olkFontNameCompare(r.a, r.b), r.compare) << r.a << " / " << r.b;
        EXPECT_EQ(olkFontNameSameFamily(r.a, r.b), r.family) << r.a << " / " << r.b;
    }
    // Names are compared on their first 127 characters.
    std::string longA(127, 'a'), longB(127, 'a');
    EXPECT_EQ(olkFontNameCompare((longA + "x").c_str(), (longB + "y").c_str()), 0);
}

} // namespace
