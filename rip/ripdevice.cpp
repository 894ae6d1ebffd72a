// Colour devices and pixel writers: the byte layout of each device's band
// bitmap, the writers that put a colour into it (blending with the object's
// opacity, and through the blend mode for rows), the memory-piece writers of
// memory renders and pattern cells, the clip-coverage, glyph char-map and mask
// writers, pattern tiling, and the clipped entry points that take device
// coordinates (y up) and apply the clip.
#include "global/core/diag.h"
#include "ipgstate.h"
#include "rip/ripprivate.h"

#include <cmath>
#include <cstring>

namespace {

inline bool opaque(const RipRenderer* job)
{
    return std::fabs(job->opacity - 1.0f) < 0.0005f;
}

// The byte offset of a band pixel, or -1 outside the band bitmap.
inline int64_t pixelOffset(const RipRenderer* job, int64_t x, int64_t row, int bytes)
{
    if (!job->bandBitmap || x < 0 || x >= job->outCols || row < 0 || row >= job->curBandRows)
        return -1;
    return row * job->rowBytes + x * bytes;
}

inline uint8_t blend(uint8_t backdrop, float source, float a)
{
    float v = (1 - a) * backdrop + a * source;
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(v);
}

inline uint8_t store(float v)
{
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// Component i of the device colour (gray read as all three for RGB and so on:
// the paint set-up already gives the device's family).
inline float comp(const RipColour* c, int i)
{
    return i < c->count ? c->c[i] : (c->count ? c->c[c->count - 1] : 0);
}

// ---- byte order per device: where R, G, B (or C, M, Y, K) go ---------------

template <int Bytes, int R, int G, int B, int Fourth>
void pixelRGB(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, Bytes);
    if (off < 0)
        return;
    uint8_t* p = job->bandBitmap + off;
    float a = job->opacity;
    if (job->perChannelOpacity) {
        // A sub-pixel glyph: each colour channel at its own opacity.
        p[R] = blend(p[R], comp(colour, 0), job->channelOpacity[0]);
        p[G] = blend(p[G], comp(colour, 1), job->channelOpacity[1]);
        p[B] = blend(p[B], comp(colour, 2), job->channelOpacity[2]);
        if (Fourth >= 0)
            p[Fourth] = 255;
        return;
    }
    p[R] = blend(p[R], comp(colour, 0), a);
    p[G] = blend(p[G], comp(colour, 1), a);
    p[B] = blend(p[B], comp(colour, 2), a);
    if (Fourth >= 0)
        p[Fourth] = 255;
}

template <int Bytes, int R, int G, int B, int Fourth>
void spanRGB(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour* colour)
{
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > job->outCols)
        count = job->outCols - x;
    if (count <= 0 || pixelOffset(job, x, row, Bytes) < 0)
        return;
    if (!opaque(job)) {
        for (int64_t i = 0; i < count; i++)
            pixelRGB<Bytes, R, G, B, Fourth>(job, x + i, row, colour);
        return;
    }
    uint8_t px[4] = {0, 0, 0, 255};
    px[R] = store(comp(colour, 0));
    px[G] = store(comp(colour, 1));
    px[B] = store(comp(colour, 2));
    uint8_t* p = job->bandBitmap + pixelOffset(job, x, row, Bytes);
    for (int64_t i = 0; i < count; i++, p += Bytes)
        std::memcpy(p, px, Bytes);
}

void pixelCMYK(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, 4);
    if (off < 0)
        return;
    uint8_t* p = job->bandBitmap + off;
    for (int i = 0; i < 4; i++)
        p[i] = blend(p[i], comp(colour, i), job->opacity);
}

void spanCMYK(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour* colour)
{
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > job->outCols)
        count = job->outCols - x;
    if (count <= 0 || pixelOffset(job, x, row, 4) < 0)
        return;
    if (!opaque(job)) {
        for (int64_t i = 0; i < count; i++)
            pixelCMYK(job, x + i, row, colour);
        return;
    }
    uint8_t px[4];
    for (int i = 0; i < 4; i++)
        px[i] = store(comp(colour, i));
    uint8_t* p = job->bandBitmap + pixelOffset(job, x, row, 4);
    for (int64_t i = 0; i < count; i++, p += 4)
        std::memcpy(p, px, 4);
}

void pixelGray(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, 1);
    if (off < 0)
        return;
    job->bandBitmap[off] = blend(job->bandBitmap[off], comp(colour, 0), job->opacity);
}

void spanGray(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour* colour)
{
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > job->outCols)
        count = job->outCols - x;
    if (count <= 0 || pixelOffset(job, x, row, 1) < 0)
        return;
    if (!opaque(job)) {
        for (int64_t i = 0; i < count; i++)
            pixelGray(job, x + i, row, colour);
        return;
    }
    std::memset(job->bandBitmap + pixelOffset(job, x, row, 1), store(comp(colour, 0)), static_cast<size_t>(count));
}

// Device 99 does not blend: above 127 is white (a set bit).
void pixelBit(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    if (!job->bandBitmap || x < 0 || x >= job->outCols || row < 0 || row >= job->curBandRows)
        return;
    uint8_t* p = job->bandBitmap + row * job->rowBytes + x / 8;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    if (comp(colour, 0) > 127)
        *p |= bit;
    else
        *p &= static_cast<uint8_t>(~bit);
}

void spanBit(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour* colour)
{
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > job->outCols)
        count = job->outCols - x;
    if (count <= 0 || row < 0 || row >= job->curBandRows || !job->bandBitmap)
        return;
    uint8_t* line = job->bandBitmap + row * job->rowBytes;
    bool set = comp(colour, 0) > 127;
    int64_t end = x + count;
    // Ragged ends bit by bit, whole bytes at once.
    while (x < end && (x % 8)) {
        pixelBit(job, x, row, colour);
        x++;
    }
    int64_t bytes = (end - x) / 8;
    if (bytes > 0) {
        std::memset(line + x / 8, set ? 0xFF : 0, static_cast<size_t>(bytes));
        x += bytes * 8;
    }
    while (x < end) {
        pixelBit(job, x, row, colour);
        x++;
    }
}

// Rectangle writer, band coordinates: columns x0 to below x1, rows r0 to r1.
void rectWriter(RipRenderer* job, int64_t x0, int64_t x1, int64_t r0, int64_t r1, const RipColour* colour)
{
    if (r0 < 0)
        r0 = 0;
    if (r1 >= job->curBandRows)
        r1 = job->curBandRows - 1;
    for (int64_t r = r0; r <= r1; r++) {
        if (x1 - x0 <= 1)
            job->curPixel(job, x0, r, colour);
        else
            job->curSpan(job, x0, r, x1 - x0, colour);
    }
}

// ---- blend-mode pixel writers (row writers only, while a blend mode is set) ----

inline uint8_t modeBlend(int mode, float source, uint8_t backdrop, float a)
{
    float v = 255.0f * ripBlend(mode, 0, source / 255.0f, backdrop / 255.0f, a);
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(v);
}

// The fourth byte of a blended pixel: 255 on the screen device, 0 on RGBA.
template <int Bytes, int R, int G, int B, int Fourth, int FourthValue>
void blendPixelRGB(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, Bytes);
    if (off < 0)
        return;
    uint8_t* p = job->bandBitmap + off;
    float a = job->opacity;
    int mode = job->blendMode;
    // The screen's fourth byte tells painted from unpainted paper: on paper
    // nothing was painted the mode has no backdrop to mix with and the
    // colour is laid on as it is, as the page's other devices do it through
    // the objects drawn before.
    if (FourthValue == 255 && Fourth >= 0 && p[Fourth] == 0)
        mode = IP_BLEND_NORMAL;
    p[R] = modeBlend(mode, comp(colour, 0), p[R], a);
    p[G] = modeBlend(mode, comp(colour, 1), p[G], a);
    p[B] = modeBlend(mode, comp(colour, 2), p[B], a);
    if (Fourth >= 0)
        p[Fourth] = static_cast<uint8_t>(FourthValue);
}

void blendPixelGray(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, 1);
    if (off < 0)
        return;
    job->bandBitmap[off] = modeBlend(job->blendMode, comp(colour, 0), job->bandBitmap[off], job->opacity);
}

// Ink components are blended as the light they leave (255 - value), so that
// a darkening mode darkens on CMYK as it does on RGB.
void blendPixelCMYK(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    int64_t off = pixelOffset(job, x, row, 4);
    if (off < 0)
        return;
    uint8_t* p = job->bandBitmap + off;
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(
            255 - modeBlend(job->blendMode, 255.0f - comp(colour, i), static_cast<uint8_t>(255 - p[i]), job->opacity));
}

// ---- band row writers: runs already in device bytes --------------------------

// Cuts a run to the band; false when nothing is left.
inline bool cutRow(const RipRenderer* job, int64_t x, int64_t row, int64_t* count)
{
    if (!job->bandBitmap || x < 0 || row < 0 || row >= job->curBandRows || x >= job->outCols)
        return false;
    if (x + *count > job->outCols)
        *count = job->outCols - x;
    return *count > 0;
}

template <int Bytes, int R, int G, int B, int Fourth, int BlendFourth>
void rowRGB(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t row)
{
    if (!cutRow(job, x, row, &count))
        return;
    bool blended = job->blendMode != IP_BLEND_NORMAL;
    if (!blended && opaque(job)) {
        std::memcpy(job->bandBitmap + row * job->rowBytes + x * Bytes, data, static_cast<size_t>(count * Bytes));
        return;
    }
    RipColour c {IP_COLOUR_DEVICE_RGB, 3, {0, 0, 0, 0}};
    for (int64_t i = 0; i < count; i++, data += Bytes) {
        c.c[0] = data[R];
        c.c[1] = data[G];
        c.c[2] = data[B];
        if (blended)
            blendPixelRGB<Bytes, R, G, B, Fourth, BlendFourth>(job, x + i, row, &c);
        else
            pixelRGB<Bytes, R, G, B, Fourth>(job, x + i, row, &c);
    }
}

void rowGray(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t row)
{
    if (!cutRow(job, x, row, &count))
        return;
    bool blended = job->blendMode != IP_BLEND_NORMAL;
    if (!blended && opaque(job)) {
        std::memcpy(job->bandBitmap + row * job->rowBytes + x, data, static_cast<size_t>(count));
        return;
    }
    RipColour c {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};
    for (int64_t i = 0; i < count; i++) {
        c.c[0] = data[i];
        if (blended)
            blendPixelGray(job, x + i, row, &c);
        else
            pixelGray(job, x + i, row, &c);
    }
}

void rowCMYK(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t row)
{
    if (!cutRow(job, x, row, &count))
        return;
    bool blended = job->blendMode != IP_BLEND_NORMAL;
    if (!blended && opaque(job)) {
        std::memcpy(job->bandBitmap + row * job->rowBytes + x * 4, data, static_cast<size_t>(count * 4));
        return;
    }
    RipColour c {IP_COLOUR_DEVICE_CMYK, 4, {0, 0, 0, 0}};
    for (int64_t i = 0; i < count; i++, data += 4) {
        for (int k = 0; k < 4; k++)
            c.c[k] = data[k];
        if (blended)
            blendPixelCMYK(job, x + i, row, &c);
        else
            pixelCMYK(job, x + i, row, &c);
    }
}

// 1-bit runs are copied: ragged ends bit by bit, whole bytes at once.
void rowBits(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t row)
{
    if (!cutRow(job, x, row, &count))
        return;
    RipColour c {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};
    auto bitAt = [&](int64_t i) { return (data[i / 8] & (0x80 >> (i % 8))) != 0; };
    int64_t i = 0;
    while (i < count && ((x + i) % 8)) {
        c.c[0] = bitAt(i) ? 255.0f : 0.0f;
        pixelBit(job, x + i, row, &c);
        i++;
    }
    uint8_t* line = job->bandBitmap + row * job->rowBytes;
    if (i < count && (i % 8) == 0) {
        int64_t bytes = (count - i) / 8;
        if (bytes > 0) {
            std::memcpy(line + (x + i) / 8, data + i / 8, static_cast<size_t>(bytes));
            i += bytes * 8;
        }
    } else {
        // Source and target bits do not line up: whole target bytes assembled.
        for (; i + 8 <= count; i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; k++)
                if (bitAt(i + k))
                    b |= static_cast<uint8_t>(0x80 >> k);
            line[(x + i) / 8] = b;
        }
    }
    for (; i < count; i++) {
        c.c[0] = bitAt(i) ? 255.0f : 0.0f;
        pixelBit(job, x + i, row, &c);
    }
}

template <int Bytes, int R, int G, int B, int Fourth>
uint8_t* colourRGB(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    out[R] = store(comp(colour, 0));
    out[G] = store(comp(colour, 1));
    out[B] = store(comp(colour, 2));
    if (Fourth >= 0)
        out[Fourth] = 255;
    return out + Bytes;
}

uint8_t* colourGray(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    *out = store(comp(colour, 0));
    return out + 1;
}

uint8_t* colourCMYK(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    for (int i = 0; i < 4; i++)
        out[i] = store(comp(colour, i));
    return out + 4;
}

// Device 99's converter packs one bit per colour; the run's bytes hold the
// bits most significant first.
thread_local int64_t tBitPos = 0;
void runStartBit(RipRenderer*, int64_t x, int64_t left)
{
    tBitPos = (x - left) % 8;
    if (tBitPos < 0)
        tBitPos += 8;
}
uint8_t* colourBit(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    uint8_t bit = static_cast<uint8_t>(0x80 >> tBitPos);
    if (comp(colour, 0) > 127)
        *out |= bit;
    else
        *out &= static_cast<uint8_t>(~bit);
    if (++tBitPos == 8) {
        tBitPos = 0;
        return out + 1;
    }
    return out;
}

// The head pattern's tiling writer: the cell pixel, through the device's
// plain pixel writer.
void patternPixel(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour);
void patternSpan(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour* colour)
{
    for (int64_t i = 0; i < count; i++)
        patternPixel(job, x + i, row, colour);
}

} // namespace

namespace {

// The tile of the pattern in force (rippattern.cpp installs it).
void patternPixel(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    const RipTile* tile = job->patternTile;
    int64_t c = 0, r = 0;
    if (!tile || !ripTileLocate(job, tile, x, row, &c, &r))
        return;
    // The cover byte is how much of the pixel the cell painted.
    uint8_t share = tile->cover ? tile->cover[r * tile->w + c] : 255;
    if (!share)
        return;
    RipColour ink = *colour;
    int bpp = job->device.bitsPerPixel;
    const uint8_t* cellRow = tile->cell + r * tile->cellRowBytes;
    if (bpp == 1) {
        int on = (cellRow[c / 8] & (0x80 >> (c % 8))) != 0;
        if (tile->coloured) {
            ink.kind = IP_COLOUR_DEVICE_GRAY;
            ink.count = 1;
            ink.c[0] = on ? 255.0f : 0.0f;
        } else if (on) {
            return;
        }
    } else {
        int bytes = bpp / 8;
        const uint8_t* px = cellRow + c * bytes;
        if (tile->coloured) {
            // Cells hold R, G, B (or the device's gray or C, M, Y, K) in
            // that order on every device: the memory-piece writers' order.
            for (int i = 0; i < bytes && i < 4; i++)
                ink.c[i] = px[i];
        } else if (px[0] != 0) {
            return;
        }
    }
    if (share == 255) {
        job->device.pixel(job, x, row, &ink);
        return;
    }
    float opacity = job->opacity;
    job->opacity = opacity * static_cast<float>(share) / 255.0f;
    job->device.pixel(job, x, row, &ink);
    job->opacity = opacity;
}

} // namespace

bool ripTileLocate(const RipRenderer* job, const RipTile* tile, int64_t x, int64_t row, int64_t* c, int64_t* r)
{
    if (tile->skewed) {
        if (tile->w <= 0 || tile->h <= 0)
            return false;
        // The pixel's centre (device pixels, y up) moved by whole steps into
        // the parallelogram the tile holds.
        double px = static_cast<double>(job->areaLeft + x) + 0.5;
        double py = static_cast<double>(job->outRows + job->areaBottom - job->bandTop - row) - 0.5;
        double dx = px - tile->ox, dy = py - tile->oy;
        double s = std::floor(tile->inv[0] * dx + tile->inv[1] * dy);
        double t = std::floor(tile->inv[2] * dx + tile->inv[3] * dy);
        px -= s * tile->v[0] + t * tile->v[2];
        py -= s * tile->v[1] + t * tile->v[3];
        double col = std::floor(px - static_cast<double>(tile->x0));
        double fromTop = std::floor(static_cast<double>(tile->y0 + tile->h) - py);
        if (!(col > -2 && col < static_cast<double>(tile->w) + 1 && fromTop > -2
                && fromTop < static_cast<double>(tile->h) + 1))
            return false;
        // Rounding can put a point on the parallelogram's edge a pixel out.
        *c = std::min<int64_t>(tile->w - 1, std::max<int64_t>(0, static_cast<int64_t>(col)));
        *r = std::min<int64_t>(tile->h - 1, std::max<int64_t>(0, static_cast<int64_t>(fromTop)));
        return true;
    }
    if (tile->xs <= 0 || tile->ys <= 0 || tile->w <= 0 || tile->h <= 0)
        return false;
    int64_t d = (job->outRows + job->areaBottom - tile->y0 - job->bandTop - row) % tile->ys;
    if (d < 0)
        d += tile->ys;
    // Counted up from the tile's origin, rows 1 to h are the cell, bottom row
    // first; the origin's own row is the step's last (the cell's top row when
    // the step is the cell's height, else the gap). Columns at or past the
    // cell's width are the gap.
    if (d == 0)
        d = tile->ys;
    if (d > tile->h)
        return false;
    int64_t cellRow = tile->h - d;
    int64_t col = (job->areaLeft + x - tile->x0) % tile->xs;
    if (col < 0)
        col += tile->xs;
    if (col >= tile->w || cellRow >= tile->h)
        return false;
    *c = col;
    *r = cellRow;
    return true;
}

int ripSetColourDevice(RipRenderer* job)
{
    RipDevice& d = job->device;
    uint8_t code = d.code;
    d.dither = 0;
    d.glyphOversample = 2.0f;
    d.rect = rectWriter;
    d.patternRect = rectWriter;
    d.patternPixel = patternPixel;
    d.patternSpan = patternSpan;
    d.runStart = nullptr;
    switch (code) {
    case RIP_DEVICE_RGB:
        d.bitsPerPixel = 24;
        d.channels = 3;
        d.pixel = pixelRGB<3, 0, 1, 2, -1>;
        d.span = spanRGB<3, 0, 1, 2, -1>;
        d.row = rowRGB<3, 0, 1, 2, -1, 0>;
        d.colour = colourRGB<3, 0, 1, 2, -1>;
        break;
    case RIP_DEVICE_SCREEN:
        d.bitsPerPixel = 32;
        d.channels = 3;
        d.pixel = pixelRGB<4, 2, 1, 0, 3>;
        d.span = spanRGB<4, 2, 1, 0, 3>;
        d.row = rowRGB<4, 2, 1, 0, 3, 255>;
        d.colour = colourRGB<4, 2, 1, 0, 3>;
        break;
    case RIP_DEVICE_RGBA:
        d.bitsPerPixel = 32;
        d.channels = 3;
        d.pixel = pixelRGB<4, 0, 1, 2, 3>;
        d.span = spanRGB<4, 0, 1, 2, 3>;
        d.row = rowRGB<4, 0, 1, 2, 3, 0>;
        d.colour = colourRGB<4, 0, 1, 2, 3>;
        break;
    case RIP_DEVICE_MONO:
        d.bitsPerPixel = 1;
        d.channels = 1;
        d.glyphOversample = 1.0f;
        d.pixel = pixelBit;
        d.span = spanBit;
        d.row = rowBits;
        d.colour = colourBit;
        d.runStart = runStartBit;
        break;
    case RIP_DEVICE_DITHER:
        d.code = RIP_DEVICE_GRAY;
        d.dither = 1;
        [[fallthrough]];
    case RIP_DEVICE_GRAY:
        d.bitsPerPixel = 8;
        d.channels = 1;
        d.pixel = pixelGray;
        d.span = spanGray;
        d.row = rowGray;
        d.colour = colourGray;
        break;
    case RIP_DEVICE_CMYK:
        d.bitsPerPixel = 32;
        d.channels = 4;
        d.pixel = pixelCMYK;
        d.span = spanCMYK;
        d.row = rowCMYK;
        d.colour = colourCMYK;
        break;
    default: return OLK_SET_ERROR(OLK_E_RANGE, "Bad colour device %d", static_cast<int>(code));
    }
    d.nestedPixel = d.pixel;
    return 0;
}

void ripFillBandWhite(RipRenderer* job)
{
    int64_t bytes = job->rowBytes * job->curBandRows;
    if (!job->bandBitmap || bytes <= 0)
        return;
    switch (job->device.code) {
    case RIP_DEVICE_SCREEN:
    case RIP_DEVICE_RGBA:
        for (int64_t i = 0; i + 3 < bytes; i += 4) {
            job->bandBitmap[i] = 255;
            job->bandBitmap[i + 1] = 255;
            job->bandBitmap[i + 2] = 255;
            job->bandBitmap[i + 3] = 0;
        }
        break;
    case RIP_DEVICE_CMYK: std::memset(job->bandBitmap, 0, static_cast<size_t>(bytes)); break;
    default: std::memset(job->bandBitmap, 255, static_cast<size_t>(bytes)); break;
    }
}

// ---- device coordinates into band coordinates --------------------------------

namespace {

inline int64_t bandRowOf(const RipRenderer* job, int64_t y)
{
    return job->outRows + job->areaBottom - y - job->bandTop;
}

inline bool insideClipBox(const RipRenderer* job, int64_t x, int64_t y)
{
    return x >= job->clipBoxI[2] && x < job->clipBoxI[3] && y > job->clipBoxI[1] && y <= job->clipBoxI[0];
}

} // namespace

void ripClippedPixel(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour)
{
    if (job->bandLocalCoords) {
        job->curPixel(job, x, y, colour);
        return;
    }
    if (!insideClipBox(job, x, y))
        return;
    int64_t col = x - job->areaLeft;
    int64_t row = bandRowOf(job, y);
    if (col < 0 || col >= job->outCols || row < 0 || row >= job->curBandRows)
        return;
    if (job->clipMap && !ripClipMapBlank(job) && !job->clipMap[row * job->clipMapWidth + col])
        return;
    job->curPixel(job, col, row, colour);
}

void ripClippedSpan(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour)
{
    if (job->bandLocalCoords) {
        job->curSpan(job, x, y, count, colour);
        return;
    }
    if (count <= 0 || y <= job->clipBoxI[1] || y > job->clipBoxI[0])
        return;
    int64_t x0 = x < job->clipBoxI[2] ? job->clipBoxI[2] : x;
    int64_t x1 = x + count > job->clipBoxI[3] ? job->clipBoxI[3] : x + count;
    int64_t row = bandRowOf(job, y);
    if (x1 <= x0 || row < 0 || row >= job->curBandRows)
        return;
    int64_t c0 = x0 - job->areaLeft, c1 = x1 - job->areaLeft;
    if (c0 < 0)
        c0 = 0;
    if (c1 > job->outCols)
        c1 = job->outCols;
    if (c1 <= c0)
        return;
    if (!job->clipActive || !job->clipMap || ripClipMapBlank(job)) {
        job->curSpan(job, c0, row, c1 - c0, colour);
        return;
    }
    // Split into the runs the clip map lets through.
    const uint8_t* map = job->clipMap + row * job->clipMapWidth;
    int64_t c = c0;
    while (c < c1) {
        while (c < c1 && !map[c])
            c++;
        int64_t start = c;
        while (c < c1 && map[c])
            c++;
        if (c > start)
            job->curSpan(job, start, row, c - start, colour);
    }
}

void ripFillRect(RipRenderer* job, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const RipColour* colour)
{
    if (job->bandLocalCoords) {
        job->curSpan2(job, x0, x1, y0, y1, colour);
        return;
    }
    // Columns x0 to below x1; device rows above y0 up to y1.
    if (x0 < job->clipBoxI[2])
        x0 = job->clipBoxI[2];
    if (x1 > job->clipBoxI[3])
        x1 = job->clipBoxI[3];
    if (y0 < job->clipBoxI[1])
        y0 = job->clipBoxI[1];
    if (y1 > job->clipBoxI[0])
        y1 = job->clipBoxI[0];
    if (x1 <= x0 || y1 <= y0)
        return;
    int64_t c0 = x0 - job->areaLeft, c1 = x1 - job->areaLeft;
    if (c0 < 0)
        c0 = 0;
    if (c1 > job->outCols)
        c1 = job->outCols;
    int64_t r0 = bandRowOf(job, y1), r1 = bandRowOf(job, y0 + 1);
    if (r0 < 0)
        r0 = 0;
    if (r1 >= job->curBandRows)
        r1 = job->curBandRows - 1;
    if (c1 <= c0 || r1 < r0)
        return;
    job->curSpan2(job, c0, c1, r0, r1, colour);
}

void ripWriteRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y)
{
    int64_t row = y;
    if (!job->bandLocalCoords) {
        row = bandRowOf(job, y);
        if (row < 0 || row >= job->curBandRows || x < 0 || x >= job->outCols)
            return;
    }
    job->device.row(job, data, count, x, row);
}

// ---- coverage writers (device coordinates) -------------------------------------

void ripCoverSpan(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour*)
{
    int64_t row = bandRowOf(job, y);
    if (!job->coverMap || row < 0 || row >= job->curBandRows || count <= 0)
        return;
    int64_t c0 = x - job->areaLeft, c1 = c0 + count;
    if (c0 < 0)
        c0 = 0;
    if (c1 > job->outCols)
        c1 = job->outCols;
    if (c1 > c0)
        std::memset(job->coverMap + row * job->clipMapWidth + c0, 255, static_cast<size_t>(c1 - c0));
}

void ripCoverPixel(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour)
{
    ripCoverSpan(job, x, y, 1, colour);
}

void ripCoverRect(RipRenderer* job, int64_t x0, int64_t x1, int64_t y0, int64_t y1, const RipColour* colour)
{
    // Device rows above y0 up to y1, cut to the band.
    int64_t top = job->outRows + job->areaBottom - job->bandTop;
    int64_t bottom = top - job->curBandRows;
    if (y1 > top)
        y1 = top;
    if (y0 < bottom)
        y0 = bottom;
    for (int64_t y = y0 + 1; y <= y1; y++)
        ripCoverSpan(job, x0, y, x1 - x0, colour);
}

// ---- memory-piece writers (memory renders and pattern cells) ------------------

namespace {

// Opaque colours are stored truncated; translucent ones blended and rounded
// half away from zero (all values are positive).
inline uint8_t pieceValue(float source, uint8_t backdrop, float a, bool solid)
{
    float v = solid ? source : (1 - a) * backdrop + a * source;
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(solid ? v : v + 0.5f);
}

// Rows of the head piece that hold whole rows of `bytes` a pixel.
inline int64_t pieceRows(const RipMemTarget* t, int bytes)
{
    return t->rowPixels > 0 ? t->bytes / (t->rowPixels * bytes) : 0;
}

// Cuts a run of the head piece to its row; the first pixel's byte offset, or
// -1 when nothing is left.
inline int64_t pieceRun(const RipRenderer* job, int64_t* x, int64_t y, int64_t* count, int bytes)
{
    const RipMemTarget* t = job->memTarget;
    if (!t || !t->data || y < 0 || y >= pieceRows(t, bytes) || *count <= 0)
        return -1;
    if (*x < 0) {
        *count += *x;
        *x = 0;
    }
    if (*x + *count > t->rowPixels)
        *count = t->rowPixels - *x;
    if (*count <= 0)
        return -1;
    return (y * t->rowPixels + *x) * bytes;
}

inline void pieceCover(const RipRenderer* job, int64_t x, int64_t y, int64_t count)
{
    const RipMemTarget* t = job->memTarget;
    if (!t->cover)
        return;
    uint8_t* cover = t->cover + y * t->rowPixels + x;
    if (opaque(job)) {
        std::memset(cover, 255, static_cast<size_t>(count));
        return;
    }
    // A translucent write (the side pixels of a thin line among them)
    // covers each pixel in part; writes add up as layers do.
    float a = job->opacity < 0 ? 0 : job->opacity > 1 ? 1 : job->opacity;
    for (int64_t i = 0; i < count; i++)
        cover[i] = store(255.0f - (255.0f - cover[i]) * (1 - a));
}

// Fourth: -1 none, 0 the colour's fourth value (screen device spans and
// converter), 1 always 255, 2 left as it is.
template <int Bytes, int FourthSpan, int FourthPixel>
void pieceRGBRun(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour, bool span)
{
    int64_t off = pieceRun(job, &x, y, &count, Bytes);
    if (off < 0)
        return;
    bool solid = opaque(job);
    float a = job->opacity;
    int fourth = span ? FourthSpan : FourthPixel;
    uint8_t* p = job->memTarget->data + off;
    for (int64_t i = 0; i < count; i++, p += Bytes) {
        for (int k = 0; k < 3; k++)
            p[k] = pieceValue(comp(colour, k), p[k], a, solid);
        if (Bytes == 4 && fourth == 0)
            p[3] = colour->count > 3 ? pieceValue(colour->c[3], p[3], 1, true) : 255;
        else if (Bytes == 4 && fourth == 1)
            p[3] = 255;
    }
    pieceCover(job, x, y, count);
}

template <int Bytes, int FourthSpan, int FourthPixel>
void piecePixelRGB(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour)
{
    pieceRGBRun<Bytes, FourthSpan, FourthPixel>(job, x, y, 1, colour, false);
}

template <int Bytes, int FourthSpan, int FourthPixel>
void pieceSpanRGB(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour)
{
    pieceRGBRun<Bytes, FourthSpan, FourthPixel>(job, x, y, count, colour, true);
}

// Gray and CMYK: every component of the piece from the colour.
template <int Bytes>
void pieceSpanPlain(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour)
{
    int64_t off = pieceRun(job, &x, y, &count, Bytes);
    if (off < 0)
        return;
    bool solid = opaque(job);
    uint8_t* p = job->memTarget->data + off;
    for (int64_t i = 0; i < count; i++, p += Bytes)
        for (int k = 0; k < Bytes; k++)
            p[k] = pieceValue(comp(colour, k), p[k], job->opacity, solid);
    pieceCover(job, x, y, count);
}

template <int Bytes>
void piecePixelPlain(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour)
{
    pieceSpanPlain<Bytes>(job, x, y, 1, colour);
}

// A run in piece bytes: every pixel stored (blended when translucent).
template <int Bytes>
void pieceRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y)
{
    int64_t first = x;
    int64_t off = pieceRun(job, &x, y, &count, Bytes);
    if (off < 0)
        return;
    data += (x - first) * Bytes;
    uint8_t* p = job->memTarget->data + off;
    if (opaque(job))
        std::memcpy(p, data, static_cast<size_t>(count * Bytes));
    else
        for (int64_t i = 0; i < count * Bytes; i++)
            p[i] = pieceValue(data[i], p[i], job->opacity, false);
    pieceCover(job, x, y, count);
}

// 1-bit pieces: rows of (rowPixels + 7) / 8 bytes, a set bit above 127.
inline uint8_t* pieceBitByte(const RipRenderer* job, int64_t x, int64_t y)
{
    const RipMemTarget* t = job->memTarget;
    if (!t || !t->data || x < 0 || y < 0 || x >= t->rowPixels)
        return nullptr;
    int64_t rowBytes = (t->rowPixels + 7) / 8;
    if (y >= t->bytes / rowBytes)
        return nullptr;
    return t->data + y * rowBytes + x / 8;
}

void piecePixelBit(RipRenderer* job, int64_t x, int64_t y, const RipColour* colour)
{
    uint8_t* p = pieceBitByte(job, x, y);
    if (!p)
        return;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    if (comp(colour, 0) > 127)
        *p |= bit;
    else
        *p &= static_cast<uint8_t>(~bit);
    pieceCover(job, x, y, 1);
}

void pieceSpanBit(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour* colour)
{
    for (int64_t i = 0; i < count; i++)
        piecePixelBit(job, x + i, y, colour);
}

void pieceRowBit(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y)
{
    RipColour c {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};
    for (int64_t i = 0; i < count; i++) {
        c.c[0] = (data[i / 8] & (0x80 >> (i % 8))) ? 255.0f : 0.0f;
        piecePixelBit(job, x + i, y, &c);
    }
}

// Converters of the pieces: R, G, B in that order on every RGB device.
template <int Bytes, int Fourth>
uint8_t* pieceColourRGB(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    for (int k = 0; k < 3; k++)
        out[k] = store(comp(colour, k));
    if (Bytes == 4)
        out[3] = Fourth == 0 && colour->count > 3 ? store(colour->c[3]) : 255;
    return out + Bytes;
}

// The gray converter of pattern cells truncates.
uint8_t* pieceColourGray(RipRenderer*, uint8_t* out, const RipColour* colour)
{
    float v = comp(colour, 0);
    *out = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
    return out + 1;
}

} // namespace

void ripSetMemoryWriters(RipRenderer* job)
{
    RipDevice& d = job->device;
    d.rect = rectWriter;
    if (d.bitsPerPixel == 1) {
        d.pixel = piecePixelBit;
        d.span = pieceSpanBit;
        d.row = pieceRowBit;
        d.colour = colourBit;
        d.runStart = runStartBit;
    } else {
        switch (d.code) {
        case RIP_DEVICE_RGB:
            d.pixel = piecePixelRGB<3, -1, -1>;
            d.span = pieceSpanRGB<3, -1, -1>;
            d.row = pieceRow<3>;
            d.colour = pieceColourRGB<3, -1>;
            break;
        case RIP_DEVICE_SCREEN:
            d.pixel = piecePixelRGB<4, 0, 2>;
            d.span = pieceSpanRGB<4, 0, 2>;
            d.row = pieceRow<4>;
            d.colour = pieceColourRGB<4, 0>;
            break;
        case RIP_DEVICE_RGBA:
            d.pixel = piecePixelRGB<4, 1, 1>;
            d.span = pieceSpanRGB<4, 1, 1>;
            d.row = pieceRow<4>;
            d.colour = pieceColourRGB<4, 1>;
            break;
        case RIP_DEVICE_CMYK:
            d.pixel = piecePixelPlain<4>;
            d.span = pieceSpanPlain<4>;
            d.row = pieceRow<4>;
            d.colour = colourCMYK;
            break;
        default:
            d.pixel = piecePixelPlain<1>;
            d.span = pieceSpanPlain<1>;
            d.row = pieceRow<1>;
            d.colour = pieceColourGray;
            break;
        }
    }
    d.nestedPixel = d.pixel;
    ripResetWriters(job);
}

// ---- glyph char-map writers --------------------------------------------------------

namespace {

inline uint8_t* charMapAt(const RipRenderer* job, int64_t x, int64_t y)
{
    const RipCharMap* m = job->charMap;
    if (!m || !m->data || x < 0 || y < 0 || x >= m->width || y >= m->height)
        return nullptr;
    return m->data + y * m->width + x;
}

void charMapSpan(RipRenderer* job, int64_t x, int64_t y, int64_t count, const RipColour*)
{
    const RipCharMap* m = job->charMap;
    if (!m || count <= 0)
        return;
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > m->width)
        count = m->width - x;
    if (uint8_t* p = count > 0 ? charMapAt(job, x, y) : nullptr)
        std::memset(p, 0, static_cast<size_t>(count));
}

void charMapPixel(RipRenderer* job, int64_t x, int64_t y, const RipColour*)
{
    // A pixel the filler covers only in part keeps how much it covers.
    uint8_t* p = charMapAt(job, x, y);
    if (!p)
        return;
    float a = job->opacity < 0 ? 0 : job->opacity > 1 ? 1 : job->opacity;
    int v = 255 - static_cast<int>(a * 255 + 0.5f);
    if (v < *p)
        *p = static_cast<uint8_t>(v);
}

void charMapRect(RipRenderer* job, int64_t x0, int64_t x1, int64_t r0, int64_t r1, const RipColour* colour)
{
    if (!job->charMap)
        return;
    if (r0 < 0)
        r0 = 0;
    if (r1 >= job->charMap->height)
        r1 = job->charMap->height - 1;
    for (int64_t r = r0; r <= r1; r++)
        charMapSpan(job, x0, r, x1 - x0 <= 1 ? 1 : x1 - x0, colour);
}

} // namespace

void ripCharMapRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t y)
{
    const RipCharMap* m = job->charMap;
    if (!m || !data || count <= 0 || x >= m->width)
        return;
    if (x < 0) {
        data -= x;
        count += x;
        x = 0;
    }
    if (x + count > m->width)
        count = m->width - x;
    if (uint8_t* p = count > 0 ? charMapAt(job, x, y) : nullptr)
        std::memcpy(p, data, static_cast<size_t>(count));
}

void ripSetCharMapWriters(RipRenderer* job)
{
    job->curPixel = charMapPixel;
    job->curSpan = charMapSpan;
    job->curSpan2 = charMapRect;
}

// ---- mask writers (alpha device) -------------------------------------------------

namespace {

void maskSpan(RipRenderer* job, int64_t x, int64_t row, int64_t count, const RipColour*)
{
    if (x < 0) {
        count += x;
        x = 0;
    }
    if (x + count > job->outCols)
        count = job->outCols - x;
    if (count <= 0 || pixelOffset(job, x, row, 1) < 0)
        return;
    std::memset(job->bandBitmap + pixelOffset(job, x, row, 1), job->maskAlpha, static_cast<size_t>(count));
}

void maskPixel(RipRenderer* job, int64_t x, int64_t row, const RipColour* colour)
{
    maskSpan(job, x, row, 1, colour);
}

void maskRow(RipRenderer* job, const uint8_t* data, int64_t count, int64_t x, int64_t row)
{
    if (cutRow(job, x, row, &count))
        std::memcpy(job->bandBitmap + row * job->rowBytes + x, data, static_cast<size_t>(count));
}

uint8_t* maskColour(RipRenderer* job, uint8_t* out, const RipColour*)
{
    *out = job->maskAlpha;
    return out + 1;
}

} // namespace

void ripSetMaskDevice(RipRenderer* job)
{
    RipDevice& d = job->device;
    d.code = RIP_DEVICE_ALPHA;
    d.bitsPerPixel = 8;
    d.channels = 1;
    d.dither = 0;
    d.glyphOversample = 2.0f;
    d.pixel = maskPixel;
    d.nestedPixel = maskPixel;
    d.span = maskSpan;
    d.rect = rectWriter;
    d.row = maskRow;
    d.colour = maskColour;
    d.runStart = nullptr;
    ripResetWriters(job);
}
