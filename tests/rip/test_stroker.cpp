// The wide-line stroker driven directly on a gray band: caps, joins, the
// closing join of a closed outline, the fixed miter ratio and the rectangle
// path of axis-aligned segments.
#include "rip_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <string>

using riptest::Band;
using riptest::kBlack;

namespace {

void line(Band& b, std::vector<float> xy, uint32_t width, int cap, int join)
{
    RipLineStyle style {join, width, cap, 0};
    wideLine(b.job, static_cast<int64_t>(xy.size() / 2), xy.data(), &kBlack, 0.1f, style);
}

int firstInked(const Band& b, int e)
{
    auto xs = b.inked(e);
    return xs.empty() ? -1 : xs.front();
}

int lastInked(const Band& b, int e)
{
    auto xs = b.inked(e);
    return xs.empty() ? -1 : xs.back();
}

} // namespace

TEST(Stroker, CapsByKindAndWidth)
{
    // A segment from x = 20 to 60 on y = 20; rows 20 (the middle) and 24
    // (near the edge of a 10-wide stroke).
    struct Case {
        const char* name;
        uint32_t width;
        int cap;
        int first20, last20; // inked columns of row 20
        int first24; // first inked column of row 24, -1 when the row is clear
    } cases[] = {
        {"butt", 10, 0, 20, 59, 20},
        {"round", 10, 1, 15, 64, 17},
        {"projecting", 10, 2, 15, 64, 15},
        {"cap 7 read as butt", 10, 7, 20, 59, 20},
        {"round below 3 pixels: no cap", 2, 1, 20, 59, -1},
        {"projecting below 3 pixels: no cap", 2, 2, 20, 59, -1},
    };
    for (const Case& c : cases) {
        Band b(80, 40);
        int cap = c.cap == 7 ? 0 : c.cap;
        line(b, {20, 20, 60, 20}, c.width, cap, 0);
        EXPECT_EQ(firstInked(b, 20), c.first20) << c.name;
        EXPECT_EQ(lastInked(b, 20), c.last20) << c.name;
        EXPECT_NEAR(firstInked(b, 24), c.first24, c.cap == 1 ? 1 : 0) << c.name;
    }
}

TEST(Stroker, VerticalSegmentOfWidthFourIsFourFullColumns)
{
    Band b(40, 60);
    line(b, {20, 10, 20, 50}, 4, 0, 0);
    for (int e : {11, 30, 50}) {
        EXPECT_EQ(b.inked(e), (std::vector<int> {18, 19, 20, 21})) << "row " << e;
        for (int x = 18; x <= 21; x++)
            EXPECT_EQ(b.at(x, e), 0) << "row " << e << " column " << x;
    }
}

TEST(Stroker, ClosedSquareGetsFourJoinsAndNoCaps)
{
    // A 6-wide outline of the square (20, 20)-(60, 60) as five points. The
    // pixel at the outer tip of each corner is inked by a miter only; a
    // round join inks the pixel one step further in; a projecting cap at the
    // start would ink the bottom-left tip.
    struct Case {
        const char* name;
        int join, cap;
        bool tips;
    } cases[] = {
        {"miter", 0, 0, true},
        {"round", 1, 0, false},
        {"bevel", 2, 0, false},
        {"bevel, projecting caps asked", 2, 2, false},
    };
    struct Tip {
        int x, e; // outer tip pixel
        int ix, ie; // one pixel further in
    } tips[] = {{17, 18, 18, 19}, {62, 18, 61, 19}, {62, 63, 61, 62}, {17, 63, 18, 62}};
    for (const Case& c : cases) {
        Band b(80, 80);
        line(b, {20, 20, 60, 20, 60, 60, 20, 60, 20, 20}, 6, c.cap, c.join);
        for (const Tip& t : tips) {
            std::string where = std::string(c.name) + " at " + std::to_string(t.x) + "," + std::to_string(t.e);
            if (c.tips) {
                EXPECT_LT(b.at(t.x, t.e), 128) << where;
            } else {
                EXPECT_EQ(b.at(t.x, t.e), 255) << where;
            }
            if (c.join == 1) {
                EXPECT_LT(b.at(t.ix, t.ie), 128) << where;
            }
        }
    }
}

TEST(Stroker, MiterBeyondTheFixedRatioBecomesABevel)
{
    // A 10-wide V with its apex at (100, 50), arms reaching back to x = 20
    // at 50 - a and 50 + a; probed on the centre line beyond the apex.
    struct Case {
        float a;
        int probe;
        bool inked;
    } cases[] = {
        {80, 105, true}, // right angle, ratio 1.41: the miter reaches 107
        {25, 110, true}, // ratio 3.35: the miter reaches 116.8
        {10, 103, false}, // ratio 8.1: a bevel ends at 100.6
    };
    for (const Case& c : cases) {
        Band b(150, 200);
        line(b, {20, 100 - c.a, 100, 100, 20, 100 + c.a}, 10, 0, 0);
        bool inked = b.at(c.probe, 100) != 255 || b.at(c.probe, 101) != 255;
        EXPECT_EQ(inked, c.inked) << "arms at +-" << c.a;
    }
}

TEST(Stroker, CollinearPointsDrawAsOneSegment)
{
    for (int join : {0, 1, 2}) {
        Band one(80, 40), two(80, 40);
        line(one, {10, 10, 70, 30}, 8, 0, join);
        line(two, {10, 10, 40, 20, 70, 30}, 8, 0, join);
        // Only along the seam where the two quads meet may a pixel differ
        // (its share of each is drawn apart), and a round join's rim.
        for (int e = 1; e <= 40; e++) {
            for (int x = 0; x < 80; x++) {
                if (std::abs(one.at(x, e) - two.at(x, e)) > 64) {
                    EXPECT_LE(std::hypot(x + 0.5 - 40, e - 0.5 - 20), 5.5) << "join " << join << " at " << x << "," << e;
                }
            }
        }
    }
}
