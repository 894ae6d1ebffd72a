// Hit tests of path objects: a click with a tolerance that depends on the view
// scale and the line width, and a selection rectangle against the edges.
#include "ippathgeom.h"

#include "global/core/diag.h"
#include "ipmatrix.h"

#include <cmath>
#include <cstdlib>

namespace {

// Works on a copy because rectNormalise edits in place and the path is const. The comparisons made
// on this box need its sides in order.
OLKRect normalisedBox(const IPVis* vis)
{
    OLKRect r = vis->bbox;
    rectNormalise(&r);
    return r;
}

// Callers test such a path by its edges alone, even where ipPathIsFilled says yes.
bool clipOnly(const IPVisPath* path)
{
    return path->paintOp == IP_PAINT_CLIP || path->paintOp == IP_PAINT_EOCLIP;
}

// r lies within outer, allowing 0.1 beyond each edge of outer.
bool within(const OLKRect& r, const OLKRect& outer)
{
    return r.left >= outer.left - 0.1f && r.right <= outer.right + 0.1f && r.bottom >= outer.bottom - 0.1f
        && r.top <= outer.top + 0.1f;
}

// Touching edges count.
bool overlaps(const OLKRect& a, const OLKRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Writes out only when it returns true, so callers must not read the matrix after a false. A
// matrix whose a, b, c and d are all zero would collapse the path to one point, so it counts as no
// mapping and its e and f are ignored too.
bool mapsPoints(const IPVisPath* path, IPMatrix* out)
{
    const IPMatrix& m = path->matrix;
    if (ipMatrixIsIdentity(&m) || (m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0))
        return false;
    *out = m;
    return true;
}

} // namespace

// The tolerance shrinks as the view is enlarged and is capped at 5: scale 2 gives 2.5, while scale
// 0.5 would give 10 and is held at 5.
float ipPathHitTolerance(float viewScale)
{
    // Written as a negation so that a NaN scale is replaced as well as zero and negative ones.
    if (!(viewScale > 0))
        viewScale = 1;
    return std::fmin(5.0f, 5.0f / viewScale);
}

int ipPathHitTestPoint(const IPVisPath* path, const OLKPoint* point, float viewScale)
{
    return ipPathHitTestPointTol(path, point, ipPathHitTolerance(viewScale));
}

// The inflated box rejects far points cheaply before any points are fetched or curves flattened.
// Only then does the rectangle or outline test decide.
int ipPathHitTestPointTol(const IPVisPath* path, const OLKPoint* point, float tolerance)
{
    if (!path || !point)
        return 0;
    // A negative or NaN tolerance falls back to the one for scale 1, which is 5.
    if (!(tolerance >= 0))
        tolerance = ipPathHitTolerance(1);
    // A wide line raises the tolerance but a thin one never lowers it: width 12 turns 5 into 12,
    // width 1 leaves 5.
    if (ipPathIsStroked(path, 1))
        tolerance = std::fmax(tolerance, ipPathGetDrawLineWidth(path));
    OLKRect box = normalisedBox(path);
    IPMatrix m;
    if (mapsPoints(path, &m)) {
        // The box holds the points before the object's matrix.
        OLKQuad q;
        quadFromRect(&q, &box);
        // All four corners are mapped before the bounds are taken, since under a rotation two
        // opposite corners would not span the result.
        ipQuadTransform(&q, &m, &q);
        quadGetBounds(&box, &q);
    }
    rectInflate(&box, tolerance, tolerance);
    if (!rectContainsPoint(&box, point))
        return 0;
    // A path with a circle is not hit even inside its box; ipPathHitTestRect answers the same way.
    if (ipPathHasCircle(path))
        return 0;
    if (ipPathIsRectangle(path))
        return ipRectPathHitTestPoint(path, point, tolerance);
    return ipPathHitTestOutline(path, point, tolerance);
}

// The rectangle must already be normalised, with bottom not above top. Points exactly tol outside
// an edge still count.
int rectHitPointInside(const OLKRect* rect, const OLKPoint* pt, float tol)
{
    if (!rect || !pt)
        return 0;
    return rect->bottom - tol <= pt->y && pt->y <= rect->top + tol && rect->left - tol <= pt->x
        && pt->x <= rect->right + tol;
}

// Hits a band of tol on both sides of each edge. For x from 0 to 100 and tol 5, away from the top
// and bottom, -4 and 3 hit while 50 misses. A rectangle narrower than twice tol has no free middle
// and hits everywhere.
int rectHitPointBorder(const OLKRect* rect, const OLKPoint* pt, float tol)
{
    if (!rectHitPointInside(rect, pt, tol))
        return 0;
    return pt->y > rect->top - tol || pt->y < rect->bottom + tol || pt->x < rect->left + tol
        || pt->x > rect->right - tol;
}

int ipRectPathHitTestPoint(const IPVisPath* path, const OLKPoint* point, float tolerance)
{
    if (!path || !point)
        return 0;
    IPMatrix m;
    if (mapsPoints(path, &m)) {
        // A turned rectangle is no longer its box: test its outline.
        return ipPathHitTestOutline(path, point, tolerance);
    }
    // The rectangle's own corners: the box of a stroked path also holds half
    // its line width, which the tolerance already covers.
    int count = 0;
    // The point array belongs to this function, which frees it once the bounds are known.
    OLKPoint* corners = ipPathGetPoints(path, &count);
    if (!corners)
        return 0;
    // The fields run top, left, bottom, right, so this is an empty rectangle at the first corner
    // that the loop then grows.
    OLKRect r {corners[0].y, corners[0].x, corners[0].y, corners[0].x};
    for (int i = 1; i < count; i++)
        rectExtendToPoint(&corners[i], &r);
    std::free(corners);
    if (ipPathIsFilled(path) && !clipOnly(path))
        return rectHitPointInside(&r, point, tolerance);
    return rectHitPointBorder(&r, point, tolerance);
}

// A clip path is passed on as unfilled, so a click in its middle is not taken for a click on a
// fill.
int ipPathHitTestOutline(const IPVisPath* path, const OLKPoint* point, float tolerance)
{
    if (!path)
        return 0;
    int filled = ipPathIsFilled(path) && !clipOnly(path) ? 1 : 0;
    return ipPathHitTestFlattened(path, point, tolerance, filled);
}

int ipPathHitTestFlattened(const IPVisPath* path, const OLKPoint* point, float tolerance, int filled)
{
    if (!path || !point)
        return 0;
    int count = 0;
    OLKBuffer* buffer = ipPathFlatten(path, &count, filled);
    if (!buffer)
        return 0;
    int hit = 0;
    if (count > 0) {
        auto* points = static_cast<const IPPolyPoint*>(olkBufferGetData(buffer));
        // A point near the polyline hits within the tolerance; the second test adds the interior
        // under the rule of the path's paint operator.
        hit = ipPolylineHitsPoint(points, count, point, tolerance)
            || pointIsInPath(points, count, point, filled, ipPathGetPaintOp(path));
    }
    olkBufferFree(buffer);
    return hit;
}

// Unmapped rectangles are settled by box comparisons alone. Other paths have their segments
// walked, because a mapped or curved outline can miss a selection that meets its box.
int ipPathHitTestRect(const IPVisPath* path, const OLKRect* rect)
{
    if (!path || !rect || ipPathHasCircle(path))
        return 0;
    OLKRect R = *rect;
    rectNormalise(&R);
    OLKRect b = normalisedBox(path);
    int filled = ipPathIsFilled(path);
    IPMatrix m;
    bool mapped = mapsPoints(path, &m);
    if (!mapped && ipPathIsRectangle(path) && (filled || clipOnly(path))) {
        if (!clipOnly(path)) {
            // A filled rectangle is touched wherever its box is (callers
            // without their own box test come here too).
            return overlaps(b, R);
        }
        if (within(b, R))
            return 1;
        if (!rectsIntersect(&b, &R))
            return 0;
        // A selection wholly inside a clip rectangle reaches none of its edges. With a box of 0 to
        // 100 both ways, a selection of 20 to 30 misses and one of 90 to 120 hits.
        if (within(R, b))
            return 0;
        return 1;
    }
    // A selection deep inside a fill crosses no edge, so the walk below would miss it. The box
    // decides this case.
    if (filled && !mapped && within(R, b))
        return 1;
    return ipPathSegmentsHitRect(path, &R);
}

// Q holds the corners of R in order round the rectangle, and R must be normalised for the final
// containment test.
int ipSegmentHitsQuad(const OLKPoint Q[4], const OLKRect* R, const OLKPoint* a, const OLKPoint* b)
{
    if (!Q || !R || !a || !b)
        return 0;
    // An end that is not a number draws no edge.
    if (std::isnan(a->x) || std::isnan(a->y) || std::isnan(b->x) || std::isnan(b->y))
        return 0;
    for (int i = 0; i < 4; i++) {
        if (segmentsIntersect(a, b, &Q[i], &Q[(i + 1) % 4]))
            return 1;
    }
    // No side is crossed, so the segment lies wholly inside or wholly outside:
    // one end tells which.
    return R->left <= a->x && a->x <= R->right && R->bottom <= a->y && a->y <= R->top;
}

int ipPathSegmentsHitRect(const IPVisPath* path, const OLKRect* rect)
{
    if (!path || !rect)
        return 0;
    OLKRect R = *rect;
    rectNormalise(&R);
    const OLKPoint Q[4] = {{R.left, R.bottom}, {R.left, R.top}, {R.right, R.top}, {R.right, R.bottom}};
    IPMatrix m;
    bool mapped = mapsPoints(path, &m);
    auto map = [&](OLKPoint p) {
        if (mapped)
            ipPointTransform(&p, &m, &p);
        return p;
    };
    // A fill closes every subpath; the stroke draws a closepath's side.
    bool filled = ipPathIsFilled(path) != 0;
    // Both points are kept after mapping, so the closing side compares and tests them in the same
    // space as Q.
    OLKPoint current {0, 0}, start {0, 0};
    bool open = false; // the subpath has a side since its start
    // Tests the side from the current point back to the start, unless the two coincide within the
    // tolerance. Clearing open keeps a closepath followed by a moveto from testing the side twice.
    auto closeSide = [&]() {
        bool hit = open
            && (std::fabs(current.x - start.x) >= OLK_FLOAT_TOLERANCE
                || std::fabs(current.y - start.y) >= OLK_FLOAT_TOLERANCE)
            && ipSegmentHitsQuad(Q, &R, &current, &start);
        current = start;
        open = false;
        return hit;
    };
    // The counter is a running total, so this path's share is measured as a difference.
    int64_t before = ipGeomCountersGet().subdivisions;
    int walked = 0;
    // Skipped records count towards the limit too, so even a list linked in a circle ends.
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        int kind = IP_SEG_KIND(s->header);
        int need = ipPathSegmentWords(kind);
        // Unknown kinds and records too short for their operands are passed over before any data
        // is read.
        if (need < 0 || IP_SEG_WORDS(s->header) < need)
            continue;
        switch (kind) {
        case IP_SEG_MOVETO:
            // A final moveto starts nothing. Leaving the state alone lets the return after the
            // loop still close the subpath before it.
            if (!s->next)
                break;
            if (filled && closeSide())
                return 1;
            current = start = map(OLKPoint {s->data[0], s->data[1]});
            open = false;
            break;
        case IP_SEG_LINETO: {
            OLKPoint p = map(OLKPoint {s->data[0], s->data[1]});
            if (ipSegmentHitsQuad(Q, &R, &current, &p))
                return 1;
            current = p;
            open = true;
            break;
        }
        case IP_SEG_CURVETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_QUAD: {
            IPBezCurve* node = ipBezCurveCreate();
            if (!node)
                return 0;
            float data[6];
            // Only IP_SEG_CURVETO stores three points; the other kinds store two, and
            // ipBezCurveSetFromSegment gets the kind and the current point to build the curve.
            int points = kind == IP_SEG_CURVETO ? 3 : 2;
            for (int i = 0; i < points; i++) {
                OLKPoint p = map(OLKPoint {s->data[2 * i], s->data[2 * i + 1]});
                data[2 * i] = p.x;
                data[2 * i + 1] = p.y;
            }
            ipBezCurveSetFromSegment(node, &current, data, kind);
            int hit = ipBezCurveListHitsQuad(Q, &R, node);
            ipBezCurveFreeList(node);
            if (hit)
                return 1;
            // The budget spans all curves of the path. It is checked after the hit, so a curve
            // that hits still counts; otherwise the walk stops with the error set and reports no
            // hit.
            if (ipGeomCountersGet().subdivisions - before > IP_PATH_MAX_RECORDS) {
                OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: a path flattens into more than %d pieces",
                    IP_PATH_MAX_RECORDS);
                return 0;
            }
            // The last stored point is the curve's end: data[4] and data[5] with three points,
            // data[2] and data[3] with two.
            current = OLKPoint {data[2 * points - 2], data[2 * points - 1]};
            open = true;
            break;
        }
        case IP_SEG_RECT: {
            OLKPoint a = map(OLKPoint {s->data[0], s->data[1]}), c = map(OLKPoint {s->data[2], s->data[3]});
            // The corners may come in either order, or be swapped by a mirroring matrix, so the
            // sides are sorted here. The current subpath is left untouched.
            OLKRect r {std::fmax(a.y, c.y), std::fmin(a.x, c.x), std::fmin(a.y, c.y), std::fmax(a.x, c.x)};
            if (rectsIntersect(&r, &R))
                return 1;
            break;
        }
        case IP_SEG_CLOSEPATH:
            if (closeSide())
                return 1;
            break;
        default: break;
        }
    }
    // No moveto follows the last subpath, so a fill's closing side is tested here.
    return filled && closeSide() ? 1 : 0;
}
