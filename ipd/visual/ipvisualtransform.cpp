// Applying an affine matrix to page objects, and the two stacking steps.
#include "ipselect.h"

#include "global/core/diag.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ippage.h"
#include "ippattern.h"
#include "ipsettings.h"
#include "ipvisual.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Atomic because the handler may be set on one thread while another is transforming paths; the
// release store pairs with the acquire load in transformPath.
std::atomic<IPGuideMovedProc> g_guideMoved {nullptr};

// The smallest |det| a transform may have: undo applies the inverse, and a
// zero scale turns text sizes into NaN.
constexpr double kMinDeterminant = 4.9e-7;

bool invertible(const IPMatrix* m)
{
    // Computed in double, since the float products could cancel badly. A scale of 0.001 both ways
    // gives 1e-6 and passes; 0.0005 both ways gives 2.5e-7 and is refused. The finite checks also
    // turn away NaN, which compares false with everything.
    double det = double(m->a) * m->d - double(m->b) * m->c;
    return std::isfinite(det) && std::fabs(det) >= kMinDeterminant && std::isfinite(m->e) && std::isfinite(m->f);
}

// M after A: apply a first, then m.
IPMatrix after(const IPMatrix& a, const IPMatrix* m)
{
    IPMatrix out;
    ipMatrixMultiply(&out, &a, m);
    return out;
}

void mapPoint(const IPMatrix* m, float* xy)
{
    // Both inputs are read before either is written, because the second line still needs the old
    // x.
    float x = xy[0], y = xy[1];
    xy[0] = m->a * x + m->c * y + m->e;
    xy[1] = m->b * x + m->d * y + m->f;
}

// The points a segment of the kind carries (-1 for a kind no transform knows).
int pointsOf(int kind)
{
    // The circle carries its centre as a point; its radius is a third number that is not mapped as
    // a point, so callers treat that kind separately.
    switch (kind) {
    case IP_SEG_CURVETO: return 3;
    case IP_SEG_MOVETO:
    case IP_SEG_LINETO:
    case IP_SEG_CIRCLE: return 1;
    case IP_SEG_RECT:
    case IP_SEG_CURVE_V:
    case IP_SEG_CURVE_Y: return 2;
    case IP_SEG_CLOSEPATH: return 0;
    default: return -1;
    }
}

// A rectangle segment holds two corners of an axis-aligned box; once turned
// it is no longer one, so it becomes a closed four-sided subpath first.
int rectToSubpath(IPPage* page, IPVisPath* path, IPPathSegment* seg, IPPathSegment* prev)
{
    // Corners (0,0) and (10,5) become a move to (0,0), lines to (10,0), (10,5) and (0,5), then a
    // close. The points are still untransformed; transformPath maps them afterwards.
    float x0 = seg->data[0], y0 = seg->data[1], x1 = seg->data[2], y1 = seg->data[3];
    const float pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    IPPathSegment* first = nullptr;
    IPPathSegment* tail = nullptr;
    for (int i = 0; i < 5; i++) {
        IPPathSegment* s = i < 4 ? ipPathNewSegment(page, i == 0 ? IP_SEG_MOVETO : IP_SEG_LINETO, pts[i], 2)
                                 : ipPathNewSegment(page, IP_SEG_CLOSEPATH, nullptr, 0);
        // The chain is not linked into the path until it is complete, so running out of memory
        // here leaves the rectangle in place.
        if (!s)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (tail)
            tail->next = s;
        else
            first = s;
        tail = s;
    }
    // The new segments take over the rectangle's successor, and its predecessor or the path's head
    // now leads to them. The old segment is merely unlinked.
    tail->next = seg->next;
    if (prev)
        prev->next = first;
    else
        path->segments = first;
    return 0;
}

int transformText(IPPage* page, IPVisText* t, float lineWidthScale, const IPMatrix* m)
{
    t->textMatrix = after(t->textMatrix, m);
    float sx = 1, sy = 1;
    ipMatrixGetScale(m, &sx, &sy);
    // Guards the division below. The vertical scale goes into the font size and the rest into the
    // horizontal scaling: a stretch of 2 across and 1 up turns a horizScale of 100 into 200 and
    // leaves the size alone.
    if (sy > 0) {
        t->horizScale = static_cast<int32_t>(std::lround(t->horizScale * double(sx) / sy));
        t->fontSize *= sy;
        t->nominalSize = t->nominalSize != 0 ? t->nominalSize * sy : 0;
    }
    // The quad is mapped first and the box derived from it. Mapping the box itself would give too
    // large a result after a rotation.
    ipQuadTransform(&t->quad, m, &t->quad);
    ipQuadGetBBox(&t->bbox, &t->quad);
    ipQuadTransform(&t->layoutQuad, m, &t->layoutQuad);
    if (t->chars) {
        CharRecord* r = t->chars->records();
        for (int i = 0; i < t->chars->count; i++) {
            // Each record starts with two points as four floats, which are copied out, mapped and
            // copied back.
            float p[4];
            std::memcpy(p, r[i].data, sizeof p);
            // Marker characters keep their placeholder points.
            if (p[0] == 99 && p[1] == 98 && p[2] == 97 && p[3] == 96)
                continue;
            mapPoint(m, p);
            mapPoint(m, p + 2);
            std::memcpy(r[i].data, p, sizeof p);
        }
    }
    t->strokeWidth *= lineWidthScale;
    ipPageSetEdited(page);
    return 0;
}

bool insideForm(IPVis* vis)
{
    // The limit ends the walk should a damaged tree make the parent links run in a circle.
    int depth = 0;
    for (IPVis* g = ipVisGetParent(vis); g && depth < 4096; g = ipVisGetParent(g), depth++) {
        if (g->kind == IP_VIS_GROUP && static_cast<IPVisGroup*>(g)->recordCode == IP_VIS_FORM_START)
            return true;
    }
    return false;
}

int transformPath(IPPage* page, IPVisPath* p, float lineWidthScale, const IPMatrix* m)
{
    // Every code is checked before a point moves, so a bad one leaves the path whole.
    int walked = 0;
    for (IPPathSegment* s = p->segments; s && walked < IP_PATH_WALK_LIMIT; s = s->next, walked++) {
        int n = pointsOf(IP_SEG_KIND(s->header));
        // Two words per point, so a curve needs six; the circle needs three for its centre and
        // radius. A shorter segment would make the mapping below read past its data.
        if (n < 0 || IP_SEG_WORDS(s->header) < (IP_SEG_KIND(s->header) == IP_SEG_CIRCLE ? 3 : 2 * n))
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Invalid path op");
    }
    // Scaling and moving keep a rectangle upright, so its two corners suffice. Any rotation or
    // skew beyond rounding noise puts a value in b or c, and the rectangle must be opened up
    // first.
    bool rotates = std::fabs(m->b) > 1e-6f || std::fabs(m->c) > 1e-6f;
    IPPathSegment* prev = nullptr;
    for (IPPathSegment* s = p->segments; s; prev = s, s = s->next) {
        int kind = IP_SEG_KIND(s->header);
        if (kind == IP_SEG_RECT && rotates) {
            if (int rc = rectToSubpath(page, p, s, prev))
                return rc;
            // Steps back to the first segment of the replacement, so that this pass maps it and
            // the loop goes on through the other four. Continuing from the old segment would skip
            // them.
            s = prev ? prev->next : p->segments;
            kind = IP_SEG_KIND(s->header);
        }
        if (kind == IP_SEG_CIRCLE) {
            float sx = 1, sy = 1;
            ipMatrixGetScale(m, &sx, &sy);
            mapPoint(m, s->data);
            // A circle stays a circle, so an uneven scale is averaged to keep the area right: 4
            // across and 1 up doubles the radius.
            s->data[2] *= std::sqrt(std::fabs(sx * sy));
            continue;
        }
        for (int i = 0; i < pointsOf(kind); i++)
            mapPoint(m, s->data + 2 * i);
    }
    // The width follows the scale only when the setting asks for it; otherwise a scaled path keeps
    // its line weight.
    if (ipGetScaleLineWidth())
        p->lineWidth *= std::fabs(lineWidthScale);
    // Segments of a read path are in page space and its matrix is drawn on
    // top of them, so only a shading (drawn through its matrix) takes M there.
    if (p->paintOp == IP_PAINT_SHADING)
        p->matrix = after(p->matrix, m);
    if (p->guideFlags && p->guide) {
        // Called when the points have already moved but before the box is recomputed.
        if (IPGuideMovedProc moved = g_guideMoved.load(std::memory_order_acquire))
            moved(page, p);
    }
    // Has to follow the mapping of all segments, and precede the lines below that hand the box on
    // to the parent.
    ipPathUpdateBBox(&p->quad, p);
    IPVis* parent = ipVisIsClipPath(p) ? ipVisGetParent(p) : nullptr;
    // Clip and shading groups take their extent from the shape that bounds them, so their boxes
    // must not lag behind it.
    if (parent && (ipVisIsClipGroup(parent) || ipVisIsShadeGroup(parent))) {
        parent->quad = p->quad;
        parent->bbox = p->bbox;
    }
    // Tiling cells follow the shape they fill. Inside a placed form the
    // pattern lives in the form's space, which moves with the form itself.
    int rc = 0;
    if (p->fillColour.family == IP_COLOUR_PATTERN && p->fillColour.patternDict && !insideForm(p))
        rc = ipPatternTransformMatrix(&p->fillColour, m);
    // The points have moved even if the pattern could not follow, so the page is marked in both
    // cases and the error is reported afterwards.
    ipPageSetEdited(page);
    return rc;
}

int transformImage(IPPage* page, IPVisImage* image, const IPMatrix* m)
{
    // An image may be split into a chain of pieces, each with a matrix of its own; all must move
    // together or the picture falls apart.
    for (IPVisImage* piece = image; piece; piece = piece->nextPiece) {
        IPMatrix& im = piece->info.matrix;
        im = after(im, m);
        const float unit[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        OLKPoint* corners[4] = {&piece->quad.ll, &piece->quad.ul, &piece->quad.ur, &piece->quad.lr};
        // The corners are derived anew from the unit square an image occupies, in the order of the
        // pointers above. Quad and matrix thus agree, and rounding does not build up over repeated
        // moves.
        for (int i = 0; i < 4; i++)
            ipMatrixTransformXY(&im, unit[i][0], unit[i][1], &corners[i]->x, &corners[i]->y);
        ipQuadGetBBox(&piece->bbox, &piece->quad);
    }
    ipPageSetEdited(page);
    return 0;
}

} // namespace

void ipVisSetGuideMovedHandler(IPGuideMovedProc handler)
{
    g_guideMoved.store(handler, std::memory_order_release);
}

int ipVisObjTransform(IPPage* page, IPVis* vis, float lineWidthScale, const IPMatrix* m)
{
    if (!vis || !m)
        return 0;
    // Checked before anything is changed, so a refused matrix leaves the object as it was. A null
    // object or matrix is no error and does nothing.
    if (!invertible(m))
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    switch (vis->kind) {
    case IP_VIS_TEXT: return transformText(page, static_cast<IPVisText*>(vis), lineWidthScale, m);
    case IP_VIS_PATH: return transformPath(page, static_cast<IPVisPath*>(vis), lineWidthScale, m);
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return transformImage(page, static_cast<IPVisImage*>(vis), m);
    case IP_VIS_GROUP: return ipGroupTransform(page, vis, lineWidthScale, m);
    default: return 0;
    }
}

int ipVisListTransform(IPPage* page, IPVis* first, IPVis* stop, const IPMatrix* m, float lineWidthScale)
{
    int first_failure = 0;
    // One failing object does not stop the rest from moving; the first error is kept for the
    // caller. ipGroupTransform differs: it stops at the first child that fails.
    for (IPVis* v = first; v && v != stop; v = v->next) {
        int rc = ipVisObjTransform(page, v, lineWidthScale, m);
        if (rc && !first_failure)
            first_failure = rc;
    }
    return first_failure;
}

int ipGroupTransform(IPPage* page, IPVis* group, float lineWidthScale, const IPMatrix* m)
{
    if (!group || group->kind != IP_VIS_GROUP || !m)
        return 0;
    // Repeated here because the function can be called directly, and the group's own matrix
    // changes before any child gets its turn to check.
    if (!invertible(m))
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    auto* g = static_cast<IPVisGroup*>(group);
    g->matrix = after(g->matrix, m);
    if (g->recordCode == IP_VIS_FORM_START) {
        auto* f = static_cast<IPVisForm*>(g);
        // A placed form holds a second matrix, which has to receive the same change to stay in
        // step with the group's.
        f->formMatrix = after(f->formMatrix, m);
    }
    if (g->groupKind == IP_GROUP_SIGNATURE) {
        g->signatureMatrix = *m;
        // The translation is dropped, so just the scaling and rotation of this transform are kept.
        g->signatureMatrix.e = g->signatureMatrix.f = 0;
    }
    int rc = 0;
    for (IPVis* c = g->firstChild; c; c = c->next) {
        rc = ipVisObjTransform(page, c, lineWidthScale, m);
        if (rc)
            break;
    }
    // A galley's box is not the bounds of its characters: the text layer
    // moves the box, its lines and base quad by the same matrix.
    const IPVisTextHooks* hooks = g->groupKind == IP_GROUP_TEXT ? ipVisGetTextHooks() : nullptr;
    if (hooks && hooks->galleyApplyMatrix) {
        if (int hrc = hooks->galleyApplyMatrix(group, m); hrc && !rc)
            rc = hrc;
    } else {
        // Runs even after a child failed, so the group's quad fits wherever its children now are.
        ipGroupComputeQuad(group, 1);
    }
    ipPageSetEdited(page);
    return rc;
}

int ipPathSetLinePoints(IPPage* page, IPVis* path, const OLKPoint* start, const OLKPoint* end)
{
    if (!path || path->kind != IP_VIS_PATH || !start || !end)
        return 0;
    auto* p = static_cast<IPVisPath*>(path);
    IPPathSegment* a = p->segments;
    IPPathSegment* b = a ? a->next : nullptr;
    // Accepts exactly one move followed by one line. Any other path is left unchanged and still
    // gives 0, so the return value does not tell whether the points were set.
    if (!a || !b || b->next || IP_SEG_KIND(a->header) != IP_SEG_MOVETO || IP_SEG_KIND(b->header) != IP_SEG_LINETO
        || IP_SEG_WORDS(a->header) < 2 || IP_SEG_WORDS(b->header) < 2)
        return 0;
    a->data[0] = start->x;
    a->data[1] = start->y;
    b->data[0] = end->x;
    b->data[1] = end->y;
    ipPathUpdateBBox(&p->quad, p);
    ipPageSetEdited(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Stacking

namespace {

bool stackable(const IPVis* v)
{
    // Clip groups pass before the selectable test, so they count as a step whatever that test
    // says. Guides and paths that paint nothing are passed over, since moving past them would
    // change nothing visible.
    if (ipVisIsClipGroup(v))
        return true;
    if (!ipVisIsSelectable(v) || ipVisIsGuide(v))
        return false;
    return !(v->kind == IP_VIS_PATH && static_cast<const IPVisPath*>(v)->paintOp == IP_PAINT_NONE);
}

// A clipping path moves with its Clip group.
IPVis* actingObject(IPVis* vis)
{
    if (ipVisIsClipPath(vis)) {
        IPVis* parent = ipVisGetParent(vis);
        if (parent && ipVisIsClipGroup(parent))
            return parent;
    }
    return vis;
}

int restack(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area, bool forward)
{
    if (!vis || !page)
        return 0;
    vis = actingObject(vis);
    // Collected before the move, for the caller to know which part of the page is affected.
    if (area)
        rectUnion(area, area, &vis->bbox);
    IPVis* p = forward ? ipVisGetNextStackable(vis) : ipVisGetPrevStackable(vis);
    // Already at the end of its stack: success, and no undo step is recorded.
    if (!p)
        return 0;
    // Recorded while the object is still linked, because its present neighbours are what undo
    // needs. If recording fails, nothing has moved yet.
    if (int rc = ipSelectUndoSaveRemove(sel, vis, page, forward ? "bring forward" : "send backward", 1))
        return rc;
    ipPageRemoveVis(page, vis);
    // A removed object keeps its links for undo; its new place sets them anew.
    vis->next = nullptr;
    if (forward)
        ipPageInsertVisAfter(page, p, vis);
    else
        ipPageInsertVisBefore(page, vis, p);
    ipPageSetEdited(page);
    // The neighbours passed here are the new ones, so this has to come after the insertion.
    return ipSelectUndoSavePaste(sel, page, vis->prev, vis->next);
}

} // namespace

IPVis* ipVisGetNextStackable(IPVis* vis)
{
    if (!vis)
        return nullptr;
    for (IPVis* v = vis->next; v; v = v->next) {
        if (stackable(v))
            return v;
    }
    // With no stackable sibling above, the parent is returned. restack then inserts the object
    // after it, so the last member of a group steps out of the group.
    return ipVisGetParent(vis);
}

IPVis* ipVisGetPrevStackable(IPVis* vis)
{
    if (!vis)
        return nullptr;
    for (IPVis* v = ipVisGetPrevSibling(vis); v; v = ipVisGetPrevSibling(v)) {
        // The clipping path stands first in its Clip group, so reaching it means there is nothing
        // further back inside. The group itself is returned, and the object goes in front of it in
        // the list, leaving the clip.
        if (ipVisIsClipPath(v))
            return actingObject(v);
        if (stackable(v))
            return v;
    }
    // Unlike the forward search this does not fall back to the parent, so the first object of
    // another kind of group stays where it is.
    return nullptr;
}

int ipSelectBringForward(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area)
{
    return restack(sel, page, vis, area, true);
}

int ipSelectSendBackward(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area)
{
    return restack(sel, page, vis, area, false);
}
