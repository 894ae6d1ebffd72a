// Glyphs as pixels: a glyph outline turned into device points, rasterised
// into a coverage bitmap (one byte a pixel, 255 no ink, 0 full ink, rows from
// the bottom), kept in the document's store of drawn glyphs, and stamped in a
// colour at a glyph origin; the box drawn for a glyph whose font has no
// program and the dot of an invisible-character marker.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ippage.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Curves are cut until their control polygon lies within this many device
// pixels of the chord, and never into more than 2^depth pieces.
constexpr double kFlatness = 0.1;
// A curve cut all the way down adds 1024 points, so about a thousand such curves are enough to
// reach kMaxPoints.
constexpr int kMaxDepth = 10;
// Sub-rows sampled per pixel row; across a row coverage is exact.
constexpr int kSubRows = 16;
// Points kept of one glyph: a hostile outline of many huge curves is cut
// short rather than allowed to take memory without end.
constexpr size_t kMaxPoints = 1 << 20;

bool finite2(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// Collects flattened subpaths into `out`: `xy` holds x, y pairs in device pixels and `starts` the
// point index at which each subpath begins. A subpath opens with the first point kept and ends at
// close(), so `starts` never names an empty one.
struct ShapeBuilder {
    RipGlyphShape* out;
    IPMatrix m;
    // The glyph origin takes the place of the matrix's own translation: point() does not read m.e
    // or m.f.
    double ox, oy;
    bool open = false;

    // Maps a glyph-unit point to the device and appends it. A refused point is simply left out, so
    // the next one kept joins straight on to the last one kept.
    void point(double gx, double gy)
    {
        double x = ox + gx * m.a + gy * m.c, y = oy + gx * m.b + gy * m.d;
        // Points that are not numbers never reach the rasteriser.
        if (!finite2(x, y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9 || out->xy.size() >= 2 * kMaxPoints)
            return;
        if (!open) {
            // An index in points, not in floats: with 8 floats stored the new subpath starts at 4.
            out->starts.push_back(static_cast<int64_t>(out->xy.size() / 2));
            open = true;
        }
        out->xy.push_back(static_cast<float>(x));
        out->xy.push_back(static_cast<float>(y));
    }
    void close()
    {
        if (!open)
            return;
        // The subpath ends where it began, so that strokes close it.
        size_t first = static_cast<size_t>(out->starts.back()) * 2;
        size_t n = out->xy.size();
        // Four floats are two points; a lone point is not doubled. The comparison is exact, on the
        // stored floats, so an outline that already returns to its start gains no second copy of
        // it.
        if (n - first >= 4 && (out->xy[n - 2] != out->xy[first] || out->xy[n - 1] != out->xy[first + 1])) {
            out->xy.push_back(out->xy[first]);
            out->xy.push_back(out->xy[first + 1]);
        }
        open = false;
    }
    // Device distance of a glyph-unit vector.
    double deviceLength(double gx, double gy) const
    {
        // Only the linear part of the matrix applies, because a difference of two points does not
        // move with the origin.
        return std::hypot(gx * m.a + gy * m.c, gx * m.b + gy * m.d);
    }
    // Appends the curve's points after its start, which the caller has already placed. The curve
    // is halved until it is flat enough, and then only the end of each piece is written.
    void cubic(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, int depth)
    {
        // Distance of the inner control points from the chord, in device pixels.
        double dx = x3 - x0, dy = y3 - y0;
        // A cubic whose inner control points sit at one third and two thirds of the chord is that
        // straight line, so the distances are measured from those two places. From (0,0) to (3,0)
        // with controls (1,0.3) and (2,0.3) both are 0.3 and the curve is cut; each half then
        // measures 0.075 and is taken as flat.
        double d1 = deviceLength(x1 - x0 - dx / 3, y1 - y0 - dy / 3);
        double d2 = deviceLength(x2 - x0 - 2 * dx / 3, y2 - y0 - 2 * dy / 3);
        // The test is negated so that a maximum that is NaN ends the cutting here instead of
        // running on to the full depth.
        if (depth >= kMaxDepth || !(std::max(d1, d2) > kFlatness)) {
            point(x3, y3);
            return;
        }
        // Repeated midpoints split the curve at its middle: (mx, my) lies on the curve and is the
        // end of the first half and the start of the second.
        double ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
        double cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
        double abx = (ax + bx) / 2, aby = (ay + by) / 2, bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
        double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
        // The first half goes first, since points are appended in the order in which the outline
        // runs.
        cubic(x0, y0, ax, ay, abx, aby, mx, my, depth + 1);
        cubic(mx, my, bcx, bcy, cx, cy, x3, y3, depth + 1);
    }
};

} // namespace

// Walks the outline's relative segments with a pen kept in glyph units and lets ShapeBuilder map
// and flatten them. Points are added to what `out` already holds. False means null input or no
// points at all, which includes a glyph with an empty outline.
bool glyphShapeFromOutline(const IPFontPath* glyph, const IPMatrix* matrix, double ox, double oy, RipGlyphShape* out)
{
    if (!glyph || !matrix || !out)
        return false;
    ShapeBuilder b {out, *matrix, ox, oy};
    double cx = 0, cy = 0, sx = 0, sy = 0;
    int walked = 0;
    // The step limit ends the walk even if the segment list runs in a circle.
    for (auto* s = static_cast<const IPPathSegment*>(glyph->firstSegment); s && walked < IP_PATH_WALK_LIMIT;
         s = s->next, walked++) {
        int kind = IP_SEG_KIND(s->header), words = IP_SEG_WORDS(s->header);
        const float* d = s->data;
        // Each kind is taken only when it carries enough words for the values read below. A
        // shorter segment is passed over and leaves the pen where it was.
        if (kind == IP_SEG_MOVETO && words >= 2) {
            b.close();
            cx += d[0];
            cy += d[1];
            sx = cx;
            sy = cy;
            // A moveto with nothing after it leaves a subpath of one point. glyphRasterise skips
            // it, but glyphShapeBounds still counts it.
            b.point(cx, cy);
        } else if (kind == IP_SEG_LINETO && words >= 2) {
            cx += d[0];
            cy += d[1];
            b.point(cx, cy);
        } else if (kind == IP_SEG_CURVETO && words >= 6) {
            // Each control point is a step from the one before: from (0,0) the steps (10,0),
            // (10,10), (0,10) give (10,0), (20,10) and (20,20).
            double x1 = cx + d[0], y1 = cy + d[1];
            double x2 = x1 + d[2], y2 = y1 + d[3];
            double x3 = x2 + d[4], y3 = y2 + d[5];
            b.cubic(cx, cy, x1, y1, x2, y2, x3, y3, 0);
            cx = x3;
            cy = y3;
        } else if (kind == IP_SEG_QUAD && words >= 4) {
            double qx = cx + d[0], qy = cy + d[1];
            double ex = qx + d[2], ey = qy + d[3];
            // The same curve as a cubic: each inner control point lies two thirds of the way from
            // an end to the quadratic's control point. With ends 0 and 6 and control 3 they are 2
            // and 4.
            b.cubic(cx, cy, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), ex + 2.0 / 3 * (qx - ex),
                ey + 2.0 / 3 * (qy - ey), ex, ey, 0);
            cx = ex;
            cy = ey;
        } else if (kind == IP_SEG_CLOSEPATH) {
            b.close();
            // The pen goes back to the subpath's start, from which the next relative segment
            // counts.
            cx = sx;
            cy = sy;
        }
    }
    b.close();
    return !out->xy.empty();
}

// The box around the stored points. With no points it returns false and leaves the four results
// unset.
bool glyphShapeBounds(const RipGlyphShape& shape, double* x0, double* y0, double* x1, double* y1)
{
    if (shape.xy.size() < 2)
        return false;
    double lx = shape.xy[0], hx = lx, ly = shape.xy[1], hy = ly;
    for (size_t i = 0; i + 1 < shape.xy.size(); i += 2) {
        lx = std::min(lx, static_cast<double>(shape.xy[i]));
        hx = std::max(hx, static_cast<double>(shape.xy[i]));
        ly = std::min(ly, static_cast<double>(shape.xy[i + 1]));
        hy = std::max(hy, static_cast<double>(shape.xy[i + 1]));
    }
    *x0 = lx;
    *y0 = ly;
    *x1 = hx;
    *y1 = hy;
    return true;
}

// Fills the shape by the nonzero winding rule into width * height bytes, whose lower left corner
// is the device point (left, bottom). Edges enter an active list as the sub-rows climb, the spans
// between their crossings add up in `row`, and each finished row becomes bytes. Parts of the shape
// outside the box are cut off.
void glyphRasterise(const RipGlyphShape& shape, int64_t left, int64_t bottom, int64_t width, int64_t height,
    uint8_t* out)
{
    if (width <= 0 || height <= 0 || !out)
        return;
    std::memset(out, 255, static_cast<size_t>(width * height));
    // An edge runs upwards, y0 below y1; `dir` keeps the direction the outline had, which the
    // winding count needs.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    size_t points = shape.xy.size() / 2;
    for (size_t s = 0; s < shape.starts.size(); s++) {
        size_t first = static_cast<size_t>(shape.starts[s]);
        size_t end = s + 1 < shape.starts.size() ? static_cast<size_t>(shape.starts[s + 1]) : points;
        if (end <= first + 1)
            continue;
        for (size_t i = first; i < end; i++) {
            // Every subpath is closed for filling.
            size_t j = i + 1 < end ? i + 1 : first;
            double ax = shape.xy[i * 2] - left, ay = shape.xy[i * 2 + 1] - bottom;
            double bx = shape.xy[j * 2] - left, by = shape.xy[j * 2 + 1] - bottom;
            // A level edge crosses no sub-row, and its zero height would be the divisor in the
            // crossing formula.
            if (ay == by)
                continue;
            if (ay < by)
                edges.push_back({ax, ay, bx, by, 1});
            else
                edges.push_back({bx, by, ax, ay, -1});
        }
    }
    if (edges.empty())
        return;
    // Ordered by lower end, so that `next` only moves forward over the whole bitmap. The active
    // list points into `edges`, which must not change after this.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<float> row(static_cast<size_t>(width) + 2);
    struct Cross {
        double x;
        int dir;
    };
    std::vector<Cross> crossings;
    std::vector<const Edge*> active;
    size_t next = 0;
    const double w = static_cast<double>(width);
    for (int64_t r = 0; r < height; r++) {
        std::fill(row.begin(), row.end(), 0.0f);
        bool any = false;
        for (int k = 0; k < kSubRows; k++) {
            // Sub-rows are sampled at their centres: the first of row r lies at r + 1/32, the last
            // at r + 31/32.
            double y = static_cast<double>(r) + (k + 0.5) / kSubRows;
            while (next < edges.size() && edges[next].y0 <= y) {
                active.push_back(&edges[next]);
                next++;
            }
            // An edge counts from y0 up to but not including y1, so a corner shared by two edges
            // of a rising side is crossed once, not twice.
            active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 <= y; }),
                active.end());
            crossings.clear();
            for (const Edge* e : active)
                if (e->y0 <= y)
                    crossings.push_back({e->x0 + (e->x1 - e->x0) * (y - e->y0) / (e->y1 - e->y0), e->dir});
            if (crossings.size() < 2)
                continue;
            std::sort(crossings.begin(), crossings.end(), [](const Cross& a, const Cross& b) { return a.x < b.x; });
            // The running sum of directions is the winding number to the right of each crossing.
            // Crossings at 0, 2, 4, 6 with directions +1, -1, +1, -1 fill 0 to 2 and 4 to 6; with
            // +1, +1, -1, -1 they fill 0 to 6.
            int sum = 0;
            for (size_t i = 0; i + 1 < crossings.size(); i++) {
                sum += crossings[i].dir;
                if (!sum)
                    continue;
                double xa = std::max(0.0, crossings[i].x), xb = std::min(w, crossings[i + 1].x);
                if (!(xb > xa))
                    continue;
                any = true;
                const float part = 1.0f / kSubRows;
                // A span from 1.25 to 3.5 gives pixel 1 three quarters of a sub-row's share, pixel
                // 2 the whole and pixel 3 half.
                int64_t ca = static_cast<int64_t>(xa), cb = static_cast<int64_t>(xb);
                if (ca == cb) {
                    row[static_cast<size_t>(ca)] += static_cast<float>((xb - xa) * part);
                    continue;
                }
                row[static_cast<size_t>(ca)] += static_cast<float>((ca + 1 - xa) * part);
                for (int64_t c = ca + 1; c < cb; c++)
                    row[static_cast<size_t>(c)] += part;
                // A span that reaches the right edge has cb equal to width: no part is left over,
                // and there is no pixel to hold it.
                if (cb < width)
                    row[static_cast<size_t>(cb)] += static_cast<float>((xb - cb) * part);
            }
        }
        if (!any)
            continue;
        uint8_t* o = out + r * width;
        for (int64_t c = 0; c < width; c++) {
            // Sixteen rounded shares may add up to slightly more than 1, which would wrap the byte
            // below. Half coverage gives 255 - 128 = 127.
            float v = std::min(1.0f, row[static_cast<size_t>(c)]);
            if (v > 0)
                o[c] = static_cast<uint8_t>(255 - static_cast<int>(v * 255 + 0.5f));
        }
    }
}

// The whole pixels a shape touches, `margin` more on the left and right:
// 1 with the box, 0 for a shape without points, -1 for a box above the
// stored glyphs' limits.
static int glyphPixelBox(const RipGlyphShape& shape, int64_t margin, int64_t* left, int64_t* bottom, int64_t* width,
    int64_t* height)
{
    // Points from x 1.2 to 4.7 give left 1 and width 4 without a margin, left 0 and width 6 with a
    // margin of 1. A shape without extent still gets one pixel.
    double x0, y0, x1, y1;
    if (!glyphShapeBounds(shape, &x0, &y0, &x1, &y1))
        return 0;
    *left = static_cast<int64_t>(std::floor(x0)) - margin;
    *bottom = static_cast<int64_t>(std::floor(y0));
    *width = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(x1)) + margin - *left);
    *height = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(y1)) - *bottom);
    if (*width > RIP_GLYPH_MAX_SIDE || *height > RIP_GLYPH_MAX_SIDE || *width * *height > RIP_GLYPH_MAX_AREA)
        return -1;
    return 1;
}

// Makes the grey bitmap, one byte a pixel. A shape without points succeeds with null bits, which
// glyphStamp passes over; false means too large or out of memory. The caller owns the bits.
bool glyphBitmapFromShape(const RipGlyphShape& shape, IPGlyphBitmap* out)
{
    std::memset(out, 0, sizeof *out);
    int64_t left, bottom, width, height;
    int box = glyphPixelBox(shape, 0, &left, &bottom, &width, &height);
    if (box <= 0)
        return box == 0;
    out->bits = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(width * height), "charMap"));
    if (!out->bits)
        return false;
    glyphRasterise(shape, left, bottom, width, height, out->bits);
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->stride = static_cast<int32_t>(width);
    out->left = static_cast<int32_t>(left);
    // `top` holds the lowest row, because rows are stored from the bottom; glyphStamp adds the row
    // index to it.
    out->top = static_cast<int32_t>(bottom);
    return true;
}

// Makes a bitmap with three bytes a pixel, one for each sub-pixel, by rasterising at triple width
// and filtering along the rows. Results and ownership are as for glyphBitmapFromShape, but the
// stride is three times the width.
bool glyphRgbBitmapFromShape(const RipGlyphShape& shape, IPGlyphBitmap* out)
{
    std::memset(out, 0, sizeof *out);
    // The filter spreads each sub-pixel over two on either side: a pixel
    // more on each side.
    int64_t left, bottom, width, height;
    int box = glyphPixelBox(shape, 1, &left, &bottom, &width, &height);
    if (box <= 0)
        return box == 0;
    // The shape at three times the width: one sample column a sub-pixel.
    RipGlyphShape wide = shape;
    // The left edge is taken off before tripling, so the samples start at column 0. With left 4, x
    // = 5.5 becomes 4.5, in the middle sub-pixel of pixel 1.
    for (size_t i = 0; i < wide.xy.size(); i += 2)
        wide.xy[i] = static_cast<float>((static_cast<double>(wide.xy[i]) - static_cast<double>(left)) * 3);
    int64_t sub = width * 3;
    // The filter reads neighbours on both sides, so the samples need a buffer apart from the
    // result.
    std::vector<uint8_t> samples(static_cast<size_t>(sub * height));
    glyphRasterise(wide, 0, bottom, sub, height, samples.data());
    out->bits = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(sub * height), "charMap"));
    if (!out->bits)
        return false;
    // A five-tap filter across sub-pixels keeps colour fringes faint and the
    // sum of ink what it was.
    static const int kTaps[5] = {8, 77, 86, 77, 8};
    for (int64_t r = 0; r < height; r++) {
        const uint8_t* in = samples.data() + r * sub;
        uint8_t* o = out->bits + r * sub;
        for (int64_t c = 0; c < sub; c++) {
            int sum = 0;
            for (int k = -2; k <= 2; k++) {
                int64_t j = c + k;
                if (j >= 0 && j < sub)
                    sum += (255 - in[j]) * kTaps[k + 2];
            }
            // The taps add up to 256, so the shift restores the scale and 128 rounds it. One fully
            // inked sub-pixel spreads as 8, 77, 86, 77, 8; solid ink stays 255.
            int ink = (sum + 128) >> 8;
            o[c] = static_cast<uint8_t>(255 - std::min(255, ink));
        }
    }
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->stride = static_cast<int32_t>(sub);
    out->left = static_cast<int32_t>(left);
    out->top = static_cast<int32_t>(bottom);
    return true;
}

// Paints the bitmap by turning each pixel's coverage into job->opacity, or with `intoClip` passes
// on the pixels at least half covered. The job's opacity and per-channel flag change from pixel to
// pixel and are put back at the end, so a new way out of the loops must restore them too.
void glyphStamp(RipRenderer* job, const IPGlyphBitmap* bitmap, int kind, int64_t originX, int64_t originY,
    const RipColour* colour, int intoClip)
{
    if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0)
        return;
    const float opacity = job->opacity;
    const int32_t perChannel = job->perChannelOpacity;
    // A one-bit device draws a pixel whole or not at all.
    bool bilevel = job->device.code == 99 || (job->device.code == 100 && job->device.bitsPerPixel == 1);
    // Painted pixels go through the clip box, the band and the clip map as
    // ripClippedPixel takes them, tested once a row instead of once a pixel.
    const bool direct = !intoClip && !job->bandLocalCoords;
    const int64_t base = originX + bitmap->left;
    int32_t jFrom = 0, jTo = bitmap->width;
    if (direct) {
        int64_t xFrom = std::max(job->clipBoxI[2], job->areaLeft);
        int64_t xTo = std::min(job->clipBoxI[3], job->areaLeft + job->outCols);
        // Clamped before narrowing to 32 bits. With base 10, width 8 and columns 12 up to 15
        // allowed, j runs from 2 to 4; an empty range leaves the loop nothing to do.
        jFrom = static_cast<int32_t>(std::clamp<int64_t>(xFrom - base, 0, bitmap->width));
        jTo = static_cast<int32_t>(std::clamp<int64_t>(xTo - base, 0, bitmap->width));
    }
    for (int32_t i = 0; i < bitmap->height; i++) {
        // Device row of bitmap row i: a pixel row y covers [y - 1, y].
        int64_t y = originY + bitmap->top + i + 1;
        if (!intoClip && !job->bandLocalCoords && (y > job->clipBoxI[0] || y <= job->clipBoxI[1]))
            continue;
        // Band rows count down the page while y counts up: with 100 rows, areaBottom 0 and bandTop
        // 0, y = 100 is row 0 and y = 1 is row 99.
        int64_t bandRow = job->outRows + job->areaBottom - y - job->bandTop;
        const uint8_t* map = nullptr;
        if (direct) {
            if (bandRow < 0 || bandRow >= job->curBandRows)
                continue;
            // The pointer is shifted by areaLeft so that it can be indexed by device x. Left null,
            // it lets every pixel of the row through.
            if (job->clipMap && !ripClipMapBlank(job))
                map = job->clipMap + bandRow * job->clipMapWidth - job->areaLeft;
        }
        // The direct way hands curPixel area columns and band rows, while ripClippedPixel is given
        // device coordinates.
        auto paint = [&](int64_t x) {
            if (!direct)
                ripClippedPixel(job, x, y, colour);
            else if (!map || map[x])
                job->curPixel(job, x - job->areaLeft, bandRow, colour);
        };
        const uint8_t* row = bitmap->bits + static_cast<size_t>(i) * static_cast<size_t>(bitmap->stride);
        for (int32_t j = jFrom; j < jTo; j++) {
            int64_t x = base + j;
            float cover;
            if (kind == RIP_GLYPH_RGB) {
                const uint8_t* p = row + 3 * j;
                if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                    continue;
                // These targets take a single yes or no for a pixel, so the three sub-pixels are
                // averaged; 765 is 3 * 255.
                if (intoClip || bilevel) {
                    cover = 1.0f - (p[0] + p[1] + p[2]) / 765.0f;
                } else {
                    // Each colour channel at its own sub-pixel's coverage.
                    for (int c = 0; c < 3; c++)
                        job->channelOpacity[c] = (1.0f - p[c] / 255.0f) * opacity;
                    job->perChannelOpacity = 1;
                    job->opacity =
                        (job->channelOpacity[0] + job->channelOpacity[1] + job->channelOpacity[2]) / 3.0f;
                    paint(x);
                    job->perChannelOpacity = 0;
                    continue;
                }
            } else if (kind == RIP_GLYPH_MONO) {
                // One bit a pixel, the highest bit leftmost, and a set bit is ink, the reverse of
                // the byte formats. Pixel 10 is bit 5 of byte 1.
                cover = (row[j >> 3] >> (7 - (j & 7))) & 1 ? 1.0f : 0.0f;
            } else {
                if (row[j] == 255)
                    continue;
                cover = 1.0f - row[j] / 255.0f;
            }
            if (cover <= 0)
                continue;
            if (intoClip) {
                // A byte of 127 covers just over half and counts; 128 falls just short.
                if (cover >= 0.5f)
                    ripCoverPixel(job, x, y, colour);
                continue;
            }
            if (bilevel) {
                if (cover < 0.5f)
                    continue;
                cover = 1.0f;
            }
            // Coverage scales the opacity saved on entry, not the last pixel's: at 0.5 a byte of
            // 51, coverage 0.8, paints at 0.4.
            job->opacity = opacity * cover;
            paint(x);
        }
    }
    job->opacity = opacity;
    job->perChannelOpacity = perChannel;
}

// Returns 0 or the status of setting the paint or drawing. A corner that is not a finite number
// leaves the box undrawn and still returns 0. The matrix's translation is not used; the origin
// arguments replace it.
int glyphMissingFontBox(RipRenderer* job, const IPMatrix* glyphToDevice, double originX, double originY)
{
    // The outline of a 500-unit box from the glyph origin, one-pixel lines.
    RipPathPoint p[5];
    const double corners[4][2] = {{0, 0}, {500, 0}, {500, 500}, {0, 500}};
    for (int i = 0; i < 4; i++) {
        double gx = corners[i][0], gy = corners[i][1];
        double x = originX + gx * glyphToDevice->a + gy * glyphToDevice->c;
        double y = originY + gx * glyphToDevice->b + gy * glyphToDevice->d;
        if (!finite2(x, y))
            return 0;
        p[i] = RipPathPoint {static_cast<float>(x), static_cast<float>(y), 0, 0};
    }
    // The first corner is repeated so that the line drawn through the points comes back to its
    // start.
    p[4] = p[0];
    IPColour black {};
    ipColourFromRGBPacked(&black, 0);
    RipColour ink {};
    if (int rc = ripSetPaint(job, &ink, &black, nullptr))
        return rc;
    return job->callbacks.drawPoly(job, p, 5, &ink, 1.0f);
}

// Paints a square of three by three pixels, centred across the box and two fifths of its height
// above the lower edge. A box from 10 to 20 across and 100 to 120 up has its centre at (15, 108),
// so columns 14 to 16 and rows 107 to 109 are painted.
void glyphMarkerDot(RipRenderer* job, const OLKRect* deviceBox, const RipColour* colour)
{
    double cx = (deviceBox->left + deviceBox->right) / 2;
    // The smaller of the two edges is taken as the lower one, so a box with top and bottom
    // exchanged gives the same dot.
    double cy = std::min(deviceBox->bottom, deviceBox->top) + 0.4 * std::fabs(deviceBox->top - deviceBox->bottom);
    if (!finite2(cx, cy))
        return;
    int64_t x = ripRound(cx), y = ripRound(cy);
    for (int64_t dy = -1; dy <= 1; dy++)
        ripClippedSpan(job, x - 1, y + dy, 3, colour);
}
