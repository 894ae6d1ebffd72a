// Guides, grid and margins: the stored guides and margins read into guide
// objects and written back, guides added on turned pages, the grid list,
// margin rectangles and snapping.
#include "test_page_support.h"

#include "ipdocprivate.h"
#include "ipfpath.h"
#include "ipserialise.h"
#include "ipsettings.h"

using namespace pagetest;

namespace {

class GuideTest : public PageDocTest
{
protected:
    IPPage* pageWith(const std::string& extra, const std::string& more = "")
    {
        PdfFile pdf = onePage("/MediaBox [0 0 600 800] " + extra);
        if (!more.empty())
            pdf.object(9, more);
        IPDoc* d = open(pdf.build());
        EXPECT_NE(d, nullptr);
        return d ? load(d, 0) : nullptr;
    }
    std::vector<IPVisPath*> guides(IPPage* page)
    {
        std::vector<IPVisPath*> out;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
            if (ipVisIsGuide(v))
                out.push_back(static_cast<IPVisPath*>(v));
        }
        return out;
    }
    std::vector<float> numbers(IPArray* array)
    {
        std::vector<float> out;
        for (int i = 0; i < ipArrayGetCount(array); i++)
            out.push_back(ipNumberToReal(ipArrayGet(array, i)));
        return out;
    }
    std::string rect(const OLKRect& r) { return boxText(r); }
};

TEST_F(GuideTest, StoredGuidesBecomeGuideObjectsAndGoBack)
{
    IPPage* page = pageWith("/Margins [10 20 30 40] /Resources << /OrlecGuides << /X [100 0 200] /Y [300] "
                            "/XLayers [null null 9 0 R] /YLayers [] >> >>",
        "<< /Type /OCG /Name (Guides) >>");
    ASSERT_NE(page, nullptr);
    std::vector<IPVisPath*> g = guides(page);
    // Two vertical guides (none at 0), one horizontal, the margin frame.
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0]->guideFlags, IP_GUIDE_USER | IP_GUIDE_VERTICAL);
    EXPECT_EQ(rect(g[0]->bbox).substr(0, 3), "99.");
    EXPECT_EQ(g[0]->layer, nullptr);
    ASSERT_NE(g[1]->layer, nullptr);
    EXPECT_EQ(g[1]->layer, resolve(page->doc, 9)->v.dict);
    EXPECT_EQ(g[2]->guideFlags, IP_GUIDE_USER | IP_GUIDE_HORIZONTAL);
    EXPECT_EQ(g[3]->guideFlags, IP_GUIDE_PAGE_GUIDE);
    EXPECT_TRUE(ipVisIsLocked(g[3]));
    EXPECT_FALSE(ipVisIsLocked(g[0]));
    for (IPVisPath* p : g) {
        EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_RGB);
        EXPECT_NEAR(p->strokeColour.components[1], 200.0f / 255, 1e-5);
        EXPECT_EQ(p->lineWidth, 0);
    }
    // The frame runs along the margins; it is no content.
    EXPECT_EQ(ipPageCountContentObjs(page), 0);
    OLKRect frame;
    ipPageGetMarginRect(page, &frame);
    EXPECT_EQ(rect(frame), "10 20 570 760");

    // A new guide, stored back, is read by the next build of the page.
    ipPageAddVerticalGuide(page, 250);
    EXPECT_EQ(numbers(page->guideX), (std::vector<float> {100, 0, 200, 250}));
    EXPECT_EQ(ipArrayGetCount(page->guideXLayers), 4);
    EXPECT_GT(ipPageIsEdited(page), 0);
    EXPECT_EQ(guides(page).size(), 5u);
    ASSERT_EQ(ipPageSaveGuides(page), 0);
    IPPage* again = ipPageFromDict(page->doc, page->dict, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(numbers(again->guideX), (std::vector<float> {100, 0, 200, 250}));
    EXPECT_EQ(numbers(again->guideY), (std::vector<float> {300}));
    EXPECT_EQ(guides(again).size(), 5u);
    ipPageRecordFree(again);

    ipPageClearGuides(page);
    EXPECT_EQ(ipArrayGetCount(page->guideX), 0);
}

TEST_F(GuideTest, PagesWithoutGuidesWriteNothingBack)
{
    IPPage* page = pageWith("/Resources << >>");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ipArrayGetCount(page->guideX), 0);
    EXPECT_EQ(ipArrayGetCount(page->guideYLayers), 0);
    EXPECT_EQ(ipPageSaveGuides(page), 0);
    EXPECT_EQ(ipDictGet(page->resources, "OrlecGuides", -1), nullptr);
    // Saving as final never writes guides.
    ipPageAddHorizontalGuide(page, 40);
    ipSetSaveAsFinal(1);
    EXPECT_EQ(ipPageSaveGuides(page), 0);
    ipSetSaveAsFinal(0);
    olkClearError();
    EXPECT_EQ(ipDictGet(page->resources, "OrlecGuides", -1), nullptr);
    EXPECT_EQ(ipPageSaveGuides(page), 0);
    IPObj* stored = ipDictGet(page->resources, "OrlecGuides", IPOBJ_DICT);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(numbers(ipDictGet(stored->v.dict, "Y", IPOBJ_ARRAY)->v.array), (std::vector<float> {40}));
}

TEST_F(GuideTest, PagesSharingResourcesKeepTheirOwnGuides)
{
    // Both pages name one Resources dictionary that holds a guide already.
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 600 800] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Resources 10 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Resources 10 0 R >>");
    pdf.object(10, "<< /Font << >> /OrlecGuides << /X [100] >> >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* first = load(d, 0);
    IPPage* second = load(d, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ipPageAddVerticalGuide(first, 250);
    EXPECT_EQ(numbers(first->guideX), (std::vector<float> {100, 250}));
    EXPECT_EQ(numbers(second->guideX), (std::vector<float> {100}));
    ASSERT_EQ(ipPageSaveGuides(first), 0);
    // The first page's guides went into Resources of its own; the shared
    // dictionary, and so the second page, still has the one guide.
    IPObj* own = ipDictGet(first->dict, "Resources", IPOBJ_DICT);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->v.dict, resolve(d, 10)->v.dict);
    EXPECT_EQ(own->v.dict, first->resources);
    EXPECT_NE(ipDictGet(own->v.dict, "Font", IPOBJ_DICT), nullptr);
    IPObj* shared = ipDictGet(resolve(d, 10)->v.dict, "OrlecGuides", IPOBJ_DICT);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(numbers(ipDictGet(shared->v.dict, "X", IPOBJ_ARRAY)->v.array), (std::vector<float> {100}));
    IPPage* rebuilt = ipPageFromDict(d, first->dict, 0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(numbers(rebuilt->guideX), (std::vector<float> {100, 250}));
    ipPageRecordFree(rebuilt);
    rebuilt = ipPageFromDict(d, second->dict, 1);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(numbers(rebuilt->guideX), (std::vector<float> {100}));
    ipPageRecordFree(rebuilt);
}

TEST_F(GuideTest, GuidesOnTurnedPages)
{
    IPPage* page = pageWith("/Rotate 90");
    ASSERT_NE(page, nullptr);
    // A vertical line on the screen is horizontal on the page.
    ipPageAddVerticalGuide(page, 100);
    EXPECT_EQ(numbers(page->guideX).size(), 0u);
    EXPECT_EQ(numbers(page->guideY), (std::vector<float> {100}));
    // A horizontal one is vertical: 150 from the displayed top is x = 600 - 150.
    ipPageAddHorizontalGuide(page, 150);
    EXPECT_EQ(numbers(page->guideX), (std::vector<float> {450}));

    // Displayed margins go back to page space.
    OLKRect shown = {10, 20, 30, 40}; // top left bottom right
    ASSERT_EQ(ipPageSetDisplayMargins(page, &shown), 0);
    OLKRect back;
    ipPageGetDisplayMargins(page, &back);
    EXPECT_EQ(rect(back), rect(shown));
    // A turn removes the user guides from the list and keeps the frame.
    ipPageGetFirstVisObj(page, nullptr);
    ASSERT_EQ(ipPageSetRotate(page, 180), 0);
    std::vector<IPVisPath*> g = guides(page);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->guideFlags, IP_GUIDE_PAGE_GUIDE);
}

TEST_F(GuideTest, MarginRectangles)
{
    struct Case {
        const char* margins;
        const char* rect;
    } cases[] = {
        {"", "0 0 600 800"},
        {"/Margins [10 20 30 40]", "10 20 570 760"},
        {"/Margins [400 500 300 400]", "0 0 600 800"},
        {"/Margins [400 20 300 40]", "0 20 600 760"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margins);
        IPPage* page = pageWith(c.margins);
        ASSERT_NE(page, nullptr);
        OLKRect r;
        ipPageGetMarginRect(page, &r);
        EXPECT_EQ(rect(r), c.rect);
    }
    // A page without margins gets them on first use.
    IPPage* page = pageWith("");
    ASSERT_NE(page, nullptr);
    OLKRect m = {40, 10, 20, 30};
    ASSERT_EQ(ipPageSetMargins(page, &m), 0);
    IPObj* stored = ipDictGet(page->dict, "Margins", IPOBJ_ARRAY);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(numbers(stored->v.array), (std::vector<float> {10, 20, 30, 40}));
}

TEST_F(GuideTest, Snapping)
{
    IPPage* page = pageWith("/Margins [50 50 50 50] /Resources << /OrlecGuides << /X [0 100] /Y [] >> >>");
    ASSERT_NE(page, nullptr);
    IPDoc* d = page->doc;
    ipDocSetGrid(d, 8, 72);
    // Grid only.
    ipDocSetSnapToGrid(d, 1);
    OLKPoint p = {36.2f, 100};
    EXPECT_EQ(ipPageSnapPoint(page, &p), 1);
    EXPECT_FLOAT_EQ(p.x, 36);
    EXPECT_FLOAT_EQ(p.y, 99);
    p = {36, 99};
    EXPECT_EQ(ipPageSnapPoint(page, &p), 0);
    // Guides first (never the guide at 0), then the margin rectangle.
    ipDocSetSnapToGrid(d, 0);
    ipDocSetShowGuides(d, 1);
    p = {103, 400};
    EXPECT_EQ(ipPageSnapPoint(page, &p), 1);
    EXPECT_FLOAT_EQ(p.x, 100);
    p = {2, 748};
    EXPECT_EQ(ipPageSnapPoint(page, &p), 1);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, 750);
    // A quad moves with the corner that snaps.
    OLKQuad q;
    OLKRect r = {420, 104, 400, 204};
    quadFromRect(&q, &r);
    ipPageSnapQuad(page, &q);
    EXPECT_FLOAT_EQ(q.ll.x, 100);
    EXPECT_FLOAT_EQ(q.ur.x, 200);
}

TEST_F(GuideTest, GridLines)
{
    IPPage* page = pageWith("/CropBox [0 0 250 250]");
    ASSERT_NE(page, nullptr);
    IPDoc* d = page->doc;
    ipDocSetGrid(d, 2, 100);
    ipDocSetShowGrid(d, 1);
    ipPageGetFirstVisObj(page, nullptr);
    int major = 0, minor = 0;
    for (IPVis* v = ipPageGetFirstGuideObj(page); v; v = v->next) {
        auto* p = static_cast<IPVisPath*>(v);
        ASSERT_EQ(v->kind, IP_VIS_PATH);
        EXPECT_EQ(p->guideFlags, 0);
        EXPECT_TRUE(ipVisIsLocked(v));
        (p->strokeColour.components[0] > 0.92f ? minor : major)++;
    }
    // Majors at 100 and 200 both ways; minors at 50, 150 and 250.
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 6);
    // The grid is no part of the display list.
    EXPECT_EQ(ipPageCountContentObjs(page), 0);
    ipPageClearGuideList(page);
    EXPECT_EQ(ipPageGetFirstGuideObj(page), nullptr);
    // A hostile spacing makes no endless grid.
    ipDocSetGrid(d, 1000000, 1e-6f);
    ipPageMakeGrid(page);
    int lines = 0;
    for (IPVis* v = ipPageGetFirstGuideObj(page); v; v = v->next)
        lines++;
    EXPECT_LE(lines, 20000);
}

TEST_F(GuideTest, GuideStyles)
{
    IPPage* page = pageWith("");
    ASSERT_NE(page, nullptr);
    IPVisPath* p = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
    p->lineWidth = 3;
    ipGuideSetStyle(p, IP_GUIDE_GRID_A);
    EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_FLOAT_EQ(p->strokeColour.components[0], 0.9f);
    EXPECT_EQ(p->lineWidth, 0);
    ipGuideSetStyle(p, IP_GUIDE_GRID_A | IP_GUIDE_GRID_B);
    EXPECT_FLOAT_EQ(p->strokeColour.components[0], 0.95f);
    ipGuideSetStyle(p, IP_GUIDE_USER);
    EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_GRAY);
    ipGuideSetStyle(p, IP_GUIDE_PAGE_GUIDE);
    EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_RGB);
}

} // namespace

namespace {

// Guides changed on screen survive a real save: cleared, added and moved
// guides are what the reopened file holds; untouched pages keep their stored
// arrays as they were, also where pages share one Resources dictionary.
TEST_F(GuideTest, ChangedGuidesAreSavedAndReopened)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 600 800] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Resources << /OrlecGuides << /X [100 200] /Y [300] "
                  "/XLayers [null null] /YLayers [null] >> >> >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Resources 10 0 R >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /Resources 10 0 R >>");
    pdf.object(10, "<< /OrlecGuides 11 0 R >>");
    pdf.object(11, "<< /X [72.25 144] /Y [36] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    IPPage* first = load(d, 0);
    IPPage* second = load(d, 1);
    IPPage* third = load(d, 2);
    ASSERT_TRUE(first && second && third);

    // Page 1: cleared, three guides added, the last one dragged to 520.
    ipPageClearGuides(first);
    ipPageAddVerticalGuide(first, 150);
    ipPageAddHorizontalGuide(first, 400);
    ipPageAddVerticalGuide(first, 500);
    IPVisPath* dragged = nullptr;
    for (IPVisPath* g : guides(first))
        if ((g->guideFlags & IP_GUIDE_VERTICAL) && g->segments->data[0] == 500)
            dragged = g;
    ASSERT_NE(dragged, nullptr);
    dragged->segments->data[0] = dragged->segments->next->data[0] = 520;
    ipGuideFitToPage(first, dragged);
    // Page 2 adds a guide to those it shares with page 3.
    ipPageAddVerticalGuide(second, 300);
    // Adding guides marks a page edited, whose content the save would write
    // anew; that writer does not exist yet, so the pages go as they are.
    ipPageClearEdited(first);
    ipPageClearEdited(second);
    guides(third);

    std::string out = dir.file("guides.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    std::string bytes = readFile(out);
    // The shared arrays are written once, as the source had them.
    size_t shared = bytes.find("/X [72.25 144]");
    EXPECT_NE(shared, std::string::npos);
    EXPECT_EQ(bytes.find("/X [72.25 144]", shared + 1), std::string::npos);

    IPDoc* back = open(bytes);
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    IPPage* p1 = load(back, 0);
    IPPage* p2 = load(back, 1);
    IPPage* p3 = load(back, 2);
    ASSERT_TRUE(p1 && p2 && p3);
    EXPECT_EQ(numbers(p1->guideX), (std::vector<float> {150, 520}));
    EXPECT_EQ(numbers(p1->guideY), (std::vector<float> {400}));
    EXPECT_EQ(ipArrayGetCount(p1->guideXLayers), 2);
    EXPECT_EQ(ipArrayGetCount(p1->guideYLayers), 1);
    EXPECT_EQ(numbers(p2->guideX), (std::vector<float> {72.25f, 144, 300}));
    EXPECT_EQ(numbers(p2->guideY), (std::vector<float> {36}));
    EXPECT_EQ(numbers(p3->guideX), (std::vector<float> {72.25f, 144}));
    EXPECT_EQ(numbers(p3->guideY), (std::vector<float> {36}));
    // What the pages show is what they hold.
    EXPECT_EQ(guides(p1).size(), 4u);
    EXPECT_EQ(guides(p3).size(), 4u);
    // The untouched page still names the shared Resources.
    EXPECT_NE(ipDictGet(p3->dict, "Resources", IPOBJ_REF), nullptr);
}

} // namespace
