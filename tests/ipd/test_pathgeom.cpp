// Path geometry: curve lists and their limits, flattening, points on edges
// and inside by fill rule, line crossings, shape queries, connected paths,
// and the hit tests of path objects by click and by selection rectangle.
#include "ippathgeom.h"
#include "ipshape.h"
#include "test_vis_support.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

class PathGeomTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ipGeomCountersReset();
    }
    void TearDown() override
    {
        ipSetShowOutlines(0);
        PageTest::TearDown();
    }
    std::vector<IPPolyPoint> flatten(const IPVisPath* p, int close)
    {
        int n = 0;
        OLKBuffer* b = ipPathFlatten(p, &n, close);
        std::vector<IPPolyPoint> out;
        if (!b)
            return out;
        auto* pts = static_cast<IPPolyPoint*>(olkBufferGetData(b));
        out.assign(pts, pts + n);
        olkBufferFree(b);
        return out;
    }
    // A path made of the points, painted with the code (closed when asked).
    IPVisPath* poly(std::initializer_list<OLKPoint> pts, int code, bool close)
    {
        bool first = true;
        for (const OLKPoint& p : pts) {
            if (first)
                m(p.x, p.y);
            else
                l(p.x, p.y);
            first = false;
        }
        if (close)
            h();
        return paint(code);
    }
    IPVisPath* withSegment(int kind, std::vector<float> data, int code)
    {
        auto* p = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
        p->segments = ipPathNewSegment(page, kind, data.data(), static_cast<int>(data.size()));
        p->paintOp = static_cast<int16_t>(code);
        p->lineWidth = 1;
        ipPathUpdateBBox(&p->quad, p);
        return p;
    }
};

int inside(const std::vector<IPPolyPoint>& pts, float x, float y, int code, int useRule = 1)
{
    OLKPoint p {x, y};
    return pointIsInPath(pts.data(), static_cast<int>(pts.size()), &p, useRule, code);
}

// ---------------------------------------------------------------------------
// Flattening and polyline tests

TEST_F(PathGeomTest, FlatteningGivesSubpathStartsAndClosesEverySubpathOfAFill)
{
    IPVisPath* line = poly({{0, 0}, {10, 0}}, IP_PAINT_STROKE, false);
    auto pts = flatten(line, 0);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].start, 1);
    EXPECT_EQ(pts[1].start, 0);
    // Two unclosed triangles filled: each is closed, so a point in the first is inside.
    m(0, 0);
    l(10, 0);
    l(0, 10);
    m(20, 0);
    l(30, 0);
    l(20, 10);
    IPVisPath* two = paint(IP_PAINT_FILL);
    auto closed = flatten(two, 1);
    ASSERT_EQ(closed.size(), 8u);
    EXPECT_FLOAT_EQ(closed[3].x, 0);
    EXPECT_FLOAT_EQ(closed[3].y, 0);
    EXPECT_EQ(closed[4].start, 1);
    for (float x : {2.f, 22.f})
        EXPECT_EQ(inside(closed, x, 2, IP_PAINT_FILL), 1) << "x " << x;
    EXPECT_EQ(inside(closed, 15, 2, IP_PAINT_FILL), 0);
    OLKPoint inFirst {2, 2};
    EXPECT_TRUE(ipPathHitTestPointTol(two, &inFirst, 0.5f));
    // A trailing moveto and a moveto followed by another add nothing.
    m(5, 5);
    m(0, 0);
    l(5, 0);
    m(9, 9);
    IPVisPath* trailing = paint(IP_PAINT_STROKE);
    EXPECT_EQ(flatten(trailing, 0).size(), 2u);
}

TEST_F(PathGeomTest, RectangleSegmentsAndQuadraticsFlatten)
{
    IPVisPath* r = withSegment(IP_SEG_RECT, {0, 0, 10, 20}, IP_PAINT_FILL);
    auto pts = flatten(r, 0);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[0].start, 1);
    EXPECT_EQ(inside(pts, 5, 10, IP_PAINT_FILL), 1);
    OLKPoint centre {5, 10};
    EXPECT_TRUE(ipPathHitTestPointTol(r, &centre, 0));
    // A quadratic from (0,0) through control (50,100) to (100,0) peaks at y 50.
    auto* q = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
    float mv[2] = {0, 0}, qd[4] = {50, 100, 100, 0};
    q->segments = ipPathNewSegment(page, IP_SEG_MOVETO, mv, 2);
    q->segments->next = ipPathNewSegment(page, IP_SEG_QUAD, qd, 4);
    q->paintOp = IP_PAINT_STROKE;
    auto qp = flatten(q, 0);
    ASSERT_GT(qp.size(), 4u);
    float top = 0;
    for (const auto& p : qp)
        top = std::max(top, p.y);
    EXPECT_NEAR(top, 50, 1.0);
    EXPECT_FLOAT_EQ(qp.back().x, 100);
    // A circle segment stays out of the outline and is never hit.
    IPVisPath* circle = withSegment(IP_SEG_CIRCLE, {0, 0, 10}, IP_PAINT_FILL);
    EXPECT_TRUE(flatten(circle, 1).empty());
    OLKPoint c0 {0, 0};
    EXPECT_FALSE(ipPathHitTestPoint(circle, &c0, 1));
    OLKRect all {20, -20, -20, 20};
    EXPECT_FALSE(ipPathHitTestRect(circle, &all));
}

TEST_F(PathGeomTest, FourCurveCircleFlattensWithinOneUnit)
{
    const float k = 0.5523f * 50;
    m(50, 0);
    c(50, k, k, 50, 0, 50);
    c(-k, 50, -50, k, -50, 0);
    c(-50, -k, -k, -50, 0, -50);
    c(k, -50, 50, -k, 50, 0);
    h();
    IPVisPath* circle = paint(IP_PAINT_FILL);
    auto pts = flatten(circle, 1);
    ASSERT_GT(pts.size(), 8u);
    for (const auto& p : pts)
        EXPECT_NEAR(std::hypot(p.x, p.y), 50, 1.0) << p.x << "," << p.y;
    EXPECT_EQ(inside(pts, 0, 0, IP_PAINT_FILL), 1);
    EXPECT_EQ(inside(pts, 49, 49, IP_PAINT_FILL), 0);
}

TEST_F(PathGeomTest, PointsInsideByFillRule)
{
    IPVisPath* square = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, IP_PAINT_FILL, true);
    auto sq = flatten(square, 1);
    struct Case {
        float x, y;
        int expected;
    } cases[] = {{5, 5, 1}, {15, 5, 0}, {-1, 5, 0}, {10, 5, 1}, {5, 10, 1}, {5, 11, 0},
        // A level edge counts only where the point lies on it, not wherever along x.
        {20, 10, 0}, {-3, 0, 0}};
    for (const Case& t : cases)
        EXPECT_EQ(inside(sq, t.x, t.y, IP_PAINT_FILL), t.expected) << t.x << "," << t.y;
    // A scan line through a vertex where the outline goes on upwards crosses
    // it once, under either rule; at a peak it touches without crossing.
    IPVisPath* notch = poly({{0, 0}, {10, 10}, {0, 20}, {30, 20}, {30, 0}}, IP_PAINT_EOFILL, true);
    auto np = flatten(notch, 1);
    for (int code : {IP_PAINT_EOFILL, IP_PAINT_FILL}) {
        EXPECT_EQ(inside(np, 20, 10, code), 1) << code;
        EXPECT_EQ(inside(np, 5, 10, code), 0) << code;
    }
    IPVisPath* diamond = poly({{10, 0}, {20, 10}, {10, 20}, {0, 10}}, IP_PAINT_EOFILL, true);
    auto dp = flatten(diamond, 1);
    EXPECT_EQ(inside(dp, 10, 10, IP_PAINT_EOFILL), 1);
    EXPECT_EQ(inside(dp, 25, 10, IP_PAINT_EOFILL), 0);
    EXPECT_EQ(inside(dp, 10, 0, IP_PAINT_EOFILL), 1);
    // A closed subpath whose start vertex lies on the scan line.
    IPVisPath* fromVertex = poly({{10, 10}, {0, 20}, {30, 20}, {30, 0}, {0, 0}}, IP_PAINT_EOFILL, true);
    auto fp = flatten(fromVertex, 1);
    EXPECT_EQ(inside(fp, 20, 10, IP_PAINT_EOFILL), 1);
    EXPECT_EQ(inside(fp, 5, 10, IP_PAINT_EOFILL), 0);
    // Exactly on a crossing when the rule is not used.
    EXPECT_EQ(inside(sq, 10, 5, IP_PAINT_FILL, 0), 1);
    EXPECT_EQ(inside(sq, 5, 5, IP_PAINT_FILL, 0), 0);
    // A ring of two squares drawn the same way: non-zero fills the hole,
    // even-odd does not; drawn the other way round the hole is empty for both.
    for (bool reverse : {false, true}) {
        m(0, 0);
        l(30, 0);
        l(30, 30);
        l(0, 30);
        h();
        if (reverse) {
            m(10, 10);
            l(10, 20);
            l(20, 20);
            l(20, 10);
        } else {
            m(10, 10);
            l(20, 10);
            l(20, 20);
            l(10, 20);
        }
        h();
        IPVisPath* ring = paint(IP_PAINT_FILL);
        auto pts = flatten(ring, 1);
        for (int code : {IP_PAINT_FILL, IP_PAINT_FILL_STROKE, IP_PAINT_FILL_X})
            EXPECT_EQ(inside(pts, 15, 15, code), reverse ? 0 : 1) << code << " reverse " << reverse;
        for (int code : {IP_PAINT_EOFILL, IP_PAINT_EOFILL_X, IP_PAINT_EOFILL_STROKE})
            EXPECT_EQ(inside(pts, 15, 15, code), 0) << code;
        EXPECT_EQ(inside(pts, 5, 15, IP_PAINT_EOFILL), 1);
        EXPECT_EQ(inside(pts, 5, 15, IP_PAINT_FILL), 1);
    }
}

TEST_F(PathGeomTest, PointsOnEdges)
{
    struct Case {
        OLKPoint p, q, pt;
        float tol;
        int expected;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, 0.4f}, 0.5f, 1}, {{0, 0}, {10, 0}, {5, 0.4f}, 0.3f, 0},
        {{0, 0}, {10, 0}, {10.4f, 0}, 0.5f, 1}, // level: tolerance beyond the ends
        {{0, 0}, {0, 10}, {0.4f, 5}, 0.5f, 1}, {{0, 0}, {0, 10}, {0, -0.6f}, 0.5f, 0},
        {{0, 0}, {10, 10}, {5.3f, 4.7f}, 0.5f, 1},
        {{0, 0}, {10, 10}, {11, 11}, 5, 0}, // slanted: the foot must fall on the segment
    };
    for (const Case& t : cases)
        EXPECT_EQ(ipSegmentHitsPoint(&t.p, &t.q, t.tol, &t.pt), t.expected) << t.pt.x << "," << t.pt.y;
    // An edge that ends at a new subpath's start is no edge.
    IPPolyPoint two[4] = {{0, 0, 1}, {10, 0, 0}, {20, 0, 1}, {30, 0, 0}};
    OLKPoint gap {15, 0};
    EXPECT_EQ(ipPolylineHitsPoint(two, 4, &gap, 0.5f), 0);
    OLKPoint on {25, 0};
    EXPECT_EQ(ipPolylineHitsPoint(two, 4, &on, 0.5f), 1);
}

TEST_F(PathGeomTest, LineCrossings)
{
    IPVisPath* rect = poly({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, IP_PAINT_FILL, true);
    auto pts = flatten(rect, 1);
    IPCrossing first {}, last {};
    ASSERT_EQ(ipPolylineCrossLine(&first, &last, pts.data(), static_cast<int>(pts.size()), 25, 0), 1);
    EXPECT_FLOAT_EQ(first.x, 0);
    EXPECT_FLOAT_EQ(last.x, 100);
    ASSERT_EQ(ipPolylineCrossLine(&first, &last, pts.data(), static_cast<int>(pts.size()), 25, 2), 1);
    EXPECT_NEAR(first.x, -2, 1e-4);
    EXPECT_NEAR(last.x, 102, 1e-4);
    // A level edge on the line gives its two ends, not x 0.
    IPPolyPoint level[2] = {{40, 5, 1}, {60, 5, 0}};
    ASSERT_EQ(ipPolylineCrossLine(&first, &last, level, 2, 5, 0), 1);
    EXPECT_FLOAT_EQ(first.x, 40);
    EXPECT_FLOAT_EQ(last.x, 60);
    // A slanted line through the centre, at 90 degrees: the bottom and top edges.
    OLKPoint centre {50, 25}, a, b;
    ASSERT_EQ(ipPathCrossLine(rect, &centre, 0, 90, &a, &b), 1);
    EXPECT_NEAR(a.x, 50, 1e-3);
    EXPECT_NEAR(std::min(a.y, b.y), 0, 1e-3);
    EXPECT_NEAR(std::max(a.y, b.y), 50, 1e-3);
}

// ---------------------------------------------------------------------------
// Limits: counted, never timed

TEST_F(PathGeomTest, CurvesThatNeverFlattenStopAtTheDepthLimit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e38f, inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, huge, inf}) {
        ipGeomCountersReset();
        IPBezCurve* node = ipBezCurveCreate();
        ASSERT_NE(node, nullptr);
        OLKPoint start {0, 0};
        float data[6] = {bad, 0, 0, bad, -bad, bad};
        ipBezCurveSetFromSegment(node, &start, data, IP_SEG_CURVETO);
        EXPECT_EQ(ipBezCurveFlattenList(node), 0);
        int pieces = 0;
        for (IPBezCurve* n = node; n; n = n->next)
            pieces++;
        // Huge points are never flat (though pieces may collapse into flat
        // ones in float); a curve with a point that is not finite is not divided.
        if (std::isfinite(bad))
            EXPECT_LE(pieces, 1 << IP_BEZ_MAX_DEPTH);
        else
            EXPECT_EQ(pieces, 1) << bad;
        EXPECT_GT(pieces, std::isfinite(bad) ? 1000 : 0);
        EXPECT_EQ(ipGeomCountersGet().subdivisions, pieces - 1);
        ipBezCurveFreeList(node);
    }
    // A path of huge curves stops at the record limit with 28 and is not hit.
    const float hugeCurve[6] = {huge, 0, 0, huge, -huge, huge};
    m(0, 0);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(ipPathAddSegment(page, IP_SEG_CURVETO, hugeCurve, 6), 0);
    IPVisPath* p = paint(IP_PAINT_FILL);
    ipGeomCountersReset();
    int n = 0;
    EXPECT_EQ(ipPathFlatten(p, &n, 1), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    EXPECT_LE(ipGeomCountersGet().subdivisions, IP_PATH_MAX_RECORDS + 1);
    olkClearError();
    OLKPoint origin {0, 0};
    EXPECT_FALSE(ipPathHitTestFlattened(p, &origin, 5, 1));
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    olkClearError();
    OLKRect r {110, 100, 90, 120};
    ipGeomCountersReset();
    EXPECT_FALSE(ipPathSegmentsHitRect(p, &r));
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    EXPECT_LE(ipGeomCountersGet().subdivisions, IP_PATH_MAX_RECORDS + (1 << IP_BEZ_MAX_DEPTH));
    olkClearError();
}

TEST_F(PathGeomTest, HugeAndManySegmentPathsAnswerWithinTheirCaps)
{
    // Points at 1e38: the answer is the Part's (no hit far from them), no overflow.
    m(-1e38f, -1e38f);
    l(1e38f, 1e38f);
    c(1e38f, -1e38f, -1e38f, 1e38f, 0, 0);
    IPVisPath* huge = paint(IP_PAINT_FILL_STROKE);
    OLKPoint p {5, 7};
    ipGeomCountersReset();
    ipPathHitTestPoint(huge, &p, 1);
    EXPECT_LE(ipGeomCountersGet().subdivisions, 1 << IP_BEZ_MAX_DEPTH);
    olkClearError();
    // NaN points: no division, no edge, no hit, no error.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m(0, 0);
    l(nan, 5);
    c(nan, nan, 1, 1, 2, nan);
    l(10, 10);
    IPVisPath* notANumber = paint(IP_PAINT_FILL_STROKE);
    ipGeomCountersReset();
    OLKPoint away {50, 50};
    EXPECT_FALSE(ipPathHitTestPoint(notANumber, &away, 1));
    OLKRect far {60, 40, 40, 60};
    EXPECT_FALSE(ipPathHitTestRect(notANumber, &far));
    EXPECT_EQ(ipGeomCountersGet().subdivisions, 0);
    EXPECT_EQ(olkGetError(), 0);
    // 100,000 line segments: one record each, the walk limit kept.
    m(0, 0);
    for (int i = 1; i <= 100000; i++)
        l(static_cast<float>(i % 2 ? 100 : 0), static_cast<float>(i) * 0.01f);
    IPVisPath* zigzag = paint(IP_PAINT_STROKE);
    ipGeomCountersReset();
    auto pts = flatten(zigzag, 0);
    EXPECT_EQ(pts.size(), 100001u);
    EXPECT_EQ(ipGeomCountersGet().records, 100001);
    OLKPoint onIt {50, 0.005f}, off {150, 500};
    EXPECT_TRUE(ipPathHitTestPoint(zigzag, &onIt, 1));
    EXPECT_FALSE(ipPathHitTestPoint(zigzag, &off, 1));
    EXPECT_EQ(olkGetError(), 0);
}

// ---------------------------------------------------------------------------
// Shape queries

TEST_F(PathGeomTest, RectanglesLinesAndStraightPolylines)
{
    struct Case {
        std::vector<OLKPoint> points;
        bool close;
        int rectangle;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true, 1},
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, false, 1},
        {{{0, 0}, {10, 0}, {10, 5}, {0, 6}}, true, 0},
        {{{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true, 1}, // starting upright, turning the other way
        {{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, true, 0}, // no height
        {{{0, 0}, {10, 0}, {10, 5}}, true, 0},
    };
    for (const Case& t : cases) {
        for (size_t i = 0; i < t.points.size(); i++) {
            if (i == 0)
                m(t.points[i].x, t.points[i].y);
            else
                l(t.points[i].x, t.points[i].y);
        }
        if (t.close)
            h();
        IPVisPath* p = paint(IP_PAINT_FILL);
        EXPECT_EQ(ipPathIsRectangle(p), t.rectangle) << "case " << (&t - cases);
    }
    IPVisPath* re = box(0, 0, 20, 10);
    EXPECT_EQ(ipPathIsRectangle(re), 1);
    EXPECT_EQ(ipPathIsRectangle(withSegment(IP_SEG_RECT, {0, 0, 5, 5}, IP_PAINT_FILL)), 1);
    m(0, 0);
    c(1, 1, 2, 2, 3, 3);
    l(3, 0);
    l(0, 0);
    IPVisPath* curved = paint(IP_PAINT_FILL);
    EXPECT_EQ(ipPathIsRectangle(curved), 0);
    EXPECT_EQ(ipPathIsStraight(curved), 0);

    IPVisPath* level = poly({{0, 5}, {50, 5}}, IP_PAINT_STROKE, false);
    IPVisPath* upright = poly({{7, 0}, {7, 50}}, IP_PAINT_STROKE, false);
    EXPECT_TRUE(ipPathIsHorizontalLine(level));
    EXPECT_FALSE(ipPathIsVerticalLine(level));
    EXPECT_TRUE(ipPathIsVerticalLine(upright));
    IPVisPath* level2 = poly({{60, 5.9f}, {80, 5.9f}}, IP_PAINT_STROKE, false);
    EXPECT_TRUE(ipPathsShareY(level, level2));
    EXPECT_FALSE(ipPathsShareX(level, level2));

    struct Straight {
        std::vector<OLKPoint> points;
        int expected;
    } straight[] = {
        {{{0, 0}, {10, 10}, {20, 20.1f}}, 1},
        {{{0, 0}, {10, 10}, {20, 25}}, 0},
        // An L whose first edge is upright fixes the direction on that edge.
        {{{0, 0}, {0, 10}, {10, 10}}, 0},
        {{{0, 0}, {0, 10}, {0, 30}}, 1},
    };
    for (const Straight& t : straight) {
        for (size_t i = 0; i < t.points.size(); i++) {
            if (i == 0)
                m(t.points[i].x, t.points[i].y);
            else
                l(t.points[i].x, t.points[i].y);
        }
        EXPECT_EQ(ipPathIsStraight(paint(IP_PAINT_STROKE)), t.expected) << "case " << (&t - straight);
    }
}

int countEdge(const OLKPoint*, const OLKPoint*, void* context)
{
    return ++*static_cast<int*>(context) == 2 ? 31 : 0;
}

TEST_F(PathGeomTest, PointsBoxesEdgesAndEmptyClips)
{
    IPVisPath* p = poly({{0, 0}, {10, 0}, {10, 10}}, IP_PAINT_STROKE, false);
    int n = 0;
    OLKPoint* pts = ipPathGetPoints(p, &n);
    ASSERT_EQ(n, 3);
    std::free(pts);
    OLKRect fits {10, 0, 0, 10}, tight {9, 0, 0, 10};
    EXPECT_TRUE(ipPathInsideRect(&fits, p, 0));
    EXPECT_FALSE(ipPathInsideRect(&tight, p, 0));
    IPVis* both[2] = {p, box(1, 1, 2, 2)};
    EXPECT_TRUE(ipPathsInsideRect(&fits, both, 0, 2));
    int edges = 0;
    EXPECT_EQ(ipPathForEachLine(p, countEdge, &edges), 31);
    EXPECT_EQ(edges, 2);
    // The same square twice clips everything away; once reversed it does not.
    for (bool reverse : {false, true}) {
        m(0, 0);
        l(10, 0);
        l(10, 10);
        m(0, 0);
        if (reverse) {
            l(10, 10);
            l(10, 0);
        } else {
            l(10, 0);
            l(10, 10);
        }
        IPVisPath* clip = paint(IP_PAINT_EOCLIP);
        EXPECT_EQ(clipIsStrangeEmptyClip(clip), reverse ? 0 : 1);
    }
}

TEST_F(PathGeomTest, ConnectedPathsFollowTouchingEndsInOnePass)
{
    IPVisPath* a = poly({{0, 0}, {10, 0}}, IP_PAINT_STROKE, false);
    IPVisPath* b = poly({{10.5f, 0.5f}, {20, 0}}, IP_PAINT_STROKE, false);
    IPVisPath* far = poly({{21.5f, 0}, {30, 0}}, IP_PAINT_STROKE, false);
    poly({{0, 0}, {0, 10}}, IP_PAINT_NONE, false); // paints nothing
    int n = 0;
    IPVis** found = ipPathCollectConnected(page, a, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(found[0], b);
    std::free(found);
    (void)far;
    EXPECT_EQ(ipPageCountPaintedVis(page), 3);
}

TEST_F(PathGeomTest, AChainOfTwentyThousandLinesInReverseOrderTakesOnePass)
{
    const int count = 20000;
    std::vector<IPVisPath*> lines;
    for (int i = count - 1; i >= 0; i--)
        lines.push_back(poly({{i * 10.f, 0}, {i * 10.f + 10, 0}}, IP_PAINT_STROKE, false));
    ipGeomCountersReset();
    int n = 0;
    IPVis** found = ipPathCollectConnected(page, lines.back(), &n);
    EXPECT_EQ(n, count - 1);
    EXPECT_EQ(ipGeomCountersGet().passes, 1);
    // In tree order.
    if (n == count - 1) {
        EXPECT_EQ(found[0], lines[0]);
        EXPECT_EQ(found[n - 1], lines[count - 2]);
    }
    std::free(found);
}

// ---------------------------------------------------------------------------
// Hit tests

TEST_F(PathGeomTest, ClickToleranceFollowsScaleAndLineWidth)
{
    struct Scale {
        float scale, tolerance;
    } scales[] = {{1, 5}, {0.5f, 5}, {4, 1.25f}, {0, 5}, {-2, 5}, {std::nanf(""), 5}, {10, 0.5f}};
    for (const Scale& s : scales)
        EXPECT_FLOAT_EQ(ipPathHitTolerance(s.scale), s.tolerance) << s.scale;
    page->gstate.lineWidth = 1;
    IPVisPath* thin = poly({{0, 0}, {100, 0}}, IP_PAINT_STROKE, false);
    page->gstate.lineWidth = 10;
    IPVisPath* wide = poly({{0, 100}, {100, 100}}, IP_PAINT_STROKE, false);
    OLKPoint four {50, 4}, eight {50, 108}, eleven {50, 111};
    EXPECT_TRUE(ipPathHitTestPoint(thin, &four, 1));
    EXPECT_FALSE(ipPathHitTestPoint(thin, &four, 4));
    EXPECT_TRUE(ipPathHitTestPoint(thin, &four, 0)); // scale 0 is scale 1
    for (float scale : {1.f, 4.f, 100.f})
        EXPECT_TRUE(ipPathHitTestPoint(wide, &eight, scale)) << scale;
    EXPECT_FALSE(ipPathHitTestPoint(wide, &eleven, 1));
}

TEST_F(PathGeomTest, RectanglesAreHitInsideWhenFilledAndOnTheBorderWhenStroked)
{
    IPVisPath* filled = box(0, 0, 100, 100);
    IPVisPath* stroked = box(200, 0, 300, 100, IP_PAINT_STROKE);
    page->gstate.lineWidth = 10;
    IPVisPath* wide = box(400, 0, 500, 100, IP_PAINT_STROKE);
    struct Case {
        IPVisPath* path;
        OLKPoint point;
        int expected;
    } cases[] = {
        {filled, {50, 50}, 1},
        {filled, {104, 50}, 1},
        {filled, {106, 50}, 0},
        {stroked, {250, 50}, 0},
        {stroked, {204, 50}, 1},
        {stroked, {250, 96}, 1},
        {stroked, {250, 106}, 0},
        // Width 10: within 10 of the edge, not within 10 of the widened box.
        {wide, {450, 109}, 1},
        {wide, {450, 112}, 0},
        {wide, {450, 50}, 0},
    };
    for (const Case& t : cases)
        EXPECT_EQ(ipPathHitTestPoint(t.path, &t.point, 1), t.expected) << t.point.x << "," << t.point.y;
}

TEST_F(PathGeomTest, SelectionRectangles)
{
    IPVisPath* filledTri = poly({{0, 0}, {100, 0}, {0, 100}}, IP_PAINT_FILL, true);
    IPVisPath* openTri = poly({{200, 0}, {300, 0}, {200, 100}}, IP_PAINT_STROKE, true);
    IPVisPath* clip = box(400, 0, 500, 100, IP_PAINT_CLIP);
    IPVisPath* unclosedFill = poly({{0, 200}, {100, 200}, {0, 300}}, IP_PAINT_FILL, false);
    IPVisPath* filledRect = box(600, 0, 700, 100);
    struct Case {
        IPVisPath* path;
        OLKRect rect; // top, left, bottom, right
        int expected;
    } cases[] = {
        {filledTri, {90, 80, 80, 90}, 1}, // inside the box, outside the triangle: the box decides
        {openTri, {30, 210, 20, 220}, 0}, // inside the box, away from the edges
        {openTri, {60, 245, 45, 260}, 1}, // crosses only the closing side: the stroke draws it
        {openTri, {-5, 190, -20, 310}, 0}, {clip, {60, 440, 40, 460}, 0}, // within a clip-only rectangle
        {clip, {60, 490, 40, 510}, 1}, // across its border
        {clip, {200, 300, -100, 600}, 1}, // around it
        {unclosedFill, {260, -10, 240, 5}, 1}, // across the side the fill closes
        {filledRect, {50, 650, 40, 660}, 1},
        {filledRect, {50, 750, 40, 760}, 0}, // a filled rectangle's box is not everywhere
    };
    for (const Case& t : cases)
        EXPECT_EQ(ipPathHitTestRect(t.path, &t.rect), t.expected) << "case " << (&t - cases);
    // A segment that passes a corner of the rectangle without entering it.
    OLKRect R {10, 0, 0, 10};
    const OLKPoint Q[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    OLKPoint a {-5, 8}, b {3, 20}, in1 {2, 2}, in2 {8, 8};
    EXPECT_EQ(ipSegmentHitsQuad(Q, &R, &a, &b), 0);
    EXPECT_EQ(ipSegmentHitsQuad(Q, &R, &in1, &in2), 1);
    // The visual layer's rectangle test: a box within the rectangle touches.
    OLKRect around {150, -50, -50, 150};
    EXPECT_TRUE(ipVisMeetsRect(filledTri, &around));
}

TEST_F(PathGeomTest, ObjectMatrixMovesTheOutline)
{
    IPVisPath* p = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, IP_PAINT_FILL, true);
    p->matrix = IPMatrix {1, 0, 0, 1, 100, 0};
    OLKPoint moved {105, 5}, old {5, 5};
    EXPECT_TRUE(ipPathHitTestPointTol(p, &moved, 0));
    EXPECT_FALSE(ipPathHitTestPointTol(p, &old, 0));
}

TEST_F(PathGeomTest, CurvesFromBezierListsBecomeAClosedPath)
{
    IPBezCurve* first = ipBezCurveCreate();
    IPBezCurve* node = first;
    const OLKPoint corners[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    for (int i = 0; i < 4; i++) {
        node->P0 = corners[i];
        node->P1 = corners[i];
        node->P2 = corners[i + 1];
        node->P3 = corners[i + 1];
        if (i < 3)
            node = node->next = ipBezCurveCreate();
    }
    IPVisPath* p = ipPathCreateFromBezCurves(page, first, IP_PAINT_FILL);
    ipBezCurveFreeList(first);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ipPathCountSegments(p), 6);
    EXPECT_EQ(page->lastVis, p);
    OLKPoint centre {5, 5};
    EXPECT_TRUE(ipPathHitTestPointTol(p, &centre, 0));
}

} // namespace
