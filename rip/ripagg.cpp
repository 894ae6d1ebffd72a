// Anti-aliased strokes, clips and fills: a path's subpaths in band
// coordinates (rows down) through the vector library's stroker and scanline
// rasteriser. Strokes are blended into the band under the clip map as an
// alpha mask; a clip's coverage goes into the cover map, which the caller
// ANDs into the clip map; a fill's device polygon is written pixel by pixel
// through the clipped writers at its coverage. Paths with points beyond
// 10000 units, dashed strokes, clips of more than one subpath and the
// devices without a plain byte layout (1 bit, CMYK) take the polygon route
// instead.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ippathgeom.h"
#include "ipsettings.h"
#include "rip/ripprivate.h"

// The library's sRGB conversion tables are static members of its colour
// templates, built with pow() by a static initialiser in every program that
// includes its colour types, whether it draws or not. Nothing here converts
// sRGB: declaring their specialisations without defining them keeps the
// tables out (a use would fail to link).
#include <agg_gamma_lut.h>
namespace agg {
template <> sRGB_lut<float> sRGB_conv_base<float>::lut;
template <> sRGB_lut<int16u> sRGB_conv_base<int16u>::lut;
template <> sRGB_lut<int8u> sRGB_conv_base<int8u>::lut;
} // namespace agg

#include <agg_alpha_mask_u8.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Points farther out than this (page units, before any matrix) send a path
// to the polygon route.
const double kAggRange = 10000;

struct AggPath {
    agg::path_storage storage;
    double curX = 0, curY = 0, startX = 0, startY = 0;
    bool curves = false;
    bool circle = false;
};

struct AggPaths {
    RipRenderer* job;
    const IPMatrix* matrix;
    std::vector<AggPath> paths;
    int subpaths = 0;
    bool outOfRange = false;
};

void toBand(const AggPaths* a, float x, float y, double* bx, double* by)
{
    const RipRenderer* job = a->job;
    if (a->matrix)
        ipMatrixTransformXY(a->matrix, x, y, &x, &y);
    ipMatrixTransformXY(&job->pageMatrix, x, y, &x, &y);
    *bx = job->scaleX * x - static_cast<double>(job->areaLeft);
    *by = static_cast<double>(job->outRows) - (job->scaleY * y - static_cast<double>(job->areaBottom))
        - static_cast<double>(job->bandTop);
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 0.0005;
}

void check(AggPaths* a, const OLKPoint* p)
{
    if (!(std::fabs(p->x) <= kAggRange) || !(std::fabs(p->y) <= kAggRange))
        a->outOfRange = true;
}

// ---- counting pass ----
int countMove(const OLKPoint* p, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    a->subpaths++;
    check(a, p);
    return 1;
}
int checkPoint(const OLKPoint* p, void* u)
{
    check(static_cast<AggPaths*>(u), p);
    return 1;
}
int checkThree(const OLKPoint* p1, const OLKPoint* p2, const OLKPoint* p3, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    check(a, p1);
    check(a, p2);
    check(a, p3);
    return 1;
}
int checkTwo(const OLKPoint* p1, const OLKPoint* p2, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    check(a, p1);
    check(a, p2);
    return 1;
}
int countRect(const OLKPoint* p1, const OLKPoint* p2, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    a->subpaths++;
    check(a, p1);
    check(a, p2);
    return 1;
}
int countCircle(float, float, float, void* u)
{
    static_cast<AggPaths*>(u)->subpaths++;
    return 1;
}
const IPPathEnumOps kCountOps = {
    countMove, checkPoint, checkThree, checkTwo, checkTwo, countRect, countCircle, nullptr, nullptr, nullptr};

// ---- drawing pass ----
bool lastIsVertex(AggPath& p)
{
    double x, y;
    return p.storage.total_vertices() > 0 && agg::is_vertex(p.storage.last_vertex(&x, &y));
}

// A subpath that came back to its start is closed; a new path is opened.
void openPath(AggPaths* a)
{
    if (!a->paths.empty()) {
        AggPath& p = a->paths.back();
        if (near(p.curX, p.startX) && near(p.curY, p.startY) && lastIsVertex(p))
            p.storage.close_polygon();
    }
    a->paths.emplace_back();
}

int aggMove(const OLKPoint* pt, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    openPath(a);
    AggPath& p = a->paths.back();
    toBand(a, pt->x, pt->y, &p.curX, &p.curY);
    p.startX = p.curX;
    p.startY = p.curY;
    p.storage.move_to(p.curX, p.curY);
    return 1;
}
int aggLine(const OLKPoint* pt, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    AggPath& p = a->paths.back();
    double x, y;
    toBand(a, pt->x, pt->y, &x, &y);
    if (near(x, p.curX) && near(y, p.curY))
        return 1;
    p.storage.line_to(x, y);
    p.curX = x;
    p.curY = y;
    return 1;
}
int aggCurve4(AggPaths* a, double x1, double y1, double x2, double y2, const OLKPoint* end)
{
    AggPath& p = a->paths.back();
    double x3, y3;
    toBand(a, end->x, end->y, &x3, &y3);
    p.storage.curve4(x1, y1, x2, y2, x3, y3);
    p.curves = true;
    p.curX = x3;
    p.curY = y3;
    return 1;
}
int aggCurve(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* end, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    double x1, y1, x2, y2;
    toBand(a, c1->x, c1->y, &x1, &y1);
    toBand(a, c2->x, c2->y, &x2, &y2);
    return aggCurve4(a, x1, y1, x2, y2, end);
}
int aggCurveY(const OLKPoint* c1, const OLKPoint* end, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    double x1, y1, x2, y2;
    toBand(a, c1->x, c1->y, &x1, &y1);
    toBand(a, end->x, end->y, &x2, &y2);
    return aggCurve4(a, x1, y1, x2, y2, end);
}
int aggCurveV(const OLKPoint* c2, const OLKPoint* end, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    double x2, y2;
    toBand(a, c2->x, c2->y, &x2, &y2);
    AggPath& p = a->paths.back();
    return aggCurve4(a, p.curX, p.curY, x2, y2, end);
}
int aggQuad(const OLKPoint* c, const OLKPoint* end, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    AggPath& p = a->paths.back();
    double x1, y1, x2, y2;
    toBand(a, c->x, c->y, &x1, &y1);
    toBand(a, end->x, end->y, &x2, &y2);
    p.storage.curve3(x1, y1, x2, y2);
    p.curves = true;
    p.curX = x2;
    p.curY = y2;
    return 1;
}
int aggRect(const OLKPoint* c0, const OLKPoint* c1, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    openPath(a);
    AggPath& p = a->paths.back();
    double x[4], y[4];
    toBand(a, c0->x, c0->y, &x[0], &y[0]);
    toBand(a, c1->x, c0->y, &x[1], &y[1]);
    toBand(a, c1->x, c1->y, &x[2], &y[2]);
    toBand(a, c0->x, c1->y, &x[3], &y[3]);
    p.storage.move_to(x[0], y[0]);
    for (int i = 1; i < 4; i++)
        p.storage.line_to(x[i], y[i]);
    p.storage.close_polygon();
    p.curX = p.startX = x[0];
    p.curY = p.startY = y[0];
    return 1;
}
int aggCircle(float, float, float, void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    openPath(a);
    a->paths.back().circle = true;
    return 1;
}
int aggClose(void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return 0;
    AggPath& p = a->paths.back();
    if (near(p.curX, p.startX) && near(p.curY, p.startY))
        return 1;
    if (lastIsVertex(p))
        p.storage.close_polygon();
    p.curX = p.startX;
    p.curY = p.startY;
    return 1;
}
void aggEnd(void* u)
{
    auto* a = static_cast<AggPaths*>(u);
    if (a->paths.empty())
        return;
    AggPath& p = a->paths.back();
    if (near(p.curX, p.startX) && near(p.curY, p.startY) && lastIsVertex(p))
        p.storage.close_polygon();
}
const IPPathEnumOps kDrawOps = {aggMove, aggLine, aggCurve, aggCurveY, aggCurveV, aggRect, aggCircle, aggQuad,
    aggClose, aggEnd};

// Outlines are cut at the job's reach (the whole output), never at a band's:
// where the rasteriser cuts a segment it rounds the crossing point, and the
// rest of the segment then covers its pixels a shade differently, so a page
// drawn in bands would not equal the page drawn at once. Cut this way, the
// band differs from the whole page only by a shift of whole rows.
void clipToOutput(const RipRenderer* job, agg::rasterizer_scanline_aa<>& ras)
{
    // The reach in band coordinates, as toBand maps device points.
    double rowsAbove = static_cast<double>(job->outRows) + static_cast<double>(job->areaBottom)
        - static_cast<double>(job->bandTop);
    ras.clip_box(static_cast<double>(job->reachLeft - job->areaLeft), rowsAbove - static_cast<double>(job->reachTop),
        static_cast<double>(job->reachRight - job->areaLeft), rowsAbove - static_cast<double>(job->reachBottom));
}

// Only the rows r0..r1 are swept: the cells of other rows belong to other
// bands.
template <typename Scanline, typename Renderer>
void renderRows(agg::rasterizer_scanline_aa<>& ras, Scanline& sl, Renderer& ren, int64_t r0, int64_t r1)
{
    if (!ras.rewind_scanlines())
        return;
    int first = static_cast<int>(std::max<int64_t>(r0, ras.min_y()));
    if (first > ras.max_y() || !ras.navigate_scanline(first))
        return;
    sl.reset(ras.min_x(), ras.max_x());
    ren.prepare();
    while (ras.sweep_scanline(sl) && sl.y() <= r1)
        ren.render(sl);
}

template <typename Source>
void addStroke(agg::rasterizer_scanline_aa<>& ras, Source& src, const IPVisPath* path, double width)
{
    agg::conv_stroke<Source> stroke(src);
    stroke.width(width);
    int cap = ipPathGetLineCap(path), join = ipPathGetLineJoin(path);
    stroke.line_cap(cap == 1 ? agg::round_cap : cap == 2 ? agg::square_cap : agg::butt_cap);
    stroke.line_join(join == 1 ? agg::round_join : join == 2 ? agg::bevel_join : agg::miter_join_revert);
    // The library's limit is the page's own: miter length over line width.
    double limit = ipPathGetMiterLimit(path);
    stroke.miter_limit(limit > 0 && std::isfinite(limit) ? limit : 10.0);
    ras.add_path(stroke);
}

template <typename PixFmt, typename Colour>
void strokePaths(RipRenderer* job, AggPaths* a, const IPVisPath* path, double width, double gamma, const Colour& colour)
{
    int64_t cols = job->outCols, rows = job->curBandRows;
    agg::rendering_buffer band(job->bandBitmap, static_cast<unsigned>(cols), static_cast<unsigned>(rows),
        static_cast<int>(job->rowBytes));
    agg::rendering_buffer clip(job->clipMap, static_cast<unsigned>(cols), static_cast<unsigned>(rows),
        static_cast<int>(job->clipMapWidth));
    agg::alpha_mask_gray8 mask(clip);
    PixFmt pixf(band);
    agg::renderer_base<PixFmt> base(pixf);
    // The clip box in band pixels.
    int64_t x0 = std::max<int64_t>(job->clipBoxI[2] - job->areaLeft, 0);
    int64_t x1 = std::min<int64_t>(job->clipBoxI[3] - 1 - job->areaLeft, cols - 1);
    int64_t r0 = std::max<int64_t>(job->outRows + job->areaBottom - job->clipBoxI[0] - job->bandTop, 0);
    int64_t r1 = std::min<int64_t>(job->outRows + job->areaBottom - (job->clipBoxI[1] + 1) - job->bandTop, rows - 1);
    if (x1 < x0 || r1 < r0)
        return;
    base.clip_box(static_cast<int>(x0), static_cast<int>(r0), static_cast<int>(x1), static_cast<int>(r1));
    agg::renderer_scanline_aa_solid<agg::renderer_base<PixFmt>> solid(base);
    solid.color(colour);
    agg::rasterizer_scanline_aa<> ras;
    clipToOutput(job, ras);
    ras.gamma(agg::gamma_power(gamma));
    // A blank clip map lets every pixel through whole: the mask would scale
    // each coverage c to (255 + 255 c) >> 8, which is c again.
    agg::scanline_u8_am<agg::alpha_mask_gray8> masked(mask);
    agg::scanline_u8 plain;
    bool blank = ripClipMapBlank(job);
    for (AggPath& p : a->paths) {
        if (p.circle || p.storage.total_vertices() == 0)
            continue;
        ras.reset();
        if (p.curves) {
            agg::conv_curve<agg::path_storage> curve(p.storage);
            addStroke(ras, curve, path, width);
        } else {
            addStroke(ras, p.storage, path, width);
        }
        if (blank)
            renderRows(ras, plain, solid, r0, r1);
        else
            renderRows(ras, masked, solid, r0, r1);
    }
}

uint8_t byteOf(float c)
{
    return static_cast<uint8_t>(c <= 0 ? 0 : c >= 255 ? 255 : static_cast<int>(c));
}

bool deviceTakes(const RipRenderer* job)
{
    uint32_t code = job->device.code;
    return (code == RIP_DEVICE_RGB || code == RIP_DEVICE_SCREEN || code == RIP_DEVICE_RGBA || code == RIP_DEVICE_GRAY)
        && job->device.bitsPerPixel >= 8;
}

// The corners of an axis-aligned rectangle (four vertices, or five with the
// first repeated), in band coordinates; false for any other shape.
bool axisRectangle(agg::path_storage& storage, double* x0, double* y0, double* x1, double* y1)
{
    double xs[6], ys[6];
    int n = 0;
    storage.rewind(0);
    double x, y;
    for (unsigned cmd = storage.vertex(&x, &y); !agg::is_stop(cmd); cmd = storage.vertex(&x, &y)) {
        if (!agg::is_vertex(cmd))
            continue;
        if ((agg::is_move_to(cmd) && n > 0) || n == 6)
            return false;
        xs[n] = x;
        ys[n] = y;
        n++;
    }
    if (n == 5 && near(xs[4], xs[0]) && near(ys[4], ys[0]))
        n = 4;
    if (n != 4)
        return false;
    // Sides alternate between vertical and horizontal.
    bool firstVertical = near(xs[0], xs[1]);
    for (int i = 0; i < 4; i++) {
        int j = (i + 1) % 4;
        bool vertical = (i % 2 == 0) == firstVertical;
        if (vertical ? !near(xs[i], xs[j]) : !near(ys[i], ys[j]))
            return false;
    }
    *x0 = std::min(xs[0], xs[2]);
    *x1 = std::max(xs[0], xs[2]);
    *y0 = std::min(ys[0], ys[2]);
    *y1 = std::max(ys[0], ys[2]);
    return *x1 > *x0 && *y1 > *y0;
}

// The clip box in band pixels, narrowed to the rectangle's pixels; false
// when nothing is left.
bool rectangleBox(const RipRenderer* job, double x0, double y0, double x1, double y1, int64_t* r0, int64_t* r1,
    int64_t* c0, int64_t* c1)
{
    int64_t cols = job->outCols, rows = job->curBandRows;
    *c0 = std::max<int64_t>(job->clipBoxI[2] - job->areaLeft, 0);
    *c1 = std::min<int64_t>(job->clipBoxI[3] - 1 - job->areaLeft, cols - 1);
    *r0 = std::max<int64_t>(job->outRows + job->areaBottom - job->clipBoxI[0] - job->bandTop, 0);
    *r1 = std::min<int64_t>(job->outRows + job->areaBottom - (job->clipBoxI[1] + 1) - job->bandTop, rows - 1);
    *c0 = std::max<int64_t>(*c0, static_cast<int64_t>(std::max(std::floor(x0), -1.0)));
    *c1 = std::min<int64_t>(*c1, static_cast<int64_t>(std::min(std::ceil(x1), static_cast<double>(cols))) - 1);
    *r0 = std::max<int64_t>(*r0, static_cast<int64_t>(std::max(std::floor(y0), -1.0)));
    *r1 = std::min<int64_t>(*r1, static_cast<int64_t>(std::min(std::ceil(y1), static_cast<double>(rows))) - 1);
    return *c0 <= *c1 && *r0 <= *r1;
}

// Positions in 1/256 pixel, rounded as the rasteriser rounds them.
int64_t subpixel(double v)
{
    double s = v * 256.0;
    s = std::min(std::max(s, -4.0 * RIP_MAX_SIDE * 256.0), 4.0 * RIP_MAX_SIDE * 256.0);
    return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

// The share of pixel i (of a row or a column) inside [from, to], in 1/256
// pixel (0 to 256).
int64_t pixelShare(int64_t i, double from, double to)
{
    int64_t lo = std::max(i * 256, subpixel(from)), hi = std::min((i + 1) * 256, subpixel(to));
    return hi > lo ? hi - lo : 0;
}

double clipGammaPower(const RipRenderer* job)
{
    uint32_t code = job->device.code;
    return code == RIP_DEVICE_SCREEN || code == RIP_DEVICE_RGBA ? 0.25 : 2.0;
}

// A pixel's coverage as the rasteriser gives it: the covered area in 1/256
// of a pixel (the whole pixel counted as 255), through its gamma.
struct CoverGamma {
    uint8_t table[256];
    explicit CoverGamma(double power)
    {
        for (int i = 0; i < 256; i++)
            table[i] = static_cast<uint8_t>(std::lround(std::pow(i / 255.0, power) * 255.0));
    }
    uint8_t operator()(int64_t across, int64_t down) const
    {
        return table[std::min<int64_t>(255, across * down >> 8)];
    }
    // The table of the job's device, made once.
    static const CoverGamma& of(const RipRenderer* job)
    {
        static const CoverGamma screen(0.25), other(2.0);
        return clipGammaPower(job) == 0.25 ? screen : other;
    }
};

// A rectangle's coverage ANDed straight into the clip map, as rasterising it
// into the cover map and combining that would leave it: the share of each
// pixel it covers through the rasteriser's gamma, 0 in the rest of the clip
// box. Only its edge rows and columns cover less than whole pixels, and a
// whole pixel (255) leaves its byte as it is, so the inside is not touched:
// a page-wide rectangle clip around each run of text is common, and passing
// over the whole box cost most of such a page's time.
void clipRectangle(RipRenderer* job, double x0, double y0, double x1, double y1)
{
    int64_t b0, b1, d0, d1;
    if (!rectangleBox(job, -1e300, -1e300, 1e300, 1e300, &b0, &b1, &d0, &d1))
        return;
    ripClipMapFill(job);
    int64_t r0, r1, c0, c1;
    bool inside = rectangleBox(job, x0, y0, x1, y1, &r0, &r1, &c0, &c1);
    const CoverGamma& gamma = CoverGamma::of(job);
    int64_t left = inside ? pixelShare(c0, x0, x1) : 0, right = inside ? pixelShare(c1, x0, x1) : 0;
    for (int64_t r = b0; r <= b1; r++) {
        uint8_t* row = job->clipMap + r * job->clipMapWidth;
        if (!inside || r < r0 || r > r1) {
            std::memset(row + d0, 0, static_cast<size_t>(d1 - d0 + 1));
            continue;
        }
        std::memset(row + d0, 0, static_cast<size_t>(c0 - d0));
        std::memset(row + c1 + 1, 0, static_cast<size_t>(d1 - c1));
        int64_t h = pixelShare(r, y0, y1);
        uint8_t middle = gamma(256, h);
        if (middle != 255)
            for (int64_t c = c0 + 1; c < c1; c++)
                row[c] &= middle;
        // A one-column rectangle takes its right edge's share.
        if (c0 < c1)
            row[c0] &= gamma(left, h);
        row[c1] &= gamma(right, h);
    }
}

// A clipping path's single subpath in band coordinates, or false.
bool clipOutline(RipRenderer* job, IPVisPath* path, AggPaths* a)
{
    if (!deviceTakes(job) || job->inClipPath || job->typeThreeMask || job->textOutlines || !job->coverMap)
        return false;
    ipPathEnum(path, &kCountOps, a);
    if (a->outOfRange || a->subpaths != 1)
        return false;
    IPMatrix* m = ripPathDrawMatrix(path);
    a->matrix = m && !ipMatrixIsIdentity(m) ? m : nullptr;
    ipPathEnum(path, &kDrawOps, a);
    return !a->paths.empty() && !a->paths[0].circle;
}

} // namespace

int ripAggClip(RipRenderer* job, IPVisPath* path, int* drawn)
{
    *drawn = 0;
    AggPaths a {job, nullptr, {}, 0, false};
    if (!clipOutline(job, path, &a))
        return 0;
    AggPath& p = a.paths[0];
    // A clip is an area: its last subpath is closed.
    if (lastIsVertex(p))
        p.storage.close_polygon();
    if (!job->clipActive && !ipPathIsRectangle(path))
        job->clipActive = 1;
    double power = clipGammaPower(job);
    double x0, y0, x1, y1;
    if (!p.curves && axisRectangle(p.storage, &x0, &y0, &x1, &y1)) {
        *drawn = RIP_AGG_CLIP_APPLIED;
        clipRectangle(job, x0, y0, x1, y1);
        return 0;
    }
    *drawn = RIP_AGG_CLIP_COVER;
    clipMapCombine(job, 1);
    int64_t cols = job->outCols, rows = job->curBandRows;
    agg::rendering_buffer cover(job->coverMap, static_cast<unsigned>(cols), static_cast<unsigned>(rows),
        static_cast<int>(job->clipMapWidth));
    agg::pixfmt_gray8 pixf(cover);
    agg::renderer_base<agg::pixfmt_gray8> base(pixf);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_gray8>> solid(base);
    solid.color(agg::gray8(255, 255));
    agg::rasterizer_scanline_aa<> ras;
    clipToOutput(job, ras);
    ras.gamma(agg::gamma_power(power));
    // W* clips by the even-odd rule, W by non-zero.
    int op = ipPathGetPaintOp(path);
    bool evenOdd = op == IP_PAINT_EOCLIP || op == IP_PAINT_EOFILL_STROKE_X || op == IP_PAINT_EOFILL_X;
    ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    agg::scanline_u8 sl;
    if (p.curves) {
        agg::conv_curve<agg::path_storage> curve(p.storage);
        ras.add_path(curve);
    } else {
        ras.add_path(p.storage);
    }
    renderRows(ras, sl, solid, 0, rows - 1);
    return 0;
}

int ripAggClipRectangle(RipRenderer* job, IPVisPath* path, int* done)
{
    *done = 0;
    if (!job->clipMap || ripClipBoxIsEmpty(job))
        return 0;
    AggPaths a {job, nullptr, {}, 0, false};
    double x0, y0, x1, y1;
    if (!clipOutline(job, path, &a) || a.paths[0].curves || !axisRectangle(a.paths[0].storage, &x0, &y0, &x1, &y1))
        return 0;
    // Only a rectangle that covers every pixel of the clip box whole leaves
    // the map as it is; any other is drawn into the cover map.
    int64_t r0, r1, c0, c1, b0, b1, d0, d1;
    if (!rectangleBox(job, x0, y0, x1, y1, &r0, &r1, &c0, &c1)
        || !rectangleBox(job, -1e300, -1e300, 1e300, 1e300, &b0, &b1, &d0, &d1))
        return 0;
    if (b0 < r0 || b1 > r1 || d0 < c0 || d1 > c1)
        return 0;
    const CoverGamma& gamma = CoverGamma::of(job);
    if (gamma(pixelShare(c0, x0, x1), 256) != 255 || gamma(pixelShare(c1, x0, x1), 256) != 255
        || gamma(256, pixelShare(r0, y0, y1)) != 255 || gamma(256, pixelShare(r1, y0, y1)) != 255)
        return 0;
    *done = 1;
    if (!job->clipActive && !ipPathIsRectangle(path))
        job->clipActive = 1;
    return 0;
}

bool ripAggStrokeTakes(const RipRenderer* job, IPVisPath* path)
{
    // The outline view draws every path, fills and wide strokes alike, as its
    // one-pixel outline (paint op 15, width 0): the thin-line route draws it,
    // the same on every device, where anti-aliasing would spread a hairline
    // on a pixel edge over two faint columns.
    if (ipGetShowOutlines())
        return false;
    bool device = deviceTakes(job);
    IPArray* dash = ipPathGetDashArray(path);
    return device && !job->inClipPath && !job->memoryMode && !job->bandLocalCoords && !job->inGuides
        && !job->inAppearance && !job->typeThreeMask && !job->textOutlines && job->blendMode == IP_BLEND_NORMAL
        && job->bandBitmap && job->clipMap && !(dash && ipArrayGetCount(dash) > 0);
}

int ripAggStroke(RipRenderer* job, IPVisPath* path, const RipColour* colour, float deviceWidth, int* drawn)
{
    *drawn = 0;
    AggPaths a {job, nullptr, {}, 0, false};
    ipPathEnum(path, &kCountOps, &a);
    if (a.outOfRange)
        return 0;
    *drawn = 1;
    if (a.subpaths == 0)
        return 0;
    IPMatrix* m = ripPathDrawMatrix(path);
    a.matrix = m && !ipMatrixIsIdentity(m) ? m : nullptr;
    a.paths.reserve(static_cast<size_t>(a.subpaths));
    ipPathEnum(path, &kDrawOps, &a);
    double width = std::fabs(deviceWidth) < 0.0005 ? 1.0 : deviceWidth;
    uint8_t alpha = byteOf(job->opacity * 255.0f);
    uint8_t c0 = byteOf(colour->c[0]), c1 = byteOf(colour->c[1]), c2 = byteOf(colour->c[2]);
    switch (job->device.code) {
    case RIP_DEVICE_RGB:
        strokePaths<agg::pixfmt_rgb24>(job, &a, path, width, 0.25, agg::rgba8(c0, c1, c2, alpha));
        break;
    case RIP_DEVICE_SCREEN:
        strokePaths<agg::pixfmt_bgra32>(job, &a, path, width, 0.25, agg::rgba8(c0, c1, c2, alpha));
        break;
    case RIP_DEVICE_RGBA:
        strokePaths<agg::pixfmt_rgba32>(job, &a, path, width, 0.25, agg::rgba8(c0, c1, c2, alpha));
        break;
    default:
        strokePaths<agg::pixfmt_gray8>(job, &a, path, width, 2.0, agg::gray8(c0, alpha));
        break;
    }
    return 0;
}

// ---- anti-aliased fills -------------------------------------------------------------
//
// A filled polygon's coverage comes from the scanline rasteriser and is
// written through the clipped writers, each pixel at the object's opacity
// times its coverage: clip maps, patterns, groups and soft masks take it as
// they take any other pixel.
//
// A page drawn in bands or tiles must equal the page drawn at once, so what
// the rasteriser sees of a polygon near the pixels a render writes may not
// depend on where the render's window lies. Every side is cut where it
// crosses the lines of a fixed grid of device space (every kFillGrid
// pixels): these pieces are the same in every render. A render feeds the
// rasteriser the pieces inside its window grown to the grid lines around it
// (with whole-pixel offsets, in 1/256 pixel rounded in device space); a
// piece to the left of that box adds to the rows it crosses only its
// winding, so it stands in as a vertical side at the window's left edge over
// the same rows; one to the right touches no pixel of the window but ends
// the runs of its rows, and stands in at the window's right edge; pieces
// above and below the box are left out. The grid also keeps every piece
// short enough for the rasteriser's integer cells, and the work of a band to
// the sides near it.

namespace {

const double kFillGrid = 1024;

// A position in 1/256 pixel, rounded half up (the same in every frame).
int64_t fillSubpixel(double v)
{
    return static_cast<int64_t>(std::floor(v * 256.0 + 0.5));
}

struct FillWindow {
    // Device space: the window's columns [x0, x1) and rows covering y in
    // (y0, y1]; the grid box around it.
    double x0, x1, y0, y1;
    double gx0, gx1, gy0, gy1;
    // Frame: rasteriser column = device x - left; row = top - device y.
    int64_t left, top;
};

class FillFeed
{
public:
    FillFeed(agg::rasterizer_scanline_aa<agg::rasterizer_sl_no_clip>& ras, const FillWindow& w) : ras_(ras), w_(w) {}

    void side(double ax, double ay, double bx, double by)
    {
        if (std::max(ay, by) <= w_.gy0 || std::min(ay, by) >= w_.gy1)
            return;
        if (std::max(ax, bx) <= w_.gx0 || std::min(ax, bx) >= w_.gx1) {
            vertical(std::max(ax, bx) <= w_.gx0, std::min(std::max(ay, w_.gy0), w_.gy1),
                std::min(std::max(by, w_.gy0), w_.gy1));
            return;
        }
        // The places where the side crosses the grid lines of the box, each
        // on its line exactly.
        cuts_.clear();
        double dx = bx - ax, dy = by - ay;
        auto crossings = [&](double a, double d, double from, double to, bool alongX) {
            if (d == 0)
                return;
            double lo = std::max(std::min(a, a + d), from), hi = std::min(std::max(a, a + d), to);
            for (double g = std::ceil(lo / kFillGrid) * kFillGrid; g <= hi; g += kFillGrid) {
                double t = (g - a) / d;
                if (t > 0 && t < 1)
                    cuts_.push_back(Cut {t, alongX ? g : ax + t * dx, alongX ? ay + t * dy : g});
            }
        };
        crossings(ax, dx, w_.gx0, w_.gx1, true);
        crossings(ay, dy, w_.gy0, w_.gy1, false);
        std::sort(cuts_.begin(), cuts_.end(), [](const Cut& a, const Cut& b) { return a.t < b.t; });
        cuts_.push_back(Cut {1, bx, by});
        double px = ax, py = ay, t0 = 0;
        for (const Cut& c : cuts_) {
            if (c.t <= t0)
                continue;
            piece(px, py, c.x, c.y);
            px = c.x;
            py = c.y;
            t0 = c.t;
        }
    }

private:
    struct Cut {
        double t, x, y;
    };
    void piece(double ax, double ay, double bx, double by)
    {
        double mx = (ax + bx) / 2, my = (ay + by) / 2;
        if (!(my >= w_.gy0 && my <= w_.gy1))
            return;
        if (mx < w_.gx0 || mx > w_.gx1) {
            vertical(mx < w_.gx0, ay, by);
            return;
        }
        line(frameX(ax), frameY(ay), frameX(bx), frameY(by));
    }
    // Rasteriser coordinates of a point of the box (a point far outside it,
    // which only a side of absurd length can put there, is brought back to
    // its edge).
    int64_t frameX(double x) const
    {
        return fillSubpixel(std::min(std::max(x, w_.gx0 - 1), w_.gx1 + 1)) - 256 * w_.left;
    }
    int64_t frameY(double y) const
    {
        return 256 * w_.top - fillSubpixel(std::min(std::max(y, w_.gy0 - 1), w_.gy1 + 1));
    }
    // A piece left of the box in its place at the window's left edge, one
    // right of it at the window's right edge (where it ends the rows' runs).
    void vertical(bool leftSide, double ay, double by)
    {
        int64_t x = 256 * (static_cast<int64_t>(leftSide ? w_.x0 : w_.x1) - w_.left);
        line(x, frameY(ay), x, frameY(by));
    }
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        if (y0 == y1)
            return; // no winding, no cover
        if (!started_ || x0 != lastX_ || y0 != lastY_)
            ras_.move_to(static_cast<int>(x0), static_cast<int>(y0));
        ras_.line_to(static_cast<int>(x1), static_cast<int>(y1));
        started_ = true;
        lastX_ = x1;
        lastY_ = y1;
    }

    agg::rasterizer_scanline_aa<agg::rasterizer_sl_no_clip>& ras_;
    const FillWindow& w_;
    std::vector<Cut> cuts_;
    bool started_ = false;
    int64_t lastX_ = 0, lastY_ = 0;
};

} // namespace

bool ripAggFillTakes(const RipRenderer* job)
{
    // A pattern cell is drawn on a finer grid and averaged, and counts a
    // pixel it wrote to as painted (ink, in an uncoloured cell): its fills
    // keep the edge-table filler, whose pixels are painted whole but at the
    // ends of each row.
    return deviceTakes(job) && !job->bandLocalCoords && !job->shadeDepth && !job->patternLevel && job->bandBitmap;
}

void ripAggFill(RipRenderer* job, int64_t count, const RipPathPoint* points, const RipColour* colour)
{
    if (count < 2 || !points)
        return;
    // The window: the clip box's part of the band and the output.
    const int64_t top = job->outRows + job->areaBottom;
    int64_t rowLo = std::max<int64_t>(top - job->clipBoxI[0], job->bandTop);
    int64_t rowHi = std::min<int64_t>(top - job->clipBoxI[1] - 1, job->bandTop + job->curBandRows - 1);
    int64_t colLo = std::max<int64_t>(job->clipBoxI[2], job->areaLeft);
    int64_t colHi = std::min<int64_t>(job->clipBoxI[3], job->areaLeft + job->outCols) - 1;
    if (rowHi < rowLo || colHi < colLo)
        return;
    FillWindow w {};
    w.x0 = static_cast<double>(colLo);
    w.x1 = static_cast<double>(colHi + 1);
    w.y0 = static_cast<double>(top - rowHi - 1);
    w.y1 = static_cast<double>(top - rowLo);
    w.gx0 = std::floor(w.x0 / kFillGrid) * kFillGrid;
    w.gx1 = std::ceil(w.x1 / kFillGrid) * kFillGrid;
    w.gy0 = std::floor(w.y0 / kFillGrid) * kFillGrid;
    w.gy1 = std::ceil(w.y1 / kFillGrid) * kFillGrid;
    w.left = job->areaLeft;
    w.top = top;

    // Coverage is written as it is, through the rasteriser's linear gamma:
    // a power curve (lighter or heavier edges) moved the edges away from
    // both reference renderers' alike.
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_no_clip> ras;
    ras.auto_close(false);
    ras.filling_rule(ripEvenOddRule(job->pathPaintOp) ? agg::fill_even_odd : agg::fill_non_zero);
    FillFeed feed(ras, w);
    // Sides between the points of each subpath, each subpath closed.
    auto finite = [](const RipPathPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    auto subpath = [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; i++)
            if (finite(points[i]) && finite(points[i + 1]))
                feed.side(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
        if (last > first && finite(points[first]) && finite(points[last]))
            feed.side(points[last].x, points[last].y, points[first].x, points[first].y);
    };
    int64_t from = 0;
    for (int64_t i = 0; i < job->subpathCount && job->subpathEnds; i++) {
        int64_t end = job->subpathEnds[i];
        if (end < from || end >= count)
            continue;
        subpath(from, end);
        from = end + 1;
    }
    if (from < count)
        subpath(from, count - 1);

    if (!ras.rewind_scanlines())
        return;
    int first = static_cast<int>(std::max<int64_t>(rowLo, ras.min_y()));
    if (first > ras.max_y() || first > rowHi || !ras.navigate_scanline(first))
        return;
    agg::scanline_p8 sl;
    sl.reset(ras.min_x(), ras.max_x());
    const float opacity = job->opacity;
    const int64_t cLo = colLo - job->areaLeft, cHi = colHi - job->areaLeft;
    // A run of pixels of one coverage, through the clipped span writer. The
    // rasteriser counts a pixel in 256ths and gives a whole one as 255.
    auto run = [&](int64_t x, int64_t y, int64_t n, unsigned cover) {
        if (!cover || n <= 0)
            return;
        job->opacity = cover >= 255 ? opacity : opacity * static_cast<float>(cover) / 256.0f;
        ripClippedSpan(job, x + job->areaLeft, top - y, n, colour);
    };
    while (ras.sweep_scanline(sl) && sl.y() <= rowHi) {
        int64_t y = sl.y();
        unsigned spans = sl.num_spans();
        auto span = sl.begin();
        for (;; ++span) {
            int64_t x = span->x;
            int64_t len = span->len < 0 ? -static_cast<int64_t>(span->len) : span->len;
            int64_t a = std::max(x, cLo), b = std::min(x + len, cHi + 1);
            if (span->len < 0) {
                run(a, y, b - a, *span->covers);
            } else {
                const agg::int8u* covers = span->covers;
                int64_t i = a;
                while (i < b) {
                    unsigned c = covers[i - x];
                    int64_t j = i + 1;
                    while (j < b && covers[j - x] == c)
                        j++;
                    run(i, y, j - i, c);
                    i = j;
                }
            }
            if (--spans == 0)
                break;
        }
    }
    job->opacity = opacity;
}
