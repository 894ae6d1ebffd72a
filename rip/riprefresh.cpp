// Progressive refresh (the part of the band drawn so far handed to the view at
// most every 500 ms) and monochrome band suppression (a long run of thin
// filled paths of nearly one colour, a gradient drawn as bands, is left out of
// 1-bit output, where dithering would turn it into noise).
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfpath.h"
#include "ippage.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Two separate helpers share the state of a RipRenderer. refreshNoteObject gathers the boxes of
// drawn objects in dirtyRect, and refreshFlush turns that area into pixels of the current band for
// the curBandOutput callback. What is gathered inside the interval stays pending, so a call with
// flush set is needed to deliver the rest. bandSuppressRun walks the siblings after a path,
// compares neighbours by resolved fill colour and segment kinds, and records a long enough run in
// skipSet.
const auto kFlushInterval = std::chrono::milliseconds(500);

float widestStrokedLine(IPVis* vis)
{
    if (ipVisIsGroup(vis))
        return ipVisListMaxLineWidth(ipGroupGetFirstChild(vis), 0);
    if (ipVisGetType(vis) == IP_VIS_PATH && ipPathIsStroked(static_cast<IPVisPath*>(vis), 1))
        return ipVisGetLineWidth(vis);
    return 0;
}

int refreshFlush(RipRenderer* job, const OLKRect* dirty)
{
    OLKRect r = *dirty;
    ipRectTransform(&r, &job->pageMatrix, &r);
    // The matrix may flip the box, so its edges are sorted again; the intersection relies on top
    // >= bottom and left <= right.
    OLKRect n {std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right)};
    OLKRect a = job->area;
    OLKRect i {std::min(n.top, a.top), std::max(n.left, a.left), std::max(n.bottom, a.bottom), std::min(n.right, a.right)};
    if (!(i.left < i.right && i.bottom < i.top) || i.right - i.left < 0.0005f || i.top - i.bottom < 0.0005f)
        return 0;
    int64_t w = ripRound(job->scaleX * (i.right - i.left));
    int64_t h = ripRound(job->scaleY * (i.top - i.bottom));
    int64_t x = ripRound(job->scaleX * i.left) - job->areaLeft;
    // Page y grows upwards while rows count down from the top of the band. With outRows 1000,
    // areaBottom 0, bandTop 200 and a scaled top of 700, the area starts at row 100.
    int64_t y = job->outRows + job->areaBottom - job->bandTop - ripRound(job->scaleY * i.top);
    // The part above the band is cut off: y = -5 with h = 20 becomes row 0 with 15 rows. An area
    // that ends above the band leaves h negative and is dropped below.
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (y >= job->curBandRows || x >= job->outCols)
        return 0;
    if (x < 0) {
        w += x;
        x = 0;
    }
    w = std::min(w, job->outCols - x);
    h = std::min(h, job->curBandRows - y);
    if (w <= 0)
        w = 1;
    if (h == 0)
        h = 1;
    if (h < 0)
        return 0;
    if (job->curBandOutput(job->outputSink, job->outputJob, job->bandBitmap, static_cast<int>(x), static_cast<int>(y),
            static_cast<int>(w), static_cast<int>(h), static_cast<int>(job->outCols), static_cast<int>(job->bandBottom)))
        return olkErrorOr(OLK_E_CANCEL);
    return 0;
}

} // namespace

int refreshNoteObject(RipRenderer* job, IPVis* vis, int flush)
{
    if (!job->curBandOutput)
        return 0;
    // A forced flush ignores vis and the interval and leaves lastFlush alone. An all-zero
    // rectangle stands for nothing pending.
    if (flush) {
        OLKRect dirty = job->dirtyRect;
        job->dirtyRect = OLKRect {0, 0, 0, 0};
        if (dirty.top == 0 && dirty.bottom == 0 && dirty.left == 0 && dirty.right == 0)
            return 0;
        return refreshFlush(job, &dirty);
    }
    if (!vis || job->bandLocalCoords || !ipVisIsSelectable(vis) || job->ignoreOpacity || job->memoryMode
        || ipVisGetNoDraw(vis) || (ipVisIsClipOnlyPath(vis) && !job->showClipPaths))
        return 0;
    OLKRect box = vis->bbox;
    if (!ripBoxVisibleOnPage(job, &box, 0))
        return 0;
    box = OLKRect {std::max(box.top, box.bottom), std::min(box.left, box.right), std::min(box.top, box.bottom),
        std::max(box.left, box.right)};
    // flushMargin only grows here, so objects after a wide line get its margin too. The box is
    // widened by 10 without a line width, by 14 for a width of 4 and by 40 for a width of 20.
    job->flushMargin = std::max(job->flushMargin, widestStrokedLine(vis));
    float grow = job->flushMargin > 0 ? std::max(job->flushMargin + 10, 2 * job->flushMargin) : 10;
    box.left -= grow;
    box.right += grow;
    box.bottom -= grow;
    box.top += grow;
    OLKRect& d = job->dirtyRect;
    if (d.top == 0 && d.bottom == 0 && d.left == 0 && d.right == 0) {
        d = box;
    } else {
        d.left = std::min(d.left, box.left);
        d.right = std::max(d.right, box.right);
        d.bottom = std::min(d.bottom, box.bottom);
        d.top = std::max(d.top, box.top);
    }
    // The area stays in dirtyRect meanwhile, for a later call to hand over.
    if (job->typeThreeMask)
        return 0;
    auto now = std::chrono::steady_clock::now();
    if (now - job->lastFlush < kFlushInterval)
        return 0;
    // d refers to job->dirtyRect, so the area is copied before the reset. Time spent in the
    // callback counts towards the next interval, as lastFlush is set first.
    OLKRect dirty = d;
    job->lastFlush = now;
    d = OLKRect {0, 0, 0, 0};
    return refreshFlush(job, &dirty);
}

// ---- band suppression ------------------------------------------------------------

namespace {

// The callbacks below drop the coordinates, so paths built from the same operations at other
// places or sizes compare equal.
struct OpList {
    std::vector<uint8_t> codes;
};

int opMove(const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(9);
    return 1;
}
int opLine(const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(8);
    return 1;
}
int opCurve(const OLKPoint*, const OLKPoint*, const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(4);
    return 1;
}
int opCurveY(const OLKPoint*, const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(13);
    return 1;
}
int opCurveV(const OLKPoint*, const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(12);
    return 1;
}
int opRect(const OLKPoint*, const OLKPoint*, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(11);
    return 1;
}
int opCircle(float, float, float, void* u)
{
    static_cast<OpList*>(u)->codes.push_back(14);
    return 1;
}
int opClose(void* u)
{
    static_cast<OpList*>(u)->codes.push_back(7);
    return 1;
}
const IPPathEnumOps kOps = {opMove, opLine, opCurve, opCurveY, opCurveV, opRect, opCircle, nullptr, opClose, nullptr};

// The segment kinds of a path in order (quadratic segments not recorded).
void segmentKinds(IPVisPath* path, OpList* out)
{
    ipPathEnum(path, &kOps, out);
}

// Resolving the colour is only a trial: the statistics are put back and a raised error is cleared,
// so a failure merely makes the path unfit for a run.
bool resolvedFill(RipRenderer* job, IPVisPath* path, RipColour* out)
{
    RipStats saved = job->stats;
    int paints = 1;
    int rc = ripSetPaint(job, out, &path->fillColour, &paints);
    job->stats = saved;
    olkClearError();
    return rc == 0 && path->fillColour.family != IP_COLOUR_PATTERN && path->fillColour.family != IP_COLOUR_SHADING;
}

// Whether next looks like first: a fill-only path of nearly the same colour
// (both resolved for the device) and the same segments.
bool pathsLookAlike(RipRenderer* job, IPVisPath* first, const RipColour& firstColour, const OpList& firstOps,
    IPVis* next, bool* allEqual)
{
    if (!next || ipVisGetType(next) != IP_VIS_PATH || ipVisGetNoDraw(next))
        return false;
    auto* path = static_cast<IPVisPath*>(next);
    int op = ipPathGetPaintOp(path);
    if (op != IP_PAINT_FILL && op != IP_PAINT_EOFILL)
        return false;
    (void)first;
    RipColour colour {};
    if (!resolvedFill(job, path, &colour) || colour.kind != firstColour.kind || colour.count != firstColour.count)
        return false;
    for (int i = 0; i < colour.count; i++) {
        // A difference of 1 gives 0.0039 and passes; 2 gives 0.0078 and ends the run.
        float d = std::fabs(colour.c[i] - firstColour.c[i]) / 255.0f;
        if (d > 0.005f)
            return false;
        if (d != 0)
            *allEqual = false;
    }
    OpList ops;
    segmentKinds(path, &ops);
    return ops.codes == firstOps.codes;
}

} // namespace

// Returns the last path of the run, whether or not it was suppressed, or first itself when the
// output is not 1-bit or its fill is unsuitable. first is cast without a check, so it must be a
// path.
IPVis* bandSuppressRun(RipRenderer* job, IPVis* first)
{
    if (!(job->device.code == RIP_DEVICE_MONO || job->device.bitsPerPixel == 1))
        return first;
    auto* start = static_cast<IPVisPath*>(first);
    RipColour colour {};
    if (!resolvedFill(job, start, &colour))
        return first;
    OpList ops;
    segmentKinds(start, &ops);
    bool allEqual = true;
    int64_t matches = 0;
    IPVis* last = first;
    // Each path is compared with the one after it.
    RipColour previous = colour;
    IPVisPath* current = start;
    for (IPVis* next = ipVisGetNextSibling(first); next; next = ipVisGetNextSibling(next)) {
        if (!pathsLookAlike(job, current, previous, ops, next, &allEqual))
            break;
        matches++;
        last = next;
        current = static_cast<IPVisPath*>(next);
        // Moving the reference colour along lets a gradient drift: steps of 1 from 0 to 60 all
        // match, although 0 and 60 would not.
        resolvedFill(job, current, &previous);
    }
    // matches counts pairs, so 50 of them mean 51 paths. A run in exactly one colour is no
    // gradient and is still drawn.
    if (matches < 50 || allEqual)
        return last;
    if (!job->skipSet)
        job->skipSet = new (std::nothrow) std::set<const IPVis*>();
    if (!job->skipSet)
        return last;
    try {
        // No null check is needed, because last was reached from first through the same sibling
        // chain.
        for (IPVis* v = first;; v = ipVisGetNextSibling(v)) {
            job->skipSet->insert(v);
            job->stats.suppressedPaths++;
            if (v == last)
                break;
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the set the run is drawn.
    }
    return last;
}
