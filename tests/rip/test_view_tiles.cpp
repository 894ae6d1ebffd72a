// A page view draws a page in tiles, each a render of a part of the page's
// area: at a scale that puts the page's corner between pixels (96 dpi on a
// 200-point-high page), the tiles together equal the page drawn whole, and
// that equals the page exported at the same resolution, pixel for pixel; so
// do a strip across tiles drawn first and the rest of those tiles after it.
#include "rip_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "rip/ripprivate.h"

#include <algorithm>

using namespace riptest;

namespace {

// Copies a band's rows into a width x height BGRA block at the band's rows.
struct Block {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

int copyBlockBand(void* sink, RipRenderer* job, uint8_t* bitmap, int x, int y, int width, int rows, int rowPixels, int)
{
    auto* out = static_cast<Block*>(sink);
    for (int r = 0; r < rows; r++) {
        int64_t row = job->bandTop + y + r;
        if (row < 0 || row >= out->height || x < 0 || x + width > out->width)
            continue;
        std::memcpy(&out->bgra[(static_cast<size_t>(row) * static_cast<size_t>(out->width) + static_cast<size_t>(x)) * 4],
            bitmap + (static_cast<size_t>(y + r) * static_cast<size_t>(rowPixels) + static_cast<size_t>(x)) * 4,
            static_cast<size_t>(width) * 4);
    }
    return 0;
}

class ViewTiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(generatedPages("text_fixtures").empty());
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        started = true;
        ipSetDefaultResourceFolders();
        olkClearError();
    }
    void TearDown() override
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        if (started) {
            ipdTerm();
            olkGlobalTerm();
        }
    }
    // The part x, y, width, height (pixels from the page's top left corner
    // at scale s) drawn as the view's worker asks for it.
    Block drawPart(double s, int x, int y, int width, int height)
    {
        OLKRect whole {};
        ripPageArea(page, &whole);
        OLKRect area {static_cast<float>(whole.top - y / s), static_cast<float>(whole.left + x / s),
            static_cast<float>(whole.top - (y + height) / s), static_cast<float>(whole.left + (x + width) / s)};
        Block block;
        block.width = width;
        block.height = height;
        block.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
        RipRequest r {};
        r.doc = doc;
        r.page = page;
        r.area = &area;
        r.outputWidth = static_cast<float>(width);
        r.outputHeight = static_cast<float>(height);
        r.bandMemoryKB = width * height * 4 / 1024 + 64;
        r.bandOutput = copyBlockBand;
        r.outputSink = &block;
        r.viewScale = s;
        EXPECT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
        return block;
    }
    // The page exported at `dpi` into the ppm at `path`, read back.
    Ppm exportPage(int dpi, const std::string& path)
    {
        OLKRect area {};
        ripPageArea(page, &area);
        int64_t w = 0, h = 0;
        ripOutputSize(&area, dpi, &w, &h);
        std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        RipRequest x = rawExport(doc, page, &area, RIP_DEVICE_RGB, path);
        x.outputWidth = static_cast<float>(w);
        x.outputHeight = static_cast<float>(h);
        x.resolution = static_cast<uint32_t>(dpi);
        x.rawHeader = header.c_str();
        EXPECT_EQ(ripExportPage(&x), 0) << olkGetErrorMessage();
        Ppm out;
        EXPECT_TRUE(readPpm(path, &out)) << path;
        return out;
    }
    bool started = false;
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
};

} // namespace

TEST_F(ViewTiles, TilesEqualThePageDrawnWholeAndExported)
{
    std::string file = generatedPages("text_fixtures") + "/text-embedded.pdf";
    if (quarntest::readFile(file).empty())
        GTEST_SKIP() << "text-embedded was not made (reportlab missing)";
    doc = ipDocCreate(file.c_str());
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    const int dpi = 96;
    const double s = dpi / 72.0;
    OLKRect area {};
    ripPageArea(page, &area);
    int64_t w = 0, h = 0;
    ripOutputSize(&area, dpi, &w, &h);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 267) << "the page's top edge lies two thirds into a pixel";

    TempDir dir;
    Ppm exported = exportPage(dpi, dir.path() + "/exported.ppm");
    ASSERT_EQ(exported.width, w);

    Block whole = drawPart(s, 0, 0, static_cast<int>(w), static_cast<int>(h));
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int c = 0; c < w; c++)
            for (int k = 0; k < 3; k++)
                differ += whole.bgra[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4 + 2 - static_cast<size_t>(k)]
                    != exported.at(c, y, k);
    EXPECT_EQ(differ, 0) << "channels of the page drawn for a view that differ from its export";

    // Tiles whose edges cut through the glyphs, the last ones narrower.
    const int kTile = 96;
    for (int ty = 0; ty < h; ty += kTile) {
        for (int tx = 0; tx < w; tx += kTile) {
            int tw = std::min<int>(kTile, static_cast<int>(w) - tx), th = std::min<int>(kTile, static_cast<int>(h) - ty);
            Block tile = drawPart(s, tx, ty, tw, th);
            int wrong = 0;
            for (int y = 0; y < th; y++)
                wrong += std::memcmp(&tile.bgra[static_cast<size_t>(y) * static_cast<size_t>(tw) * 4],
                             &whole.bgra[(static_cast<size_t>(ty + y) * static_cast<size_t>(w) + static_cast<size_t>(tx)) * 4],
                             static_cast<size_t>(tw) * 4)
                    != 0;
            EXPECT_EQ(wrong, 0) << "rows of the tile at " << tx << "," << ty << " that differ from the whole page";
        }
    }

    // A strip across the page drawn first (rows a scroll exposed, across a
    // tile boundary), then the rest of each tile above and below it: the
    // pieces together equal the page drawn whole.
    const int stripTop = 61, stripBottom = 155;
    Block pieced;
    pieced.width = static_cast<int>(w);
    pieced.height = static_cast<int>(h);
    pieced.bgra.assign(whole.bgra.size(), 0);
    auto place = [&](int x, int y, int width, int height) {
        if (width <= 0 || height <= 0)
            return;
        Block part = drawPart(s, x, y, width, height);
        for (int r = 0; r < height; r++)
            std::memcpy(&pieced.bgra[(static_cast<size_t>(y + r) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4],
                &part.bgra[static_cast<size_t>(r) * static_cast<size_t>(width) * 4], static_cast<size_t>(width) * 4);
    };
    place(0, stripTop, static_cast<int>(w), stripBottom - stripTop);
    for (int ty = 0; ty < h; ty += kTile) {
        for (int tx = 0; tx < w; tx += kTile) {
            int tw = std::min<int>(kTile, static_cast<int>(w) - tx);
            int bottom = std::min<int>(ty + kTile, static_cast<int>(h));
            place(tx, ty, tw, std::min(bottom, stripTop) - ty);
            int below = std::max(ty, stripBottom);
            place(tx, below, tw, bottom - below);
        }
    }
    int wrongRows = 0;
    for (int y = 0; y < h; y++)
        wrongRows += std::memcmp(&pieced.bgra[static_cast<size_t>(y) * static_cast<size_t>(w) * 4],
                         &whole.bgra[static_cast<size_t>(y) * static_cast<size_t>(w) * 4], static_cast<size_t>(w) * 4)
            != 0;
    EXPECT_EQ(wrongRows, 0) << "rows of the strip and the rest of its tiles that differ from the whole page";
}

// Fills at 480 dpi, where the page's pixels cross many lines of the grid
// that anti-aliased fills are cut at: a triangle a hundred times the page,
// a star, a ring, shallow edges and a sliver. Drawn whole for a view, in
// tiles of 300 x 220 and exported a row a band, the page is the same.
TEST_F(ViewTiles, FillsEqualInTilesAndBands)
{
    std::string folder = generatedPages("fill_fixtures");
    ASSERT_FALSE(folder.empty());
    doc = ipDocCreate((folder + "/fill-tiles.pdf").c_str());
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    const int dpi = 480;
    const double s = dpi / 72.0;
    OLKRect area {};
    ripPageArea(page, &area);
    int64_t w = 0, h = 0;
    ripOutputSize(&area, dpi, &w, &h);
    ASSERT_GT(w, 1024);
    ASSERT_GT(h, 1024);
    TempDir dir;
    Ppm exported = exportPage(dpi, dir.path() + "/exported.ppm");
    ASSERT_EQ(exported.width, w);
    Block whole = drawPart(s, 0, 0, static_cast<int>(w), static_cast<int>(h));
    auto pixel = [&](const Block& b, int x, int y) {
        return &b.bgra[(static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)) * 4];
    };
    int differ = 0, shaded = 0;
    for (int y = 0; y < h; y++)
        for (int c = 0; c < w; c++) {
            const uint8_t* p = pixel(whole, c, y);
            for (int k = 0; k < 3; k++)
                differ += p[2 - k] != exported.at(c, y, k);
            shaded += p[0] != 0 && p[0] != 255 && p[0] != p[1];
        }
    EXPECT_EQ(differ, 0) << "channels of the page drawn whole that differ from its export in bands of one row";
    EXPECT_GT(shaded, 1000) << "edges are shaded";
    const int kWidth = 300, kHeight = 220;
    for (int ty = 0; ty < h; ty += kHeight) {
        for (int tx = 0; tx < w; tx += kWidth) {
            int tw = std::min<int>(kWidth, static_cast<int>(w) - tx), th = std::min<int>(kHeight, static_cast<int>(h) - ty);
            Block tile = drawPart(s, tx, ty, tw, th);
            int wrong = 0;
            for (int y = 0; y < th; y++)
                wrong += std::memcmp(pixel(tile, 0, y), pixel(whole, tx, ty + y), static_cast<size_t>(tw) * 4) != 0;
            EXPECT_EQ(wrong, 0) << "rows of the tile at " << tx << "," << ty << " that differ from the whole page";
        }
    }
}

// A view draws on a device whose fourth byte tells painted from bare paper;
// an export draws the page's earlier objects again to tell them apart. Both
// must lay an image or a path in a blend mode on bare paper as it is, and
// blend it over the stripe: the page drawn for a view equals its export but
// for the few pixels a stripe's edge covers in part.
TEST_F(ViewTiles, BlendModesOnBarePaperDrawAsTheyExport)
{
    std::string folder = generatedPages("transparency_fixtures");
    ASSERT_FALSE(folder.empty());
    const int dpi = 96;
    TempDir dir;
    for (const char* mode : {"multiply", "screen", "overlay", "darken", "lighten", "softlight", "hardlight",
             "colordodge", "colorburn", "difference", "exclusion", "hue", "saturation", "color", "luminosity"}) {
        SCOPED_TRACE(std::string("tr-paper-") + mode);
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        page = nullptr;
        doc = ipDocCreate((folder + "/tr-paper-" + mode + ".pdf").c_str());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
        Ppm exported = exportPage(dpi, dir.path() + "/" + mode + ".ppm");
        const int64_t w = exported.width, h = exported.height;
        ASSERT_GT(w * h, 0);
        Block shown = drawPart(dpi / 72.0, 0, 0, static_cast<int>(w), static_cast<int>(h));
        int differ = 0;
        for (int y = 0; y < h; y++)
            for (int c = 0; c < w; c++) {
                const uint8_t* p = &shown.bgra[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4];
                bool off = false;
                for (int k = 0; k < 3; k++)
                    off |= std::abs(p[2 - k] - exported.at(c, y, k)) > 2;
                differ += off;
            }
        EXPECT_LE(differ, w * h / 200) << "pixels of the page drawn for a view that differ from its export";
    }
}
