// Drawing new path objects on a page: lines, rectangles, ellipses and
// polygons from the drawing tools, with an "add" undo step when they stay,
// and the temporary preview shape of the polygon tool.
#include "ipselect.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipbezier.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ippage.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void black(IPColour* out)
{
    ipColourReset(out);
}

// Everything one drawing call needs, gathered on the caller's stack. The points are borrowed, so
// their array must last until makePolyline returns. fill and stroke count only when hasFill or
// hasStroke is set.
struct Spec {
    const OLKPoint* points;
    int count;
    float width;
    IPColour fill;
    IPColour stroke;
    bool hasFill;
    bool hasStroke;
    int16_t paintOp;
    int temporary;
    int closed;
};

// Colours and width from the state, replaced by explicit ones; then the paint.
void choosePaint(Spec& s, const IPGState* state, const IPColour* stroke, const IPColour* fill, bool twoPoint)
{
    s.hasFill = s.hasStroke = false;
    if (state) {
        s.fill = state->fill;
        s.stroke = state->stroke;
        s.hasFill = s.hasStroke = true;
        s.width = state->lineWidth;
    }
    if (stroke) {
        s.stroke = *stroke;
        s.hasStroke = true;
    }
    if (fill) {
        s.fill = *fill;
        s.hasFill = true;
    }
    // A colour of family 0 counts as no colour, even when it was passed explicitly.
    // ipPageAddWhiteRectangle relies on this: its zeroed stroke sets hasStroke, yet strokeSet
    // stays false.
    bool fillSet = s.hasFill && s.fill.family != 0;
    bool strokeSet = s.hasStroke && s.stroke.family != 0;
    // With no usable colour the shape must still show, so a line is stroked and any other shape is
    // filled, both in the colour ipColourReset gives.
    if (!fillSet && !strokeSet) {
        if (twoPoint) {
            s.paintOp = IP_PAINT_STROKE;
            black(&s.stroke);
            s.hasStroke = true;
        } else {
            s.paintOp = IP_PAINT_EOFILL;
            black(&s.fill);
            s.hasFill = true;
        }
    } else if (fillSet && !twoPoint) {
        s.paintOp = strokeSet ? IP_PAINT_EOFILL_STROKE : IP_PAINT_EOFILL;
    } else {
        // A line given only a fill also ends here: fillSet is true and strokeSet false, but two
        // points enclose no area, so it is stroked in the reset colour.
        s.paintOp = IP_PAINT_STROKE;
        if (!strokeSet) {
            black(&s.stroke);
            s.hasStroke = true;
        }
    }
}

// The page's state starts afresh so the new path carries nothing of the content read.
void resetState(IPPage* page, float width, bool capJoin, bool record)
{
    page->gstateDepth = 0;
    ipGStateInit(&page->gstate, nullptr);
    page->extGStateCache = nullptr;
    page->extGStateCacheTop = -1;
    // A NaN, infinite or negative width becomes 1, zero is kept, and a larger width is cut to the
    // limit. The isfinite test comes first because fmin would answer a NaN with the limit.
    page->gstate.lineWidth = std::isfinite(width) && width >= 0 ? std::fmin(width, IP_PATH_MAX_LINE_WIDTH) : 1.0f;
    if (capJoin) {
        page->gstate.lineCap = 0;
        page->gstate.lineJoin = record ? 0 : 2;
    }
}

// Runs before the page is changed, because finish reads page->doc->selection for the undo step
// without testing it again.
int checkDoc(IPPage* page)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL pointer to doc");
    if (!page->doc->selection)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL pointer to selection object");
    return 0;
}

// Colours copied in, the box handed out, the step recorded or the path unlinked.
IPVisPath* finish(IPPage* page, IPVisPath* p, const Spec& s, const char* name, int record, OLKRect* bbox)
{
    if (!p)
        return nullptr;
    if (s.hasStroke)
        p->strokeColour = s.stroke;
    // An unfilled path gets a zeroed fill, whose family 0 is what choosePaint reads as no colour.
    if (s.hasFill)
        p->fillColour = s.fill;
    else
        std::memset(&p->fillColour, 0, sizeof p->fillColour);
    p->opacity = 1.0f;
    ipPathUpdateBBox(&p->quad, p);
    if (bbox)
        *bbox = p->bbox;
    if (!s.temporary) {
        // A shape that stays carries a graphics-state dictionary of known
        // values, so nothing the page's content set around it reaches it.
        if (record) {
            if (ipVisSetDefaultExtGState(page->doc, p)) {
                ipPageRemoveVis(page, p);
                return nullptr;
            }
        }
        if (record && name) {
            // If the undo step cannot be saved, the path is taken off the page again, so no shape
            // is left that undo does not know about.
            if (int rc = ipSelectUndoSaveAdd(page, page->doc->selection, p, name)) {
                (void)rc;
                ipPageRemoveVis(page, p);
                return nullptr;
            }
        } else if (!record) {
            // An unrecorded shape goes back to the caller unlinked, to be placed with
            // ipPageInsertVisAfter or ipPageAppendVisObj. Removal leaves the old links standing,
            // so they are cleared here.
            ipPageRemoveVis(page, p);
            p->next = p->prev = nullptr;
        }
    }
    ipPageSetEdited(page);
    return p;
}

// The shared route of lines, rectangles, polygons and previews. The reset has to come before the
// path is built: width, cap and join are not arguments of ipPathCreateFromPoints and reach it only
// through the page's state.
IPVisPath* makePolyline(IPPage* page, Spec& s, const char* name, int record, OLKRect* bbox, bool capJoin)
{
    if (checkDoc(page))
        return nullptr;
    resetState(page, s.width, capJoin, record != 0);
    IPVisPath* p
        = ipPathCreateFromPoints(page, s.temporary, s.points, s.count, s.paintOp, s.closed);
    return finish(page, p, s, name, record, bbox);
}

// With equal y, x values of 10.0 and 10.0004 count as one point and ipPageAddLine draws nothing;
// 10.0 and 10.001 are far enough apart.
bool coincide(const OLKPoint* a, const OLKPoint* b)
{
    return std::fabs(a->x - b->x) <= 0.0005f && std::fabs(a->y - b->y) <= 0.0005f;
}

// The negated comparison makes a NaN side count as empty too. A flipped rectangle passes, since
// left 50 and right 10 still give a side of 40.
bool emptyRect(const OLKRect& r)
{
    return !(std::fabs(r.right - r.left) > 0) || !(std::fabs(r.top - r.bottom) > 0);
}

} // namespace

IPVisPath* ipPageAddLine(IPPage* page, const OLKPoint* p1, const OLKPoint* p2, const IPGState* state, int record,
    const IPColour* stroke, const IPColour* fill, float width)
{
    if (!page || !p1 || !p2 || coincide(p1, p2))
        return nullptr;
    const OLKPoint pts[2] = {*p1, *p2};
    Spec s {};
    s.points = pts;
    s.count = 2;
    s.width = width;
    choosePaint(s, state, stroke, fill, true);
    // The width argument belongs to the explicit stroke. With a state of width 3, a stroke colour
    // and width 5 give 5; without the stroke colour the 3 stays and the argument is ignored.
    if (!state || stroke)
        s.width = width;
    s.paintOp = IP_PAINT_STROKE;
    // The line's direction is read back from its two points (a path's matrix
    // is drawn on top of its page-space segments here, so it stays the identity).
    return makePolyline(page, s, "add line", record, nullptr, true);
}

IPVisPath* ipPageAddRectangle(IPPage* page, const OLKRect* rect, const IPGState* state, const char* name,
    int record, const IPColour* stroke, const IPColour* fill, float width)
{
    if (!page || !rect || emptyRect(*rect))
        return nullptr;
    // The fifth point repeats the first to bring the outline back to its start. The corners are
    // taken as given, without normalising.
    const OLKPoint pts[5]
        = {{rect->left, rect->bottom}, {rect->left, rect->top}, {rect->right, rect->top}, {rect->right, rect->bottom},
            {rect->left, rect->bottom}};
    Spec s {};
    s.points = pts;
    s.count = 5;
    s.width = width;
    s.closed = 1;
    choosePaint(s, state, stroke, fill, false);
    if (!state || stroke)
        s.width = width;
    return makePolyline(page, s, name, record, nullptr, true);
}

IPVisPath* ipPageAddEllipse(IPPage* page, const OLKRect* rect, const IPGState* state, int record,
    const IPColour* stroke, const IPColour* fill, float width)
{
    if (!page || !rect || emptyRect(*rect))
        return nullptr;
    // The ellipse is built from curves and bypasses makePolyline, so it has to make this check
    // itself.
    if (checkDoc(page))
        return nullptr;
    OLKRect r = *rect;
    rectNormalise(&r);
    float L = r.left, B = r.bottom, R = r.right, T = r.top;
    // For a rectangle from x 0 to 180, cx is 90 and kx is 50, so the first curve leaves (90, T)
    // towards (140, T). The ratio 1/1.8, about 0.556, is close to the usual 0.5523 for a quarter
    // circle.
    float cx = (L + R) / 2, cy = (B + T) / 2;
    // Control points on the tangents, half-axis / 1.8 from the on-curve points.
    float kx = (R - cx) / 1.8f, ky = (T - cy) / 1.8f;
    IPBezCurve q[4] {};
    q[0].P0 = {cx, T};
    q[0].P1 = {cx + kx, T};
    q[0].P2 = {R, cy + ky};
    q[0].P3 = {R, cy};
    q[1].P0 = {R, cy};
    q[1].P1 = {R, cy - ky};
    q[1].P2 = {cx + kx, B};
    q[1].P3 = {cx, B};
    q[2].P0 = {cx, B};
    q[2].P1 = {cx - kx, B};
    q[2].P2 = {L, cy - ky};
    q[2].P3 = {L, cy};
    q[3].P0 = {L, cy};
    q[3].P1 = {L, cy + ky};
    q[3].P2 = {cx - kx, T};
    q[3].P3 = {cx, T};
    // The quarters run top, right, bottom, left, each starting where the one before ended. The
    // last next stays null from the initialiser and ends the chain.
    for (int i = 0; i < 3; i++)
        q[i].next = &q[i + 1];
    Spec s {};
    s.width = width;
    s.closed = 1;
    choosePaint(s, state, stroke, fill, false);
    if (!state || stroke)
        s.width = width;
    resetState(page, s.width, false, record != 0);
    page->gstate.lineJoin = 0;
    IPVisPath* p = ipPathCreateFromBezCurves(page, q, s.paintOp);
    return finish(page, p, s, "add ellipse", record, nullptr);
}

void ipPageDropPreview(IPPage* page, IPVis* preview)
{
    if (!preview)
        return;
    // A preview still in the page's list must come out before the free below, or its neighbours
    // would point at freed memory.
    if (page && (preview->prev || page->lastVis == preview)) {
        ipPageRemoveVis(page, preview);
        ipPageUpdateLastVisObj(page);
    }
    if (page && page->previewVis == preview)
        page->previewVis = nullptr;
    std::free(preview);
}

IPVisPath* ipPageAddPolygon(IPPage* page, const OLKPoint* points, int count, OLKRect* bbox, IPVis* oldPreview,
    const IPGState* state, int record, const IPColour* stroke, const IPColour* fill, float width, int closed)
{
    // The old preview is freed before the arguments are checked, so the caller must not use it
    // again even when this call returns null.
    ipPageDropPreview(page, oldPreview);
    if (!page || !points || count < 2)
        return nullptr;
    Spec s {};
    s.points = points;
    s.count = count;
    s.width = width;
    s.closed = closed ? 1 : 0;
    choosePaint(s, state, stroke, fill, count == 2);
    if (!state || stroke)
        s.width = width;
    return makePolyline(page, s, "add polygon", record, bbox, true);
}

IPVisPath* ipPagePreviewPolygon(
    IPPage* page, const OLKPoint* points, int count, OLKRect* bbox, IPVis* oldPreview, const IPGState* state)
{
    ipPageDropPreview(page, oldPreview);
    if (!page || !points || count < 2) {
        OLK_SET_ERROR(OLK_E_INVALID_DATA, "NULL pointer to vis");
        return nullptr;
    }
    Spec s {};
    s.points = points;
    s.count = count;
    s.width = 1;
    s.closed = 1;
    s.temporary = 1;
    choosePaint(s, state, nullptr, nullptr, count == 2);
    // With temporary set, finish neither records nor unlinks the path; putting it into the page's
    // list is left to the append below.
    IPVisPath* p = makePolyline(page, s, nullptr, 0, bbox, true);
    if (!p) {
        OLK_ERROR_OR(OLK_E_INVALID_DATA, "NULL pointer to vis");
        return nullptr;
    }
    // A heap object in the page's list, drawn until the next preview or the
    // shape itself replaces it (ipPageDropPreview takes it out).
    ipPageAppendVisObj(page, p);
    page->previewVis = p;
    return p;
}

IPVisPath* ipPageAddLineAfter(IPPage* page, IPVis* after, const OLKPoint* p1, const OLKPoint* p2,
    const IPColour* stroke, const IPColour* fill)
{
    // Record 0 brings the line back unlinked. Without an object to follow it stays that way, and
    // the caller has to place it.
    IPVisPath* p = ipPageAddLine(page, p1, p2, nullptr, 0, stroke, fill, 1.0f);
    if (p && after)
        ipPageInsertVisAfter(page, after, p);
    return p;
}

int ipPageAddWhiteRectangle(IPPage* page, const OLKRect* rect)
{
    IPColour white;
    ipColourReset(&white);
    white.components[0] = 1.0f;
    IPColour none;
    std::memset(&none, 0, sizeof none);
    IPVisPath* p = ipPageAddRectangle(page, rect, nullptr, nullptr, 0, &none, &white, 0);
    if (!p)
        return olkGetError();
    ipPageAppendVisObj(page, p);
    return 0;
}
