// Transparency groups and soft masks: objects whose transparency cannot be
// applied pixel by pixel are drawn at full opacity into group bitmaps of
// their own box and, for a soft mask, the mask's objects into a mask bitmap;
// the group is then composited onto the band (or the memory piece) through
// its coverage, the mask and the opacity in the object's blend mode.
//
// Choices of this renderer:
// - A group is drawn over the device's white and over its black, with the
//   device's own writers, in one walk (each object to both bitmaps, the
//   black one the white one's twin): where the two agree the object
//   painted, where they differ it painted partly or not at all. Unpainted
//   pixels never reach the backdrop, whatever the mask holds there, and an
//   object blended inside a group sees how much of its backdrop is painted.
// - The page blends as a group of its own over the paper: a blended object
//   where nothing was painted yet is laid on as it is. For a blended object
//   on the page itself, what the page's earlier objects leave under it is
//   drawn again over black (within a budget of objects per job) to tell
//   paper from painted white.
// - A luminosity mask is the gray value of its group drawn on the gray
//   device over the mask's backdrop colour (black unless /BC says
//   otherwise), on every device, CMYK included: the mask alone decides, the
//   masked object's own colours never enter it.
// - An alpha mask holds the opacity its group leaves (drawn over black and
//   over white as groups are).
// - A group opened while a memory piece is the target keeps the band layout
//   of its device (B, G, R, A on the screen device) and is turned into the
//   piece's layout (R, G, B, A) as it is composited.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipimage.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Groups opened inside groups beyond this depth draw their object directly:
// every level draws its contents twice (and an alpha mask twice more), so
// the work grows with the depth as a power.
constexpr int32_t kMaxGroupDepth = 4;

// Objects a job may draw again to learn the backdrop of blended objects.
constexpr int64_t kBackdropBudget = 20000;

// A rectangle of device pixels: columns left to right - 1, device rows
// bottom + 1 to top (y grows upwards).
struct DeviceRect {
    int64_t left, bottom, right, top;
    int64_t width() const
    {
        return right - left;
    }
    int64_t height() const
    {
        return top - bottom;
    }
    bool empty() const
    {
        return right <= left || top <= bottom;
    }
};

// A bitmap of a group, or of a mask (one byte a pixel), over a device rect.
struct GroupBitmap {
    DeviceRect rect {};
    int64_t rowBytes = 0;
    uint8_t* bitmap = nullptr;
};

// What a group replaces while it is the target, and the group's own clip
// map, freed at its end.
struct GroupSave {
    RipTargetSave target;
    uint8_t* groupClipMap;
};

bool nearOne(float v)
{
    return std::fabs(v - 1.0f) < 0.0005f;
}

OLKRect unite(const OLKRect& a, const OLKRect& b)
{
    return OLKRect {std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
        std::max(a.right, b.right)};
}

int64_t clampedFloor(double v)
{
    if (!(v > -4.0e15))
        return v != v ? 0 : -static_cast<int64_t>(4.0e15);
    if (v > 4.0e15)
        return static_cast<int64_t>(4.0e15);
    return static_cast<int64_t>(std::floor(v));
}

// A page-space box through the page matrix and the scales, grown by `grow`
// page units each side, as the whole device pixels it touches, cut to the
// clip box.
DeviceRect deviceRectOf(const RipRenderer* job, const OLKRect& pageBox, float grow)
{
    OLKRect b = rectNormalised(&pageBox);
    b.top += grow;
    b.right += grow;
    b.left -= grow;
    b.bottom -= grow;
    ipRectTransform(&b, &job->pageMatrix, &b);
    b = rectNormalised(&b);
    DeviceRect r {clampedFloor(b.left * job->scaleX), clampedFloor(b.bottom * job->scaleY),
        clampedFloor(b.right * job->scaleX) + 1, clampedFloor(b.top * job->scaleY) + 1};
    r.left = std::max(r.left, job->clipBoxI[2]);
    r.right = std::min(r.right, job->clipBoxI[3]);
    r.bottom = std::max(r.bottom, job->clipBoxI[1]);
    r.top = std::min(r.top, job->clipBoxI[0]);
    return r;
}

// The widest line among the paths an object draws, page units.
float widestLine(IPVis* vis)
{
    if (ipVisGetType(vis) == IP_VIS_GROUP)
        return ipVisListMaxLineWidth(ipGroupGetFirstChild(vis), 0);
    if (ipVisGetType(vis) == IP_VIS_PATH)
        return ipVisGetLineWidth(vis);
    return 0;
}

// The device rect of an object: its box grown by twice its widest line and
// a little more, joined with the box of its mask objects.
DeviceRect objectRect(const RipRenderer* job, IPVis* vis, IPVis* maskFirst)
{
    float w = widestLine(vis);
    if (!(w >= 0) || !std::isfinite(w))
        w = 0;
    OLKRect box = rectNormalised(&vis->bbox);
    box.left -= 2 * w;
    box.bottom -= 2 * w;
    box.right += 2 * w + 5;
    box.top += 2 * w + 5;
    if (maskFirst) {
        bool any = false;
        OLKRect masks {};
        for (IPVis* m = maskFirst; m; m = ipVisGetNextSibling(m)) {
            OLKRect b = rectNormalised(&m->bbox);
            masks = any ? unite(masks, b) : b;
            any = true;
        }
        // The masked object can only show where it is; the mask's box limits
        // nothing but is part of the group so that the two line up.
        if (any)
            box = unite(box, masks);
    }
    return deviceRectOf(job, box, 1);
}

// ---- the gray device of masks ------------------------------------------------------

void setGrayDevice(RipRenderer* job)
{
    job->device.code = RIP_DEVICE_GRAY;
    ripSetColourDevice(job);
    ripResetWriters(job);
    job->blendMode = IP_BLEND_NORMAL;
}

// ---- twins -------------------------------------------------------------------------

bool twinInForce(const RipRenderer* job)
{
    return job->twinBitmap && job->twinOwner == job->bandBitmap && job->bandBitmap && !job->memoryMode
        && !job->typeThreeMask && !job->inClipPath && !job->charMap;
}

// Whether an object puts paint on the target by itself (groups leave that
// to their children; text that clips is drawn by the walk's clip runs).
bool paints(IPVis* vis)
{
    switch (ipVisGetType(vis)) {
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return true;
    case IP_VIS_PATH: {
        // A clip path paints too once its shading was expanded (the colour
        // beyond the shading's end).
        int op = ipPathGetPaintOp(static_cast<IPVisPath*>(vis));
        return op != IP_PAINT_NONE && op != IP_PAINT_CLIP && op != IP_PAINT_EOCLIP;
    }
    case IP_VIS_TEXT: {
        int mode = ipTextGetRenderMode(vis) & IP_TEXT_MODE_MASK;
        return mode < 4 || mode > 7;
    }
    default: return false;
    }
}

// Draws an object into the target and again into its twin, at the same
// opacity and in the same mode; its stats count once.
int drawTwice(RipRenderer* job, IPVis* vis)
{
    float opacity = job->opacity;
    int32_t mode = job->blendMode;
    uint8_t* twin = job->twinBitmap;
    int rc = ripRenderVisOne(job, vis);
    if (rc)
        return rc;
    RipStats stats = job->stats;
    uint8_t* target = job->bandBitmap;
    // The twin is the target now; its owner is not, so it rests.
    job->bandBitmap = twin;
    job->opacity = opacity;
    job->blendMode = mode;
    rc = ripRenderVisOne(job, vis);
    job->bandBitmap = target;
    job->opacity = opacity;
    job->blendMode = mode;
    job->stats = stats;
    return rc;
}


// ---- group set-up and end -------------------------------------------------------------

void freeBitmap(GroupBitmap* g)
{
    std::free(g->bitmap);
    g->bitmap = nullptr;
}

// Starts of a group bitmap besides a byte value.
constexpr int kWhite = -1;
constexpr int kBlack = -2;

// The device's black: no light in any component, nothing drawn.
void fillBlack(int code, uint8_t* data, int64_t bytes)
{
    std::memset(data, code == RIP_DEVICE_CMYK ? 255 : 0, static_cast<size_t>(bytes));
}

// A bitmap over `rect` in the device's layout filled with its black, not a
// target.
int blackBitmap(const RipRenderer* job, const DeviceRect& rect, GroupBitmap* out)
{
    int64_t w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0)
        return OLK_E_CANCEL;
    out->rect = rect;
    out->rowBytes = (static_cast<int64_t>(job->device.bitsPerPixel) * w + 7) / 8;
    out->bitmap = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(out->rowBytes * h), "Transparency bitmap"));
    if (!out->bitmap)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    fillBlack(job->device.code, out->bitmap, out->rowBytes * h);
    return 0;
}

// Makes a bitmap over `rect` at `bpp` bits a pixel, filled with `fill` (a
// byte, or the device's white or black), the job's drawing target.
int groupBegin(RipRenderer* job, GroupSave* save, const DeviceRect& rect, int bpp, int fill, GroupBitmap* out)
{
    int64_t w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0)
        return OLK_E_CANCEL;
    int64_t rowBytes = (static_cast<int64_t>(bpp) * w + 7) / 8;
    out->rect = rect;
    out->rowBytes = rowBytes;
    out->bitmap = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(rowBytes * h), "Transparency bitmap"));
    auto* clip = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(w * h), "transparency clipMap1"));
    auto* cover = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(w * h), "transparency clipMap2"));
    if (!out->bitmap || !clip || !cover) {
        freeBitmap(out);
        std::free(clip);
        std::free(cover);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    std::memset(clip, 255, static_cast<size_t>(w * h));
    ripSaveTarget(job, &save->target);
    save->groupClipMap = clip;
    job->bandBitmap = out->bitmap;
    job->clipMap = clip;
    job->coverMap = cover;
    job->clipMapBytes = w * h;
    job->clipMapWidth = w;
    job->clipMapFresh = 1;
    job->clipActive = 0;
    job->clipRebuild = 0;
    job->areaLeft = rect.left;
    job->areaRight = rect.right;
    job->areaBottom = rect.bottom;
    job->areaTop = rect.top;
    job->outRows = h;
    job->outCols = w;
    job->bandTop = 0;
    job->bandBottom = h;
    job->bandRows = h;
    job->curBandRows = h;
    job->rowBytes = rowBytes;
    job->bandBytes = rowBytes * h;
    job->bandBox = OLKRect {static_cast<float>(rect.top), static_cast<float>(rect.left),
        static_cast<float>(rect.bottom), static_cast<float>(rect.right)};
    job->clipBoxI[0] = std::min(job->clipBoxI[0], rect.top);
    job->clipBoxI[1] = std::max(job->clipBoxI[1], rect.bottom);
    job->clipBoxI[2] = std::max(job->clipBoxI[2], rect.left);
    job->clipBoxI[3] = std::min(job->clipBoxI[3], rect.right);
    OLKRect& c = job->clipBox;
    c = OLKRect {std::min(c.top, job->bandBox.top), std::max(c.left, job->bandBox.left),
        std::max(c.bottom, job->bandBox.bottom), std::min(c.right, job->bandBox.right)};
    job->bandLocalCoords = 0;
    job->bandOutput = nullptr;
    job->curBandOutput = nullptr;
    job->groupDepth++;
    if (job->memoryMode) {
        // The group is a bitmap of the device's band layout: its band writers.
        job->memoryMode = 0;
        ripSetColourDevice(job);
    }
    job->device.dither = 0;
    ripResetWriters(job);
    if (fill >= 0)
        std::memset(out->bitmap, fill, static_cast<size_t>(rowBytes * h));
    else if (fill == kBlack)
        fillBlack(job->device.code, out->bitmap, rowBytes * h);
    else
        ripFillBandWhite(job);
    return 0;
}

// Puts the job's target back; clip maps the group's contents left behind
// are freed with the group's own.
void groupEnd(RipRenderer* job, GroupSave* save)
{
    while (job->clipDepth > save->target.clipDepth)
        ripClipRestore(job);
    job->clipIgnoredSaves = save->target.clipIgnoredSaves;
    if (job->clipMap != save->groupClipMap)
        std::free(job->clipMap);
    std::free(save->groupClipMap);
    std::free(job->coverMap);
    ripRestoreTarget(job, &save->target);
}

// ---- drawing into a group ------------------------------------------------------------

// Draws the object alone at full opacity into the current target. The
// object's stats are counted once, in its first pass (keep 1).
int drawObject(RipRenderer* job, IPVis* vis, bool keepStats)
{
    RipStats stats = job->stats;
    job->opacity = 1.0f;
    job->ignoreOpacity = 1;
    int rc = ripRenderVisOne(job, vis);
    if (!keepStats)
        job->stats = stats;
    return rc;
}

// The object drawn as it is into a group over `rect`, over the device's
// white into `white` and over its black into `black`, in one walk: an
// object in a blend mode inside the group sees at once how much of its
// backdrop the group's earlier objects painted.
int drawOverWhiteAndBlack(RipRenderer* job, IPVis* vis, const DeviceRect& rect, int mode,
    const void* softMask, GroupBitmap* white, GroupBitmap* black)
{
    GroupSave save;
    if (int rc = blackBitmap(job, rect, black))
        return rc;
    if (int rc = groupBegin(job, &save, rect, job->device.bitsPerPixel, kWhite, white)) {
        freeBitmap(black);
        return rc;
    }
    job->inOpacityGroup = 1;
    job->groupBlendMode = mode;
    if (softMask)
        job->groupSoftMask = softMask;
    int rc = 0;
    if (ipVisGetType(vis) == IP_VIS_GROUP) {
        // The children go to both bitmaps one by one.
        job->groupOwner = vis;
        job->twinBitmap = black->bitmap;
        job->twinOwner = white->bitmap;
        rc = drawObject(job, vis, true);
    } else {
        rc = drawObject(job, vis, true);
        if (!rc) {
            job->bandBitmap = black->bitmap;
            rc = drawObject(job, vis, false);
            job->bandBitmap = white->bitmap;
        }
    }
    groupEnd(job, &save);
    if (rc) {
        freeBitmap(white);
        freeBitmap(black);
    }
    return rc;
}

// ---- compositing -----------------------------------------------------------------------

// Where R, G and B (or C, M, Y, K, or gray) sit in a pixel of a layout, and
// where its fourth byte is (-1 none).
struct Layout {
    int bytes;
    int channels;
    int at[4];
    int fourth;
    bool ink; // components are inks (0 is white)
};

Layout bandLayout(int code)
{
    switch (code) {
    case RIP_DEVICE_RGB: return Layout {3, 3, {0, 1, 2, 0}, -1, false};
    case RIP_DEVICE_SCREEN: return Layout {4, 3, {2, 1, 0, 0}, 3, false};
    case RIP_DEVICE_RGBA: return Layout {4, 3, {0, 1, 2, 0}, 3, false};
    case RIP_DEVICE_CMYK: return Layout {4, 4, {0, 1, 2, 3}, -1, true};
    default: return Layout {1, 1, {0, 0, 0, 0}, -1, false};
    }
}

// Memory pieces hold R, G, B first on every RGB device.
Layout pieceLayout(int code)
{
    if (code == RIP_DEVICE_SCREEN)
        return Layout {4, 3, {0, 1, 2, 0}, 3, false};
    return bandLayout(code);
}

struct CompositeTarget {
    uint8_t* data;
    int64_t rowBytes;
    int64_t rows;
    int64_t cols;
    Layout layout;
    uint8_t* cover; // memory piece coverage, or NULL
    int64_t coverWidth;
};

// i / 255 as float for every byte: the same values the blend computes.
const float* unitTable()
{
    static const struct Table {
        float v[256];
        Table()
        {
            for (int i = 0; i < 256; i++)
                v[i] = static_cast<float>(i) / 255.0f;
        }
    } table;
    return table.v;
}

// The byte the blend gives a source byte laid on whole (opacity 1, Normal):
// ripUnitToByte(1 * s / 255 + 0 * b / 255).
const uint8_t* wholeTable()
{
    static const struct Table {
        uint8_t v[256];
        Table()
        {
            const float* unit = unitTable();
            for (int i = 0; i < 256; i++)
                v[i] = ripUnitToByte(1.0f * unit[i] + 0.0f * unit[255]);
        }
    } table;
    return table.v;
}

// Composites a group onto the job's current target (the band, or the head
// memory piece) through its mask (all 255 when missing) at `opacity` in
// `mode`. The group was drawn twice, over white and over black: where the two
// agree the object painted opaquely, where they differ by d it covered
// 1 - d / 255 of the pixel, and the black one holds its colour times that
// coverage.
//
// The backdrop is known the same way when the target has a twin, or when
// `backdrop` holds what lies under the group drawn over black: where nothing
// was painted the blend has nothing to blend with and the group is laid on
// as it is; where part of a pixel was painted the blend applies to that
// part. Without either the target counts as painted everywhere (a fourth
// byte of 0 excepted).
// The rows of a composite, for N components (0: src.channels) of light
// (Ink false) or ink.
template <int N, bool Ink>
void compositeRows(RipRenderer* job, const GroupBitmap& group, const GroupBitmap& black, const GroupBitmap* mask,
    float opacity, int mode, const GroupBitmap* backdrop, const Layout& src, const CompositeTarget& t, uint8_t* twin)
{
    const DeviceRect& g = group.rect;
    const int64_t* cb = job->clipBoxI;
    int64_t xFrom = std::max(g.left, cb[2]), xTo = std::min(g.right, cb[3]);
    int64_t yFrom = std::max(g.bottom, cb[1]), yTo = std::min(g.top, cb[0]);
    const float* unit = unitTable();
    // Blended component by component the same way as ripBlend, without a
    // call and a switch for each byte.
    bool separable = !(mode >= IP_BLEND_HUE && mode <= IP_BLEND_LUMINOSITY) || src.channels < 3;
    const int n = N ? N : src.channels;
    const int64_t gBytes = src.bytes, tBytes = t.layout.bytes;
    for (int64_t y = yTo; y > yFrom; y--) {
        int64_t row = job->outRows + job->areaBottom - y - job->bandTop;
        if (row < 0 || row >= t.rows || row >= job->curBandRows)
            continue;
        int64_t gRow = g.top - y;
        const uint8_t* gp = group.bitmap + gRow * group.rowBytes;
        const uint8_t* bp = black.bitmap + gRow * black.rowBytes;
        const uint8_t* mp = mask ? mask->bitmap + (mask->rect.top - y) * mask->rowBytes : nullptr;
        const uint8_t* kp = nullptr;
        if (backdrop && y <= backdrop->rect.top && y > backdrop->rect.bottom)
            kp = backdrop->bitmap + (backdrop->rect.top - y) * backdrop->rowBytes;
        const uint8_t* clipRow = job->clipMap ? job->clipMap + row * job->clipMapWidth : nullptr;
        uint8_t* tRow = t.data + row * t.rowBytes;
        uint8_t* kRow = twin ? twin + row * t.rowBytes : nullptr;
        const int64_t left = job->areaLeft;
        // Columns inside the target.
        int64_t from = std::max(xFrom, job->areaLeft);
        int64_t to = std::min(xTo, job->areaLeft + std::min(t.cols, job->outCols));
        for (int64_t x = from; x < to; x++) {
            if (clipRow && !clipRow[x - left])
                continue;
            int m = mp ? mp[x - mask->rect.left] : 255;
            if (!m)
                continue;
            const uint8_t* gpx = gp + (x - g.left) * gBytes;
            const uint8_t* bpx = bp + (x - g.left) * gBytes;
            // Components as light (255 white).
            int light[4] = {0, 0, 0, 0};
            int spread = 0;
            for (int k = 0; k < n; k++) {
                int w = gpx[src.at[k]], b = bpx[src.at[k]];
                if (Ink) {
                    w = 255 - w;
                    b = 255 - b;
                }
                light[k] = b;
                spread = std::max(spread, w - b);
            }
            if (spread >= 255)
                continue;
            float cover = 1 - unit[spread];
            float a = opacity * unit[m] * cover;
            if (!(a > 0))
                continue;
            uint8_t* tpx = tRow + (x - left) * tBytes;
            uint8_t* kpx = kRow ? kRow + (x - left) * tBytes : nullptr;
            const uint8_t* under = kpx;
            if (!under && kp && x >= backdrop->rect.left && x < backdrop->rect.right)
                under = kp + (x - backdrop->rect.left) * gBytes;
            // Source and backdrop as light; the non-separable modes need
            // the whole colour at once.
            uint8_t sv[4], bv[4];
            for (int k = 0; k < n; k++) {
                if (spread == 0) {
                    sv[k] = static_cast<uint8_t>(light[k]);
                } else {
                    float c = light[k] / cover;
                    sv[k] = c <= 0 ? 0 : c >= 255 ? 255 : static_cast<uint8_t>(c + 0.5f);
                }
                uint8_t tv = tpx[t.layout.at[k]];
                bv[k] = Ink ? static_cast<uint8_t>(255 - tv) : tv;
            }
            if (under) {
                // How much of the backdrop was painted, and its colour there.
                int kv[4] = {0, 0, 0, 0};
                int gap = 0;
                for (int k = 0; k < n; k++) {
                    int v = under[t.layout.at[k]];
                    kv[k] = Ink ? 255 - v : v;
                    gap = std::max(gap, bv[k] - kv[k]);
                }
                float painted = 1 - gap / 255.0f;
                uint8_t cb[4], mixed[4];
                for (int k = 0; k < n; k++) {
                    float c = painted > 0 ? kv[k] / painted : 0;
                    cb[k] = c <= 0 ? 0 : c >= 255 ? 255 : static_cast<uint8_t>(c + 0.5f);
                    mixed[k] = cb[k];
                }
                if (painted > 0)
                    ripBlendColourBytes(mode, 0, n, sv, mixed, 1.0f);
                for (int k = 0; k < n; k++) {
                    // Over black: what was there less the group's share,
                    // plus the group blended where painted and as it is
                    // elsewhere; over white the light nothing covers yet.
                    float over = (1 - a) * kv[k] + a * ((1 - painted) * sv[k] + painted * mixed[k]);
                    float lit = over + (1 - a) * (1 - painted) * 255;
                    uint8_t o = over <= 0 ? 0 : over >= 255 ? 255 : static_cast<uint8_t>(over + 0.5f);
                    uint8_t l = lit <= 0 ? 0 : lit >= 255 ? 255 : static_cast<uint8_t>(lit + 0.5f);
                    tpx[t.layout.at[k]] = Ink ? static_cast<uint8_t>(255 - l) : l;
                    if (kpx)
                        kpx[t.layout.at[k]] = Ink ? static_cast<uint8_t>(255 - o) : o;
                }
                if (t.layout.fourth >= 0) {
                    tpx[t.layout.fourth] = 255;
                    if (kpx)
                        kpx[t.layout.fourth] = 255;
                }
                continue;
            }
            bool empty = t.layout.fourth >= 0 && tpx[t.layout.fourth] == 0;
            if (a == 1.0f && (empty || mode == IP_BLEND_NORMAL)) {
                // The source whole: what the blend below gives, read from
                // a table.
                const uint8_t* whole = wholeTable();
                for (int k = 0; k < n; k++)
                    bv[k] = whole[sv[k]];
            } else if (separable || empty) {
                float rest = 1 - a;
                for (int k = 0; k < n; k++) {
                    float sf = unit[sv[k]], bf = unit[bv[k]];
                    float mixed = empty || mode == IP_BLEND_NORMAL ? sf : ripBlendMix(mode, sf, bf);
                    bv[k] = ripUnitToByte(a * mixed + rest * bf);
                }
            } else {
                ripBlendColourBytes(mode, 0, n, sv, bv, a);
            }
            for (int k = 0; k < n; k++)
                tpx[t.layout.at[k]] = Ink ? static_cast<uint8_t>(255 - bv[k]) : bv[k];
            if (t.layout.fourth >= 0)
                tpx[t.layout.fourth] = 255;
            if (t.cover)
                t.cover[row * t.coverWidth + (x - left)] = 255;
        }
    }
}

void groupComposite(RipRenderer* job, const GroupBitmap& group, const GroupBitmap& black, const GroupBitmap* mask,
    float opacity, int mode, const GroupBitmap* backdrop)
{
    int code = job->device.code;
    Layout src = bandLayout(code);
    CompositeTarget t {};
    uint8_t* twin = nullptr;
    if (job->memoryMode) {
        const RipMemTarget* m = job->memTarget;
        t.layout = pieceLayout(code);
        if (!m || !m->data || m->rowPixels <= 0)
            return;
        t.data = m->data;
        t.cols = m->rowPixels;
        t.rowBytes = m->rowPixels * t.layout.bytes;
        t.rows = m->bytes / t.rowBytes;
        t.cover = m->cover;
        t.coverWidth = m->rowPixels;
    } else {
        t.layout = src;
        t.data = job->bandBitmap;
        t.cols = job->outCols;
        t.rowBytes = job->rowBytes;
        t.rows = job->curBandRows;
        if (twinInForce(job))
            twin = job->twinBitmap;
    }
    if (!t.data)
        return;
    if (src.channels == 3 && !src.ink)
        compositeRows<3, false>(job, group, black, mask, opacity, mode, backdrop, src, t, twin);
    else if (src.channels == 1 && !src.ink)
        compositeRows<1, false>(job, group, black, mask, opacity, mode, backdrop, src, t, twin);
    else if (src.channels == 4 && src.ink)
        compositeRows<4, true>(job, group, black, mask, opacity, mode, backdrop, src, t, twin);
    else if (src.ink)
        compositeRows<0, true>(job, group, black, mask, opacity, mode, backdrop, src, t, twin);
    else
        compositeRows<0, false>(job, group, black, mask, opacity, mode, backdrop, src, t, twin);
}

// ---- the page under a group -------------------------------------------------------

// Links of the display list cut for a walk and put back at its end.
class LinkCut
{
public:
    LinkCut()
    {
        nexts_.reserve(16);
    }
    ~LinkCut()
    {
        for (auto& n : nexts_)
            n.first->next = n.second;
        if (group_)
            ipGroupSetFirstChild(group_, child_);
    }
    LinkCut(const LinkCut&) = delete;
    LinkCut& operator=(const LinkCut&) = delete;
    void next(IPVis* vis)
    {
        nexts_.emplace_back(vis, vis->next);
        vis->next = nullptr;
    }
    void firstChild(IPVis* group)
    {
        group_ = group;
        child_ = ipGroupGetFirstChild(group);
        ipGroupSetFirstChild(group, nullptr);
    }

private:
    std::vector<std::pair<IPVis*, IPVis*>> nexts_;
    IPVis* group_ = nullptr;
    IPVis* child_ = nullptr;
};

// What the page's objects drawn before `vis` leave over `rect`, drawn over
// the device's black into `out`. The page is drawn over white paper but
// blends as a group of its own: where nothing was painted yet a blend mode
// has no backdrop, and the band alone cannot tell unpainted paper from
// painted white. Only for objects on the page itself (inside no group) in a
// mode for which the two differ (Multiply over white is the source either
// way); false when not known.
bool pageBackdrop(RipRenderer* job, IPVis* vis, const DeviceRect& rect, int mode, GroupBitmap* out)
{
    if (mode == IP_BLEND_NORMAL || mode == IP_BLEND_MULTIPLY || job->groupDepth != 0 || job->memoryMode
        || bandLayout(job->device.code).fourth >= 0 || !job->context || !job->bandBitmap || job->typeThreeMask
        || job->inOpacityMask || job->charMap || rect.empty())
        return false;
    // Past the budget the band is taken as painted under the object.
    if (job->backdropObjects > kBackdropBudget)
        return false;
    IPVis* first = job->context->firstVis;
    // The object's ancestors, innermost first; the outermost is one of the
    // page's own objects (not a mask's, a pattern's or a glyph's).
    std::vector<IPVis*> chain;
    for (IPVis* a = vis; a; a = ipVisGetParent(a))
        chain.push_back(a);
    bool onPage = false;
    for (IPVis* v = first; v && !onPage; v = ipVisGetNextSibling(v))
        onPage = v == chain.back();
    if (!onPage)
        return false;
    if (blackBitmap(job, rect, out)) {
        olkClearError();
        return false;
    }
    if (vis == first)
        return true;
    GroupBitmap white;
    int rc = 0;
    {
        // The walk stops before the object: its following siblings, and
        // those of each of its groups, are cut off for the while.
        LinkCut cut;
        IPVis* parent = chain.size() > 1 ? chain[1] : nullptr;
        if (parent && ipGroupGetFirstChild(parent) == vis)
            cut.firstChild(parent);
        else
            cut.next(vis->prev);
        for (size_t i = 1; i < chain.size(); i++)
            cut.next(chain[i]);
        GroupSave save;
        rc = groupBegin(job, &save, rect, job->device.bitsPerPixel, kWhite, &white);
        if (!rc) {
            job->twinBitmap = out->bitmap;
            job->twinOwner = white.bitmap;
            // Objects away from the rect are passed over.
            job->area = OLKRect {static_cast<float>(rect.top / job->scaleY), static_cast<float>(rect.left / job->scaleX),
                static_cast<float>(rect.bottom / job->scaleY), static_cast<float>(rect.right / job->scaleX)};
            job->groupObject = nullptr;
            job->groupOwner = nullptr;
            job->groupSoftMask = nullptr;
            job->groupBlendMode = IP_BLEND_NORMAL;
            job->blendMode = IP_BLEND_NORMAL;
            job->inOpacityGroup = 0;
            job->ignoreOpacity = 0;
            job->opacity = 1.0f;
            RipStats stats = job->stats;
            rc = ripRenderVisList(job, first, 0);
            job->backdropObjects += (job->stats.paths - stats.paths) + (job->stats.images - stats.images)
                + (job->stats.text - stats.text);
            job->stats = stats;
            groupEnd(job, &save);
            freeBitmap(&white);
        }
    }
    if (rc) {
        olkClearError();
        freeBitmap(out);
        return false;
    }
    return true;
}

// ---- masks -------------------------------------------------------------------------------

// The gray of a soft mask's backdrop colour /BC, 0 to 255 (black without one).
int maskBackdrop(IPVis* vis)
{
    IPObj* mask = ipVisGetSoftMask(vis);
    if (!mask || mask->type != IPOBJ_DICT || !mask->v.dict)
        return 0;
    IPObj* bc = ipDictGetQuietStr(mask->v.dict, "BC", IPOBJ_ARRAY);
    if (!bc || !bc->v.array)
        return 0;
    int n = static_cast<int>(ipArrayGetCount(bc->v.array));
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; i++) {
        IPObj* e = ipArrayGet(bc->v.array, i);
        if (e && (e->type == IPOBJ_REAL || e->type == IPOBJ_INT))
            v[i] = ipObjGetReal(e);
    }
    float gray = 0;
    if (n == 1)
        gray = v[0];
    else if (n == 3)
        gray = 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2];
    else if (n == 4)
        gray = 1 - std::min(1.0f, 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2] + v[3]);
    if (!(gray > 0))
        return 0;
    return gray >= 1 ? 255 : static_cast<int>(gray * 255 + 0.5f);
}

bool isImage(const IPVis* vis)
{
    int type = ipVisGetType(vis);
    return type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE;
}

// The matrix that places an object's soft mask.
IPMatrix maskMatrix(IPVis* vis)
{
    IPMatrix m;
    ipMatrixSetIdentity(&m);
    if (isImage(vis)) {
        m = static_cast<IPVisImage*>(vis)->info.matrix;
    } else if (ipVisGetType(vis) == IP_VIS_PATH) {
        // The mask's group is in the space the path was painted in.
        m = static_cast<IPVisPath*>(vis)->paintCTM;
    } else if (ipVisGetType(vis) == IP_VIS_GROUP) {
        m = static_cast<IPVisGroup*>(vis)->matrix;
    }
    return m;
}

// The mask objects drawn on the gray device over `rect`, started at `start`.
int drawMask(RipRenderer* job, IPVis* maskFirst, bool single, const DeviceRect& rect, int start, GroupBitmap* out)
{
    GroupSave save;
    if (int rc = groupBegin(job, &save, rect, 8, start, out))
        return rc;
    setGrayDevice(job);
    job->inOpacityMask = 1;
    job->groupSoftMask = nullptr;
    job->groupOwner = nullptr;
    job->groupBlendMode = IP_BLEND_NORMAL;
    RipStats stats = job->stats;
    int rc = 0;
    if (single) {
        job->opacity = 1.0f;
        job->ignoreOpacity = 1;
        rc = ripRenderVisOne(job, maskFirst);
    } else {
        // The mask group's objects keep their own opacity.
        job->ignoreOpacity = 0;
        rc = ripRenderVisList(job, maskFirst, 0);
    }
    job->stats = stats;
    groupEnd(job, &save);
    if (rc)
        freeBitmap(out);
    return rc;
}

// A mask group paints nothing outside its BBox: there the mask holds what
// the group's backdrop gives (`outside`), whatever the group's objects reach.
void maskOutsideBox(const RipRenderer* job, IPVis* masked, IPObj* maskObj, int outside, GroupBitmap* mask)
{
    if (!job->page || !maskObj || maskObj->type != IPOBJ_DICT || !mask->bitmap)
        return;
    IPObj* group = ipDictGetQuietStr(maskObj->v.dict, "G", IPOBJ_STREAM);
    IPDict* dict = group ? ipStreamGetDict(group->v.stream) : nullptr;
    IPObj* box = dict ? ipDictGetQuietStr(dict, "BBox", IPOBJ_ARRAY) : nullptr;
    OLKRect b;
    if (!box || ipRectFromArray(&b, box->v.array)) {
        olkClearError();
        return;
    }
    // The group's space to device pixels: its Matrix, the space the mask
    // was set in, the page's own matrices.
    IPMatrix given = ipVisIsFormGroup(masked) ? static_cast<IPVisForm*>(masked)->formMatrix : maskMatrix(masked);
    IPMatrix form, m = given, page, device, inverse;
    if (IPObj* fm = ipDictGetQuietStr(dict, "Matrix", IPOBJ_ARRAY)) {
        if (ipMatrixFromArray(&form, fm->v.array) == 0)
            ipMatrixMultiply(&m, &form, &given);
    }
    ipMatrixMultiply(&page, &m, &job->page->baseMatrix);
    ipMatrixMultiply(&device, &page, &job->pageMatrix);
    if (calcInverseMatrix(&inverse, &device) || !(job->scaleX != 0) || !(job->scaleY != 0)) {
        olkClearError();
        return;
    }
    float x0 = std::min(b.left, b.right), x1 = std::max(b.left, b.right);
    float y0 = std::min(b.bottom, b.top), y1 = std::max(b.bottom, b.top);
    const DeviceRect& r = mask->rect;
    for (int64_t y = r.top; y > r.bottom; y--) {
        uint8_t* row = mask->bitmap + (r.top - y) * mask->rowBytes;
        double dy = (static_cast<double>(y) - 0.5) / job->scaleY;
        for (int64_t x = r.left; x < r.right; x++) {
            double dx = (static_cast<double>(x) + 0.5) / job->scaleX;
            double u = inverse.a * dx + inverse.c * dy + inverse.e;
            double v = inverse.b * dx + inverse.d * dy + inverse.f;
            if (!(u >= x0 && u <= x1 && v >= y0 && v <= y1))
                row[x - r.left] = static_cast<uint8_t>(outside);
        }
    }
}

// Renders the mask objects into an 8-bit mask over `rect`: the gray they
// paint for a luminosity mask or a mask image, the opacity they leave for an
// alpha mask (drawn over black and over white: what the two do not share).
int softMaskRender(RipRenderer* job, IPVis* masked, IPVis* maskFirst, bool luminosity, bool maskIsImage,
    const DeviceRect& rect, GroupBitmap* out)
{
    IPObj* maskObj = ipVisGetSoftMask(masked);
    if (maskIsImage)
        return drawMask(job, maskFirst, true, rect, luminosity ? maskBackdrop(masked) : 0, out);
    if (luminosity) {
        int backdrop = maskBackdrop(masked);
        int rc = drawMask(job, maskFirst, false, rect, backdrop, out);
        if (!rc)
            maskOutsideBox(job, masked, maskObj, backdrop, out);
        return rc;
    }
    GroupBitmap white;
    if (int rc = drawMask(job, maskFirst, false, rect, 255, &white))
        return rc;
    int rc = drawMask(job, maskFirst, false, rect, 0, out);
    if (!rc) {
        int64_t n = out->rowBytes * rect.height();
        for (int64_t i = 0; i < n; i++) {
            int spread = white.bitmap[i] - out->bitmap[i];
            out->bitmap[i] = static_cast<uint8_t>(spread <= 0 ? 255 : 255 - spread);
        }
    }
    if (!rc)
        maskOutsideBox(job, masked, maskObj, 0, out);
    freeBitmap(&white);
    return rc;
}

// Where in an object's ExtGState stack (outermost first) the innermost
// dictionary holding one of the keys is, or -1.
int stateIndex(const IPVis* vis, const char* key, const char* other)
{
    IPName* a = ipNameLookup(key);
    IPName* b = other ? ipNameLookup(other) : nullptr;
    for (int i = vis->extGStates ? vis->extGStateTop : -1; i >= 0; i--) {
        IPDict* d = vis->extGStates[i];
        if (d && ((a && ipDictFindEntry(d, a)) || (b && ipDictFindEntry(d, b))))
            return i;
    }
    return -1;
}

// Whether what an object takes from its ExtGState stack under the keys is
// the group's own (the dictionary at that place of the group's stack), which
// the group applies itself. A form's contents start a stack of their own, so
// what they set there is theirs; the bands of a shading share its stack.
bool inherited(const RipRenderer* job, const IPVis* vis, const char* key, const char* other)
{
    const IPVis* owner = job->groupOwner;
    if (!owner || owner == vis)
        return false;
    int at = stateIndex(vis, key, other);
    return at >= 0 && at <= owner->extGStateTop && owner->extGStates && vis->extGStates[at] == owner->extGStates[at];
}

bool visible(const RipRenderer* job, IPVis* vis)
{
    // Through the page matrix, as the group's device rectangle is made: a
    // drawing placed by the matrix (an annotation's) is tested where it lands.
    return !job->progressState.cancelled && ripBoxVisibleOnPage(job, &vis->bbox, widestLine(vis));
}

} // namespace

namespace {

// How an object is drawn as far as its own transparency goes.
int groupKind(const RipRenderer* job, IPVis* vis, int glyphContext)
{
    if (!vis || vis == job->groupObject || glyphContext || job->typeThreeMask || job->inOpacityMask
        || job->inClipPath || job->device.bitsPerPixel < 8 || job->device.code == RIP_DEVICE_ALPHA
        || job->groupDepth >= kMaxGroupDepth
        || ipGetShowOutlines() || !job->bandBitmap)
        return RIP_DRAW_DIRECT;
    int type = ipVisGetType(vis);
    bool image = type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE;
    bool path = type == IP_VIS_PATH;
    bool group = type == IP_VIS_GROUP && (ipVisIsFormGroup(vis) || ipVisIsShadeGroup(vis));
    if (!image && !path && !group)
        return RIP_DRAW_DIRECT;
    if (path && (ipVisIsClipPath(vis) || ipPathGetPaintOp(static_cast<IPVisPath*>(vis)) == IP_PAINT_NONE))
        return RIP_DRAW_DIRECT;
    // A soft mask a group applies is inherited by its contents: they draw
    // without it.
    // An image's Mask (a stencil stream or colour key) is the image painter's;
    // only its SMask makes a group.
    IPObj* mask = image && !ipImageGetSMask(vis) ? nullptr : ipVisGetSoftMask(vis);
    if (mask && mask != job->groupSoftMask
        && ((image && mask->type == IPOBJ_STREAM)
            || (!image && mask->type == IPOBJ_DICT && !inherited(job, vis, "SMask", nullptr))))
        return RIP_DRAW_SOFT_MASK;
    int mode = ipVisGetBlendMode(vis);
    // The row writers blend an image's rows component by component; a mode
    // that mixes the components as a whole goes through a group.
    // So does one whose backdrop may be unpainted: on the page, or in a
    // group drawn with its twin.
    if (image) {
        if (mode == IP_BLEND_NORMAL || mode == job->groupBlendMode)
            return RIP_DRAW_DIRECT;
        bool whole = mode >= IP_BLEND_HUE && mode <= IP_BLEND_LUMINOSITY;
        bool paper = job->groupDepth == 0 && mode != IP_BLEND_MULTIPLY && bandLayout(job->device.code).fourth < 0;
        return whole || paper || twinInForce(job) ? RIP_DRAW_OPACITY_GROUP : RIP_DRAW_DIRECT;
    }
    if (mode != IP_BLEND_NORMAL && (job->groupOwner ? !inherited(job, vis, "BM", nullptr) : mode != job->groupBlendMode))
        return RIP_DRAW_OPACITY_GROUP;
    if ((job->ignoreOpacity && !ripOwnsOpacity(job, vis)) || nearOne(job->opacity))
        return RIP_DRAW_DIRECT;
    // Filled paths are blended pixel by pixel; strokes cross themselves.
    if (path && !ipPathIsStroked(static_cast<IPVisPath*>(vis), 0))
        return RIP_DRAW_DIRECT;
    return RIP_DRAW_OPACITY_GROUP;
}

} // namespace

int ripTransparencyKind(const RipRenderer* job, IPVis* vis, int glyphContext)
{
    int kind = groupKind(job, vis, glyphContext);
    // While the target has a twin, what paints goes to both (through the
    // opacity group's entry, which draws it twice).
    if (kind == RIP_DRAW_DIRECT && !glyphContext && vis != job->groupObject && twinInForce(job) && paints(vis))
        return RIP_DRAW_OPACITY_GROUP;
    return kind;
}

bool ripOwnsOpacity(const RipRenderer* job, const IPVis* vis)
{
    return job->groupOwner && job->groupOwner != vis && !job->inOpacityMask && stateIndex(vis, "ca", "CA") >= 0
        && !inherited(job, vis, "ca", "CA");
}

int opacityGroupDraw(RipRenderer* job, IPVis* vis)
{
    if (twinInForce(job) && groupKind(job, vis, 0) == RIP_DRAW_DIRECT)
        return drawTwice(job, vis);
    if (!visible(job, vis))
        return 0;
    float opacity = job->ignoreOpacity && !ripOwnsOpacity(job, vis) ? 1.0f : std::min(1.0f, std::max(0.0f, job->opacity));
    int mode = ipVisGetBlendMode(vis);
    DeviceRect rect = objectRect(job, vis, nullptr);
    GroupBitmap white, black, backdrop;
    int rc = drawOverWhiteAndBlack(job, vis, rect, mode, nullptr, &white, &black);
    if (!rc) {
        bool known = pageBackdrop(job, vis, rect, mode, &backdrop);
        groupComposite(job, white, black, nullptr, opacity, mode, known ? &backdrop : nullptr);
        if (known)
            freeBitmap(&backdrop);
        freeBitmap(&black);
        freeBitmap(&white);
    }
    return rc == OLK_E_CANCEL ? 0 : rc;
}

int softMaskDraw(RipRenderer* job, IPVis* vis)
{
    if (!visible(job, vis))
        return 0;
    float opacity = job->ignoreOpacity && !ripOwnsOpacity(job, vis) ? 1.0f : std::min(1.0f, std::max(0.0f, job->opacity));
    int mode = ipVisGetBlendMode(vis);
    IPObj* maskObj = ipVisGetSoftMask(vis);
    int luminosity = 0, notImage = 0;
    OLKChain* arena = nullptr;
    IPMatrix m = maskMatrix(vis);
    IPVis* maskFirst = job->page ? ipVisMakeSoftMaskImage(job->page, vis, &luminosity, &arena, &m, &notImage) : nullptr;
    if (!maskFirst) {
        // No mask can be made: the object is drawn as if it had none, and
        // the page goes on.
        olkClearError();
        const void* outer = job->groupSoftMask;
        job->groupSoftMask = maskObj;
        int rc = ripRenderVisOne(job, vis);
        job->groupSoftMask = outer;
        return rc;
    }
    // A mask stream's samples are the mask; an image that a mask group
    // paints is only part of the group.
    bool maskIsImage = maskObj && maskObj->type == IPOBJ_STREAM && isImage(maskFirst);
    DeviceRect rect = objectRect(job, vis, maskFirst);
    GroupBitmap white, black, mask, backdrop;
    int rc = drawOverWhiteAndBlack(job, vis, rect, mode, maskObj, &white, &black);
    if (!rc) {
        rc = softMaskRender(job, vis, maskFirst, luminosity != 0, maskIsImage, rect, &mask);
        if (!rc) {
            bool known = pageBackdrop(job, vis, rect, mode, &backdrop);
            groupComposite(job, white, black, &mask, opacity, mode, known ? &backdrop : nullptr);
            if (known)
                freeBitmap(&backdrop);
            freeBitmap(&mask);
        }
        freeBitmap(&black);
        freeBitmap(&white);
    }
    // Samples the mask's images hold are released before their arena goes.
    if (job->page)
        ipVisListFreeImageData(job->page, maskFirst, ipPageGetDoc(job->page));
    olkChainFree(arena);
    return rc == OLK_E_CANCEL ? 0 : rc;
}

// ---- the drawing target of nested targets ------------------------------------

// Every field a nested target saves, once, so that saving and restoring
// cannot drift apart.
#define RIP_TARGET_FIELDS(X)                                                                                          \
    X(bandBitmap) X(area) X(areaTop) X(areaBottom) X(areaLeft) X(areaRight) X(reachTop)      \
    X(reachBottom) X(reachLeft) X(reachRight) X(bandBox) X(bandTop) X(bandBottom)       \
    X(bandRows) X(outRows) X(outCols) X(curBandRows) X(rowBytes) X(bandBytes) X(reqWidth) X(reqHeight) X(clipMap)      \
    X(coverMap) X(clipMapBytes) X(clipMapWidth) X(clipMapFresh) X(clipBox) X(memoryMode) X(clipRebuild)               \
    X(clipActive) X(clipDepth) X(clipIgnoredSaves) X(bandLocalCoords) X(curVis) X(prevVis) X(bandOutput)               \
    X(curBandOutput) X(device) X(curPixel) X(curSpan) X(curSpan2) X(memTarget) X(patternTile) X(pathPaintOp)          \
    X(opacity) X(ignoreOpacity) X(blendMode) X(maskAlpha) X(inOpacityGroup) X(inOpacityMask) X(groupObject)           \
    X(groupOwner) X(groupSoftMask) X(groupBlendMode) X(groupDepth) X(twinBitmap) X(twinOwner)

void ripSaveTarget(const RipRenderer* job, RipTargetSave* save)
{
#define RIP_SAVE_FIELD(f) save->f = job->f;
    RIP_TARGET_FIELDS(RIP_SAVE_FIELD)
#undef RIP_SAVE_FIELD
    std::memcpy(save->clipBoxI, job->clipBoxI, sizeof save->clipBoxI);
}

void ripRestoreTarget(RipRenderer* job, const RipTargetSave* save)
{
#define RIP_RESTORE_FIELD(f) job->f = save->f;
    RIP_TARGET_FIELDS(RIP_RESTORE_FIELD)
#undef RIP_RESTORE_FIELD
    std::memcpy(job->clipBoxI, save->clipBoxI, sizeof job->clipBoxI);
    // A tile whose record the nested target's objects gave back is not
    // tiled again.
    bool live = false;
    for (const RipPattern* p = job->patternList; p && !live; p = p->next)
        live = job->patternTile == &p->tile;
    if (!live)
        job->patternTile = nullptr;
}

#undef RIP_TARGET_FIELDS
