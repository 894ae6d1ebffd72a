// The picture feed's scalers: area averages of 8-bit and 1-bit samples, the
// nearest sample for palette indexes and for samples of 2, 4 and 16 bits.
#include "subsample.h"

#include "global/core/diag.h"

#include <cstring>
#include <vector>

namespace {

int64_t clampTo(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Rows y0 .. y1 - 1 and columns x0 .. x1 - 1 of the source averaged into
// output row n: 8-bit samples, every component.
int box8(IPPicFeed* f, int64_t n, uint8_t* row)
{
    double sy = f->stepY;
    double sx = f->stepX;
    // The window is centred on n * stepY, then moved inside the picture. With a step of 4, output
    // row 0 averages source rows 0 to 3, row 1 rows 2 to 5 and row 2 rows 6 to 9, so neighbours
    // can share rows.
    int64_t y0 = clampTo(static_cast<int64_t>(static_cast<int64_t>(n * sy) - sy / 2 + 0.5), 0, f->sourceHeight - 1);
    // At least one row, also when enlarging: with a step of 0.25 the end would fall back on y0,
    // and the empty window would make the divisor below zero.
    int64_t y1 = clampTo(static_cast<int64_t>(y0 + sy + 0.5), y0 + 1, f->sourceHeight);
    int nc = f->components;
    std::vector<uint64_t> sums(static_cast<size_t>(f->outWidth * nc), 0);
    std::vector<int64_t> x0s(static_cast<size_t>(f->outWidth)), x1s(static_cast<size_t>(f->outWidth));
    for (int64_t e = 0; e < f->outWidth; e++) {
        int64_t x0 = clampTo(static_cast<int64_t>(static_cast<int64_t>(e * sx) - sx / 2 + 0.5), 0, f->sourceWidth - 1);
        int64_t x1 = clampTo(static_cast<int64_t>(static_cast<float>(x0 + sx) + 0.5), x0 + 1, f->sourceWidth);
        x0s[static_cast<size_t>(e)] = x0;
        x1s[static_cast<size_t>(e)] = x1;
    }
    // The output row is written after this loop, so a line that fails leaves it untouched. Each
    // line is used up before the next is asked for, because a later read may replace it in the
    // ring.
    for (int64_t y = y0; y < y1; y++) {
        const uint8_t* line = imageFeedLine(f, y);
        if (!line)
            return olkErrorOr(OLK_E_READ_FAILED);
        for (int64_t e = 0; e < f->outWidth; e++) {
            uint64_t* s = &sums[static_cast<size_t>(e * nc)];
            for (int64_t x = x0s[static_cast<size_t>(e)]; x < x1s[static_cast<size_t>(e)]; x++)
                for (int c = 0; c < nc; c++)
                    s[c] += line[x * nc + c];
        }
    }
    for (int64_t e = 0; e < f->outWidth; e++) {
        // The division drops the fraction: 16 samples adding up to 1000 give 62.
        uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1s[static_cast<size_t>(e)] - x0s[static_cast<size_t>(e)]));
        for (int c = 0; c < nc; c++)
            row[e * nc + c] = static_cast<uint8_t>(sums[static_cast<size_t>(e * nc + c)] / count);
    }
    return 0;
}

// The window of box8 on single bits, except that n * stepY keeps its fraction: with a step of 1.5,
// output row 1 starts at source row 1 here and at row 0 in box8.
int box1(IPPicFeed* f, int64_t n, uint8_t* row)
{
    double sy = f->stepY;
    double sx = f->stepX;
    int64_t y0 = clampTo(static_cast<int64_t>(n * sy - sy / 2 + 0.5), 0, f->sourceHeight - 1);
    int64_t y1 = clampTo(static_cast<int64_t>(y0 + sy + 0.5), y0 + 1, f->sourceHeight);
    std::vector<uint32_t> sums(static_cast<size_t>(f->outWidth), 0);
    std::vector<int64_t> x0s(static_cast<size_t>(f->outWidth)), x1s(static_cast<size_t>(f->outWidth));
    for (int64_t e = 0; e < f->outWidth; e++) {
        int64_t x0 = clampTo(static_cast<int64_t>(e * sx - sx / 2 + 0.5), 0, f->sourceWidth - 1);
        x0s[static_cast<size_t>(e)] = x0;
        x1s[static_cast<size_t>(e)] = clampTo(static_cast<int64_t>(static_cast<float>(x0 + sx) + 0.5), x0 + 1, f->sourceWidth);
    }
    for (int64_t y = y0; y < y1; y++) {
        const uint8_t* line = imageFeedLine(f, y);
        if (!line)
            return olkErrorOr(OLK_E_READ_FAILED);
        for (int64_t e = 0; e < f->outWidth; e++)
            for (int64_t x = x0s[static_cast<size_t>(e)]; x < x1s[static_cast<size_t>(e)]; x++)
                sums[static_cast<size_t>(e)] += (line[x >> 3] >> (7 - (x & 7))) & 1;
    }
    std::memset(row, 0, static_cast<size_t>(f->outRowBytes));
    for (int64_t e = 0; e < f->outWidth; e++) {
        int64_t count = (y1 - y0) * (x1s[static_cast<size_t>(e)] - x0s[static_cast<size_t>(e)]);
        // Half is not enough: of 16 samples, 8 ones give 127 and leave the bit clear, 9 give 143
        // and set it.
        if (sums[static_cast<size_t>(e)] * 255 / count >= 128)
            row[e >> 3] |= static_cast<uint8_t>(0x80 >> (e & 7));
    }
    return 0;
}

// The nearest sample: whole pixels of any depth copied bit for bit.
int nearest(IPPicFeed* f, int64_t n, uint8_t* row, bool rounded)
{
    // With a step of 1.5, output row 1 reads source row 2 when rounded and row 1 when not.
    double half = rounded ? 0.5 : 0.0;
    int64_t y = clampTo(static_cast<int64_t>(n * f->stepY + half), 0, f->sourceHeight - 1);
    const uint8_t* line = imageFeedLine(f, y);
    if (!line)
        return olkErrorOr(OLK_E_READ_FAILED);
    int64_t pixelBits = static_cast<int64_t>(f->bits) * f->components;
    std::memset(row, 0, static_cast<size_t>(f->outRowBytes));
    for (int64_t e = 0; e < f->outWidth; e++) {
        int64_t x = clampTo(static_cast<int64_t>(e * static_cast<double>(f->stepX) + half), 0, f->sourceWidth - 1);
        if (pixelBits % 8 == 0) {
            std::memcpy(row + e * pixelBits / 8, line + x * pixelBits / 8, static_cast<size_t>(pixelBits / 8));
            continue;
        }
        // Pixels that do not fill whole bytes go bit by bit: 4-bit pixel 3 is bits 12 to 15 of the
        // line, and as output pixel 1 it lands in bits 4 to 7. Ones are merged in, so the row has
        // to be cleared first.
        for (int64_t b = 0; b < pixelBits; b++) {
            int64_t from = x * pixelBits + b, to = e * pixelBits + b;
            if ((line[from >> 3] >> (7 - (from & 7))) & 1)
                row[to >> 3] |= static_cast<uint8_t>(0x80 >> (to & 7));
        }
    }
    return 0;
}

} // namespace

int subsampleRow(IPPicFeed* f, int64_t n, uint8_t* row)
{
    if (f->outWidth == f->sourceWidth && f->outHeight == f->sourceHeight) {
        const uint8_t* line = imageFeedLine(f, n);
        if (!line)
            return olkErrorOr(OLK_E_READ_FAILED);
        int64_t take = f->outRowBytes < f->sourceRowBytes ? f->outRowBytes : f->sourceRowBytes;
        std::memcpy(row, line, static_cast<size_t>(take));
        if (take < f->outRowBytes)
            std::memset(row + take, 0, static_cast<size_t>(f->outRowBytes - take));
        return 0;
    }
    if (f->bits == 8 && !f->indexed)
        return box8(f, n, row);
    // Indexes are not averaged: the mean of 2 and 10 is 6, a palette entry whose colour may have
    // nothing to do with either.
    if (f->bits == 8)
        return nearest(f, n, row, false);
    // The indexed flag is not tested here, so 1-bit indexes take this path too; the result is
    // still one of the two indexes.
    if (f->bits == 1 && f->components == 1)
        return box1(f, n, row);
    return nearest(f, n, row, true);
}
