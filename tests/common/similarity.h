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

// Pixels of a that agree with b's neighbourhood, over the common area.
inline int64_t agreeing(const RgbImage& a, const RgbImage& b, int w, int h)
{
    int64_t n = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* p = a.at(x, y);
            bool ok = true;
            for (int c = 0; c < 3 && ok; c++) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
                        int v = b.at(xx, yy)[c];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                ok = p[c] >= lo - 16 && p[c] <= hi + 16;
            }
            n += ok ? 1 : 0;
        }
    }
    return n;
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
