// The fillers, thin lines, discs and tiling driven directly on a gray band in
// device space (y up; device row e covers e - 1 < y <= e, so it is bitmap row
// rows - e), and a 1-bit render in the library that leaves the page as it was.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"
#include "rip_band.h"
#include "rip_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using riptest::Band;
using riptest::kBlack;
using riptest::points;

TEST(Fillers, SquareAtQuarterPixelsWeighsItsEndPixels)
{
    Band b(30, 30);
    auto p = points({{10.25f, 10}, {20.75f, 10}, {20.75f, 20}, {10.25f, 20}});
    fillPolygon(b.job, static_cast<int64_t>(p.size()), p.data(), &kBlack);
    for (int e = 1; e <= 30; e++) {
        std::vector<int> xs = b.inked(e);
        if (e < 11 || e > 20) {
            EXPECT_TRUE(xs.empty()) << "row " << e;
            continue;
        }
        ASSERT_EQ(xs.size(), 11u) << "row " << e;
        EXPECT_EQ(xs.front(), 10);
        EXPECT_EQ(xs.back(), 20);
        EXPECT_EQ(b.at(15, e), 0);
        // 75 % of black over white, truncated.
        EXPECT_EQ(b.at(10, e), 63);
        EXPECT_EQ(b.at(20, e), 63);
    }
}

TEST(Fillers, FlatPolygonIsOneSpanOrOnePixel)
{
    Band b(12, 12);
    auto span = points({{2.4f, 5}, {7.6f, 5}});
    b.job->callbacks.fillPoly = nullptr;
    ripSetDefaultCallbacks(&b.job->callbacks);
    b.job->callbacks.fillPoly(b.job, span.data(), 2, &kBlack, 0);
    EXPECT_EQ(b.inked(5), (std::vector<int> {2, 3, 4, 5, 6, 7}));
    Band one(12, 12);
    auto same = points({{3.2f, 6}, {9, 6}, {5, 6}, {3.2f, 6}});
    fillPolygon(one.job, 4, same.data(), &kBlack);
    EXPECT_EQ(one.inked(6), (std::vector<int> {3}));
    int total = 0;
    for (int e = 1; e <= 12; e++)
        total += static_cast<int>(one.inked(e).size());
    EXPECT_EQ(total, 1);
}

TEST(Fillers, DiscsByRadius)
{
    struct Case {
        float radius;
        std::vector<int> widths; // pixels on rows cy + 3 down to cy - 3
    };
    const Case cases[] = {
        {0.7f, {0, 0, 0, 0, 0, 0, 0}},
        {0.71f, {0, 0, 0, 2, 0, 0, 0}},
        {3.5f, {4, 6, 6, 8, 6, 6, 4}},
    };
    for (const Case& c : cases) {
        Band b(20, 20);
        b.job->opacity = 0.5f;
        fillCircle(b.job, 10, 10, c.radius, &kBlack);
        for (int j = 3; j >= -3; j--) {
            std::vector<int> xs = b.inked(10 + j);
            EXPECT_EQ(static_cast<int>(xs.size()), c.widths[static_cast<size_t>(3 - j)]) << "radius " << c.radius << " row cy+" << j;
            for (int x : xs)
                EXPECT_EQ(b.at(x, 10 + j), 127) << "each pixel blended once";
        }
        if (c.radius == 0.71f) {
            EXPECT_EQ(b.inked(10), (std::vector<int> {9, 10}));
        }
        if (c.radius == 3.5f) {
            EXPECT_EQ(b.inked(10).front(), 6);
        }
    }
}

TEST(Fillers, ThinLines)
{
    {
        Band up(30, 30), down(30, 30);
        drawSegment(up.job, 5, 10, 5, 20, &kBlack);
        drawSegment(down.job, 5, 20, 5, 10, &kBlack);
        std::vector<int> rowsUp, rowsDown;
        for (int e = 1; e <= 30; e++) {
            if (!up.inked(e).empty())
                rowsUp.push_back(e);
            if (!down.inked(e).empty())
                rowsDown.push_back(e);
        }
        EXPECT_EQ(rowsUp.front(), 10);
        EXPECT_EQ(rowsUp.back(), 19);
        EXPECT_EQ(rowsDown.front(), 11);
        EXPECT_EQ(rowsDown.back(), 20);
        EXPECT_EQ(rowsUp.size(), 10u);
    }
    {
        // 45 degrees (y is the major axis when the deltas are equal): the
        // start pixel full, its neighbours across the minor axis at
        // 1 - 1/sqrt(2) of the ink.
        Band b(30, 30);
        drawSegment(b.job, 5, 5, 15, 15, &kBlack);
        EXPECT_EQ(b.at(5, 5), 0);
        int expected = static_cast<int>(255 * (1 - (1 - 1 / std::sqrt(2.0))));
        EXPECT_NEAR(b.at(4, 5), expected, 1);
        EXPECT_NEAR(b.at(6, 5), expected, 1);
        EXPECT_EQ(b.at(15, 15), 255) << "the end pixel is not drawn";
    }
}

TEST(Fillers, HostileGeometryIsBounded)
{
    Band b(40, 40);
    float inf = INFINITY, nan = NAN;
    auto wild = points({{-1e30f, -1e30f}, {1e30f, 5}, {nan, 3}, {inf, inf}, {20, 30}});
    fillPolygon(b.job, static_cast<int64_t>(wild.size()), wild.data(), &kBlack);
    drawSegment(b.job, -1e18, -1e18, 1e18, 1e18, &kBlack);
    drawSegment(b.job, nan, 0, 5, 5, &kBlack);
    fillCircle(b.job, 20, 20, 1e12, &kBlack);
    // The disc covers the whole band.
    EXPECT_EQ(b.at(0, 1), 0);
    EXPECT_EQ(b.at(39, 40), 0);
}

TEST(Tiling, GapsBetweenCellsAreLeftAlone)
{
    Band b(40, 10);
    // Cells 4 wide every 6 columns, 3 high every 5 rows, origin at (2, 0).
    RipTile tile {2, 0, 6, 5, 4, 3, nullptr, 0, nullptr, 1, 0, 0, 0, {}, {}};
    struct Case {
        int x;
        bool inside;
        int column;
    };
    const Case cases[] = {{2, true, 0}, {5, true, 3}, {6, false, 0}, {7, false, 0}, {8, true, 0}, {1, false, 0},
        {0, false, 0}, {-3, true, 1}};
    for (const Case& c : cases) {
        int64_t col = -1, row = -1;
        // Row 10 - 1 of the band is the device row 1 above the origin.
        bool in = ripTileLocate(b.job, &tile, c.x, 9, &col, &row);
        EXPECT_EQ(in, c.inside) << "x " << c.x;
        if (in && c.inside) {
            EXPECT_EQ(col, c.column) << "x " << c.x;
        }
    }
    // Band rows from the bottom: the cell's rows bottom first, then the gap;
    // the origin's row belongs to the gap, not to a second top row.
    const int rowsExpected[] = {2, 1, 0, -1, -1, 2, 1, 0, -1, -1};
    for (int r = 0; r < 10; r++) {
        int64_t col = -1, row = -1;
        bool in = ripTileLocate(b.job, &tile, 2, 9 - r, &col, &row);
        EXPECT_EQ(in ? static_cast<int>(row) : -1, rowsExpected[r]) << "band row " << 9 - r;
    }
}

TEST(Clips, SpanCrossingAHoleIsWrittenAsTwoRuns)
{
    Band b(20, 5);
    b.job->clipActive = 1;
    int e = 3, row = 5 - e;
    for (int x = 8; x < 12; x++)
        b.clip[static_cast<size_t>(row * 20 + x)] = 0;
    ripClippedSpan(b.job, 2, e, 15, &kBlack);
    EXPECT_EQ(b.inked(e), (std::vector<int> {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16}));
    // A pixel one column right of the output is dropped.
    ripClippedPixel(b.job, 20, e, &kBlack);
    EXPECT_EQ(b.inked(e).size(), 11u);
}

// ---- a 1-bit render leaves the page's objects as they were ----------------------

class MonoRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!quarntest::oracleAvailable(quarntest::havePythonModule("pikepdf"), "pikepdf"))
            GTEST_SKIP();
        ASSERT_FALSE(riptest::fixtures().empty());
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
    }
    void TearDown() override
    {
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    // Page 0 into a raw file of the device; the rows read back.
    std::string exportPage(IPPage* page, uint32_t device)
    {
        OLKRect area {};
        std::string path = dir.path() + "/raw" + std::to_string(device);
        RipRequest r = riptest::rawExport(doc, page, &area, device, path, 64);
        EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
        return quarntest::readFile(path);
    }
    riptest::TempDir dir;
    IPDoc* doc = nullptr;
};

TEST_F(MonoRender, SuppressedBandsStayOnThePage)
{
    doc = ipDocCreate((riptest::fixtures() + "/case-bands-60.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    std::string mono = exportPage(page, RIP_DEVICE_MONO);
    // Row 150 from the top, 25 bytes a row: white (1 bits) where the bands were.
    ASSERT_EQ(mono.size(), 25u * 200u);
    EXPECT_EQ(static_cast<uint8_t>(mono[150 * 25 + 12]), 0xFF);
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
        EXPECT_EQ(ipVisGetNoDraw(v), 0);
    std::string gray = exportPage(page, RIP_DEVICE_GRAY);
    ASSERT_EQ(gray.size(), 200u * 200u);
    EXPECT_LT(static_cast<uint8_t>(gray[150 * 200 + 100]), 128);
    ipPageRelease(page);
    // A save writes every band.
    std::string saved = dir.path() + "/saved.pdf";
    ASSERT_EQ(ipDocSerialise(saved.c_str(), doc, 0, 0, 1, 0, nullptr, 0), 0) << olkGetErrorMessage();
    IPDoc* again = ipDocCreate(saved.c_str());
    ASSERT_NE(again, nullptr);
    IPPage* reread = ipDocLoadPage(again, 0);
    ASSERT_NE(reread, nullptr);
    int paths = 0;
    for (IPVis* v = ipPageGetFirstVisObj(reread, nullptr); v; v = ipVisGetNextInTree(v))
        paths += ipVisGetType(v) == IP_VIS_PATH && ipPathGetPaintOp(reinterpret_cast<IPVisPath*>(v)) == 5;
    EXPECT_EQ(paths, 60);
    ipPageRelease(reread);
    ipDocFree(again);
}

TEST_F(MonoRender, ImageAloneAtItsOwnWidthKeepsThePageMarks)
{
    doc = ipDocCreate((riptest::fixtures() + "/case-image.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    IPVis* image = nullptr;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (ipVisGetType(v) == IP_VIS_IMAGE)
            image = v;
    ASSERT_NE(image, nullptr);
    // A mark the page had before stays; no other is left behind.
    first->noDraw = 1;
    std::string out = dir.path() + "/alone.png";
    ASSERT_EQ(ripThinImagesExport(page, image, out.c_str(), 0x10, 4), 0) << olkGetErrorMessage();
    EXPECT_EQ(first->noDraw, 1);
    for (IPVis* v = ipVisGetNextInTree(first); v; v = ipVisGetNextInTree(v))
        EXPECT_EQ(ipVisGetNoDraw(v), 0);
    std::string info;
    riptest::run({"/usr/bin/identify", "-format", "%w %h", out}, &info);
    EXPECT_EQ(info, "37 20");
    // A refused pair leaves no file.
    std::string refused = dir.path() + "/refused.jpg";
    EXPECT_EQ(ripThinImagesExport(page, image, refused.c_str(), 0x1, 1), 24);
    EXPECT_FALSE(std::filesystem::exists(refused));
    ipPageRelease(page);
}

// ---- page renders for a view: bands handed out, faults and failures ------------

namespace {

struct Handed {
    int calls = 0;
    int rowsSeen = 0;
    bool outside = false;
    int failWith = 0;
    bool throwIt = false;
};

int collectBand(void* sink, RipRenderer*, uint8_t* bitmap, int x, int y, int width, int rows, int rowPixels, int)
{
    auto* h = static_cast<Handed*>(sink);
    h->calls++;
    h->rowsSeen += rows;
    if (!bitmap || x < 0 || y < 0 || width <= 0 || rows <= 0 || x + width > rowPixels)
        h->outside = true;
    if (h->throwIt)
        throw std::runtime_error("view fault");
    return h->failWith;
}

} // namespace

TEST_F(MonoRender, ViewRenderHandsBandsAndMarksOnlyFaults)
{
    // A page of a two-page document is banded by memory all the same.
    doc = ipDocCreate((riptest::fixtures() + "/case-two-pages.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    OLKRect area {};
    Handed handed;
    // 800 bytes a row: 128 rows a band
    RipRequest r = riptest::memoryRender(doc, page, &area, 200, 300, 100, collectBand, &handed);
    ASSERT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
    EXPECT_GE(handed.calls, 3) << "one hand-over per band at least";
    EXPECT_FALSE(handed.outside);
    // A failing callback fails the render but leaves the page drawable.
    handed = Handed {};
    handed.failWith = 1;
    EXPECT_NE(ripRenderPage(&r), 0);
    handed = Handed {};
    ASSERT_EQ(ripRenderPage(&r), 0);
    EXPECT_GT(handed.calls, 0);
    // A fault caught while drawing marks the page: it is not drawn again.
    handed = Handed {};
    handed.throwIt = true;
    EXPECT_EQ(ripRenderPage(&r), OLK_E_RENDER);
    handed = Handed {};
    EXPECT_EQ(ripRenderPage(&r), 0);
    EXPECT_EQ(handed.calls, 0);
    // Less than a pixel: nothing drawn, 19 noted, the page not marked.
    ipPageRelease(page);
}

TEST_F(MonoRender, TinyOutputDrawsNothing)
{
    doc = ipDocCreate((riptest::fixtures() + "/case-banding.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    Handed handed;
    RipRequest r {};
    r.doc = doc;
    r.page = page;
    r.outputWidth = 0.5f;
    r.outputHeight = 100;
    r.bandMemoryKB = 100;
    r.bandOutput = collectBand;
    r.outputSink = &handed;
    olkClearError();
    EXPECT_EQ(ripRenderPage(&r), 0);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_EQ(handed.calls, 0);
    EXPECT_EQ(ipPageIsDocPairSet(page, OLK_E_RENDER), 0);
    // An export of it fails with 19 and leaves no file.
    std::string path = dir.path() + "/tiny.png";
    std::snprintf(r.outputPath, sizeof r.outputPath, "%s", path.c_str());
    r.formatCode = RIP_FORMAT_PNG;
    r.deviceCode = RIP_DEVICE_RGB;
    r.bandOutput = nullptr;
    EXPECT_EQ(ripExportPage(&r), OLK_E_RANGE);
    EXPECT_FALSE(std::filesystem::exists(path));
    ipPageRelease(page);
}
