// The writer families of the colour devices driven directly (blend-mode rows,
// memory pieces, glyph char maps, masks), and the document-side services of
// the renderer: image data with inverting Decode arrays, the font family
// filter, faint drawing while OCR text is corrected, and appearances drawn
// into memory.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkchainbuff.h"
#include "ipcontent.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipimage.h"
#include "ippage.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"
#include "rip_support.h"

#include <cstdlib>
#include <cstring>

namespace {

// A job over a band of cols x rows pixels of a device, white.
struct Job {
    RipRenderer* job = nullptr;
    std::vector<uint8_t> bitmap;

    Job(uint32_t device, int cols, int rows)
    {
        job = static_cast<RipRenderer*>(std::calloc(1, sizeof(RipRenderer)));
        job->device.code = static_cast<uint8_t>(device);
        EXPECT_EQ(ripSetColourDevice(job), 0);
        job->opacity = 1.0f;
        job->scaleX = job->scaleY = 1;
        ipMatrixSetIdentity(&job->pageMatrix);
        job->outCols = cols;
        job->outRows = rows;
        job->curBandRows = rows;
        job->rowBytes = (job->device.bitsPerPixel * cols + 7) / 8;
        bitmap.assign(static_cast<size_t>(job->rowBytes * rows), 0);
        job->bandBitmap = bitmap.data();
        ripFillBandWhite(job);
        ripResetWriters(job);
    }
    ~Job()
    {
        delete job->skipSet;
        delete job->textOverrides;
        std::free(job);
    }
    std::vector<int> bytes(size_t from, size_t count) const
    {
        return std::vector<int>(
            bitmap.begin() + static_cast<long>(from), bitmap.begin() + static_cast<long>(from + count));
    }
};

RipColour rgb(float r, float g, float b)
{
    return RipColour {IP_COLOUR_DEVICE_RGB, 3, {r, g, b, 0}};
}

} // namespace

// A blend mode sends rows through the blend-mode writers; until blend modes
// are built they blend as Normal, truncated, and mark the fourth byte as
// their own (255 on the screen device, 0 on RGBA). CMYK blends the light its
// inks leave.
TEST(Writers, BlendModeRowsBlendAsNormalOnEveryDevice)
{
    struct Case {
        uint32_t device;
        std::vector<uint8_t> black; // one black pixel in device bytes
        std::vector<int> blended; // the first pixel after a Multiply row at opacity 0.5
        std::vector<int> plain; // the same row without a blend mode
    };
    const Case cases[] = {
        {RIP_DEVICE_RGB, {0, 0, 0}, {127, 127, 127}, {127, 127, 127}},
        {RIP_DEVICE_SCREEN, {0, 0, 0, 255}, {127, 127, 127, 255}, {127, 127, 127, 255}},
        {RIP_DEVICE_RGBA, {0, 0, 0, 255}, {127, 127, 127, 0}, {127, 127, 127, 255}},
        {RIP_DEVICE_GRAY, {0}, {127}, {127}},
        {RIP_DEVICE_DITHER, {0}, {127}, {127}},
        {RIP_DEVICE_CMYK, {0, 0, 0, 255}, {0, 0, 0, 128}, {0, 0, 0, 127}},
    };
    for (const Case& c : cases) {
        for (int blended = 0; blended < 2; blended++) {
            Job j(c.device, 3, 2);
            j.job->opacity = 0.5f;
            j.job->blendMode = blended ? IP_BLEND_MULTIPLY : IP_BLEND_NORMAL;
            size_t px = c.black.size();
            std::vector<uint8_t> before = j.bitmap;
            // Two pixels asked for at the last column: one is written.
            std::vector<uint8_t> run = c.black;
            run.insert(run.end(), c.black.begin(), c.black.end());
            j.job->device.row(j.job, run.data(), 2, 2, 1);
            size_t at = static_cast<size_t>(j.job->rowBytes + 2 * static_cast<int64_t>(px));
            EXPECT_EQ(j.bytes(at, px), blended ? c.blended : c.plain)
                << "device " << c.device << " blend " << blended;
            for (size_t i = 0; i < j.bitmap.size(); i++) {
                if (i < at || i >= at + px) {
                    ASSERT_EQ(j.bitmap[i], before[i]) << "device " << c.device << " byte " << i;
                }
            }
        }
    }
}

TEST(Writers, OneBitRowsCopyWholeBytesBetweenRaggedEnds)
{
    // 24 source bits written from column 3 of a 32-pixel row, and again from
    // column 8 where source and target bytes line up.
    const uint8_t run[3] = {0xA5, 0x0F, 0xC3};
    for (int x : {3, 8}) {
        Job j(RIP_DEVICE_MONO, 32, 1);
        std::memset(j.bitmap.data(), 0, j.bitmap.size());
        j.job->device.row(j.job, run, 24, x, 0);
        for (int i = 0; i < 32; i++) {
            int want = i >= x && i < x + 24 ? (run[(i - x) / 8] >> (7 - (i - x) % 8)) & 1 : 0;
            EXPECT_EQ((j.bitmap[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1, want)
                << "x " << x << " col " << i;
        }
    }
}

// Memory pieces: opaque colours truncated, translucent ones blended and
// rounded half away from zero, coverage marked, pixels outside the piece
// dropped; each device with its own piece layout.
TEST(Writers, MemoryPiecesPerDevice)
{
    struct Case {
        uint32_t device;
        int bytes; // a pixel
        std::vector<int> opaque; // RGB 200.7 10.2 30.5 (gray 200.7), fourth value 77 when the colour has one
        std::vector<int> half; // black at 0.5 over a white piece
    };
    const Case cases[] = {
        {RIP_DEVICE_RGB, 3, {200, 10, 30}, {128, 128, 128}},
        {RIP_DEVICE_SCREEN, 4, {200, 10, 30, 77}, {128, 128, 128, 255}}, // the pixel writer leaves the fourth
        {RIP_DEVICE_RGBA, 4, {200, 10, 30, 255}, {128, 128, 128, 255}},
        {RIP_DEVICE_GRAY, 1, {200}, {128}},
        {RIP_DEVICE_CMYK, 4, {200, 10, 30, 77}, {128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        Job j(c.device, 3, 2);
        std::vector<uint8_t> piece(static_cast<size_t>(3 * 2 * c.bytes), 255), cover(6, 0);
        RipMemTarget target {piece.data(), 3, static_cast<int64_t>(piece.size()), cover.data(), nullptr};
        j.job->memTarget = &target;
        j.job->memoryMode = 1;
        ripSetMemoryWriters(j.job);
        RipColour ink {static_cast<uint8_t>(c.bytes == 1 ? IP_COLOUR_DEVICE_GRAY : IP_COLOUR_DEVICE_RGB),
            static_cast<uint8_t>(c.bytes == 1 ? 1 : 4), {200.7f, 10.2f, 30.5f, 77}};
        // A span from column -1 over five pixels: columns 0 to 2 of row 0.
        j.job->curSpan(j.job, -1, 0, 5, &ink);
        // Outside the piece: nothing.
        j.job->curPixel(j.job, 3, 1, &ink);
        j.job->curPixel(j.job, 0, 2, &ink);
        j.job->opacity = 0.5f;
        RipColour black {ink.kind, ink.count, {0, 0, 0, 77}};
        if (c.device == RIP_DEVICE_CMYK)
            black = RipColour {IP_COLOUR_DEVICE_CMYK, 4, {0, 0, 0, 0}};
        j.job->curPixel(j.job, 1, 1, &black);
        auto px = [&](int x, int y) {
            size_t at = static_cast<size_t>((y * 3 + x) * c.bytes);
            return std::vector<int>(
                piece.begin() + static_cast<long>(at), piece.begin() + static_cast<long>(at) + c.bytes);
        };
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(px(x, 0), c.opaque) << "device " << c.device << " col " << x;
        std::vector<int> white(static_cast<size_t>(c.bytes), 255);
        EXPECT_EQ(px(1, 1), c.half) << "device " << c.device;
        EXPECT_EQ(px(0, 1), white) << "device " << c.device;
        EXPECT_EQ(px(2, 1), white) << "device " << c.device;
        // The half-opaque pixel is covered by half.
        EXPECT_EQ(cover, (std::vector<uint8_t> {255, 255, 255, 0, 128, 0})) << "device " << c.device;
        // A second one adds as a layer does: 255 - 127 x 0.5.
        j.job->curPixel(j.job, 1, 1, &black);
        EXPECT_EQ(cover[4], 192) << "device " << c.device;
        // A run in piece bytes stores every pixel it covers.
        j.job->opacity = 1.0f;
        std::vector<uint8_t> run(static_cast<size_t>(2 * c.bytes), 9);
        j.job->device.row(j.job, run.data(), 2, 2, 1);
        EXPECT_EQ(px(2, 1), std::vector<int>(static_cast<size_t>(c.bytes), 9)) << "device " << c.device;
        EXPECT_EQ(cover[5], 255);
    }
}

TEST(Writers, OneBitMemoryPieceSetsBitsAbove127)
{
    Job j(RIP_DEVICE_MONO, 10, 2);
    std::vector<uint8_t> piece(4, 0);
    RipMemTarget target {piece.data(), 10, 4, nullptr, nullptr};
    j.job->memTarget = &target;
    ripSetMemoryWriters(j.job);
    RipColour light {IP_COLOUR_DEVICE_GRAY, 1, {128, 0, 0, 0}},
        dark {IP_COLOUR_DEVICE_GRAY, 1, {127, 0, 0, 0}};
    j.job->curSpan(j.job, 7, 1, 5, &light); // columns 7 to 9 of row 1
    j.job->curPixel(j.job, 8, 1, &dark);
    j.job->curPixel(j.job, 10, 0, &light); // past the row
    EXPECT_EQ(piece, (std::vector<uint8_t> {0, 0, 0x01, 0x40}));
}

TEST(Writers, CharMapWritersInkTheGlyphMapOnly)
{
    Job j(RIP_DEVICE_GRAY, 8, 8);
    std::vector<uint8_t> before = j.bitmap;
    std::vector<uint8_t> data(15, 255);
    RipCharMap map {data.data(), 5, 3};
    RipColour any = rgb(10, 10, 10);
    // Without a glyph map nothing is written anywhere.
    ripSetCharMapWriters(j.job);
    j.job->curPixel(j.job, 1, 1, &any);
    j.job->charMap = &map;
    j.job->curPixel(j.job, 1, 1, &any);
    j.job->curSpan(j.job, -2, 0, 4, &any); // columns 0 and 1
    j.job->curSpan2(j.job, 3, 5, 1, 7, &any); // columns 3 and 4, rows 1 and 2
    j.job->curPixel(j.job, 5, 0, &any);
    const uint8_t copied[3] = {9, 8, 7};
    ripCharMapRow(j.job, copied, 3, 3, 0); // columns 3 and 4
    ripCharMapRow(j.job, copied, 3, 0, 3); // below the map
    EXPECT_EQ(data, (std::vector<uint8_t> {0, 0, 255, 9, 8, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0}));
    EXPECT_EQ(j.bitmap, before);
}

TEST(Writers, MaskDeviceStoresTheMaskAlpha)
{
    Job j(RIP_DEVICE_GRAY, 4, 2);
    ripSetMaskDevice(j.job);
    EXPECT_EQ(j.job->device.code, RIP_DEVICE_ALPHA);
    std::memset(j.bitmap.data(), 0, j.bitmap.size());
    j.job->maskAlpha = 90;
    j.job->opacity = 0.5f; // masks take no opacity
    RipColour any = rgb(255, 0, 0);
    j.job->curPixel(j.job, 0, 0, &any);
    j.job->curSpan(j.job, 2, 0, 5, &any);
    const uint8_t row[3] = {1, 2, 3};
    j.job->device.row(j.job, row, 3, 1, 1);
    uint8_t out[2] = {0, 0};
    EXPECT_EQ(j.job->device.colour(j.job, out, &any), out + 1);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(j.bitmap, (std::vector<uint8_t> {90, 0, 90, 90, 0, 1, 2, 3}));
}

// ---- services on documents ---------------------------------------------------

class RenderServices : public ::testing::Test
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
        if (page)
            ipPageRelease(page);
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    void open(const char* name)
    {
        doc = ipDocCreate((riptest::fixtures() + "/" + name).c_str());
        ASSERT_NE(doc, nullptr);
        page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr);
    }
    // The page as gray raw rows at 72 dpi.
    std::string gray(const RipFamilyList* filter = nullptr, RipStats* stats = nullptr)
    {
        OLKRect area {};
        std::string path = dir.path() + "/raw";
        RipRequest r = riptest::rawExport(doc, page, &area, RIP_DEVICE_GRAY, path, 64);
        r.objectList = filter;
        r.stats = stats;
        EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
        return quarntest::readFile(path);
    }
    riptest::TempDir dir;
    IPDoc* doc = nullptr;
    IPPage* page = nullptr;
};

TEST_F(RenderServices, ImageDataComeInvertedByTheirDecodeArrays)
{
    open("case-decode.pdf");
    std::vector<IPVis*> images;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
        if (ipVisGetType(v) == IP_VIS_IMAGE)
            images.push_back(v);
    ASSERT_EQ(images.size(), 2u);
    const std::vector<int> wants[] = {{10, 235, 30, 40, 205, 60}, {0x0F, 0xF0}};
    for (int round = 0; round < 2; round++) { // a second opening starts again
        for (size_t i = 0; i < 2; i++) {
            IPStream* s = ripImageOpenStream(images[i]);
            ASSERT_NE(s, nullptr) << "image " << i;
            uint8_t buffer[16] = {};
            int64_t got = ripImageReadRows(images[i], s, buffer, sizeof buffer);
            ripImageCloseStream(s);
            ASSERT_EQ(got, static_cast<int64_t>(wants[i].size())) << "image " << i;
            EXPECT_EQ(std::vector<int>(buffer, buffer + got), wants[i]) << "image " << i;
        }
    }
    EXPECT_EQ(ripImageOpenStream(nullptr), nullptr);
    EXPECT_EQ(ripImageReadRows(images[0], nullptr, nullptr, 4), 0);
}

TEST_F(RenderServices, OcrCorrectionDrawsPathsFaint)
{
    open("case-fonts.pdf");
    // The black square, row 150 from the top.
    EXPECT_EQ(static_cast<uint8_t>(gray()[150 * 200 + 50]), 0);
    static int mode = 1;
    ipDocSetOcrCorrection(doc, &mode);
    EXPECT_EQ(static_cast<uint8_t>(gray()[150 * 200 + 50]), 191); // a quarter of black over white
    ipDocSetOcrCorrection(doc, nullptr);
    EXPECT_EQ(static_cast<uint8_t>(gray()[150 * 200 + 50]), 0);
}

TEST_F(RenderServices, FamilyFilterKeepsTextAloneForThisRenderOnly)
{
    open("case-fonts.pdf");
    const char* names[] = {"Helvetica"};
    RipFamilyList filter {names, 1};
    RipStats stats {};
    std::string filtered = gray(&filter, &stats);
    EXPECT_EQ(static_cast<uint8_t>(filtered[150 * 200 + 50]), 255);
    EXPECT_EQ(stats.text, 2);
    // The page keeps its objects' marks, opacity and colours.
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        EXPECT_EQ(ipVisGetNoDraw(v), 0);
        EXPECT_FLOAT_EQ(v->opacity, 1.0f);
    }
    EXPECT_EQ(static_cast<uint8_t>(gray()[150 * 200 + 50]), 0);

    // What the filter chose, text by text.
    Job j(RIP_DEVICE_GRAY, 200, 200);
    j.job->page = page;
    ripPageArea(page, &j.job->area);
    j.job->familyFilter = &filter;
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_EQ(ripPrepareVisList(j.job, &first, 1), 0);
    std::vector<int> chosen;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) == IP_VIS_TEXT) {
            chosen.push_back(ripTextFamilyOverride(j.job, v));
        } else if (ipVisGetType(v) == IP_VIS_PATH) {
            EXPECT_EQ(j.job->skipSet->count(v), 1u);
        }
    }
    EXPECT_EQ(chosen, (std::vector<int> {RIP_TEXT_BLACK, RIP_TEXT_FADED}));
}

TEST_F(RenderServices, AppearanceDrawsIntoMemoryWithItsOwnResources)
{
    open("case-annot.pdf");
    IPArray* annots = ipDictGetQuietArray(ipPageGetDict(page), "Annots");
    ASSERT_NE(annots, nullptr);
    IPDict* annot = ipObjGetDictResolved(doc, ipArrayGet(annots, 0));
    ASSERT_NE(annot, nullptr);
    IPObj* normal = ipDictGetQuietStr(ipDictGetQuietDict(annot, "AP"), "N", IPOBJ_STREAM);
    ASSERT_NE(normal, nullptr);
    IPStream* form = ipObjGetStream(normal);
    ASSERT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr);
    OLKChain* arena = olkChainCreate(16384);
    IPMatrix identity;
    ipMatrixSetIdentity(&identity);
    IPVis* first = ipPageParseContentList(page, form, arena, nullptr, &identity, nullptr);
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    RipAppearance ap {first, OLKRect {20, 0, 0, 30}, ipDictGetQuietDict(ipStreamGetDict(form), "Resources")};
    int32_t width = 0, height = 0;
    float ox = -1, oy = -1;
    uint8_t* data = ripRenderAppearanceToMem(page, &ap, 2.0f, &width, &height, &ox, &oy);
    ASSERT_NE(data, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(width, 70);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    auto px = [&](int x, int y) {
        const uint8_t* p = data + (static_cast<size_t>(y) * 70 + static_cast<size_t>(x)) * 4;
        return std::vector<int> {p[0], p[1], p[2], p[3]};
    };
    // Ten rows of margin above, ten columns to the right; the blue square
    // below them, the red bar at half opacity over its left third (memory
    // pieces round the blend).
    EXPECT_EQ(px(30, 5), (std::vector<int> {255, 255, 255, 255}));
    EXPECT_EQ(px(65, 30), (std::vector<int> {255, 255, 255, 255}));
    EXPECT_EQ(px(40, 30), (std::vector<int> {0, 0, 255, 255}));
    EXPECT_EQ(px(5, 30), (std::vector<int> {128, 0, 128, 255}));
    std::free(data);
    EXPECT_EQ(page->resourceTop, -1);
    // Without an appearance there is nothing to draw.
    RipAppearance none {nullptr, OLKRect {20, 0, 0, 30}, nullptr};
    EXPECT_EQ(ripRenderAppearanceToMem(page, &none, 2.0f, &width, &height, &ox, &oy), nullptr);
    olkChainFree(arena);
}
