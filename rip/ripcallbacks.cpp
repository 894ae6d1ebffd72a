// The document callbacks: band set-up, paths (fill, thin stroke, clip), the
// polygon fillers the path code calls back, the finishing of a band (dither,
// writer), the hooks of what is not drawn yet (text, images), and the image
// renderer's access to image data.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olkcolor.h"
#include "ipfarray.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void deviceBox(const RipRenderer* job, const OLKRect* box, bool throughPage, OLKRect* out)
{
    OLKRect r = *box;
    if (throughPage)
        ipRectTransform(&r, &job->pageMatrix, &r);
    float l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
    float b = std::min(r.bottom, r.top), t = std::max(r.bottom, r.top);
    out->left = static_cast<float>(l * job->scaleX);
    out->right = static_cast<float>(rt * job->scaleX);
    out->bottom = static_cast<float>(b * job->scaleY);
    out->top = static_cast<float>(t * job->scaleY);
}

bool overlaps(const OLKRect& a, const OLKRect& b)
{
    return a.left < b.right && a.right > b.left && a.bottom < b.top && a.top > b.bottom;
}

bool isFillCode(int op)
{
    return op == IP_PAINT_FILL_STROKE || op == IP_PAINT_EOFILL_STROKE || op == IP_PAINT_FILL || op == IP_PAINT_EOFILL
        || op == IP_PAINT_SHADING || (op >= IP_PAINT_FILL_STROKE_X && op <= IP_PAINT_EOFILL_X);
}

// Slot 0: the plan at the first band, the band's buffers, white, the clip box.
int ripBeginBand(RipRenderer* job, const OLKRect* mediaBox, const OLKRect*)
{
    if (job->bandIndex == 1 && mediaBox) {
        job->pageHeightPt = std::fabs(mediaBox->top - mediaBox->bottom);
        job->pageWidthPt = std::fabs(mediaBox->right - mediaBox->left);
    }
    if (int rc = ripBandAllocate(job))
        return rc;
    ripFillBandWhite(job);
    // No clip yet: the map is filled when one is set (ripClipMapFill).
    job->blankClipMap = job->clipMap;
    job->clipMapFresh = 1;
    job->clipActive = 0;
    job->clipRebuild = 0;
    float top = static_cast<float>(job->areaTop - job->bandTop);
    float bottom = static_cast<float>(std::max(job->areaTop - job->bandBottom, job->areaBottom));
    job->bandBox = OLKRect {top, static_cast<float>(job->areaLeft), bottom, static_cast<float>(job->areaRight)};
    job->clipBox = job->bandBox;
    job->clipBoxI[0] = job->areaTop - job->bandTop;
    job->clipBoxI[1] = std::max(job->areaTop - job->bandBottom, job->areaBottom);
    job->clipBoxI[2] = job->areaLeft;
    job->clipBoxI[3] = job->areaRight;
    return 0;
}

// An image drawn as a filled box: the digits of its resource name choose a
// colour of the library's table, an image without a name is mid grey.
int drawImagePlaceholder(RipRenderer* job, const OLKQuad* quad, IPVis* image)
{
    IPColour colour {};
    const IPName* name = ipVisGetType(image) == IP_VIS_IMAGE ? static_cast<IPVisImage*>(image)->resName : nullptr;
    const char* text = name ? ipNameGetStr(name) : nullptr;
    if (text) {
        int64_t number = 0;
        for (const char* c = text; *c; c++)
            if (*c >= '0' && *c <= '9' && number < 100000000)
                number = number * 10 + (*c - '0');
        ipColourFromTable(&colour, static_cast<int>(number));
    } else {
        ipColourFromRGBPacked(&colour, 0x969696);
    }
    RipColour ink {};
    if (int rc = ripSetPaint(job, &ink, &colour, nullptr))
        return rc;
    RipPathPoint corners[5];
    const OLKPoint* p[4] = {&quad->ll, &quad->ul, &quad->ur, &quad->lr};
    for (int i = 0; i < 4; i++) {
        float x = p[i]->x, y = p[i]->y;
        ipMatrixTransformXY(&job->pageMatrix, x, y, &x, &y);
        corners[i] = RipPathPoint {static_cast<float>(x * job->scaleX), static_cast<float>(y * job->scaleY), 0, 0};
    }
    corners[4] = corners[0];
    job->pathPaintOp = IP_PAINT_FILL;
    fillPolygon(job, 5, corners, &ink);
    return 0;
}

// Slot 5: an image (or its placeholder), placed through the page matrix.
int ripDrawImage(RipRenderer* job, const OLKQuad* quad, IPVis* image)
{
    if (!job->bandBitmap)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "render offscreen is NULL");
    if (job->imagePlaceholders)
        return drawImagePlaceholder(job, quad, image);
    IPMatrix toDevice;
    ipMatrixMultiply(&toDevice, &static_cast<IPVisImage*>(image)->info.matrix, &job->pageMatrix);
    return imagePaint(job, image, &toDevice);
}

// Slot 6: one-pixel lines along each subpath, closing points left out.
int ripDrawPoly(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour, float)
{
    if (!job->bandBitmap)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "render offscreen is NULL");
    RipPathPoint* line = static_cast<RipPathPoint*>(olkmalloc(static_cast<size_t>(count) * sizeof(RipPathPoint), "drawPoly1"));
    if (!line)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int64_t n = 0;
    for (int64_t i = 0; i < count; i++) {
        if (!points[i].implicitClose)
            line[n++] = points[i];
        if (points[i].subpathEnd || i == count - 1) {
            if (n > 0)
                drawPolyline(job, n, line, colour);
            n = 0;
        }
    }
    std::free(line);
    return 0;
}

bool axisAlignedRect(const RipPathPoint* p, int64_t n)
{
    if (n != 4 && n != 5)
        return false;
    for (int i = 0; i < 4; i++) {
        const RipPathPoint& a = p[i];
        const RipPathPoint& b = p[(i + 1) % 4];
        if (std::fabs(a.x - b.x) >= 0.001f && std::fabs(a.y - b.y) >= 0.001f)
            return false;
    }
    return n == 4 || (std::fabs(p[4].x - p[0].x) < 0.001f && std::fabs(p[4].y - p[0].y) < 0.001f);
}

// An axis-aligned rectangle less than two pixels across: the sides of that
// extent moved to whole pixels (rounded, at least one pixel apart), into
// out (five points). A rule drawn as a narrow rectangle then keeps a dark
// core as readers draw it, where shading the pixels its sides cross would
// leave a grey smudge; other rectangles keep their shaded sides. False for
// a rectangle at least two pixels across both ways.
bool snapNarrowRectangle(const RipPathPoint* p, RipPathPoint* out)
{
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < 4; i++) {
        x0 = std::min<double>(x0, p[i].x);
        x1 = std::max<double>(x1, p[i].x);
        y0 = std::min<double>(y0, p[i].y);
        y1 = std::max<double>(y1, p[i].y);
    }
    auto snap = [](double* a, double* b) {
        if (*b - *a >= 2)
            return false;
        double lo = std::floor(*a + 0.5), hi = std::floor(*b + 0.5);
        *a = lo;
        *b = hi > lo ? hi : lo + 1;
        return true;
    };
    bool narrowX = snap(&x0, &x1);
    bool narrowY = snap(&y0, &y1);
    if (!narrowX && !narrowY)
        return false;
    const double ring[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 5; i++)
        out[i] = RipPathPoint {static_cast<float>(ring[i][0]), static_cast<float>(ring[i][1]), 0, 0};
    return true;
}

// The share of its colour a fill that encloses nothing leaves on its line.
constexpr float kNoAreaShare = 0.1f;

void fillPolyShape(RipRenderer* job, const RipPathPoint* points, int64_t n, const RipColour* colour, bool edgeTable);

// Whether the polygon's points all lie on one line (no area to fill), to a
// thousandth of a pixel.
bool enclosesNothing(const RipPathPoint* p, int64_t n)
{
    double area = 0, span = 0;
    for (int64_t i = 0; i < n; i++) {
        const RipPathPoint& a = p[i];
        const RipPathPoint& b = p[(i + 1) % n];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        span = std::max(span, std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y));
    }
    return std::fabs(area) / 2 <= 0.001 * std::max(span, 1.0);
}

bool boxIsLine(const OLKRect& b)
{
    return std::fabs(b.right - b.left) < 1e-6f || std::fabs(b.top - b.bottom) < 1e-6f;
}

// Slot 7: a polygon fill, through the rectangle and single-row short cuts.
int fillPoly3(RipRenderer* job, const RipPathPoint* points, int64_t count, const RipColour* colour, float)
{
    if (!job->memoryMode && !job->typeThreeMask && !job->bandLocalCoords && !ipVisIsClipPath(job->curVis)
        && job->curVis) {
        OLKRect box = job->curVis->bbox, crop {};
        ipPageGetCropBox(job->page, &crop);
        OLKRect b {std::max(box.top, box.bottom), std::min(box.left, box.right), std::min(box.top, box.bottom),
            std::max(box.left, box.right)};
        if (!(b.left <= crop.right && b.right >= crop.left && b.bottom <= crop.top && b.top >= crop.bottom))
            return 0;
    }
    int64_t n = count;
    if (n >= 2 && points[n - 1].x == points[n - 2].x && points[n - 1].y == points[n - 2].y)
        n--;
    // A fill of no width or no height (a rectangle of height 0, say)
    // encloses nothing: it leaves only a faint trace of its one-pixel line,
    // as the reference renderers do, not a solid rule.
    if (job->curVis && ipVisGetType(job->curVis) == IP_VIS_PATH && !ipVisIsClipPath(job->curVis)
        && boxIsLine(job->curVis->bbox) && enclosesNothing(points, n)) {
        float opacity = job->opacity;
        job->opacity = opacity * kNoAreaShare;
        // Coverage would find no area to shade.
        fillPolyShape(job, points, n, colour, true);
        job->opacity = opacity;
        return 0;
    }
    fillPolyShape(job, points, n, colour, false);
    return 0;
}

// The polygon through the rectangle and single-row short cuts, anti-aliased
// where the device takes it unless the edge-table filler is asked for.
void fillPolyShape(RipRenderer* job, const RipPathPoint* points, int64_t n, const RipColour* colour, bool edgeTable)
{
    bool smooth = !edgeTable && ripAggFillTakes(job);
    bool rectangle = job->curVis && ipVisGetType(job->curVis) == IP_VIS_PATH && n > 3 && !job->typeThreeMask
        && ipPathIsRectangle(static_cast<IPVisPath*>(job->curVis)) && axisAlignedRect(points, n);
    if (rectangle && !smooth) {
        fillRectPath(job, points, colour);
        return;
    }
    RipPathPoint snapped[5];
    if (rectangle && snapNarrowRectangle(points, snapped)) {
        ripAggFill(job, 5, snapped, colour);
        return;
    }
    bool flat = (n == 2 && std::fabs(points[0].y - points[1].y) < 0.0005f)
        || (n == 3 && std::fabs(points[1].y - points[0].y) < 0.0005f && std::fabs(points[2].y - points[0].y) < 0.0005f);
    if (flat) {
        float lo = points[0].x, hi = points[0].x;
        for (int64_t i = 1; i < n; i++) {
            lo = std::min(lo, points[i].x);
            hi = std::max(hi, points[i].x);
        }
        int64_t x0 = ripRound(lo);
        ripClippedSpan(job, x0, ripRound(points[0].y), ripRound(hi) - x0, colour);
        return;
    }
    if (smooth)
        ripAggFill(job, n, points, colour);
    else
        fillPolygon(job, n, points, colour);
}

// Slot 2: fill, thin stroke and clip of a path.
int ripDrawPath(RipRenderer* job, void*, void*, IPVisPath* path, int glyphContext, int extra)
{
    (void)glyphContext;
    (void)extra;
    RipPathState state;
    ripPathStateInit(&state, job, path);
    int op = ipPathGetPaintOp(path);
    job->pathPaintOp = static_cast<uint16_t>(op);
    bool clip = ipVisIsClipPath(path);
    // Anything but a clip path is drawn only where it meets the clip box.
    if (!clip) {
        OLKRect box {};
        deviceBox(job, &path->bbox, true, &box);
        float grow = 2 * std::max(state.deviceWidth, static_cast<float>(job->minDeviceWidth));
        box.left -= grow;
        box.right += grow;
        box.bottom -= grow;
        box.top += grow;
        if (!overlaps(box, job->clipBox)) {
            ripPathStateFree(&state);
            return 0;
        }
    }
    int rc = 0;
    bool enumerated = false;
    auto enumerate = [&]() -> int {
        if (enumerated)
            return 0;
        enumerated = true;
        return ripPathEnumerate(&state, path);
    };
    auto fill = [&](const RipColour* colour) -> int {
        if (state.circle) {
            float cx = state.circleX, cy = state.circleY;
            if (state.matrix)
                ipMatrixTransformXY(state.matrix, cx, cy, &cx, &cy);
            ipMatrixTransformXY(&job->pageMatrix, cx, cy, &cx, &cy);
            fillCircle(job, cx * job->scaleX, cy * job->scaleY, state.circleR * job->scaleX, colour);
            return 0;
        }
        int r = enumPolysFlush(&state, fillPoly3, colour, 0, path);
        return r;
    };
    if (isFillCode(op) && !job->inClipPath) {
        RipColour colour {};
        int paints = 1;
        rc = ripSetPaint(job, &colour, &path->fillColour, &paints);
        if (!rc)
            rc = enumerate();
        if (!rc && paints)
            rc = fill(&colour);
    }
    if (!rc && (ipPathIsStroked(path, 1) || (clip && job->showClipPaths))) {
        RipColour colour {};
        int paints = 1;
        if (clip && job->showClipPaths && !ipPathIsStroked(path, 1)) {
            rc = ripSetPaint(job, &colour, &job->invisibleColour[1], &paints);
            state.deviceWidth = 0.5f;
        } else {
            rc = ripSetPaint(job, &colour, &path->strokeColour, &paints);
        }
        if (!rc)
            rc = enumerate();
        if (!rc && paints && !state.circle) {
            job->bandLocalCoords = 0;
            int drawn = 0;
            if (ipPathIsStroked(path, 1) && ripAggStrokeTakes(job, path))
                rc = ripAggStroke(job, path, &colour, state.deviceWidth, &drawn);
            // Otherwise wider than the thin-line limit: the stroker, through
            // the polygon filler.
            if (!rc && !drawn) {
                if (state.deviceWidth > 1.49f)
                    rc = enumPolysFlush(&state, job->callbacks.fillPoly, &colour, 1, path);
                else
                    rc = enumPolysFlush(&state, job->callbacks.drawPoly, &colour, 0, path);
            }
        }
    }
    if (!rc && clip && !job->inClipPath) {
        OLKRect box {};
        deviceBox(job, &path->bbox, true, &box);
        if (overlaps(box, job->bandBox)) {
            ripClipNarrow(job, &path->bbox);
            // A rectangle covering the whole clip box changes nothing.
            int rectangle = 0;
            rc = ripAggClipRectangle(job, path, &rectangle);
            if (!rc && !rectangle)
                rc = ripClipMakeFresh(job);
            int drawn = rectangle ? RIP_AGG_CLIP_APPLIED : 0;
            if (!rc && !rectangle)
                rc = ripAggClip(job, path, &drawn);
            if (!rc && drawn) {
                if (drawn == RIP_AGG_CLIP_COVER)
                    clipMapCombine(job, 0);
            } else if (!rc) {
                clipMapCombine(job, 1);
                RipPixelFn pixel = job->curPixel;
                RipSpanFn span = job->curSpan;
                RipRectFn rect = job->curSpan2;
                job->curPixel = ripCoverPixel;
                job->curSpan = ripCoverSpan;
                job->curSpan2 = ripCoverRect;
                job->bandLocalCoords = 1;
                // The clip's own paint code decides its rule.
                job->pathPaintOp = static_cast<uint16_t>(op);
                state.fillMode = 1;
                rc = enumerate();
                RipColour ink {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};
                if (!rc)
                    rc = fill(&ink);
                job->curPixel = pixel;
                job->curSpan = span;
                job->curSpan2 = rect;
                job->bandLocalCoords = 0;
                if (!rc)
                    clipMapCombine(job, 0);
            }
        } else {
            // Nothing is visible until this clip is restored.
            job->clipMapFresh = 0;
            job->clipBox = OLKRect {0, 0, 0, 0};
            for (int i = 0; i < 4; i++)
                job->clipBoxI[i] = 0;
        }
    }
    ripPathStateFree(&state);
    ripPatternEnd(job);
    return rc;
}

// Slot 8: dither when the device asks for it, then the writer.
int ripFinishBand(RipRenderer* job)
{
    if (!job->bandBitmap)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!job->device.dither)
        return job->writer.bandWriter ? job->writer.bandWriter(job) : 0;
    int64_t cols = job->outCols;
    if (!job->ditherErrors) {
        job->ditherErrors = static_cast<float*>(olkcallocArray(static_cast<size_t>(cols) + 1, sizeof(float), "rend dither1"));
        if (!job->ditherErrors)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        job->ditherFlag = 1;
    }
    float* work = static_cast<float*>(olkcallocArray(static_cast<size_t>(cols) + 1, sizeof(float), "rend dither2"));
    if (!work)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int64_t r = 0; r < job->curBandRows; r++)
        olkDitherRow(job->bandBitmap + r * job->rowBytes, job->ditherErrors, work, static_cast<int>(cols), &job->ditherFlag);
    std::free(work);
    if (job->bandIndex == 0 || job->bandCount <= 1) {
        std::free(job->ditherErrors);
        job->ditherErrors = nullptr;
    }
    return job->writer.bandWriter ? job->writer.bandWriter(job) : 0;
}

} // namespace

void ripSetDefaultCallbacks(RipCallbacks* callbacks)
{
    callbacks->beginBand = ripBeginBand;
    callbacks->drawText = ripDrawText;
    callbacks->drawPath = ripDrawPath;
    callbacks->clipSave = ripClipSave;
    callbacks->clipRestore = ripClipRestore;
    callbacks->drawImage = ripDrawImage;
    callbacks->drawPoly = ripDrawPoly;
    callbacks->fillPoly = fillPoly3;
    callbacks->finishBand = ripFinishBand;
    callbacks->unused = nullptr;
}

bool ripBoxVisibleOnPage(const RipRenderer* job, const OLKRect* box, float lineWidth)
{
    if (ripClipBoxIsEmpty(job))
        return false;
    OLKRect b {};
    OLKRect grown = *box;
    float half = lineWidth / 2;
    grown.left -= half;
    grown.right += half;
    grown.bottom -= half;
    grown.top += half;
    deviceBox(job, &grown, true, &b);
    return overlaps(b, job->clipBox);
}

namespace {

// The band rows and columns of the clip box: the only part of a clip map that
// is read while the clip is in force (outside it the box already refuses).
bool clipBoxInBand(const RipRenderer* job, int64_t* r0, int64_t* r1, int64_t* c0, int64_t* c1)
{
    int64_t top = job->outRows + job->areaBottom - job->bandTop;
    *r0 = std::max<int64_t>(0, top - job->clipBoxI[0]);
    *r1 = std::min<int64_t>(job->curBandRows, top - job->clipBoxI[1]);
    *c0 = std::max<int64_t>(0, job->clipBoxI[2] - job->areaLeft);
    *c1 = std::min<int64_t>(job->clipMapWidth, job->clipBoxI[3] - job->areaLeft);
    return *r1 > *r0 && *c1 > *c0;
}

} // namespace

void ripClipMapFill(RipRenderer* job)
{
    if (!ripClipMapBlank(job))
        return;
    std::memset(job->clipMap, 255, static_cast<size_t>(job->clipMapBytes));
    job->blankClipMap = nullptr;
}

void clipMapCombine(RipRenderer* job, int clear)
{
    if (!job->clipMap || !job->coverMap)
        return;
    if (!clear)
        ripClipMapFill(job);
    int64_t r0, r1, c0, c1;
    if (!clipBoxInBand(job, &r0, &r1, &c0, &c1))
        return;
    size_t width = static_cast<size_t>(c1 - c0);
    for (int64_t r = r0; r < r1; r++) {
        uint8_t* cover = job->coverMap + r * job->clipMapWidth + c0;
        if (clear) {
            std::memset(cover, 0, width);
            continue;
        }
        uint8_t* clip = job->clipMap + r * job->clipMapWidth + c0;
        // Eight bytes at a time, the rest one by one.
        size_t i = 0;
        for (; i + 8 <= width; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, clip + i, 8);
            std::memcpy(&b, cover + i, 8);
            a &= b;
            std::memcpy(clip + i, &a, 8);
        }
        for (; i < width; i++)
            clip[i] &= cover[i];
    }
}

int ripClipMakeFresh(RipRenderer* job)
{
    bool shared = false;
    for (int i = 0; i < job->clipDepth && !shared; i++)
        shared = job->clipStack[i].map == job->clipMap;
    if (!job->clipRebuild && !shared)
        return 0;
    auto* fresh = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(job->clipMapBytes), "clipmap1 data"));
    if (!fresh)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int64_t r0, r1, c0, c1;
    bool blank = ripClipMapBlank(job);
    if (clipBoxInBand(job, &r0, &r1, &c0, &c1))
        for (int64_t r = r0; r < r1; r++) {
            uint8_t* to = fresh + r * job->clipMapWidth + c0;
            if (blank)
                std::memset(to, 255, static_cast<size_t>(c1 - c0));
            else
                std::memcpy(to, job->clipMap + r * job->clipMapWidth + c0, static_cast<size_t>(c1 - c0));
        }
    // The saved map stays as it was; the clip in force is now its own copy.
    bool keep = false;
    for (int i = 0; i < job->clipDepth && !keep; i++)
        keep = job->clipStack[i].map == job->clipMap;
    if (!keep)
        ripClipMapFree(job, job->clipMap);
    job->clipMap = fresh;
    job->clipRebuild = 0;
    return 0;
}

// ---- image data access ---------------------------------------------------------

IPStream* ripImageOpenStream(IPVis* image)
{
    if (!image || ipVisGetType(image) != IP_VIS_IMAGE)
        return nullptr;
    auto* img = static_cast<IPVisImage*>(image);
    if (!img->xobject)
        return nullptr;
    if (img->info.data && !img->info.data->decodePresent)
        ipImageReadDecode(&img->info, img->xobject);
    if (ipStreamRewind(img->xobject))
        return nullptr;
    return img->xobject;
}

int64_t ripImageReadRows(IPVis* image, IPStream* stream, uint8_t* buffer, int64_t count)
{
    if (!stream || !buffer || count <= 0)
        return 0;
    int64_t got = 0;
    while (got < count) {
        int64_t want = count - got;
        int n = ipStreamRead(stream, buffer + got, static_cast<int>(want < (1 << 20) ? want : (1 << 20)));
        if (n <= 0)
            break;
        got += n;
    }
    const IPImageData* data = image && ipVisGetType(image) == IP_VIS_IMAGE
        ? static_cast<IPVisImage*>(image)->info.data
        : nullptr;
    if (!data || !data->decodePresent || got <= 0)
        return got;
    // Inverted as the held samples are: a component decoded from 1 to 0.
    auto inverted = [&](int component) {
        return 2 * component + 1 < IP_IMAGE_DECODE_MAX && data->decode[2 * component] == 1.0f
            && data->decode[2 * component + 1] == 0.0f;
    };
    if (data->bitsPerComponent == 1) {
        if (inverted(0))
            for (int64_t i = 0; i < got; i++)
                buffer[i] = static_cast<uint8_t>(~buffer[i]);
    } else if (data->bitsPerComponent == 8) {
        // Whole pixels are read: byte i holds component i modulo the count.
        int n = data->imageMask ? 1 : std::max<int>(1, data->colourSpace.count);
        for (int c = 0; c < n; c++)
            if (inverted(c))
                for (int64_t i = c; i < got; i += n)
                    buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
    }
    return got;
}

void ripImageCloseStream(IPStream* stream)
{
    if (stream)
        ipStreamCloseFiles(stream);
}
