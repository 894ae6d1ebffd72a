// Questions about the shape of path objects: rectangles, single lines,
// straight polylines, their points, fitting a box, their edges, empty clips.
#include "ippathgeom.h"

#include "global/core/olkmalloc.h"
#include "ipmatrix.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int kindOf(const IPPathSegment* s)
{
    return IP_SEG_KIND(s->header);
}

// The difference must be strictly below the tolerance, so a NaN is not near anything.
bool near(float a, float b)
{
    return std::fabs(a - b) < OLK_FLOAT_TOLERANCE;
}

// Sides p-q and q-r of a rectangle: p to q along x (same y), q to r along y.
bool cornersTurn(const OLKPoint* p, bool firstAlongX)
{
    const OLKPoint &a = p[0], &b = p[1], &c = p[2], &d = p[3];
    if (firstAlongX) {
        // Besides neighbours sharing a coordinate, each side must have length and opposite sides
        // must run in parallel order. (0,0) (10,0) (10,5) (0,5) passes with the first side along
        // x; a shape collapsed to a line fails.
        return near(a.y, b.y) && near(b.x, c.x) && near(c.y, d.y) && near(d.x, a.x) && !near(a.x, b.x)
            && !near(b.y, c.y) && !near(c.x, d.x) && !near(d.y, a.y) && (d.y - a.y > 0) == (c.y - b.y > 0)
            && (c.x - d.x > 0) == (b.x - a.x > 0);
    }
    return near(a.x, b.x) && near(b.y, c.y) && near(c.x, d.x) && near(d.y, a.y) && !near(a.y, b.y)
        && !near(b.x, c.x) && !near(c.y, d.y) && !near(d.x, a.x) && (d.x - a.x > 0) == (c.x - b.x > 0)
        && (c.y - d.y > 0) == (b.y - a.y > 0);
}

} // namespace

// Collects the corners and accepts four, or five when the last repeats the first. Whether the path
// is explicitly closed plays no part. A rectangle segment and one drawn with lines give the same
// answer.
int ipPathIsRectangle(const IPVisPath* path)
{
    if (!path)
        return 0;
    int count = ipPathCountPoints(path);
    if (count != 4 && count != 5)
        return 0;
    OLKPoint pts[10];
    int n = 0;
    bool moved = false;
    int walked = 0;
    // The walk limit ends the loop even on a list that loops back on itself; segments beyond it
    // are not looked at.
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (!ipPathSegmentUsable(s))
            continue;
        switch (kindOf(s)) {
        case IP_SEG_MOVETO:
            // A move at the very end draws nothing, so it neither adds a corner nor counts as a
            // second subpath.
            if (!s->next)
                break;
            if (moved)
                return 0;
            moved = true;
            // The cap protects the array. Extra points may be dropped, since a count that reached
            // 10 fails the test for 4 or 5 anyway.
            if (n < 10)
                pts[n++] = ipPathSegmentPoint(s, 0);
            break;
        case IP_SEG_LINETO:
            if (n < 10)
                pts[n++] = ipPathSegmentPoint(s, 0);
            break;
        case IP_SEG_RECT: {
            float x0 = s->data[0], y0 = s->data[1], x1 = s->data[2], y1 = s->data[3];
            // The segment stores two opposite corners. They are expanded with the first side along
            // y, so the second call to cornersTurn is the one that matches.
            const OLKPoint corners[5] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
            for (const OLKPoint& c : corners) {
                if (n < 10)
                    pts[n++] = c;
            }
            break;
        }
        case IP_SEG_CURVETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_CIRCLE: return 0;
        default: break;
        }
    }
    if (n != 4 && n != 5)
        return 0;
    if (n == 5 && !(near(pts[4].x, pts[0].x) && near(pts[4].y, pts[0].y)))
        return 0;
    return cornersTurn(pts, true) || cornersTurn(pts, false);
}

// Needs exactly two segments, and writes the ends only on success; either output may be null.
int ipPathGetLine(const IPVisPath* path, OLKPoint* start, OLKPoint* end)
{
    if (!path || !path->segments || !path->segments->next || path->segments->next->next)
        return 0;
    const IPPathSegment* a = path->segments;
    const IPPathSegment* b = a->next;
    if (kindOf(a) != IP_SEG_MOVETO && kindOf(b) != IP_SEG_LINETO)
        return 0;
    // Both segments must carry at least an x and a y before their points are read.
    if (IP_SEG_WORDS(a->header) < 2 || IP_SEG_WORDS(b->header) < 2)
        return 0;
    if (start)
        *start = ipPathSegmentPoint(a, 0);
    if (end)
        *end = ipPathSegmentPoint(b, 0);
    return 1;
}

int ipPathIsHorizontalLine(const IPVisPath* path)
{
    OLKPoint a, b;
    // The points are read only after ipPathGetLine has filled them. A line of no length counts as
    // horizontal and as vertical.
    return ipPathGetLine(path, &a, &b) && near(a.y, b.y);
}

int ipPathIsVerticalLine(const IPVisPath* path)
{
    OLKPoint a, b;
    return ipPathGetLine(path, &a, &b) && near(a.x, b.x);
}

// Compares the start points alone, whatever shape follows: starts 0.9 apart in y match, 1.0 apart
// do not.
int ipPathsShareY(const IPVisPath* a, const IPVisPath* b)
{
    if (!a || !b)
        return 0;
    OLKPoint pa, pb;
    ipPathGetStartPoint(&pa, a);
    ipPathGetStartPoint(&pb, b);
    return std::fabs(pa.y - pb.y) < 1.0f;
}

int ipPathsShareX(const IPVisPath* a, const IPVisPath* b)
{
    if (!a || !b)
        return 0;
    OLKPoint pa, pb;
    ipPathGetStartPoint(&pa, a);
    ipPathGetStartPoint(&pb, b);
    return std::fabs(pa.x - pb.x) < 1.0f;
}

// Change in x per change in y, so a vertical edge gives 0 and (0,0) to (2,4) gives 0.5. A
// horizontal edge has no such quotient and gets 1000, as does a null point.
float ipPointsInverseSlope(const OLKPoint* p, const OLKPoint* q)
{
    if (!p || !q || q->y == p->y)
        return 1000.0f;
    return (q->x - p->x) / (q->y - p->y);
}

// Compares the inverse slope of each edge with that of the first. The direction is kept across
// moves, so separate subpaths must be parallel too. The slope has no sign of travel: going from
// (0,0) to (10,10) and back to (5,5) is still straight.
int ipPathIsStraight(const IPVisPath* path)
{
    if (!path || !path->segments)
        return 0;
    // A path with guide flags is accepted without looking at its segments.
    if (path->guideFlags)
        return 1;
    OLKPoint previous {0, 0};
    // Any first edge fixes the direction, a vertical one (inverse slope 0) too.
    bool haveDirection = false;
    float direction = 0;
    int walked = 0;
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (!ipPathSegmentUsable(s))
            continue;
        switch (kindOf(s)) {
        case IP_SEG_CURVETO:
        case IP_SEG_CIRCLE: return 0;
        case IP_SEG_MOVETO:
            if (s->next)
                previous = ipPathSegmentPoint(s, 0);
            break;
        case IP_SEG_LINETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y: {
            OLKPoint q = ipPathSegmentPoint(s, 0);
            // Tiny edges have unreliable slopes and are passed over. previous stays put, so a run
            // of small steps is measured together once it has gone far enough.
            if (pointsNear(&q, &previous, 0.1f))
                break;
            float slope = ipPointsInverseSlope(&previous, &q);
            if (!haveDirection) {
                direction = slope;
                haveDirection = true;
            } else if (!(std::fabs(slope - direction) <= 0.01f)) {
                return 0;
            }
            previous = q;
            break;
        }
        default: break;
        }
    }
    return 1;
}

// Returns a new array that the caller owns, or null with a count of 0. The list mixes points on
// the path with curve control points, has two opposite corners for a rectangle, and nothing for a
// circle.
OLKPoint* ipPathGetPoints(const IPVisPath* path, int* count)
{
    if (count)
        *count = 0;
    if (!path)
        return nullptr;
    std::vector<OLKPoint> points;
    int walked = 0;
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (!ipPathSegmentUsable(s))
            continue;
        int n = 0;
        switch (kindOf(s)) {
        case IP_SEG_CURVETO: n = 3; break;
        case IP_SEG_LINETO:
        case IP_SEG_MOVETO: n = 1; break;
        case IP_SEG_RECT:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y: n = 2; break;
        default: break;
        }
        for (int i = 0; i < n; i++)
            points.push_back(ipPathSegmentPoint(s, i));
    }
    if (points.empty())
        return nullptr;
    auto* out = static_cast<OLKPoint*>(olkcallocArray(points.size(), sizeof(OLKPoint), "ipPathGetPoints"));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < points.size(); i++)
        out[i] = points[i];
    if (count)
        *count = static_cast<int>(points.size());
    return out;
}

// Tests each pair until one is near enough, so the cost grows with count times otherCount. An
// empty list on either side gives 0.
int ipPointsTouch(const OLKPoint* points, int count, const OLKPoint* others, int otherCount)
{
    if (!points || !others)
        return 0;
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < otherCount; j++) {
            if (pointsNear(&points[i], &others[j], 1.0f))
                return 1;
        }
    }
    return 0;
}

// Turns the points by -angle about the origin and compares them with the rectangle there, so rect
// is given in the unrotated frame.
int ipPathInsideRect(const OLKRect* rect, const IPVisPath* path, double angle)
{
    if (!rect || !path || !path->segments)
        return 0;
    auto inside = [&](OLKPoint p) {
        ipPointRotateAbout(&p, 0, 0, -angle);
        // Half a unit of slack on each side: with a right edge of 100, x = 100.5 is inside and
        // 100.6 is not.
        return p.x >= rect->left - 0.5f && p.x <= rect->right + 0.5f && p.y >= rect->bottom - 0.5f
            && p.y <= rect->top + 0.5f;
    };
    int walked = 0;
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (!ipPathSegmentUsable(s))
            continue;
        int n = 0;
        switch (kindOf(s)) {
        // A Bezier curve stays within the hull of its control points, so testing those is enough;
        // a curve may be refused when just a control point lies outside.
        case IP_SEG_CURVETO: n = 3; break;
        case IP_SEG_LINETO:
        case IP_SEG_MOVETO: n = 1; break;
        case IP_SEG_RECT:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y: n = 2; break;
        case IP_SEG_CIRCLE: {
            OLKPoint c {s->data[0], s->data[1]};
            float r = s->data[2];
            ipPointRotateAbout(&c, 0, 0, -angle);
            // Box of the circle, top first: centre (50,50) with radius 50 spans 0 to 100 both
            // ways. It must nearly equal the rectangle, so a smaller circle well inside is
            // refused.
            OLKRect box {c.y + r, c.x - r, c.y - r, c.x + r};
            if (!rectsAlmostSame(&box, rect))
                return 0;
            break;
        }
        default: break;
        }
        for (int i = 0; i < n; i++) {
            if (!inside(ipPathSegmentPoint(s, i)))
                return 0;
        }
    }
    return 1;
}

// One null entry, other kind of object or path outside makes the whole answer 0. A count of 0
// gives 1.
int ipPathsInsideRect(const OLKRect* rect, IPVis* const* objects, double angle, int count)
{
    if (!rect || !objects)
        return 0;
    for (int i = 0; i < count; i++) {
        IPVis* v = objects[i];
        if (!v || v->kind != IP_VIS_PATH || !ipPathInsideRect(rect, static_cast<IPVisPath*>(v), angle))
            return 0;
    }
    return 1;
}

// Calls edge for straight pieces whose start is known. Closing edges and rectangle sides are not
// reported. The callback stops the walk by returning 31, which is passed on; its other results are
// ignored.
int ipPathForEachLine(const IPVisPath* path, IPPathEdgeOp edge, void* context)
{
    if (!path || !edge)
        return 0;
    OLKPoint previous {0, 0};
    bool chain = false;
    int walked = 0;
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        if (!ipPathSegmentUsable(s))
            continue;
        switch (kindOf(s)) {
        case IP_SEG_MOVETO:
            if (s->next) {
                previous = ipPathSegmentPoint(s, 0);
                chain = true;
            }
            break;
        case IP_SEG_LINETO: {
            OLKPoint p = ipPathSegmentPoint(s, 0);
            if (chain && edge(&previous, &p, context) == 31)
                return 31;
            previous = p;
            chain = true;
            break;
        }
        case IP_SEG_CURVETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_QUAD:
        case IP_SEG_RECT:
        // The end of these shapes is not tracked, so the next line has no known start and just
        // sets one. Move A, line B, curve C, line D, line E reports AB and DE.
        case IP_SEG_CIRCLE: chain = false; break;
        default: break;
        }
    }
    return 0;
}

// Finds a path made of two subpaths with the same points in the same order; under the even-odd
// rule such a pair encloses nothing. Requiring a move first also keeps moves - 1 a valid index
// below.
int clipIsStrangeEmptyClip(const IPVisPath* path)
{
    if (!path || !path->segments || kindOf(path->segments) != IP_SEG_MOVETO)
        return 0;
    std::vector<OLKPoint> subpaths[2];
    int moves = 0;
    int walked = 0;
    for (const IPPathSegment* s = path->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        int kind = kindOf(s);
        int words = IP_SEG_WORDS(s->header);
        if (kind == IP_SEG_MOVETO) {
            if (++moves > 2)
                return 0;
            if (words >= 2)
                subpaths[moves - 1].push_back(ipPathSegmentPoint(s, 0));
            continue;
        }
        // Takes the stored words two by two as points, control points included, and ignores an odd
        // word at the end.
        for (int i = 0; i + 1 < words; i += 2)
            subpaths[moves - 1].push_back(OLKPoint {s->data[i], s->data[i + 1]});
    }
    // Equal sizes are needed before the pairwise comparison, which indexes both lists with one
    // counter.
    if (moves != 2 || subpaths[0].size() != subpaths[1].size())
        return 0;
    for (size_t i = 0; i < subpaths[0].size(); i++) {
        if (!near(subpaths[0][i].x, subpaths[1][i].x) || !near(subpaths[0][i].y, subpaths[1][i].y))
            return 0;
    }
    return 1;
}
