// Colours of the pattern and shading families. A tiling pattern's cell is
// drawn into a bitmap of its own (the job's drawing target swapped for the
// cell's while its objects are walked) and tiled by the device's pattern
// writers over whatever the object fills. Axial and radial shadings are
// expanded before the walk into bands or circles of flat colour, clipped by
// the path they fill, in the page's display list (built once, kept until the
// page is read again; a save writes the shading, not the bands); those met
// outside that list (image masks, cells, soft masks, Type 3 glyphs) are
// painted pixel by pixel through a tile of one copy. Text and
// strokes take one colour of the shading; the shading kinds not expanded are
// painted in grey, told once a document through the job's message callback.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipcontent.h"
#include "ipdocinfo.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ippattern.h"
#include "ipshape.h"
#include "iptext.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The smallest cap on the bytes of the cells being drawn at once; the band
// memory raises it.
constexpr int64_t kCellBytesFloor = int64_t(64) << 20;
// Cells drawn inside cells deeper than this are grey.
constexpr int32_t kCellDepthMax = 8;

void setGrey(IPColour* c)
{
    *c = IPColour {};
    c->family = IP_COLOUR_DEVICE_RGB;
    c->count = 3;
    c->components[0] = c->components[1] = c->components[2] = 0.7f;
}

void setBlack(IPColour* c)
{
    *c = IPColour {};
    c->family = IP_COLOUR_DEVICE_GRAY;
    c->count = 1;
}

bool drawingText(const RipRenderer* job)
{
    return job->textOutlines || (job->curVis && ipVisGetType(job->curVis) == IP_VIS_TEXT);
}

IPDict* dictOf(IPObj* value)
{
    if (value && value->type == IPOBJ_DICT)
        return value->v.dict;
    if (value && value->type == IPOBJ_STREAM)
        return ipStreamGetDict(value->v.stream);
    return nullptr;
}

int patternTypeOf(const IPColour* in)
{
    IPObj* type = in->patternDict ? ipDictGetQuietStr(in->patternDict, "PatternType", IPOBJ_INT) : nullptr;
    olkClearError();
    return type ? type->v.i : 0;
}

// The shading dictionary of a shading colour or of a shading pattern.
IPDict* shadingDictOf(const IPColour* in)
{
    if (in->family == IP_COLOUR_SHADING)
        return in->patternDict;
    IPDict* d = in->patternDict ? dictOf(ipDictGetQuietStr(in->patternDict, "Shading", -1)) : nullptr;
    olkClearError();
    return d;
}

int shadingTypeOf(const IPColour* in)
{
    IPDict* shading = shadingDictOf(in);
    IPObj* type = shading ? ipDictGetQuietStr(shading, "ShadingType", IPOBJ_INT) : nullptr;
    olkClearError();
    return type ? type->v.i : 0;
}

// The space a pattern of the object's colour is set in: the pattern cell
// being drawn, the form the object was placed with, or the page.
IPMatrix patternBase(const RipRenderer* job)
{
    IPMatrix m;
    ipMatrixSetIdentity(&m);
    for (const RipPattern* p = job->patternList; p; p = p->next)
        if (p->drawing)
            return p->matrix;
    if (job->patternBases && job->curVis) {
        auto it = job->patternBases->find(job->curVis);
        if (it != job->patternBases->end())
            return it->second;
    }
    return m;
}

// The colour with its pattern placed in that space.
IPColour placed(const RipRenderer* job, const IPColour* in)
{
    IPColour c = *in;
    if (c.family == IP_COLOUR_PATTERN)
        c.patternMatrix = patternBase(job);
    return c;
}

bool isShadingColour(const IPColour* c)
{
    return c && (c->family == IP_COLOUR_SHADING || (c->family == IP_COLOUR_PATTERN && patternTypeOf(c) == 2));
}

// The shading record of a colour, loaded with its coordinates for the axial
// and radial kinds; NULL when it cannot be read (nothing is painted).
IPT2P* loadShading(RipRenderer* job, const IPColour* in)
{
    IPT2P* record = ipT2PCreate();
    if (!record)
        return nullptr;
    IPPage* page = job->page;
    int rc = 0;
    IPDict* shading = nullptr;
    if (in->family == IP_COLOUR_SHADING) {
        shading = in->patternDict;
        ipT2PSetMatrix(record, &in->patternMatrix);
        rc = shading ? ipT2PLoadFromShading(page, shading, record) : OLK_E_NO_SUCH_OBJECT;
    } else {
        rc = ipT2PLoadFromPattern(page, in->patternDict, &shading, record, in);
    }
    if (!rc && (record->type == 2 || record->type == 3) && record->colour.family == IP_COLOUR_NONE)
        rc = OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "invalid type2 pattern: no colourspace");
    if (!rc && record->type == 2)
        rc = ipT2PLoadAxial(page, shading, record);
    else if (!rc && record->type == 3)
        rc = ipT2PLoadRadial(page, shading, record);
    if (rc) {
        ipT2PFree(record);
        olkClearError();
        return nullptr;
    }
    return record;
}

// The shading's BBox: where, in its own space, it paints at all. Points of
// page space are taken back into that space by toShading.
struct ShadingBox {
    bool present = false;
    IPMatrix toShading {};
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

ShadingBox shadingBoxOf(const IPColour* in, const IPT2P* s)
{
    ShadingBox out;
    IPDict* d = shadingDictOf(in);
    IPObj* box = d ? ipDictGetQuietStr(d, "BBox", IPOBJ_ARRAY) : nullptr;
    float b[4] = {0, 0, 0, 0};
    bool read = box && ipArrayGetCount(box->v.array) >= 4;
    for (int i = 0; read && i < 4; i++)
        read = ipObjToReal(&b[i], ipArrayGet(box->v.array, i)) == 0 && std::isfinite(b[i]);
    // A box that cannot be read, or a space that cannot be inverted, bounds nothing.
    if (!read || calcInverseMatrix(&out.toShading, &s->matrix)) {
        olkClearError();
        return out;
    }
    out.present = true;
    out.x0 = std::min(b[0], b[2]);
    out.x1 = std::max(b[0], b[2]);
    out.y0 = std::min(b[1], b[3]);
    out.y1 = std::max(b[1], b[3]);
    return out;
}

// Whether the point of page space lies inside the shading's box (every
// point does without one).
bool insideShadingBox(const ShadingBox& b, double x, double y)
{
    if (!b.present)
        return true;
    const IPMatrix& m = b.toShading;
    double u = m.a * x + m.c * y + m.e, v = m.b * x + m.d * y + m.f;
    constexpr double kSlack = 1e-3;
    return u >= b.x0 - kSlack && u <= b.x1 + kSlack && v >= b.y0 - kSlack && v <= b.y1 + kSlack;
}

} // namespace

// ---- the notice of shadings painted in grey -------------------------------------

void shadingUnsupported(RipRenderer* job, IPColour* out, int type)
{
    IPDoc* doc = job->page ? ipPageGetDoc(job->page) : nullptr;
    if (job->messageCallback && doc && !ipDocGetShadingWarned(doc)) {
        const char* name;
        switch (type) {
        case 1: name = "Function Based"; break;
        case 4: name = ipGStr("Free-form Gouraud-shaded triangle mesh"); break;
        case 5: name = ipGStr("Lattice-form Gouraud-shaded triangle mesh"); break;
        case 6: name = ipGStr("Coons patch mesh"); break;
        case 7: name = ipGStr("Tensor-product patch mesh"); break;
        default: name = ipGStr("Unknown Shade fill"); break;
        }
        char text[52];
        std::snprintf(text, sizeof text, "%s", name);
        job->messageCallback(nullptr, text);
        ipDocSetShadingWarned(doc, 1);
    }
    setGrey(out);
}

IPMatrix* ripPathDrawMatrix(IPVisPath* path)
{
    int op = ipPathGetPaintOp(path);
    if (op == IP_PAINT_SHADING
        || (op == IP_PAINT_FILL_X && path->patternFill && path->patternFill->family == IP_COLOUR_SHADING))
        return nullptr;
    return ipPathGetMatrix(path);
}

// ---- pattern records ----------------------------------------------------------------

RipPattern* ripPatternCreate(RipRenderer* job)
{
    auto* p = static_cast<RipPattern*>(olkcalloc(sizeof(RipPattern), "ripPatternCreate"));
    if (!p)
        return nullptr;
    p->kind = 1;
    p->level = job->patternLevel;
    p->next = job->patternList;
    job->patternList = p;
    return p;
}

void ripPatternPop(RipRenderer* job)
{
    RipPattern* p = job->patternList;
    if (!p)
        return;
    job->patternList = p->next;
    if (job->patternTile == &p->tile)
        job->patternTile = nullptr;
    std::free(p->cell);
    std::free(p->cover);
    std::free(p);
}

void ripPatternEnd(RipRenderer* job)
{
    bool popped = false;
    while (job->patternList && job->patternList->level == job->patternLevel && !job->patternList->drawing) {
        ripPatternPop(job);
        popped = true;
    }
    if (popped && job->curPixel == job->device.patternPixel) {
        job->patternTile = nullptr;
        ripResetWriters(job);
    }
}

// ---- the tiling cell ------------------------------------------------------------

namespace {

bool readReal(IPDict* d, const char* key, float* out)
{
    IPObj* v = ipDictGetQuietStr(d, key, -1);
    return v && ipObjToReal(out, v) == 0 && std::isfinite(*out);
}

bool readInt(IPDict* d, const char* key, int32_t* out)
{
    IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_INT);
    if (!v)
        return false;
    *out = v->v.i;
    return true;
}

// Reads the pattern dictionary into the record: its types, the cell box and
// the steps in device pixels, the matrix its cell is read with. 0 or 3 with
// the missing entry's message.
int readTiling(RipRenderer* job, RipPattern* p, const IPColour* in)
{
    IPDict* d = in->patternDict;
    int32_t paint = 0, tiling = 0;
    float xStep = 0, yStep = 0;
    if (!readInt(d, "PaintType", &paint))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no paint type in dict\n");
    if (!readInt(d, "TilingType", &tiling))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no tiling type in dict\n");
    IPObj* length = ipDictGetQuietStr(d, "Length", -1);
    if (!length)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no length in dict\n");
    if (!readReal(d, "XStep", &xStep))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no xstep type in dict\n");
    if (!readReal(d, "YStep", &yStep))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ystep for a pattern\n");
    IPObj* box = ipDictGetQuietStr(d, "BBox", IPOBJ_ARRAY);
    float b[4] = {0, 0, 0, 0};
    bool boxRead = box && ipArrayGetCount(box->v.array) >= 4;
    for (int i = 0; boxRead && i < 4; i++)
        boxRead = ipObjToReal(&b[i], ipArrayGet(box->v.array, i)) == 0 && std::isfinite(b[i]);
    if (!boxRead)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no bbox in dict\n");
    olkClearError();
    p->paintType = static_cast<uint8_t>(paint);
    p->tilingType = static_cast<uint8_t>(tiling);
    p->length = length->type == IPOBJ_INT ? length->v.i : 0;
    IPMatrix own;
    if (ipShadingGetMatrix(d, &own)) {
        olkClearError();
        ipMatrixSetIdentity(&own);
    }
    // The cell's objects are read into page space: the pattern's matrix on
    // top of the space the colour was set in.
    ipMatrixMultiply(&p->matrix, &own, &in->patternMatrix);
    // All four corners: a rotated box's bounds are not two of them.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int k = 0; k < 4; k++) {
        float x, y;
        ipMatrixTransformXY(&p->matrix, b[k & 1 ? 2 : 0], b[k & 2 ? 3 : 1], &x, &y);
        x0 = k ? std::min(x0, x) : x;
        x1 = k ? std::max(x1, x) : x;
        y0 = k ? std::min(y0, y) : y;
        y1 = k ? std::max(y1, y) : y;
    }
    OLKRect r {y1, x0, y0, x1};
    ipRectTransform(&r, &job->pageMatrix, &r);
    p->pageBox = OLKRect {std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
        std::max(r.left, r.right)};
    p->cellBox = OLKRect {static_cast<float>(p->pageBox.top * job->scaleY),
        static_cast<float>(p->pageBox.left * job->scaleX), static_cast<float>(p->pageBox.bottom * job->scaleY),
        static_cast<float>(p->pageBox.right * job->scaleX)};
    // The steps through the matrices without their translations.
    IPMatrix linear = p->matrix;
    linear.e = linear.f = 0;
    IPMatrix page = job->pageMatrix;
    page.e = page.f = 0;
    float sx, sy;
    ipMatrixTransformXY(&linear, xStep, yStep, &sx, &sy);
    ipMatrixTransformXY(&page, sx, sy, &sx, &sy);
    // A mirrored matrix steps the other way: the same tiling.
    p->xStepExact = std::fabs(sx * job->scaleX);
    p->yStepExact = std::fabs(sy * job->scaleY);
    p->xStep = std::llabs(ripRound(sx * job->scaleX));
    p->yStep = std::llabs(ripRound(sy * job->scaleY));
    if (p->xStep == 0)
        p->xStep = 1;
    if (p->yStep == 0)
        p->yStep = 1;
    // Each step on its own: a rotated or skewed lattice does not repeat
    // along the device's axes, and is tiled by its own steps.
    float ax, ay, bx, by;
    ipMatrixTransformXY(&linear, xStep, 0, &ax, &ay);
    ipMatrixTransformXY(&page, ax, ay, &ax, &ay);
    ipMatrixTransformXY(&linear, 0, yStep, &bx, &by);
    ipMatrixTransformXY(&page, bx, by, &bx, &by);
    double v[4] = {ax * job->scaleX, ay * job->scaleY, bx * job->scaleX, by * job->scaleY};
    double lengths = std::hypot(v[0], v[1]) + std::hypot(v[2], v[3]);
    double det = v[0] * v[3] - v[1] * v[2];
    // Off an axis by under a thousandth of the steps: the axis-aligned tile,
    // whose error stays below a pixel over a page.
    double tilt = std::min(std::fabs(v[1]) + std::fabs(v[2]), std::fabs(v[0]) + std::fabs(v[3]));
    p->skewed = std::isfinite(det) && std::isfinite(lengths) && tilt > 1e-3 * lengths
        && std::fabs(det) > 1e-6 * lengths * lengths;
    std::copy(v, v + 4, p->step);
    return 0;
}

// How many sub-pixels a side a cell pixel is drawn with. Small cells are
// drawn finer and averaged: a stroke or a dot a fraction of a pixel wide
// keeps its share of each pixel, where drawn at the device's own pixels its
// points would be rounded to whole pixels (thin hatching would turn solid,
// small dots vanish). Bit devices keep whole pixels.
int64_t cellSamples(int64_t cols, int64_t rows, int bpp, int64_t cap)
{
    constexpr int64_t kFineSide = 256;
    if (bpp < 8)
        return 1;
    for (int64_t n = 8; n > 1; n /= 2) {
        int64_t c = cols * n, r = rows * n;
        if (c <= kFineSide && r <= kFineSide && r * c * (bpp / 8) + 3 * r * c <= cap)
            return n;
    }
    return 1;
}

// Where the copies of a cell lie along one side of the tile. A step of a
// whole number of pixels repeats every step (one copy a period); a fraction
// of a pixel would drift over a wide fill, so the tile then holds as many
// copies as fit in kTilePeriod pixels, each at its own whole-pixel place,
// and the period is their whole span rounded.
struct TileAxis {
    int64_t period; // pixels
    int64_t copies; // copies a period
    double at(int64_t i) const
    {
        return std::floor(
            static_cast<double>(i) * static_cast<double>(period) / static_cast<double>(copies) + 0.5);
    }
};

TileAxis tileAxis(double exact, int64_t rounded)
{
    constexpr double kTilePeriod = 256;
    if (!(exact > 1) || exact > kTilePeriod / 2 || std::fabs(exact - static_cast<double>(rounded)) < 0.01)
        return TileAxis {rounded, 1};
    auto copies = static_cast<int64_t>(kTilePeriod / exact);
    return TileAxis {std::max<int64_t>(1, ripRound(static_cast<double>(copies) * exact)), copies};
}

// The drawn cell (n x n sub-pixels a pixel) made into the tile: each pixel
// the mean of its sub-pixels, with the share of them the cell painted as
// its coverage; then the copies that fall on each pixel of one period are
// laid over one another (the later copy, right and up, on top), so that a
// stroke running out of its cell into the next one is kept. Returns false
// when out of memory.
// One pixel of the drawn cell: how much of it the cell painted (0 to 1) and
// its colour premultiplied by that in v. The cell starts at 255 on every
// device, and a pixel painted in part holds its colour blended over that.
// A sub-pixel (whole set) counts as painted whole once anything was written
// to it: thin strokes then keep about the weight the references give them.
float drawnSample(const RipPattern* p, int bpp, int64_t r, int64_t c, float* v, bool whole)
{
    uint8_t cover = p->cover[r * p->coverWidth + c];
    if (!cover)
        return 0;
    float a = whole ? 1.0f : static_cast<float>(cover) / 255.0f;
    const uint8_t* line = p->cell + r * p->cellRowBytes;
    int ch = bpp >= 8 ? bpp / 8 : 1;
    for (int i = 0; i < ch; i++) {
        float value = bpp == 1 ? ((line[c / 8] & (0x80 >> (c % 8))) ? 255.0f : 0.0f) : line[c * ch + i];
        v[i] = std::max(0.0f, value - (1 - a) * 255.0f);
    }
    return a;
}

bool makeTile(RipPattern* p, int bpp, int64_t n)
{
    // Copies far below the top ones of a pixel are not looked for: a cell
    // many steps wide would cost its width over the step squared a pixel.
    constexpr int64_t kCopiesMax = 16;
    int64_t cols = p->cellWidth / n, rows = p->cellHeight / n;
    int ch = bpp >= 8 ? bpp / 8 : 1;
    TileAxis ax = tileAxis(p->xStepExact, p->xStep), ay = tileAxis(p->yStepExact, p->yStep);
    // A cell narrower than a whole-pixel step keeps its size; the writers
    // leave the gap.
    int64_t tw = ax.copies == 1 && cols <= ax.period ? cols : ax.period;
    int64_t th = ay.copies == 1 && rows <= ay.period ? rows : ay.period;
    p->xStep = ax.period;
    p->yStep = ay.period;
    // A rotated or skewed lattice: the tile is the parallelogram its steps
    // span, in the pixels around it.
    const double* v = p->step;
    double tx0 = 0, ty0 = 0;
    if (p->skewed) {
        double xs[4] = {0, v[0], v[2], v[0] + v[2]}, ys[4] = {0, v[1], v[3], v[1] + v[3]};
        tx0 = std::floor(p->originX + *std::min_element(xs, xs + 4));
        ty0 = std::floor(p->originY + *std::min_element(ys, ys + 4));
        double w = std::ceil(p->originX + *std::max_element(xs, xs + 4)) - tx0;
        double h = std::ceil(p->originY + *std::max_element(ys, ys + 4)) - ty0;
        // How many copies of the cell a tile pixel looks at, along each step.
        double det = v[0] * v[3] - v[1] * v[2];
        auto copies = [&](double a, double b) {
            double span = (static_cast<double>(cols) * std::fabs(a) + static_cast<double>(rows) * std::fabs(b))
                / std::fabs(det) + 3;
            return std::min(span, static_cast<double>(kCopiesMax + 1));
        };
        // A lattice of nearly parallel steps spans a long thin parallelogram
        // that a cell may cover many times over: past these bounds its tile
        // would cost more than the axis-aligned one is wrong, and that one
        // is used.
        constexpr double kSkewPixels = 4.0 * 1024 * 1024;
        constexpr double kSkewVisits = 64.0 * 1024 * 1024;
        double visits = w * h * copies(v[3], v[2]) * copies(v[1], v[0]);
        if (w * h <= kSkewPixels && visits <= kSkewVisits && w <= RIP_MAX_SIDE && h <= RIP_MAX_SIDE) {
            tw = static_cast<int64_t>(w);
            th = static_cast<int64_t>(h);
        } else {
            p->skewed = 0;
        }
    }
    if (n == 1 && tw == cols && th == rows && !p->skewed) {
        // The cell is the tile: its colours taken out of the white they
        // were blended over; an uncoloured cell is a shape, where it was
        // painted is ink (0) whatever colours its content set. Bit cells
        // keep the pixels painted over half.
        for (int64_t r = 0; r < rows; r++)
            for (int64_t c = 0; c < cols; c++) {
                uint8_t& cover = p->cover[r * cols + c];
                uint8_t* line = p->cell + r * p->cellRowBytes;
                float v[4];
                float a = drawnSample(p, bpp, r, c, v, false);
                if (bpp == 1) {
                    cover = a >= 0.5f ? 255 : 0;
                    if (cover && p->paintType == 2)
                        line[c / 8] = static_cast<uint8_t>(line[c / 8] & ~(0x80 >> (c % 8)));
                    continue;
                }
                if (a <= 0)
                    continue;
                for (int i = 0; i < ch; i++)
                    line[c * ch + i] = p->paintType == 2 ? 0 : static_cast<uint8_t>(std::min(255.0f, v[i] / a + 0.5f));
            }
        return true;
    }
    // Premultiplied means of the sub-pixels (small cells only: n > 1 is
    // chosen for cells of at most a few hundred sub-pixels a side).
    std::vector<float> alpha, colour;
    const float share = 1.0f / static_cast<float>(n * n);
    if (n > 1) {
        try {
            alpha.assign(static_cast<size_t>(rows * cols), 0.0f);
            colour.assign(static_cast<size_t>(rows * cols * ch), 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int64_t sr = 0; sr < p->cellHeight; sr++)
            for (int64_t sc = 0; sc < p->cellWidth; sc++) {
                float v[4];
                float a = drawnSample(p, bpp, sr, sc, v, true);
                if (a <= 0)
                    continue;
                int64_t k = sr / n * cols + sc / n;
                alpha[static_cast<size_t>(k)] += a * share;
                for (int i = 0; i < ch; i++)
                    colour[static_cast<size_t>(k * ch + i)] += v[i] * share;
            }
    }
    // The cell pixel at row r, column c: its coverage, its premultiplied
    // colour in v.
    auto sample = [&](int64_t r, int64_t c, float* v) -> float {
        if (n == 1)
            return drawnSample(p, bpp, r, c, v, false);
        int64_t k = r * cols + c;
        for (int i = 0; i < ch; i++)
            v[i] = colour[static_cast<size_t>(k * ch + i)];
        return alpha[static_cast<size_t>(k)];
    };
    double sx = static_cast<double>(ax.period) / static_cast<double>(ax.copies);
    double sy = static_cast<double>(ay.period) / static_cast<double>(ay.copies);
    int64_t rowBytes = (tw * bpp + 7) / 8;
    auto* cell
        = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(th * rowBytes), "olkPattern image data"));
    auto* cover = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(th * tw), "pattern clipmap"));
    if (!cell || !cover) {
        std::free(cell);
        std::free(cover);
        return false;
    }
    std::memset(cell, 255, static_cast<size_t>(th * rowBytes));
    // The tile pixel at row fr, column fc takes the composed copies: a
    // coverage and a premultiplied colour.
    auto put = [&](int64_t fr, int64_t fc, float a, const float* out) {
        if (a <= 0)
            return;
        uint8_t* line = cell + fr * rowBytes;
        if (bpp == 1) {
            // Whole pixels: painted where the cell painted most of it.
            if (a < 0.5f)
                return;
            cover[fr * tw + fc] = 255;
            bool white = p->paintType != 2 && out[0] / a >= 127.5f;
            if (!white)
                line[fc / 8] = static_cast<uint8_t>(line[fc / 8] & ~(0x80 >> (fc % 8)));
            return;
        }
        int cov = static_cast<int>(a * 255.0f + 0.5f);
        cover[fr * tw + fc] = static_cast<uint8_t>(std::min(255, std::max(1, cov)));
        for (int c = 0; c < ch; c++) {
            // An uncoloured cell is a shape: where it was painted is ink.
            float value = p->paintType == 2 ? 0.0f : out[c] / a + 0.5f;
            line[fc * ch + c] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, value)));
        }
    };
    float out[4];
    if (p->skewed) {
        // Lattice coordinates (s, t) of a device offset: offset = s v1 + t v2.
        double det = v[0] * v[3] - v[1] * v[2];
        double inv[4] = {v[3] / det, -v[2] / det, -v[1] / det, v[0] / det};
        auto lattice = [&](double dx, double dy, double* s, double* t) {
            *s = inv[0] * dx + inv[1] * dy;
            *t = inv[2] * dx + inv[3] * dy;
        };
        // The cell's corners in lattice coordinates, from the lattice origin
        // (the cell's own corner): a copy (i, j) reaches a point whose
        // coordinates less the corner's lie between the corners'.
        double sLow = 0, sHigh = 0, tLow = 0, tHigh = 0;
        // A pixel beyond each side: copies are read between pixels.
        const double corners[4][2] = {{-1, -1}, {static_cast<double>(cols) + 1, -1},
            {-1, static_cast<double>(rows) + 1}, {static_cast<double>(cols) + 1, static_cast<double>(rows) + 1}};
        for (const auto& k : corners) {
            double s, t;
            lattice(k[0], k[1], &s, &t);
            sLow = std::min(sLow, s);
            sHigh = std::max(sHigh, s);
            tLow = std::min(tLow, t);
            tHigh = std::max(tHigh, t);
        }
        const double ox = p->originX, oy = p->originY;
        for (int64_t fr = 0; fr < th; fr++)
            for (int64_t fc = 0; fc < tw; fc++) {
                double qx = tx0 + static_cast<double>(fc) + 0.5;
                double qy = ty0 + static_cast<double>(th - fr) - 0.5;
                double s, t;
                lattice(qx - ox, qy - oy, &s, &t);
                auto iLast = static_cast<int64_t>(std::floor(s - sLow));
                auto iFirst = std::max(iLast - kCopiesMax, static_cast<int64_t>(std::ceil(s - sHigh)));
                auto jLast = static_cast<int64_t>(std::floor(t - tLow));
                auto jFirst = std::max(jLast - kCopiesMax, static_cast<int64_t>(std::ceil(t - tHigh)));
                float a = 0;
                for (int i = 0; i < ch; i++)
                    out[i] = 0;
                for (int64_t j = jFirst; j <= jLast; j++)
                    for (int64_t i = iFirst; i <= iLast; i++) {
                        auto di = static_cast<double>(i), dj = static_cast<double>(j);
                        // The copy's point in cell pixels (centres at
                        // whole numbers), read between the four pixels
                        // around it: a copy lies a fraction of a pixel
                        // off the cell's own pixels.
                        double rx = qx - di * v[0] - dj * v[2] - ox - 0.5;
                        double ry = oy + static_cast<double>(rows) - (qy - di * v[1] - dj * v[3]) - 0.5;
                        if (!(rx > -1 && rx < static_cast<double>(cols) && ry > -1 && ry < static_cast<double>(rows)))
                            continue;
                        double c0 = std::floor(rx), r0 = std::floor(ry);
                        auto wx = static_cast<float>(rx - c0), wy = static_cast<float>(ry - r0);
                        float sv[4] = {0, 0, 0, 0};
                        float sa = 0;
                        for (int k = 0; k < 4; k++) {
                            auto sc = static_cast<int64_t>(c0) + (k & 1);
                            auto sr = static_cast<int64_t>(r0) + (k >> 1);
                            float w = ((k & 1) ? wx : 1 - wx) * ((k >> 1) ? wy : 1 - wy);
                            if (sc < 0 || sc >= cols || sr < 0 || sr >= rows || w <= 0)
                                continue;
                            float kv[4];
                            float ka = sample(sr, sc, kv);
                            if (ka <= 0)
                                continue;
                            sa += w * ka;
                            for (int c = 0; c < ch; c++)
                                sv[c] += w * kv[c];
                        }
                        if (sa <= 1e-4f)
                            continue;
                        sa = std::min(1.0f, sa);
                        for (int c = 0; c < ch; c++)
                            out[c] = sv[c] + out[c] * (1 - sa);
                        a = sa + a * (1 - sa);
                    }
                put(fr, fc, a, out);
            }
        p->tile.skewed = 1;
        p->tile.ox = ox;
        p->tile.oy = oy;
        std::copy(v, v + 4, p->tile.v);
        std::copy(inv, inv + 4, p->tile.inv);
        p->originX = static_cast<float>(tx0);
        p->originY = static_cast<float>(ty0);
    }
    for (int64_t fr = 0; fr < th && !p->skewed; fr++) {
        // Rows are counted up from the tile's origin (1 is its bottom row);
        // a copy at u0 holds rows u0 + 1 to u0 + rows, its top row first.
        double u = static_cast<double>(th - fr);
        auto jLast = static_cast<int64_t>(std::floor(u / sy)) + 1;
        auto jFirst = std::max(
            jLast - kCopiesMax, static_cast<int64_t>(std::floor((u - static_cast<double>(rows)) / sy)) - 1);
        for (int64_t fc = 0; fc < tw; fc++) {
            auto x = static_cast<double>(fc);
            auto iLast = static_cast<int64_t>(std::floor(x / sx)) + 1;
            auto iFirst = std::max(iLast - kCopiesMax,
                static_cast<int64_t>(std::floor((x - static_cast<double>(cols)) / sx)) - 1);
            float a = 0;
            for (int i = 0; i < ch; i++)
                out[i] = 0;
            for (int64_t j = jFirst; j <= jLast; j++) {
                // Tested before the cast: a step of any size stays in range.
                double srAt = static_cast<double>(rows) - (u - ay.at(j));
                if (!(srAt >= 0 && srAt < static_cast<double>(rows)))
                    continue;
                auto sr = static_cast<int64_t>(srAt);
                for (int64_t i = iFirst; i <= iLast; i++) {
                    double scAt = x - ax.at(i);
                    if (!(scAt >= 0 && scAt < static_cast<double>(cols)))
                        continue;
                    auto sc = static_cast<int64_t>(scAt);
                    float v[4];
                    float sa = sample(sr, sc, v);
                    if (sa <= 0)
                        continue;
                    for (int c = 0; c < ch; c++)
                        out[c] = v[c] + out[c] * (1 - sa);
                    a = sa + a * (1 - sa);
                }
            }
            put(fr, fc, a, out);
        }
    }
    std::free(p->cell);
    std::free(p->cover);
    p->cell = cell;
    p->cover = cover;
    p->cellWidth = p->coverWidth = tw;
    p->cellHeight = th;
    p->cellRowBytes = rowBytes;
    p->cellBytes = th * rowBytes;
    p->coverBytes = th * tw;
    return true;
}

// Allocates and draws the cell of the record (its objects read from the
// pattern's stream). 0, or the failure (nothing is painted with it).
int drawCell(RipRenderer* job, RipPattern* p, const IPColour* in)
{
    int64_t top = ripRoundUp(p->cellBox.top), bottom = ripRoundUp(p->cellBox.bottom);
    int64_t left = ripRoundUp(p->cellBox.left), right = ripRoundUp(p->cellBox.right);
    int64_t rows = std::max<int64_t>(std::llabs(top - bottom), 1);
    int64_t cols = std::max<int64_t>(std::llabs(right - left), 1);
    if (rows > RIP_MAX_SIDE || cols > RIP_MAX_SIDE)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Pattern cell of %lld x %lld pixels",
            static_cast<long long>(cols), static_cast<long long>(rows));
    int bpp = job->device.bitsPerPixel;
    // The cells this one is drawn inside share the cap.
    int64_t cap = std::max(job->bandMemory, kCellBytesFloor);
    for (const RipPattern* q = job->patternList; q; q = q->next)
        if (q->drawing)
            cap -= q->cellBytes + 3 * q->coverBytes;
    if (rows * ((cols * bpp + 7) / 8) > cap || 3 * rows * cols > cap)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Pattern cell of %lld x %lld pixels",
            static_cast<long long>(cols), static_cast<long long>(rows));
    // The cell is drawn n times finer than the device.
    int64_t n = cellSamples(cols, rows, bpp, cap);
    int64_t dRows = rows * n, dCols = cols * n;
    int64_t rowBytes = (dCols * bpp + 7) / 8;
    int64_t bytes = dRows * rowBytes;
    p->cellHeight = dRows;
    p->cellWidth = dCols;
    p->cellRowBytes = rowBytes;
    p->cellBytes = bytes;
    p->coverWidth = dCols;
    p->coverBytes = dRows * dCols;
    p->originX = static_cast<float>(std::min(left, right));
    p->originY = static_cast<float>(std::min(top, bottom));
    p->cell = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(bytes), "olkPattern image data"));
    p->cover = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(dRows * dCols), "pattern clipmap"));
    if (!p->cell || !p->cover)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::memset(p->cell, 255, static_cast<size_t>(bytes));

    IPStream* stream = in->patternStream;
    if (!stream)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "invalid pattern: no content stream");
    OLKChain* arena = olkChainCreate(16 * 1024);
    if (!arena)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int32_t cacheTop = -1;
    IPDict** cache = ipPageSaveParseState(job->page, &cacheTop);
    ipPageResetExtGStateCache(job->page);
    IPVis* first = ipPageParseContentList(job->page, stream, arena, nullptr, &p->matrix, nullptr);
    ipPageRestoreParseState(job->page, cache, cacheTop);
    olkClearError();
    if (first && job->lockView && ipVisIsLocked(job->curVis))
        for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
            ipVisSetLocked(v, 1);

    // The cell starts a clip stack of its own; the job's entries wait in a
    // copy.
    RipTargetSave saved {};
    auto* savedClips = static_cast<RipClipEntry*>(olkmalloc(sizeof job->clipStack, "parseType1Pattern"));
    uint8_t* clipMap = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(dRows * dCols), "clipmap1"));
    uint8_t* coverMap = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(dRows * dCols), "clipmap2"));
    int rc = 0;
    if (!savedClips || !clipMap || !coverMap) {
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else if (first) {
        ripSaveTarget(job, &saved);
        double scaleX = job->scaleX, scaleY = job->scaleY;
        std::memcpy(savedClips, job->clipStack, sizeof job->clipStack);
        std::memset(clipMap, 255, static_cast<size_t>(dRows * dCols));
        RipMemTarget piece {p->cell, dCols, bytes, p->cover, job->memTarget};
        int64_t aTop = std::max(top, bottom) * n;
        int64_t aLeft = std::min(left, right) * n;
        job->scaleX *= static_cast<double>(n);
        job->scaleY *= static_cast<double>(n);
        job->bandBitmap = p->cell;
        job->areaTop = aTop;
        job->areaBottom = aTop - dRows;
        job->areaLeft = aLeft;
        job->areaRight = aLeft + dCols;
        ripReachWholeArea(job);
        job->bandBox = OLKRect {static_cast<float>(job->areaTop), static_cast<float>(job->areaLeft),
            static_cast<float>(job->areaBottom), static_cast<float>(job->areaRight)};
        job->area = p->pageBox;
        job->outRows = job->bandBottom = job->bandRows = job->curBandRows = dRows;
        job->reqHeight = static_cast<float>(dRows);
        job->bandTop = 0;
        job->outCols = job->clipMapWidth = dCols;
        job->reqWidth = static_cast<float>(dCols);
        job->rowBytes = rowBytes;
        job->bandBytes = bytes;
        job->clipBox = job->bandBox;
        job->clipBoxI[0] = job->areaTop;
        job->clipBoxI[1] = job->areaBottom;
        job->clipBoxI[2] = job->areaLeft;
        job->clipBoxI[3] = job->areaRight;
        job->clipMapBytes = dRows * dCols;
        job->clipMap = clipMap;
        job->coverMap = coverMap;
        job->clipMapFresh = 1;
        std::memset(job->clipStack, 0, sizeof job->clipStack);
        job->memoryMode = 1;
        job->clipRebuild = job->clipActive = 0;
        job->clipDepth = job->clipIgnoredSaves = 0;
        job->bandLocalCoords = 0;
        job->bandOutput = job->curBandOutput = nullptr;
        job->memTarget = &piece;
        job->patternTile = nullptr;
        ripSetMemoryWriters(job);
        // The cell is drawn opaque; the object's own opacity applies where
        // the cell is tiled.
        job->ignoreOpacity = 1;
        job->opacity = 1.0f;
        job->blendMode = IP_BLEND_NORMAL;
        p->drawing = 1;
        job->patternLevel++;
        rc = ripRenderVisList(job, first, 0);
        // Records the cell's own objects left are done with.
        while (job->patternList && job->patternList != p)
            ripPatternPop(job);
        job->patternLevel--;
        p->drawing = 0;
        // Clip maps the cell's walk left behind.
        ripClipStackFree(job);
        if (job->clipMap != clipMap)
            std::free(job->clipMap);
        ripRestoreTarget(job, &saved);
        job->scaleX = scaleX;
        job->scaleY = scaleY;
        std::memcpy(job->clipStack, savedClips, sizeof job->clipStack);
    }
    std::free(clipMap);
    std::free(coverMap);
    std::free(savedClips);
    if (first)
        ipVisListFreeImageData(job->page, first, ipPageGetDoc(job->page));
    olkChainFree(arena);
    if (rc)
        return rc;
    if (!makeTile(p, bpp, n))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    RipTile lattice = p->tile; // a skewed lattice's, as makeTile left it
    p->tile = RipTile {static_cast<int64_t>(p->originX), static_cast<int64_t>(p->originY), p->xStep, p->yStep,
        p->cellWidth, p->cellHeight, p->cell, p->cellRowBytes, p->cover, p->paintType != 2, 0, 0, 0, {}, {}};
    if (p->skewed) {
        p->tile.skewed = 1;
        p->tile.ox = lattice.ox;
        p->tile.oy = lattice.oy;
        std::copy(lattice.v, lattice.v + 4, p->tile.v);
        std::copy(lattice.inv, lattice.inv + 4, p->tile.inv);
    }
    return 0;
}

// The colour of a tiling pattern: its cell drawn and its tiling writers
// installed (*tiled 1), or a plain colour in *out.
int tilingPaint(RipRenderer* job, const IPColour* in, IPColour* out, int* tiled, int* paints)
{
    *tiled = 0;
    if (drawingText(job)) {
        setBlack(out);
        return 0;
    }
    // A pattern whose cell is being drawn is not drawn inside itself, nor
    // cells nested without end.
    if (job->patternLevel >= kCellDepthMax) {
        setGrey(out);
        return 0;
    }
    for (RipPattern* q = job->patternList; q; q = q->next)
        if (q->drawing && q->dict == in->patternDict) {
            setGrey(out);
            return 0;
        }
    IPColour inPlace = placed(job, in);
    in = &inPlace;
    RipPattern* p = ripPatternCreate(job);
    if (!p)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    p->dict = in->patternDict;
    int rc = readTiling(job, p, in);
    if (!rc && p->paintType == 2) {
        // The cell's ink takes the colour given with the pattern.
        if (in->base) {
            *out = *in->base;
            out->count = in->base->count;
            for (int i = 0; i < IP_COLOUR_MAX_COMPONENTS; i++)
                out->components[i] = in->components[i];
        } else {
            setBlack(out);
        }
    } else {
        setBlack(out);
    }
    if (!rc)
        rc = drawCell(job, p, in);
    if (rc) {
        // This object alone goes unpainted.
        RipPattern* head = job->patternList;
        if (head == p)
            ripPatternPop(job);
        olkClearError();
        *paints = 0;
        return 0;
    }
    job->patternTile = &p->tile;
    job->curPixel = job->device.patternPixel;
    job->curSpan = job->device.patternSpan;
    job->curSpan2 = job->device.patternRect;
    *tiled = 1;
    return 0;
}

// ---- shadings painted pixel by pixel ------------------------------------------------

// Axial and radial shadings that the walk meets unexpanded (an image mask
// or a fill inside a pattern cell, a soft mask's group or a Type 3 glyph)
// are painted through a tile of one copy: each pixel of the part of the
// clip box the object covers takes the shading's colour at its centre, and
// pixels the shading does not reach (beyond an end that does not extend)
// are left unpainted.

// The shading's parameter (0 to 1 along the axis or between the circles)
// at a point of page space; false where the shading paints nothing.
bool shadingParameter(const IPT2P* s, double x, double y, double* out)
{
    double sx = s->start[0], sy = s->start[1], ex = s->end[0], ey = s->end[1];
    if (s->type == 2) {
        double dx = ex - sx, dy = ey - sy, len = dx * dx + dy * dy;
        double t = len > 0 ? ((x - sx) * dx + (y - sy) * dy) / len : 0;
        if (t < 0 && !s->extend[0])
            return false;
        if (t > 1 && !s->extend[1])
            return false;
        *out = std::min(std::max(t, 0.0), 1.0);
        return true;
    }
    // Radial: the largest s whose circle (centre and radius moving from
    // the start circle to the end one, radius not negative) passes through
    // the point.
    double r0 = s->start[2], dr = s->end[2] - r0;
    double cx = ex - sx, cy = ey - sy, px = x - sx, py = y - sy;
    double a = cx * cx + cy * cy - dr * dr;
    double b = px * cx + py * cy + r0 * dr;
    double c = px * px + py * py - r0 * r0;
    double roots[2];
    int n = 0;
    if (std::fabs(a) < 1e-9) {
        if (b == 0)
            return false;
        roots[n++] = c / (2 * b);
    } else {
        double disc = b * b - a * c;
        if (disc < 0)
            return false;
        double q = std::sqrt(disc);
        double s1 = (b + q) / a, s2 = (b - q) / a;
        roots[n++] = std::max(s1, s2);
        roots[n++] = std::min(s1, s2);
    }
    for (int i = 0; i < n; i++) {
        double t = roots[i];
        if (r0 + t * dr < 0)
            continue;
        if ((t < 0 && !s->extend[0]) || (t > 1 && !s->extend[1]))
            continue;
        *out = std::min(std::max(t, 0.0), 1.0);
        return true;
    }
    return false;
}

// The device box (rows bottom < y <= top, columns left <= x <= right) of a
// page-space box, grown by two pixels.
void deviceBoxOf(const RipRenderer* job, const OLKRect& box, int64_t* top, int64_t* bottom, int64_t* left,
    int64_t* right)
{
    double xs[4] = {box.left, box.right, box.left, box.right};
    double ys[4] = {box.top, box.top, box.bottom, box.bottom};
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int i = 0; i < 4; i++) {
        float x = 0, y = 0;
        ipMatrixTransformXY(&job->pageMatrix, static_cast<float>(xs[i]), static_cast<float>(ys[i]), &x, &y);
        double dx = x * job->scaleX, dy = y * job->scaleY;
        lo[0] = std::min(lo[0], dx);
        hi[0] = std::max(hi[0], dx);
        lo[1] = std::min(lo[1], dy);
        hi[1] = std::max(hi[1], dy);
    }
    auto clamp = [](double v) { return std::min(std::max(v, -8.0 * RIP_MAX_SIDE), 8.0 * RIP_MAX_SIDE); };
    *left = static_cast<int64_t>(std::floor(clamp(lo[0]))) - 2;
    *right = static_cast<int64_t>(std::ceil(clamp(hi[0]))) + 2;
    *bottom = static_cast<int64_t>(std::floor(clamp(lo[1]))) - 2;
    *top = static_cast<int64_t>(std::ceil(clamp(hi[1]))) + 2;
}

// Installs the tiling writers over a one-copy tile of the shading for the
// object being drawn: true, or false to paint it in one colour (no object,
// nothing of it in the clip box, a bit device, no memory).
bool shadingTile(RipRenderer* job, IPT2P* s, const ShadingBox& box)
{
    IPVis* vis = job->curVis;
    int bpp = job->device.bitsPerPixel;
    if (!vis || (bpp != 8 && bpp != 24 && bpp != 32) || !job->bandBitmap)
        return false;
    int64_t top, bottom, left, right;
    deviceBoxOf(job, vis->bbox, &top, &bottom, &left, &right);
    top = std::min(top, job->clipBoxI[0]);
    bottom = std::max(bottom, job->clipBoxI[1]);
    left = std::max(left, job->clipBoxI[2]);
    right = std::min(right, job->clipBoxI[3]);
    if (top <= bottom || right < left)
        return false;
    int64_t rows = top - bottom, cols = right - left + 1;
    int bytes = bpp / 8;
    int64_t cap = std::max(job->bandMemory, kCellBytesFloor);
    if (rows > RIP_MAX_SIDE || cols > RIP_MAX_SIDE || rows * cols * (bytes + 1) > cap)
        return false;
    // The colours of the parameter in steps, each converted once.
    constexpr int kSteps = 1024;
    std::vector<RipColour> ramp;
    try {
        ramp.resize(kSteps + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    IPParseContext* ctx = job->page ? job->page->parseContext : nullptr;
    for (int i = 0; i <= kSteps; i++) {
        float t = s->domain[0] + (s->domain[1] - s->domain[0]) * static_cast<float>(i) / kSteps;
        int paints = 1;
        if (ipT2PEvalColour(ctx, s, t) || ripSetPaint(job, &ramp[static_cast<size_t>(i)], &s->colour, &paints)) {
            olkClearError();
            return false;
        }
    }
    // Device pixels back onto page space.
    IPMatrix inverse;
    if (calcInverseMatrix(&inverse, &job->pageMatrix) || !(job->scaleX != 0) || !(job->scaleY != 0)) {
        olkClearError();
        return false;
    }
    RipPattern* p = ripPatternCreate(job);
    if (!p)
        return false;
    p->kind = 2;
    p->cellWidth = p->coverWidth = cols;
    p->cellHeight = rows;
    p->cellRowBytes = cols * bytes;
    p->cellBytes = rows * cols * bytes;
    p->coverBytes = rows * cols;
    p->cell = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(p->cellBytes), "shading tile"));
    p->cover = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(p->coverBytes), "shading tile cover"));
    if (!p->cell || !p->cover) {
        olkClearError();
        ripPatternPop(job);
        return false;
    }
    for (int64_t r = 0; r < rows; r++) {
        double dy = (static_cast<double>(top - r) - 0.5) / job->scaleY;
        uint8_t* out = p->cell + r * p->cellRowBytes;
        uint8_t* cover = p->cover + r * cols;
        for (int64_t c = 0; c < cols; c++, out += bytes) {
            double dx = (static_cast<double>(left + c) + 0.5) / job->scaleX;
            double x = inverse.a * dx + inverse.c * dy + inverse.e;
            double y = inverse.b * dx + inverse.d * dy + inverse.f;
            double t = 0;
            if (!insideShadingBox(box, x, y) || !shadingParameter(s, x, y, &t))
                continue;
            const RipColour& k = ramp[static_cast<size_t>(std::lround(t * kSteps))];
            cover[c] = 255;
            for (int i = 0; i < bytes; i++) {
                float v = i < k.count ? k.c[i] : 255.0f;
                out[i] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v + 0.5f)));
            }
        }
    }
    // One copy: steps far beyond anything drawn.
    const int64_t far = int64_t(1) << 40;
    p->tile = RipTile {left, bottom, far, far, cols, rows, p->cell, p->cellRowBytes, p->cover, 1, 0, 0, 0, {}, {}};
    job->patternTile = &p->tile;
    job->curPixel = job->device.patternPixel;
    job->curSpan = job->device.patternSpan;
    job->curSpan2 = job->device.patternRect;
    return true;
}

// Whether the object being drawn fills with the colour: a path's fill or
// an image mask (text and strokes take one colour of a shading).
bool fillsArea(const RipRenderer* job, const IPColour* in)
{
    IPVis* vis = job->curVis;
    if (!vis || drawingText(job))
        return false;
    int type = ipVisGetType(vis);
    if (type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE)
        return true;
    if (type != IP_VIS_PATH)
        return false;
    auto* path = static_cast<IPVisPath*>(vis);
    return in == &path->fillColour && ipPathGetPaintOp(path) != IP_PAINT_STROKE;
}

} // namespace

// ---- the paint set-up's share ---------------------------------------------------

int ripPatternPaint(RipRenderer* job, const IPColour* in, IPColour* out, int* paints)
{
    *paints = 1;
    ripPatternEnd(job);
    if (in->family == IP_COLOUR_PATTERN && patternTypeOf(in) == 1) {
        job->stats.patterns++;
        // A stroke with a tiling pattern is painted in grey.
        if (job->curVis && ipVisGetType(job->curVis) == IP_VIS_PATH
            && in == &static_cast<IPVisPath*>(job->curVis)->strokeColour) {
            setGrey(out);
            return 0;
        }
        int tiled = 0;
        return tilingPaint(job, in, out, &tiled, paints);
    }
    bool shading = in->family == IP_COLOUR_SHADING || patternTypeOf(in) == 2;
    if (!shading) {
        // No pattern type, or one that does not exist: nothing is painted.
        *paints = 0;
        setGrey(out);
        return 0;
    }
    int type = shadingTypeOf(in);
    if (type != 2 && type != 3) {
        job->stats.meshes++;
        if (drawingText(job))
            setBlack(out);
        else
            shadingUnsupported(job, out, type);
        return 0;
    }
    job->stats.shadings++;
    // What is not expanded (text, strokes, objects met outside the page's
    // walk) takes the colour halfway along.
    IPColour inPlace = placed(job, in);
    IPT2P* record = loadShading(job, &inPlace);
    if (!record) {
        *paints = 0;
        setGrey(out);
        return 0;
    }
    IPColour mid = *in;
    if (fillsArea(job, in) && shadingTile(job, record, shadingBoxOf(&inPlace, record))) {
        // The writers paint the shading; the colour handed back is not used.
        setBlack(out);
    } else if (ipT2PMidColour(job->page, record, &mid)) {
        olkClearError();
        *paints = 0;
        setGrey(out);
    } else if (type == 3 && in->family == IP_COLOUR_SHADING && drawingText(job)) {
        setBlack(out);
    } else {
        *out = mid;
    }
    ipT2PFree(record);
    return 0;
}

// ---- expansion of axial and radial shadings ---------------------------------------

namespace {

bool expandable(int op)
{
    return op == IP_PAINT_FILL_STROKE || op == IP_PAINT_EOFILL_STROKE || op == IP_PAINT_FILL
        || op == IP_PAINT_EOFILL || op == IP_PAINT_SHADING;
}

// A circle as four Bezier arcs, counter-clockwise from its rightmost point,
// linked after *tail. False when a segment cannot be made.
bool appendArcs(IPPage* page, float cx, float cy, float r, IPPathSegment** head, IPPathSegment** tail)
{
    const float k = 0.5523f * r;
    const float parts[][7] = {
        {IP_SEG_MOVETO, cx + r, cy},
        {IP_SEG_CURVETO, cx + r, cy + k, cx + k, cy + r, cx, cy + r},
        {IP_SEG_CURVETO, cx - k, cy + r, cx - r, cy + k, cx - r, cy},
        {IP_SEG_CURVETO, cx - r, cy - k, cx - k, cy - r, cx, cy - r},
        {IP_SEG_CURVETO, cx + k, cy - r, cx + r, cy - k, cx + r, cy},
        {IP_SEG_CLOSEPATH},
    };
    for (const auto& part : parts) {
        int kind = static_cast<int>(part[0]);
        IPPathSegment* seg = ipPathNewSegment(page, kind, part + 1, ipPathSegmentWords(kind));
        if (!seg)
            return false;
        if (*tail)
            (*tail)->next = seg;
        else
            *head = seg;
        *tail = seg;
    }
    return true;
}

// A circle of the expansion without the inside of the hole circle (centre
// hx, hy, radius hr, inside it): two rings of arcs filled by the even-odd
// rule. False when a segment cannot be made.
bool cutHole(IPPage* page, IPVisPath* circle, float cx, float cy, float r, float hx, float hy, float hr)
{
    IPPathSegment* head = nullptr;
    IPPathSegment* tail = nullptr;
    if (!appendArcs(page, cx, cy, r, &head, &tail) || !appendArcs(page, hx, hy, hr, &head, &tail))
        return false;
    circle->segments = head;
    ipPathSetPaintOp(circle, IP_PAINT_EOFILL);
    ipPathRecomputeBoxes(circle);
    return true;
}

// The path, then its circles: n circles from the start circle towards the
// end one (each filled with the colour of its step), inserted right after
// the path so that the one made first is drawn last, on top. Circles are
// filled discs, so the smaller end's circle is made first: each smaller
// circle lies over the larger ones around it. Outside the circle of an end
// that does not extend nothing is painted: beyond the larger end the path
// shows nothing, and the inside of the smaller end's circle is cut out of
// every circle that holds it whole (concentric and nested circles; circles
// that cross it stay discs).
int expandRadial(IPPage* page, IPT2P* s, IPVisPath* path)
{
    int n = ipShapeBandCount();
    float t0 = s->domain[0], dt = (s->domain[1] - s->domain[0]) / static_cast<float>(n);
    float dx = (s->end[0] - s->start[0]) / static_cast<float>(n);
    float dy = (s->end[1] - s->start[1]) / static_cast<float>(n);
    float dr = (s->end[2] - s->start[2]) / static_cast<float>(n);
    bool growing = s->end[2] >= s->start[2];
    const float* inner = growing ? s->start : s->end;
    bool innerExtends = growing ? s->extend[0] : s->extend[1];
    bool outerExtends = growing ? s->extend[1] : s->extend[0];
    IPParseContext* ctx = page->parseContext;
    if (outerExtends) {
        if (int rc = ipT2PEvalColour(ctx, s, growing ? s->domain[1] : s->domain[0]))
            return rc;
        ipPathReplaceFill(path, page, nullptr, &s->colour);
    } else {
        IPColour none {};
        none.family = IP_COLOUR_SEPARATION;
        none.count = 1;
        none.colourant = "None";
        ipPathReplaceFill(path, page, nullptr, &none);
    }
    bool hole = !innerExtends && inner[2] > 0;
    for (int k = 0; k < n; k++) {
        int i = growing ? k : n - 1 - k;
        float fi = static_cast<float>(i);
        float x = s->start[0] + fi * dx, y = s->start[1] + fi * dy, r = s->start[2] + fi * dr;
        bool holds = hole && std::hypot(x - inner[0], y - inner[1]) + inner[2] <= r + 1e-3f;
        // The smaller end's own circle is all hole.
        if (holds && r - inner[2] < 1e-3f)
            continue;
        if (int rc = ipT2PEvalColour(ctx, s, t0 + fi * dt))
            return rc;
        IPVisPath* circle = ipShapeCircle(page, &s->colour, x, y, r, 0, nullptr);
        if (!circle)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        circle->lineWidth = circle->baseLineWidth = 0.2f;
        if (holds && !cutHole(page, circle, x, y, r, inner[0], inner[1], inner[2]))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipPageInsertVisAfter(page, path, circle);
    }
    return 0;
}

// Whether the bands of an expansion paint what the shading paints over the
// path's box: they run to the box's edges, so a shading whose BBox cuts the
// box, or an axial one with an end that does not extend inside it, is left
// to the paint set-up, which paints it pixel by pixel.
bool bandsCover(const IPT2P* s, const ShadingBox& area, const OLKRect& box)
{
    double xs[4] = {box.left, box.right, box.left, box.right};
    double ys[4] = {box.top, box.top, box.bottom, box.bottom};
    for (int i = 0; i < 4; i++) {
        if (!insideShadingBox(area, xs[i], ys[i]))
            return false;
    }
    if (s->type != 2)
        return true; // the circles keep to the ends that do not extend
    double sx = s->start[0], sy = s->start[1], dx = s->end[0] - sx, dy = s->end[1] - sy;
    double len = dx * dx + dy * dy;
    if (!(len > 0))
        return true;
    constexpr double kSlack = 1e-3;
    for (int i = 0; i < 4; i++) {
        double t = ((xs[i] - sx) * dx + (ys[i] - sy) * dy) / len;
        if ((t < -kSlack && !s->extend[0]) || (t > 1 + kSlack && !s->extend[1]))
            return false;
    }
    return true;
}

int expandPath(RipRenderer* job, IPVisPath* path)
{
    IPPage* page = job->page;
    IPVis* saved = job->curVis;
    job->curVis = path;
    IPColour fill = placed(job, &path->fillColour);
    job->curVis = saved;
    IPT2P* s = loadShading(job, &fill);
    if (!s)
        return 0; // left for the paint set-up, which paints nothing with it
    if ((s->type != 2 && s->type != 3) || !bandsCover(s, shadingBoxOf(&fill, s), path->bbox)) {
        ipT2PFree(s);
        return 0;
    }
    IPVis* stop = ipVisGetNextSibling(path);
    OLKRect box = path->bbox;
    int rc = 0;
    if (s->type == 2) {
        float dx = std::fabs(s->start[0] - s->end[0]), dy = std::fabs(s->start[1] - s->end[1]);
        IPColour first {};
        if (dy < 0.5f)
            rc = ipShadingExpandAlongX(page, s, path, &first, &box, path, 0);
        else if (dx < 0.5f)
            rc = ipShadingExpandAlongY(page, s, path, &first, &box, path, 0);
        else
            rc = ipShadingExpandAxial(page, s, path, &first, &box, path, 0);
    } else {
        rc = expandRadial(page, s, path);
    }
    ipT2PFree(s);
    if (rc) {
        olkClearError();
        return 0;
    }
    // The bands and circles belong to the path's optional content: hidden
    // with it when its layer is off.
    for (IPVis* v = ipVisGetNextSibling(path); v && v != stop; v = ipVisGetNextSibling(v))
        v->layer = path->layer;
    // Counted here; a shading left unexpanded is counted where it is painted.
    job->stats.shadings++;
    ipPathMarkExpanded(path);
    if (!ipVisWrapInShadeGroup(page, path, stop))
        olkClearError();
    return 0;
}

} // namespace

namespace {

bool patternColoured(const IPVis* v)
{
    if (ipVisGetType(v) == IP_VIS_PATH) {
        auto* p = static_cast<const IPVisPath*>(v);
        return p->fillColour.family == IP_COLOUR_PATTERN || p->strokeColour.family == IP_COLOUR_PATTERN;
    }
    if (ipVisGetType(v) == IP_VIS_TEXT) {
        auto* t = static_cast<const IPVisText*>(v);
        return t->fillColour.family == IP_COLOUR_PATTERN || t->strokeColour.family == IP_COLOUR_PATTERN;
    }
    return false;
}

// Notes the space of every pattern-coloured object inside placed forms.
void collectBases(RipRenderer* job, IPVis* first, const IPMatrix* base, int depth)
{
    for (IPVis* v = first; v; v = ipVisGetNextSibling(v)) {
        if (ipVisGetType(v) == IP_VIS_GROUP) {
            if (depth > 200)
                continue;
            auto* g = static_cast<IPVisGroup*>(v);
            if (g->groupKind == IP_GROUP_FORM && g->recordCode != IP_VIS_TEXT_GALLEY
                && static_cast<IPVisForm*>(g)->form) {
                auto* form = static_cast<IPVisForm*>(g);
                IPMatrix own, inner;
                if (ipShadingGetMatrix(ipStreamGetDict(form->form), &own)) {
                    olkClearError();
                    ipMatrixSetIdentity(&own);
                }
                ipMatrixMultiply(&inner, &own, &form->formMatrix);
                collectBases(job, ipGroupGetFirstChild(v), &inner, depth + 1);
            } else {
                collectBases(job, ipGroupGetFirstChild(v), base, depth + 1);
            }
            continue;
        }
        if (base && patternColoured(v)) {
            if (!job->patternBases)
                job->patternBases = new (std::nothrow) std::map<const IPVis*, IPMatrix>();
            if (job->patternBases)
                (*job->patternBases)[v] = *base;
        }
    }
}

} // namespace

int ripShadingPrepare(RipRenderer* job, IPVis* first)
{
    if (!job->page)
        return 0;
    if (job->patternBases)
        job->patternBases->clear();
    collectBases(job, first, nullptr, 0);
    std::vector<IPVisPath*> paths;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (ipVisGetType(v) != IP_VIS_PATH || ipVisGetNoDraw(v))
            continue;
        auto* path = static_cast<IPVisPath*>(v);
        int op = ipPathGetPaintOp(path);
        if (op >= IP_PAINT_FILL_STROKE_X && op <= IP_PAINT_EOFILL_X) {
            // Expanded by an earlier render.
            if (path->patternFill && isShadingColour(path->patternFill))
                job->stats.shadings++;
            continue;
        }
        if (expandable(op) && isShadingColour(&path->fillColour)) {
            int type = shadingTypeOf(&path->fillColour);
            if (type == 2 || type == 3)
                paths.push_back(path);
        } else if (op == IP_PAINT_STROKE && path->strokeColour.family == IP_COLOUR_PATTERN
            && isShadingColour(&path->strokeColour)) {
            int type = shadingTypeOf(&path->strokeColour);
            if (type == 2 || type == 3)
                paths.push_back(path);
        }
    }
    for (IPVisPath* path : paths) {
        if (ipPathGetPaintOp(path) == IP_PAINT_STROKE) {
            // A level or upright line becomes a filled rectangle that takes
            // the shading; other strokes take its middle colour when drawn.
            IPVis* made = nullptr;
            if (!ipPathStrokedLineToRect(job->page, path, &made) || !made || ipVisGetType(made) != IP_VIS_PATH) {
                olkClearError();
                continue;
            }
            path = static_cast<IPVisPath*>(made);
        }
        if (int rc = expandPath(job, path))
            return rc;
    }
    return 0;
}
