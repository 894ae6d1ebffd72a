// The one module that calls the ImageMagick wand library. The library is
// loaded on first use, so that no start of the program pays for it; images go
// in and out as memory blobs with an explicit format, so that the library
// never reads a file name (no coder prefix, no "|command", no globbing).
#pragma once
#include <cstdint>
#include <string>

// Image formats the module reads and writes.
enum OLKMagickFormat {
    OLK_MAGICK_PNG,
    OLK_MAGICK_TIFF,
    OLK_MAGICK_JPEG,
    OLK_MAGICK_BMP,
};

// 1 when the library is loaded (it is loaded by the first call).
int olkMagickAvailable();

// Halves the image file at path with the Lanczos filter (integer halves of
// each side, at least 1) and writes it back over the same path in the same
// format, replacing the file only when the whole result was written, with its
// resolution halved too. colourKind (1 bitmap, 2 dithered, 3 gray, 4 RGB, 5
// CMYK; 0 leaves it to the library) keeps the file's kind of pixels: the
// library would otherwise write a gray file for an RGB page that happens to
// hold only gray. quality applies to JPEG (0 keeps the library's default). The size read back before
// halving comes out through width and height. 0 on success; 26 when the
// library cannot be loaded; otherwise -1 with the library's or the file's
// complaint in *why.
int olkMagickHalveFile(const char* path, OLKMagickFormat format, int colourKind, int quality, int64_t* width,
    int64_t* height, std::string* why);
