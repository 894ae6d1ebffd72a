// Paths into polygons: the segment callbacks that collect a path's points,
// curve flattening, the transform into device space and the flush that hands
// the points to a filler, to the dash walk or to the wide-line stroker.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/quad.h"
#include "ipfarray.h"
#include "ipfobject.h"
#include "ipfpath.h"
#include "ippathgeom.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The curve flatteners stop after this many splits of one curve.
const int kMaxSplits = 501;

int appendPoint(RipPathState* s, float x, float y, int implicitClose)
{
    if (s->count >= s->capacity) {
        int64_t cap = s->capacity ? s->capacity * 2 : 64;
        void* grown = std::realloc(s->points, static_cast<size_t>(cap) * sizeof(RipPathPoint));
        if (!grown) {
            s->failed = 1;
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "pelmarenderpage");
            return 0;
        }
        s->points = static_cast<RipPathPoint*>(grown);
        s->capacity = cap;
    }
    s->points[s->count++] = RipPathPoint {x, y, 0, implicitClose};
    return 1;
}

// The device pixel a page point falls in (half away from zero).
void pointToDevice(const RipPathState* s, float x, float y, int64_t* dx, int64_t* dy)
{
    float px = x, py = y;
    if (s->matrix)
        ipMatrixTransformXY(s->matrix, px, py, &px, &py);
    ipMatrixTransformXY(&s->job->pageMatrix, px, py, &px, &py);
    *dx = ripRound(px * s->scaleX);
    *dy = ripRound(py * s->scaleY);
}

bool samePixel(const RipPathState* s, float ax, float ay, float bx, float by)
{
    int64_t x0, y0, x1, y1;
    pointToDevice(s, ax, ay, &x0, &y0);
    pointToDevice(s, bx, by, &x1, &y1);
    return x0 == x1 && y0 == y1;
}

void endSubpath(RipPathState* s)
{
    if (s->count > 0) {
        s->points[s->count - 1].subpathEnd = 1;
        s->subpathCount++;
    }
}

int onMoveTo(const OLKPoint* p, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    if (s->fillMode && s->count > 0 && !samePixel(s, s->startX, s->startY, s->curX, s->curY))
        if (!appendPoint(s, s->startX, s->startY, 1))
            return 0;
    endSubpath(s);
    if (!appendPoint(s, p->x, p->y, 0))
        return 0;
    s->curX = s->startX = p->x;
    s->curY = s->startY = p->y;
    s->afterMove = 1;
    return 1;
}

int onLineTo(const OLKPoint* p, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    if (s->count == 0) {
        // A path that starts without a moveto starts at its first point.
        s->startX = p->x;
        s->startY = p->y;
    }
    if (!appendPoint(s, p->x, p->y, 0))
        return 0;
    s->curX = p->x;
    s->curY = p->y;
    s->afterMove = 0;
    return 1;
}

int appendDrawList(RipPathState* s, const RipDrawList& list)
{
    for (int64_t i = 0; i < list.count; i++)
        if (!appendPoint(s, list.xy[2 * i], list.xy[2 * i + 1], 0))
            return 0;
    if (list.count > 0) {
        s->curX = list.xy[2 * (list.count - 1)];
        s->curY = list.xy[2 * (list.count - 1) + 1];
    }
    s->afterMove = 0;
    return 1;
}

// How far outside the clip box a curve is still flattened; an endless
// margin keeps every curve. A fill's curves are all kept: its edges and its
// clip coverage are counted over the whole outline, and a curve replaced by
// its control points off the box was seen to move the coverage of pixels
// inside it, differently in every band.
float cullMargin(const RipPathState* s)
{
    return s->wholeCurves || s->fillMode ? std::numeric_limits<float>::infinity() : s->deviceWidth;
}

int cubic(RipPathState* s, float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (s->count == 0) {
        s->startX = s->curX;
        s->startY = s->curY;
    }
    float p[8] = {s->curX, s->curY, x1, y1, x2, y2, x3, y3};
    RipDrawList list {};
    int rc = flattenCubic(s->job, p, s->flatness, cullMargin(s), s->scaleY, s->matrix, &list);
    int go = rc == 0 && appendDrawList(s, list);
    ripDrawListFree(&list);
    if (rc)
        s->failed = 1;
    return go;
}

int onCurveTo(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    return cubic(s, c1->x, c1->y, c2->x, c2->y, end->x, end->y);
}

int onCurveV(const OLKPoint* c2, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    return cubic(s, s->curX, s->curY, c2->x, c2->y, end->x, end->y);
}

int onCurveY(const OLKPoint* c1, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    return cubic(s, c1->x, c1->y, end->x, end->y, end->x, end->y);
}

int onQuadTo(const OLKPoint* control, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    float p[6] = {s->curX, s->curY, control->x, control->y, end->x, end->y};
    RipDrawList list {};
    int rc = flattenQuad(s->job, p, s->flatness, cullMargin(s), s->scaleY, &list);
    int go = rc == 0 && appendDrawList(s, list);
    ripDrawListFree(&list);
    if (rc)
        s->failed = 1;
    return go;
}

int onRect(const OLKPoint* a, const OLKPoint* b, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    float ring[5][2] = {{a->x, a->y}, {b->x, a->y}, {b->x, b->y}, {a->x, b->y}, {a->x, a->y}};
    int from = 0;
    if (s->count > 0 && s->afterMove) {
        // The moveto's point becomes the rectangle's first corner.
        s->points[s->count - 1].x = a->x;
        s->points[s->count - 1].y = a->y;
        from = 1;
    } else if (s->count > 0) {
        endSubpath(s);
    }
    for (int i = from; i < 5; i++)
        if (!appendPoint(s, ring[i][0], ring[i][1], 0))
            return 0;
    s->curX = s->startX = a->x;
    s->curY = s->startY = a->y;
    s->afterMove = 0;
    return 1;
}

int onCircle(float cx, float cy, float radius, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    s->circle = 1;
    s->circleX = cx;
    s->circleY = cy;
    s->circleR = radius;
    return 1;
}

int onClosePath(void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    if (s->afterMove || s->count == 0)
        return 1;
    if (s->curX != s->startX || s->curY != s->startY)
        if (!appendPoint(s, s->startX, s->startY, 0))
            return 0;
    s->curX = s->startX;
    s->curY = s->startY;
    return 1;
}

const IPPathEnumOps kPathOps = {
    onMoveTo, onLineTo, onCurveTo, onCurveY, onCurveV, onRect, onCircle, onQuadTo, onClosePath, nullptr};

// In place: through the path's matrix, the page matrix and the scales; points
// that are not finite are dropped, repeats of the point before are merged.
int enumPolysToDevice(RipPathState* s)
{
    RipRenderer* job = s->job;
    int64_t w = 0;
    int64_t ends = 0;
    int64_t listed = job->subpathCount;
    for (int64_t r = 0; r < s->count; r++) {
        RipPathPoint p = s->points[r];
        if (!s->inDevice && !s->glyph) {
            float x = p.x, y = p.y;
            if (s->matrix)
                ipMatrixTransformXY(s->matrix, x, y, &x, &y);
            ipMatrixTransformXY(&job->pageMatrix, x, y, &x, &y);
            p.x = static_cast<float>(x * s->scaleX);
            p.y = static_cast<float>(y * s->scaleY);
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            // The subpath end moves to the last point kept.
            if (p.subpathEnd && w > 0 && !s->points[w - 1].subpathEnd) {
                s->points[w - 1].subpathEnd = 1;
                if (ends < listed)
                    job->subpathEnds[ends++] = static_cast<int32_t>(w - 1);
            }
            continue;
        }
        bool keep = w == 0 || p.subpathEnd || s->points[w - 1].subpathEnd
            || std::fabs(p.x - s->points[w - 1].x) >= 0.0005f || std::fabs(p.y - s->points[w - 1].y) >= 0.0005f;
        if (!keep)
            continue;
        if (p.subpathEnd) {
            if (w == 0) {
                p.subpathEnd = 0;
            } else if (ends < listed) {
                job->subpathEnds[ends++] = static_cast<int32_t>(w);
            }
        }
        s->points[w++] = p;
    }
    s->count = w;
    job->subpathCount = ends;
    s->inDevice = 1;
    return 0;
}

} // namespace

void ripPathStateInit(RipPathState* state, RipRenderer* job, IPVisPath* path)
{
    std::memset(state, 0, sizeof *state);
    state->job = job;
    state->scaleX = job->scaleX;
    state->scaleY = job->scaleY;
    if (!path)
        return;
    state->fillMode = ipPathIsFilled(path) ? 1 : 0;
    state->strokeWidth = ipPathGetDrawLineWidth(path);
    double width = state->strokeWidth * job->scaleY;
    double minimum = ipPathGetMinLineWidth(path);
    if (minimum > width)
        width = minimum;
    state->deviceWidth = static_cast<float>(width);
    state->lineCap = static_cast<uint32_t>(ipPathGetLineCap(path));
    state->lineJoin = static_cast<uint32_t>(ipPathGetLineJoin(path));
    // 0.1 of the whole flatness in device pixels, as page units.
    double flat = ipPathGetFlatness(path);
    state->flatness = static_cast<float>(job->scaleX > 0 ? flat / job->scaleX * 0.1 : 0);
    IPMatrix* m = ripPathDrawMatrix(path);
    state->matrix = m && !ipMatrixIsIdentity(m) ? m : nullptr;
    IPArray* dash = ipPathIsStroked(path, 1) ? ipPathGetDashArray(path) : nullptr;
    state->wholeCurves = dash && ipArrayGetCount(dash) > 0 ? 1 : 0;
}

void ripReachWholeArea(RipRenderer* job)
{
    job->reachTop = job->areaTop;
    job->reachBottom = job->areaBottom;
    job->reachLeft = job->areaLeft;
    job->reachRight = job->areaRight;
}

int ripPathAppendPoint(RipPathState* s, float x, float y, int implicitClose)
{
    return appendPoint(s, x, y, implicitClose);
}

void ripPathStateFree(RipPathState* state)
{
    std::free(state->points);
    state->points = nullptr;
    state->count = state->capacity = 0;
}

int ripPathEnumerate(RipPathState* state, IPVisPath* path)
{
    state->count = 0;
    state->subpathCount = 0;
    state->inDevice = 0;
    state->failed = 0;
    olkClearError();
    ipPathEnum(path, &kPathOps, state);
    if (state->failed)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

namespace {

RipLineStyle lineStyle(const RipPathState* s)
{
    RipLineStyle style {};
    double w = std::trunc(s->scaleX * s->strokeWidth + 0.5);
    style.width = w > 0 && w < 1e9 ? static_cast<uint32_t>(w) : (w >= 1e9 ? 1000000000u : 0u);
    style.join = s->lineJoin == 0 ? 0 : s->lineJoin == 1 ? 1 : 2;
    style.cap = s->lineCap == 2 ? 2 : s->lineCap == 1 ? 1 : 0;
    style.roundCapTolerance = s->flatness;
    return style;
}

// Calls draw(first, count) for each subpath of the device points: up to and
// including each subpath end, then the rest.
template <typename Draw>
void eachSubpath(const RipRenderer* job, int64_t count, Draw draw)
{
    int64_t from = 0;
    for (int64_t i = 0; i < job->subpathCount && from < count; i++) {
        int64_t end = job->subpathEnds[i];
        if (end < from || end >= count)
            continue;
        draw(from, end - from + 1);
        from = end + 1;
    }
    if (from < count)
        draw(from, count - from);
}

// Copies the points of a subpath that are not only there to close it for
// filling, as x, y pairs.
int64_t strokePoints(const RipPathPoint* points, int64_t first, int64_t n, float* xy)
{
    int64_t k = 0;
    for (int64_t i = first; i < first + n; i++) {
        if (points[i].implicitClose)
            continue;
        xy[2 * k] = points[i].x;
        xy[2 * k + 1] = points[i].y;
        k++;
    }
    return k;
}

// Dash pattern state: the element in force, what is left of it and whether
// it draws. Elements alternate between drawing and not, also when their
// count is odd.
struct DashWalk {
    const std::vector<double>* elements;
    size_t index;
    double remaining;
    bool on;
    double cycle; // length after which the state repeats

    void next()
    {
        // Zero-length elements are passed by the caller's loop one at a time.
        index = (index + 1) % elements->size();
        remaining = (*elements)[index];
        on = !on;
    }
    // Moves along the pattern without drawing.
    void skip(double d)
    {
        if (cycle > 0 && d > cycle)
            d = std::fmod(d, cycle);
        while (d > 0) {
            double step = std::min(d, remaining);
            d -= step;
            remaining -= step;
            if (remaining <= 0)
                next();
        }
    }
};

// About how many pieces dashing the visible part of the path would draw.
double dashPieceCount(const RipRenderer* job, const RipPathState* s, const double* box, double cycle, size_t perCycle)
{
    double visible = 0;
    eachSubpath(job, s->count, [&](int64_t first, int64_t count) {
        for (int64_t i = first; i + 1 < first + count; i++) {
            double ax = s->points[i].x, ay = s->points[i].y, bx = s->points[i + 1].x, by = s->points[i + 1].y;
            double length = std::hypot(bx - ax, by - ay), t0 = 0, t1 = 0;
            if (std::isfinite(length) && segmentClipToBox(ax, ay, bx, by, box, &t0, &t1))
                visible += (t1 - t0) * length;
        }
    });
    return visible / cycle * static_cast<double>(perCycle);
}

constexpr double kMaxDashPieces = 4e6;

} // namespace

void enumPolysWideLine(RipRenderer* job, RipPathState* s, const RipColour* colour, const RipPathPoint* points,
    int64_t count)
{
    RipLineStyle style = lineStyle(s);
    eachSubpath(job, count, [&](int64_t first, int64_t n) {
        auto* xy = static_cast<float*>(olkmalloc(static_cast<size_t>(n) * 2 * sizeof(float), "enumpolys wideline"));
        if (!xy)
            return;
        int64_t k = strokePoints(points, first, n, xy);
        wideLine(job, k, xy, colour, s->flatness, style);
        std::free(xy);
    });
}

int enumPolysDash(RipRenderer* job, RipPathState* s, const RipColour* colour, IPVisPath* path, int stroke, int* drawn)
{
    *drawn = 0;
    if (!stroke || !path || !job->curVis || ipVisGetType(job->curVis) != IP_VIS_PATH)
        return 0;
    IPArray* dash = ipPathGetDashArray(path);
    int n = dash ? ipArrayGetCount(dash) : 0;
    if (n <= 0)
        return 0;
    std::vector<double> elements;
    bool any = false;
    for (int i = 0; i < n; i++) {
        // Lengths stay fractional: rounded to whole pixels they would drift
        // from where the page puts them along a long line.
        double v = static_cast<double>(ipObjGetReal(ipArrayGet(dash, i))) * s->scaleX;
        // A negative or endless length makes the pattern meaningless: drawn solid.
        if (!(v >= 0) || !std::isfinite(v))
            return 0;
        any = any || v >= 0.0005;
        elements.push_back(v);
    }
    if (!any)
        return 0;
    double cycle = 0;
    for (int i = 0; i < (n % 2 ? 2 * n : n); i++)
        cycle += elements[static_cast<size_t>(i % n)];
    double phase = ipPathGetDashPhase(path) * s->scaleX;
    if (!std::isfinite(phase))
        phase = 0;
    phase = std::fmod(phase, cycle);
    if (phase < 0)
        phase += cycle;
    bool thin = s->deviceWidth <= 1.0f;
    RipLineStyle style = lineStyle(s);
    // Only what falls inside the output, grown by the width, is walked: the
    // whole output rather than the clip box (which holds the band's rows), so
    // the dashes and the choice to draw solid are the same in every band.
    double grow = std::max<double>(s->deviceWidth, style.width) + 2;
    // Coverage passes write past the clip but never past the band.
    const OLKRect output {static_cast<float>(job->reachTop), static_cast<float>(job->reachLeft),
        static_cast<float>(job->reachBottom), static_cast<float>(job->reachRight)};
    const OLKRect& reach = job->bandLocalCoords ? job->bandBox : output;
    double box[4] = {std::min(reach.left, reach.right) - grow, std::min(reach.bottom, reach.top) - grow,
        std::max(reach.left, reach.right) + grow, std::max(reach.bottom, reach.top) + grow};
    int32_t* ends = job->subpathEnds;
    int64_t endCount = job->subpathCount;
    int rc = 0;
    // A pattern far finer than a pixel over a long visible run would cost
    // millions of pieces that together look solid: drawn solid instead.
    if (dashPieceCount(job, s, box, cycle, elements.size()) > kMaxDashPieces)
        return 0;
    auto piece = [&](double ax, double ay, double bx, double by) {
        if (thin) {
            RipPathPoint two[2] = {{static_cast<float>(ax), static_cast<float>(ay), 0, 0},
                {static_cast<float>(bx), static_cast<float>(by), 0, 0}};
            if (!rc)
                rc = job->callbacks.drawPoly(job, two, 2, colour, s->strokeWidth);
            return;
        }
        float xy[4] = {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx), static_cast<float>(by)};
        wideLine(job, 2, xy, colour, s->flatness, style);
    };
    eachSubpath(job, s->count, [&](int64_t first, int64_t count) {
        auto* xy = static_cast<float*>(olkmalloc(static_cast<size_t>(count) * 2 * sizeof(float), "dashed line 1"));
        if (!xy)
            return;
        int64_t k = strokePoints(s->points, first, count, xy);
        job->subpathEnds = nullptr;
        job->subpathCount = 0;
        DashWalk walk {&elements, 0, elements[0], true, cycle};
        walk.skip(phase);
        for (int64_t i = 0; i + 1 < k; i++) {
            double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * i + 2], by = xy[2 * i + 3];
            double length = std::hypot(bx - ax, by - ay);
            if (!std::isfinite(length))
                continue;
            double t0 = 0, t1 = 0;
            if (!segmentClipToBox(ax, ay, bx, by, box, &t0, &t1)) {
                walk.skip(length);
                continue;
            }
            walk.skip(t0 * length);
            double angle = std::atan2(by - ay, bx - ax), c = std::cos(angle), sn = std::sin(angle);
            double walked = t0 * length, stop = t1 * length;
            double px = ax + walked * c, py = ay + walked * sn;
            while (true) {
                // Zero-length "on" elements draw a dot each.
                while (walk.remaining <= 0) {
                    if (walk.on)
                        piece(px, py, px, py);
                    walk.next();
                }
                double step = std::min(stop - walked, walk.remaining);
                if (step <= 0)
                    break;
                walked += step;
                walk.remaining -= step;
                double qx = ax + walked * c, qy = ay + walked * sn;
                if (walk.on)
                    piece(px, py, qx, qy);
                px = qx;
                py = qy;
                if (walk.remaining <= 0)
                    walk.next();
            }
            walk.skip((1 - t1) * length);
        }
        std::free(xy);
        job->subpathEnds = ends;
        job->subpathCount = endCount;
    });
    *drawn = 1;
    return rc;
}

int enumPolysFlush(RipPathState* s, RipFillerFn filler, const RipColour* colour, int wide, IPVisPath* path)
{
    RipRenderer* job = s->job;
    if (s->count < 2)
        return 0;
    if (((s->fillMode && s->deviceWidth <= 1.0f) || s->glyph) && !s->inDevice
        && (s->curX != s->startX || s->curY != s->startY))
        if (!appendPoint(s, s->startX, s->startY, 1))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    job->subpathCount = 0;
    job->subpathEnds = nullptr;
    int64_t ends = 0;
    if (s->inDevice) {
        for (int64_t i = 0; i < s->count; i++)
            ends += s->points[i].subpathEnd ? 1 : 0;
    } else {
        ends = s->subpathCount;
    }
    if (ends > 0) {
        job->subpathEnds = static_cast<int32_t*>(olkmalloc(static_cast<size_t>(ends) * sizeof(int32_t), "enumpolysmoveto"));
        if (!job->subpathEnds)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        job->subpathCount = ends;
    }
    if (s->inDevice) {
        int64_t n = 0;
        for (int64_t i = 0; i < s->count && n < ends; i++)
            if (s->points[i].subpathEnd)
                job->subpathEnds[n++] = static_cast<int32_t>(i);
    } else {
        enumPolysToDevice(s);
    }
    int paintOp = job->pathPaintOp;
    bool clipCode = paintOp == IP_PAINT_CLIP || paintOp == IP_PAINT_EOCLIP
        || (paintOp >= IP_PAINT_FILL_STROKE_X && paintOp <= IP_PAINT_EOFILL_X && s->inDevice);
    if (clipCode && !job->clipActive && !ipPathIsRectangle(path))
        job->clipActive = 1;
    int drawn = 0;
    int rc = 0;
    if (s->glyph) {
        // A glyph outline is placed (into its char map or at its origin),
        // snapped to its alignment zone when that is asked, then filled.
        drawn = 1;
        rc = glyphPlacePoints(s);
        if (!rc && glyphNeedsHeightSnap(s))
            rc = glyphSnapHeight(s, colour);
        else if (!rc && s->count >= 2)
            rc = filler(job, s->points, s->count, colour, s->strokeWidth);
    } else {
        rc = enumPolysDash(job, s, colour, path, wide || filler == job->callbacks.drawPoly, &drawn);
    }
    if (!rc && !drawn) {
        if (!wide || s->deviceWidth <= 1.0f)
            rc = filler(job, s->points, s->count, colour, wide ? s->deviceWidth : s->strokeWidth);
        else
            enumPolysWideLine(job, s, colour, s->points, s->count);
    }
    std::free(job->subpathEnds);
    job->subpathEnds = nullptr;
    job->subpathCount = 0;
    return rc;
}

// ---- curves ----------------------------------------------------------------------

void ripDrawListFree(RipDrawList* list)
{
    std::free(list->xy);
    list->xy = nullptr;
    list->count = list->capacity = 0;
}

namespace {

int drawListAdd(RipDrawList* list, float x, float y)
{
    if (list->count >= list->capacity) {
        int64_t cap = list->capacity ? list->capacity * 2 : 32;
        void* grown = std::realloc(list->xy, static_cast<size_t>(cap) * 2 * sizeof(float));
        if (!grown)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "DrawList");
        list->xy = static_cast<float*>(grown);
        list->capacity = cap;
    }
    list->xy[2 * list->count] = x;
    list->xy[2 * list->count + 1] = y;
    list->count++;
    return 0;
}

// The control points as they are: a curve that is not flattened.
int controlPoints(const float* p, int n, RipDrawList* out)
{
    out->count = 0;
    for (int i = 0; i < n; i++)
        if (int rc = drawListAdd(out, p[2 * i], p[2 * i + 1]))
            return rc;
    return 0;
}

bool coincide(const float* p, int n)
{
    for (int i = 1; i < n; i++)
        if (std::fabs(p[2 * i] - p[0]) >= 0.0005f || std::fabs(p[2 * i + 1] - p[1]) >= 0.0005f)
            return false;
    return true;
}

bool controlBoxVisible(const RipRenderer* job, const float* p, int n, float margin, const IPMatrix* matrix,
    bool pageMatrix)
{
    double l = 1e300, r = -1e300, b = 1e300, t = -1e300;
    for (int i = 0; i < n; i++) {
        float x = p[2 * i], y = p[2 * i + 1];
        if (matrix)
            ipMatrixTransformXY(matrix, x, y, &x, &y);
        if (pageMatrix)
            ipMatrixTransformXY(&job->pageMatrix, x, y, &x, &y);
        l = std::min(l, x * job->scaleX);
        r = std::max(r, x * job->scaleX);
        b = std::min(b, y * job->scaleY);
        t = std::max(t, y * job->scaleY);
    }
    // Two pixels more than the width: a curve just outside the box may still
    // reach into the box's edge pixels (the box's sides are not whole pixels
    // and rows are rounded), and those must see the curve itself, whichever
    // band or group the box belongs to.
    double g = 2.0 * margin + 2.0;
    const OLKRect& c = job->clipBox;
    return !(r + g <= c.left || l - g >= c.right || t + g <= c.bottom || b - g >= c.top);
}

float clampTolerance(float tolerance)
{
    if (!(tolerance >= 1.0f / 72))
        return 1.0f / 72;
    return tolerance > 100 ? 100 : tolerance;
}

struct Cubic {
    double p[8];
};

void splitCubic(const Cubic& c, Cubic* a, Cubic* b)
{
    for (int k = 0; k < 2; k++) {
        double p0 = c.p[k], p1 = c.p[2 + k], p2 = c.p[4 + k], p3 = c.p[6 + k];
        double p01 = (p0 + p1) / 2, p12 = (p1 + p2) / 2, p23 = (p2 + p3) / 2;
        double p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2, mid = (p012 + p123) / 2;
        a->p[k] = p0;
        a->p[2 + k] = p01;
        a->p[4 + k] = p012;
        a->p[6 + k] = mid;
        b->p[k] = mid;
        b->p[2 + k] = p123;
        b->p[4 + k] = p23;
        b->p[6 + k] = p3;
    }
}

// How far a point lies from the segment a-b (from a when the two meet).
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A flat piece is drawn through its control points, so these must lie near
// the curve. The midpoint of the inner control points against the curve's
// midpoint bounds them only while they lie on one side of the chord: an
// S-shaped piece (or one folding back along its chord) has both midpoints
// in one place however far its control points reach. Those points must also
// lie within eight tolerances of the chord, a bound the midpoint test
// already implies for the one-sided pieces, which stay as they were.
bool cubicFlat(const Cubic& c, double tolerance)
{
    double mx = (c.p[2] + c.p[4]) / 2, my = (c.p[3] + c.p[5]) / 2;
    double hx = (c.p[0] + 3 * c.p[2] + 3 * c.p[4] + c.p[6]) / 8, hy = (c.p[1] + 3 * c.p[3] + 3 * c.p[5] + c.p[7]) / 8;
    if (!(std::hypot(mx - hx, my - hy) <= tolerance))
        return false;
    double reach = 8 * tolerance;
    return distanceToSegment(c.p[2], c.p[3], c.p[0], c.p[1], c.p[6], c.p[7]) <= reach
        && distanceToSegment(c.p[4], c.p[5], c.p[0], c.p[1], c.p[6], c.p[7]) <= reach;
}

} // namespace

namespace {

int flattenCubicWith(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale,
    const IPMatrix* matrix, bool throughPage, RipDrawList* out)
{
    out->count = 0;
    // Glyph outlines are always flattened: their char maps lie anywhere.
    if (coincide(p, 4) || (!job->textOutlines && !controlBoxVisible(job, p, 4, margin, matrix, throughPage)))
        return controlPoints(p, 4, out);
    double tol = clampTolerance(tolerance);
    // Depth first: the same nodes, in the same order, as splitting a list in place.
    Cubic stack[64];
    int top = 0;
    int splits = 0;
    stack[top++] = Cubic {{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}};
    if (int rc = drawListAdd(out, p[0], p[1]))
        return rc;
    int64_t lastX = ripRound(p[0] * roundScale), lastY = ripRound(p[1] * roundScale);
    while (top > 0) {
        Cubic c = stack[--top];
        if (splits < kMaxSplits && top < 62 && !cubicFlat(c, tol)) {
            Cubic a, b;
            splitCubic(c, &a, &b);
            splits++;
            stack[top++] = b;
            stack[top++] = a;
            continue;
        }
        for (int i = 1; i < 4; i++) {
            int64_t rx = ripRound(c.p[2 * i] * roundScale), ry = ripRound(c.p[2 * i + 1] * roundScale);
            if (rx == lastX && ry == lastY)
                continue;
            if (int rc = drawListAdd(out, static_cast<float>(c.p[2 * i]), static_cast<float>(c.p[2 * i + 1])))
                return rc;
            lastX = rx;
            lastY = ry;
        }
    }
    if (out->count < 4)
        return controlPoints(p, 4, out);
    out->xy[0] = p[0];
    out->xy[1] = p[1];
    out->xy[2 * (out->count - 1)] = p[6];
    out->xy[2 * (out->count - 1) + 1] = p[7];
    return 0;
}

} // namespace

int flattenCubic(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale,
    const IPMatrix* matrix, RipDrawList* out)
{
    return flattenCubicWith(job, p, tolerance, margin, roundScale, matrix, true, out);
}

int flattenCubicIn(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale,
    bool throughPage, RipDrawList* out)
{
    return flattenCubicWith(job, p, tolerance, margin, roundScale, nullptr, throughPage, out);
}

int flattenQuad(RipRenderer* job, const float* p, float tolerance, float margin, double roundScale, RipDrawList* out)
{
    out->count = 0;
    if (coincide(p, 3) || (!job->textOutlines && !controlBoxVisible(job, p, 3, margin, nullptr, false)))
        return controlPoints(p, 3, out);
    double tol = clampTolerance(tolerance);
    struct Quad {
        double p[6];
    };
    auto at = [](const Quad& q, double a, double b, double c, int k) {
        return a * q.p[k] + b * q.p[2 + k] + c * q.p[4 + k];
    };
    Quad stack[64];
    int top = 0;
    int splits = 0;
    stack[top++] = Quad {{p[0], p[1], p[2], p[3], p[4], p[5]}};
    if (int rc = drawListAdd(out, p[0], p[1]))
        return rc;
    int64_t lastX = ripRound(p[0] * roundScale), lastY = ripRound(p[1] * roundScale);
    while (top > 0) {
        Quad q = stack[--top];
        double b4x = at(q, 0.36, 0.48, 0.16, 0), b4y = at(q, 0.36, 0.48, 0.16, 1);
        bool flat = std::hypot(q.p[2] - b4x, q.p[3] - b4y) <= tol;
        // The split count is bounded as for cubics, so a hostile curve ends.
        if (!flat && splits < kMaxSplits && top < 62) {
            Quad a {{q.p[0], q.p[1], at(q, 0.64, 0.32, 0.04, 0), at(q, 0.64, 0.32, 0.04, 1), b4x, b4y}};
            Quad b {{b4x, b4y, at(q, 0.04, 0.32, 0.64, 0), at(q, 0.04, 0.32, 0.64, 1), q.p[4], q.p[5]}};
            splits++;
            stack[top++] = b;
            stack[top++] = a;
            continue;
        }
        for (int i = 1; i < 3; i++) {
            int64_t rx = ripRound(q.p[2 * i] * roundScale), ry = ripRound(q.p[2 * i + 1] * roundScale);
            if (rx == lastX && ry == lastY)
                continue;
            if (int rc = drawListAdd(out, static_cast<float>(q.p[2 * i]), static_cast<float>(q.p[2 * i + 1])))
                return rc;
            lastX = rx;
            lastY = ry;
        }
    }
    if (out->count < 3)
        return controlPoints(p, 3, out);
    out->xy[0] = p[0];
    out->xy[1] = p[1];
    out->xy[2 * (out->count - 1)] = p[4];
    out->xy[2 * (out->count - 1) + 1] = p[5];
    return 0;
}
