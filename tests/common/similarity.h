// The similarity of two rendered pages: S(A, B) on their common top-left
// area. A pixel of one agrees when each 8-bit RGB channel lies within
// [min - 16, max + 16] of that channel over the other's 3x3 neighbourhood at
// that place (edges repeated); S is the share of pixels that agree, counted
// from A to B and from B to A. It tolerates anti-aliasing and one-pixel edges.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarntest {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // RGB, rows top first
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM (P6, maxval 255) file; false when it is not one.
inline bool readPpm(const std::string& path, RgbImage* image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic;
    auto skip = [&in]() {
        for (;;) {
            int c = in.peek();
            if (c == '#') {
                std::string line;
                std::getline(in, line);
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                in.get();
            } else {
                return;
            }
        }
    };
    skip();
    in >> image->width;
    skip();
    in >> image->height;
    skip();
    in >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || image->width <= 0 || image->height <= 0)
        return false;
    image->pixels.resize(static_cast<size_t>(image->width) * image->height * 3);
    in.read(reinterpret_cast<char*>(image->pixels.data()), static_cast<std::streamsize>(image->pixels.size()));
    return static_cast<size_t>(in.gcount()) == image->pixels.size();
}

// Pixels of a that agree with b's neighbourhood, over the common area. The
// neighbourhood's minimum and maximum are taken row-wise, then column-wise.
inline int64_t agreeing(const RgbImage& a, const RgbImage& b, int w, int h)
{
    size_t n = static_cast<size_t>(w) * h * 3;
    std::vector<uint8_t> rowMin(n), rowMax(n), lo(n), hi(n);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* l = b.at(x > 0 ? x - 1 : 0, y);
            const uint8_t* c = b.at(x, y);
            const uint8_t* r = b.at(x + 1 < w ? x + 1 : w - 1, y);
            size_t i = (static_cast<size_t>(y) * w + x) * 3;
            for (int k = 0; k < 3; k++) {
                rowMin[i + k] = std::min({l[k], c[k], r[k]});
                rowMax[i + k] = std::max({l[k], c[k], r[k]});
            }
        }
    }
    size_t stride = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; y++) {
        size_t up = static_cast<size_t>(y > 0 ? y - 1 : 0) * stride, mid = static_cast<size_t>(y) * stride,
               down = static_cast<size_t>(y + 1 < h ? y + 1 : h - 1) * stride;
        for (size_t i = 0; i < stride; i++) {
            lo[mid + i] = std::min({rowMin[up + i], rowMin[mid + i], rowMin[down + i]});
            hi[mid + i] = std::max({rowMax[up + i], rowMax[mid + i], rowMax[down + i]});
        }
    }
    int64_t agree = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* p = a.at(x, y);
            size_t i = (static_cast<size_t>(y) * w + x) * 3;
            bool ok = true;
            for (int k = 0; k < 3; k++)
                ok = ok && p[k] + 16 >= lo[i + k] && p[k] <= hi[i + k] + 16;
            agree += ok ? 1 : 0;
        }
    }
    return agree;
}

inline double similarity(const RgbImage& a, const RgbImage& b)
{
    int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    if (w <= 0 || h <= 0)
        return 0;
    double total = 2.0 * w * h;
    return static_cast<double>(agreeing(a, b, w, h) + agreeing(b, a, w, h)) / total;
}

} // namespace quarntest
