// Path objects: the current path, painting, the segment walk and its limits,
// bounding boxes of lines and curves, thin strokes under unequal scales,
// clipping codes and hit tests.
#include "ippathgeom.h"
#include "test_vis_support.h"

#include <cstdlib>

namespace {

// Path objects are tested from building to querying: a test adds segments to the page's current
// path, paints it into an object under the graphics state in page->gstate, and then checks
// segments, boxes, colours or hits. The walk is made visible by a table of callbacks that write
// each reported segment into a log, which can also ask the walk to stop. The graphics state lasts
// from one paint to the next within a test, so width, cap, matrix and colours must be set before
// the paint they are meant for. The outline view and the box setting are switches outside the page
// and are put back after each test.
struct WalkLog {
    std::string text;
    int segments = 0;
    int ends = 0;
    int stopAfter = -1; // the segment operation that returns 0
};

// The count goes up before it is compared, so stopAfter 1 stops at the first segment, while the
// default -1 never matches. Returning 0 is what tells the walk to stop.
int logPoint(const char* what, const OLKPoint* p, WalkLog* log)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %g %g;", what, p->x, p->y);
    log->text += buffer;
    log->segments++;
    return log->segments == log->stopAfter ? 0 : 1;
}

// The lambdas capture nothing, so they convert to plain function pointers and reach the log only
// through the user pointer. A curve is logged by its end point alone.
IPPathEnumOps loggingOps()
{
    IPPathEnumOps ops {};
    ops.moveTo = [](const OLKPoint* p, void* u) { return logPoint("m", p, static_cast<WalkLog*>(u)); };
    ops.lineTo = [](const OLKPoint* p, void* u) { return logPoint("l", p, static_cast<WalkLog*>(u)); };
    ops.curveTo = [](const OLKPoint*, const OLKPoint*, const OLKPoint* e, void* u) {
        return logPoint("c", e, static_cast<WalkLog*>(u));
    };
    // Counts as a segment like the others but always returns 1, so a stopAfter that falls on a
    // closepath does not stop the walk.
    ops.closePath = [](void* u) {
        static_cast<WalkLog*>(u)->text += "h;";
        static_cast<WalkLog*>(u)->segments++;
        return 1;
    };
    ops.end = [](void* u) { static_cast<WalkLog*>(u)->ends++; };
    return ops;
}

class PathTest : public PageTest
{
protected:
    void TearDown() override
    {
        // Done here rather than at the end of a test, because a failed ASSERT leaves the test
        // early and the switch would stay on for the next one.
        ipSetShowOutlines(0);
        ipSetBBoxIgnoresLineWidth(0);
        PageTest::TearDown();
    }
    // Pass a log to see the counts or to stop early. The text is appended, so a log used twice
    // returns both walks.
    std::string walk(const IPVisPath* p, WalkLog* log = nullptr)
    {
        WalkLog own;
        WalkLog* l = log ? log : &own;
        IPPathEnumOps ops = loggingOps();
        ipPathEnum(p, &ops, l);
        return l->text;
    }
    void expectRect(const OLKRect& r, float left, float bottom, float right, float top, float tol = 1e-4f)
    {
        EXPECT_NEAR(r.left, left, tol);
        EXPECT_NEAR(r.bottom, bottom, tol);
        EXPECT_NEAR(r.right, right, tol);
        EXPECT_NEAR(r.top, top, tol);
    }
};

TEST_F(PathTest, ConsecutiveMovetosCollapse)
{
    m(10, 10);
    m(20, 20);
    l(30, 30);
    IPVisPath* p = paint(IP_PAINT_STROKE);
    ASSERT_NE(p, nullptr);
    // Two segments, not three: the second moveto took the place of the first, and the line starts
    // at (20,20).
    EXPECT_EQ(ipPathCountSegments(p), 2);
    EXPECT_EQ(walk(p), "m 20 20;l 30 30;");
    OLKPoint start;
    ipPathGetStartPoint(&start, p);
    EXPECT_FLOAT_EQ(start.x, 20);
    // Painting reset the current path and appended the object.
    EXPECT_EQ(page->pathHolder->next, nullptr);
    EXPECT_EQ(page->lastVis, p);
}

TEST_F(PathTest, TrailingMovetoIsNeitherReportedNorBoxed)
{
    m(0, 0);
    l(10, 10);
    m(500, 500);
    IPVisPath* p = paint(IP_PAINT_FILL);
    WalkLog log;
    EXPECT_EQ(walk(p, &log), "m 0 0;l 10 10;");
    EXPECT_EQ(log.ends, 1);
    // The moveto to (500,500) draws nothing, so it is neither counted nor allowed to stretch the
    // box, which would otherwise reach 500.
    EXPECT_EQ(ipPathCountPoints(p), 2);
    expectRect(p->bbox, 0, 0, 10, 10);
}

TEST_F(PathTest, WalkStopsWhenAnOperationSaysSo)
{
    re(0, 0, 10, 10);
    IPVisPath* p = paint(IP_PAINT_FILL);
    WalkLog log;
    log.stopAfter = 1; // the moveto
    walk(p, &log);
    EXPECT_EQ(log.text, "m 0 0;");
    // A walk that a callback stops does not call end; the callback already knows that it is over.
    EXPECT_EQ(log.ends, 0);
}

TEST_F(PathTest, WalkReportsAtMost100001Segments)
{
    m(0, 0);
    // With the moveto this makes 200,000 segments, about twice the limit. The points fill rows of
    // 1000, so the last one, i = 199999, is (999,199).
    for (int i = 1; i < 200000; i++)
        l(static_cast<float>(i % 1000), static_cast<float>(i / 1000));
    IPVisPath* p = paint(IP_PAINT_STROKE);
    WalkLog log;
    IPPathEnumOps ops {};
    ops.moveTo = [](const OLKPoint*, void* u) {
        static_cast<WalkLog*>(u)->segments++;
        return 1;
    };
    // The two callbacks have the same signature, so one counter serves both; no text is built for
    // this many segments.
    ops.lineTo = ops.moveTo;
    ops.end = [](void* u) { static_cast<WalkLog*>(u)->ends++; };
    ipPathEnum(p, &ops, &log);
    EXPECT_EQ(log.segments, IP_PATH_WALK_LIMIT);
    // Reaching the limit still counts as a normal finish, unlike a stop asked for by a callback.
    EXPECT_EQ(log.ends, 1);
    // Boxes still cover the whole path (strokes widen across their direction).
    EXPECT_NEAR(p->bbox.left, 0, 0.01f);
    EXPECT_NEAR(p->bbox.right, 999, 0.01f);
    EXPECT_NEAR(p->bbox.bottom, -0.5f, 1e-3f);
    // The last row is y 199, and the stroke adds half a unit. A box cut off at the walk limit
    // would end near y 100.
    EXPECT_NEAR(p->bbox.top, 199.5f, 1e-3f);
}

TEST_F(PathTest, SegmentsShortOfTheirDataAreSkippedEverywhere)
{
    // Heap segments, so that reading past one would be caught.
    float two[2] = {5, 5};
    float six[6] = {1, 1, 2, 2, 3, 3};
    // The last argument is the number of floats in the segment. With no page given the segment
    // comes from the heap, and the test has to free it.
    IPPathSegment* a = ipPathNewSegment(nullptr, IP_SEG_MOVETO, two, 2);
    IPPathSegment* b = ipPathNewSegment(nullptr, IP_SEG_CURVETO, two, 2); // a curve needs six words
    IPPathSegment* d = ipPathNewSegment(nullptr, 99, six, 6); // no such kind
    IPPathSegment* e = ipPathNewSegment(nullptr, IP_SEG_CIRCLE, two, 2); // needs three
    // Takes only the first two of the six values, so this is a line to (1,1).
    IPPathSegment* f = ipPathNewSegment(nullptr, IP_SEG_LINETO, six, 2);
    ASSERT_TRUE(a && b && d && e && f);
    a->next = b;
    b->next = d;
    d->next = e;
    e->next = f;
    auto* p = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
    p->segments = a;
    p->paintOp = IP_PAINT_FILL;
    // Only the first and the last of the five segments are usable; the walk steps over the three
    // between them instead of ending there.
    EXPECT_EQ(walk(p), "m 5 5;l 1 1;");
    EXPECT_EQ(ipPathCountPoints(p), 2);
    EXPECT_EQ(ipPathHasCircle(p), 0);
    OLKRect r;
    ipPathComputeBBox(&r, p);
    // The box spans just the two good points, (5,5) and (1,1).
    expectRect(r, 1, 1, 5, 5);
    int n = 0;
    OLKRect* rects = ipPathComputeBBoxes(p, &n);
    EXPECT_EQ(n, 1);
    std::free(rects);
    OLKPoint inside {3, 3};
    // The results of these two calls are not checked: they run so that a read past a short segment
    // would show up.
    ipPathHitTestPoint(p, &inside, 1);
    ipPathRotatePoints(p, 0, 0, 90);
    // The path still points at these segments, so nothing may walk it after this loop.
    for (IPPathSegment* s : {a, b, d, e, f})
        std::free(s);
    // A negative count is refused with null before any data is copied.
    EXPECT_EQ(ipPathNewSegment(nullptr, IP_SEG_LINETO, two, -1), nullptr);
}

TEST_F(PathTest, BoundingBoxesOfLinesAndCurves)
{
    // The want column is compared only in the last branch below; slanted strokes and the triangle
    // have checks of their own.
    struct Case {
        const char* what;
        float width;
        int code;
        int shape; // 0 line, 1 curve, 2 rect segment, 3 circle, 4 closed triangle
        OLKRect want; // top, left, bottom, right
    } cases[] = {
        {"filled line", 1, IP_PAINT_FILL, 0, {10, 0, 0, 20}},
        {"thin stroke widened by 0.5", 0.2f, IP_PAINT_STROKE, 0, {10.5f, -0.5f, -0.5f, 20.5f}},
        {"width 4 widened by 2", 4, IP_PAINT_STROKE, 0, {12, -2, -2, 22}},
        {"curve by its control points", 1, IP_PAINT_FILL, 1, {40, 0, -5, 30}},
        {"rectangle segment", 1, IP_PAINT_FILL, 2, {30, 10, 5, 40}},
        {"stroked rectangle segment", 2, IP_PAINT_STROKE, 2, {31, 9, 4, 41}},
        {"circle", 1, IP_PAINT_FILL, 3, {15, -5, 5, 5}},
        {"closed triangle, closepath stroked", 2, IP_PAINT_STROKE, 4, {11, -1, -1, 11}},
    };
    for (const Case& k : cases) {
        // Painting takes the width from the graphics state, so it has to be set before the
        // segments are painted.
        page->gstate.lineWidth = k.width;
        switch (k.shape) {
        case 0:
            m(0, 0);
            l(20, 10);
            break;
        case 1:
            m(0, 0);
            // The control points (10,40) and (20,-5) give the box from y -5 to 40, although the
            // curve itself stays well inside it.
            c(10, 40, 20, -5, 30, 0);
            break;
        case 2: {
            // Two corners, left bottom and right top, not a corner with a width and a height.
            float d[4] = {10, 5, 40, 30};
            ASSERT_EQ(ipPathAddSegment(page, IP_SEG_RECT, d, 4), 0);
            break;
        }
        case 3: {
            // Centre (0,10) and radius 5, hence x -5 to 5 and y 5 to 15.
            float d[3] = {0, 10, 5};
            ASSERT_EQ(ipPathAddSegment(page, IP_SEG_CIRCLE, d, 3), 0);
            break;
        }
        case 4:
            m(0, 0);
            l(10, 0);
            l(0, 10);
            h();
            break;
        }
        IPVisPath* p = paint(k.code);
        ASSERT_NE(p, nullptr) << k.what;
        OLKRect r;
        ipPathComputeBBox(&r, p);
        SCOPED_TRACE(k.what);
        if (k.shape == 0 && k.code == IP_PAINT_STROKE) {
            // The stroke box of a slanted line: hw across the direction.
            float hw = std::max(0.5f, k.width / 2);
            // The line rises at 26.57 degrees. For width 4, hw is 2, so dx is 0.894 and dy 1.789,
            // and the box runs from (-0.894,-1.789) to (20.894,11.789).
            double a = std::atan2(10.0, 20.0);
            float dx = static_cast<float>(std::sin(a) * hw), dy = static_cast<float>(std::cos(a) * hw);
            expectRect(r, -dx, -dy, 20 + dx, 10 + dy);
        } else if (k.shape == 4) {
            // The closing edge (0,10)-(0,0) and the edges from the corners add hw sideways.
            EXPECT_NEAR(r.left, -1, 1e-4);
            EXPECT_NEAR(r.bottom, -1, 1e-4);
            // Only a lower bound is asked for at the right and the top, where the slanted side
            // ends.
            EXPECT_GT(r.right, 10);
            EXPECT_GT(r.top, 10);
        } else {
            expectRect(r, k.want.left, k.want.bottom, k.want.right, k.want.top);
        }
    }
    // While the thread says so, strokes are not widened.
    ipSetBBoxIgnoresLineWidth(1);
    page->gstate.lineWidth = 4;
    m(0, 0);
    l(20, 0);
    IPVisPath* p = paint(IP_PAINT_STROKE);
    // Width 4 would otherwise give y -2 to 2. This is the box stored when the path was painted, so
    // the switch has to be on before the paint.
    expectRect(p->bbox, 0, 0, 20, 0);
}

TEST_F(PathTest, RectanglesPerSubpath)
{
    float d[3] = {100, 100, 5};
    ipPathAddSegment(page, IP_SEG_CIRCLE, d, 3);
    re(0, 0, 10, 10);
    m(20, 20);
    l(30, 25);
    IPVisPath* p = paint(IP_PAINT_FILL);
    int n = 0;
    OLKRect* rects = ipPathComputeBBoxes(p, &n);
    // A circle segment forms a subpath of its own, so the three boxes come in drawing order:
    // circle, rectangle, line.
    ASSERT_EQ(n, 3);
    expectRect(rects[0], 95, 95, 105, 105);
    expectRect(rects[1], 0, 0, 10, 10);
    expectRect(rects[2], 20, 20, 30, 25);
    // The array belongs to the caller and comes from malloc.
    std::free(rects);
    IPVisPath empty {};
    // A path without segments gives null and sets the count to 0, overwriting the 3 left from
    // above.
    EXPECT_EQ(ipPathComputeBBoxes(&empty, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(PathTest, ThinStrokeUnderUnequalScalesBecomesAFilledRectangle)
{
    // Scale x 1, y 4, then turn 30 degrees: unequal scales under a rotation.
    IPMatrix scale {1, 0, 0, 4, 0, 0}, turn, ctm;
    OLKPoint origin {0, 0};
    ipMatrixMakeRotation(&turn, degToRad(30), &origin);
    // Under this matrix a width of 2 becomes 8 across a line drawn along x but stays 2 across one
    // drawn along y, so no single line width can stand for the stroke.
    ipMatrixMultiply(&ctm, &scale, &turn);
    for (int cap : {0, 1}) {
        page->gstate.ctm = ctm;
        page->gstate.lineWidth = 2;
        page->gstate.lineCap = static_cast<uint8_t>(cap);
        page->gstate.fill = rgb(0, 0, 1);
        page->gstate.stroke = rgb(1, 0, 0);
        OLKPoint a {0, 0}, b {10, 0};
        // Segments hold points already taken through the matrix, so the test transforms them
        // itself; the matrix in the state then only affects the pen.
        ipPointTransform(&a, &ctm, &a);
        ipPointTransform(&b, &ctm, &b);
        m(a.x, a.y);
        l(b.x, b.y);
        IPVisPath* p = paint(IP_PAINT_STROKE);
        ASSERT_NE(p, nullptr);
        // With a butt cap the stroke is exactly a rectangle, so it can be replaced by a filled
        // outline of five segments. A round cap has no such outline.
        if (cap == 0) {
            EXPECT_EQ(p->paintOp, IP_PAINT_EOFILL);
            EXPECT_EQ(ipPathCountSegments(p), 5);
            EXPECT_EQ(
                ipColourCompare(&p->fillColour, &page->gstate.stroke), 0); // filled in the stroke colour
        } else {
            EXPECT_EQ(p->paintOp, IP_PAINT_STROKE); // a round cap stays a stroke
            EXPECT_EQ(ipPathCountSegments(p), 2);
        }
        // The state's colours are as they were.
        EXPECT_FLOAT_EQ(page->gstate.fill.components[2], 1);
        // The fill borrows the stroke colour for this one object only; a change left in the state
        // would colour whatever is painted next.
        EXPECT_FLOAT_EQ(page->gstate.stroke.components[0], 1);
    }
}

TEST_F(PathTest, LineWidthsAreCappedAndFollowTheMatrix)
{
    page->gstate.lineWidth = 5000;
    m(0, 0);
    l(10, 0);
    IPVisPath* p = paint(IP_PAINT_STROKE);
    // Both the width in use and the base width are capped, not just the one that is drawn.
    EXPECT_FLOAT_EQ(p->lineWidth, IP_PATH_MAX_LINE_WIDTH);
    EXPECT_FLOAT_EQ(p->baseLineWidth, IP_PATH_MAX_LINE_WIDTH);
    // A quarter turn keeps the width; a turn with scale 2 doubles it.
    struct Case {
        // The factor is the length of the first row: sqrt(1.414² + 1.414²) = 2 turns width 3 into
        // 6, while 0.707 in both places gives 1 and leaves it at 3.
        IPMatrix ctm;
        float width;
    } cases[] = {
        {{0, 1, -1, 0, 0, 0}, 3},
        {{1.41421356f, 1.41421356f, -1.41421356f, 1.41421356f, 0, 0}, 6},
        {{0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 0, 0}, 3},
    };
    for (const Case& k : cases) {
        page->gstate.ctm = k.ctm;
        page->gstate.lineWidth = 3;
        page->gstate.lineCap = 1;
        m(0, 0);
        l(0, 10);
        IPVisPath* q = paint(IP_PAINT_STROKE);
        EXPECT_NEAR(q->lineWidth, k.width, 1e-3);
        // The width already contains the scale, so the object's own matrix must stay the identity
        // or the scale would count twice. The matrix in force is kept separately in paintCTM.
        EXPECT_TRUE(ipMatrixIsIdentity(&q->matrix));
        EXPECT_FLOAT_EQ(q->paintCTM.a, k.ctm.a);
    }
}

TEST_F(PathTest, EmptyClipWaitsForTheNextEndPath)
{
    // W n with nothing in the path: the clip is put off.
    IPVisPath* none = nullptr;
    ASSERT_EQ(ipPathPaint(page, 0, IP_PAINT_CLIP, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(page->gstate.pendingClip, 1);
    // No object was made at all; the request survives only as the pending flag.
    EXPECT_EQ(page->head.next, nullptr);
    re(5, 5, 10, 10);
    IPVisPath* p = paint(IP_PAINT_NONE);
    // Ending this path without paint would normally leave IP_PAINT_NONE; the waiting clip turns it
    // into a clip, and the flag is used up.
    EXPECT_EQ(p->paintOp, IP_PAINT_CLIP);
    EXPECT_EQ(page->gstate.pendingClip, 0);
    EXPECT_EQ(page->gstate.clip, p);
    // A clip with points becomes the clipping object at once.
    re(0, 0, 1, 1);
    IPVisPath* q = paint(IP_PAINT_EOCLIP);
    EXPECT_EQ(page->gstate.clip, q);
}

TEST_F(PathTest, OutlineViewReadsEveryPaintAsAThinStroke)
{
    page->gstate.fill = rgb(1, 0, 0);
    IPVisPath* p = box(0, 0, 10, 10, IP_PAINT_FILL);
    IPVisPath* guide = box(0, 0, 10, 10, IP_PAINT_FILL);
    // Set after painting, because the flag is looked at when colours are asked for, not when the
    // object is made.
    guide->guideFlags = IP_GUIDE_USER;
    ipSetShowOutlines(1);
    EXPECT_EQ(ipPathGetPaintOp(p), IP_PAINT_STROKE);
    EXPECT_EQ(ipPathIsFilled(p), 0);
    IPColour fill, stroke;
    ipPathGetColours(p, &fill, &stroke, 0);
    // The outline view answers with fixed colours of its own, so the red fill from the state does
    // not show.
    EXPECT_FLOAT_EQ(fill.components[2], 0.95f);
    EXPECT_FLOAT_EQ(stroke.components[0], 0.7f);
    ipPathGetColours(guide, &fill, &stroke, 0);
    EXPECT_FLOAT_EQ(fill.components[0], 1); // a guide keeps its colours
    ipSetShowOutlines(0);
    ipPathGetColours(p, &fill, &stroke, 0);
    // Back in the normal view the path only fills: the fill is marked as painting and the stroke
    // as not painting.
    EXPECT_EQ(fill.spaceId, IP_COLOUR_USE_PAINTING);
    EXPECT_EQ(stroke.spaceId, IP_COLOUR_USE_NOT_PAINTING);
}

TEST_F(PathTest, PaintPredicatesAndExpansion)
{
    // Filled is the widest test: 17 and 18 pass it without using the fill colour. 20 and 21 use it
    // but are no plain fills, and count as stroked only when the extended flag is set.
    struct Case {
        int code;
        int filled, usesFill, plainFill, stroked, strokedExtended;
        int expanded;
    } cases[] = {
        {1, 1, 1, 1, 1, 1, 20},
        {3, 1, 1, 1, 1, 1, 21},
        {5, 1, 1, 1, 0, 0, 22},
        {6, 1, 1, 1, 0, 0, 23},
        {10, 0, 0, 0, 0, 0, 10},
        {15, 0, 0, 0, 1, 1, 15},
        {17, 1, 0, 0, 0, 0, 22},
        {18, 1, 0, 0, 0, 0, 18},
        {20, 1, 1, 0, 0, 1, 20},
        {21, 1, 1, 0, 0, 1, 21},
        {22, 1, 1, 0, 0, 0, 22},
    };
    // A bare object outside any page is enough, as these calls need only its kind and paint code.
    IPVisPath p {};
    p.kind = IP_VIS_PATH;
    for (const Case& k : cases) {
        p.paintOp = static_cast<int16_t>(k.code);
        EXPECT_EQ(ipPathIsFilled(&p), k.filled) << k.code;
        EXPECT_EQ(ipPathUsesFill(&p), k.usesFill) << k.code;
        EXPECT_EQ(ipPathIsPlainFill(&p), k.plainFill) << k.code;
        EXPECT_EQ(ipPathIsStroked(&p, 0), k.stroked) << k.code;
        EXPECT_EQ(ipPathIsStroked(&p, 1), k.strokedExtended) << k.code;
        // Comes last because it rewrites the code that the tests above read. 1, 3, 5, 6 and 17
        // change, for example 1 to 20; the others stay, so marking such an object again does no
        // harm.
        ipPathMarkExpanded(&p);
        EXPECT_EQ(p.paintOp, k.expanded) << k.code;
    }
}

TEST_F(PathTest, QuadOfASlantedLineFollowsTheLine)
{
    page->gstate.lineWidth = 2;
    m(0, 0);
    l(10, 10);
    IPVisPath* p = paint(IP_PAINT_STROKE);
    EXPECT_NEAR(ipVisGetAngle(p), 45, 1e-4);
    // In the line's own frame the box is the line widened by 1 each side.
    EXPECT_NEAR(quadGetAngle(&p->quad), 45, 1e-3);
    float w, hgt;
    quadGetEdgeLengths(&w, &hgt, &p->quad);
    // The length is that of the line, sqrt(10² + 10²) = 14.14: the stroke widens the quad across
    // the line but not beyond its ends.
    EXPECT_NEAR(w, std::sqrt(200.0f), 1e-3);
    EXPECT_NEAR(hgt, 2, 1e-3);
    // The stored points did not move.
    EXPECT_EQ(walk(p), "m 0 0;l 10 10;");
}

TEST_F(PathTest, HitTestsOnStrokesAndFills)
{
    page->gstate.lineWidth = 2;
    m(0, 0);
    l(100, 0);
    IPVisPath* line = paint(IP_PAINT_STROKE);
    // The point at 1.5 lies outside the tolerance of 1 that is passed in but within the raised
    // one; 3 is beyond both.
    OLKPoint on {50, 1.5f}, off {50, 3};
    // The tolerance is raised to the line width, 2.
    EXPECT_TRUE(ipPathHitTestPointTol(line, &on, 1));
    EXPECT_FALSE(ipPathHitTestPointTol(line, &off, 1));
    // Even-odd: the hole of two nested squares is outside.
    re(0, 100, 100, 100);
    re(25, 125, 50, 50);
    IPVisPath* ring = paint(IP_PAINT_EOFILL);
    // Going right from the hole at x 50 the edges at 75 and 100 are crossed, an even number, so it
    // is outside. From x 10 there are three, at 25, 75 and 100.
    OLKPoint hole {50, 150}, band {10, 150};
    EXPECT_FALSE(ipPathHitTestPointTol(ring, &hole, 0));
    EXPECT_TRUE(ipPathHitTestPointTol(ring, &band, 0));
    // A selection rectangle within a filled path's box touches it, hole or not.
    OLKRect inHole {160, 40, 140, 60}, across {160, 10, 140, 60}, outside {160, 110, 140, 120};
    EXPECT_TRUE(ipPathHitTestRect(ring, &inHole));
    EXPECT_TRUE(ipPathHitTestRect(ring, &across));
    EXPECT_FALSE(ipPathHitTestRect(ring, &outside));
}

TEST_F(PathTest, AppendingSegmentsNeverMakesACycle)
{
    IPVisPath* a = box(0, 0, 10, 10);
    IPVisPath* b = box(20, 0, 30, 10);
    // Taken before the append, since the count of a grows with it.
    int before = ipPathCountSegments(a);
    ipPathAppendSegments(a, b);
    EXPECT_EQ(ipPathCountSegments(a), before + ipPathCountSegments(b));
    // The stored box must grow along with the segments; a alone ends at 10.
    EXPECT_FLOAT_EQ(a->bbox.right, 30);
    ipPathAppendSegments(a, b); // already there
    ipPathAppendSegments(b, a); // a reaches b: refused
    // The segments of b are linked in, not copied. Linking them a second time, or linking a behind
    // b, would lead the list back into itself, and counting would never end. Both calls must leave
    // the count as it was.
    EXPECT_EQ(ipPathCountSegments(a), before + ipPathCountSegments(b));
}

} // namespace
