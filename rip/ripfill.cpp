// Scan conversion: the paint set-up that turns an object's colour into device
// components, the edge-table polygon filler (even-odd or non-zero, with the
// two ends of each span weighted by their horizontal coverage), rectangles,
// discs and one-pixel lines. Everything is drawn through the clipped writers,
// in device coordinates (y up; device row e covers e - 1 < y <= e).
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfpath.h"
#include "ippage.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

int64_t ripRound(double v)
{
    if (!(v == v))
        return 0;
    if (v > 9.0e18)
        return INT64_MAX / 2;
    if (v < -9.0e18)
        return INT64_MIN / 2;
    return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5);
}

int64_t ripFloor(double v)
{
    if (!(v == v))
        return 0;
    if (v > 9.0e18)
        return INT64_MAX / 2;
    if (v < -9.0e18)
        return INT64_MIN / 2;
    return static_cast<int64_t>(std::floor(v));
}

int64_t ripRoundUp(double v)
{
    return ripFloor(v + 0.5);
}

// ---- paint ---------------------------------------------------------------------

int ripSetPaint(RipRenderer* job, RipColour* out, const IPColour* in, int* paints)
{
    if (paints)
        *paints = 1;
    IPColour device {};
    bool grey = false;
    IPColour resolved {};
    if (in && job && (in->family == IP_COLOUR_PATTERN || in->family == IP_COLOUR_SHADING)) {
        int draws = 1;
        if (int rc = ripPatternPaint(job, in, &resolved, &draws))
            return rc;
        if (!draws && paints)
            *paints = 0;
        in = &resolved;
    }
    if (!in || in->family == IP_COLOUR_PATTERN || in->family == IP_COLOUR_SHADING) {
        grey = true;
    } else {
        int draws = 1;
        if (int rc = ipColourToDeviceColour(job ? job->page : nullptr, &device, in, &draws))
            return rc;
        if (!draws && paints)
            *paints = 0;
    }
    std::memset(out, 0, sizeof *out);
    uint32_t code = job ? job->device.code : static_cast<uint32_t>(RIP_DEVICE_RGB);
    if (code == RIP_DEVICE_MONO || code == RIP_DEVICE_GRAY) {
        IPColour g {};
        if (!grey)
            ipColourToGray(&g, &device);
        out->kind = IP_COLOUR_DEVICE_GRAY;
        out->count = 1;
        out->c[0] = (grey ? 0.7f : g.components[0]) * 255.0f;
    } else if (code == RIP_DEVICE_CMYK) {
        IPColour k {};
        if (!grey)
            ipColourToCMYK(&k, &device);
        out->kind = IP_COLOUR_DEVICE_CMYK;
        out->count = 4;
        for (int i = 0; i < 4; i++)
            out->c[i] = (grey ? (i == 3 ? 0.3f : 0.0f) : k.components[i]) * 255.0f;
    } else {
        IPColour rgb {};
        if (!grey) {
            ipColourToRGB(&rgb, &device);
            if (job && job->lockView && ipVisIsLocked(job->curVis))
                ipColourFade(&rgb);
        }
        out->kind = IP_COLOUR_DEVICE_RGB;
        out->count = 3;
        for (int i = 0; i < 3; i++)
            out->c[i] = (grey ? 0.7f : rgb.components[i]) * 255.0f;
    }
    for (int i = 0; i < out->count; i++) {
        if (!(out->c[i] >= 0))
            out->c[i] = 0;
        if (out->c[i] > 255)
            out->c[i] = 255;
    }
    return 0;
}

// ---- polygons ------------------------------------------------------------------

bool ripEvenOddRule(int paintOp)
{
    return paintOp == IP_PAINT_EOFILL_STROKE || paintOp == IP_PAINT_EOFILL || paintOp == IP_PAINT_EOCLIP
        || paintOp == IP_PAINT_EOFILL_STROKE_X || paintOp == IP_PAINT_EOFILL_X;
}

namespace {

struct Edge {
    double upperX, upperY, lowerX, lowerY;
    double slope;
    int64_t rowUpper; // first row the edge covers
    int64_t rowLower; // the edge covers the rows above this one
    int direction;
};

// A span from a to b on device row e: whole pixels through the span writer,
// each end pixel weighted by how much of it the span covers.
void fillSpan(RipRenderer* job, double a, double b, int64_t e, const RipColour* colour)
{
    int64_t inner0 = ripFloor(a + 1), inner1 = ripFloor(b);
    if (inner1 > inner0)
        ripClippedSpan(job, inner0, e, inner1 - inner0, colour);
    float saved = job->opacity;
    double wa = static_cast<double>(inner0) - a;
    if (wa > 0) {
        job->opacity = static_cast<float>(saved * wa);
        ripClippedPixel(job, ripFloor(a), e, colour);
    }
    double wb = b - static_cast<double>(inner1);
    if (wb > 0) {
        job->opacity = static_cast<float>(saved * wb);
        ripClippedPixel(job, inner1, e, colour);
    }
    job->opacity = saved;
}

} // namespace

void fillPolygon(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour)
{
    if (count < 2 || !points)
        return;
    // The subpath boundaries: a side never joins one subpath's last point to
    // the next one's first.
    std::vector<char> ends(static_cast<size_t>(count) + 1, 0);
    int64_t lastStart = 0;
    for (int64_t i = 0; i < job->subpathCount; i++) {
        int64_t end = job->subpathEnds ? job->subpathEnds[i] : -1;
        if (end >= 0 && end < count) {
            ends[static_cast<size_t>(end)] = 1;
            if (end + 1 > lastStart)
                lastStart = end + 1;
        }
    }
    if (lastStart >= count)
        lastStart = 0;
    std::vector<Edge> edges;
    edges.reserve(static_cast<size_t>(count) + 1);
    bool nonZero = !ripEvenOddRule(job->pathPaintOp);
    double minY = 1e300, maxY = -1e300;
    auto addSide = [&](const RipPathPoint& p, const RipPathPoint& q) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y))
            return;
        if (std::fabs(p.y - q.y) < 0.0005)
            return;
        Edge e {};
        const RipPathPoint& up = p.y > q.y ? p : q;
        const RipPathPoint& lo = p.y > q.y ? q : p;
        e.upperX = up.x;
        e.upperY = up.y;
        e.lowerX = lo.x;
        e.lowerY = lo.y;
        e.slope = std::fabs(lo.x - up.x) < 0.0005 ? 0 : (static_cast<double>(lo.x) - up.x) / (static_cast<double>(up.y) - lo.y);
        e.rowUpper = ripRound(up.y);
        e.rowLower = ripRound(lo.y);
        e.direction = nonZero ? (p.y > q.y ? 1 : -1) : 0;
        if (e.rowUpper <= e.rowLower)
            return;
        edges.push_back(e);
        minY = std::min(minY, static_cast<double>(lo.y));
        maxY = std::max(maxY, static_cast<double>(up.y));
    };
    for (int64_t i = 0; i + 1 < count; i++)
        if (!ends[static_cast<size_t>(i)])
            addSide(points[i], points[i + 1]);
    // Close the last subpath when its ends differ after rounding.
    const RipPathPoint& first = points[lastStart];
    const RipPathPoint& last = points[count - 1];
    if (ripRound(first.x) != ripRound(last.x) || ripRound(first.y) != ripRound(last.y))
        addSide(last, first);
    if (edges.empty()) {
        // A polygon without height is the pixel at its first point.
        bool anySide = false;
        for (int64_t i = 0; i + 1 < count && !anySide; i++)
            anySide = std::isfinite(points[i].y) && std::fabs(points[i].y - points[i + 1].y) >= 0.0005;
        if (!anySide && std::isfinite(points[0].x) && std::isfinite(points[0].y))
            ripClippedPixel(job, ripRound(points[0].x), ripRound(points[0].y), colour);
        return;
    }
    if (std::fabs(minY - static_cast<double>(ripRound(minY))) > 1)
        return;
    // Only the rows of the clip box are walked.
    int64_t top = std::min(ripRound(maxY), job->bandLocalCoords ? INT64_MAX : job->clipBoxI[0]);
    int64_t bottom = std::max(ripRound(minY) + 1, job->bandLocalCoords ? INT64_MIN : job->clipBoxI[1] + 1);
    if (job->bandLocalCoords && job->charMap) {
        // A glyph's char map: its own rows.
        top = std::min<int64_t>(top, job->charMap->height - 1);
        bottom = std::max<int64_t>(bottom, 0);
    } else if (job->bandLocalCoords) {
        // Coverage writing: the band's own rows bound the walk.
        int64_t bandTopY = job->outRows + job->areaBottom - job->bandTop;
        top = std::min(top, bandTopY);
        bottom = std::max(bottom, bandTopY - job->curBandRows + 1);
    }
    if (top < bottom)
        return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rowUpper > b.rowUpper; });
    std::vector<const Edge*> active;
    struct Cross {
        double x;
        int direction;
    };
    std::vector<Cross> crossings;
    size_t next = 0;
    for (int64_t e = top; e >= bottom; e--) {
        while (next < edges.size() && edges[next].rowUpper >= e) {
            active.push_back(&edges[next]);
            next++;
        }
        active.erase(std::remove_if(active.begin(), active.end(), [e](const Edge* a) { return a->rowLower >= e; }),
            active.end());
        if (active.empty()) {
            if (next >= edges.size())
                break;
            // Jump to the next edge's first row.
            if (edges[next].rowUpper < e - 1)
                e = edges[next].rowUpper + 1;
            continue;
        }
        crossings.clear();
        for (const Edge* a : active)
            crossings.push_back({a->upperX + a->slope * static_cast<double>(a->rowUpper - e), a->direction});
        std::sort(crossings.begin(), crossings.end(), [](const Cross& a, const Cross& b) { return a.x < b.x; });
        if (!nonZero) {
            for (size_t i = 0; i + 1 < crossings.size(); i += 2)
                fillSpan(job, crossings[i].x, crossings[i + 1].x, e, colour);
        } else {
            int sum = 0;
            for (size_t i = 0; i + 1 < crossings.size(); i++) {
                sum += crossings[i].direction;
                if (sum != 0)
                    fillSpan(job, crossings[i].x, crossings[i + 1].x, e, colour);
            }
        }
    }
}

void fillRectPath(RipRenderer* job, const RipPathPoint* p, const RipColour* colour)
{
    double ya = p[0].y, yb = p[3].y;
    if (ripRound(ya) == ripRound(yb))
        yb = p[1].y;
    double xa = p[0].x, xb = p[1].x;
    if (ripRound(xa) == ripRound(xb))
        xb = p[3].x;
    int64_t y0 = ripRound(std::min(ya, yb)), y1 = ripRound(std::max(ya, yb));
    int64_t x0 = ripRound(std::min(xa, xb)), x1 = ripRound(std::max(xa, xb));
    if (!ipVisIsClipPath(job->curVis) && !job->bandLocalCoords && !job->memoryMode) {
        // Nothing outside the page's CropBox.
        OLKRect crop {};
        ipPageGetCropBox(job->page, &crop);
        ipRectTransform(&crop, &job->pageMatrix, &crop);
        double cl = std::min(crop.left, crop.right) * job->scaleX, cr = std::max(crop.left, crop.right) * job->scaleX;
        double cb = std::min(crop.bottom, crop.top) * job->scaleY, ct = std::max(crop.bottom, crop.top) * job->scaleY;
        x0 = std::max(x0, ripRound(cl));
        x1 = std::min(x1, ripRound(cr));
        y0 = std::max(y0, ripRound(cb));
        y1 = std::min(y1, ripRound(ct));
        if (x1 <= x0 || y1 <= y0)
            return;
    }
    if (x1 <= x0 || y1 <= y0) {
        // Thinner than a pixel: the rounding of its edges decides.
        if (x1 <= x0)
            x1 = x0 + 1;
        if (y1 <= y0)
            y1 = y0 + 1;
    }
    if (!job->bandLocalCoords && job->clipActive) {
        int64_t lo = std::max(y0 + 1, job->clipBoxI[1] + 1), hi = std::min(y1, job->clipBoxI[0]);
        for (int64_t y = lo; y <= hi; y++)
            ripClippedSpan(job, x0, y, x1 - x0, colour);
        return;
    }
    ripFillRect(job, x0, x1, y0, y1, colour);
}

// ---- discs -----------------------------------------------------------------------

void fillCircle(RipRenderer* job, double x, double y, double r, const RipColour* colour)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r))
        return;
    int64_t cx = ripRoundUp(x), cy = ripRoundUp(y);
    double nn = r * 0.70710677 + 0.5;
    if (nn < 1)
        return;
    int64_t n = ripFloor(nn);
    auto span = [&](int64_t row, int64_t w) {
        if (w > 0)
            ripClippedSpan(job, cx - w, row, 2 * w, colour);
    };
    int64_t clipRows = job->clipBoxI[0] - job->clipBoxI[1];
    if (n > (1 << 16) || n > 4 * (clipRows + 16)) {
        // A disc far larger than the clip: each visible row once.
        int64_t lo = std::max(cy - ripRoundUp(r), job->clipBoxI[1] + 1);
        int64_t hi = std::min(cy + ripRoundUp(r), job->clipBoxI[0]);
        for (int64_t row = lo; row <= hi; row++) {
            double dy = static_cast<double>(row - cy);
            double q = r * r - dy * dy;
            if (q > 0.0005)
                span(row, ripRoundUp(std::sqrt(q)));
        }
        return;
    }
    // Rows cy + j and cy - j take half-width f(j); rows cy + f(j) and cy - f(j)
    // take half-width j. Each row is painted over the widest of its spans once.
    std::vector<int64_t> widest(static_cast<size_t>(2 * (n + ripRoundUp(r)) + 3), 0);
    int64_t base = cy - n - ripRoundUp(r) - 1;
    auto note = [&](int64_t row, int64_t w) {
        int64_t i = row - base;
        if (i >= 0 && i < static_cast<int64_t>(widest.size()) && w > widest[static_cast<size_t>(i)])
            widest[static_cast<size_t>(i)] = w;
    };
    for (int64_t j = 0; j <= n; j++) {
        double q = r * r - static_cast<double>(j) * j;
        int64_t f = q > 0.0005 ? ripRoundUp(std::sqrt(q)) : 0;
        note(cy + j, f);
        note(cy - j, f);
        note(cy + f, j);
        note(cy - f, j);
    }
    for (size_t i = 0; i < widest.size(); i++)
        span(base + static_cast<int64_t>(i), widest[i]);
}

// ---- one-pixel lines -----------------------------------------------------------

namespace {

// What a one-pixel line may reach, as clipBoxI orders it (top, bottom, left,
// right): the job's reach, or the band while a coverage pass writes past the
// clip. A line is walked from where it is cut, so cutting it at the clip box
// (which holds the band's rows) would move its pixels from band to band; the
// pixels themselves are clipped as they are written.
void lineReach(const RipRenderer* job, int64_t* b)
{
    if (!job->bandLocalCoords) {
        b[0] = job->reachTop;
        b[1] = job->reachBottom;
        b[2] = job->reachLeft;
        b[3] = job->reachRight;
        return;
    }
    const OLKRect& band = job->bandBox;
    b[0] = ripRoundUp(std::max(band.top, band.bottom));
    b[1] = ripRound(std::min(band.top, band.bottom)) - 1;
    b[2] = job->areaLeft;
    b[3] = job->areaRight;
}

// Pixels at round(lower + i), n of them (one at the start when n is 0).
void verticalRun(RipRenderer* job, double x, double y0, double y1, const RipColour* colour, bool alongX)
{
    int64_t n = ripRoundUp(std::fabs(y1 - y0));
    int64_t fixed = ripRoundUp(x);
    if (n == 0) {
        int64_t v = ripRoundUp(y0);
        if (alongX)
            ripClippedPixel(job, v, fixed, colour);
        else
            ripClippedPixel(job, fixed, v, colour);
        return;
    }
    // From the start pixel, not the end one.
    double lower = y0 > y1 ? y1 + 1 : y0;
    int64_t first = ripRoundUp(lower);
    int64_t lastP = first + n - 1;
    // Cut to what the line may reach before the walk.
    int64_t reach[4];
    lineReach(job, reach);
    first = std::max(first, alongX ? reach[2] : reach[1] + 1);
    lastP = std::min(lastP, alongX ? reach[3] - 1 : reach[0]);
    if (alongX) {
        if (lastP >= first)
            ripClippedSpan(job, first, fixed, lastP - first + 1, colour);
        return;
    }
    for (int64_t v = first; v <= lastP; v++)
        ripClippedPixel(job, fixed, v, colour);
}

// Distance-weighted line: the pixel on the line and its two neighbours across
// the minor axis, each by its distance from the ideal line.
void drawAALine(RipRenderer* job, double x0, double y0, double x1, double y1, const RipColour* colour)
{
    double dx = x1 - x0, dy = y1 - y0;
    bool xMajor = std::fabs(dx) > std::fabs(dy);
    int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    double M = std::fabs(xMajor ? dx : dy), m = std::fabs(xMajor ? dy : dx);
    double L = std::sqrt(m * m + M * M);
    if (L <= 0)
        return;
    double D = 1 / (2 * L), E = 2 * M * D;
    float saved = job->opacity;
    int64_t sx = ripRoundUp(x0), sy = ripRoundUp(y0);
    auto plot = [&](int64_t major, int64_t minor, double weight) {
        if (weight <= 0)
            return;
        job->opacity = static_cast<float>(saved * weight);
        int64_t px = xMajor ? sx + sMajor * major : sx + sMinor * minor;
        int64_t py = xMajor ? sy + sMinor * minor : sy + sMajor * major;
        ripClippedPixel(job, px, py, colour);
    };
    plot(0, 0, 1);
    if (E <= 1) {
        plot(0, 1, 1 - E);
        plot(0, -1, 1 - E);
    }
    double d = 2 * m - M;
    int64_t n = ripRoundUp(M);
    int64_t minor = 0;
    for (int64_t i = 1; i < n; i++) {
        double t;
        if (d > 0) {
            minor++;
            t = d - M;
            d += 2 * (m - M);
        } else {
            t = d + M;
            d += 2 * m;
        }
        double K = t * D;
        plot(i, minor, 1 - std::fabs(K));
        if (std::fabs(E - K) <= 1)
            plot(i, minor + 1, 1 - std::fabs(E - K));
        if (std::fabs(E + K) <= 1)
            plot(i, minor - 1, 1 - std::fabs(E + K));
    }
    job->opacity = saved;
}

} // namespace

void drawSegment(RipRenderer* job, double x0, double y0, double x1, double y1, const RipColour* colour)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    if (std::fabs(x0 - x1) < 1) {
        verticalRun(job, x0, y0, y1, colour, false);
        return;
    }
    if (std::fabs(y0 - y1) < 1) {
        verticalRun(job, y0, x0, x1, colour, true);
        return;
    }
    // A line reaching far outside what it may touch is cut to it (with a
    // margin for the side pixels) before it is walked.
    int64_t reach[4];
    lineReach(job, reach);
    double left = reach[2] - 2.0, right = reach[3] + 2.0;
    double bottom = reach[1] - 2.0, top = reach[0] + 2.0;
    bool outside = std::min(x0, x1) < left || std::max(x0, x1) > right || std::min(y0, y1) < bottom
        || std::max(y0, y1) > top;
    if (outside) {
        const double box[4] = {left, bottom, right, top};
        double t0 = 0, t1 = 0, dx = x1 - x0, dy = y1 - y0;
        if (!segmentClipToBox(x0, y0, x1, y1, box, &t0, &t1))
            return;
        x1 = x0 + t1 * dx;
        y1 = y0 + t1 * dy;
        x0 += t0 * dx;
        y0 += t0 * dy;
    }
    drawAALine(job, x0, y0, x1, y1, colour);
}

void drawPolyline(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour)
{
    for (int64_t i = 0; i + 1 < count; i++)
        drawSegment(job, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, colour);
    if (count == 1)
        drawSegment(job, points[0].x, points[0].y, points[0].x, points[0].y, colour);
}
