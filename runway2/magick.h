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

// Compression set on an image before it is written.
enum OLKMagickCompression {
    OLK_MAGICK_ZIP,
    OLK_MAGICK_JPEG_CODING,
    OLK_MAGICK_JPEG2000,
    OLK_MAGICK_FAX,
    OLK_MAGICK_GROUP4,
};

// One image file worked on in steps: opened (read in the format given, its
// samples limited to 8 bits), cropped, resampled, turned grey, written. Each
// step returns 0, or -1 with the library's complaint kept for
// olkMagickTakeComplaint. olkMagickOpen gives NULL with the reason in *why
// (and 26 recorded when the library cannot be loaded).
struct OLKMagickImage;
OLKMagickImage* olkMagickOpen(const char* path, OLKMagickFormat format, std::string* why);
void olkMagickClose(OLKMagickImage* image);
int64_t olkMagickWidth(OLKMagickImage* image);
int64_t olkMagickHeight(OLKMagickImage* image);
// Keeps width x height samples from (x, y), rows counted from the top.
int olkMagickCrop(OLKMagickImage* image, int64_t width, int64_t height, int64_t x, int64_t y);
// Resamples to dpi both ways from the file's resolution (Lanczos filter).
int olkMagickResample(OLKMagickImage* image, double dpi);
// Quantises into grey without dithering, 8 bits, gray colour space.
int olkMagickToGrey(OLKMagickImage* image);
// Writes the image to path in the format with the compression (quality, when
// above 0, for JPEG coding); the file is replaced only when written whole.
int olkMagickWrite(
    OLKMagickImage* image, const char* path, OLKMagickFormat format, OLKMagickCompression compression, int quality);
// The last step's complaint (the library's text), handed over once.
std::string olkMagickTakeComplaint(OLKMagickImage* image);
