// Strokes wider than a pixel as filled polygons: one quadrilateral per
// segment, a join between consecutive segments and caps at the two ends of an
// open polyline. Everything goes through the polygon filler, the rectangle
// path and the disc fill in the paint colour already set up for the stroke.
// The stroker works on device points and whole-pixel widths.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Quad = RipStrokeQuad;

// Beyond this ratio a miter is drawn as a bevel: the distance between the
// outer and the inner crossing, in widths.
const double kMiterRatio = 3.864;

void fillRing(RipRenderer* job, const double* xy, int64_t n, const RipColour* colour, const char* tag)
{
    auto* p = static_cast<RipPathPoint*>(olkmalloc(static_cast<size_t>(n + 1) * sizeof(RipPathPoint), tag));
    if (!p)
        return;
    for (int64_t i = 0; i < n; i++)
        p[i] = RipPathPoint {static_cast<float>(xy[2 * i]), static_cast<float>(xy[2 * i + 1]), 0, 0};
    p[n] = p[0];
    fillPolygon(job, n + 1, p, colour);
    std::free(p);
}

Quad segmentQuad(double x0, double y0, double x1, double y1, double h)
{
    double e = std::atan2(x1 - x0, y1 - y0);
    double ox = h * std::cos(e), oy = -h * std::sin(e);
    return Quad {{x0 + ox, x0 - ox, x1 - ox, x1 + ox}, {y0 + oy, y0 - oy, y1 - oy, y1 + oy}};
}

// A round cap: half a circle from corner a to corner b bulging along -u,
// one cubic whose middle lies on the circle, flattened in page units as
// curves are and brought back to device pixels.
bool roundCap(RipRenderer* job, const RipLineStyle& style, double ax, double ay, double bx, double by, double ux,
    double uy, std::vector<double>* out)
{
    if (job->scaleX == 0 || job->scaleY == 0)
        return false;
    const double k = 4.0 / 3.0;
    double dev[8] = {ax, ay, ax - k * ux, ay - k * uy, bx - k * ux, by - k * uy, bx, by};
    float page[8];
    for (int i = 0; i < 4; i++) {
        page[2 * i] = static_cast<float>(dev[2 * i] / job->scaleX);
        page[2 * i + 1] = static_cast<float>(dev[2 * i + 1] / job->scaleY);
    }
    RipDrawList list {};
    int rc = flattenCubicIn(job, page, style.roundCapTolerance, 0, job->scaleX, false, &list);
    if (!rc) {
        out->clear();
        for (int64_t i = 0; i < list.count; i++) {
            out->push_back(list.xy[2 * i] * job->scaleX);
            out->push_back(list.xy[2 * i + 1] * job->scaleY);
        }
    }
    ripDrawListFree(&list);
    return rc == 0 && !out->empty();
}

void drawCaps(RipRenderer* job, const RipLineStyle& style, const Quad& q, bool start, bool end, double h,
    const RipColour* colour)
{
    double len = std::hypot(q.x[3] - q.x[0], q.y[3] - q.y[0]);
    // A step of h along the segment (a zero-length piece points along +y).
    double e = std::atan2(q.x[3] - q.x[0], q.y[3] - q.y[0]);
    if (len < 0.0005)
        e = 0;
    double ux = h * std::sin(e), uy = h * std::cos(e);
    if (style.cap == 2) {
        double ring[8] = {q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3]};
        if (start) {
            ring[0] -= ux, ring[1] -= uy, ring[2] -= ux, ring[3] -= uy;
        }
        if (end) {
            ring[4] += ux, ring[5] += uy, ring[6] += ux, ring[7] += uy;
        }
        fillRing(job, ring, 4, colour, start && end ? "iCap both final" : start ? "iCap start final" : "iCap end final");
        return;
    }
    std::vector<double> s, t;
    bool haveStart = start && roundCap(job, style, q.x[0], q.y[0], q.x[1], q.y[1], ux, uy, &s);
    bool haveEnd = end && roundCap(job, style, q.x[3], q.y[3], q.x[2], q.y[2], -ux, -uy, &t);
    if (!haveStart && !haveEnd)
        return;
    // Start curve P0 .. P1, then the far side, then the end curve P2 .. P3
    // (walked backwards), or the corners where a cap is missing.
    std::vector<double> ring;
    if (haveStart)
        ring = s;
    else
        ring = {q.x[0], q.y[0], q.x[1], q.y[1]};
    if (haveEnd) {
        for (size_t i = t.size(); i >= 2; i -= 2) {
            ring.push_back(t[i - 2]);
            ring.push_back(t[i - 1]);
        }
    } else {
        ring.insert(ring.end(), {q.x[2], q.y[2], q.x[3], q.y[3]});
    }
    fillRing(job, ring.data(), static_cast<int64_t>(ring.size() / 2), colour, "1 round cap line");
}

bool meetsClip(const RipRenderer* job, const Quad& q)
{
    if (job->memoryMode)
        return true;
    double l = std::min({q.x[0], q.x[1], q.x[2], q.x[3]}), r = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
    double b = std::min({q.y[0], q.y[1], q.y[2], q.y[3]}), t = std::max({q.y[0], q.y[1], q.y[2], q.y[3]});
    const OLKRect& c = job->clipBox;
    return r >= c.left && l <= c.right && t >= c.bottom && b <= c.top;
}

} // namespace

bool drawGenLine(RipRenderer* job, const RipLineStyle& style, const RipColour* colour, double x0, double y0, double x1,
    double y1, bool startCap, bool endCap, bool closed, RipStrokeQuad* out)
{
    double h = style.width / 2.0;
    Quad q = segmentQuad(x0, y0, x1, y1, h);
    *out = q;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    if ((startCap || endCap) && style.cap > 0 && !closed && style.width >= 2.5) {
        drawCaps(job, style, q, startCap, endCap, h, colour);
        return true;
    }
    if (!meetsClip(job, q))
        return true;
    bool vertical = std::fabs(x0 - x1) < 0.0005, horizontal = std::fabs(y0 - y1) < 0.0005;
    // A piece without length and without caps covers nothing.
    if (vertical && horizontal)
        return true;
    if (vertical || horizontal) {
        RipPathPoint p[5];
        for (int i = 0; i < 4; i++)
            p[i] = RipPathPoint {static_cast<float>(q.x[i]), static_cast<float>(q.y[i]), 0, 0};
        p[4] = p[0];
        fillRectPath(job, p, colour);
        return true;
    }
    double ring[8] = {q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3]};
    fillRing(job, ring, 4, colour, "drawGenLine");
    return true;
}

namespace {

void bevelJoin(RipRenderer* job, const double* cx, const double* cy, const RipColour* colour)
{
    int order[4] = {0, 1, 2, 3};
    // y descending (within half a pixel counts as equal), then x ascending.
    auto before = [&](int a, int b) {
        if (std::fabs(cy[a] - cy[b]) >= 0.5)
            return cy[a] > cy[b];
        return cx[a] < cx[b];
    };
    for (int i = 1; i < 4; i++)
        for (int j = i; j > 0 && before(order[j], order[j - 1]); j--)
            std::swap(order[j], order[j - 1]);
    int pick[4] = {order[0], order[1], order[3], order[2]};
    double ring[8];
    for (int i = 0; i < 4; i++) {
        ring[2 * i] = cx[pick[i]];
        ring[2 * i + 1] = cy[pick[i]];
    }
    fillRing(job, ring, 4, colour, "draw wide join");
}

// Where the line through a0-a1 meets the line through b0-b1; false when they
// run the same way.
bool crossing(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1,
    double* x, double* y)
{
    bool aVertical = std::fabs(ax1 - ax0) < 0.0005, bVertical = std::fabs(bx1 - bx0) < 0.0005;
    if (aVertical && bVertical)
        return false;
    double ma = aVertical ? 0 : (ay1 - ay0) / (ax1 - ax0), mb = bVertical ? 0 : (by1 - by0) / (bx1 - bx0);
    double ca = ay0 - ma * ax0, cb = by0 - mb * bx0;
    if (aVertical) {
        *x = ax0;
        *y = mb * ax0 + cb;
        return true;
    }
    if (bVertical) {
        *x = bx0;
        *y = ma * bx0 + ca;
        return true;
    }
    if (std::fabs(ma - mb) < 0.0005)
        return false;
    *x = (cb - ca) / (ma - mb);
    *y = ma * *x + ca;
    return true;
}

void miterJoin(RipRenderer* job, const RipLineStyle& style, const RipStrokeQuad& a, const RipStrokeQuad& b,
    const double* cx, const double* cy, const RipColour* colour)
{
    bool aVertical = std::fabs(a.x[1] - a.x[2]) < 0.0005, bVertical = std::fabs(b.x[1] - b.x[2]) < 0.0005;
    bool aHorizontal = std::fabs(a.y[1] - a.y[2]) < 0.0005, bHorizontal = std::fabs(b.y[1] - b.y[2]) < 0.0005;
    if ((aVertical && bVertical) || (aHorizontal && bHorizontal))
        return;
    if (std::fabs(a.x[2] - b.x[1]) < 0.0005 && std::fabs(a.y[2] - b.y[1]) < 0.0005)
        return;
    double x12, y12, x03, y03;
    if (!crossing(a.x[1], a.y[1], a.x[2], a.y[2], b.x[1], b.y[1], b.x[2], b.y[2], &x12, &y12))
        return;
    if (!crossing(a.x[0], a.y[0], a.x[3], a.y[3], b.x[0], b.y[0], b.x[3], b.y[3], &x03, &y03))
        return;
    if (aVertical || bVertical)
        y12 += 1;
    double d = std::hypot(x03 - x12, y03 - y12);
    double ratio = style.width > 0 ? d / style.width : d;
    if (!(ratio <= kMiterRatio)) {
        bevelJoin(job, cx, cy, colour);
        return;
    }
    double ring[12] = {a.x[2], a.y[2], b.x[0], b.y[0], x03, y03, a.x[3], a.y[3], b.x[1], b.y[1], x12, y12};
    fillRing(job, ring, 6, colour, "miter join");
}

} // namespace

void drawWideJoin(RipRenderer* job, const RipLineStyle& style, const RipColour* colour, const RipStrokeQuad& prev,
    const RipStrokeQuad& next, double jx, double jy)
{
    if (style.width < 1.5)
        return;
    double cx[4] = {prev.x[2], prev.x[3], next.x[0], next.x[1]};
    double cy[4] = {prev.y[2], prev.y[3], next.y[0], next.y[1]};
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(cx[i]) || !std::isfinite(cy[i]))
            return;
    if (style.join == 1)
        fillCircle(job, jx, jy, style.width * 0.5, colour);
    else if (style.join == 2)
        bevelJoin(job, cx, cy, colour);
    else
        miterJoin(job, style, prev, next, cx, cy, colour);
}

void wideLine(RipRenderer* job, int64_t count, const float* xy, const RipColour* colour, float tolerance,
    RipLineStyle style)
{
    if (count < 2 || !xy)
        return;
    style.roundCapTolerance = tolerance;
    bool closed = count > 2 && xy[0] == xy[2 * (count - 1)] && xy[1] == xy[2 * (count - 1) + 1];
    // The polygons of one line are filled one by one, never as subpaths.
    int32_t* ends = job->subpathEnds;
    int64_t endCount = job->subpathCount;
    job->subpathEnds = nullptr;
    job->subpathCount = 0;
    RipStrokeQuad first {}, prev {}, cur {};
    for (int64_t i = 0; i + 1 < count; i++) {
        bool last = i + 2 == count;
        drawGenLine(job, style, colour, xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], i == 0, last, closed,
            &cur);
        if (i == 0 && closed) {
            for (int k = 0; k < 4; k++) {
                first.x[k] = cur.x[3 - k];
                first.y[k] = cur.y[3 - k];
            }
        }
        if (i > 0)
            drawWideJoin(job, style, colour, prev, cur, xy[2 * i], xy[2 * i + 1]);
        if (last && closed) {
            RipStrokeQuad back {};
            for (int k = 0; k < 4; k++) {
                back.x[k] = cur.x[3 - k];
                back.y[k] = cur.y[3 - k];
            }
            drawWideJoin(job, style, colour, first, back, xy[0], xy[1]);
        }
        prev = cur;
    }
    job->subpathEnds = ends;
    job->subpathCount = endCount;
}
