// Painting the page's current path into a path object of the display list,
// as the path-painting operators and the guides do.
#include "ipfpath.h"

#include "ipbezier.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>

namespace {

// A moveto or lineto with its point.
bool carriesPoint(const IPPathSegment* s)
{
    return IP_SEG_WORDS(s->header) >= 2;
}

// Whether a matrix turns or skews and, with its rotation taken out, scales x
// and y unequally (by more than 1 at the point (1, 1)).
bool matrixIsAnisotropic(const IPMatrix* m)
{
    if (std::fabs(m->b) < OLK_FLOAT_TOLERANCE && std::fabs(m->c) < OLK_FLOAT_TOLERANCE)
        return false;
    if (ipMatrixIsIdentity(m))
        return false;
    double angle = ipMatrixGetAngle(m);
    IPMatrix unturn, plain;
    OLKPoint origin {0, 0};
    ipMatrixMakeRotation(&unturn, -angle, &origin);
    ipMatrixMultiply(&plain, m, &unturn);
    double x = plain.a + plain.c, y = plain.b + plain.d;
    return std::fabs(x - y) > 1.0;
}

// A thin butt-capped line stroked under a matrix that scales unequally is
// drawn as the filled rectangle it covers; the state's colours are swapped so
// that the object takes the stroke colour as its fill (swapped back later).
bool strokeToRect(IPPage* page, IPVisPath* path)
{
    IPGState* state = &page->gstate;
    if (path->paintOp != IP_PAINT_STROKE || state->lineWidth == 0 || state->lineCap != 0)
        return false;
    if (!matrixIsAnisotropic(&state->ctm))
        return false;
    const IPPathSegment* m = path->segments;
    const IPPathSegment* l = m ? m->next : nullptr;
    if (!m || !l || l->next || IP_SEG_KIND(m->header) != IP_SEG_MOVETO || IP_SEG_KIND(l->header) != IP_SEG_LINETO
        || !carriesPoint(m) || !carriesPoint(l))
        return false;
    IPMatrix inverse;
    if (calcInverseMatrix(&inverse, &state->ctm)) {
        olkClearError();
        return false;
    }
    OLKPoint p1, p2;
    OLKPoint a {m->data[0], m->data[1]}, b {l->data[0], l->data[1]};
    ipPointTransform(&p1, &inverse, &a);
    ipPointTransform(&p2, &inverse, &b);
    // The width is kept in page units (scaled by the CTM it was set or
    // carried under); the rectangle is built in user space.
    float applied = state->lineWidthScale > 0 ? state->lineWidthScale : 1.0f;
    float hw = state->lineWidth / applied / 2;
    OLKPoint pts[5];
    bool sameX = std::fabs(p1.x - p2.x) < OLK_FLOAT_TOLERANCE,
         sameY = std::fabs(p1.y - p2.y) < OLK_FLOAT_TOLERANCE;
    if (sameX && !sameY) {
        pts[0] = {p1.x - hw, p1.y};
        pts[1] = {p1.x + hw, p1.y};
        pts[2] = {p2.x + hw, p2.y};
        pts[3] = {p2.x - hw, p2.y};
    } else if (sameY && !sameX) {
        pts[0] = {p1.x, p1.y - hw};
        pts[1] = {p1.x, p1.y + hw};
        pts[2] = {p2.x, p2.y + hw};
        pts[3] = {p2.x, p2.y - hw};
    } else {
        return false;
    }
    pts[4] = pts[0];
    for (OLKPoint& p : pts)
        ipPointTransform(&p, &state->ctm, &p);
    if (ipPathSetFromPoints(page, pts, 5, 0))
        return false;
    path->segments = page->pathHolder->next;
    path->paintOp = IP_PAINT_EOFILL;
    IPColour t = state->fill;
    state->fill = state->stroke;
    state->stroke = t;
    return true;
}

// The drawing width under a CTM that turns or skews other than by quarter turns.
void computeLineWidth(const IPGState* state, IPVisPath* path)
{
    const IPMatrix& m = state->ctm;
    float w = state->lineWidth;
    path->lineWidth = w;
    bool plain = std::fabs(m.b) < OLK_FLOAT_TOLERANCE && std::fabs(m.c) < OLK_FLOAT_TOLERANCE;
    bool quarter = std::fabs(m.a) < OLK_FLOAT_TOLERANCE && std::fabs(m.d) < OLK_FLOAT_TOLERANCE;
    if (plain || quarter)
        return;
    double x = m.a + m.c, y = m.b + m.d;
    // The CTM's scale, less what w already applied to the width (a width set
    // under this CTM is not scaled by it twice).
    double applied = state->lineWidthScale > 0 ? state->lineWidthScale : 1.0;
    double s = std::sqrt(x * x + y * y) / std::sqrt(2.0) / applied;
    if (std::isfinite(s) && std::fabs(s - 1) >= OLK_FLOAT_TOLERANCE)
        path->baseLineWidth = path->lineWidth = static_cast<float>(w * s);
}

} // namespace

int ipVisTakeParseState(IPPage* page, IPVis* vis, int* redact)
{
    if (redact)
        *redact = 0;
    if (!page || !vis)
        return 0;
    if (int rc = ipVisSetExtGStates(page, vis))
        return rc;
    int lock = 0, redaction = 0;
    IPObj* tag = ipParseContextFindTag(page->parseContext, &lock, &redaction);
    if (lock)
        vis->locked = 1;
    if (tag)
        vis->mcTag = *tag;
    else
        ipObjSetNull(&vis->mcTag);
    if (redact)
        *redact = redaction;
    return 0;
}

int ipPathPaint(IPPage* page, int detached, int code, IPVisPath** out)
{
    if (out)
        *out = nullptr;
    if (!page || !page->pathHolder)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No page for the path");
    IPGState* state = &page->gstate;
    IPParseContext* ctx = page->parseContext;
    auto* path = static_cast<IPVisPath*>(
        ipVisCreate(detached ? nullptr : page->arena, IP_VIS_PATH, ipParseContextGetOC(ctx)));
    if (!path)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Path object");
    path->segments = page->pathHolder->next;
    path->paintOp = static_cast<int16_t>(code);
    path->baseLineWidth = state->lineWidth;
    bool replaced = strokeToRect(page, path);
    if (!detached) {
        int redact = 0;
        if (int rc = ipVisTakeParseState(page, path, &redact))
            return rc;
        if (redact) {
            path->redactMark = 1;
            page->redactionCount++;
        }
    }
    path->fillColour = state->fill;
    path->strokeColour = state->stroke;
    path->flatness = state->flatness;
    path->lineJoin = state->lineJoin;
    path->lineCap = state->lineCap;
    path->miterLimit = state->miterLimit;
    path->minLineWidth = 0;
    if (state->fill.family == IP_COLOUR_NONE) {
        path->fillColour.family = path->strokeColour.family;
        path->fillColour.count = path->strokeColour.count;
    }
    if (state->stroke.family == IP_COLOUR_NONE) {
        path->strokeColour.family = path->fillColour.family;
        path->strokeColour.count = path->fillColour.count;
    }
    if (replaced) {
        IPColour t = state->fill;
        state->fill = state->stroke;
        state->stroke = t;
    }
    computeLineWidth(state, path);
    if (path->lineWidth > IP_PATH_MAX_LINE_WIDTH)
        path->lineWidth = path->baseLineWidth = IP_PATH_MAX_LINE_WIDTH;
    if (state->dashArray) {
        path->dashPhase = state->dashPhase;
        path->dashArray = state->dashArray;
    }
    ipPathUpdateBBox(&path->quad, path);
    path->paintCTM = state->ctm;
    path->matrix = state->ctm;
    const IPMatrix& m = state->ctm;
    bool zero = std::fabs(m.a) < OLK_FLOAT_TOLERANCE && std::fabs(m.b) < OLK_FLOAT_TOLERANCE
        && std::fabs(m.c) < OLK_FLOAT_TOLERANCE && std::fabs(m.d) < OLK_FLOAT_TOLERANCE
        && std::fabs(m.e) < OLK_FLOAT_TOLERANCE && std::fabs(m.f) < OLK_FLOAT_TOLERANCE;
    if (!zero)
        ipMatrixSetIdentity(&path->matrix);
    if (path->paintOp == IP_PAINT_NONE && state->pendingClip) {
        path->paintOp = IP_PAINT_CLIP;
        state->pendingClip = 0;
    }
    if (path->paintOp == IP_PAINT_CLIP || path->paintOp == IP_PAINT_EOCLIP) {
        const OLKRect& r = path->bbox;
        // A path without area in both directions (no points, or one point)
        // is put off: the next n takes the clip over.
        if (std::fabs(r.bottom - r.top) < OLK_FLOAT_TOLERANCE
            && std::fabs(r.left - r.right) < OLK_FLOAT_TOLERANCE) {
            state->pendingClip = 1;
            if (detached)
                std::free(path);
            return 0;
        }
        state->clip = path;
    }
    ipPageResetPath(page);
    if (!detached)
        ipPageAppendVisObj(page, path);
    if (out)
        *out = path;
    return 0;
}

IPVisPath* ipPathCreateFromPoints(
    IPPage* page, int detached, const OLKPoint* points, int count, int code, int close)
{
    if (ipPathSetFromPoints(page, points, count, close))
        return nullptr;
    IPVisPath* path = nullptr;
    if (ipPathPaint(page, detached, code, &path))
        return nullptr;
    return path;
}

IPVisPath* ipPathCreateFromBezCurves(IPPage* page, const IPBezCurve* curves, int code)
{
    if (!page || !curves)
        return nullptr;
    ipPageResetPath(page);
    const float start[2] = {curves->P0.x, curves->P0.y};
    if (ipPathAddSegment(page, IP_SEG_MOVETO, start, 2))
        return nullptr;
    const IPBezCurve* c = curves;
    for (int i = 0; i < 4 && c; i++, c = c->next) {
        const float data[6] = {c->P1.x, c->P1.y, c->P2.x, c->P2.y, c->P3.x, c->P3.y};
        if (ipPathAddSegment(page, IP_SEG_CURVETO, data, 6))
            return nullptr;
    }
    if (ipPathAddSegment(page, IP_SEG_CLOSEPATH, nullptr, 0))
        return nullptr;
    IPVisPath* path = nullptr;
    if (ipPathPaint(page, 0, code, &path))
        return nullptr;
    return path;
}

float ipVisListMaxLineWidth(IPVis* first, float start)
{
    float widest = start;
    for (IPVis* v = first; v; v = v->next) {
        if (v->kind == IP_VIS_PATH) {
            float w = ipPathGetDrawLineWidth(static_cast<IPVisPath*>(v));
            if (w > widest)
                widest = w;
        } else if (IPVis* child = ipGroupGetFirstChild(v)) {
            widest = ipVisListMaxLineWidth(child, widest);
        }
    }
    return widest;
}

