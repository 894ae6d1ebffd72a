// Glyph coverage and stamping driven directly: outlines into device shapes,
// the coverage rasteriser, and stamps of grey and one-bit bitmaps into a
// band, into the cover map and on the one-bit device.
#include "rip_band.h"

#include "global/core/olkchainbuff.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace riptest;

namespace {

RipGlyphShape shapeOf(std::initializer_list<std::initializer_list<std::pair<float, float>>> subpaths)
{
    RipGlyphShape s;
    for (const auto& sub : subpaths) {
        s.starts.push_back(static_cast<int64_t>(s.xy.size() / 2));
        for (const auto& p : sub) {
            s.xy.push_back(p.first);
            s.xy.push_back(p.second);
        }
    }
    return s;
}

// Coverage bytes of a shape over a window at the origin.
std::vector<uint8_t> cover(const RipGlyphShape& s, int w, int h)
{
    std::vector<uint8_t> out(static_cast<size_t>(w * h));
    glyphRasterise(s, 0, 0, w, h, out.data());
    return out;
}

} // namespace

TEST(GlyphCoverage, ShapesByCase)
{
    struct Case {
        const char* name;
        RipGlyphShape shape;
        int x, y; // pixel of a 4 x 4 window (row 0 at the bottom)
        int expected;
    };
    const Case cases[] = {
        {"whole pixel", shapeOf({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}}), 1, 1, 0},
        {"its neighbour untouched", shapeOf({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}}), 2, 1, 255},
        {"half a pixel across", shapeOf({{{0.5f, 0}, {1.5f, 0}, {1.5f, 1}, {0.5f, 1}}}), 0, 0, 127},
        {"half a pixel up", shapeOf({{{0, 0.5f}, {1, 0.5f}, {1, 1.5f}, {0, 1.5f}}}), 0, 1, 127},
        // Non-zero winding: two overlapping squares of one direction ink once,
        // a square of the other direction inside a square is a hole.
        {"overlap inks once", shapeOf({{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1, 1}, {4, 1}, {4, 4}, {1, 4}}}), 2, 2, 0},
        {"reversed inner square is a hole",
            shapeOf({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}), 2, 2, 255},
        {"ring around the hole", shapeOf({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}), 0, 2,
            0},
        {"open subpath is closed for filling", shapeOf({{{0, 0}, {4, 0}, {4, 4}}}), 3, 1, 0},
        {"beyond the window is cut", shapeOf({{{-10, -10}, {20, -10}, {20, 20}, {-10, 20}}}), 3, 3, 0},
        {"a line has no area", shapeOf({{{0, 0}, {4, 4}}}), 1, 1, 255},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = cover(c.shape, 4, 4);
        EXPECT_NEAR(out[static_cast<size_t>(c.y * 4 + c.x)], c.expected, 1) << c.name;
    }
}

TEST(GlyphCoverage, BitmapOfAShapeKeepsItsOffsets)
{
    // A square from (-2.5, 3) to (1.5, 5): pixels -3..1 across, 3..4 up.
    RipGlyphShape s = shapeOf({{{-2.5f, 3}, {1.5f, 3}, {1.5f, 5}, {-2.5f, 5}}});
    IPGlyphBitmap b {};
    ASSERT_TRUE(glyphBitmapFromShape(s, &b));
    ASSERT_NE(b.bits, nullptr);
    EXPECT_EQ(b.left, -3);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.width, 5);
    EXPECT_EQ(b.height, 2);
    EXPECT_NEAR(b.bits[0], 127, 1) << "half-covered left column";
    EXPECT_EQ(b.bits[2], 0);
    std::free(b.bits);
    // Too big to keep: refused, nothing allocated.
    RipGlyphShape huge = shapeOf({{{0, 0}, {5000, 0}, {5000, 10}, {0, 10}}});
    IPGlyphBitmap none {};
    EXPECT_FALSE(glyphBitmapFromShape(huge, &none));
    EXPECT_EQ(none.bits, nullptr);
    // No points: nothing to draw, not a failure.
    IPGlyphBitmap empty {};
    EXPECT_TRUE(glyphBitmapFromShape(RipGlyphShape {}, &empty));
    EXPECT_EQ(empty.bits, nullptr);
}

TEST(GlyphOutline, SegmentsBecomeDeviceShapes)
{
    OLKChain* arena = olkChainCreate(1024);
    ASSERT_NE(arena, nullptr);
    IPFontPath* path = ipFontPathCreate(nullptr, arena);
    ASSERT_NE(path, nullptr);
    // A square of 100 units from (100, 0), relative steps; then a
    // quarter-circle curve in a subpath of its own; then a point that is
    // not a number.
    const float move[2] = {100, 0}, right[2] = {100, 0}, up[2] = {0, 100}, left[2] = {-100, 0};
    ipFontPathAddSegment(path, IP_SEG_MOVETO, move, 2);
    ipFontPathAddSegment(path, IP_SEG_LINETO, right, 2);
    ipFontPathAddSegment(path, IP_SEG_LINETO, up, 2);
    ipFontPathAddSegment(path, IP_SEG_LINETO, left, 2);
    ipFontPathAddSegment(path, IP_SEG_CLOSEPATH, nullptr, 0);
    const float move2[2] = {300, 0};
    const float k = 0.5523f * 100;
    const float curve[6] = {0, k, 100 - k, 100 - k, k, 0};
    ipFontPathAddSegment(path, IP_SEG_MOVETO, move2, 2);
    ipFontPathAddSegment(path, IP_SEG_CURVETO, curve, 6);
    const float bad[2] = {std::numeric_limits<float>::quiet_NaN(), 0};
    ipFontPathAddSegment(path, IP_SEG_LINETO, bad, 2);
    // 1/10 of a unit a pixel, moved to (5, 7).
    IPMatrix m {0.1f, 0, 0, 0.1f, 0, 0};
    RipGlyphShape s;
    ASSERT_TRUE(glyphShapeFromOutline(path, &m, 5, 7, &s));
    ASSERT_EQ(s.starts.size(), 2u);
    // The closed square ends on its first point: five points.
    EXPECT_EQ(s.starts[1], 5);
    EXPECT_FLOAT_EQ(s.xy[0], 15);
    EXPECT_FLOAT_EQ(s.xy[1], 7);
    EXPECT_FLOAT_EQ(s.xy[8], 15);
    EXPECT_FLOAT_EQ(s.xy[9], 7);
    EXPECT_FLOAT_EQ(s.xy[4], 25);
    EXPECT_FLOAT_EQ(s.xy[5], 17);
    // The curve (radius 10 px about (55, 7)) is flattened: every point on
    // the circle within a tenth of a pixel, and none is not a number.
    size_t curvePoints = s.xy.size() / 2 - 5;
    EXPECT_GT(curvePoints, 4u);
    for (size_t i = 5; i < s.xy.size() / 2; i++) {
        ASSERT_TRUE(std::isfinite(s.xy[i * 2]) && std::isfinite(s.xy[i * 2 + 1]));
        double r = std::hypot(s.xy[i * 2] - 55.0, s.xy[i * 2 + 1] - 7.0);
        EXPECT_NEAR(r, 10.0, 0.1) << "point " << i;
    }
    ipFontPathFree(path);
    olkChainFree(arena);
}

TEST(GlyphStamp, GreyOneBitClipAndBilevel)
{
    // A 2 x 1 grey bitmap: full ink and half ink.
    uint8_t grey[2] = {0, 128};
    IPGlyphBitmap g {};
    g.bits = grey;
    g.width = 2;
    g.height = 1;
    g.stride = 2;
    g.left = 1;
    g.top = -1; // its row lies just below the origin
    {
        Band band(8, 8);
        glyphStamp(band.job, &g, RIP_GLYPH_GREY, 2, 4, &kBlack, 0);
        // Bitmap row 0 covers y from 3 to 4: device row 4.
        EXPECT_EQ(band.at(3, 4), 0);
        EXPECT_NEAR(band.at(4, 4), 128, 1);
        EXPECT_EQ(band.at(2, 4), 255);
        EXPECT_EQ(band.at(3, 5), 255);
        EXPECT_FLOAT_EQ(band.job->opacity, 1.0f) << "opacity restored";
        // A clip map that refuses a pixel keeps it white.
        Band clipped(8, 8);
        clipped.clip[static_cast<size_t>((8 - 4) * 8 + 3)] = 0;
        glyphStamp(clipped.job, &g, RIP_GLYPH_GREY, 2, 4, &kBlack, 0);
        EXPECT_EQ(clipped.at(3, 4), 255);
        EXPECT_NE(clipped.at(4, 4), 255);
    }
    {
        // Into the clip: the cover map gets the pixels of half coverage or more.
        Band band(8, 8);
        glyphStamp(band.job, &g, RIP_GLYPH_GREY, 2, 4, &kBlack, 1);
        EXPECT_EQ(band.cover[static_cast<size_t>((8 - 4) * 8 + 3)], 255);
        EXPECT_EQ(band.cover[static_cast<size_t>((8 - 4) * 8 + 4)], 0) << "128 is less than half";
        EXPECT_EQ(band.at(3, 4), 255) << "nothing painted";
    }
    {
        // One-bit bitmap: every set bit paints whole.
        uint8_t bits[1] = {0xA0}; // 1010 0000
        IPGlyphBitmap m {};
        m.bits = bits;
        m.width = 4;
        m.height = 1;
        m.stride = 1;
        Band band(8, 8);
        glyphStamp(band.job, &m, RIP_GLYPH_MONO, 0, 0, &kBlack, 0);
        EXPECT_EQ(band.inked(1), (std::vector<int> {0, 2}));
    }
    {
        // The one-bit device draws half coverage or more whole, less not at all.
        uint8_t levels[3] = {100, 127, 200};
        IPGlyphBitmap b {};
        b.bits = levels;
        b.width = 3;
        b.height = 1;
        b.stride = 3;
        Band band(8, 8, RIP_DEVICE_MONO);
        glyphStamp(band.job, &b, RIP_GLYPH_GREY, 0, 0, &kBlack, 0);
        auto black = [&](int x) {
            return (band.bitmap[static_cast<size_t>((8 - 1) * band.job->rowBytes + x / 8)] >> (7 - x % 8)) & 1;
        };
        int ink = black(0);
        EXPECT_NE(black(0), black(2)) << "100 and 200 fall on either side";
        EXPECT_EQ(black(1), ink) << "127 is half coverage or more";
    }
}

TEST(TextSmoothing, AskedOnlyForScreenDevicesOutsideExport)
{
    Band rgb(4, 4, RIP_DEVICE_RGB);
    rgb.job->useSystemSmoothing = 1;
    int answer = ripTextSmoothing(rgb.job);
    EXPECT_TRUE(answer == 0 || answer == 1);
    EXPECT_EQ(ripTextSmoothing(rgb.job), answer) << "the answer is kept";
    rgb.job->exportMode = 1;
    EXPECT_EQ(ripTextSmoothing(rgb.job), 0) << "never while exporting";
    rgb.job->exportMode = 0;
    rgb.job->useSystemSmoothing = 0;
    EXPECT_EQ(ripTextSmoothing(rgb.job), 0) << "switched off";
    Band gray(4, 4, RIP_DEVICE_GRAY);
    gray.job->useSystemSmoothing = 1;
    EXPECT_EQ(ripTextSmoothing(gray.job), 0) << "gray devices draw grey text";
}
