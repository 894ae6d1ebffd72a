// Fuzz target: path geometry on paths of any points. The input builds path
// objects on a page of an empty document: byte 0 picks the painting code,
// bytes 1-4 are the line width (a raw float), byte 5 a matrix flag; then each
// segment is a kind byte (moveto, lineto, curveto, v, y, closepath, rectangle,
// circle, quadratic, or an unknown kind) followed by its data words as raw
// floats, so NaN, infinite and huge values come through; a kind byte of 0xFF
// ends a path and starts the next (four at most). Each path is flattened, clicked at a few
// points and scales, crossed by a line, tested against rectangles and asked
// the shape questions; the page's connected paths are collected at the end.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipshape.h"
#include "ipvisual.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kKinds[] = {IP_SEG_MOVETO, IP_SEG_LINETO, IP_SEG_CURVETO, IP_SEG_CURVE_V, IP_SEG_CURVE_Y,
    IP_SEG_CLOSEPATH, IP_SEG_RECT, IP_SEG_CIRCLE, IP_SEG_QUAD, 99};
const int kCodes[] = {1, 3, 5, 6, 10, 15, 17, 18, 19, 20, 21, 22, 23};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    float number()
    {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float f;
        std::memcpy(&f, b, sizeof f);
        return f;
    }
};

int edge(const OLKPoint*, const OLKPoint*, void* context)
{
    return ++*static_cast<int*>(context) > 1000 ? 31 : 0;
}

void exercise(IPVisPath* path)
{
    int n = 0;
    for (int close = 0; close < 2; close++) {
        if (OLKBuffer* b = ipPathFlatten(path, &n, close)) {
            auto* pts = static_cast<IPPolyPoint*>(olkBufferGetData(b));
            OLKPoint p {10, 10};
            pointIsInPath(pts, n, &p, close, path->paintOp);
            IPCrossing first, last;
            ipPolylineCrossLine(&first, &last, pts, n, 10, close ? 2.0f : 0.0f);
            olkBufferFree(b);
        }
        olkClearError();
    }
    // Huge curves cost the most a path may cost on every flattening: a few
    // points and rectangles are enough.
    const OLKPoint points[] = {{10, 10}, {-3, 1e6f}};
    const float scales[] = {1, -1};
    for (const OLKPoint& p : points) {
        for (float s : scales) {
            ipPathHitTestPoint(path, &p, s);
            olkClearError();
        }
    }
    const OLKRect rects[] = {{20, 0, 0, 20}, {5, 5, 5, 5}};
    for (const OLKRect& r : rects) {
        ipPathHitTestRect(path, &r);
        ipPathSegmentsHitRect(path, &r);
        ipPathInsideRect(&r, path, 30);
        olkClearError();
    }
    OLKPoint centre {10, 10}, a, b;
    ipPathCrossLine(path, &centre, 1, 30, &a, &b);
    ipPathIsRectangle(path);
    ipPathIsStraight(path);
    ipPathIsHorizontalLine(path);
    clipIsStrangeEmptyClip(path);
    int edges = 0;
    ipPathForEachLine(path, edge, &edges);
    std::free(ipPathGetPoints(path, &n));
    olkClearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    IPDoc* doc = ipDocCreateEmpty();
    IPPage* page = doc ? ipPageRecordCreate(doc, nullptr) : nullptr;
    Reader in {data, size};
    std::vector<IPVisPath*> paths;
    while (page && in.more() && paths.size() < 4) {
        auto* path = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
        if (!path)
            break;
        path->paintOp = static_cast<int16_t>(kCodes[in.byte() % (sizeof kCodes / sizeof kCodes[0])]);
        path->lineWidth = path->baseLineWidth = in.number();
        if (in.byte() & 1)
            path->matrix = IPMatrix {2, 1, -1, 2, 5, 5};
        IPPathSegment* last = nullptr;
        for (int count = 0; in.more() && count < 4096; count++) {
            uint8_t k = in.byte();
            if (k == 0xFF)
                break;
            int kind = kKinds[k % (sizeof kKinds / sizeof kKinds[0])];
            int words = ipPathSegmentWords(kind);
            if (words < 0)
                words = 2;
            float values[6] = {};
            for (int i = 0; i < words && i < 6; i++)
                values[i] = in.number();
            IPPathSegment* s = ipPathNewSegment(page, kind, values, words);
            if (!s)
                break;
            if (last)
                last->next = s;
            else
                path->segments = s;
            last = s;
        }
        ipPathUpdateBBox(&path->quad, path);
        ipPageAppendVisObj(page, path);
        paths.push_back(path);
        exercise(path);
    }
    if (!paths.empty()) {
        int n = 0;
        std::free(ipPathCollectConnected(page, paths[0], &n));
        ipPageCountPaintedVis(page);
    }
    if (page)
        ipPageRecordFree(page);
    if (doc)
        ipDocFree(doc);
    ipdTerm();
    olkClearError();
    return 0;
}
