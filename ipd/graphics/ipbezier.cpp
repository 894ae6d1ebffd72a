// Bezier curve lists, path flattening, and the polyline tests: a point on an
// edge, a point inside by a fill rule, where a widened line crosses a path.
#include "ipbezier.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipmatrix.h"
#include "ippathgeom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Each thread counts for itself, so no lock is needed, and a reset or a query touches the calling
// thread's numbers alone.
thread_local IPGeomCounters t_counters {};

// What one flattening may still spend.
struct Budget {
    int64_t records = 0;
    int64_t subdivisions = 0;
    // Both counts are held to the same limit; reaching it exactly is still allowed.
    bool over() const { return records > IP_PATH_MAX_RECORDS || subdivisions > IP_PATH_MAX_RECORDS; }
};

// The sum is formed in double, so two large floats cannot overflow before they are halved.
OLKPoint mid(const OLKPoint& a, const OLKPoint& b)
{
    return OLKPoint {static_cast<float>((static_cast<double>(a.x) + b.x) / 2),
        static_cast<float>((static_cast<double>(a.y) + b.y) / 2)};
}

// Takes the box of all four control points, top being the largest y. A Bezier curve never leaves
// the hull of its control points, so the box holds the curve but may be larger than it.
void setBounds(IPBezCurve* n)
{
    const OLKPoint* p[4] = {&n->P0, &n->P1, &n->P2, &n->P3};
    n->bounds = OLKRect {p[0]->y, p[0]->x, p[0]->y, p[0]->x};
    for (int i = 1; i < 4; i++) {
        n->bounds.top = std::fmax(n->bounds.top, p[i]->y);
        n->bounds.bottom = std::fmin(n->bounds.bottom, p[i]->y);
        n->bounds.left = std::fmin(n->bounds.left, p[i]->x);
        n->bounds.right = std::fmax(n->bounds.right, p[i]->x);
    }
}

// Halves a node in place: it becomes the first half, and a new node for the second half is linked
// behind it. The other allocation is scratch for ipBezCurveSplitInto. If either fails, the list is
// unchanged. Without a budget only the thread's counter grows.
int divideNode(IPBezCurve* node, Budget* budget)
{
    auto* first = static_cast<IPBezCurve*>(olkcalloc(sizeof(IPBezCurve), "ipbezcurve divideList1"));
    auto* second = static_cast<IPBezCurve*>(olkcalloc(sizeof(IPBezCurve), "ipbezcurve divideList2"));
    if (!first || !second) {
        std::free(first);
        std::free(second);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    ipBezCurveSplitInto(node, first, second);
    std::free(first);
    t_counters.subdivisions++;
    if (budget)
        budget->subdivisions++;
    return 0;
}

// A curve with a point that is not finite never flattens, and halving does
// not change that: it is taken as it is.
bool finite(const IPBezCurve* n)
{
    return std::isfinite(n->P0.x) && std::isfinite(n->P0.y) && std::isfinite(n->P1.x)
        && std::isfinite(n->P1.y) && std::isfinite(n->P2.x) && std::isfinite(n->P2.y)
        && std::isfinite(n->P3.x) && std::isfinite(n->P3.y);
}

// Splits each curve until it is flat or at its greatest depth. The node tested stays the left
// half, so the inner loop refines that one first, and the outer loop then reaches the right half
// through next; the pieces thus keep the curve's order. After an error the list is partly split
// but still whole, and its owner frees it.
int flattenList(IPBezCurve* first, float tolerance, Budget* budget)
{
    for (IPBezCurve* n = first; n; n = n->next) {
        if (!finite(n))
            continue;
        while (n->depth < IP_BEZ_MAX_DEPTH && !ipBezCurveIsFlat(n, tolerance)) {
            if (int rc = divideNode(n, budget))
                return rc;
            if (budget && budget->over())
                return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: a path flattens into more than %d pieces",
                    IP_PATH_MAX_RECORDS);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Flattening a path

struct Flattener {
    // The polyline under construction, which append extends; ipPathFlatten creates it and frees it
    // on failure.
    OLKBuffer* out = nullptr;
    int count = 0;
    // The last point really appended, already mapped. Points too close to it are dropped without
    // moving it.
    OLKPoint last {0, 0};
    OLKPoint start {0, 0};
    bool close = false;
    // Set when the path's matrix has to be applied; otherwise the coordinates are used as they
    // are.
    bool map = false;
    IPMatrix matrix {};
    // One budget serves the whole path, so many small curves count together.
    Budget budget;

    OLKPoint point(const IPPathSegment* s, int i) const
    {
        OLKPoint p {s->data[2 * i], s->data[2 * i + 1]};
        if (map)
            ipPointTransform(&p, &matrix, &p);
        return p;
    }
    // This is not quite the opposite of same: for a point whose coordinates are NaN both give
    // false, so a curve leaves such a point out while a line or a closepath keeps it.
    static bool differs(const OLKPoint& a, const OLKPoint& b)
    {
        return std::fabs(a.x - b.x) >= OLK_FLOAT_TOLERANCE || std::fabs(a.y - b.y) >= OLK_FLOAT_TOLERANCE;
    }
    static bool same(const OLKPoint& a, const OLKPoint& b)
    {
        return std::fabs(a.x - b.x) < OLK_FLOAT_TOLERANCE && std::fabs(a.y - b.y) < OLK_FLOAT_TOLERANCE;
    }
    // Appends one point, where flag 1 opens a new subpath. The point is counted before it is
    // stored, so a path over the limit stops before the buffer grows further.
    int append(const OLKPoint& p, int flag)
    {
        IPPolyPoint r {p.x, p.y, flag};
        budget.records++;
        t_counters.records++;
        if (budget.over())
            return OLK_SET_ERROR(
                OLK_E_LIMIT, "Limit check: a path flattens into more than %d points", IP_PATH_MAX_RECORDS);
        if (olkBufferAppend(out, &r, sizeof r))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        count++;
        last = p;
        return 0;
    }
    // Ends the open subpath back at its start.
    int closeSubpath()
    {
        if (count > 0 && !same(last, start))
            return append(start, 0);
        return 0;
    }
    // Takes over the node and frees the whole list, on failure too. The mapping has been applied
    // by now, so the tolerance of 1 is measured in mapped units.
    int curve(IPBezCurve* node)
    {
        IPBezCurve* list = node;
        int rc = flattenList(list, 1.0f, &budget);
        for (IPBezCurve* n = list; !rc && n; n = n->next) {
            // P0 is the end of the piece before and is not repeated. The two inner control points
            // become points of the polyline too, which the flatness test allows for.
            for (const OLKPoint* p : {&n->P1, &n->P2, &n->P3}) {
                if (differs(*p, last) && (rc = append(*p, 0)))
                    break;
            }
        }
        ipBezCurveFreeList(list);
        return rc;
    }
    int segment(const IPPathSegment* s)
    {
        int kind = IP_SEG_KIND(s->header);
        int need = ipPathSegmentWords(kind);
        // A segment with fewer words than its kind needs is passed over, because reading its
        // points would run past its data. An unknown kind is skipped as well.
        if (need < 0 || IP_SEG_WORDS(s->header) < need)
            return 0;
        switch (kind) {
        case IP_SEG_CURVETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_QUAD: {
            IPBezCurve* node = ipBezCurveCreate();
            if (!node)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            float data[6];
            // The other three kinds bring two points; ipBezCurveSetFromSegment does not look at
            // the third for them.
            int points = kind == IP_SEG_CURVETO ? 3 : 2;
            for (int i = 0; i < points; i++) {
                OLKPoint p = point(s, i);
                data[2 * i] = p.x;
                data[2 * i + 1] = p.y;
            }
            // The last point is mapped already, which is why the new points had to be mapped
            // before the curve is built.
            ipBezCurveSetFromSegment(node, &last, data, kind);
            return curve(node);
        }
        case IP_SEG_LINETO: {
            OLKPoint p = point(s, 0);
            // A dropped step leaves last where it was, so a run of tiny steps adds up and yields a
            // point as soon as the distance reaches the tolerance.
            if (!same(p, last))
                return append(p, 0);
            return 0;
        }
        case IP_SEG_CLOSEPATH:
            if (!same(last, start))
                return append(start, 0);
            return 0;
        case IP_SEG_MOVETO: {
            // A moveto that draws nothing, because another follows or the path ends, adds no
            // point. The subpath before it is then closed by a later moveto or rectangle, or at
            // the end of ipPathFlatten.
            if (ipPathNextIsMoveTo(s))
                return 0;
            // A fill closes every subpath, not only the last.
            if (close) {
                if (int rc = closeSubpath())
                    return rc;
            }
            start = point(s, 0);
            return append(start, 1);
        }
        case IP_SEG_RECT: {
            // Drawn as a closed outline of its own.
            if (close) {
                if (int rc = closeSubpath())
                    return rc;
            }
            // The data are two opposite corners, not a corner with a width and height. Each corner
            // is mapped on its own, so a turning matrix gives a turned rectangle.
            float x0 = s->data[0], y0 = s->data[1], x1 = s->data[2], y1 = s->data[3];
            OLKPoint corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
            for (int i = 0; i < 5; i++) {
                if (map)
                    ipPointTransform(&corners[i], &matrix, &corners[i]);
                // There is no check for close points here: even a rectangle without area yields
                // five points.
                if (int rc = append(corners[i], i == 0 ? 1 : 0))
                    return rc;
            }
            start = corners[0];
            return 0;
        }
        default: return 0;
        }
    }
};

// Orders crossings from left to right, as the pairing and the winding count in pointIsInPath
// require.
int compareCrossings(const void* a, const void* b)
{
    float xa = static_cast<const IPCrossing*>(a)->x, xb = static_cast<const IPCrossing*>(b)->x;
    return xa < xb ? -1 : xa > xb ? 1 : 0;
}

bool level(const IPPolyPoint& a, const IPPolyPoint& b)
{
    return std::fabs(a.y - b.y) < OLK_FLOAT_TOLERANCE;
}

bool upright(const IPPolyPoint& a, const IPPolyPoint& b)
{
    return std::fabs(a.x - b.x) < OLK_FLOAT_TOLERANCE;
}

// Both ends count as part of the edge, so a vertex on the line is reported by the two edges that
// meet there. pointIsInPath sorts that out itself.
bool spansY(const IPPolyPoint& a, const IPPolyPoint& b, float y)
{
    return std::fmin(a.y, b.y) <= y && y <= std::fmax(a.y, b.y);
}

// Interpolates along the edge: from (0,0) to (10,20), y = 5 gives x = 2.5. Callers deal with level
// edges first, as the division needs a difference in y.
float crossingX(const IPPolyPoint& a, const IPPolyPoint& b, float y)
{
    if (upright(a, b))
        return a.x;
    double x = a.x
        + (static_cast<double>(y) - a.y) * (static_cast<double>(b.x) - a.x)
            / (static_cast<double>(b.y) - a.y);
    return static_cast<float>(x);
}

// Crossings of the polyline with the scan line y (width 0): a level edge on
// the line gives both its ends.
int scanCrossings(IPCrossing* out, const IPPolyPoint* points, int count, float y)
{
    int n = 0;
    for (int i = 0; i + 1 < count; i++) {
        const IPPolyPoint &a = points[i], &b = points[i + 1];
        if (b.start || !spansY(a, b, y))
            continue;
        if (level(a, b)) {
            out[n++] = IPCrossing {a.x, y, 2};
            out[n++] = IPCrossing {b.x, y, 2};
            continue;
        }
        out[n++] = IPCrossing {crossingX(a, b, y), y, static_cast<uint8_t>(b.y >= a.y ? 1 : 0)};
    }
    return n;
}

} // namespace

void ipGeomCountersReset()
{
    t_counters = IPGeomCounters {};
}

IPGeomCounters ipGeomCountersGet()
{
    return t_counters;
}

void ipGeomCountPass()
{
    t_counters.passes++;
}

// ---------------------------------------------------------------------------
// Curve lists

IPBezCurve* ipBezCurveCreate()
{
    return static_cast<IPBezCurve*>(olkcalloc(sizeof(IPBezCurve), "ipBezCurveCreate"));
}

// The successor is read before the node is freed.
void ipBezCurveFreeList(IPBezCurve* first)
{
    while (first) {
        IPBezCurve* next = first->next;
        std::free(first);
        first = next;
    }
}

// Turns a segment of any curve kind into a cubic that starts at the current point. It reads four
// numbers, and six for a full curve. An unknown kind leaves the node untouched, and the link to
// the next node is never changed.
void ipBezCurveSetFromSegment(IPBezCurve* node, const OLKPoint* current, const float* data, int kind)
{
    if (!node || !current || !data)
        return;
    OLKPoint c = *current;
    OLKPoint d0 {data[0], data[1]}, d1 {data[2], data[3]};
    switch (kind) {
    case IP_SEG_CURVETO:
        node->P0 = c;
        node->P1 = d0;
        node->P2 = d1;
        node->P3 = OLKPoint {data[4], data[5]};
        break;
    case IP_SEG_CURVE_V:
        node->P0 = c;
        node->P1 = c;
        node->P2 = d0;
        node->P3 = d1;
        break;
    case IP_SEG_CURVE_Y:
        node->P0 = c;
        node->P1 = d0;
        node->P2 = d1;
        node->P3 = d1;
        break;
    case IP_SEG_QUAD: {
        // The cubic that draws the same curve: controls two thirds of the way
        // from each end to the quadratic's control point.
        double cx = d0.x, cy = d0.y;
        // From (0,0) with the control (30,60) to (60,0), the cubic's controls become (20,40) and
        // (40,40).
        node->P0 = c;
        node->P1 = OLKPoint {
            static_cast<float>(c.x + 2.0 / 3 * (cx - c.x)), static_cast<float>(c.y + 2.0 / 3 * (cy - c.y))};
        node->P2 = OLKPoint {static_cast<float>(d1.x + 2.0 / 3 * (cx - d1.x)),
            static_cast<float>(d1.y + 2.0 / 3 * (cy - d1.y))};
        node->P3 = d1;
        break;
    }
    default: return;
    }
    node->depth = 0;
    setBounds(node);
}

// Measures how far the middle of the line between the two control points lies from the curve's own
// middle point. For (0,0), (0,16), (16,16), (16,0) these are (8,16) and (8,12): a distance of 4,
// so a tolerance of 1 calls for a split.
int ipBezCurveIsFlat(const IPBezCurve* node, float tolerance)
{
    if (!node)
        return 1;
    OLKPoint m = mid(node->P1, node->P2);
    OLKPoint a = mid(mid(node->P0, node->P1), m);
    OLKPoint b = mid(mid(node->P3, node->P2), m);
    OLKPoint t = mid(a, b);
    double d = std::hypot(static_cast<double>(m.x) - t.x, static_cast<double>(m.y) - t.y);
    return d <= tolerance;
}

// Splits the curve at its middle by repeated halving. (0,0), (0,16), (16,16), (16,0) becomes
// (0,0), (0,8), (4,12), (8,12) and (8,12), (12,12), (16,8), (16,0). The node keeps the first half;
// the second is linked in behind it.
void ipBezCurveSplitInto(IPBezCurve* node, IPBezCurve* first, IPBezCurve* second)
{
    if (!node || !first || !second)
        return;
    // All new points are worked out before the node is overwritten, since the second half still
    // needs the old ones.
    OLKPoint p01 = mid(node->P0, node->P1), p12 = mid(node->P1, node->P2), p23 = mid(node->P2, node->P3);
    OLKPoint a = mid(p01, p12), b = mid(p12, p23);
    OLKPoint m = mid(a, b);
    first->P0 = node->P0;
    first->P1 = p01;
    first->P2 = a;
    first->P3 = m;
    second->P0 = m;
    second->P1 = b;
    second->P2 = p23;
    second->P3 = node->P3;
    node->P0 = first->P0;
    node->P1 = first->P1;
    node->P2 = first->P2;
    node->P3 = first->P3;
    node->depth++;
    second->depth = node->depth;
    // Both halves keep the box of the whole curve, which encloses each of them though not tightly.
    second->bounds = node->bounds;
    second->next = node->next;
    node->next = second;
}

int ipBezCurveDivide(IPBezCurve* node)
{
    return node ? divideNode(node, nullptr) : 0;
}

int ipBezCurveFlattenList(IPBezCurve* first)
{
    Budget budget;
    return flattenList(first, 1.0f, &budget);
}

// Flattens the caller's list in place, so it may have more nodes afterwards, then tests the three
// legs of each piece against the quad. A list that cannot be flattened gives 0, the same as no
// hit.
int ipBezCurveListHitsQuad(const OLKPoint quad[4], const OLKRect* rect, IPBezCurve* first)
{
    if (!quad || !rect || !first || ipBezCurveFlattenList(first))
        return 0;
    for (IPBezCurve* n = first; n; n = n->next) {
        if (ipSegmentHitsQuad(quad, rect, &n->P0, &n->P1) || ipSegmentHitsQuad(quad, rect, &n->P1, &n->P2)
            || ipSegmentHitsQuad(quad, rect, &n->P2, &n->P3))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Paths as polylines

int ipPathNextIsMoveTo(const IPPathSegment* segment)
{
    if (!segment || !segment->next)
        return 1;
    return IP_SEG_KIND(segment->next->header) == IP_SEG_MOVETO;
}

// Turns a path into an array of IPPolyPoint in a buffer that the caller frees. A path that draws
// nothing gives a buffer with a count of 0, while null means no path or a failure. With close set,
// each subpath ends back at its start.
OLKBuffer* ipPathFlatten(const IPVisPath* path, int* count, int close)
{
    if (count)
        *count = 0;
    if (!path)
        return nullptr;
    Flattener f;
    f.close = close != 0;
    const IPMatrix& m = path->matrix;
    // An all-zero matrix is the one painting leaves for a CTM that maps
    // everything to a point: the segments already hold those points.
    bool zero = m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0;
    if (!ipMatrixIsIdentity(&m) && !zero) {
        f.map = true;
        f.matrix = m;
    }
    f.out = olkBufferCreate();
    if (!f.out)
        return nullptr;
    int walked = 0;
    // The limit ends the walk even if the list runs in a circle; segments beyond it are left out
    // without an error.
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (f.segment(s)) {
            olkBufferFree(f.out);
            return nullptr;
        }
    }
    // The last subpath has no moveto after it to close it, so that happens here.
    if (f.close && f.closeSubpath()) {
        olkBufferFree(f.out);
        return nullptr;
    }
    if (count)
        *count = f.count;
    return f.out;
}

// ---------------------------------------------------------------------------
// Polyline tests

int ipSegmentHitsPoint(const OLKPoint* p, const OLKPoint* q, float tolerance, const OLKPoint* pt)
{
    if (!p || !q || !pt)
        return 0;
    if (std::fabs(p->y - q->y) < OLK_FLOAT_TOLERANCE) {
        return pt->x >= std::fmin(p->x, q->x) - tolerance && pt->x <= std::fmax(p->x, q->x) + tolerance
            && std::fabs(pt->y - p->y) <= tolerance;
    }
    if (std::fabs(p->x - q->x) < OLK_FLOAT_TOLERANCE) {
        return pt->y >= std::fmin(p->y, q->y) - tolerance && pt->y <= std::fmax(p->y, q->y) + tolerance
            && std::fabs(pt->x - p->x) <= tolerance;
    }
    double dx = static_cast<double>(q->x) - p->x, dy = static_cast<double>(q->y) - p->y;
    double len2 = dx * dx + dy * dy;
    // Written as a negation so that NaN is turned away too.
    if (!(len2 > 0) || !std::isfinite(len2))
        return 0;
    // For the edge (0,0) to (10,10) and the point (5,6), t is 110 / 200 = 0.55; the foot is
    // (5.5,5.5), about 0.71 away, which hits with a tolerance of 1.
    double t = ((static_cast<double>(pt->x) - p->x) * dx + (static_cast<double>(pt->y) - p->y) * dy) / len2;
    double fx = p->x + t * dx, fy = p->y + t * dy;
    double dist = std::hypot(fx - pt->x, fy - pt->y);
    if (!(dist <= tolerance))
        return 0;
    return fx >= std::fmin(p->x, q->x) && fx <= std::fmax(p->x, q->x) && fy >= std::fmin(p->y, q->y)
        && fy <= std::fmax(p->y, q->y);
}

int ipPolylineHitsPoint(const IPPolyPoint* points, int count, const OLKPoint* point, float tolerance)
{
    if (!points || !point || count < 2)
        return 0;
    for (int i = 0; i + 1 < count; i++) {
        // The step to a point that opens a subpath is a gap, not an edge.
        if (points[i + 1].start)
            continue;
        OLKPoint a {points[i].x, points[i].y}, b {points[i + 1].x, points[i + 1].y};
        if (ipSegmentHitsPoint(&a, &b, tolerance, point))
            return 1;
    }
    return 0;
}

// Any other code makes pointIsInPath use the winding count.
int ipPaintIsEvenOdd(int code)
{
    return code == 3 || code == 6 || code == 19 || code == 21 || code == 23;
}

// Collects where the outline crosses the level line through the point, sorts the crossings and
// applies the rule. Without useRule, only a point exactly on a crossing or on a level edge counts.
// A lack of memory gives 0, the same as outside.
int pointIsInPath(const IPPolyPoint* points, int count, const OLKPoint* pt, int useRule, int code)
{
    if (!points || !pt || count < 2)
        return 0;
    auto* crossings = static_cast<IPCrossing*>(
        olkcallocArray(static_cast<size_t>(count), sizeof(IPCrossing), "pointIsInPath"));
    if (!crossings)
        return 0;
    int n = 0;
    // Minus one means undecided; a hit on a level edge settles the answer before any rule is
    // applied.
    int result = -1;
    int subpathStart = 0;
    for (int i = 0; i + 1 < count; i++) {
        if (points[i].start)
            subpathStart = i;
        const IPPolyPoint &a = points[i], &b = points[i + 1];
        if (b.start || !spansY(a, b, pt->y))
            continue;
        // A vertex on the scan line through which the outline goes on in the
        // same direction is one crossing, not two: the edge after it counts it.
        if (b.y == pt->y && a.y != b.y) {
            const IPPolyPoint* c = nullptr;
            if (i + 2 < count && !points[i + 2].start)
                c = &points[i + 2];
            else if (i + 1 > subpathStart + 1 && points[subpathStart].x == b.x
                && points[subpathStart].y == b.y)
                c = &points[subpathStart + 1]; // a closed subpath goes on at its start
            // Where the outline turns back at the vertex, both edges stay: a peak touching the
            // line gives two crossings at the same x, which leave the count beyond it unchanged.
            if (c && c->y != b.y && (b.y > a.y) == (c->y > b.y))
                continue;
        }
        if (level(a, b)) {
            // A level edge counts only where the point lies on it.
            if (pt->x >= std::fmin(a.x, b.x) && pt->x <= std::fmax(a.x, b.x)) {
                result = 1;
                break;
            }
            continue;
        }
        crossings[n++] = IPCrossing {crossingX(a, b, pt->y), pt->y, static_cast<uint8_t>(b.y >= a.y ? 1 : 0)};
    }
    if (result < 0) {
        result = 0;
        shell_sort(crossings, static_cast<size_t>(n), sizeof(IPCrossing), compareCrossings);
        if (!useRule) {
            for (int k = 0; k < n; k++) {
                if (crossings[k].x > pt->x)
                    break;
                if (crossings[k].x == pt->x) {
                    result = 1;
                    break;
                }
            }
        } else if (n >= 2 && ipPaintIsEvenOdd(code)) {
            // The inside lies between the crossings of each pair, ends included. With crossings at
            // 0, 10, 20 and 30, an x of 15 falls between two pairs and is outside.
            for (int k = 0; k + 1 < n; k += 2) {
                if (crossings[k].x > pt->x)
                    break;
                if (crossings[k].x <= pt->x && pt->x <= crossings[k + 1].x) {
                    result = 1;
                    break;
                }
            }
        } else if (n >= 2) {
            int sum = 0;
            for (int k = 0; k < n; k++) {
                // A downward edge adds 1 and an upward one takes 1 away; the stretch up to the
                // next crossing is inside while the sum is not 0. Down at 0 and 10, up at 20 and
                // 30 gives 1, 2, 1, 0, so an x of 15 is inside here, though not by the even-odd
                // rule.
                sum += crossings[k].direction == 0 ? 1 : -1;
                if (sum == 0)
                    continue;
                if (crossings[k].x > pt->x)
                    break;
                if (k + 1 < n && crossings[k].x <= pt->x && pt->x <= crossings[k + 1].x) {
                    result = 1;
                    break;
                }
            }
        }
    }
    std::free(crossings);
    return result;
}

// The second corner comes first and again last, which closes the outline. No start flag is needed,
// since the tests look at the flag of an edge's second point.
void ipPolylineFromQuad(IPPolyPoint out[5], const OLKPoint quad[4])
{
    const int order[5] = {1, 2, 3, 0, 1};
    for (int i = 0; i < 5; i++)
        out[i] = IPPolyPoint {quad[order[i]].x, quad[order[i]].y, 0};
}

// Finds the leftmost and rightmost crossings of the polyline with the level line y. Fewer than two
// crossings give 0 and leave both results untouched.
int ipPolylineCrossLine(
    IPCrossing* first, IPCrossing* last, const IPPolyPoint* points, int count, float y, float halfWidth)
{
    if (!points || count < 2)
        return 0;
    auto* found = static_cast<IPCrossing*>(
        olkcallocArray(static_cast<size_t>(count), 4 * sizeof(IPCrossing), "pointIsInPath"));
    if (!found)
        return 0;
    int n = 0;
    if (halfWidth > 0) {
        for (int i = 0; i + 1 < count; i++) {
            if (points[i + 1].start)
                continue;
            OLKPoint a {points[i].x, points[i].y}, b {points[i + 1].x, points[i + 1].y};
            OLKQuad q;
            // Each edge is widened into a quad and its closed outline is tested by this same
            // function with width 0, so the recursion goes one level deep. An edge adds two
            // crossings at most, which the array allows for.
            quadFromLine(&q, &a, &b, 2 * halfWidth);
            OLKPoint corners[4] = {q.ll, q.ul, q.ur, q.lr};
            IPPolyPoint outline[5];
            ipPolylineFromQuad(outline, corners);
            IPCrossing f {}, l {};
            if (ipPolylineCrossLine(&f, &l, outline, 5, y, 0)) {
                found[n++] = f;
                found[n++] = l;
            }
        }
    } else {
        n = scanCrossings(found, points, count, y);
    }
    int result = 0;
    if (n >= 2) {
        shell_sort(found, static_cast<size_t>(n), sizeof(IPCrossing), compareCrossings);
        if (first)
            *first = found[0];
        if (last)
            *last = found[n - 1];
        result = 1;
    }
    std::free(found);
    return result;
}

// Turns the points about the centre, anticlockwise for positive angles when y points up: 90
// degrees takes (1,0) to (0,1) about the origin.
void ipPointsRotate(IPPolyPoint* points, int count, double degrees, const OLKPoint* centre)
{
    if (!points || !centre || degrees == 0)
        return;
    double r = degToRad(degrees), c = std::cos(r), s = std::sin(r);
    for (int i = 0; i < count; i++) {
        // Both distances are taken before either coordinate is overwritten, as each new one
        // depends on both.
        double x = static_cast<double>(points[i].x) - centre->x,
               y = static_cast<double>(points[i].y) - centre->y;
        points[i].x = static_cast<float>(centre->x + x * c - y * s);
        points[i].y = static_cast<float>(centre->y + x * s + y * c);
    }
}

// Finds where a line through the centre at any angle meets the path. The path is turned back by
// that angle, which makes the line level at the centre's y; the two outermost crossings are then
// turned forward into place. A line at 30 degrees turns the path by -30 and the results by 30.
int ipPathCrossLine(const IPVisPath* path, const OLKPoint* centre, float halfWidth, double degrees,
    OLKPoint* first, OLKPoint* last)
{
    if (!path || !centre)
        return 0;
    int count = 0;
    OLKBuffer* buffer = ipPathFlatten(path, &count, 1);
    if (!buffer)
        return 0;
    auto* points = static_cast<IPPolyPoint*>(olkBufferGetData(buffer));
    ipPointsRotate(points, count, -degrees, centre);
    IPCrossing f {}, l {};
    int result = ipPolylineCrossLine(&f, &l, points, count, centre->y, halfWidth);
    olkBufferFree(buffer);
    if (!result)
        return 0;
    IPPolyPoint ends[2] = {{f.x, f.y, 0}, {l.x, l.y, 0}};
    ipPointsRotate(ends, 2, degrees, centre);
    if (first)
        *first = OLKPoint {ends[0].x, ends[0].y};
    if (last)
        *last = OLKPoint {ends[1].x, ends[1].y};
    return 1;
}
