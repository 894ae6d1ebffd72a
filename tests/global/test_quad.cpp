/*
 * Checks the geometry of points, lines, segments, rectangles and four-point quads, and the mapping
 * between a page and its turned or mirrored display. Most tests walk a table of named cases and
 * compare results with values worked out by hand. The y axis points up, so a normal rectangle has
 * top above bottom, and a quad's points run lower left, upper left, upper right, lower right.
 * Small builders make the inputs, and two comparison helpers check the sides or corners one by
 * one. Many cases pin down tolerances, degenerate shapes and outputs that share storage with an
 * input.
 */
#include "global/geometry/quad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The order is top, left, bottom, right, not x before y: R(10, 0, 0, 20) is 20 wide and 10 high
// with its lower left corner at the origin.
OLKRect R(float top, float left, float bottom, float right)
{
    return OLKRect {top, left, bottom, right};
}

// Points are given as x, y pairs in the quad's own order, so Q(0, 0, 0, 10, 20, 10, 20, 0) is an
// upright box 20 wide and 10 high.
OLKQuad Q(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    return OLKQuad {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

// An axis-aligned w x h quad at the origin turned by the given degrees about the origin.
OLKQuad turnedBox(float w, float h, double degrees)
{
    double t = degrees * M_PI / 180;
    // A positive angle turns counterclockwise. With w = h = 10 and 45 degrees the upper left
    // corner (0, 10) lands at (-7.07, 7.07). The sums are done in double and narrowed once at the
    // end.
    auto at = [&](float x, float y) {
        return OLKPoint {static_cast<float>(x * std::cos(t) - y * std::sin(t)),
            static_cast<float>(x * std::sin(t) + y * std::cos(t))};
    };
    return OLKQuad {at(0, 0), at(0, h), at(w, h), at(w, 0)};
}

// A tolerance of 0 demands exact values; tests pass it where the arithmetic involves whole numbers
// only.
void expectRect(const OLKRect& r, float top, float left, float bottom, float right, float tol = 1e-4f)
{
    EXPECT_NEAR(r.top, top, tol);
    EXPECT_NEAR(r.left, left, tol);
    EXPECT_NEAR(r.bottom, bottom, tol);
    EXPECT_NEAR(r.right, right, tol);
}

// Corners are matched by name, so the same outline starting from a different corner fails. The
// tests of normalising and page turning depend on this.
void expectQuad(const OLKQuad& q, const OLKQuad& want, float tol = 1e-3f)
{
    const OLKPoint* a[] = {&q.ll, &q.ul, &q.ur, &q.lr};
    const OLKPoint* b[] = {&want.ll, &want.ul, &want.ur, &want.lr};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i]->x, b[i]->x, tol) << "point " << i;
        EXPECT_NEAR(a[i]->y, b[i]->y, tol) << "point " << i;
    }
}

} // namespace

TEST(QuadAngle, MeasuresTheBottomEdge)
{
    OLKQuad box;
    OLKRect r = R(50, 10, 0, 110);
    quadFromRect(&box, &r);
    // The angle is that of the line from lower left to lower right. For (-100, -0.8727) the
    // arctangent gives -179.5, which is below -179 and becomes 180.5. Where those two corners
    // coincide, the left edge stands in, less 90 degrees: an edge leaning towards (-10, 10) points
    // at 135 and so gives 45.
    struct Case {
        const char* name;
        OLKQuad quad;
        double degrees;
    } cases[] = {
        {"axis-aligned", box, 0},
        {"rise below 0.01 counts as none", Q(0, 0, 0, 10, 100, 10, 100, 0.005f), 0},
        {"pointing left", Q(100, 0, 100, -10, 0, -10, 0, 0), 180},
        {"below -179 is lifted by 360", Q(0, 0, 0, 0, 0, 0, -100, -0.8727f), 180.5},
        {"no bottom edge: the left edge, upright", Q(0, 0, 0, 10, 0, 10, 0, 0), 0},
        {"no bottom edge: the left edge, leaning", Q(0, 0, -10, 10, -10, 10, 0, 0), 45},
        {"45 degrees", turnedBox(10, 5, 45), 45},
        {"-90 degrees", turnedBox(10, 5, -90), -90},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(quadGetAngle(&c.quad), c.degrees, 0.01) << c.name;
        EXPECT_EQ(quadAngleDegrees(&c.quad), quadGetAngle(&c.quad)) << c.name;
    }
    // A rise of 0.005 over 100 is about 0.003 degrees, which would pass the 0.01 tolerance in the
    // loop even if it were not dropped.
    EXPECT_EQ(quadGetAngle(&cases[1].quad), 0.0); // exactly, not nearly
    EXPECT_EQ(quadGetAngle(nullptr), 0.0);
}

TEST(PointAngle, IgnoresASmallRiseAndLiftsBelowMinus179)
{
    OLKPoint o = {0, 0};
    // The rise is dropped before the angle is taken, so (-10, 0.009) gives 180 and not 179.95. The
    // last two rows lie on either side of the -179 limit: -179.43 is lifted by 360, -178.85 stays
    // negative.
    struct Case {
        OLKPoint to;
        double degrees;
    } cases[] = {
        {{10, 0.009f}, 0},
        {{10, 10}, 45},
        {{-10, 0.009f}, 180},
        {{0, -5}, -90},
        {{-100, -1}, 180.5729}, // atan2 gives -179.43
        {{-100, -2}, -178.8542},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pointAngleDegreesTo(&o, &c.to), c.degrees, 1e-3) << c.to.x << "," << c.to.y;
    OLKPoint up = {0, 2};
    // These two variants answer in radians, unlike the degree function above.
    EXPECT_NEAR(pointAngleTo(&o, &up), M_PI / 2, 1e-12);
    EXPECT_FLOAT_EQ(pointAngleToFloat(&o, &up), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(radToDeg(degToRad(123.0)), 123.0, 1e-12);
}

TEST(NearEquality, UsesTheFixedTolerances)
{
    OLKPoint a = {10, 20};
    // The limit for a single coordinate lies between 0.0004 and 0.0006, and the sign of the
    // difference does not matter.
    struct Case {
        float dx, dy;
        int equal;
    } cases[] = {{0, 0, 1}, {0.0004f, 0, 1}, {0, -0.0004f, 1}, {0.0006f, 0, 0}, {0, 0.001f, 0}};
    for (const Case& c : cases) {
        OLKPoint b = {a.x + c.dx, a.y + c.dy};
        EXPECT_EQ(pointsEqual(&a, &b), c.equal) << c.dx << "," << c.dy;
        // The same offsets are applied to the top and left sides, so one table serves points and
        // rectangles.
        OLKRect r1 = R(20, 10, 0, 30), r2 = R(20 + c.dy, 10 + c.dx, 0, 30);
        EXPECT_EQ(rectEqual(&r1, &r2), c.equal) << c.dx << "," << c.dy;
    }
    OLKPoint b = {11, 20};
    EXPECT_EQ(pointsNear(&a, &b, 1.5f), 1);
    EXPECT_EQ(pointsNear(&a, &b, 1.0f), 0); // strictly within

    EXPECT_EQ(ratiosNearlyEqual(1, 2, 2, 4), 1);
    // 0.5 against 0.54 still counts as equal, while 0.56 / 0.8333 = 0.672 in the next check does
    // not.
    EXPECT_EQ(ratiosNearlyEqual(1, 2, 0.54f, 1), 1);
    EXPECT_EQ(ratiosNearlyEqual(1, 2, 0.56f, 1.0f / 1.2f), 0);
    EXPECT_EQ(ratiosNearlyEqual(3, 0, 3.04f, 0), 1); // a zero divisor compares the numerators
}

TEST(PointDistance, IsEuclidean)
{
    OLKPoint a = {1, 2}, b = {4, 6};
    EXPECT_DOUBLE_EQ(pointDistance(&a, &b), 5.0);
    EXPECT_DOUBLE_EQ(pointDistanceXY(0, 0, -3, 4), 5.0);
}

TEST(Lines, GuardAgainstDivisionByNearZero)
{
    // Both x values come first, then both y values: (5 - 1) / (2 - 0) = 2.
    EXPECT_DOUBLE_EQ(lineSlope(0, 2, 1, 5), 2.0);
    EXPECT_DOUBLE_EQ(lineSlope(3, 3.0001, 1, 5), 4.0); // run too small: the rise undivided
    EXPECT_DOUBLE_EQ(lineIntercept(2, 5, 2), 1.0);
    EXPECT_DOUBLE_EQ(lineYAt(2, 1, 3), 7.0);
    // Takes two slopes, then two intercepts: y = x and y = -x + 4 meet where x = (4 - 0) / (1 -
    // -1) = 2.
    EXPECT_DOUBLE_EQ(lineCrossingX(1, -1, 0, 4), 2.0);
    EXPECT_DOUBLE_EQ(lineCrossingX(1, 1.0001, 0, 4), 4.0); // parallel: the difference undivided
}

TEST(SegmentIntersection, Cases)
{
    // The point in the last column is compared only for rows that meet. An end may fall short by
    // 0.05 but not by 0.2, and the point reported is then where the lines cross, (5, 0), not the
    // short end at (4.95, 0).
    struct Case {
        const char* name;
        OLKPoint a1, a2, b1, b2;
        int meets;
        OLKPoint at;
    } cases[] = {
        {"crossing diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, {5, 5}},
        {"two verticals never meet", {0, 0}, {0, 10}, {0, 5}, {0, 15}, 0, {0, 0}},
        {"shared end point", {0, 0}, {10, 10}, {10, 10}, {20, 0}, 1, {10, 10}},
        {"vertical and sloped", {5, -10}, {5, 10}, {0, 0}, {10, 10}, 1, {5, 5}},
        {"sloped and vertical", {0, 0}, {10, 10}, {5, -10}, {5, 10}, 1, {5, 5}},
        {"horizontal and vertical", {0, 3}, {10, 3}, {4, 0}, {4, 10}, 1, {4, 3}},
        {"lines cross beyond the segments", {0, 0}, {1, 1}, {10, 0}, {9, 1}, 0, {5, 5}},
        {"end short of the other by 0.05", {0, 0}, {4.95f, 0}, {5, -5}, {5, 5}, 1, {5, 0}},
        {"end short of the other by 0.2", {0, 0}, {4.8f, 0}, {5, -5}, {5, 5}, 0, {5, 0}},
        {"parallel apart", {0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        // No expected point has a negative coordinate, so an output that was never written cannot
        // match by chance.
        OLKPoint at = {-1, -1};
        EXPECT_EQ(segmentIntersection(&c.a1, &c.a2, &c.b1, &c.b2, &at), c.meets) << c.name;
        EXPECT_EQ(segmentsIntersect(&c.a1, &c.a2, &c.b1, &c.b2), c.meets) << c.name;
        if (c.meets) {
            EXPECT_NEAR(at.x, c.at.x, 1e-4) << c.name;
            EXPECT_NEAR(at.y, c.at.y, 1e-4) << c.name;
        }
    }
}

TEST(SegmentClipToBox, Cases)
{
    const double box[4] = {0, 0, 10, 10};
    // t0 and t1 are the fractions of the way along the segment where the kept part begins and
    // ends. Going from x = -10 to 20, the box is entered after 10 of 30 and left after 20 of 30.
    // The slanted row passes x = 0 at y = 11, already above the box. A segment of no length inside
    // the box is kept whole, as 0 to 1.
    struct {
        const char* name;
        double x0, y0, x1, y1;
        bool kept;
        double t0, t1;
    } cases[] = {
        {"inside", 1, 1, 9, 9, true, 0, 1},
        {"through", -10, 5, 20, 5, true, 1.0 / 3, 2.0 / 3},
        {"diagonal from outside", -5, -5, 5, 5, true, 0.5, 1},
        {"outside, parallel", -5, 11, 20, 11, false, 0, 0},
        {"outside, slanted past a corner", -5, 6, 6, 17, false, 0, 0},
        {"a point inside", 3, 3, 3, 3, true, 0, 1},
        {"a point outside", 30, 3, 30, 3, false, 0, 0},
        {"along an edge", 0, -5, 0, 15, true, 0.25, 0.75},
    };
    for (const auto& c : cases) {
        double t0 = -1, t1 = -1;
        EXPECT_EQ(segmentClipToBox(c.x0, c.y0, c.x1, c.y1, box, &t0, &t1), c.kept) << c.name;
        if (c.kept) {
            EXPECT_NEAR(t0, c.t0, 1e-12) << c.name;
            EXPECT_NEAR(t1, c.t1, 1e-12) << c.name;
        }
    }
}

TEST(QuadEdges, ListTopRightBottomLeftAndCross)
{
    OLKQuad q = Q(0, 0, 0, 10, 20, 10, 20, 0);
    OLKSegment e[4];
    // The edges form a closed circuit: each starts where the one before ended, and the left edge
    // leads back to the start of the top one.
    quadGetEdges(e, &q);
    EXPECT_EQ(e[0].start.y, 10); // top: point 1 to point 2
    EXPECT_EQ(e[0].end.x, 20);
    EXPECT_EQ(e[1].end.y, 0); // right: point 2 to point 3
    EXPECT_EQ(e[2].end.x, 0); // bottom: point 3 to point 0
    EXPECT_EQ(e[3].end.y, 10); // left: point 0 to point 1

    // This quad sticks out of q to the right and above, so it cuts q's right and top edges.
    OLKQuad overlapping = Q(10, 5, 10, 15, 30, 15, 30, 5);
    OLKQuad apart = Q(50, 50, 50, 60, 60, 60, 60, 50);
    OLKQuad inside = Q(5, 2, 5, 8, 15, 8, 15, 2);
    EXPECT_EQ(quadEdgesCross(&q, &overlapping), 1);
    EXPECT_EQ(quadEdgesCross(&q, &apart), 0);
    EXPECT_EQ(quadEdgesCross(&q, &inside), 0); // containment is not a crossing
}

TEST(RectRelations, TouchingRectanglesOverlapButDoNotIntersect)
{
    // The vertical and horizontal columns accept ranges that merely touch, but the last column is
    // not simply one or the other. It needs a shared stretch of some length on at least one axis:
    // rectangles meeting at a corner touch on both axes at 10 and still give 0.
    struct Case {
        const char* name;
        OLKRect a, b;
        int intersect, vertical, horizontal, either;
    } cases[] = {
        {"share the right edge", R(10, 0, 0, 10), R(10, 10, 0, 20), 0, 1, 1, 1},
        {"share the top edge", R(10, 0, 0, 10), R(20, 0, 10, 10), 0, 1, 1, 1},
        {"share a corner", R(10, 0, 0, 10), R(20, 10, 10, 20), 0, 1, 1, 0},
        {"overlap", R(10, 0, 0, 10), R(15, 5, 5, 15), 1, 1, 1, 1},
        {"side by side", R(10, 0, 0, 10), R(8, 20, 2, 30), 0, 1, 0, 1},
        {"apart", R(10, 0, 0, 10), R(40, 20, 30, 30), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rectsIntersect(&c.a, &c.b), c.intersect) << c.name;
        // Asked again with the operands exchanged, because the answer must not depend on their
        // order.
        EXPECT_EQ(rectsIntersect(&c.b, &c.a), c.intersect) << c.name;
        EXPECT_EQ(rectsOverlapVertically(&c.a, &c.b), c.vertical) << c.name;
        EXPECT_EQ(rectsOverlapHorizontally(&c.a, &c.b), c.horizontal) << c.name;
        EXPECT_EQ(rectsOverlapOnEitherAxis(&c.a, &c.b), c.either) << c.name;
    }
}

TEST(RectIntersection, DisjointClearsTheOutput)
{
    OLKRect a = R(10, 0, 0, 10), b = R(30, 20, 20, 30);
    // Starts with odd values so that the clearing to zero can be seen.
    OLKRect out = R(1, 2, 3, 4);
    EXPECT_EQ(rectIntersection(&out, &a, &b), 0);
    expectRect(out, 0, 0, 0, 0, 0);
    OLKRect c = R(15, 5, 5, 15);
    EXPECT_EQ(rectIntersection(&out, &a, &c), 1);
    expectRect(out, 10, 5, 5, 10, 0);
    // The output is also an operand here, so its sides must not be overwritten before they have
    // been read.
    EXPECT_EQ(rectIntersection(&a, &a, &c), 1); // in place
    expectRect(a, 10, 5, 5, 10, 0);
}

TEST(RectUnion, SkipsOnlyPoints)
{
    OLKRect rect = R(10, 0, 0, 10);
    // It has width but no height, so it still counts in a union and stretches the result to top 20
    // and right 30.
    OLKRect line = R(20, 5, 20, 30); // top == bottom: degenerate, not a point
    OLKRect point = R(50, 50, 50, 50);
    OLKRect out = R(0, 0, 0, 0);

    rectUnion(&out, &line, &rect);
    expectRect(out, 20, 0, 0, 30, 0);
    rectUnion(&out, &point, &rect);
    expectRect(out, 10, 0, 0, 10, 0);
    rectUnion(&out, &rect, &point);
    expectRect(out, 10, 0, 0, 10, 0);

    OLKRect kept = R(1, 2, 3, 4), otherPoint = R(7, 7, 7, 7);
    rectUnion(&kept, &point, &otherPoint); // both points: out keeps its value
    expectRect(kept, 1, 2, 3, 4, 0);

    // With the point at (50, 50) taken in, top and right grow to 50, where the union above stayed
    // at 10.
    rectJoin(&out, &point, &rect); // the join never skips
    expectRect(out, 50, 0, 0, 50, 0);

    OLKRect acc = rect; // out may be an operand
    rectUnion(&acc, &acc, &line);
    expectRect(acc, 20, 0, 0, 30, 0);
}

TEST(RectBasics, ShapeOperations)
{
    // Top lies below bottom and left lies beyond right; normalising swaps each pair.
    OLKRect r = R(0, 10, 20, 0);
    rectNormalise(&r);
    expectRect(r, 20, 0, 0, 10, 0);
    EXPECT_FLOAT_EQ(rectArea(&r), 200);
    // The area carries a sign: a height of 0 - 20 times a width of 10 gives -200, so callers need
    // a normalised rectangle to get a usable size.
    OLKRect inverted = R(0, 0, 20, 10);
    EXPECT_FLOAT_EQ(rectArea(&inverted), -200);

    // No height, no width, and an ordinary rectangle: lacking either extent is enough to be empty.
    OLKRect empty1 = R(5, 0, 5, 10), empty2 = R(5, 3, 0, 3), full = R(5, 0, 0, 1);
    EXPECT_EQ(rectIsEmpty(&empty1), 1);
    EXPECT_EQ(rectIsEmpty(&empty2), 1);
    EXPECT_EQ(rectIsEmpty(&full), 0);

    OLKPoint p;
    rectGetCentre(&p, &r);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 10);
    rectGetTopMid(&p, &r);
    EXPECT_EQ(p.y, 20);
    rectGetRightMid(&p, &r);
    EXPECT_EQ(p.x, 10);

    OLKRect s = r;
    // Scaling keeps the centre (5, 10): the half width goes from 5 to 10 and the half height from
    // 10 to 20. The negative inflation that follows takes 5 off the left and right and 10 off the
    // top and bottom, which restores r.
    rectScale(&s, 2);
    expectRect(s, 30, -5, -10, 15, 0);
    rectInflate(&s, -5, -10);
    expectRect(s, 20, 0, 0, 10, 0);

    OLKPoint far = {30, -5};
    // Only the sides the point lies beyond move: right to 30 and bottom to -5.
    rectExtendToPoint(&far, &s);
    expectRect(s, 20, 0, -5, 30, 0);

    OLKRect m = R(10, 2, 4, 6);
    // Mirroring about y = 0 turns 10 and 4 into -10 and -4, and the two change places so that top
    // stays above bottom. About x = 10 the sides 2 and 6 become 18 and 14, exchanged in the same
    // way.
    rectMirrorVertically(&m, 0);
    expectRect(m, -4, 2, -10, 6, 0);
    rectMirrorHorizontally(&m, 10);
    expectRect(m, -4, 14, -10, 18, 0);

    OLKZoneRect zone;
    OLKRect back;
    olkRectToZoneRect(&zone, &r);
    EXPECT_EQ(zone.top, 20);
    EXPECT_EQ(zone.bottom, 0);
    EXPECT_EQ(zone.left, 0);
    EXPECT_EQ(zone.right, 10);
    olkRectFromZoneRect(&back, &zone);
    expectRect(back, 20, 0, 0, 10, 0);
}

TEST(RectContainment, EdgesCountAndTolerancesApply)
{
    OLKRect r = R(10, 0, 0, 10);
    struct Case {
        OLKPoint p;
        int inside, within01;
    } cases[] = {
        {{5, 5}, 1, 1},
        {{0, 0}, 1, 1},
        {{10, 10}, 1, 1},
        {{-0.05f, 5}, 0, 1},
        {{5, 10.05f}, 0, 1},
        {{-0.2f, 5}, 0, 0},
        {{5, -0.2f}, 0, 0},
        {{10.2f, 10}, 0, 0},
    };
    for (const Case& c : cases) {
        // The three functions without a tolerance share one expected column, in which points on an
        // edge or corner are inside.
        EXPECT_EQ(rectContainsPoint(&r, &c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(rectHitTest(&r, &c.p), c.inside);
        EXPECT_EQ(rectHasPoint(&r, &c.p), c.inside);
        EXPECT_EQ(rectContainsPointTol(&r, &c.p, 0.1f), c.within01) << c.p.x << "," << c.p.y;
    }
}

TEST(RectWithin, ToleranceTests)
{
    OLKRect b = R(100, 0, 0, 100);
    // Despite its name the function tests whether a lies within b, give or take a tolerance
    // between 0.05 and 0.2, so a much smaller rectangle inside passes. The touching row is within
    // that tolerance, yet fails because the two share only the line x = 100.
    struct Case {
        const char* name;
        OLKRect a;
        int almostSame;
    } cases[] = {
        {"inside", R(50, 10, 10, 50), 1},
        {"equal", R(100, 0, 0, 100), 1},
        {"out by 0.05 on every side", R(100.05f, -0.05f, -0.05f, 100.05f), 1},
        {"out by 0.2 at the top", R(100.2f, 0, 0, 100), 0},
        {"out by 0.2 at the left", R(100, -0.2f, 0, 100), 0},
        {"touching, not overlapping", R(100, 100, 0, 100.05f), 0},
        {"apart", R(300, 200, 200, 300), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectsAlmostSame(&c.a, &b), c.almostSame) << c.name;
    OLKRect outBy3 = R(103, 0, 0, 100);
    EXPECT_EQ(rectWithinTol(&outBy3, &b, 5), 1);
    EXPECT_EQ(rectWithinTol(&outBy3, &b, 2), 0);

    OLKRect a = R(100, 0, 0, 10);
    // Here the second rectangle has to lie within the first, whose range is 0 to 100. It may stick
    // out by 0.5 or 0.9 at one end, but not by 1.1 or 1.5, and sticking out by 0.5 at both ends
    // fails.
    struct VCase {
        OLKRect b;
        int within;
    } vcases[] = {
        {R(90, 0, 10, 10), 1},
        {R(100.5f, 0, 10, 10), 1},
        {R(101.5f, 0, 10, 10), 0},
        {R(90, 0, -0.9f, 10), 1},
        {R(90, 0, -1.1f, 10), 0},
        {R(100.5f, 0, -0.5f, 10), 0},
    };
    for (const VCase& c : vcases)
        EXPECT_EQ(rectWithinVertically(&a, &c.b), c.within) << c.b.top << "/" << c.b.bottom;

    OLKRect zero = R(0, 0, 0, 0), hundred = R(100, 100, 100, 100);
    EXPECT_EQ(rectsNearlySame(&zero, &hundred), 1); // magnitudes compared, b may be larger
    // The same pair exchanged gives the opposite answer, so the order of the arguments matters.
    EXPECT_EQ(rectsNearlySame(&hundred, &zero), 0);
    OLKRect close = R(104, 96, 104, 100);
    EXPECT_EQ(rectsNearlySame(&hundred, &close), 1);
}

TEST(RectOverlapPercent, Cases)
{
    // The percentage is taken of the smaller height. Ranges 0 to 10 and 5 to 15 share 5 of 10,
    // which is 50. A height of zero gives 0 percent, yet still returns 1, as touching does.
    struct Case {
        const char* name;
        OLKRect a, b;
        int result;
        float percent;
    } cases[] = {
        {"half of the smaller", R(10, 0, 0, 10), R(15, 0, 5, 10), 1, 50},
        {"smaller inside larger", R(100, 0, 0, 10), R(60, 0, 50, 10), 1, 100},
        {"zero height", R(10, 0, 0, 10), R(5, 0, 5, 10), 1, 0},
        {"touching", R(10, 0, 0, 10), R(20, 0, 10, 10), 1, 0},
    };
    for (const Case& c : cases) {
        float percent = -1;
        EXPECT_EQ(rectVerticalOverlapPercent(&c.a, &c.b, &percent), c.result) << c.name;
        EXPECT_FLOAT_EQ(percent, c.percent) << c.name;
    }
    OLKRect a = R(10, 0, 0, 10), apart = R(30, 0, 20, 10);
    float untouched = -1;
    // With no overlap the output is left as it was, so a caller must look at the return value
    // before using the percentage.
    EXPECT_EQ(rectVerticalOverlapPercent(&a, &apart, &untouched), 0);
    EXPECT_EQ(untouched, -1);
}

TEST(RectDistance, Cases)
{
    OLKRect r = R(10, 0, 0, 10);
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, 15, 5), 5);
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, 5, -3), 3);
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, 5, 5), 0);
    // Outside both bands: from the centre (5, 5), not the nearest corner.
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, 8, 14), 4);
    // Measured from the centre, the offsets are 8 and 6, and the distance is 10.
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, 13, 11), 10);
    EXPECT_FLOAT_EQ(rectDistanceToPoint(&r, -3, -1), 10);

    // Between two rectangles the nearest sides or corners count, unlike the distance to a point.
    // The diagonal pair is 3 across and 4 up, hence 5.
    OLKRect right = R(10, 20, 0, 30);
    EXPECT_FLOAT_EQ(rectDistance(&r, &right), 10);
    OLKRect above = R(40, 0, 25, 10);
    EXPECT_FLOAT_EQ(rectDistance(&r, &above), 15);
    OLKRect diagonal = R(24, 13, 14, 20); // corner (10, 10) to (13, 14)
    EXPECT_FLOAT_EQ(rectDistance(&r, &diagonal), 5);
}

TEST(RectGapAndDirection, Cases)
{
    OLKRect a = R(10, 0, 0, 10);
    // The direction tells where b lies as seen from a, and flags combine for diagonal placement.
    // When the two overlap, the number is no longer a gap: the shared area is 4 wide and 2 high,
    // and the result is 2.
    struct Case {
        const char* name;
        OLKRect b;
        float gap;
        uint8_t direction;
    } cases[] = {
        {"right", R(10, 15, 0, 25), 5, OLK_DIR_RIGHT},
        {"left", R(8, -20, 2, -4), 4, OLK_DIR_LEFT},
        {"above", R(30, 2, 12, 8), 2, OLK_DIR_ABOVE},
        {"below", R(-3, 0, -10, 10), 3, OLK_DIR_BELOW},
        {"above right, apart", R(24, 13, 14, 20), 5, OLK_DIR_RIGHT | OLK_DIR_ABOVE},
        {"overlapping to the upper right", R(14, 6, 8, 16), 2,
            OLK_DIR_RIGHT | OLK_DIR_ABOVE | OLK_DIR_OVERLAP},
    };
    for (const Case& c : cases) {
        // Starts with all bits set, so a flag the function fails to clear shows up in the
        // comparison.
        uint8_t direction = 0xFF;
        EXPECT_FLOAT_EQ(rectGapAndDirection(&a, &c.b, &direction), c.gap) << c.name;
        EXPECT_EQ(direction, c.direction) << c.name;
    }
}

TEST(RectArraySimplify, KeepsLaterContainersAndDropsEmpties)
{
    OLKRect big = R(100, 0, 0, 100), small = R(50, 10, 10, 50), empty = R(5, 5, 5, 20);
    // A rectangle is dropped when one before it contains it, but an earlier one inside a later one
    // stays. So big then small leaves 1, small then big leaves 2, and of three equal ones the
    // first remains.
    struct Case {
        const char* name;
        std::vector<OLKRect> in;
        int kept;
    } cases[] = {
        {"big then small inside", {big, small}, 1},
        {"small inside then big", {small, big}, 2},
        {"empties dropped", {empty, small, empty, big}, 2},
        {"duplicates", {big, big, big}, 1},
        {"nothing", {}, 0},
    };
    // Not const, because the array is compacted in place; only the first n entries mean anything
    // afterwards.
    for (Case& c : cases) {
        int n = rectArraySimplify(c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(n, c.kept) << c.name;
        for (int i = 0; i < n; ++i)
            EXPECT_FALSE(rectIsEmpty(&c.in[i])) << c.name;
    }
    std::vector<OLKRect> order = {small, empty, big};
    ASSERT_EQ(rectArraySimplify(order.data(), 3), 2);
    expectRect(order[0], 50, 10, 10, 50, 0); // kept in their order
    expectRect(order[1], 100, 0, 0, 100, 0);
    EXPECT_EQ(rectArraySimplify(nullptr, 3), 0);
}

TEST(QuadBasics, FromRectBoundsNormaliseTranslate)
{
    OLKRect r = R(20, 1, 2, 10);
    OLKQuad q;
    quadFromRect(&q, &r);
    expectQuad(q, Q(1, 2, 1, 20, 10, 20, 10, 2), 0);
    OLKRect b;
    quadGetBounds(&b, &q);
    expectRect(b, 20, 1, 2, 10, 0);

    // The first point is at the upper right, so both the x and the y order have to be put right
    // before the corners match q.
    OLKQuad flipped = Q(10, 20, 10, 2, 1, 2, 1, 20); // mirrored both ways
    quadNormalise(&flipped);
    expectQuad(flipped, q, 0);

    quadTranslate(&q, 5, -2);
    expectQuad(q, Q(6, 0, 6, 18, 15, 18, 15, 0), 0);
    quadOffset(&q, -5, 2);
    expectQuad(q, Q(1, 2, 1, 20, 10, 20, 10, 2), 0);
    quadTranslate(nullptr, 1, 1); // ignored

    OLKQuad zero = Q(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(quadIsZero(&zero), 1);
    EXPECT_EQ(quadIsZero(&q), 0);

    // Each corner is joined on its own, taking the outermost x and y for its position. The lower
    // left gets min(1, -1) and min(2, 5), giving (-1, 2); the upper right gets (12, 25). The
    // result therefore need not be a rectangle.
    OLKQuad join;
    OLKQuad other = Q(-1, 5, 0, 30, 12, 25, 11, 3);
    quadJoinAligned(&join, &q, &other);
    expectQuad(join, Q(-1, 2, 0, 30, 12, 25, 11, 2), 0);
}

TEST(QuadOwnFrame, SizeCentreInflateScaleOfATurnedQuad)
{
    // The width and height must come out the same at every angle, including a negative one and one
    // beyond 90 degrees.
    for (double degrees : {0.0, 30.0, 90.0, 135.0, -60.0}) {
        OLKQuad q = turnedBox(20, 10, degrees);
        float w, h;
        quadGetSize(&q, &w, &h);
        EXPECT_NEAR(w, 20, 1e-3) << degrees;
        EXPECT_NEAR(h, 10, 1e-3) << degrees;
        // The outputs come first here, whereas quadGetSize takes the quad first.
        quadGetEdgeLengths(&w, &h, &q);
        EXPECT_NEAR(w, 20, 1e-3) << degrees;
        EXPECT_NEAR(h, 10, 1e-3) << degrees;

        OLKPoint centre, top, want = {10, 5};
        quadGetCentre(&centre, &q);
        OLKQuad ref = turnedBox(20, 10, degrees);
        double t = degrees * M_PI / 180;
        // Gives the place where a point of the unturned box ends up, using the same rotation as
        // turnedBox, so expected values can be written in the box's own coordinates.
        auto turned = [&](float x, float y) {
            return OLKPoint {static_cast<float>(x * std::cos(t) - y * std::sin(t)),
                static_cast<float>(x * std::sin(t) + y * std::cos(t))};
        };
        want = turned(10, 5);
        EXPECT_NEAR(centre.x, want.x, 1e-3) << degrees;
        EXPECT_NEAR(centre.y, want.y, 1e-3) << degrees;
        quadGetTopMid(&top, &q);
        want = turned(10, 10);
        EXPECT_NEAR(top.x, want.x, 1e-3) << degrees;
        EXPECT_NEAR(top.y, want.y, 1e-3) << degrees;
        quadGetLeftMid(&top, &q);
        want = turned(0, 5);
        EXPECT_NEAR(top.x, want.x, 1e-3) << degrees;
        EXPECT_NEAR(top.y, want.y, 1e-3) << degrees;

        OLKQuad inflated = q;
        // Adds 2 at both ends of the width and 1 at both ends of the height, measured along the
        // quad's own edges and not the page axes.
        quadInflate(&inflated, 2, 1);
        expectQuad(inflated, OLKQuad {turned(-2, -1), turned(-2, 11), turned(22, 11), turned(22, -1)});

        OLKQuad scaled = ref;
        // Scaling is about the centre (10, 5): the half width 10 becomes 15, giving -5 to 25, and
        // the half height 5 becomes 10, giving -5 to 15.
        quadScale(&scaled, 1.5f, 2);
        expectQuad(scaled, OLKQuad {turned(-5, -5), turned(-5, 15), turned(25, 15), turned(25, -5)});
        EXPECT_NEAR(quadGetAngle(&scaled), quadGetAngle(&q), 1e-3);
    }
}

TEST(QuadContainsPoint, WorksInTheQuadsOwnFrame)
{
    OLKQuad diamond = turnedBox(10, 10, 45); // corners (0,0) (-7.07,7.07) (0,14.14) (7.07,7.07)
    // The lower right edge follows y = x. The point (3.6, 3.2) is 0.4 / 1.414 = 0.28 beyond it and
    // so passes with a tolerance of 0.5, while (6, 1) is about 3.5 beyond. The point (0, -1) is
    // 0.71 outside two edges.
    struct Case {
        OLKPoint p;
        int inside, within05;
    } cases[] = {
        {{0, 7}, 1, 1},
        {{0, 0}, 1, 1}, // a corner
        {{6, 1}, 0, 0}, // inside the bounding box, outside the diamond
        {{3.6f, 3.2f}, 0, 1}, // just outside the lower-right edge
        {{0, -1}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quadContainsPoint(&diamond, &c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(quadContainsPointTol(&diamond, &c.p, 0.5f), c.within05) << c.p.x << "," << c.p.y;
    }
}

TEST(QuadUnion, Cases)
{
    OLKQuad zero = Q(0, 0, 0, 0, 0, 0, 0, 0);
    OLKQuad q = turnedBox(10, 5, 20);
    OLKQuad out;
    // An all-zero quad counts as nothing, on either side, and the other quad comes back unchanged.
    EXPECT_EQ(quadUnion(&out, &zero, &q), 1);
    expectQuad(out, q, 0);
    EXPECT_EQ(quadJoin(&out, &q, &zero), 1);
    expectQuad(out, q, 0);

    // Two axis-aligned quads: the bottom is the lower of each quad's bottom points.
    OLKQuad a = Q(0, 0, 0, 10, 10, 10, 10, 0), b = Q(20, 2, 20, 12, 30, 12, 30, 2);
    EXPECT_EQ(quadUnion(&out, &a, &b), 1);
    expectQuad(out, Q(0, 0, 0, 12, 30, 12, 30, 0), 0);

    // Within a degree of each other: the common frame is the first quad's.
    OLKQuad tenDegrees = turnedBox(10, 5, 10);
    OLKQuad nextTo = turnedBox(10, 5, 10.5);
    quadOffset(&nextTo, 12, 2);
    // A return of 1 means that a common frame was found; the case further down, at 0 against 45
    // degrees, returns 0 and falls back to an upright box.
    EXPECT_EQ(quadUnion(&out, &tenDegrees, &nextTo), 1);
    EXPECT_NEAR(quadGetAngle(&out), 10, 1e-3);
    float w, h;
    quadGetSize(&out, &w, &h);
    // Along the 10 degree direction the second quad starts about 12.2 from the origin and is 10
    // long, so the union is about 22 wide.
    EXPECT_GT(w, 20);

    // Far apart in angle: the axis-aligned box around both.
    OLKQuad level = Q(0, 0, 0, 10, 10, 10, 10, 0);
    OLKQuad tilted = turnedBox(10, 10, 45);
    quadOffset(&tilted, 20, 0);
    EXPECT_EQ(quadUnion(&out, &level, &tilted), 0);
    OLKRect bounds;
    quadGetBounds(&bounds, &out);
    expectRect(bounds, 14.1421f, 0, 0, 27.0711f, 1e-3f);
    EXPECT_EQ(quadGetAngle(&out), 0);
}

TEST(QuadVerticalOverlap, MeasuredInTheFirstQuadsFrame)
{
    OLKQuad a = turnedBox(20, 10, 30);
    OLKQuad b = turnedBox(20, 10, 30);
    // Shift b by 5 along a's "up" direction: half of the 10-unit height overlaps.
    double t = 30 * M_PI / 180;
    // At 30 degrees "up" is (-sin, cos) = (-0.5, 0.866), so a shift of 5 moves b by (-2.5, 4.33).
    quadOffset(&b, static_cast<float>(-5 * std::sin(t)), static_cast<float>(5 * std::cos(t)));
    EXPECT_NEAR(quadVerticalOverlapPercent(&a, &b), 50, 0.01);
    // This adds to the first shift. The total of 15 exceeds the height of 10, which leaves no
    // overlap.
    quadOffset(&b, static_cast<float>(-10 * std::sin(t)), static_cast<float>(10 * std::cos(t)));
    EXPECT_EQ(quadVerticalOverlapPercent(&a, &b), 0);
    EXPECT_EQ(quadVerticalOverlapPercent(nullptr, &b), 0);
}

TEST(QuadFromLine, WidensAndLengthensBySideHalfWidth)
{
    OLKPoint s = {0, 0}, e = {10, 0};
    OLKQuad q;
    // The last argument is the full thickness, 2. Half of it goes to each side of the line and
    // half beyond each end, so x runs from -1 to 11.
    quadFromLine(&q, &s, &e, 2);
    expectQuad(q, Q(-1, -1, -1, 1, 11, 1, 11, -1), 0);

    OLKPoint s2 = {5, 5}, e2 = {5 + 30, 5 + 40}; // length 50 at 53.13 degrees
    quadFromLine(&q, &s2, &e2, 4);
    float w, h;
    quadGetSize(&q, &w, &h);
    // The length 50 grows by 2 at each end for a thickness of 4.
    EXPECT_NEAR(w, 54, 1e-3);
    EXPECT_NEAR(h, 4, 1e-3);
    EXPECT_NEAR(quadGetAngle(&q), 53.1301, 1e-3);
    OLKPoint mid = {20, 25};
    EXPECT_EQ(quadContainsPoint(&q, &mid), 1);
}

namespace {

// Builds the record for a page that is turned by code quarter turns. The code must be 0 to 3,
// since it indexes the function table, and code 0 has no function. Width and height are those of
// the displayed page, so a quarter turn exchanges them: a 612 x 792 page is shown 792 x 612. The
// inner function starts out null.
IPPageRotation record(int code, float pageWidth, float pageHeight)
{
    IPPageRotation r = {};
    bool quarter = code == 1 || code == 3;
    r.width = quarter ? pageHeight : pageWidth;
    r.height = quarter ? pageWidth : pageHeight;
    r.code = static_cast<uint8_t>(code);
    IPQuadRotateFunction functions[]
        = {nullptr, quadRotate90ForPage, quadRotate180ForPage, quadRotate270ForPage};
    r.quadFunction = functions[code];
    return r;
}

} // namespace

TEST(PageRotation, MapsThePageToItsDisplayedOrientation)
{
    struct Case {
        int code;
        OLKPoint point; // page space, on a 612 x 792 page
        OLKPoint shown;
    } cases[] = {
        {0, {100, 200}, {100, 200}}, {1, {100, 200}, {200, 512}}, // (y, h - x), h = 612
        {2, {100, 200}, {512, 592}}, // (w - x, h - y)
        {3, {100, 200}, {592, 100}}, // (w - y, x), w = 792
    };
    for (const Case& c : cases) {
        IPPageRotation r = record(c.code, 612, 792);
        OLKPoint p = c.point;
        pointRotateForPage(&r, &p);
        EXPECT_FLOAT_EQ(p.x, c.shown.x) << c.code;
        EXPECT_FLOAT_EQ(p.y, c.shown.y) << c.code;
        pointUnrotateForPage(&r, &p);
        EXPECT_FLOAT_EQ(p.x, c.point.x) << c.code;
        EXPECT_FLOAT_EQ(p.y, c.point.y) << c.code;

        // The media box becomes the displayed page, normalised.
        OLKRect media = R(792, 0, 0, 612);
        // The turn moves the corners to other sides, so the sides must be put in order again for
        // top to stay above bottom.
        rectRotateForPage(&r, &media);
        expectRect(media, r.height, 0, 0, r.width, 0);
        rectUnrotateForPage(&r, &media);
        expectRect(media, 792, 0, 0, 612, 0);

        // The record's quad function, quadRotateForPage and the point mapping agree.
        OLKQuad q = Q(10, 20, 10, 60, 90, 60, 90, 20), viaRecord = q, viaFunction = q;
        quadRotateForPage(&r, &viaRecord);
        // Code 0 has a null function, and the quad is then expected to stay as it is.
        if (r.quadFunction)
            r.quadFunction(&r, &viaFunction);
        expectQuad(viaRecord, viaFunction, 0);
        quadUnrotateForPage(&r, &viaRecord);
        expectQuad(viaRecord, q, 0);

        OLKPoint v = {3, 4};
        // A vector has no position, so only the turn applies and not the shift by the page size.
        // The expected value takes the difference of two mapped points, where that shift cancels:
        // for code 2, (612 - 3) - (612 - 0) = -3.
        vectorUnrotateForPage(&r, &v);
        OLKPoint origin = {0, 0}, tip = {3, 4};
        pointUnrotateForPage(&r, &origin);
        pointUnrotateForPage(&r, &tip);
        EXPECT_FLOAT_EQ(v.x, tip.x - origin.x) << c.code;
        EXPECT_FLOAT_EQ(v.y, tip.y - origin.y) << c.code;
    }
    OLKPoint p = {1, 2};
    pointUnrotateForPage(nullptr, &p); // a null record does nothing
    EXPECT_EQ(p.x, 1);
}

TEST(PageRotation, QuarterTurnFunctionsOfAQuad)
{
    OLKQuad q = Q(10, 20, 10, 60, 90, 60, 90, 20);
    // Each point keeps its index through the turn, and the result is not normalised. The first
    // point (10, 20) becomes (20, 612 - 10), (612 - 10, 792 - 20) or (792 - 20, 10), and is still
    // the first point although it no longer lies at the lower left.
    struct Case {
        IPQuadRotateFunction f;
        int code;
        OLKQuad want;
    } cases[] = {
        {quadRotate90ForPage, 1, Q(20, 602, 60, 602, 60, 522, 20, 522)},
        {quadRotate180ForPage, 2, Q(602, 772, 602, 732, 522, 732, 522, 772)},
        {quadRotate270ForPage, 3, Q(772, 10, 732, 10, 732, 90, 772, 90)},
    };
    for (const Case& c : cases) {
        IPPageRotation r = record(c.code, 612, 792);
        OLKQuad t = q;
        c.f(&r, &t);
        expectQuad(t, c.want, 0);
    }
}

TEST(PageRotation, MirrorWrapsTheInnerFunction)
{
    IPPageRotation r = record(1, 612, 792);
    // The turn has to be saved before the next line replaces it; in the other order the record
    // would lose it.
    r.innerQuadFunction = r.quadFunction;
    r.quadFunction = quadMirrorForPage;
    OLKQuad q = Q(10, 20, 10, 60, 90, 60, 90, 20), viaPoints = q;
    quadMirrorForPage(&r, &q);
    // Turned a quarter, then mirrored across the displayed width (792).
    expectQuad(q, Q(792 - 20, 602, 792 - 60, 602, 792 - 60, 522, 792 - 20, 522), 0);
    // The general function has to follow the mirrored record as well and give the same quad as the
    // direct call.
    quadRotateForPage(&r, &viaPoints);
    expectQuad(viaPoints, q, 0);

    OLKRect rect = R(60, 10, 20, 90);
    // This mirrors only, without the quarter turn: left becomes 792 - 90 = 702 and right 792 - 10
    // = 782, while top and bottom stay.
    rectMirrorForPage(&r, &rect);
    expectRect(rect, 60, 702, 20, 782, 0);

    IPPageRotation plain = record(0, 612, 792);
    // The inner function is still null, so nothing is turned and x alone changes, from 10 to 612 -
    // 10 = 602.
    plain.quadFunction = quadMirrorForPage;
    OLKQuad m = Q(10, 20, 10, 60, 90, 60, 90, 20);
    quadMirrorForPage(&plain, &m);
    expectQuad(m, Q(602, 20, 602, 60, 522, 60, 522, 20), 0);
}

TEST(SafeFree, IgnoresNull)
{
    olkSafeFree(nullptr);
    // The block comes from malloc and is handed over to be released by the call.
    olkSafeFree(std::malloc(8));
}
