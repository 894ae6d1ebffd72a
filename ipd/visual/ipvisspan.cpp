// Spans of page objects along a line, for text that flows around them.
#include "ipvisspan.h"

#include "ipmatrix.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>

namespace {

// The crossing of the quad's outline with the line through point at angle:
// the quad is turned by minus the angle about the point, so the line becomes
// y = point.y and the offsets are x - point.x.
bool spanOfQuad(const OLKQuad* quad, const OLKPoint* point, double angle, double* start, double* end)
{
    IPMatrix m;
    ipMatrixMakeRotation(&m, degToRad(-angle), point);
    OLKQuad q;
    ipQuadTransform(&q, &m, quad);
    const OLKPoint* corners[4] = {&q.ll, &q.ul, &q.ur, &q.lr};
    double lo = 0, hi = 0;
    bool any = false;
    double y = point->y;
    for (int i = 0; i < 4; i++) {
        const OLKPoint* a = corners[i];
        const OLKPoint* b = corners[(i + 1) % 4];
        double ya = a->y, yb = b->y;
        if ((ya < y && yb < y) || (ya > y && yb > y))
            continue;
        double x0, x1;
        if (ya == yb) {
            x0 = std::min(a->x, b->x);
            x1 = std::max(a->x, b->x);
        } else {
            x0 = x1 = a->x + (y - ya) * (b->x - a->x) / (yb - ya);
        }
        if (!std::isfinite(x0) || !std::isfinite(x1))
            continue;
        lo = any ? std::min(lo, x0) : x0;
        hi = any ? std::max(hi, x1) : x1;
        any = true;
    }
    if (!any)
        return false;
    *start = lo - point->x;
    *end = hi - point->x;
    return true;
}

} // namespace

int ipVisSpanAtHeight(IPVis* object, const OLKQuad* quad, const OLKPoint* point, double angle,
    double standoff, double* start, double* end)
{
    if (!quad || !point || !start || !end)
        return 0;
    OLKQuad inflated = *quad;
    if (standoff != 0)
        quadInflate(&inflated, static_cast<float>(standoff), static_cast<float>(standoff));
    double s, e;
    if (!spanOfQuad(&inflated, point, angle, &s, &e))
        return 0;
    // Each clip around the object cuts its span down; the clip keeps the
    // standoff too, or a clipped picture would lose its margin.
    for (IPVis *v = object, *parent = ipVisGetParent(v); parent; v = parent, parent = ipVisGetParent(v)) {
        if (!ipVisIsClipGroup(parent))
            continue;
        IPVis* clip = static_cast<IPVisGroup*>(parent)->firstChild;
        if (!clip || clip == v || clip == object)
            continue;
        OLKQuad cq = clip->quad;
        if (standoff != 0)
            quadInflate(&cq, static_cast<float>(standoff), static_cast<float>(standoff));
        double cs, ce;
        if (!spanOfQuad(&cq, point, angle, &cs, &ce))
            return 0;
        s = std::max(s, cs);
        e = std::min(e, ce);
        if (s > e)
            return 0;
    }
    *start = s;
    *end = e;
    return 1;
}

int ipSpanCut(double span[2], double c, double d, double gap)
{
    double e = span[0], f = span[1];
    if (f < c || e > d)
        return 0;
    if (e < c && f > d) {
        if (c - e > f - d)
            span[1] = c - gap;
        else
            span[0] = d + gap;
        return 1;
    }
    if (!(e > c && f < d)) {
        if (f >= d)
            span[0] = std::max(e, d) + gap;
        else
            span[1] = std::min(f, c) - gap;
    }
    return 1;
}
