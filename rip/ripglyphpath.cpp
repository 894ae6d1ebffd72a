// Glyph outlines as paths: the segment table that walks a glyph's relative
// segments into device points, the placing of those points into a char map
// (one byte a pixel, filled by the polygon filler through the char-map
// writers) or at the glyph origin, stem hints scaled to device pixels, and
// the snapping of a small glyph's height to its alignment zone. One-bit
// glyphs are drawn this way, so that small letters of one line share their
// baseline and height.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Glyph curves are flattened to this many device pixels.
constexpr float kGlyphTolerance = 1.0f / 72;
// Points kept of one glyph: a hostile outline of many huge curves ends
// there rather than taking memory without end.
constexpr int64_t kMaxGlyphPoints = 1 << 20;

// Hints come from the font as they are: anything beyond a page's reach is
// held there before it becomes an integer.
inline int64_t roundHalfUp(double v)
{
    if (!(v > -1e12))
        return static_cast<int64_t>(-1e12);
    if (!(v < 1e12))
        return static_cast<int64_t>(1e12);
    return static_cast<int64_t>(std::floor(v + 0.5));
}

float narrow(double v)
{
    return static_cast<float>(std::isfinite(v) ? std::clamp(v, -1e30, 1e30) : 0);
}

void mapPen(const RipPathState* s, float* x, float* y)
{
    const IPMatrix& m = s->glyphMatrix;
    *x = narrow(s->penX * m.a + s->penY * m.c + m.e);
    *y = narrow(s->penX * m.b + s->penY * m.d + m.f);
}

// The pen moved by a displacement in glyph units.
void movePen(RipPathState* s, const OLKPoint* d)
{
    s->penX += static_cast<double>(d->x) * s->glyphScale;
    s->penY += static_cast<double>(d->y) * s->glyphScale;
}

bool finitePoint(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e9f && std::fabs(y) < 1e9f;
}

bool full(const RipPathState* s)
{
    return s->count >= kMaxGlyphPoints;
}

int enumGlyphMoveTo(const OLKPoint* p, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    if (full(s))
        return 0;
    if (!s->afterMove && s->count > 0) {
        // The subpath before is closed for filling and ended.
        if (s->fillMode && (s->startX != s->curX || s->startY != s->curY))
            if (!ripPathAppendPoint(s, s->startX, s->startY, 1))
                return 0;
        s->points[s->count - 1].subpathEnd = 1;
        s->subpathCount++;
    }
    movePen(s, p);
    float x, y;
    mapPen(s, &x, &y);
    if (!finitePoint(x, y))
        return 0; // an outline that leaves the numbers is not drawn on
    s->penStartX = s->penX;
    s->penStartY = s->penY;
    if (s->afterMove && s->count > 0) {
        // Two movetos in a row: the second replaces the first.
        s->points[s->count - 1].x = x;
        s->points[s->count - 1].y = y;
    } else if (!ripPathAppendPoint(s, x, y, 0)) {
        return 0;
    }
    s->curX = s->startX = x;
    s->curY = s->startY = y;
    s->afterMove = 1;
    return 1;
}

int enumGlyphLineTo(const OLKPoint* p, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    if (full(s))
        return 0;
    movePen(s, p);
    float x, y;
    mapPen(s, &x, &y);
    if (!finitePoint(x, y))
        return 0;
    if (s->count == 0) {
        s->startX = x;
        s->startY = y;
    }
    if (!ripPathAppendPoint(s, x, y, 0))
        return 0;
    s->curX = x;
    s->curY = y;
    s->afterMove = 0;
    return 1;
}

// Flattened curve points (device pixels) appended; the last becomes current.
int appendCurve(RipPathState* s, const float* p, int n)
{
    if (full(s))
        return 0;
    for (int i = 0; i < n; i++)
        if (!finitePoint(p[2 * i], p[2 * i + 1]))
            return 0;
    if (s->count == 0) {
        s->startX = p[0];
        s->startY = p[1];
    }
    RipDrawList list {};
    int rc = n == 4 ? flattenCubicIn(s->job, p, kGlyphTolerance, 0, 1.0, false, &list)
                    : flattenQuad(s->job, p, kGlyphTolerance, 0, 1.0, &list);
    int go = rc == 0;
    for (int64_t i = 0; go && i < list.count; i++)
        go = ripPathAppendPoint(s, list.xy[2 * i], list.xy[2 * i + 1], 0);
    if (go && list.count > 0) {
        s->curX = list.xy[2 * (list.count - 1)];
        s->curY = list.xy[2 * (list.count - 1) + 1];
    }
    ripDrawListFree(&list);
    if (rc)
        s->failed = 1;
    s->afterMove = 0;
    return go;
}

int enumGlyphCurveTo(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    // Each control point is a step from the one before.
    float p[8] = {s->curX, s->curY};
    const OLKPoint* steps[3] = {c1, c2, end};
    for (int i = 0; i < 3; i++) {
        movePen(s, steps[i]);
        mapPen(s, &p[2 + 2 * i], &p[3 + 2 * i]);
    }
    return appendCurve(s, p, 4);
}

int enumGlyphQuadCurveTo(const OLKPoint* control, const OLKPoint* end, void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    float p[6] = {s->curX, s->curY};
    movePen(s, control);
    mapPen(s, &p[2], &p[3]);
    movePen(s, end);
    mapPen(s, &p[4], &p[5]);
    return appendCurve(s, p, 3);
}

int enumGlyphClosePath(void* user)
{
    auto* s = static_cast<RipPathState*>(user);
    // The next step starts from the start of the closed subpath.
    s->penX = s->penStartX;
    s->penY = s->penStartY;
    if (s->count > 0 && !s->afterMove)
        if (!ripPathAppendPoint(s, s->startX, s->startY, 0))
            return 0;
    s->curX = s->startX;
    s->curY = s->startY;
    return 1;
}

const IPPathEnumOps kGlyphOps = {enumGlyphMoveTo, enumGlyphLineTo, enumGlyphCurveTo, nullptr, nullptr, nullptr,
    nullptr, enumGlyphQuadCurveTo, enumGlyphClosePath, nullptr};

int glyphFiller(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour, float)
{
    fillPolygon(job, count, points, colour);
    return 0;
}

void freeMaps(RipGlyphMap* g)
{
    std::free(g->map.data);
    std::free(g->half);
    g->map.data = nullptr;
    g->half = nullptr;
    g->map.width = g->map.height = 0;
    g->halfWidth = g->halfHeight = 0;
}

bool bilevel(const RipRenderer* job)
{
    return job->device.code == 99 || (job->device.code == 100 && job->device.bitsPerPixel == 1);
}

// Empties the points so that the outline can be walked again.
void resetPoints(RipPathState* s)
{
    s->count = 0;
    s->subpathCount = 0;
    s->afterMove = 0;
    s->inDevice = 0;
    s->failed = 0;
    s->penX = s->penY = s->penStartX = s->penStartY = 0;
    s->curX = s->curY = s->startX = s->startY = 0;
}

// Walks the outline into the state's points. 0 or the error.
int walkOutline(RipRenderer* job, const IPVisPath* outline, RipPathState* s)
{
    resetPoints(s);
    int32_t outlines = job->textOutlines;
    job->textOutlines = 1;
    olkClearError();
    ipPathEnum(outline, &kGlyphOps, s);
    job->textOutlines = outlines;
    if (s->failed)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

} // namespace

int matrixIsNotPlainScale(const IPMatrix* m)
{
    if (std::fabs(m->b) < 0.0005f && std::fabs(m->c) < 0.0005f && m->a > 0 && m->d > 0)
        return 0;
    return 1;
}

void ripPathStateInitGlyph(RipPathState* state, RipRenderer* job, const IPMatrix* glyphMatrix, float glyphScale)
{
    ripPathStateInit(state, job, nullptr);
    state->glyph = 1;
    state->fillMode = 1;
    state->scaleX = state->scaleY = 1; // points are device pixels already
    state->flatness = kGlyphTolerance;
    state->glyphScale = glyphScale > 0 ? glyphScale : 1;
    state->glyphMatrix = *glyphMatrix;
    state->glyphXScale = state->glyphMatrix.a * state->glyphScale;
    state->glyphYScale = state->glyphMatrix.d * state->glyphScale;
}

void glyphScaleHints(RipPathState* s)
{
    RipGlyphHints* h = s->hints;
    if (!h)
        return;
    double sx = s->glyphXScale, sy = s->glyphYScale;
    h->vScaled.clear();
    h->vWidths.clear();
    h->hScaled.clear();
    h->hWidths.clear();
    size_t n = h->v.size() & ~static_cast<size_t>(1);
    for (size_t i = 0; i + 1 < n; i += 2) {
        double w = std::trunc(std::trunc(static_cast<double>(h->v[i + 1]) - h->v[i]) * sx);
        double x0 = h->v[i] * sx, x1 = h->v[i + 1] * sx;
        // A stem that rounding would widen keeps its own width.
        if (w < static_cast<double>(roundHalfUp(x1) - roundHalfUp(x0)))
            x1 = x0 + w;
        h->vScaled.push_back(narrow(x0));
        h->vScaled.push_back(narrow(x1));
        h->vWidths.push_back(static_cast<int32_t>(std::isfinite(w) ? std::clamp(w, -1e9, 1e9) : 0.0));
    }
    h->stdVScaled = h->stdV > 0 ? std::max(1.0f, narrow(h->stdV * sx)) : 0;
    // An odd count of horizontal edges leaves them as they were.
    if (h->h.size() % 2 == 0)
        for (size_t i = 0; i + 1 < h->h.size(); i += 2) {
            double w = std::trunc(std::trunc(static_cast<double>(h->h[i + 1]) - h->h[i]) * sy);
            h->hScaled.push_back(narrow(h->h[i] * sy));
            h->hScaled.push_back(narrow(h->h[i + 1] * sy));
            h->hWidths.push_back(static_cast<int32_t>(std::isfinite(w) ? std::clamp(w, -1e9, 1e9) : 0.0));
        }
    h->stdHScaled = h->stdH > 0 ? std::max(1.0f, narrow(h->stdH * sy)) : 0;
}

int glyphMakeCharMap(RipPathState* s)
{
    RipGlyphMap* g = s->glyphMap;
    freeMaps(g);
    glyphScaleHints(s);
    if (s->count <= 0)
        return 0;
    float lx = s->points[0].x, hx = lx, ly = s->points[0].y, hy = ly;
    for (int64_t i = 1; i < s->count; i++) {
        lx = std::min(lx, s->points[i].x);
        hx = std::max(hx, s->points[i].x);
        ly = std::min(ly, s->points[i].y);
        hy = std::max(hy, s->points[i].y);
    }
    // A glyph drawn at double size is halved afterwards: its map starts on
    // even pixels below and left of every point, so that each half-size
    // pixel is four whole ones.
    bool halved = s->glyphScale >= 2.0f && !bilevel(s->job);
    if (!std::isfinite(lx) || !std::isfinite(hx) || !std::isfinite(ly) || !std::isfinite(hy))
        return 0;
    double ox = halved ? 2 * std::floor(std::floor(lx) / 2) : static_cast<double>(ripRound(lx));
    double oy = halved ? 2 * std::floor(std::floor(ly) / 2) : static_cast<double>(ripRound(ly));
    double w = halved ? std::ceil(hx - ox) + 1 : std::trunc(static_cast<double>(hx) - lx + 0.5) + 1;
    double h = halved ? std::ceil(hy - oy) + 1 : std::trunc(static_cast<double>(hy) - ly + 0.5) + 1;
    if (!(w <= RIP_GLYPH_MAX_SIDE) || !(h <= RIP_GLYPH_MAX_SIDE) || w * h > RIP_GLYPH_MAX_AREA) {
        g->refused = 1; // too big for a map: the caller draws the glyph directly
        return 0;
    }
    int64_t width = static_cast<int64_t>(w), height = static_cast<int64_t>(h);
    width += width & 1;
    height += height & 1;
    g->originX = static_cast<int64_t>(ox);
    g->originY = static_cast<int64_t>(oy);
    g->minY = ly;
    g->maxY = hy;
    for (int64_t i = 0; i < s->count; i++) {
        s->points[i].x -= static_cast<float>(g->originX);
        s->points[i].y -= static_cast<float>(g->originY);
    }
    g->map.data = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(width * height), "charMap"));
    if (!g->map.data)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::memset(g->map.data, 255, static_cast<size_t>(width * height));
    g->map.width = width;
    g->map.height = height;
    if (halved) {
        g->halfWidth = width / 2;
        g->halfHeight = height / 2;
        g->half = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(g->halfWidth * g->halfHeight), "charMap2"));
        if (!g->half) {
            freeMaps(g);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        std::memset(g->half, 255, static_cast<size_t>(g->halfWidth * g->halfHeight));
        g->halfOriginX = g->originX / 2;
        g->halfOriginY = g->originY / 2;
    }
    return 0;
}

int glyphPlacePoints(RipPathState* s)
{
    if (s->inDevice && s->glyphMap && s->glyphMap->map.data)
        return 0;
    if (!s->glyphMap) {
        // Drawn directly: the points move to the glyph's origin.
        glyphScaleHints(s);
        for (int64_t i = 0; i < s->count; i++) {
            s->points[i].x = static_cast<float>(s->points[i].x + s->glyphOriginX);
            s->points[i].y = static_cast<float>(s->points[i].y + s->glyphOriginY);
        }
        return 0;
    }
    int rc = glyphMakeCharMap(s);
    if (!rc && !s->glyphMap->map.data)
        s->count = 0; // nothing to draw into
    return rc;
}

bool glyphNeedsHeightSnap(const RipPathState* s)
{
    const RipGlyphHints* h = s->hints;
    return h && h->snap && h->hasZone && !s->rescaled && s->glyphMap && s->glyphMap->map.data && s->count > 0
        && !matrixIsNotPlainScale(&s->glyphMatrix);
}

int glyphSnapHeight(RipPathState* s, const RipColour* colour)
{
    RipGlyphMap* g = s->glyphMap;
    const RipGlyphHints* h = s->hints;
    double d = std::max(1.0, std::min(0.15 * static_cast<double>(g->map.height), 4.0));
    double sy = s->glyphYScale;
    // Rounded half up below the baseline too: a descender's zone truncated
    // towards zero would stand a pixel too high.
    int64_t b = roundHalfUp(h->zoneBottom * sy);
    int64_t t = roundHalfUp(h->zoneTop * sy);
    int64_t height = ripRound(g->maxY) - ripRound(g->minY);
    int64_t zone = t - b;
    if (zone == height) {
        g->originY = b;
        g->halfOriginY = b / 2;
        return s->count >= 2 ? glyphFiller(s->job, s->points, s->count, colour, 0) : 0;
    }
    if (!(std::fabs(static_cast<double>(zone - height)) < d) || zone == 0) {
        // Too far from the zone to be the same height: drawn as it is.
        return s->count >= 2 ? glyphFiller(s->job, s->points, s->count, colour, 0) : 0;
    }
    // Redrawn at the zone's height, the glyph's proportions kept.
    double span = static_cast<double>(g->maxY) - g->minY;
    double k = span > 0 ? std::fabs(static_cast<double>(zone)) / span : std::fabs(static_cast<double>(zone));
    s->rescaled = 1;
    std::free(s->job->subpathEnds);
    s->job->subpathEnds = nullptr;
    s->job->subpathCount = 0;
    s->glyphXScale = static_cast<float>(s->glyphXScale * k);
    s->glyphYScale = static_cast<float>(s->glyphYScale * k);
    s->glyphMatrix.a = static_cast<float>(s->glyphMatrix.a * k);
    s->glyphMatrix.d = static_cast<float>(s->glyphMatrix.d * k);
    freeMaps(g);
    if (int rc = walkOutline(s->job, s->glyphOutline, s))
        return rc;
    if (int rc = enumPolysFlush(s, glyphFiller, colour, 0, nullptr))
        return rc;
    g->originY = b;
    g->halfOriginY = b / 2;
    return 0;
}

int enumGlyphPath(RipRenderer* job, const IPVisPath* outline, RipPathState* s, const RipColour* colour)
{
    s->glyphOutline = outline;
    if (int rc = walkOutline(job, outline, s))
        return rc;
    RipPixelFn pixel = job->curPixel;
    RipSpanFn span = job->curSpan;
    RipRectFn rect = job->curSpan2;
    uint32_t local = job->bandLocalCoords;
    RipCharMap* map = job->charMap;
    uint16_t op = job->pathPaintOp;
    float opacity = job->opacity;
    job->pathPaintOp = IP_PAINT_FILL;
    if (s->glyphMap) {
        // Into the char map: every pixel inked is 0 there, whatever colour.
        ripSetCharMapWriters(job);
        job->bandLocalCoords = 1;
        job->charMap = &s->glyphMap->map;
        job->opacity = 1.0f;
    }
    int rc = enumPolysFlush(s, glyphFiller, colour, 0, nullptr);
    s->inDevice = 1;
    job->curPixel = pixel;
    job->curSpan = span;
    job->curSpan2 = rect;
    job->bandLocalCoords = local;
    job->charMap = map;
    job->pathPaintOp = op;
    job->opacity = opacity;
    if (!rc && s->glyphMap && s->glyphMap->half) {
        // The double-size map reduced two by two into the half-size one:
        // half row r holds full rows 2r + 1 and 2r + 2 (full row e covers
        // e - 1 to e), the last of them past the map and blank.
        RipGlyphMap* g = s->glyphMap;
        const int64_t fw = g->map.width, fh = g->map.height;
        for (int64_t r = 0; r < g->halfHeight; r++)
            for (int64_t c = 0; c < g->halfWidth; c++) {
                int sum = 0;
                for (int64_t fr = 2 * r + 1; fr <= 2 * r + 2; fr++)
                    for (int64_t fc = 2 * c; fc <= 2 * c + 1; fc++)
                        sum += fr < fh && fc < fw ? g->map.data[fr * fw + fc] : 255;
                g->half[r * g->halfWidth + c] = static_cast<uint8_t>(sum / 4.0 + 0.5);
            }
    }
    return rc;
}

bool glyphCharMapFromOutline(RipRenderer* job, const IPFontPath* glyph, const IPMatrix* glyphMatrix, int snap,
    IPGlyphBitmap* out)
{
    std::memset(out, 0, sizeof *out);
    const IPVisPath* outline = glyph ? static_cast<const IPVisPath*>(glyph->outline) : nullptr;
    if (!outline)
        return true;
    RipGlyphHints hints;
    // Stems are counted from the side bearing, the outline from the origin.
    if (glyph->vStems && glyph->vStemCount >= 2)
        for (int i = 0; i < (glyph->vStemCount & ~1); i++)
            hints.v.push_back(glyph->vStems[i] + glyph->sideBearing.x);
    if (glyph->hStems && glyph->hStemCount >= 2)
        for (int i = 0; i < glyph->hStemCount; i++)
            hints.h.push_back(glyph->hStems[i] + glyph->sideBearing.y);
    hints.stdV = glyph->stdVStem;
    hints.stdH = glyph->stdHStem;
    if (glyph->bottomZone && glyph->topZone) {
        hints.zoneBottom = *glyph->bottomZone;
        hints.zoneTop = *glyph->topZone;
        hints.hasZone = 1;
    }
    hints.snap = snap;
    RipGlyphMap map {};
    RipPathState s;
    ripPathStateInitGlyph(&s, job, glyphMatrix, bilevel(job) ? 1.0f : job->device.glyphOversample);
    s.glyphMap = &map;
    s.hints = &hints;
    int rc = enumGlyphPath(job, outline, &s, nullptr);
    ripPathStateFree(&s);
    if (rc) {
        freeMaps(&map);
        olkClearError();
        return false;
    }
    if (!map.map.data)
        return !map.refused;
    if (map.half) {
        std::free(map.map.data);
        out->bits = map.half;
        out->width = static_cast<int32_t>(map.halfWidth);
        out->height = static_cast<int32_t>(map.halfHeight);
        out->left = static_cast<int32_t>(map.halfOriginX);
        out->top = static_cast<int32_t>(map.halfOriginY);
    } else {
        out->bits = map.map.data;
        out->width = static_cast<int32_t>(map.map.width);
        out->height = static_cast<int32_t>(map.map.height);
        out->left = static_cast<int32_t>(map.originX);
        out->top = static_cast<int32_t>(map.originY - 1);
    }
    out->stride = out->width;
    return true;
}
