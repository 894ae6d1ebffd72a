// One-bit glyphs through the path route: relative outline segments into a
// char map, stems scaled and limited, heights snapped to the alignment
// zone, the half-size map of a glyph drawn at double size; and sub-pixel
// glyphs: the filtered three-byte bitmap and its stamp on the RGB devices.
#include "rip_band.h"
#include "rip_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkchainbuff.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace riptest;

namespace {

// A glyph outline built step by step: every point a step (glyph units) from
// the one before, as fonts give them.
struct Outline {
    OLKChain* arena = olkChainCreate(4096);
    IPFontPath* path = ipFontPathCreate(nullptr, arena);

    ~Outline()
    {
        ipFontPathFree(path);
        olkChainFree(arena);
    }
    Outline& seg(int kind, std::initializer_list<float> v)
    {
        std::vector<float> n(v);
        ipFontPathAddSegment(path, kind, n.empty() ? nullptr : n.data(), static_cast<int>(n.size()));
        return *this;
    }
    Outline& move(float x, float y)
    {
        return seg(IP_SEG_MOVETO, {x, y});
    }
    Outline& line(float x, float y)
    {
        return seg(IP_SEG_LINETO, {x, y});
    }
    Outline& close()
    {
        return seg(IP_SEG_CLOSEPATH, {});
    }
    // A w x h box from the current point, closed.
    Outline& box(float w, float h)
    {
        return line(w, 0).line(0, h).line(-w, 0).close();
    }
    Outline& done()
    {
        ipFontPathMakeOutline(nullptr, path);
        return *this;
    }
    void zone(int32_t bottom, int32_t top)
    {
        auto* z = static_cast<int32_t*>(olkChainAlloc(arena, sizeof(int32_t) * 2));
        z[0] = bottom;
        z[1] = top;
        path->bottomZone = z;
        path->topZone = z + 1;
    }
};

// The outline's char map stamped at the origin of a one-bit band; the band's
// black pixels as rows of '#' and '.', top row first.
std::vector<std::string> stampedMono(const Outline& o, float scale, int snap = 0, const IPMatrix* matrix = nullptr)
{
    Band band(12, 12, RIP_DEVICE_MONO);
    IPMatrix m = matrix ? *matrix : IPMatrix {scale, 0, 0, scale, 0, 0};
    IPGlyphBitmap map {};
    EXPECT_TRUE(glyphCharMapFromOutline(band.job, o.path, &m, snap, &map));
    glyphStamp(band.job, &map, RIP_GLYPH_GREY, 0, 0, &kBlack, 0);
    std::free(map.bits);
    std::vector<std::string> rows;
    for (int e = band.rows; e >= 1; e--) {
        std::string row;
        for (int x = 0; x < band.cols; x++) {
            int byte = band.bitmap[static_cast<size_t>((band.rows - e) * band.job->rowBytes + x / 8)];
            row += (byte >> (7 - x % 8)) & 1 ? '.' : '#'; // 1 is white
        }
        rows.push_back(row);
    }
    return rows;
}

// Black columns of one device row, and how many rows have any black.
std::string row(const std::vector<std::string>& rows, int e)
{
    return rows[rows.size() - static_cast<size_t>(e)];
}

int inkedRows(const std::vector<std::string>& rows)
{
    int n = 0;
    for (const auto& r : rows)
        n += r.find('#') != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(GlyphPath, RelativeSegmentsIntoACharMap)
{
    // 100 units a pixel. Device row e covers e - 1 < y <= e.
    struct Case {
        const char* name;
        void (*build)(Outline&);
        int e; // a device row
        const char* expected; // its 12 columns
    };
    const Case cases[] = {
        {"a square on whole pixels inks exactly its pixels",
            [](Outline& o) { o.move(100, 100).box(300, 300); }, 2, ".###........"},
        {"nothing below it", [](Outline& o) { o.move(100, 100).box(300, 300); }, 1, "............"},
        {"two movetos in a row: the second replaces the first, the pen keeps both steps",
            [](Outline& o) { o.move(100, 100).move(100, 0).box(300, 300); }, 2, "..###......."},
        {"a closepath returns the pen to the start of its subpath",
            [](Outline& o) { o.move(100, 100).box(100, 100).move(300, 0).box(100, 100); }, 2, ".#..#......."},
        {"a curve's control points are steps from each other",
            [](Outline& o) {
                // A quarter disc of radius 4 about (1, 1).
                o.move(100, 100).line(400, 0).seg(IP_SEG_CURVETO, {0, 221, -179, 179, -221, 0}).close();
            },
            4, ".###........"},
        {"the quarter disc leaves its corner", [](Outline& o) {
             o.move(100, 100).line(400, 0).seg(IP_SEG_CURVETO, {0, 221, -179, 179, -221, 0}).close();
         },
            5, ".##........."},
    };
    for (const Case& c : cases) {
        Outline o;
        c.build(o);
        o.done();
        EXPECT_EQ(row(stampedMono(o, 0.01f), c.e), c.expected) << c.name;
    }
}

TEST(GlyphPath, CharMapSidesAreEvenAndOriginsTakenOff)
{
    Band band(8, 8, RIP_DEVICE_MONO);
    Outline o;
    o.move(150, 220).box(300, 500).done(); // (1.5, 2.2) to (4.5, 7.2)
    IPMatrix m {0.01f, 0, 0, 0.01f, 0, 0};
    IPGlyphBitmap map {};
    ASSERT_TRUE(glyphCharMapFromOutline(band.job, o.path, &m, 0, &map));
    ASSERT_NE(map.bits, nullptr);
    EXPECT_EQ(map.width % 2, 0);
    EXPECT_EQ(map.height % 2, 0);
    EXPECT_EQ(map.left, 2) << "x origin rounded half away from zero";
    EXPECT_EQ(map.top + 1, 2) << "y origin rounded";
    EXPECT_GE(map.width, 3);
    EXPECT_GE(map.height, 5);
    std::free(map.bits);
    // An outline far too big for a map is refused (drawn directly by the
    // caller); an outline without segments is no glyph at all.
    Outline huge;
    huge.move(0, 0).box(1e6f, 1e6f).done();
    IPGlyphBitmap none {};
    EXPECT_FALSE(glyphCharMapFromOutline(band.job, huge.path, &m, 0, &none));
    EXPECT_EQ(none.bits, nullptr);
    Outline empty;
    EXPECT_TRUE(glyphCharMapFromOutline(band.job, empty.path, &m, 0, &none));
    EXPECT_EQ(none.bits, nullptr);
}

TEST(GlyphPath, StemHintsScaledAndLimited)
{
    struct Case {
        const char* name;
        float x0, x1, scale;
        float scaledX1;
        int width;
    };
    const Case cases[] = {
        // 1.3 to 2.7 px rounds to 2 px, more than its truncated 1: narrowed.
        {"rounding would widen the stem", 130, 270, 0.01f, 2.3f, 1},
        {"rounding keeps the stem's width", 560, 700, 0.01f, 7.0f, 1},
        {"a wide stem keeps its truncated width", 0, 260, 0.01f, 2.0f, 2},
        {"a stem thinner than a pixel whose edges round apart is narrowed to nothing", 140, 180, 0.01f, 1.4f, 0},
        {"one whose edges round together is kept", 160, 190, 0.01f, 1.9f, 0},
    };
    for (const Case& c : cases) {
        Band band(4, 4, RIP_DEVICE_MONO);
        RipPathState s;
        IPMatrix m {c.scale, 0, 0, c.scale, 0, 0};
        ripPathStateInitGlyph(&s, band.job, &m, 1.0f);
        RipGlyphHints hints;
        hints.v = {c.x0, c.x1};
        hints.h = {0, 50, 100}; // odd: left as it is
        hints.stdV = 40;
        s.hints = &hints;
        glyphScaleHints(&s);
        ASSERT_EQ(hints.vScaled.size(), 2u) << c.name;
        EXPECT_NEAR(hints.vScaled[0], c.x0 * c.scale, 1e-4) << c.name;
        EXPECT_NEAR(hints.vScaled[1], c.scaledX1, 1e-4) << c.name;
        EXPECT_EQ(hints.vWidths[0], c.width) << c.name;
        EXPECT_TRUE(hints.hWidths.empty()) << c.name;
        EXPECT_FLOAT_EQ(hints.stdVScaled, 1.0f) << "a standard width below a pixel is raised to one";
        ripPathStateFree(&s);
    }
}

TEST(GlyphPath, HeightSnappedToTheAlignmentZone)
{
    const IPMatrix skewed {0.01f, 0.002f, 0, 0.01f, 0, 0};
    struct Case {
        const char* name;
        float height; // glyph units, from the baseline
        int zoneTop;
        int snap;
        const IPMatrix* matrix;
        int rows; // inked device rows
    };
    const Case cases[] = {
        {"the zone's height is the outline's: drawn as it is", 700, 700, 1, nullptr, 7},
        // 7.6 px inks 8 rows; the zone says 7, a row less than the tolerance.
        {"a height a row off the zone is redrawn at the zone's", 760, 700, 1, nullptr, 7},
        {"the same without snapping (large text)", 760, 700, 0, nullptr, 8},
        {"two rows off is beyond the tolerance: drawn as it is", 900, 700, 1, nullptr, 9},
        {"a skewed glyph is not snapped", 760, 700, 1, &skewed, 8},
    };
    for (const Case& c : cases) {
        Outline o;
        o.move(100, 0).box(300, c.height).done();
        o.zone(0, c.zoneTop);
        EXPECT_EQ(inkedRows(stampedMono(o, 0.01f, c.snap, c.matrix)), c.rows) << c.name;
    }
    // A snapped glyph stands on the zone's bottom.
    Outline o;
    o.move(100, 0).box(300, 760).done();
    o.zone(0, 700);
    std::vector<std::string> rows = stampedMono(o, 0.01f, 1);
    EXPECT_EQ(row(rows, 1), ".###........");
    EXPECT_EQ(row(rows, 7), ".###........");
    EXPECT_EQ(row(rows, 8), "............");
    // A descender's zone: its bottom 2.3 px below the baseline is row -2,
    // not the -1 that truncating towards zero would give.
    Outline q;
    q.move(100, -230).box(300, 690).done();
    q.zone(-230, 450);
    Band band(8, 8, RIP_DEVICE_MONO);
    IPMatrix m {0.01f, 0, 0, 0.01f, 0, 0};
    IPGlyphBitmap map {};
    ASSERT_TRUE(glyphCharMapFromOutline(band.job, q.path, &m, 1, &map));
    EXPECT_EQ(map.top + 1, -2);
    std::free(map.bits);
}

TEST(GlyphPath, DoubleSizeGlyphIsHalvedTwoByTwo)
{
    // The gray device draws glyphs at twice the size: a square of 4 px is
    // drawn as 8 and kept as its half-size map.
    Band band(8, 8, RIP_DEVICE_GRAY);
    ASSERT_FLOAT_EQ(band.job->device.glyphOversample, 2.0f);
    Outline o;
    o.move(0, 0).box(400, 400).done();
    IPMatrix m {0.01f, 0, 0, 0.01f, 0, 0};
    IPGlyphBitmap map {};
    ASSERT_TRUE(glyphCharMapFromOutline(band.job, o.path, &m, 0, &map));
    ASSERT_NE(map.bits, nullptr);
    EXPECT_EQ(map.width, 5);
    EXPECT_EQ(map.height, 5);
    glyphStamp(band.job, &map, RIP_GLYPH_GREY, 2, 2, &kBlack, 0);
    std::free(map.bits);
    for (int e = 1; e <= 8; e++)
        EXPECT_EQ(band.inked(e), (e >= 3 && e <= 6 ? std::vector<int> {2, 3, 4, 5} : std::vector<int> {}))
            << "row " << e;
    EXPECT_EQ(band.at(3, 4), 0) << "inside: full ink";
}

TEST(GlyphPath, PlainScaleTest)
{
    struct Case {
        IPMatrix m;
        int expected;
    };
    const Case cases[] = {
        {{2, 0, 0, 3, 5, 5}, 0},
        {{2, 0.0004f, -0.0004f, 3, 0, 0}, 0},
        {{2, 0.001f, 0, 3, 0, 0}, 1},
        {{-2, 0, 0, 3, 0, 0}, 1},
        {{2, 0, 0, -3, 0, 0}, 1},
        {{0, 1, -1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixIsNotPlainScale(&c.m), c.expected) << c.m.a << " " << c.m.b << " " << c.m.c << " " << c.m.d;
}

TEST(SubpixelGlyph, FringesAtStemsGreyWhereSubpixelsAgree)
{
    // A bar from x 2 to 5 and y 0 to 4: its left and right pixels get the
    // filter's fringes, its middle and its rows all equal.
    RipGlyphShape s;
    s.starts.push_back(0);
    for (float v : {2.0f, 0.0f, 5.0f, 0.0f, 5.0f, 4.0f, 2.0f, 4.0f})
        s.xy.push_back(v);
    IPGlyphBitmap b {};
    ASSERT_TRUE(glyphRgbBitmapFromShape(s, &b));
    ASSERT_NE(b.bits, nullptr);
    EXPECT_EQ(b.stride, 3 * b.width);
    auto px = [&](int x, int row, int c) { return b.bits[row * b.stride + 3 * (x - b.left) + c]; };
    // The pixel left of the bar: blue sub-pixel next to the ink, red far.
    EXPECT_LT(px(1, 1, 2), px(1, 1, 0)) << "coloured fringe left";
    EXPECT_LT(px(5, 1, 0), px(5, 1, 2)) << "coloured fringe right";
    EXPECT_EQ(px(3, 1, 0), 0);
    EXPECT_EQ(px(3, 1, 1), 0);
    EXPECT_EQ(px(3, 1, 2), 0) << "full ink in the middle";
    // The filter keeps the ink: what leaves a sub-pixel lands on its neighbours.
    int ink = 0;
    for (int x = b.left; x < b.left + b.width; x++)
        for (int c = 0; c < 3; c++)
            ink += 255 - px(x, 1, c);
    EXPECT_NEAR(ink, 3 * 3 * 255, 6);
    std::free(b.bits);

    // Stamped on each RGB device: the channels take their own coverage.
    struct Device {
        uint32_t code;
        int bytes, r, b;
    };
    const Device devices[] = {{RIP_DEVICE_RGB, 3, 0, 2}, {RIP_DEVICE_SCREEN, 4, 2, 0}, {RIP_DEVICE_RGBA, 4, 0, 2}};
    uint8_t bits[6] = {0, 128, 255, 100, 100, 100};
    IPGlyphBitmap g {};
    g.bits = bits;
    g.width = 2;
    g.height = 1;
    g.stride = 6;
    for (const Device& d : devices) {
        Band band(4, 4, d.code);
        band.bitmap.assign(band.bitmap.size(), 255);
        const RipColour black {IP_COLOUR_DEVICE_RGB, 3, {0, 0, 0, 0}};
        glyphStamp(band.job, &g, RIP_GLYPH_RGB, 0, 0, &black, 0);
        const uint8_t* p = band.bitmap.data() + (4 - 1) * band.job->rowBytes;
        EXPECT_EQ(p[d.r], 0) << "red sub-pixel inked, device " << d.code;
        EXPECT_NEAR(p[1], 128, 1) << "green half, device " << d.code;
        EXPECT_EQ(p[d.b], 255) << "blue untouched, device " << d.code;
        const uint8_t* q = p + d.bytes;
        EXPECT_TRUE(q[0] == q[1] && q[1] == q[2]) << "equal bytes stamp grey, device " << d.code;
        EXPECT_NEAR(q[0], 100, 1);
        EXPECT_EQ(band.job->perChannelOpacity, 0) << "restored";
        EXPECT_FLOAT_EQ(band.job->opacity, 1.0f);
    }
}

TEST(SubpixelGlyph, ForcedOnScreenDevicesNeverInExport)
{
    struct Case {
        uint32_t device;
        uint32_t exportMode;
        int expected;
    };
    const Case cases[] = {
        {RIP_DEVICE_RGB, 0, 1},
        {RIP_DEVICE_SCREEN, 0, 1},
        {RIP_DEVICE_RGBA, 0, 1},
        {RIP_DEVICE_SCREEN, 1, 0},
        {RIP_DEVICE_GRAY, 0, 0},
        {RIP_DEVICE_MONO, 0, 0},
    };
    for (const Case& c : cases) {
        Band band(4, 4, c.device);
        band.job->subpixelText = 1;
        band.job->exportMode = c.exportMode;
        EXPECT_EQ(ripTextSmoothing(band.job), c.expected) << "device " << c.device << " export " << c.exportMode;
    }
}

namespace {

struct Rows {
    std::vector<uint8_t> bytes;
    int width = 0;
};

int keepBand(void* sink, RipRenderer*, uint8_t* bitmap, int, int, int width, int rows, int rowPixels, int)
{
    auto* out = static_cast<Rows*>(sink);
    out->width = width;
    for (int r = 0; r < rows; r++)
        out->bytes.insert(out->bytes.end(), bitmap + static_cast<size_t>(r) * rowPixels * 4,
            bitmap + static_cast<size_t>(r) * rowPixels * 4 + static_cast<size_t>(width) * 4);
    return 0;
}

// Pixels of black text whose channels differ (coloured) and those that are
// grey but not white, over pixels of bytes a pixel with red at r, blue at b.
void countPixels(const std::vector<uint8_t>& bytes, int bytesPerPixel, int r, int b, int* coloured, int* grey)
{
    *coloured = *grey = 0;
    for (size_t i = 0; i + static_cast<size_t>(bytesPerPixel) <= bytes.size(); i += static_cast<size_t>(bytesPerPixel)) {
        const uint8_t* p = bytes.data() + i;
        if (p[r] != p[1] || p[b] != p[1])
            (*coloured)++;
        else if (p[1] != 255)
            (*grey)++;
    }
}

} // namespace

TEST(SubpixelGlyph, ViewsDrawFringedTextExportsNever)
{
    if (!riptest::havePikepdf()
        || !quarntest::oracleAvailable(quarntest::havePythonModule("reportlab"), "reportlab"))
        GTEST_SKIP();
    riptest::TempDir dir;
    std::string pdf = dir.path() + "/serif.pdf";
    // Black Liberation Serif, embedded.
    const char* script = "import sys, glob\n"
                         "from reportlab.pdfgen import canvas\n"
                         "from reportlab.pdfbase import pdfmetrics\n"
                         "from reportlab.pdfbase.ttfonts import TTFont\n"
                         "f = sorted(glob.glob('/usr/share/fonts/truetype/liberation*/LiberationSerif-Regular.ttf'))\n"
                         "if not f: sys.exit(3)\n"
                         "pdfmetrics.registerFont(TTFont('S', f[0]))\n"
                         "c = canvas.Canvas(sys.argv[1], pagesize=(120, 40))\n"
                         "c.setFont('S', 12); c.drawString(5, 15, 'Hill mild lilt'); c.save()\n";
    if (quarntest::run({"/usr/bin/python3", "-c", script, pdf}) != 0)
        GTEST_SKIP() << "no Liberation Serif";
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    IPDoc* doc = ipDocCreate(pdf.c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    OLKRect area {};
    Rows view;
    RipRequest r = riptest::memoryRender(doc, page, &area, 240, 80, 1000, keepBand, &view);
    r.subpixelText = 1;
    ASSERT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
    int coloured = 0, grey = 0;
    countPixels(view.bytes, 4, 2, 0, &coloured, &grey); // the screen device keeps B, G, R, A
    EXPECT_GT(coloured, 50) << "fringes at the stems of the view";
    EXPECT_GT(grey, 10) << "grey inside the stems, where the sub-pixels agree";
    // The same page exported: text smoothing is never asked.
    r.bandOutput = nullptr;
    r.outputSink = nullptr;
    r.formatCode = RIP_FORMAT_RAW;
    r.deviceCode = RIP_DEVICE_RGB;
    r.exportMode = 1;
    std::string raw = dir.path() + "/serif.raw";
    std::snprintf(r.outputPath, sizeof r.outputPath, "%s", raw.c_str());
    ASSERT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
    std::string bytes = quarntest::readFile(raw);
    ASSERT_EQ(bytes.size(), 240u * 80u * 3u);
    countPixels(std::vector<uint8_t>(bytes.begin(), bytes.end()), 3, 0, 2, &coloured, &grey);
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(grey, 50);
    ipPageRelease(page);
    ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
}

TEST(OneBitText, InkAgreesWithTheReferenceRenderer)
{
    // Hinted Type 1 and CFF glyphs (the standard 14 from the built-in
    // folder, a ps2pdf page) drawn one-bit: the ink both draw is most of the
    // ink either draws. A glyph misplaced by a pixel, or lost, halves it.
    if (!riptest::haveRenderOracles() || !riptest::havePikepdf())
        GTEST_SKIP() << "render oracles missing";
    const std::string& folder = riptest::generatedPages("text_fixtures");
    ASSERT_FALSE(folder.empty());
    riptest::TempDir dir;
    for (const char* name : {"text-standard", "text-urw"}) {
        std::string file = folder + "/" + name + ".pdf";
        if (quarntest::readFile(file).empty())
            continue;
        for (int dpi : {72, 150}) {
            std::string ours = dir.path() + "/" + name + "-" + std::to_string(dpi);
            std::string ref = ours + "-ref";
            std::string out;
            ASSERT_EQ(riptest::render({file, "0", ours, "--dpi", std::to_string(dpi), "--device", "mono", "--format",
                          "ppm"},
                          &out, true),
                0)
                << out;
            ASSERT_EQ(quarntest::run({"pdftoppm", "-mono", "-r", std::to_string(dpi), "-f", "1", "-l", "1",
                          "-singlefile", file, ref}),
                0);
            riptest::Ppm a, b;
            ASSERT_TRUE(riptest::readPpm(ours + "-0.ppm", &a));
            ASSERT_TRUE(riptest::readPpm(ref + ".pbm", &b));
            ASSERT_EQ(a.magic, "P4");
            ASSERT_EQ(b.magic, "P4");
            int both = 0, either = 0;
            for (int y = 0; y < std::min(a.height, b.height); y++)
                for (int x = 0; x < std::min(a.width, b.width); x++) {
                    both += a.at(x, y) && b.at(x, y);
                    either += a.at(x, y) || b.at(x, y);
                }
            ASSERT_GT(either, 1000) << name;
            EXPECT_GE(static_cast<double>(both) / either, 0.55) << name << " at " << dpi << " dpi";
        }
    }
}

TEST(GlyphPath, DirectGlyphIsMovedToItsOrigin)
{
    // Without a char map the outline is filled where the glyph stands.
    Band band(10, 10);
    Outline o;
    o.move(0, 0).box(200, 300).done();
    RipPathState s;
    IPMatrix m {0.01f, 0, 0, 0.01f, 0, 0};
    ripPathStateInitGlyph(&s, band.job, &m, 1.0f);
    s.glyphOriginX = 3;
    s.glyphOriginY = 2;
    ASSERT_EQ(enumGlyphPath(band.job, static_cast<const IPVisPath*>(o.path->outline), &s, &kBlack), 0);
    ripPathStateFree(&s);
    for (int e = 1; e <= 10; e++)
        EXPECT_EQ(band.inked(e), (e >= 3 && e <= 5 ? std::vector<int> {3, 4} : std::vector<int> {})) << "row " << e;
}

TEST(GlyphPath, HostileOutlineIsCutShort)
{
    // 100,000 curves far larger than the page: flattened, each would give
    // hundreds of points; the walk stops at its cap and nothing is kept.
    Band band(8, 8, RIP_DEVICE_MONO);
    Outline o;
    o.move(0, 0);
    for (int i = 0; i < 100000; i++)
        o.seg(IP_SEG_CURVETO, {1e7f, 1e7f, 1e7f, -1e7f, -2e7f, 0});
    o.done();
    IPMatrix m {0.01f, 0, 0, 0.01f, 0, 0};
    IPGlyphBitmap map {};
    EXPECT_FALSE(glyphCharMapFromOutline(band.job, o.path, &m, 0, &map)) << "too big for a map";
    EXPECT_EQ(map.bits, nullptr);
}
