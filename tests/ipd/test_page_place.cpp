// Placing a page of another file onto a page: the fit of a source box into an
// area, the area used without one, and the form way's streams on small files
// (a source whose content is three streams, targets plain, turned and empty).
#include "test_docops_support.h"

#include "ipdocpages.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ippage.h"
#include "ippageplace.h"
#include "ipvisual.h"

namespace {

using namespace docops;

// Takes the edges as left, bottom, right, top, the order of a PDF box, and reorders them for the
// initialiser, which wants the top first. All four are plain floats, so a swapped pair would still
// compile and only show as a wrong box.
OLKRect placeRect(float l, float b, float r, float t)
{
    return OLKRect {t, l, b, r};
}

::testing::AssertionResult near(const OLKRect& got, const OLKRect& want)
{
    // Both boxes are copied out in the same edge order so that one loop can compare them. An edge
    // may differ by up to 0.01, and the first one beyond that fails with the whole box that was
    // got.
    const float g[4] = {got.left, got.bottom, got.right, got.top};
    const float w[4] = {want.left, want.bottom, want.right, want.top};
    for (int i = 0; i < 4; i++)
        if (std::fabs(g[i] - w[i]) > 0.01f)
            return ::testing::AssertionFailure() << "got " << g[0] << " " << g[1] << " " << g[2] << " " << g[3];
    return ::testing::AssertionSuccess();
}

// Each row gives an area and a source box and expects the scale and shift that map one onto the
// other. For the offset source, 400 x 100 over 100 x 50 allows a scale of min(4, 2) = 2. The 200
// wide result is centred at 100, and taking off the scaled source corner gives e = 100 - 2 * 10 =
// 80 and f = 0 - 2 * 20 = -40.
TEST(PagePlaceFit, SourceBoxesLandWhereTheFitAndAlignmentSay)
{
    struct Case {
        const char* name;
        OLKRect area, source;
        // In these rows fit 0 only shifts, 1 covers the area with the larger scale, 2 stays inside
        // with the smaller one and 3 scales the two directions apart. An alignment is 0 or a
        // letter's character code, and 0 gives the centred result where there is room to spare.
        int fit, alignH, alignV, dontEnlarge;
        // A source point lands at x * a + e and y * d + f. In the cover row the scale is max(1, 2)
        // = 2, so the source becomes 200 wide on an area of 100 and e is (100 - 200) / 2 = -50.
        float a, d, e, f;
        // The call may write another fit back into the settings. That happens in the row where the
        // source keeps its own size: fit 2 comes back as 44 and the asked 'L' and 'T' give way to
        // centring, (600 - 100) / 2 = 250 and (800 - 50) / 2 = 375. When the source is too high
        // for the area it is scaled by 40 / 50 = 0.8 and the fit stays 2.
        int fitAfter;
    } cases[] = {
        {"inside, taller area, top", placeRect(0, 0, 100, 300), placeRect(0, 0, 100, 50), 2, 0, 'T', 0, 1, 1, 0, 250, 2},
        {"inside, taller area, bottom", placeRect(0, 0, 100, 300), placeRect(0, 0, 100, 50), 2, 0, 'B', 0, 1, 1, 0, 0, 2},
        {"inside, taller area, centre", placeRect(0, 0, 100, 300), placeRect(0, 0, 100, 50), 2, 'L', 0, 0, 1, 1, 0, 125, 2},
        {"inside, wider area, left", placeRect(0, 0, 400, 100), placeRect(0, 0, 100, 50), 2, 'L', 'T', 0, 2, 2, 0, 0, 2},
        {"inside, wider area, right", placeRect(0, 0, 400, 100), placeRect(0, 0, 100, 50), 2, 'R', 0, 0, 2, 2, 200, 0, 2},
        {"inside, offset source", placeRect(0, 0, 400, 100), placeRect(10, 20, 110, 70), 2, 'M', 0, 0, 2, 2, 80, -40, 2},
        {"don't enlarge: centred at 100 %", placeRect(0, 0, 600, 800), placeRect(0, 0, 100, 50), 2, 'L', 'T', 1, 1, 1, 250, 375,
            44},
        {"don't enlarge, too wide: fitted", placeRect(0, 0, 600, 40), placeRect(0, 0, 100, 50), 2, 0, 0, 1, 0.8f, 0.8f, 260, 0, 2},
        {"zero-width area takes the source's proportions", placeRect(10, 20, 10, 120), placeRect(0, 0, 100, 50), 3, 0, 0, 0, 2, 2,
            10, 20, 3},
        {"zero-height area", placeRect(10, 20, 210, 20), placeRect(0, 0, 100, 50), 3, 0, 0, 0, 2, 2, 10, 20, 3},
        {"cover: bottom edge, centred across", placeRect(0, 0, 100, 100), placeRect(0, 0, 100, 50), 1, 0, 0, 0, 2, 2, -50, 0, 1},
        {"stretch", placeRect(0, 0, 300, 100), placeRect(0, 0, 100, 50), 3, 0, 0, 0, 3, 2, 0, 0, 3},
        {"none: top left corners meet", placeRect(0, 0, 600, 800), placeRect(10, 10, 110, 60), 0, 0, 0, 0, 1, 1, -10, 740, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each row, since the call can change the fit and a changed one must
        // not reach the next row.
        IPPlaceSettings settings;
        settings.fit = static_cast<uint8_t>(c.fit);
        settings.alignH = c.alignH;
        settings.alignV = c.alignV;
        settings.dontEnlarge = c.dontEnlarge;
        // The area goes in through a pointer that is not const, so the call gets a copy and the
        // row stays as written.
        OLKRect area = c.area;
        IPMatrix m;
        ASSERT_EQ(ipPlaceFitMatrix(&m, nullptr, &area, &c.source, c.fit, &settings), 0);
        EXPECT_NEAR(m.a, c.a, 1e-4);
        EXPECT_NEAR(m.d, c.d, 1e-4);
        // No row asks for a rotation, so the two skewing terms have to stay zero.
        EXPECT_NEAR(m.b, 0, 1e-6);
        EXPECT_NEAR(m.c, 0, 1e-6);
        EXPECT_NEAR(m.e, c.e, 1e-3);
        EXPECT_NEAR(m.f, c.f, 1e-3);
        EXPECT_EQ(settings.fit, c.fitAfter);
    }
    IPMatrix m;
    IPPlaceSettings settings;
    OLKRect source = placeRect(0, 0, 100, 50);
    ipPlaceFitMatrix(&m, nullptr, nullptr, &source, 2, &settings);
    EXPECT_TRUE(ipMatrixIsIdentity(&m)) << "no area leaves the identity";
}

// A source lying within the CropBox keeps its size. Otherwise it is scaled to half the CropBox
// height, or to half the width if that came out too wide. For 100 x 50 on 600 x 800, a height of
// 400 would need a width of 800, so the width becomes 300 and the height 150, centred at (150,
// 325).
TEST(PagePlaceFit, WithoutAnAreaTheSourceIsCentredAtItsSizeOrHalfTheFittingSize)
{
    struct Case {
        const char* name;
        OLKRect crop, source, want;
    } cases[] = {
        {"100 x 50 from elsewhere on 600 x 800: height-led too wide, width-led", placeRect(0, 0, 600, 800),
            placeRect(700, 0, 800, 50), placeRect(150, 325, 450, 475)},
        {"within the CropBox: own size, centred", placeRect(0, 0, 600, 800), placeRect(0, 0, 100, 50), placeRect(250, 375, 350, 425)},
        {"the CropBox within 0.1 keeps its size", placeRect(0, 0, 600, 800), placeRect(-0.05f, 0, 600.05f, 800),
            placeRect(-0.05f, 0, 600.05f, 800)},
        {"tall source on a landscape CropBox: height-led", placeRect(0, 0, 800, 600), placeRect(0, 0, 100, 1000),
            placeRect(385, 150, 415, 450)},
        {"wide source on a landscape CropBox: width-led", placeRect(0, 0, 800, 600), placeRect(0, 0, 1000, 100),
            placeRect(200, 280, 600, 320)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OLKRect out;
        ipPlaceFitRect(&out, &c.crop, &c.source);
        EXPECT_TRUE(near(out, c.want));
    }
}

TEST(PagePlaceFit, PlacedFormsAreNumberedAfterTheHighest)
{
    // Without anything to search, numbering starts at 1. Counting on from a form already there is
    // covered by the form way test below, whose second placement expects OrlecForm2.
    EXPECT_EQ(ipPlaceNextFormName(nullptr), "OrlecForm1");
}

// Builds the small source and target files and reads the placed result back from the open
// document, so the tests can compare exact stream text without saving first.
class PagePlaceTest : public DocOpsTest
{
protected:
    // A 100 x 50 source page whose content is three streams ending without a
    // newline: joined without separators "re" and "f" would run together.
    std::string sourcePdf()
    {
        PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        pdf.object(2, "<< /Producer (tests) >>");
        pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        // The object way test looks for this Group on the target page, and the target pages have
        // none of their own.
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 50] /Contents [5 0 R 6 0 R 7 0 R] "
                      "/Group << /S /Transparency /CS /DeviceRGB >> >>");
        pdf.stream(5, "", "1 0 0 rg");
        pdf.stream(6, "", "10 10 80 30 re");
        pdf.stream(7, "", "f");
        return write(pdf.build(), "source.pdf");
    }
    // Page 0: 600 x 800 with content; page 1: 800 x 600 turned by 90; page 2
    // without Contents.
    std::string targetPdf()
    {
        PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        pdf.object(2, "<< /Producer (tests) >>");
        pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 600 800] /Contents 5 0 R >>");
        pdf.stream(5, "", "0 0 1 rg 0 0 10 10 re f");
        // Turned by 90 this page is seen as 600 x 800, like page 0, while its own coordinates stay
        // 800 x 600. Boxes expected for it are in those unturned coordinates.
        pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 800 600] /Rotate 90 /Contents 7 0 R >>");
        pdf.stream(7, "", "0 1 0 rg 0 0 10 10 re f");
        // The same box and rotation as page 0, which is what lets a stamp form made for that page
        // serve here too.
        pdf.object(8, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 600 800] >>");
        return write(pdf.build(), "target.pdf");
    }
    // The decoded streams of a page's Contents array.
    std::vector<std::string> contents(IPDoc* d, int page)
    {
        std::vector<std::string> out;
        IPObj* dict = ipDocResolveRef(d, ipDocGetPageRef(d, page));
        // The lookup asks for an array, so a page with a single stream, without Contents or
        // without a dictionary gives an empty list. Tests use that to tell an untouched page from
        // one that was placed on.
        IPObj* array = dict ? ipDictGetQuietStr(dict->v.dict, "Contents", IPOBJ_ARRAY) : nullptr;
        for (int i = 0; array && i < ipArrayGetCount(array->v.array); i++) {
            IPObj* s = ipDocResolveValueQuiet(d, ipArrayGet(array->v.array, i));
            // An entry that is no stream still takes its place in the list, so the count stays
            // that of the array.
            out.push_back(s && s->type == IPOBJ_STREAM ? data(s->v.stream) : "<not a stream>");
        }
        return out;
    }
    // The decoded data of the page's XObject of the name.
    std::string form(IPDoc* d, int page, const std::string& name)
    {
        IPObj* dict = ipDocResolveRef(d, ipDocGetPageRef(d, page));
        IPDict* resources = dict ? ipObjGetDictResolved(d, ipDictGetQuietStr(dict->v.dict, "Resources", -1)) : nullptr;
        IPDict* xobjects = resources ? ipObjGetDictResolved(d, ipDictGetQuietStr(resources, "XObject", -1)) : nullptr;
        IPObj* s = xobjects ? ipDocResolveValueQuiet(d, ipDictGetQuietStr(xobjects, name.c_str(), -1)) : nullptr;
        // Drops any error left by a lookup that found nothing, so that a later failure message
        // does not show it.
        olkClearError();
        return s && s->type == IPOBJ_STREAM ? data(s->v.stream) : "<none>";
    }
};

TEST_F(PagePlaceTest, FormWayWritesTheFormAndTheStreamsAroundTheOldContent)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string source = sourcePdf();
    IPDoc* d = openPath(targetPdf());
    ASSERT_NE(d, nullptr);
    // The rows share one document and their order counts: the first three all place on page 0, so
    // its Contents grows from 3 to 5 to 7 streams and the second row finds OrlecForm1 taken. The
    // 100 x 50 source is scaled by 600 / 100 = 6 to 600 x 300 and centred at (800 - 300) / 2 =
    // 250.
    struct Case {
        const char* name;
        int page;
        float opacity;
        const char* formName;
        bool crop, border;
        size_t streams; // in Contents afterwards: every earlier stream between the new pair
        const char* uses; // the form the second stream draws
        // Whether a graphics state is set before drawing. It is expected for the opacity of 0.5
        // alone; both 1 and 0 do without.
        bool gs;
        OLKRect placed;
    } cases[] = {
        {"first form, half opaque", 0, 0.5f, "", false, false, 3, "OrlecForm1", true, placeRect(0, 250, 600, 550)},
        {"second form on the page", 0, 1.0f, "", false, false, 5, "OrlecForm2", false, placeRect(0, 250, 600, 550)},
        {"named form, transparent, cropped and bordered", 0, 0.0f, "Logo", true, true, 7, "Logo", false,
            placeRect(0, 250, 600, 550)},
        {"turned page: upright in its view", 1, 1.0f, "", false, false, 3, "OrlecForm1", false, placeRect(250, 0, 550, 600)},
        {"page without content", 2, 1.0f, "", false, false, 2, "OrlecForm1", false, placeRect(0, 250, 600, 550)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPlaceSettings settings;
        settings.doc = d;
        settings.pageIndex = c.page;
        settings.sourcePath = source;
        settings.opacity = c.opacity;
        settings.formName = c.formName;
        settings.border = c.border;
        // Set for all rows, so the border flag alone decides whether a stroke appears.
        settings.borderWidth = 2;
        if (c.crop)
            settings.crop = placeRect(100, 100, 500, 700);
        ASSERT_EQ(ipPagePlaceFromFile(&settings), 0) << olkGetErrorMessage();
        // The cropped row expects the same box as the uncropped ones: the crop clips the drawing
        // but does not move or shrink the placed box.
        EXPECT_TRUE(near(settings.placedBox, c.placed));
        std::vector<std::string> parts = contents(d, c.page);
        ASSERT_EQ(parts.size(), c.streams);
        EXPECT_EQ(parts.front(), "q\n");
        const std::string& last = parts.back();
        // The form is drawn inside its own q and Q, and a further Q must follow to close the state
        // around it.
        EXPECT_NE(last.find(std::string("\nq\n/") + c.uses + " Do\nQ\nQ\n"), std::string::npos) << last;
        EXPECT_EQ(last.find(" gs\n") != std::string::npos, c.gs) << last;
        // W* followed by n makes the path a clip without painting it, so its presence shows the
        // crop.
        EXPECT_EQ(last.find("W*\nn\n") != std::string::npos, c.crop) << last;
        EXPECT_EQ(last.find("S\nQ\n") != std::string::npos, c.border) << last;
        // The three source streams arrive as one, each ended by a newline, so the operators stay
        // apart.
        EXPECT_EQ(form(d, c.page, c.uses), "1 0 0 rg\n10 10 80 30 re\nf\n");
        if (c.page == 1) {
            // An upright form would be placed with 6 0 0 6, the plain scale. Turned by a quarter,
            // the scale moves to the two middle numbers.
            EXPECT_EQ(last.find("q\n6 0 0 6 "), std::string::npos) << "the turned page's form is turned: " << last;
        }
    }
    std::string saved = save(d, "placed.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
    // Placing adds forms and streams but no page of the source.
    EXPECT_EQ(pageDictCount(saved), 3);
}

TEST_F(PagePlaceTest, FailuresNameTheirCause)
{
    IPDoc* d = openPath(targetPdf());
    ASSERT_NE(d, nullptr);
    IPPlaceSettings settings;
    settings.doc = d;
    settings.sourcePath = dir.file("missing.pdf");
    EXPECT_EQ(ipPagePlaceFromFile(&settings), OLK_E_OPEN_FAILED);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Cannot open"), std::string::npos) << olkGetErrorMessage();
    // Contents is still a reference to one stream, which the helper reports as an empty list. Had
    // the opening q been added before the failure, it would be an array by now.
    EXPECT_EQ(contents(d, 0).size(), 0u) << "the page keeps its single stream";
    // A file that is neither a PDF nor an image is refused for its format,
    // and the page stays as it was.
    std::string text = write("not a pdf", "note.txt");
    // Kept to show that neither refused call leaves a page behind.
    int pages = d->pageCount;
    for (int firstPage : {1, 0})
        EXPECT_EQ(ipDocAddFileAsPage(d, text.c_str(), firstPage, nullptr), OLK_E_UNEXPECTED_FORMAT) << firstPage;
    EXPECT_EQ(d->pageCount, pages);
    EXPECT_EQ(contents(d, 0).size(), 0u);
}

// The object way gathers what it placed in a Select group, takes the source
// page's transparency group along, and in stamp mode makes one locked
// watermark form that pages with the same CropBox and rotation reuse.
TEST_F(PagePlaceTest, ObjectWayGroupsThePlacedObjectsAndReusesTheStampForm)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string sourcePath = sourcePdf();
    IPDoc* d = openPath(targetPdf());
    ASSERT_NE(d, nullptr);
    // Declared outside the loop on purpose: the stamp form kept in the settings by one row is what
    // a later row reuses. Fresh settings for each row would make the third one fail.
    IPPlaceSettings settings;
    settings.doc = d;
    struct Case {
        const char* name;
        int page;
        int32_t stamp;
        bool newForm; // a stamp form made afresh (not the cached one)
    } cases[] = {
        {"selected objects", 0, 0, false},
        {"first stamp", 0, 1, true},
        {"same CropBox and rotation: the cached form", 2, 1, false},
        {"turned page: a form of its own", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* target = ipDocLoadPage(d, c.page);
        IPPage* source = ipDocLoadPageFromFile(d, sourcePath.c_str(), 0, 1);
        ASSERT_TRUE(target && source) << olkGetErrorMessage();
        // Read before placing, as the call may put a new form here.
        IPStream* cached = settings.cachedForm;
        settings.stampMode = c.stamp;
        ASSERT_EQ(ipPagePlaceObjectsNoGuides(target, source, &settings, 0), 0) << olkGetErrorMessage();
        IPVis* group = settings.placedGroup;
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(ipVisIsGroup(group));
        EXPECT_TRUE(ipDictFindEntryStr(target->dict, "Group")) << "the source's transparency group";
        if (!c.stamp) {
            EXPECT_EQ(static_cast<IPVisGroup*>(group)->groupKind, IP_GROUP_SELECT);
            EXPECT_FALSE(group->locked);
            // The 100 x 50 source, centred at its size on the 600 x 800 page.
            EXPECT_TRUE(near(rectNormalised(&group->bbox), placeRect(250, 375, 350, 425)));
        } else {
            ASSERT_TRUE(ipVisIsFormGroup(group));
            EXPECT_TRUE(group->locked);
            EXPECT_EQ(target->watermarkForm, group);
            IPStream* form = static_cast<IPVisForm*>(group)->form;
            ASSERT_NE(form, nullptr);
            // Holds both ways: a reused form must be the very same stream, and a new one must
            // differ from what was kept before.
            EXPECT_EQ(form == cached, !c.newForm);
            // The settings end up with the form just used, so the turned page's own form replaces
            // the one shared by pages 0 and 2.
            EXPECT_EQ(settings.cachedForm, form);
            EXPECT_TRUE(ipDictFindEntryStr(ipStreamGetDict(form), "OrlecWatermark"));
        }
        // The two pages are given back differently: the source, loaded from its file for this row,
        // is freed, while the target belongs to the open document and is released.
        ipPageRecordFree(source);
        ipPageRelease(target);
    }
    // Saved after all rows, so qpdf checks the selected objects, the shared stamp form and the
    // turned one in a single file.
    std::string saved = save(d, "objects.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
}

} // namespace
