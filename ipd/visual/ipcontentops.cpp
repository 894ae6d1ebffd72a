// Content operators that build page objects from the graphics state: colour
// (g G rg RG k K cs CS sc SC scn SCN), path construction and painting (m l c v
// y re h n S s f F f* B B* b b*), clipping (W W*), shading (sh) and cm; q and Q
// are the graphics layer's ipfSaveGState and ipfRestoreGState. Also the memory
// check of a page's display list while its content is read.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipsettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Colour

// The fill or stroke colour of the context's page; NULL (12 with the
// handler's name) without a page.
IPColour* target(IPParseContext* ctx, bool fill, const char* handler)
{
    if (!ctx || !ctx->page) {
        OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "%s", handler);
        return nullptr;
    }
    return fill ? &ctx->page->gstate.fill : &ctx->page->gstate.stroke;
}

// g, rg, k: a fresh colour of the family; nothing changes on a failure.
int setDeviceColour(IPParseContext* ctx, IPColour* out, int family, int count)
{
    IPColour c {};
    if (int rc = ipPopReals(ctx, c.components, IP_COLOUR_MAX_COMPONENTS, count))
        return rc;
    c.family = static_cast<uint8_t>(family);
    c.count = static_cast<uint8_t>(count);
    *out = c;
    return 0;
}

// Pairs of a Range array (two numbers per component), or the defaults.
void readRanges(IPDict* dict, int pairs, float lo, float hi, float* out)
{
    for (int i = 0; i < pairs; i++) {
        out[2 * i] = lo;
        out[2 * i + 1] = hi;
    }
    IPObj* range = ipDictGetQuietStr(dict, "Range", IPOBJ_ARRAY);
    if (!range)
        return;
    for (int i = 0; i < 2 * pairs && i < ipArrayGetCount(range->v.array); i++) {
        float v = 0;
        if (ipObjToReal(&v, ipArrayGet(range->v.array, i)) == 0 && std::isfinite(v))
            out[i] = v;
    }
    olkClearError();
}

float clampTo(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The initial colour of a space as PDF sets it at cs and CS: black in the
// device and calibrated spaces (CMYK 0 0 0 1), every tint 1.0 in Separation
// and DeviceN, index 0, and zero clamped into the Range of Lab and ICCBased.
void setInitialColour(IPColour* c)
{
    std::memset(c->components, 0, sizeof c->components);
    int n = std::min<int>(c->count, IP_COLOUR_MAX_COMPONENTS);
    switch (c->family) {
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: c->components[3] = 1.0f; break;
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICE_N:
        for (int i = 0; i < n; i++)
            c->components[i] = 1.0f;
        break;
    case IP_COLOUR_LAB: {
        IPObj* params = c->spaceArray ? ipArrayGet(c->spaceArray, 1) : nullptr;
        float range[4];
        readRanges(params && params->type == IPOBJ_DICT ? params->v.dict : nullptr, 2, -100, 100, range);
        float lab[3] = {0, clampTo(0, range[0], range[1]), clampTo(0, range[2], range[3])};
        ipColourNormaliseLab(IP_COLOUR_LAB, lab);
        std::memcpy(c->components, lab, sizeof lab);
        break;
    }
    case IP_COLOUR_ICC: {
        IPObj* profile = c->spaceArray ? ipArrayGet(c->spaceArray, 1) : nullptr;
        IPDict* dict = profile && profile->type == IPOBJ_STREAM ? ipStreamGetDict(profile->v.stream) : nullptr;
        float range[2 * IP_COLOUR_MAX_COMPONENTS];
        readRanges(dict, n, 0, 1, range);
        for (int i = 0; i < n; i++)
            c->components[i] = clampTo(0, range[2 * i], range[2 * i + 1]);
        break;
    }
    default: break;
    }
    olkClearError();
}

// cs and CS. A failed load keeps the colour as it was.
int setColourSpace(IPParseContext* ctx, IPColour* out)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    if (top->type != IPOBJ_NAME || !top->v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name required for 'cs'");
    IPObj name = *top;
    IPColour c {};
    c.spaceName = name.v.name;
    if (int rc = ipColourSpaceLoad(ctx->page, &name, &c))
        return rc;
    setInitialColour(&c);
    *out = c;
    return 0;
}

// sc and SC: the components of the current space.
int setComponents(IPParseContext* ctx, IPColour* out)
{
    IPColour c = *out;
    int n = std::min<int>(c.count, IP_COLOUR_MAX_COMPONENTS);
    if (int rc = ipPopReals(ctx, c.components, IP_COLOUR_MAX_COMPONENTS, n))
        return rc;
    ipColourNormaliseLab(c.family, c.components);
    *out = c;
    return 0;
}

// scn and SCN: components, and a pattern name in a Pattern space.
int setComponentsN(IPParseContext* ctx, IPColour* out)
{
    IPPage* page = ctx->page;
    IPColour c = *out;
    int n = c.count;
    if (c.family == IP_COLOUR_PATTERN) {
        IPObj* top = ipParseContextPeek(ctx, 0);
        if (!top)
            return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
        if (top->type != IPOBJ_NAME || !top->v.name)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Name required for 'scn' pattern");
        IPName* name = top->v.name;
        ipParseContextPop(ctx);
        c.patternName = name;
        c.resourceKind = IP_COLOUR_RESOURCE_PATTERN;
        IPDict* holder = nullptr;
        IPObj* resource = ipPageFindResourceEx(page, "Pattern", name, &holder);
        if (!resource)
            return olkErrorOr(OLK_E_DOES_NOT_EXIST);
        c.resources = holder;
        c.patternStream = nullptr;
        if (resource->type == IPOBJ_DICT) {
            c.patternDict = resource->v.dict;
        } else if (resource->type == IPOBJ_STREAM && resource->v.stream) {
            c.patternDict = ipStreamGetDict(resource->v.stream);
            c.patternStream = resource->v.stream;
        } else {
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Pattern is not a dictionary or stream");
        }
        IPObj* type = ipDictGet(c.patternDict, "PatternType", IPOBJ_INT);
        if (!type)
            return olkErrorOr(OLK_E_TYPE_CHECK);
        n = 0;
        if (type->v.i == 1) {
            IPObj* paint = ipDictGet(c.patternDict, "PaintType", IPOBJ_INT);
            if (!paint)
                return olkErrorOr(OLK_E_TYPE_CHECK);
            if (paint->v.i == 2 && c.base)
                n = c.base->count;
        }
    }
    c.patternMatrix = page->gstate.ctm;
    // A stray name before the components is dropped.
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (ipParseContextCount(ctx) == n + 1 && top && top->type == IPOBJ_NAME)
        ipParseContextPop(ctx);
    n = std::min(n, static_cast<int>(IP_COLOUR_MAX_COMPONENTS));
    // An uncoloured pattern's components are those of its underlying space.
    if (int rc = ipPopReals(ctx, c.components, IP_COLOUR_MAX_COMPONENTS, n))
        return rc;
    if (c.family != IP_COLOUR_PATTERN)
        ipColourNormaliseLab(c.family, c.components);
    *out = c;
    return 0;
}

// ---------------------------------------------------------------------------
// Paths

// The page of a path operator; NULL (36) without one.
IPPage* pathPage(IPParseContext* ctx, const char* handler)
{
    if (!ctx || !ctx->page) {
        OLK_SET_ERROR(OLK_E_PARSE, "No page for %s", handler);
        return nullptr;
    }
    return ctx->page;
}

void toPage(IPPage* page, const float* in, float* out, int points)
{
    for (int i = 0; i < points; i++)
        ipMatrixTransformXY(&page->gstate.ctm, in[2 * i], in[2 * i + 1], &out[2 * i], &out[2 * i + 1]);
}

void setCurrentPoint(IPPage* page, const float* xy)
{
    page->gstate.currentX = xy[0];
    page->gstate.currentY = xy[1];
}

// Pops `points` points, transforms them and adds one segment of the kind.
int construct(IPParseContext* ctx, const char* handler, int kind, int points)
{
    float in[6] = {}, out[6] = {};
    if (int rc = ipPopReals(ctx, in, 6, 2 * points))
        return rc;
    IPPage* page = pathPage(ctx, handler);
    if (!page)
        return olkGetError();
    toPage(page, in, out, points);
    if (int rc = ipPathAddSegment(page, kind, out, 2 * points))
        return rc;
    setCurrentPoint(page, &out[2 * (points - 1)]);
    return 0;
}

// Opens a clip group at the insertion point and paints the current path into
// it as the clip (code 18 or 19).
int openClip(IPPage* page, int clipCode)
{
    if (int rc = ipPageOpenGroup(page, IP_GROUP_CLIP, nullptr))
        return rc;
    return ipPathPaint(page, 0, clipCode, nullptr);
}

// A path-painting operator. A clip that W or W* asked of this path takes
// effect only after the painting: the path is painted outside the clip
// group, then the group opens with a copy of the same path as its clip. For
// n (nothing painted) the group holds the clip path first and then the
// emptied path, so a clipping path reads as it is written back.
int paint(IPParseContext* ctx, const char* handler, int code, bool close)
{
    IPPage* page = pathPage(ctx, handler);
    if (!page)
        return olkGetError();
    if (close) {
        if (int rc = ipPathClosePending(page))
            return rc;
    }
    int clipCode = page->pathClip;
    if (!clipCode)
        return ipPathPaint(page, 0, code, nullptr);
    page->pathClip = 0;
    if (code == IP_PAINT_NONE) {
        if (int rc = openClip(page, clipCode))
            return rc;
        return ipPathPaint(page, 0, code, nullptr);
    }
    // Painting resets the current path (a thin stroke may even replace it);
    // the segments stay in the arena and are added again for the clip.
    IPPathSegment* first = page->pathHolder ? page->pathHolder->next : nullptr;
    uint8_t open = page->pathOpen;
    if (int rc = ipPathPaint(page, 0, code, nullptr)) {
        page->pathClip = static_cast<uint8_t>(clipCode);
        return rc;
    }
    for (IPPathSegment* s = first; s; s = s->next) {
        if (int rc = ipPathAddSegment(page, IP_SEG_KIND(s->header), s->data, IP_SEG_WORDS(s->header)))
            return rc;
    }
    page->pathOpen = open;
    return openClip(page, clipCode);
}

// W and W*: the clip waits for the operator that paints the path.
int clip(IPParseContext* ctx, const char* handler, int code)
{
    IPPage* page = pathPage(ctx, handler);
    if (!page)
        return olkGetError();
    page->pathClip = static_cast<uint8_t>(code);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Colour operators

int ipfSetGrayFill(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetGrayFill");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_GRAY, 1) : olkGetError();
}

int ipfSetGrayStroke(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetGrayStroke");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_GRAY, 1) : olkGetError();
}

int ipfSetRGBColourFill(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetRGBColourFill");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_RGB, 3) : olkGetError();
}

int ipfSetRGBColourStroke(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetRGBColourStroke");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_RGB, 3) : olkGetError();
}

int ipfSetCMYKColourFill(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetCMYKColourFill");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_CMYK, 4) : olkGetError();
}

int ipfSetCMYKColourStroke(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetCMYKColourStroke");
    return c ? setDeviceColour(ctx, c, IP_COLOUR_DEVICE_CMYK, 4) : olkGetError();
}

int ipfSetFillColourspace(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetFillColourspace");
    return c ? setColourSpace(ctx, c) : olkGetError();
}

int ipfSetStrokeColourspace(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetStrokeColourspace");
    return c ? setColourSpace(ctx, c) : olkGetError();
}

int ipfSetColourFill(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetColourFill");
    return c ? setComponents(ctx, c) : olkGetError();
}

int ipfSetColourStroke(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetColourStroke");
    return c ? setComponents(ctx, c) : olkGetError();
}

int ipfSetColourFillPattern(IPParseContext* ctx)
{
    IPColour* c = target(ctx, true, "ipfSetColourFillPattern");
    return c ? setComponentsN(ctx, c) : olkGetError();
}

int ipfSetColourStrokePattern(IPParseContext* ctx)
{
    IPColour* c = target(ctx, false, "ipfSetColourStrokePattern");
    return c ? setComponentsN(ctx, c) : olkGetError();
}

// ---------------------------------------------------------------------------
// Path construction

int ipfMoveTo(IPParseContext* ctx)
{
    return construct(ctx, "ipfMoveTo", IP_SEG_MOVETO, 1);
}

int ipfLineTo(IPParseContext* ctx)
{
    return construct(ctx, "ipfLineTo", IP_SEG_LINETO, 1);
}

int ipfCurveTo(IPParseContext* ctx)
{
    return construct(ctx, "ipfCurveTo", IP_SEG_CURVETO, 3);
}

int ipfCurveToV(IPParseContext* ctx)
{
    return construct(ctx, "ipfCurveToV", IP_SEG_CURVE_V, 2);
}

int ipfCurveToY(IPParseContext* ctx)
{
    return construct(ctx, "ipfCurveToY", IP_SEG_CURVE_Y, 2);
}

int ipfRectangle(IPParseContext* ctx)
{
    float r[4] = {};
    if (int rc = ipPopReals(ctx, r, 4, 4))
        return rc;
    IPPage* page = pathPage(ctx, "ipfRectangle");
    if (!page)
        return olkGetError();
    const float corners[8] = {r[0], r[1], r[0] + r[2], r[1], r[0] + r[2], r[1] + r[3], r[0], r[1] + r[3]};
    float p[8];
    toPage(page, corners, p, 4);
    if (int rc = ipPathAddSegment(page, IP_SEG_MOVETO, p, 2))
        return rc;
    for (int i = 1; i < 4; i++) {
        if (int rc = ipPathAddSegment(page, IP_SEG_LINETO, &p[2 * i], 2))
            return rc;
    }
    if (int rc = ipPathAddSegment(page, IP_SEG_CLOSEPATH, nullptr, 0))
        return rc;
    page->pathOpen = 0;
    setCurrentPoint(page, p);
    return 0;
}

int ipfClosePath(IPParseContext* ctx)
{
    IPPage* page = pathPage(ctx, "ipfClosePath");
    return page ? ipPathClosePending(page) : olkGetError();
}

// ---------------------------------------------------------------------------
// Painting and clipping

int ipfEndPath(IPParseContext* ctx)
{
    return paint(ctx, "ipfEndPath", IP_PAINT_NONE, false);
}

int ipfStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfStroke", IP_PAINT_STROKE, false);
}

int ipfCloseStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfCloseStroke", IP_PAINT_STROKE, true);
}

int ipfFill(IPParseContext* ctx)
{
    return paint(ctx, "ipfFill", IP_PAINT_FILL, false);
}

int ipfEOFill(IPParseContext* ctx)
{
    return paint(ctx, "ipfEOFill", IP_PAINT_EOFILL, false);
}

int ipfFillStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfFillStroke", IP_PAINT_FILL_STROKE, false);
}

int ipfEOFillStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfEOFillStroke", IP_PAINT_EOFILL_STROKE, false);
}

int ipfCloseFillStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfCloseFillStroke", IP_PAINT_FILL_STROKE, true);
}

int ipfCloseEOFillStroke(IPParseContext* ctx)
{
    return paint(ctx, "ipfCloseEOFillStroke", IP_PAINT_EOFILL_STROKE, true);
}

int ipfClip(IPParseContext* ctx)
{
    return clip(ctx, "ipfClip", IP_PAINT_CLIP);
}

int ipfEOClip(IPParseContext* ctx)
{
    return clip(ctx, "ipfEOClip", IP_PAINT_EOCLIP);
}

// ---------------------------------------------------------------------------
// sh

int ipfShadeFill(IPParseContext* ctx)
{
    IPObj* operand = ipParseContextPop(ctx);
    if (!operand)
        return olkGetError();
    IPPage* page = pathPage(ctx, "ipfShadeFill");
    if (!page)
        return olkGetError();
    if (operand->type != IPOBJ_NAME || !operand->v.name)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "shade fill operator with no name");
    IPName* name = operand->v.name;
    IPDict* holder = nullptr;
    IPObj* resource = ipPageFindResourceEx(page, "Shading", name, &holder);
    IPDict* shading = nullptr;
    if (resource && resource->type == IPOBJ_DICT)
        shading = resource->v.dict;
    else if (resource && resource->type == IPOBJ_STREAM)
        shading = ipStreamGetDict(resource->v.stream);
    if (!shading)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "shading dictionary in shading resources");
    olkClearError();
    IPGState* state = &page->gstate;
    OLKRect region = state->clip ? state->clip->bbox : page->mediaBox;
    float left = std::min(region.left, region.right) - 5, right = std::max(region.left, region.right) + 5;
    float bottom = std::min(region.bottom, region.top) - 5, top = std::max(region.bottom, region.top) + 5;
    auto* path = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, ipParseContextGetOC(ctx)));
    if (!path)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Path object");
    const float corners[4] = {left, bottom, right, top};
    path->segments = ipPathNewSegment(page, IP_SEG_RECT, corners, 4);
    if (!path->segments)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Path segment");
    path->paintOp = IP_PAINT_SHADING;
    path->lineWidth = path->baseLineWidth = 1.0f;
    path->bbox = OLKRect {top, left, bottom, right};
    path->quad = OLKQuad {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    IPColour fill {};
    fill.family = IP_COLOUR_SHADING;
    fill.count = 3;
    fill.resourceKind = IP_COLOUR_RESOURCE_SHADING;
    fill.spaceName = name;
    fill.patternName = name;
    fill.resources = holder;
    fill.patternDict = shading;
    fill.patternMatrix = state->ctm;
    path->fillColour = fill;
    path->strokeColour = state->stroke;
    path->matrix = state->ctm;
    path->paintCTM = state->ctm;
    if (int rc = ipVisTakeParseState(page, path, nullptr))
        return rc;
    ipPageResetPath(page);
    return ipPageAppendVisObj(page, path);
}

// ---------------------------------------------------------------------------
// cm

int ipPageConcatMatrix(IPPage* page, const IPMatrix* m)
{
    // Content outside a page (a form or pattern read on its own) has no
    // graphics state to change.
    if (!page || !m)
        return 0;
    float sx = 1, sy = 1;
    ipMatrixGetScale(m, &sx, &sy);
    IPGState* state = &page->gstate;
    float scale = std::min(std::fabs(sx), std::fabs(sy));
    state->lineWidth *= scale;
    if (std::isfinite(scale) && scale > 0)
        state->lineWidthScale = (state->lineWidthScale > 0 ? state->lineWidthScale : 1.0f) * scale;
    IPMatrix ctm;
    ipMatrixMultiply(&ctm, m, &state->ctm);
    IPMatrix inverse;
    if (calcInverseMatrix(&inverse, &state->ctm) == 0) {
        IPMatrix a, b;
        ipMatrixMultiply(&a, &state->textRenderMatrix, &inverse);
        ipMatrixMultiply(&b, &a, &ctm);
        state->textRenderMatrix = b;
    } else {
        olkClearError();
    }
    state->ctm = ctm;
    return 0;
}

int ipOpConcat(IPParseContext* ctx)
{
    IPMatrix m;
    if (int rc = ipParseContextPopMatrix(ctx, &m))
        return rc;
    if (!ctx->page)
        return 0;
    return ipPageConcatMatrix(ctx->page, &m);
}

// ---------------------------------------------------------------------------
// The display list's memory while content is read

int ipPageCheckMemory(IPParseContext* ctx)
{
    IPPage* page = ctx ? ctx->page : nullptr;
    if (!page || !page->arena)
        return 0;
    int64_t bytes = 0;
    for (const OLKChain* block = page->arena; block; block = block->next)
        bytes += static_cast<int64_t>(block->blockSize);
    int64_t limit = ipGetPageMemoryLimit();
    if (bytes <= limit)
        return 0;
    return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: the page's objects take more than %lld bytes",
        static_cast<long long>(limit));
}
