// Shapes made without the graphics state, axial shadings expanded into bands,
// pattern-stroked lines turned into rectangles, and the path questions that
// walk a page's display list (connected paths, painted objects).
#include "ipshape.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipd.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Makes the downcast depend on the kind, so null and objects of other kinds give null.
IPVisPath* asPathObject(IPVis* v)
{
    return v && v->kind == IP_VIS_PATH ? static_cast<IPVisPath*>(v) : nullptr;
}

// A new zeroed path object in the page arena, or the one to overwrite.
IPVisPath* shapeObject(IPPage* page, int reuse, IPVis* object)
{
    // A reused object is not cleared. Fields that the shape functions do not set, among them its
    // links in the display list, keep their values, so it stays in its place.
    if (reuse)
        return asPathObject(object);
    if (!page || !page->arena)
        return nullptr;
    auto* p = static_cast<IPVisPath*>(olkChainAlloc(page->arena, sizeof(IPVisPath)));
    if (!p)
        return nullptr;
    std::memset(static_cast<void*>(p), 0, sizeof(IPVisPath));
    p->kind = IP_VIS_PATH;
    // No ExtGState array: the top says so, as for every other object.
    p->extGStateTop = -1;
    return p;
}

// The settings every shape shares.
void shapeCommon(IPVisPath* p, IPPathSegment* segments, int code)
{
    // The kind is set again for a reused object as well. The identity matrices mean that the
    // segment coordinates are taken as they stand, with no CTM applied.
    p->kind = IP_VIS_PATH;
    p->opacity = 1.0f;
    p->flatness = 0.2f;
    ipMatrixSetIdentity(&p->matrix);
    ipMatrixSetIdentity(&p->paintCTM);
    p->segments = segments;
    p->paintOp = static_cast<int16_t>(code);
}

// Makes one segment per part and links them in the order given. A part may have no numbers, as a
// closepath does. Null means that a segment could not be made, so callers must test the result
// before using it.
IPPathSegment* chain(IPPage* page, std::initializer_list<std::pair<int, std::vector<float>>> parts)
{
    IPPathSegment* first = nullptr;
    IPPathSegment* last = nullptr;
    for (const auto& part : parts) {
        IPPathSegment* s
            = ipPathNewSegment(page, part.first, part.second.data(), static_cast<int>(part.second.size()));
        if (!s)
            return nullptr;
        if (last)
            last->next = s;
        else
            first = s;
        last = s;
    }
    return first;
}

// Where a band goes: without reuse after the anchor; with reuse over the
// object before it, one step back per band.
struct BandPlacer {
    // In both modes the first band ends up last among the bands. Without reuse each new band goes
    // directly after the anchor and pushes the earlier ones back; with reuse the anchor is the
    // object behind the bands, and the walk runs backwards from it.
    IPPage* page;
    IPVis* anchor;
    int reuse;
    IPVis* target = nullptr;

    BandPlacer(IPPage* p, IPVis* a, int r)
        : page(p)
        , anchor(a)
        , reuse(r)
    {
        // The anchor itself is not overwritten; the first target is the object before it.
        if (reuse)
            target = ipVisGetPrevInTree(anchor);
    }
    // Must be called once for each band, after the band was made from the current target, because
    // it moves the target on. A null band is an error unless reuse is on and no error is pending.
    int place(IPVisPath* band)
    {
        // With reuse, running out of objects to overwrite ends quietly.
        if (!band)
            return reuse && !olkGetError() ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (reuse)
            target = target ? ipVisGetPrevInTree(target) : nullptr;
        else
            ipPageInsertVisAfter(page, anchor, band);
        return 0;
    }
};

struct Axis {
    float x0, y0, x1, y1, t0, t1;
};

Axis axisOf(const IPT2P* s)
{
    return Axis {s->start[0], s->start[1], s->end[0], s->end[1], s->domain[0], s->domain[1]};
}

// The evaluation leaves its result in the shading's own colour field, which the next call
// overwrites, so it is copied out at once. On an error the caller's colour is not touched.
int bandColour(IPPage* page, IPT2P* shading, float t, IPColour* colour)
{
    if (int rc = ipT2PEvalColour(page ? page->parseContext : nullptr, shading, t))
        return rc;
    *colour = shading->colour;
    return 0;
}

// The caller's rectangle takes precedence over the shading's area. Normalising a copy leaves both
// originals unchanged.
OLKRect regionOf(const IPT2P* shading, const OLKRect* rect)
{
    OLKRect r = rect ? *rect : shading->area;
    rectNormalise(&r);
    return r;
}

// An axis of no length cannot be divided: one band of the start colour.
int singleBand(
    IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect& r, IPVis* anchor, int reuse)
{
    // The path gets the same colour as the band, so that it no longer paints with the shading.
    IPColour colour;
    if (int rc = bandColour(page, shading, shading->domain[0], &colour))
        return rc;
    ipPathReplaceFill(path, page, out, &colour);
    BandPlacer placer(page, anchor, reuse);
    return placer.place(ipShapeRect(page, &colour, r.top, r.left, r.right, r.bottom, reuse, placer.target));
}

// Both differences must be below the tolerance; a purely horizontal or vertical axis still counts
// as a line. ipShadingExpandAxial relies on this test to keep its division by the squared length
// away from zero.
bool axisIsPoint(const Axis& a)
{
    return std::fabs(a.x1 - a.x0) < OLK_FLOAT_TOLERANCE && std::fabs(a.y1 - a.y0) < OLK_FLOAT_TOLERANCE;
}

} // namespace

// Step sizes, line widths and the inflation of the region all divide by this number, so they have
// to use the same count. While outlines are shown, 5 coarse bands replace the usual 40.
int ipShapeBandCount()
{
    return ipGetGlobal() && ipGetShowOutlines() ? 5 : 40;
}

// Hands its argument back so that the shape functions can end with it. Call it after the segments
// and line width are set, as the box is worked out from the path.
IPVisPath* ipPathRecomputeBoxes(IPVisPath* path)
{
    if (path)
        ipPathUpdateBBox(&path->quad, path);
    return path;
}

// Grows the rectangle by the width that ipShapeLine gives a band. A length of 400 with 40 bands
// gives 400 / 40 + 2 = 12 on each side.
void ipShapeInflateForBands(OLKRect* rect, float length)
{
    if (!rect)
        return;
    float grow = length / static_cast<float>(ipShapeBandCount()) + 2;
    rectInflate(rect, grow, grow);
}

// Makes a filled circle from a single circle segment. Without a colour, a new object keeps its
// zeroed fill colour and a reused one the colour it had.
IPVisPath* ipShapeCircle(
    IPPage* page, const IPColour* colour, float cx, float cy, float r, int reuse, IPVis* object)
{
    IPVisPath* p = shapeObject(page, reuse, object);
    IPPathSegment* s = chain(page, {{IP_SEG_CIRCLE, {cx, cy, r}}});
    if (!p || !s)
        return nullptr;
    shapeCommon(p, s, IP_PAINT_FILL);
    if (colour)
        p->fillColour = *colour;
    p->lineJoin = 2;
    p->lineCap = 0;
    p->lineWidth = p->baseLineWidth = 0;
    p->minLineWidth = 0;
    return ipPathRecomputeBoxes(p);
}

IPVisPath* ipShapeRect(IPPage* page, const IPColour* colour, float top, float left, float right, float bottom,
    int reuse, IPVis* object)
{
    // The edges may come in either order: the expansions pass a left edge beyond the right one
    // when the axis runs leftwards. The growth below needs them sorted first.
    OLKRect r {top, left, bottom, right};
    rectNormalise(&r);
    IPVisPath* p = shapeObject(page, reuse, object);
    // Grown by 4 to the right and top so that neighbouring bands overlap.
    IPPathSegment* s = chain(page, {{IP_SEG_RECT, {r.left, r.bottom, r.right + 4, r.top + 4}}});
    if (!p || !s)
        return nullptr;
    shapeCommon(p, s, IP_PAINT_FILL);
    if (colour)
        p->fillColour = *colour;
    p->lineJoin = 2;
    p->lineCap = 0;
    p->lineWidth = p->baseLineWidth = 0;
    p->minLineWidth = 0;
    return ipPathRecomputeBoxes(p);
}

IPVisPath* ipShapeLine(IPPage* page, const OLKPoint* a, const OLKPoint* b, float length,
    const IPColour* colour, int reuse, IPVis* object)
{
    if (!a || !b)
        return nullptr;
    IPVis* target = object;
    if (reuse) {
        // With reuse, objects that are not paths are skipped forwards from the one given.
        while (target && target->kind != IP_VIS_PATH)
            target = ipVisGetNextInTree(target);
        if (!target) {
            // Finding no path to overwrite is the normal end of a reuse pass, so no error may
            // remain; BandPlacer::place would report it.
            olkClearError();
            return nullptr;
        }
    }
    IPVisPath* p = shapeObject(page, reuse, target);
    IPPathSegment* s = chain(page, {{IP_SEG_MOVETO, {a->x, a->y}}, {IP_SEG_LINETO, {b->x, b->y}}});
    if (!p || !s)
        return nullptr;
    shapeCommon(p, s, IP_PAINT_STROKE);
    if (colour)
        p->strokeColour = *colour;
    p->lineJoin = 2;
    p->lineCap = 0;
    // Bands lie length / count apart, so the extra 2 makes neighbours overlap. For a length of 500
    // and 40 bands the distance is 12.5 and the width 14.5.
    p->lineWidth = p->baseLineWidth = length / static_cast<float>(ipShapeBandCount()) + 2;
    p->minLineWidth = 3.0f;
    return ipPathRecomputeBoxes(p);
}

// The outline is not closed with a segment of its own. Fill and stroke share one colour, so the
// stroke widens the area by half a line width and overlaps the neighbouring band.
IPVisPath* ipShapeQuad(
    IPPage* page, const OLKPoint points[4], float length, const IPColour* colour, int reuse, IPVis* object)
{
    if (!points)
        return nullptr;
    IPVisPath* p = shapeObject(page, reuse, object);
    IPPathSegment* s = chain(page,
        {{IP_SEG_MOVETO, {points[0].x, points[0].y}}, {IP_SEG_LINETO, {points[1].x, points[1].y}},
            {IP_SEG_LINETO, {points[2].x, points[2].y}}, {IP_SEG_LINETO, {points[3].x, points[3].y}}});
    if (!p || !s)
        return nullptr;
    shapeCommon(p, s, IP_PAINT_FILL_STROKE);
    if (colour) {
        p->fillColour = *colour;
        p->strokeColour = *colour;
    }
    p->lineJoin = 0;
    p->lineCap = 0;
    p->lineWidth = p->baseLineWidth = length / static_cast<float>(ipShapeBandCount()) + 2;
    p->minLineWidth = 3.0f;
    return ipPathRecomputeBoxes(p);
}

// Cuts the region into upright bands from the start of the axis to its end. Each takes the colour
// at the edge where it begins: from x 0 to 100 with 5 bands and domain 0 to 1, the second covers
// 20 to 40 with the colour at 0.2.
int ipShadingExpandAlongX(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse)
{
    if (!shading)
        return 0;
    Axis a = axisOf(shading);
    OLKRect r = regionOf(shading, rect);
    if (axisIsPoint(a))
        return singleBand(page, shading, path, out, r, anchor, reuse);
    int n = ipShapeBandCount();
    float x = a.x0, t = a.t0;
    float dx = (a.x1 - a.x0) / static_cast<float>(n), dt = (a.t1 - a.t0) / static_cast<float>(n);
    BandPlacer placer(page, anchor, reuse);
    for (int i = n; i >= 1; i--) {
        IPColour colour;
        if (int rc = bandColour(page, shading, t, &colour))
            return rc;
        // The path itself takes the first band's colour in place of the shading.
        if (i == n)
            ipPathReplaceFill(path, page, out, &colour);
        float left, right;
        // The first band also covers what lies before the start of the axis. If the region begins
        // only after the start, it is widened to reach it, so that the band's edges stay in order.
        if (i == n) {
            if (dx > 0) {
                if (r.left > x)
                    r.left = x;
                left = r.left;
                right = x + dx;
            } else {
                if (r.right < x)
                    r.right = x;
                left = x + dx;
                right = r.right;
            }
        } else if (i == 1) {
            // The last band runs on to the region's far edge, so the part beyond the end of the
            // axis is covered too.
            left = dx > 0 ? x : r.left;
            right = dx > 0 ? r.right : x;
        } else {
            left = x;
            right = x + dx;
        }
        // When reuse runs out of objects the target stays null, and the remaining rounds place
        // nothing and report no error.
        if (int rc
            = placer.place(ipShapeRect(page, &colour, r.top, left, right, r.bottom, reuse, placer.target)))
            return rc;
        x += dx;
        t += dt;
    }
    return 0;
}

// Cuts the region into level bands from the top down, whichever way the axis points. ipShapeRect
// grows a band upwards, and each band lies before the one above it in the display list, so the
// growth goes underneath that one.
int ipShadingExpandAlongY(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse)
{
    if (!shading)
        return 0;
    Axis a = axisOf(shading);
    OLKRect r = regionOf(shading, rect);
    if (axisIsPoint(a))
        return singleBand(page, shading, path, out, r, anchor, reuse);
    int n = ipShapeBandCount();
    float y, t, dy, dt;
    // The walk starts at the higher end, with that end's parameter. For y 0 to 100, domain 0 to 1
    // and 5 bands it starts at y 100 and t 1 with steps of -20 and -0.2, so the second band covers
    // 80 to 60 at t 0.8.
    if (a.y1 >= a.y0) {
        y = a.y1;
        t = a.t1;
        dy = -(a.y1 - a.y0) / static_cast<float>(n);
        dt = -(a.t1 - a.t0) / static_cast<float>(n);
    } else {
        y = a.y0;
        t = a.t0;
        dy = (a.y1 - a.y0) / static_cast<float>(n);
        dt = (a.t1 - a.t0) / static_cast<float>(n);
    }
    BandPlacer placer(page, anchor, reuse);
    for (int i = n; i >= 1; i--) {
        IPColour colour;
        if (int rc = bandColour(page, shading, t, &colour))
            return rc;
        if (i == n)
            ipPathReplaceFill(path, page, out, &colour);
        // The outer bands reach to the region's top and bottom, which fills the parts beyond both
        // ends of the axis.
        float top = i == n ? r.top : y;
        float bottom = i == 1 ? r.bottom : y + dy;
        if (int rc
            = placer.place(ipShapeRect(page, &colour, top, r.left, r.right, bottom, reuse, placer.target)))
            return rc;
        y += dy;
        t += dt;
    }
    return 0;
}

// Finds where the line y = m * x + b leaves the rectangle, working from two opposite corners. A
// falling line is measured from top left and bottom right, a rising one from top right and bottom
// left.
void ipLineCrossRect(OLKPoint out[2], const OLKRect* rect, double m, double b)
{
    if (!out || !rect)
        return;
    // Takes the line's crossings with the two edges through a corner and keeps the one nearer to
    // it. With m 0.5, b 10 and the corner (100, 100), these are (180, 100) and (100, 60); the
    // second is 40 away instead of 80, so it is kept.
    auto at = [&](double cx, double cy) {
        double xe = m != 0 ? (cy - b) / m : cy - b;
        double ye = m * cx + b;
        if (std::fabs(xe - cx) > std::fabs(ye - cy))
            return OLKPoint {static_cast<float>(cx), static_cast<float>(ye)};
        return OLKPoint {static_cast<float>(xe), static_cast<float>(cy)};
    };
    if (m < 0) {
        out[0] = at(rect->left, rect->top);
        out[1] = at(rect->right, rect->bottom);
    } else {
        out[0] = at(rect->right, rect->top);
        out[1] = at(rect->left, rect->bottom);
    }
}

// Draws a slanted axis as thick lines across it, from the end back to the start, and closes with a
// quad that fills the start side. That makes count + 1 objects.
int ipShadingExpandAxial(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse)
{
    if (!shading)
        return 0;
    Axis a = axisOf(shading);
    float length = olkHypot(a.x1 - a.x0, a.y1 - a.y0);
    OLKRect region;
    if (rect) {
        region = *rect;
        rectNormalise(&region);
        // The caller's rectangle is widened by a band's width, so that the ends of the slanted
        // lines fall outside the area to be covered.
        ipShapeInflateForBands(&region, length);
    } else {
        region = regionOf(shading, nullptr);
    }
    if (axisIsPoint(a))
        return singleBand(page, shading, path, out, region, anchor, reuse);
    int n = ipShapeBandCount();
    double Dx = a.x1 - a.x0, Dy = a.y1 - a.y0;
    double stepX = Dx / n, stepY = Dy / n;
    // m is the slope of the axis and p that of the bands, at right angles to it. An axis from (0,
    // 0) to (300, 400) gives m 4/3 and p -0.75.
    double m = Dx != 0 ? Dy / Dx : Dy;
    double p = m != 0 ? -1 / m : -1;
    double len2 = Dx * Dx + Dy * Dy;
    double x = a.x1, y = a.y1;
    BandPlacer placer(page, anchor, reuse);
    for (int i = 0; i <= n; i++) {
        // Projects the point onto the axis to get its share of the length, then maps that to the
        // domain. On the axis (0, 0) to (300, 400) with domain 0 to 1, the point (225, 300) gives
        // 187500 / 250000 = 0.75.
        double t = ((x - a.x0) * Dx + (y - a.y0) * Dy) / len2 * (a.t1 - a.t0) + a.t0;
        IPColour colour;
        if (int rc = bandColour(page, shading, static_cast<float>(t), &colour))
            return rc;
        if (i == 0)
            ipPathReplaceFill(path, page, out, &colour);
        OLKPoint ends[2];
        // y - p * x is the intercept of the band's line through the current axis point.
        ipLineCrossRect(ends, &region, p, y - p * x);
        IPVisPath* band;
        if (i < n) {
            band = ipShapeLine(page, &ends[0], &ends[1], length, &colour, reuse, placer.target);
            if (!band && reuse)
                return 0; // nothing left to overwrite
        } else {
            // The start side: everything beyond the start in the start colour.
            float X = a.x1 > a.x0 ? region.left : region.right;
            // The corners run along the last band line and then down the region's side behind the
            // start, bottom before top, which keeps the outline from crossing itself.
            OLKPoint q[4] = {ends[0], ends[1], {X, region.bottom}, {X, region.top}};
            band = ipShapeQuad(page, q, length, &colour, reuse, placer.target);
        }
        if (int rc = placer.place(band))
            return rc;
        x -= stepX;
        y -= stepY;
    }
    return 0;
}

namespace {

// A closed rectangle path object appended to the page, filled with colour
// (stroked with it when fill is given as well), in the state's line settings.
IPVisPath* appendRectangle(IPPage* page, const OLKRect* rect, const IPGState* state, const IPColour* fill,
    const IPColour* colour)
{
    if (!page || !rect || !colour)
        return nullptr;
    OLKRect r = *rect;
    // Sorting the edges first makes the outline run from bottom left over bottom right and back
    // along the top, whatever order the caller used.
    rectNormalise(&r);
    auto* p = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
    if (!p)
        return nullptr;
    IPPathSegment* s = chain(page,
        {{IP_SEG_MOVETO, {r.left, r.bottom}}, {IP_SEG_LINETO, {r.right, r.bottom}},
            {IP_SEG_LINETO, {r.right, r.top}}, {IP_SEG_LINETO, {r.left, r.top}}, {IP_SEG_CLOSEPATH, {}}});
    if (!s)
        return nullptr;
    p->segments = s;
    if (state) {
        p->lineWidth = p->baseLineWidth = std::min(state->lineWidth, IP_PATH_MAX_LINE_WIDTH);
        p->lineJoin = state->lineJoin;
        p->lineCap = state->lineCap;
        p->miterLimit = state->miterLimit;
        p->flatness = state->flatness;
        p->strokeColour = state->stroke;
    }
    if (fill) {
        p->paintOp = IP_PAINT_FILL_STROKE;
        p->fillColour = *fill;
        p->strokeColour = *colour;
    } else {
        p->paintOp = IP_PAINT_FILL;
        p->fillColour = *colour;
    }
    // The box needs the segments, line width and paint operator, so it comes after them and before
    // the object joins the page.
    ipPathUpdateBBox(&p->quad, p);
    ipPageAppendVisObj(page, p);
    return p;
}

} // namespace

// Returns 1 when the line was replaced and 0 when the path was left as it was. After a 1 the old
// path is no longer in the display list, and the caller should go on with the object in out.
int ipPathStrokedLineToRect(IPPage* page, IPVisPath* path, IPVis** out)
{
    if (out)
        *out = nullptr;
    // Round caps are refused because a rectangle cannot show them, and a line of no width has no
    // area to fill.
    if (!page || !path || path->paintOp != IP_PAINT_STROKE || path->lineCap == 1
        || std::fabs(path->lineWidth) < OLK_FLOAT_TOLERANCE)
        return 0;
    OLKPoint a, b;
    bool horizontal = ipPathIsHorizontalLine(path) != 0;
    bool vertical = !horizontal && ipPathIsVerticalLine(path);
    if ((!horizontal && !vertical) || !ipPathGetLine(path, &a, &b))
        return 0;
    float hw = path->lineWidth / 2;
    // A projecting cap (2) lengthens the line by half its width at both ends. A level line from
    // (10, 50) to (110, 50) of width 4 becomes 8 to 112 across and 48 to 52 up; with butt caps it
    // stays 10 to 110 across.
    float cap = path->lineCap == 2 ? hw : 0;
    OLKRect r;
    if (horizontal) {
        r.left = std::min(a.x, b.x) - cap;
        r.right = std::max(a.x, b.x) + cap;
        r.top = std::max(a.y, b.y) + hw;
        r.bottom = std::min(a.y, b.y) - hw;
    } else {
        r.left = std::min(a.x, b.x) - hw;
        r.right = std::max(a.x, b.x) + hw;
        r.top = std::max(a.y, b.y) + cap;
        r.bottom = std::min(a.y, b.y) - cap;
    }
    IPGState state;
    ipvGStateInit(&state);
    IPColour colour = path->strokeColour;
    ipMatrixSetIdentity(&colour.patternMatrix);
    IPVisPath* rectPath = appendRectangle(page, &r, &state, nullptr, &colour);
    if (!rectPath)
        return 0;
    // appendRectangle puts the new object at the end of the page, so it is moved to the line's
    // place in the stacking order. The line must stay in the list until then, as it marks the
    // place.
    ipPageRemoveVis(page, rectPath);
    ipPageInsertVisAfter(page, path, rectPath);
    ipPageRemoveVis(page, path);
    if (out)
        *out = rectPath;
    return 1;
}

// ---------------------------------------------------------------------------
// Paths of a page

namespace {

// Points of the candidates in cells of 1.0 page unit, so that the points
// within 1.0 of a point lie in its cell and the eight around it.
struct PointGrid {
    struct Entry {
        OLKPoint point;
        int owner;
    };
    std::unordered_map<uint64_t, std::vector<Entry>> cells;

    // The floor keeps negative coordinates in cells of equal size: -0.5 falls in cell -1, not in
    // 0.
    static int64_t cell(float v)
    {
        // Far-off and non-finite points share the edge cells; they are
        // compared exactly afterwards.
        double c = std::floor(static_cast<double>(v));
        // Written as a negated comparison so that NaN is caught as well; converting NaN or a value
        // out of range to an integer is undefined.
        if (!(c > -1e15))
            c = -1e15;
        if (c > 1e15)
            c = 1e15;
        return static_cast<int64_t>(c);
    }
    static uint64_t key(int64_t cx, int64_t cy)
    {
        // Unsigned arithmetic, so a large product simply wraps. Two cells may end up with the same
        // key, which costs time but adds no false match, as near compares the points themselves.
        return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cy);
    }
    void add(const OLKPoint& p, int owner) { cells[key(cell(p.x), cell(p.y))].push_back(Entry {p, owner}); }
    // Calls visit once per matching point, so an owner with several points nearby is reported
    // repeatedly and the visitor has to cope with that. It must not add to the grid, as that could
    // invalidate the iteration.
    template <typename F> void near(const OLKPoint& p, F&& visit) const
    {
        int64_t cx = cell(p.x), cy = cell(p.y);
        for (int64_t dx = -1; dx <= 1; dx++) {
            for (int64_t dy = -1; dy <= 1; dy++) {
                auto it = cells.find(key(cx + dx, cy + dy));
                if (it == cells.end())
                    continue;
                for (const Entry& e : it->second) {
                    if (pointsNear(&e.point, &p, 1.0f))
                        visit(e.owner);
                }
            }
        }
    }
};

} // namespace

// Finds the paths linked to the given one directly or through others, where linked means having
// points within 1.0 of each other. The given path is not in the result. Null with a count of 0
// means none found or no memory; otherwise the array belongs to the caller.
IPVis** ipPathCollectConnected(IPPage* page, const IPVisPath* path, int* count)
{
    if (count)
        *count = 0;
    if (!page || !path)
        return nullptr;
    // One walk over the page gathers the candidates and their points; a work
    // list then follows the points outwards.
    ipGeomCountPass();
    std::vector<IPVis*> candidates;
    PointGrid grid;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        IPVisPath* p = asPathObject(v);
        if (!p || p == path || !ipPathPaints(p))
            continue;
        int n = 0;
        OLKPoint* points = ipPathGetPoints(p, &n);
        if (!points)
            continue;
        // The owner number is the position in candidates, so it must be taken before the push.
        int owner = static_cast<int>(candidates.size());
        candidates.push_back(v);
        for (int i = 0; i < n; i++)
            grid.add(points[i], owner);
        std::free(points);
    }
    std::vector<char> added(candidates.size(), 0);
    std::vector<OLKPoint> work;
    int n = 0;
    OLKPoint* own = ipPathGetPoints(path, &n);
    for (int i = 0; i < n; i++)
        work.push_back(own[i]);
    std::free(own);
    std::vector<int> found;
    while (!work.empty()) {
        OLKPoint p = work.back();
        work.pop_back();
        grid.near(p, [&](int owner) {
            // Taking in each candidate once makes the search end, even when paths form a ring.
            if (added[static_cast<size_t>(owner)])
                return;
            added[static_cast<size_t>(owner)] = 1;
            found.push_back(owner);
            int m = 0;
            OLKPoint* points
                = ipPathGetPoints(static_cast<IPVisPath*>(candidates[static_cast<size_t>(owner)]), &m);
            for (int i = 0; i < m; i++)
                work.push_back(points[i]);
            std::free(points);
        });
    }
    if (found.empty())
        return nullptr;
    // The search finds paths in no useful order. Owner numbers follow the walk over the page, so
    // sorting them restores display list order.
    std::sort(found.begin(), found.end());
    auto* out = static_cast<IPVis**>(olkcallocArray(found.size(), sizeof(IPVis*), "ipPathCollectConnected"));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < found.size(); i++)
        out[i] = candidates[static_cast<size_t>(found[i])];
    if (count)
        *count = static_cast<int>(found.size());
    return out;
}

// The buffer holds plain object pointers, and it is the address that is compared, not the content.
int ipVisArrayContains(const OLKBuffer* buffer, const IPVis* object)
{
    if (!buffer || !object)
        return 0;
    size_t n = olkBufferGetLength(buffer) / sizeof(IPVis*);
    auto* items = static_cast<IPVis* const*>(olkBufferGetData(buffer));
    for (size_t i = 0; i < n; i++) {
        if (items[i] == object)
            return 1;
    }
    return 0;
}

// Walks into groups too. An object with both fill and stroke counts once, and a null page gives 0.
int ipPageCountPaintedVis(IPPage* page)
{
    int n = 0;
    for (IPVis* v = page ? ipPageGetFirstVis(page) : nullptr; v; v = ipVisGetNextInTree(v)) {
        if (ipVisHasFill(v) || ipVisHasStroke(v))
            n++;
    }
    return n;
}
