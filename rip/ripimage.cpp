// Images: the samples of an image object mapped onto device pixels. Each
// device pixel whose centre lies inside the image's parallelogram takes one
// sample (the one whose cell holds the centre; images shown smaller than
// their samples average the samples under the pixel (palette images the
// colours of their indexes), images enlarged less than four times blend the
// four samples about it), converted to the device's colour and written in
// runs through the device's row writer. Image masks paint the fill colour
// where a sample is ink (shown smaller, at the share of ink under the
// pixel); colour-key arrays and explicit mask streams leave pixels unpainted.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kHeldImageLimit = 157286400; // 150 MiB of samples a document keeps after a draw
constexpr int kCacheSlots = 4096;
// Painting work (samples read) after which the row loop tests the cancel
// even before its 50 rows: a much shrunk image reads many samples a row.
constexpr int64_t kRowWorkLimit = 1 << 20;
// Bytes an explicit mask's read takes between two cancel tests.
constexpr int64_t kMaskChunkBytes = 256 * 1024;

// The render's cancel test: true (the job marked cancelled, the error
// cleared) once the user has cancelled.
bool cancelledNow(RipRenderer* job)
{
    RipProgress& p = job->progressState;
    if (!p.cancelled && !(p.progress && olkProgressCheckCancel(p.progress)))
        return false;
    p.cancelled = 1;
    olkClearError();
    return true;
}

// Raw sample values of one pixel, one a component.
struct RawPixel {
    uint32_t v[IP_COLOUR_MAX_COMPONENTS];
};

struct CacheSlot {
    uint64_t key;
    uint8_t used;
    uint8_t paints;
    RipColour colour;
};

// An explicit mask (a Mask stream): 1-bit samples of its own size, 0 where
// the image is painted.
struct ExplicitMask {
    int64_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;
};

typedef void (*ImageSpanFn)(struct RipImageScan* scan, int64_t y, int64_t xl, int64_t xr);

struct RipImageScan {
    RipRenderer* job;
    IPVisImage* image;
    int64_t width, height; // of the samples held
    const IPImageData* data; // the converted copy when there is one
    int components;
    int bits;
    uint32_t top; // 2^bits - 1
    int64_t rowBytes;
    int64_t totalBytes; // what the samples hold (whole rows)
    bool mask;
    bool inkShare; // image masks shown smaller paint at their ink's share of a pixel
    bool indexed;
    bool type3;
    bool aligned;
    bool testClip;
    RipColour fill; // image masks: the fill colour in device components
    bool fillPaints;
    // Decode ranges of the samples (ranged[c] false: 0 to 1, or 0 to top for
    // palette indexes); inverted[c]: the samples were inverted at loading.
    bool ranged[IP_COLOUR_MAX_COMPONENTS];
    bool inverted[IP_COLOUR_MAX_COMPONENTS];
    float lo[IP_COLOUR_MAX_COMPONENTS], hi[IP_COLOUR_MAX_COMPONENTS];
    bool keyed;
    uint32_t keyMin[IP_COLOUR_MAX_COMPONENTS], keyMax[IP_COLOUR_MAX_COMPONENTS];
    const ExplicitMask* explicitMask;
    bool direct; // 8-bit samples already in the device's family
    bool smooth; // enlarged less than four times: samples blended between their centres
    // Palette images drawn smaller: the device colour of every index, and
    // whether it paints (the filter averages colours, never indexes).
    const RipColour* palette;
    const uint8_t* palettePaints;
    int64_t cornerX = -3, cornerY = -3; // the samples whose colours corners holds
    bool cornersPaint = false;
    RipColour corners[4];
    CacheSlot* cache;
    uint8_t* line;
    int64_t lineBytes;
    double inv[6]; // device pixels onto the unit square: u = a x + c y + e, v = b x + d y + f
    double uLo, uHi, vLo, vHi; // the part of the unit square that is painted
    ImageSpanFn painter;
    int64_t pixelCost = 1; // samples the painter reads for one device pixel, at most
};

// ---- samples -------------------------------------------------------------------

inline uint32_t readBits(const uint8_t* row, int64_t bit, int bits)
{
    switch (bits) {
    case 8: return row[bit >> 3];
    case 16: return static_cast<uint32_t>(row[bit >> 3]) << 8 | row[(bit >> 3) + 1];
    case 1: return (row[bit >> 3] >> (7 - (bit & 7))) & 1u;
    case 2: return (row[bit >> 3] >> (6 - (bit & 7))) & 3u;
    case 4: return (row[bit >> 3] >> (4 - (bit & 7))) & 15u;
    default: {
        uint32_t v = 0;
        for (int b = 0; b < bits; b++, bit++)
            v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return v;
    }
    }
}

inline const uint8_t* sampleRow(const RipImageScan* s, int64_t row)
{
    if ((row + 1) * s->rowBytes > s->totalBytes)
        return nullptr;
    return s->data->samples + row * s->rowBytes;
}

inline void readPixel(const RipImageScan* s, const uint8_t* row, int64_t column, RawPixel* out)
{
    int64_t bit = column * s->components * s->bits;
    for (int c = 0; c < s->components; c++, bit += s->bits)
        out->v[c] = readBits(row, bit, s->bits);
}

// Whether the colour-key array leaves the pixel out: every component inside
// its range, compared as the file's samples (before any inversion at loading).
inline bool keyedOut(const RipImageScan* s, const RawPixel& p)
{
    if (!s->keyed)
        return false;
    for (int c = 0; c < s->components; c++) {
        uint32_t v = s->inverted[c] ? s->top - p.v[c] : p.v[c];
        if (v < s->keyMin[c] || v > s->keyMax[c])
            return false;
    }
    return true;
}

// The sample as a colour of the image's space: each component normalised by
// 2^bits - 1 through its Decode range; palette indexes rounded.
void sampleColour(const RipImageScan* s, const float* values, IPColour* out)
{
    *out = s->data->colourSpace;
    for (int c = 0; c < s->components; c++) {
        float t = values[c] / static_cast<float>(s->top);
        if (s->indexed) {
            float lo = s->ranged[c] ? s->lo[c] : 0.0f;
            float hi = s->ranged[c] ? s->hi[c] : static_cast<float>(s->top);
            float index = std::floor(lo + t * (hi - lo) + 0.5f);
            float last = out->entries > 0 ? static_cast<float>(out->entries - 1) : 255.0f;
            out->components[c] = index < 0 ? 0 : index > last ? last : index;
        } else {
            float v = s->ranged[c] ? s->lo[c] + t * (s->hi[c] - s->lo[c]) : t;
            out->components[c] = v;
        }
    }
}

// The device colour of a sample (values 0 to top, as floats so that filtered
// samples pass too); *paints 0 for a colour that paints nothing.
bool deviceColour(RipImageScan* s, const float* values, RipColour* out)
{
    if (s->direct) {
        out->kind = s->data->colourSpace.family;
        out->count = static_cast<uint8_t>(s->components);
        for (int c = 0; c < s->components && c < 4; c++)
            out->c[c] = values[c];
        return true;
    }
    uint64_t key = 0;
    bool cacheable = s->cache && s->components * 16 <= 64;
    if (cacheable) {
        for (int c = 0; c < s->components; c++)
            key = key << 16 | (static_cast<uint64_t>(values[c] * 65535.0f / static_cast<float>(s->top) + 0.5f) & 0xFFFF);
        CacheSlot& slot = s->cache[(key * 0x9E3779B97F4A7C15ull) >> 52];
        if (slot.used && slot.key == key) {
            *out = slot.colour;
            return slot.paints;
        }
    }
    IPColour colour;
    sampleColour(s, values, &colour);
    int paints = 1;
    if (ripSetPaint(s->job, out, &colour, &paints)) {
        olkClearError();
        paints = 0;
    }
    if (cacheable) {
        CacheSlot& slot = s->cache[(key * 0x9E3779B97F4A7C15ull) >> 52];
        slot.used = 1;
        slot.key = key;
        slot.paints = static_cast<uint8_t>(paints != 0);
        slot.colour = *out;
    }
    return paints != 0;
}

// The shrinking filter: the mean of the samples whose centres lie in the
// pixel's footprint (half-sides hx and hy in samples about the source
// position). Wide footprints are walked with a stride, at most 16 samples a
// side.
// The smallest whole number not below v, for the positions of an image's
// samples (well inside 64 bits); the library's ceil is a call.
inline int64_t ceilToInt(double v)
{
    auto i = static_cast<int64_t>(v);
    return i + (v > static_cast<double>(i) ? 1 : 0);
}

// The set bits among bits x0 to x1 of a row (most significant bit first).
inline int countOnes(const uint8_t* row, int64_t x0, int64_t x1)
{
    static const struct Table {
        uint8_t ones[256];
        Table()
        {
            for (int i = 0; i < 256; i++)
                ones[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1)
                    + ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
        }
    } table;
    int64_t b0 = x0 >> 3, b1 = x1 >> 3;
    unsigned first = 0xFFu >> (x0 & 7), last = (0xFF00u >> ((x1 & 7) + 1)) & 0xFFu;
    if (b0 == b1)
        return table.ones[row[b0] & first & last];
    int ones = table.ones[row[b0] & first] + table.ones[row[b1] & last];
    for (int64_t b = b0 + 1; b < b1; b++)
        ones += table.ones[row[b]];
    return ones;
}

void shrinkSample(const RipImageScan* s, double xc, double yc, double hx, double hy, float* out)
{
    int64_t x0 = std::max<int64_t>(0, ceilToInt(xc - hx - 0.5));
    int64_t x1 = std::min<int64_t>(ceilToInt(xc + hx - 0.5) - 1, s->width - 1);
    int64_t y0 = std::max<int64_t>(0, ceilToInt(yc - hy - 0.5));
    int64_t y1 = std::min<int64_t>(ceilToInt(yc + hy - 0.5) - 1, s->height - 1);
    int n = s->components;
    uint64_t sum[IP_COLOUR_MAX_COMPONENTS] = {};
    uint64_t total = 0;
    // Strides only for footprints wider than 16 samples (no division for
    // the common small ones).
    int64_t sx = x1 - x0 < 16 ? 1 : (x1 - x0 + 16) / 16, sy = y1 - y0 < 16 ? 1 : (y1 - y0 + 16) / 16;
    uint64_t perRow = x1 < x0 ? 0 : static_cast<uint64_t>(sx == 1 ? x1 - x0 + 1 : (x1 - x0) / sx + 1);
    RawPixel p;
    for (int64_t y = y0; y <= y1; y += sy) {
        const uint8_t* row = sampleRow(s, y);
        if (!row)
            break;
        if (n == 1 && s->bits == 8) {
            for (int64_t x = x0; x <= x1; x += sx)
                sum[0] += row[x];
        } else if (n == 1 && s->bits == 1 && sx == 1 && x0 <= x1) {
            sum[0] += static_cast<uint64_t>(countOnes(row, x0, x1));
        } else if (n == 1 && s->bits == 1) {
            for (int64_t x = x0; x <= x1; x += sx)
                sum[0] += (row[x >> 3] >> (7 - (x & 7))) & 1u;
        } else if (s->bits == 8) {
            for (int64_t x = x0; x <= x1; x += sx) {
                const uint8_t* px = row + x * n;
                for (int c = 0; c < n; c++)
                    sum[c] += px[c];
            }
        } else {
            for (int64_t x = x0; x <= x1; x += sx) {
                readPixel(s, row, x, &p);
                for (int c = 0; c < n; c++)
                    sum[c] += p.v[c];
            }
        }
        total += perRow;
    }
    if (total > 0 && x1 >= x0)
        for (int c = 0; c < n; c++)
            out[c] = static_cast<float>(static_cast<double>(sum[c]) / static_cast<double>(total));
}

// The share of ink (0 bits) among the mask samples whose centres lie in the
// pixel's footprint (as shrinkSample counts them): an image mask shown
// smaller than its samples paints each pixel at the part of it the ink
// covers, so fine strokes become grey instead of breaking up.
float imageMaskInkShare(const RipImageScan* s, double xc, double yc, double hx, double hy)
{
    int64_t x0 = std::max<int64_t>(0, ceilToInt(xc - hx - 0.5));
    int64_t x1 = std::min<int64_t>(ceilToInt(xc + hx - 0.5) - 1, s->width - 1);
    int64_t y0 = std::max<int64_t>(0, ceilToInt(yc - hy - 0.5));
    int64_t y1 = std::min<int64_t>(ceilToInt(yc + hy - 0.5) - 1, s->height - 1);
    if (x1 < x0 || y1 < y0)
        return 0;
    // Rows with a stride on tall footprints, at most 16 of them.
    int64_t sy = y1 - y0 < 16 ? 1 : (y1 - y0 + 16) / 16;
    uint64_t ink = 0, total = 0;
    for (int64_t y = y0; y <= y1; y += sy) {
        const uint8_t* row = sampleRow(s, y);
        if (!row)
            break;
        ink += static_cast<uint64_t>(x1 - x0 + 1 - countOnes(row, x0, x1));
        total += static_cast<uint64_t>(x1 - x0 + 1);
    }
    return total ? static_cast<float>(static_cast<double>(ink) / static_cast<double>(total)) : 0.0f;
}

// The shrinking filter of a palette image: the mean of the device colours of
// the indexes in the footprint (as shrinkSample), those that paint; false when
// none does.
bool shrinkPalette(const RipImageScan* s, double xc, double yc, double hx, double hy, RipColour* out)
{
    int64_t x0 = std::max<int64_t>(0, ceilToInt(xc - hx - 0.5));
    int64_t x1 = std::min<int64_t>(ceilToInt(xc + hx - 0.5) - 1, s->width - 1);
    int64_t y0 = std::max<int64_t>(0, ceilToInt(yc - hy - 0.5));
    int64_t y1 = std::min<int64_t>(ceilToInt(yc + hy - 0.5) - 1, s->height - 1);
    int64_t sx = x1 - x0 < 16 ? 1 : (x1 - x0 + 16) / 16, sy = y1 - y0 < 16 ? 1 : (y1 - y0 + 16) / 16;
    double sum[4] = {};
    uint64_t total = 0;
    const RipColour* first = nullptr;
    for (int64_t y = y0; y <= y1; y += sy) {
        const uint8_t* row = sampleRow(s, y);
        if (!row)
            break;
        for (int64_t x = x0; x <= x1; x += sx) {
            uint32_t index = s->bits == 8 ? row[x] : readBits(row, x * s->bits, s->bits);
            if (!s->palettePaints[index])
                continue;
            const RipColour& c = s->palette[index];
            if (!first)
                first = &c;
            else if (c.count != first->count)
                continue;
            for (int k = 0; k < c.count && k < 4; k++)
                sum[k] += c.c[k];
            total++;
        }
    }
    if (!first)
        return false;
    *out = *first;
    for (int k = 0; k < out->count && k < 4; k++)
        out->c[k] = static_cast<float>(sum[k] / static_cast<double>(total));
    return true;
}

// Images enlarged less than four times each way are drawn smooth, as the
// reference renderers draw them: the device colours of the four samples
// about the source position (sx, sy), in samples, blended by distance. The
// nearest sample's colour stays when a neighbour is missing or paints nothing.
void smoothColour(RipImageScan* s, double sx, double sy, RipColour* colour)
{
    sx -= 0.5;
    sy -= 0.5;
    // Positions lie within the image (less half a sample): no library floor.
    double x0f = static_cast<double>(ceilToInt(sx) - (ceilToInt(sx) > sx ? 1 : 0));
    double y0f = static_cast<double>(ceilToInt(sy) - (ceilToInt(sy) > sy ? 1 : 0));
    double fx = sx - x0f, fy = sy - y0f;
    auto clampTo = [](double v, int64_t last) {
        return v <= 0 ? int64_t {0} : v >= static_cast<double>(last) ? last : static_cast<int64_t>(v);
    };
    int64_t xs[2] = {clampTo(x0f, s->width - 1), clampTo(x0f + 1, s->width - 1)};
    int64_t ys[2] = {clampTo(y0f, s->height - 1), clampTo(y0f + 1, s->height - 1)};
    float w[4] = {static_cast<float>((1 - fx) * (1 - fy)), static_cast<float>(fx * (1 - fy)),
        static_cast<float>((1 - fx) * fy), static_cast<float>(fx * fy)};
    if (s->direct) {
        // 8-bit samples in the device's family are their colour.
        const uint8_t* r0 = sampleRow(s, ys[0]);
        const uint8_t* r1 = sampleRow(s, ys[1]);
        if (!r0 || !r1)
            return;
        int n = s->components;
        const uint8_t *p0 = r0 + xs[0] * n, *p1 = r0 + xs[1] * n, *p2 = r1 + xs[0] * n, *p3 = r1 + xs[1] * n;
        for (int c = 0; c < n && c < 4; c++)
            colour->c[c] = w[0] * p0[c] + w[1] * p1[c] + w[2] * p2[c] + w[3] * p3[c];
        return;
    }
    // Neighbouring pixels mostly share their four samples: their colours are
    // kept until the samples change.
    RipColour* corner = s->corners;
    // Keyed by the first sample before clamping (at the edges both corners
    // may be the same sample).
    int64_t keyX = static_cast<int64_t>(std::max(std::min(x0f, 4.0 * RIP_MAX_SIDE), -2.0));
    int64_t keyY = static_cast<int64_t>(std::max(std::min(y0f, 4.0 * RIP_MAX_SIDE), -2.0));
    if (keyX != s->cornerX || keyY != s->cornerY) {
        s->cornerX = keyX;
        s->cornerY = keyY;
        s->cornersPaint = false;
        RawPixel raw;
        float values[IP_COLOUR_MAX_COMPONENTS];
        for (int j = 0; j < 2; j++) {
            const uint8_t* row = sampleRow(s, ys[j]);
            if (!row)
                return;
            for (int i = 0; i < 2; i++) {
                readPixel(s, row, xs[i], &raw);
                for (int c = 0; c < s->components; c++)
                    values[c] = static_cast<float>(raw.v[c]);
                if (!deviceColour(s, values, &corner[2 * j + i]) || corner[2 * j + i].count != colour->count)
                    return;
            }
        }
        s->cornersPaint = true;
    }
    if (!s->cornersPaint)
        return;
    for (int c = 0; c < colour->count && c < 4; c++)
        colour->c[c] = w[0] * corner[0].c[c] + w[1] * corner[1].c[c] + w[2] * corner[2].c[c] + w[3] * corner[3].c[c];
}

inline bool explicitMaskPaints(const ExplicitMask* m, double u, double v)
{
    int64_t col = static_cast<int64_t>(std::floor(u * static_cast<double>(m->width)));
    int64_t row = static_cast<int64_t>(std::floor((1 - v) * static_cast<double>(m->height)));
    col = std::min(std::max<int64_t>(col, 0), m->width - 1);
    row = std::min(std::max<int64_t>(row, 0), m->height - 1);
    return ((m->bits[static_cast<size_t>(row * m->rowBytes + col / 8)] >> (7 - col % 8)) & 1) == 0;
}

// ---- span painters -----------------------------------------------------------------

// The run of pixels gathered in the line buffer is written at its first column.
struct Run {
    int64_t start = -1;
    int64_t count = 0;
    uint8_t* out = nullptr;
};

inline void flushRun(RipImageScan* s, Run* run, int64_t y)
{
    if (run->count > 0)
        ripWriteRow(s->job, s->line, run->count, s->job->bandLocalCoords ? run->start : run->start - s->job->areaLeft, y);
    run->start = -1;
    run->count = 0;
}

// Limits a span to the columns that may be drawn; false when none is left.
bool spanLimits(RipImageScan* s, int64_t y, int64_t* xl, int64_t* xr)
{
    RipRenderer* job = s->job;
    if (job->bandLocalCoords) {
        // A glyph's char map (or another band-local target): its own columns.
        if (job->charMap) {
            *xl = std::max<int64_t>(*xl, 0);
            *xr = std::min<int64_t>(*xr, job->charMap->width - 1);
        }
        return *xl <= *xr;
    }
    if (*xr < job->areaLeft || *xl >= job->areaRight || *xl > *xr)
        return false;
    *xl = std::max(*xl, job->areaLeft);
    *xr = std::min(*xr, job->areaRight - 1);
    if (y <= job->clipBoxI[1] || y > job->clipBoxI[0])
        return false;
    *xl = std::max(*xl, job->clipBoxI[2]);
    *xr = std::min(*xr, job->clipBoxI[3] - 1);
    return *xl <= *xr;
}

// The clip-map bytes of device row y (its first column at areaLeft), or
// NULL when the map is not tested.
const uint8_t* clipRow(const RipImageScan* s, int64_t y)
{
    const RipRenderer* job = s->job;
    if (!s->testClip || !job->clipMap || !job->clipActive || job->bandLocalCoords)
        return nullptr;
    int64_t row = job->outRows + job->areaBottom - y - job->bandTop;
    if (row < 0 || row >= job->curBandRows)
        return nullptr;
    return job->clipMap + row * job->clipMapWidth;
}

template <bool Mask, bool Aligned>
void paintSpan(RipImageScan* s, int64_t y, int64_t xl, int64_t xr)
{
    if (!spanLimits(s, y, &xl, &xr))
        return;
    RipRenderer* job = s->job;
    const uint8_t* clip = clipRow(s, y);
    double yc = static_cast<double>(y) - 0.5;
    double xc = static_cast<double>(xl) + 0.5;
    double u = s->inv[0] * xc + s->inv[2] * yc + s->inv[4];
    double v = s->inv[1] * xc + s->inv[3] * yc + s->inv[5];
    double du = s->inv[0], dv = s->inv[1];
    double w = static_cast<double>(s->width), h = static_cast<double>(s->height);
    // Samples a device pixel covers: above one in either direction, colour
    // samples are filtered.
    double hx = (std::fabs(s->inv[0]) + std::fabs(s->inv[2])) * w / 2;
    double hy = (std::fabs(s->inv[1]) + std::fabs(s->inv[3])) * h / 2;
    bool filter = !Mask && (!s->indexed || s->palette) && (hx > 0.50025 || hy > 0.50025);
    bool coverMask = Mask && s->inkShare && (hx > 0.50025 || hy > 0.50025);
    const float opacity = job->opacity;
    // A footprint wider than the image is the image (and stays countable).
    hx = std::min(std::max(hx, 0.5), w);
    hy = std::min(std::max(hy, 0.5), h);
    int64_t fixedRow = Aligned ? std::min(std::max<int64_t>(static_cast<int64_t>(std::floor((1 - v) * h)), 0), s->height - 1) : 0;
    Run run;
    int64_t spanStart = -1; // image masks: the run of ink pixels
    RawPixel raw;
    float values[IP_COLOUR_MAX_COMPONENTS];
    RipColour colour {};
    // Enlarged samples repeat along a row: the last sample's colour is kept
    // while the same sample is read (not for filtered or smooth pixels).
    bool reuse = !Mask && !filter && !s->smooth;
    int64_t lastCol = -1, lastRow = -1;
    int pixelBytes = job->device.bitsPerPixel % 8 == 0 ? job->device.bitsPerPixel / 8 : 0;
    bool lastPaints = false;
    for (int64_t x = xl; x <= xr; x++, u += du, v += dv) {
        bool keep = !clip || clip[x - job->areaLeft];
        double uc = std::min(std::max(u, 0.0), 1.0), vc = std::min(std::max(v, 0.0), 1.0);
        int64_t col = std::min(static_cast<int64_t>(uc * w), s->width - 1);
        int64_t row = Aligned ? fixedRow : std::min(static_cast<int64_t>((1 - vc) * h), s->height - 1);
        const uint8_t* sr = keep ? sampleRow(s, row) : nullptr;
        keep = sr != nullptr;
        if (keep && s->explicitMask)
            keep = explicitMaskPaints(s->explicitMask, uc, vc);
        if (Mask && coverMask && keep) {
            // Whole ink extends the run; partial ink is one pixel at its share.
            float cover = imageMaskInkShare(s, uc * w, (1 - vc) * h, hx, hy);
            if (cover >= 0.999f) {
                if (spanStart < 0)
                    spanStart = x;
                continue;
            }
            if (spanStart >= 0) {
                ripClippedSpan(job, spanStart, y, x - spanStart, &s->fill);
                spanStart = -1;
            }
            if (cover > 0) {
                job->opacity = opacity * cover;
                ripClippedSpan(job, x, y, 1, &s->fill);
                job->opacity = opacity;
            }
            continue;
        }
        if (Mask) {
            keep = keep && readBits(sr, col, 1) == 0;
            if (keep && spanStart < 0)
                spanStart = x;
            if (!keep && spanStart >= 0) {
                ripClippedSpan(job, spanStart, y, x - spanStart, &s->fill);
                spanStart = -1;
            }
            continue;
        }
        bool same = false;
        if (keep && reuse && col == lastCol && row == lastRow) {
            keep = lastPaints;
            same = true;
        } else if (keep) {
            readPixel(s, sr, col, &raw);
            keep = !keyedOut(s, raw);
            if (keep) {
                for (int c = 0; c < s->components; c++)
                    values[c] = static_cast<float>(raw.v[c]);
                if (filter && s->indexed) {
                    keep = shrinkPalette(s, uc * w, (1 - vc) * h, hx, hy, &colour);
                } else {
                    if (filter)
                        shrinkSample(s, uc * w, (1 - vc) * h, hx, hy, values);
                    keep = deviceColour(s, values, &colour);
                    if (keep && s->smooth)
                        smoothColour(s, uc * w, (1 - vc) * h, &colour);
                }
            }
            lastCol = col;
            lastRow = row;
            lastPaints = keep;
        }
        if (!keep) {
            flushRun(s, &run, y);
            continue;
        }
        if (run.start < 0) {
            run.start = x;
            run.out = s->line;
            if (job->device.runStart)
                job->device.runStart(job, 0, 0);
        }
        // The same colour again: the last pixel's bytes (whole-byte pixels).
        if (same && run.count > 0 && pixelBytes > 0) {
            std::memcpy(run.out, run.out - pixelBytes, static_cast<size_t>(pixelBytes));
            run.out += pixelBytes;
        } else {
            run.out = job->device.colour(job, run.out, &colour);
        }
        run.count++;
    }
    if (Mask) {
        if (spanStart >= 0)
            ripClippedSpan(job, spanStart, y, xr + 1 - spanStart, &s->fill);
    } else {
        flushRun(s, &run, y);
    }
}

// ---- the scan ----------------------------------------------------------------------

// The columns of device row y whose centres map inside the painted part of
// the unit square; false when there are none.
bool rowSpan(const RipImageScan* s, int64_t y, int64_t* xl, int64_t* xr)
{
    double yc = static_cast<double>(y) - 0.5;
    double lo = -1e300, hi = 1e300;
    // u(x) = a (x + 0.5) + c yc + e must lie in [uLo, uHi), v likewise.
    auto limit = [&](double slope, double base, double from, double to) {
        if (slope == 0) {
            if (!(base >= from && base < to))
                hi = -1e300;
            return;
        }
        double t0 = (from - base) / slope, t1 = (to - base) / slope;
        if (slope > 0) {
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
        } else {
            lo = std::max(lo, t1);
            hi = std::min(hi, t0);
        }
    };
    limit(s->inv[0], s->inv[0] * 0.5 + s->inv[2] * yc + s->inv[4], s->uLo, s->uHi);
    limit(s->inv[1], s->inv[1] * 0.5 + s->inv[3] * yc + s->inv[5], s->vLo, s->vHi);
    if (!(hi > lo))
        return false;
    double first = std::ceil(lo), last = std::ceil(hi) - 1;
    if (first > last)
        return false;
    *xl = static_cast<int64_t>(std::max(first, -4.0 * RIP_MAX_SIDE));
    *xr = static_cast<int64_t>(std::min(last, 4.0 * RIP_MAX_SIDE));
    return *xl <= *xr;
}

// Rows from the highest corner down to the lowest, those of the band (or of
// the glyph's char map) only; the cancel test every 50 rows, or sooner once
// the rows' estimated work passes kRowWorkLimit.
int imageScanQuad(RipImageScan* s, const OLKPoint* corners)
{
    RipRenderer* job = s->job;
    // Rows whose centres (y - 0.5) may fall inside, a pixel's margin for
    // images thinner than a pixel.
    double top = std::ceil(corners[0].y + 1.0), bottom = std::floor(corners[3].y);
    int64_t rowTop, rowBottom;
    if (s->type3 && job->bandLocalCoords) {
        int64_t rows = job->charMap ? job->charMap->height : job->curBandRows;
        rowTop = rows + 1;
        rowBottom = -1;
    } else {
        int64_t bandTopY = job->outRows + job->areaBottom - job->bandTop;
        rowTop = std::min(bandTopY, job->clipBoxI[0]);
        rowBottom = std::max(bandTopY - job->curBandRows + 1, job->clipBoxI[1] + 1);
    }
    if (!(top >= bottom))
        return 0;
    int64_t y0 = static_cast<int64_t>(std::min(top, static_cast<double>(rowTop)));
    int64_t y1 = static_cast<int64_t>(std::max(bottom, static_cast<double>(rowBottom)));
    // Columns a row can paint at most: the area's (band-local targets have
    // few of their own).
    int64_t areaCols = job->bandLocalCoords ? INT64_MAX : std::max<int64_t>(1, job->areaRight - job->areaLeft + 1);
    int64_t count = 0, work = 0;
    for (int64_t y = y0; y >= y1; y--) {
        int64_t xl, xr;
        if (rowSpan(s, y, &xl, &xr)) {
            s->painter(s, y, xl, xr);
            work += std::min(xr - xl + 1, areaCols) * s->pixelCost;
        }
        if (++count == 50 || work >= kRowWorkLimit) {
            count = 0;
            work = 0;
            if (cancelledNow(job))
                break;
        }
    }
    return 0;
}

// The Decode ranges, the colour key and the painter's colour route.
void scanSetColours(RipImageScan* s)
{
    const IPImageData* d = s->data;
    s->top = s->bits >= 32 ? 0xFFFFFFFFu : (1u << s->bits) - 1;
    for (int c = 0; c < s->components; c++) {
        bool inRange = d->decodePresent && 2 * c + 1 < IP_IMAGE_DECODE_MAX;
        float lo = inRange ? d->decode[2 * c] : 0, hi = inRange ? d->decode[2 * c + 1] : 1;
        // Samples inverted in place at loading (a Decode from 1 to 0 at 1 or 8 bits).
        s->inverted[c] = inRange && (d->bitsPerComponent == 1 || d->bitsPerComponent == 8)
            && d->decode[d->bitsPerComponent == 1 ? 0 : 2 * c] == 1.0f
            && d->decode[d->bitsPerComponent == 1 ? 1 : 2 * c + 1] == 0.0f;
        s->ranged[c] = inRange && !s->inverted[c] && std::isfinite(lo) && std::isfinite(hi);
        s->lo[c] = lo;
        s->hi[c] = hi;
    }
    // A colour-key array: integer pairs, one a component.
    if (IPArray* key = d->colourKeyMask) {
        s->keyed = ipArrayGetCount(key) >= 2 * s->components;
        for (int c = 0; c < s->components && s->keyed; c++) {
            float a = 0, b = 0;
            if (ipObjToReal(&a, ipArrayGet(key, 2 * c)) || ipObjToReal(&b, ipArrayGet(key, 2 * c + 1))) {
                s->keyed = false;
                break;
            }
            s->keyMin[c] = a <= 0 ? 0 : static_cast<uint32_t>(std::min<double>(a, 65535));
            s->keyMax[c] = b <= 0 ? 0 : static_cast<uint32_t>(std::min<double>(b, 65535));
        }
        olkClearError();
    }
    int family = d->colourSpace.family;
    uint32_t code = s->job->device.code;
    int want = code == RIP_DEVICE_CMYK ? IP_COLOUR_DEVICE_CMYK
        : (code == RIP_DEVICE_RGB || code == RIP_DEVICE_SCREEN || code == RIP_DEVICE_RGBA) ? IP_COLOUR_DEVICE_RGB
                                                                                          : IP_COLOUR_DEVICE_GRAY;
    bool anyRange = false;
    for (int c = 0; c < s->components; c++)
        anyRange = anyRange || s->ranged[c];
    s->direct = family == want && s->bits == 8 && !anyRange && s->components == d->colourSpace.count
        && !(s->job->lockView && ipVisIsLocked(s->job->curVis));
}

// An image's explicit mask stream read whole (1-bit rows), or false (also
// when the render's cancel stopped the read).
bool loadExplicitMask(RipRenderer* job, IPVisImage* img, ExplicitMask* out)
{
    if (!img->xobject)
        return false;
    IPDict* dict = ipStreamGetDict(img->xobject);
    if (ipDictGetQuietStr(dict, "SMask", IPOBJ_STREAM))
        return false;
    IPObj* m = ipDictGetQuietStr(dict, "Mask", IPOBJ_STREAM);
    IPStream* stream = m ? m->v.stream : nullptr;
    IPDict* md = stream ? ipStreamGetDict(stream) : nullptr;
    IPObj* w = md ? ipDictGetQuietStr(md, "Width", IPOBJ_INT) : nullptr;
    IPObj* h = md ? ipDictGetQuietStr(md, "Height", IPOBJ_INT) : nullptr;
    olkClearError();
    if (!w || !h || ipObjGetInt(w) <= 0 || ipObjGetInt(h) <= 0)
        return false;
    out->width = ipObjGetInt(w);
    out->height = ipObjGetInt(h);
    out->rowBytes = (out->width + 7) / 8;
    if (out->rowBytes > ipGetDecodeLimit() / out->height)
        return false;
    int64_t need = out->rowBytes * out->height;
    out->bits.assign(static_cast<size_t>(need), 0xFF);
    if (ipStreamRewind(stream)) {
        olkClearError();
        return false;
    }
    int64_t got = 0;
    while (got < need) {
        if (cancelledNow(job)) {
            ipStreamCloseFiles(stream);
            return false;
        }
        int64_t want = need - got;
        int n = ipStreamRead(stream, out->bits.data() + got, static_cast<int>(std::min(want, kMaskChunkBytes)));
        if (n <= 0)
            break;
        got += n;
    }
    ipStreamCloseFiles(stream);
    olkClearError();
    // Decode [1 0] swaps what is painted.
    if (IPObj* decode = ipDictGetQuietStr(md, "Decode", IPOBJ_ARRAY)) {
        float a = 0;
        if (ipObjToReal(&a, ipArrayGet(decode->v.array, 0)) == 0 && a == 1.0f)
            for (int64_t i = 0; i < got; i++)
                out->bits[static_cast<size_t>(i)] = static_cast<uint8_t>(~out->bits[static_cast<size_t>(i)]);
        olkClearError();
    }
    // Rows the data did not reach stay masked out.
    return got > 0;
}

// The unit square's painted part in one direction: the whole of it, or a
// pixel's width about its middle when the image is thinner than a pixel.
void paintedRange(double perPixel, double* from, double* to)
{
    double half = perPixel / 2;
    if (half > 0.5) {
        *from = 0.5 - half;
        *to = 0.5 + half;
    } else {
        *from = 0;
        *to = 1;
    }
}

int paintImage(RipRenderer* job, IPVis* vis, const IPMatrix* toDevice, bool type3)
{
    if (!vis || (ipVisGetType(vis) != IP_VIS_IMAGE && ipVisGetType(vis) != IP_VIS_INLINE_IMAGE) || !toDevice)
        return 0;
    auto* img = static_cast<IPVisImage*>(vis);
    if (!img->info.data)
        return 0;
    // The unit square onto device pixels, and back.
    double m[6] = {toDevice->a * job->scaleX, toDevice->b * job->scaleY, toDevice->c * job->scaleX,
        toDevice->d * job->scaleY, toDevice->e * job->scaleX, toDevice->f * job->scaleY};
    RipImageScan scan {};
    bool shrunkPalette = false;
    if (!imageInverseMatrix(m, scan.inv))
        return 0;
    for (double v : scan.inv)
        if (!std::isfinite(v))
            return 0;
    OLKPoint corners[4];
    const double unit[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        double x = m[0] * unit[i][0] + m[2] * unit[i][1] + m[4];
        double y = m[1] * unit[i][0] + m[3] * unit[i][1] + m[5];
        if (!std::isfinite(x) || !std::isfinite(y))
            return 0;
        corners[i] = OLKPoint {static_cast<float>(x), static_cast<float>(y)};
    }
    // Shell sort: corner 0 the highest.
    for (int gap = 2; gap > 0; gap /= 2)
        for (int i = gap; i < 4; i++)
            for (int j = i - gap; j >= 0 && imageCornerCompare(&corners[j], &corners[j + gap]) > 0; j -= gap)
                std::swap(corners[j], corners[j + gap]);

    // Samples are held as the file has them, not converted into the
    // device's family first: the painter converts each distinct sample value
    // once through its colour cache, and converting a whole 1-bit page scan
    // into 8-bit device colour cost most of a page's time and eight to
    // twenty-four times the memory.
    IPPage* page = job->page;
    if (img->xobject && img->info.data->byteCount <= 0) {
        int rc = ipImagePreLoad(page, vis, nullptr);
        if (rc == OLK_E_OUT_OF_MEMORY)
            return rc;
        // A load stopped by the cancel stops the render as the walk would.
        if (rc == OLK_E_CANCEL && cancelledNow(job))
            return 0;
        // Samples that cannot be read draw nothing; the page goes on.
        olkClearError();
    }
    // Images of three or four components outside the device's family drawn
    // larger than their samples: each sample is converted once, not each
    // pixel (palettes, one-component and keyed images stay, as the painter's
    // colour cache holds their few values). Samples of an embedded colour
    // profile are converted whole through it at any size: its transform
    // takes whole rows far faster than colour by colour.
    const IPImageData* raw = img->info.data;
    bool profiled = !type3 && img->xobject && raw->samples && !raw->converted && !raw->imageMask
        && !raw->colourKeyMask && raw->colourSpace.family == IP_COLOUR_ICC
        && ipColourGetProfile(page ? page->doc : nullptr, &raw->colourSpace);
    if (!type3 && img->xobject && raw->samples && !raw->converted && !raw->imageMask && !raw->colourKeyMask
        && (profiled
            || ((raw->bitsPerComponent == 8 || raw->bitsPerComponent == 16) && raw->colourSpace.count >= 3))) {
        int family = raw->colourSpace.family;
        IPColour want {};
        uint32_t code = job->device.code;
        want.family = code == RIP_DEVICE_CMYK ? IP_COLOUR_DEVICE_CMYK
            : (code == RIP_DEVICE_RGB || code == RIP_DEVICE_SCREEN || code == RIP_DEVICE_RGBA) ? IP_COLOUR_DEVICE_RGB
                                                                                              : IP_COLOUR_DEVICE_GRAY;
        want.count = want.family == IP_COLOUR_DEVICE_CMYK ? 4 : want.family == IP_COLOUR_DEVICE_RGB ? 3 : 1;
        double samples = static_cast<double>(img->info.width) * static_cast<double>(img->info.height);
        double pixels = std::fabs(m[0] * m[3] - m[1] * m[2]);
        if (family != want.family && family != IP_COLOUR_INDEXED && family != IP_COLOUR_SEPARATION
            && family != IP_COLOUR_DEVICE_N && (pixels >= samples || profiled)
            && !(job->lockView && ipVisIsLocked(job->curVis))) {
            int rc = ipImageConvertToOutputColourSpace(page, vis, &want);
            if (rc == OLK_E_OUT_OF_MEMORY)
                return OLK_E_OUT_OF_MEMORY;
            if (rc == OLK_E_CANCEL && cancelledNow(job))
                return 0;
            olkClearError();
        }
    }
    const IPImageData* data = img->info.data->converted ? img->info.data->converted : img->info.data;
    if (!data->samples || data->byteCount <= 0)
        return 0;
    scan.job = job;
    scan.image = img;
    scan.data = data;
    scan.width = img->info.heldWidth > 0 ? img->info.heldWidth : img->info.width;
    scan.height = img->info.heldHeight > 0 ? img->info.heldHeight : img->info.height;
    scan.mask = data->imageMask != 0;
    scan.components = scan.mask ? 1 : std::max<int>(1, std::min<int>(data->colourSpace.count, IP_COLOUR_MAX_COMPONENTS));
    scan.bits = scan.mask ? 1 : data->bitsPerComponent;
    if (scan.width <= 0 || scan.height <= 0 || (scan.bits != 1 && scan.bits != 2 && scan.bits != 4 && scan.bits != 8
            && scan.bits != 16))
        return 0;
    // 64-bit sizes: a row of width x components x bits, whole rows of what is held.
    scan.rowBytes = (scan.width * scan.components * scan.bits + 7) / 8;
    scan.totalBytes = std::min(data->byteCount, scan.rowBytes * scan.height);
    scan.indexed = data->colourSpace.family == IP_COLOUR_INDEXED;
    scan.type3 = type3;
    scan.testClip = !type3;
    scan.aligned = std::fabs(m[1]) < 0.0005 && std::fabs(m[2]) < 0.0005 && m[0] > 0 && m[3] > 0;
    // Samples each way under one device pixel, as the filters read them (at
    // most 17 a side): the row loop's estimate of its work.
    auto sideCost = [](double span) {
        return span > 16 ? int64_t {17} : span > 1 ? static_cast<int64_t>(std::ceil(span)) : int64_t {1};
    };
    scan.pixelCost = sideCost((std::fabs(scan.inv[0]) + std::fabs(scan.inv[2])) * static_cast<double>(scan.width))
        * sideCost((std::fabs(scan.inv[1]) + std::fabs(scan.inv[3])) * static_cast<double>(scan.height));
    paintedRange(std::max(std::fabs(scan.inv[0]), std::fabs(scan.inv[2])), &scan.uLo, &scan.uHi);
    paintedRange(std::max(std::fabs(scan.inv[1]), std::fabs(scan.inv[3])), &scan.vLo, &scan.vHi);
    if (scan.mask) {
        int paints = 1;
        if (int rc = ripSetPaint(job, &scan.fill, &img->info.fillColour, &paints))
            return rc;
        if (!paints)
            return 0;
        // One-bit devices and char maps take a pixel whole or not at all:
        // there a mask keeps the sample under the pixel's centre.
        bool bilevel = job->device.code == RIP_DEVICE_MONO
            || (job->device.code == RIP_DEVICE_GRAY && job->device.bitsPerPixel == 1);
        scan.inkShare = !bilevel && !job->bandLocalCoords;
    } else {
        scanSetColours(&scan);
        // Samples a device pixel spans each way; more than a quarter but less
        // than one each way is an enlargement of less than four times (images
        // at their own size keep their samples whole).
        double spanX = (std::fabs(scan.inv[0]) + std::fabs(scan.inv[2])) * static_cast<double>(scan.width);
        double spanY = (std::fabs(scan.inv[1]) + std::fabs(scan.inv[3])) * static_cast<double>(scan.height);
        scan.smooth = !scan.keyed && spanX > 0.25 && spanY > 0.25 && spanX < 0.999 && spanY < 0.999;
        shrunkPalette
            = scan.indexed && scan.components == 1 && scan.bits <= 8 && (spanX > 1.0005 || spanY > 1.0005);
    }
    // One painter for pages, memory renders and Type 3 glyphs alike: what
    // differs among them (the clip map tested or not, band-local columns) is
    // asked of the scan record and the job.
    scan.painter = scan.mask ? (scan.aligned ? paintSpan<true, true> : paintSpan<true, false>)
                             : (scan.aligned ? paintSpan<false, true> : paintSpan<false, false>);

    // The line buffer: one device row of the widest run.
    int64_t cols = std::max<int64_t>(1, job->areaRight - job->areaLeft + 1);
    if (job->bandLocalCoords && job->charMap)
        cols = std::max<int64_t>(cols, job->charMap->width + 1);
    scan.lineBytes = (job->device.bitsPerPixel * cols + 7) / 8 + 1;
    std::vector<uint8_t> lineStore;
    std::vector<CacheSlot> cacheStore;
    std::vector<RipColour> paletteStore;
    std::vector<uint8_t> paintsStore;
    ExplicitMask explicitMask;
    try {
        if (!scan.mask) {
            lineStore.assign(static_cast<size_t>(scan.lineBytes), 0);
            if (!scan.direct)
                cacheStore.assign(kCacheSlots, CacheSlot {});
        }
        if (shrunkPalette) {
            paletteStore.assign(static_cast<size_t>(scan.top) + 1, RipColour {});
            paintsStore.assign(static_cast<size_t>(scan.top) + 1, 0);
        }
        if (!scan.mask && loadExplicitMask(job, img, &explicitMask))
            scan.explicitMask = &explicitMask;
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "image line memory");
    }
    if (job->progressState.cancelled)
        return 0;
    scan.line = lineStore.empty() ? nullptr : lineStore.data();
    scan.cache = cacheStore.empty() ? nullptr : cacheStore.data();
    if (shrunkPalette) {
        for (uint32_t i = 0; i <= scan.top; i++) {
            float value = static_cast<float>(i);
            paintsStore[i] = deviceColour(&scan, &value, &paletteStore[i]) ? 1 : 0;
        }
        scan.palette = paletteStore.data();
        scan.palettePaints = paintsStore.data();
    }
    int rc = imageScanQuad(&scan, corners);
    // Samples held beyond the document's budget go back after the draw.
    IPDoc* doc = page ? ipPageGetDoc(page) : nullptr;
    if (doc && img->xobject && doc->imageBytes > kHeldImageLimit)
        ipImageDataRelease(doc, img->info.data);
    return rc;
}

} // namespace

bool imageInverseMatrix(const double* m, double* out)
{
    double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0)
        return false;
    // The adjugate of [a b 0; c d 0; e f 1] over the determinant.
    out[0] = m[3] / det;
    out[1] = -m[1] / det;
    out[2] = -m[2] / det;
    out[3] = m[0] / det;
    out[4] = (m[2] * m[5] - m[3] * m[4]) / det;
    out[5] = (m[1] * m[4] - m[0] * m[5]) / det;
    return true;
}

int imageCornerCompare(const OLKPoint* p, const OLKPoint* q)
{
    if (std::fabs(p->y - q->y) < 0.1f) {
        if (p->x < q->x)
            return -1;
        return p->x > q->x ? 1 : 0;
    }
    return p->y > q->y ? -1 : 1;
}

int imagePaint(RipRenderer* job, IPVis* image, const IPMatrix* toDevice)
{
    return paintImage(job, image, toDevice, false);
}

int imagePaintType3(RipRenderer* job, IPVis* image, const IPMatrix* toDevice)
{
    return paintImage(job, image, toDevice, true);
}
