// Images: quarntool render on generated image pages against pdftoppm and
// mutool by the similarity rule at 72 and 150 dpi, pixel-exact cases at 72
// dpi (a page unit is a device pixel; bitmap row r shows page y from 59 - r
// to 60 - r on the 60-point pages), and the sample budget after a draw.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "ippage.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"
#include "rip_support.h"

#include <cmath>
#include <cstdlib>

using namespace riptest;

namespace {

const std::string& imageFixtures()
{
    return generatedPages("image_fixtures");
}

class ImageCases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(imageFixtures().empty()) << "image_fixtures.py failed";
    }
    // imgcase-<name>.pdf at 72 dpi as a ppm (gray unless told).
    Ppm ppm(const std::string& name, const std::string& device = "gray", std::string* stats = nullptr)
    {
        std::string file = imageFixtures() + "/imgcase-" + name + ".pdf";
        std::vector<std::string> args {file, "0", dir.path() + "/" + name, "--format", "ppm", "--device", device,
            "--stats"};
        std::string out;
        EXPECT_EQ(render(args, &out, true), 0) << name << ": " << out;
        if (stats)
            *stats = out;
        Ppm image;
        EXPECT_TRUE(readPpm(dir.path() + "/" + name + "-0.ppm", &image)) << name;
        return image;
    }
    TempDir dir;
};

} // namespace

// ---- acceptance against two renderers --------------------------------------------

class ImagePage : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ImagePage, MatchesTheReferenceRenderers)
{
    if (!havePikepdf() || !haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    ASSERT_FALSE(imageFixtures().empty());
    std::string name = std::string("img-") + GetParam();
    std::string file = imageFixtures() + "/" + name + ".pdf";
    expectMatchesReferences(file, name, "images");
}

INSTANTIATE_TEST_SUITE_P(Generated, ImagePage,
    ::testing::Values("gray", "rgb", "cmyk", "indexed", "separation", "inline", "masks", "masks-shrunk",
        "colourkey", "explicit-mask", "transforms", "rotated-page", "photo-halved", "photo-upscaled"),
    pageTestName);

// ---- exact pixels ------------------------------------------------------------------

TEST_F(ImageCases, SingularMatrixDrawsNothingAndFailsNothing)
{
    Ppm p = ppm("singular");
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            ASSERT_EQ(p.at(x, y), 255) << x << "," << y;
}

TEST_F(ImageCases, EachPixelReadsTheSampleItsCentreFallsIn)
{
    // 3 x 3 samples 10, 20 ... 90 (top row first) on x 10..40, y 10..40:
    // bitmap rows 20..49. The right-most column reads the last sample column
    // (u = 1), the bottom row the last sample row (v = 0).
    Ppm p = ppm("grid");
    Ppm flipped = ppm("grid-flipped");
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            int want = 10 * (3 * j + i + 1);
            int wantFlipped = 10 * (3 * (2 - j) + i + 1);
            for (int k : {0, 5, 9}) {
                int x = 10 + 10 * i + k, row = 20 + 10 * j + k;
                EXPECT_EQ(p.at(x, row), want) << "sample " << i << "," << j << " pixel " << x << "," << row;
                EXPECT_EQ(flipped.at(x, row), wantFlipped) << "flipped, pixel " << x << "," << row;
            }
        }
    }
    for (int k = 20; k < 50; k++) {
        EXPECT_EQ(p.at(9, k), 255) << "left of the image, row " << k;
        EXPECT_EQ(p.at(40, k), 255) << "right of the image, row " << k;
        EXPECT_EQ(p.at(k - 10, 19), 255) << "above the image";
        EXPECT_EQ(p.at(k - 10, 50), 255) << "below the image";
    }
}

TEST_F(ImageCases, SamplesOfEveryDepthAreNormalisedThroughDecode)
{
    // Four samples across x 10..50 on bitmap rows 40..49 (two for the
    // Decode case, across x 10..30).
    struct Case {
        const char* name;
        std::vector<int> want;
    } cases[] = {
        {"gray2", {0, 85, 170, 255}}, // four levels, not two
        {"gray4", {0, 85, 170, 255}},
        {"gray16", {0, 128, 255, 64}},
        {"gray-decode", {51, 204}}, // [0.2 0.8]
    };
    for (const Case& c : cases) {
        Ppm p = ppm(c.name);
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(p.at(15 + 10 * static_cast<int>(i), 45), c.want[i]) << c.name << " sample " << i;
    }
}

TEST_F(ImageCases, OneBitIndexedDecodeSwapsThePaletteOnce)
{
    // Samples 0 1 over the palette black, white: plain at y 10..20 (row 45),
    // with Decode [1 0] at y 30..40 (row 25).
    Ppm p = ppm("indexed1");
    EXPECT_EQ(p.at(15, 45), 0);
    EXPECT_EQ(p.at(25, 45), 255);
    EXPECT_EQ(p.at(15, 25), 255);
    EXPECT_EQ(p.at(25, 25), 0);
}

TEST_F(ImageCases, ColourKeyLeavesNearWhiteUnpainted)
{
    // (210 220 230) inside [200 255] on every component: the red shows;
    // (100 100 100) and (199 255 255) are painted.
    Ppm p = ppm("colourkey", "rgb");
    struct Want {
        int x;
        int r, g, b;
    } wants[] = {{15, 255, 0, 0}, {25, 100, 100, 100}, {35, 199, 255, 255}};
    for (const Want& w : wants) {
        EXPECT_EQ(p.at(w.x, 45, 0), w.r) << "x " << w.x;
        EXPECT_EQ(p.at(w.x, 45, 1), w.g) << "x " << w.x;
        EXPECT_EQ(p.at(w.x, 45, 2), w.b) << "x " << w.x;
    }
}

TEST_F(ImageCases, StencilMaskPaintsTheFillWhereSamplesAreZero)
{
    std::string stats;
    Ppm p = ppm("stencil", "gray", &stats);
    EXPECT_EQ(p.at(15, 45), 128);
    EXPECT_EQ(p.at(25, 45), 255);
    EXPECT_NE(stats.find(" images=1 "), std::string::npos) << stats;
    EXPECT_NE(stats.find(" skipped=0"), std::string::npos) << stats;
}

TEST_F(ImageCases, ShrunkStencilMasksPaintTheShareOfTheirInk)
{
    // Black and white columns of single samples at a quarter of their size:
    // every pixel covers half ink, half not, so it is grey (the sample
    // under each centre alone would make it all black or all white).
    Ppm p = ppm("stencil-quarter");
    int grey = 0;
    for (int y = 41; y < 49; y++)
        for (int x = 11; x < 19; x++)
            grey += p.at(x, y) > 70 && p.at(x, y) < 190;
    EXPECT_EQ(grey, 64);
}

TEST_F(ImageCases, ShrunkImagesBlendAndImagesAtTheirSizeDoNot)
{
    // A checkerboard of single samples: at its own size every pixel is one
    // sample; at half its size the neighbourhoods blend.
    Ppm exact = ppm("board");
    Ppm half = ppm("board-half");
    int pure = 0, blended = 0;
    for (int y = 20; y < 60; y++)
        for (int x = 0; x < 40; x++)
            pure += exact.at(x, y) == ((x + y) % 2 ? 0 : 255);
    for (int y = 40; y < 60; y++)
        for (int x = 0; x < 20; x++)
            blended += half.at(x, y) > 40 && half.at(x, y) < 215;
    EXPECT_EQ(pure, 1600);
    EXPECT_EQ(blended, 400);
}

TEST_F(ImageCases, ShrunkPaletteImagesBlendTheColoursOfTheirIndexes)
{
    // A red and blue board of single samples at half its size, as 8-bit
    // (x 0..19) and 1-bit (x 30..49) indexes: every pixel is half of each.
    Ppm p = ppm("board-half-palette", "rgb");
    for (int left : {0, 30}) {
        int purple = 0;
        for (int y = 40; y < 60; y++)
            for (int x = left; x < left + 20; x++)
                purple += std::abs(p.at(x, y, 0) - 128) <= 1 && p.at(x, y, 1) == 0
                    && std::abs(p.at(x, y, 2) - 128) <= 1;
        EXPECT_EQ(purple, 400) << "the image at x " << left;
    }
}

TEST_F(ImageCases, ImagesEnlargedLessThanFourTimesAreSmooth)
{
    // Samples 0 and 255 three pixels wide (x 10..15, row 46) blend between
    // their centres; four pixels wide (x 10..17, row 25) they stay whole.
    Ppm p = ppm("enlarged");
    const int smooth[] = {0, 0, 85, 170, 255, 255};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(p.at(10 + i, 46), smooth[i], 1) << "three times, pixel " << i;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p.at(10 + i, 25), i < 4 ? 0 : 255) << "four times, pixel " << i;
}

TEST_F(ImageCases, HostileSizesDrawNothingAndFailNothing)
{
    // Width and Height of 2^31 - 1 over a few bytes: refused by the loader's
    // limit, the page drawn without it.
    Ppm p = ppm("huge");
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            ASSERT_EQ(p.at(x, y), 255) << x << "," << y;
}

// ---- hostile sizes and the sample budget ---------------------------------------------

namespace {

class ImageLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(imageFixtures().empty());
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
    }
    void TearDown() override
    {
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    IPVis* open(const std::string& name)
    {
        doc = ipDocCreate((imageFixtures() + "/" + name).c_str());
        EXPECT_NE(doc, nullptr);
        if (!doc)
            return nullptr;
        page = ipDocLoadPage(doc, 0);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (ipVisGetType(v) == IP_VIS_IMAGE)
                return v;
        return nullptr;
    }
    int renderGray()
    {
        return renderRaw(RIP_DEVICE_GRAY, nullptr);
    }
    // The page's raw rows at 72 dpi on a device.
    int renderRaw(uint32_t device, std::string* rows)
    {
        OLKRect area {};
        std::string path = dir.path() + "/raw";
        RipRequest r = riptest::rawExport(doc, page, &area, device, path);
        int rc = ripExportPage(&r);
        if (rows)
            *rows = quarntest::readFile(path);
        return rc;
    }
    TempDir dir;
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
};

} // namespace

TEST_F(ImageLibrary, SamplesStayHeldUnderTheBudgetAndGoBackOverIt)
{
    IPVis* image = open("imgcase-grid.pdf");
    ASSERT_NE(image, nullptr);
    IPImageData* data = static_cast<IPVisImage*>(image)->info.data;
    ASSERT_EQ(renderGray(), 0) << olkGetErrorMessage();
    EXPECT_EQ(data->byteCount, 9);
    // Another image's samples held elsewhere push the document over 150 MiB:
    // the image just drawn gives its own back.
    doc->imageBytes += 160LL << 20;
    ASSERT_EQ(renderGray(), 0) << olkGetErrorMessage();
    EXPECT_EQ(data->byteCount, 0);
    EXPECT_EQ(data->samples, nullptr);
    doc->imageBytes -= 160LL << 20;
    EXPECT_EQ(doc->imageBytes, 0);
}

TEST_F(ImageLibrary, EveryDeviceDrawsTheSameSample)
{
    // The grid's middle sample (50) at column 25 of bitmap row 35 (of 60).
    ASSERT_NE(open("imgcase-grid.pdf"), nullptr);
    struct Case {
        uint32_t device;
        int bytes;
        std::vector<int> want;
    } cases[] = {
        {RIP_DEVICE_GRAY, 1, {50}},
        {RIP_DEVICE_RGB, 3, {50, 50, 50}},
        {RIP_DEVICE_SCREEN, 4, {50, 50, 50, 255}},
        {RIP_DEVICE_CMYK, 4, {0, 0, 0, 205}},
    };
    for (const Case& c : cases) {
        std::string rows;
        ASSERT_EQ(renderRaw(c.device, &rows), 0) << olkGetErrorMessage();
        ASSERT_EQ(rows.size(), static_cast<size_t>(60 * 60 * c.bytes)) << "device " << c.device;
        size_t at = static_cast<size_t>((35 * 60 + 25) * c.bytes);
        std::vector<int> got;
        for (int k = 0; k < c.bytes; k++)
            got.push_back(static_cast<uint8_t>(rows[at + static_cast<size_t>(k)]));
        EXPECT_EQ(got, c.want) << "device " << c.device;
    }
    // 1 bit: 50 is black (a set bit in raw rows is white), the page beside it white.
    std::string bits;
    ASSERT_EQ(renderRaw(RIP_DEVICE_MONO, &bits), 0);
    ASSERT_EQ(bits.size(), static_cast<size_t>(8 * 60));
    auto bit = [&](int x, int row) { return (static_cast<uint8_t>(bits[static_cast<size_t>(row * 8 + x / 8)]) >> (7 - x % 8)) & 1; };
    EXPECT_EQ(bit(25, 35), 0);
    EXPECT_EQ(bit(5, 35), 1);
}

TEST(ImageGeometry, InverseAndCornerOrder)
{
    // The inverse takes the placed unit square's corners back; a zero
    // determinant has none.
    const double m[6] = {30, 10, -5, 20, 7, 9};
    double inv[6];
    ASSERT_TRUE(imageInverseMatrix(m, inv));
    for (auto uv : {std::pair<double, double> {0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        double x = m[0] * uv.first + m[2] * uv.second + m[4];
        double y = m[1] * uv.first + m[3] * uv.second + m[5];
        EXPECT_NEAR(inv[0] * x + inv[2] * y + inv[4], uv.first, 1e-12);
        EXPECT_NEAR(inv[1] * x + inv[3] * y + inv[5], uv.second, 1e-12);
    }
    const double singular[6] = {2, 4, 1, 2, 0, 0};
    EXPECT_FALSE(imageInverseMatrix(singular, inv));
    // Higher first; within 0.1 in y, further left first.
    struct Case {
        OLKPoint p, q;
        int want;
    } cases[] = {
        {{0, 10}, {0, 5}, -1},
        {{0, 5}, {0, 10}, 1},
        {{1, 5}, {3, 5.05f}, -1},
        {{3, 5}, {1, 5.05f}, 1},
        {{2, 5}, {2, 5}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageCornerCompare(&c.p, &c.q), c.want) << c.p.x << "," << c.p.y << " vs " << c.q.x << "," << c.q.y;
}

TEST(OutputSize, SidesAreWholePixelsUpAboveFloatError)
{
    // Sides ceil(points x dpi / 72), a float box's own error aside (150.72
    // points at 150 dpi are 314 pixels, as the reference renderers make them).
    struct Case {
        float width, height;
        double dpi;
        int64_t w, h;
    } cases[] = {
        {150.72f, 95.12f, 150, 314, 199},
        {100.5f, 200, 72, 101, 200},
        {612, 792, 150, 1275, 1650},
        {100.01f, 10, 72, 101, 10},
    };
    for (const Case& c : cases) {
        OLKRect area {c.height, 0, 0, c.width};
        int64_t w = 0, h = 0;
        ripOutputSize(&area, c.dpi, &w, &h);
        EXPECT_EQ(w, c.w) << c.width << " at " << c.dpi;
        EXPECT_EQ(h, c.h) << c.height << " at " << c.dpi;
    }
}
