// Converting a read image into an image file of another format: the colour
// format the output stream takes for the read samples, and the rows turned
// into that format.
#include "global/image/olkimage.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bytes of one row of read samples.
size_t sampleRowBytes(const OLKImageStream* in)
{
    // Samples are packed without gaps and the row is rounded up to whole bytes: 10 one-bit gray
    // pixels take (10 + 7) / 8 = 2 bytes. The casts to size_t keep the product out of int
    // arithmetic.
    return (static_cast<size_t>(in->width) * static_cast<size_t>(in->components) * static_cast<size_t>(in->bits) + 7)
        / 8;
}

// Gray samples read with 0 as black, except in a min-is-white TIFF.
bool grayInverted(const OLKImageStream* in)
{
    return in->format == OLK_IMAGE_TIFF && in->photometric == 0;
}

// The read samples, through a raw data file; 0 or the error.
int readSamples(OLKImageStream* in, std::vector<uint8_t>& data)
{
    char path[PATH_MAX];
    if (olkTempFileName(path, sizeof path) != 0)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    // olkImageWriteDataToFile delivers samples only into a file, so they pass through a temporary
    // one, which is removed on success and on failure alike.
    int rc = olkImageWriteDataToFile(in, path);
    if (rc == 0) {
        FILE* f = olkFopen(path, "rb");
        data.resize(sampleRowBytes(in) * static_cast<size_t>(in->height));
        if (!f || std::fread(data.data(), 1, data.size(), f) != data.size())
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read the decoded samples back");
        if (f)
            std::fclose(f);
    }
    olkUnlink(path);
    return rc;
}

} // namespace

int olkImageWriteDataToFile(OLKImageStream* stream, const char* path)
{
    if (!stream)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No image");
    switch (stream->format) {
    case OLK_IMAGE_JPEG: return olkJPEGWriteDataToFile(stream, path);
    case OLK_IMAGE_PNG: return olkPNGWriteDataToFile(stream, path);
    case OLK_IMAGE_TIFF: return olkTIFFWriteDataToFile(stream, path);
    default: return olkBMPWriteDataToFile(stream, path);
    }
}

int olkImageOutputColour(const OLKImageStream* in, int format)
{
    int components = in ? in->components : 0, bits = in ? in->bits : 0;
    // The -1 for other formats passes the model test below, which therefore restricts TIFF input
    // only.
    int photometric = in && in->format == OLK_IMAGE_TIFF ? in->photometric : -1;
    // Palettes, Lab and the other TIFF colour models have no stream format.
    bool model = photometric <= 6 && photometric != 3 && photometric != 4;
    bool samples = (components == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
        || ((components == 3 || components == 4) && bits == 8);
    // A null image has 0 components and so leaves here, before in->alpha is read below.
    if (!model || !samples) {
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return 0;
    }
    // Alpha is carried only into PNG. An 8-bit gray image with alpha then becomes RGBX, its gray
    // value repeated three times by olkImageConvertRow.
    bool alpha = in->alpha && format == OLK_IMAGE_PNG;
    // For JPEG a 1-bit image falls through to gray and is expanded to one byte a pixel.
    if (components == 1 && bits == 1 && format != OLK_IMAGE_JPEG)
        return OLK_COLOUR_BILEVEL;
    if (components == 1)
        return alpha ? OLK_COLOUR_RGBX : OLK_COLOUR_GRAY;
    if (components == 4)
        return format == OLK_IMAGE_JPEG || format == OLK_IMAGE_TIFF ? OLK_COLOUR_CMYK : OLK_COLOUR_RGB;
    return alpha ? OLK_COLOUR_RGBX : OLK_COLOUR_RGB;
}

// colour must be what olkImageOutputColour returned for this image, because the branches cover
// just those pairings of components and colour. out needs room for up to four bytes a pixel.
void olkImageConvertRow(const OLKImageStream* in, int colour, const uint8_t* samples, const uint8_t* alpha, uint8_t* out)
{
    int width = in->width, components = in->components, bits = in->bits;
    bool invert = grayInverted(in);
    if (colour == OLK_COLOUR_BILEVEL) {
        for (size_t k = 0; k < (static_cast<size_t>(width) + 7) / 8; ++k)
            out[k] = invert ? static_cast<uint8_t>(~samples[k]) : samples[k];
    } else if (components == 1) {
        int max = (1 << bits) - 1;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. With 2-bit samples, pixel 1 gets shift
            // 8 - 2 - 2 = 4; a value of 2 out of max 3 becomes 2 * 255 / 3 = 170.
            int shift = 8 - bits - (x * bits) % 8;
            int v = (samples[x * bits / 8] >> shift) & max;
            auto g = static_cast<uint8_t>(v * 255 / max);
            if (invert)
                g = static_cast<uint8_t>(255 - g);
            if (colour == OLK_COLOUR_RGBX) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = g;
                out[4 * x + 3] = alpha ? alpha[x] : 255;
            } else {
                out[x] = g;
            }
        }
    } else if (components == 4 && colour == OLK_COLOUR_RGB) {
        convertCMYKtoRGB(out, samples, static_cast<size_t>(width) * 4);
    } else if (components == 3 && colour == OLK_COLOUR_RGBX) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(&out[4 * x], samples + 3 * x, 3);
            out[4 * x + 3] = alpha ? alpha[x] : 255;
        }
    } else {
        // RGB to RGB and CMYK to CMYK keep their layout, so the row is copied whole.
        std::memcpy(out, samples, sampleRowBytes(in));
    }
}

int olkImageConvert(OLKImageStream* in, int format, const char* path)
{
    if (!in || !path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No image to convert");
    int colour = olkImageOutputColour(in, format);
    if (!colour)
        return olkGetError();
    std::vector<uint8_t> data;
    if (int rc = readSamples(in, data))
        return rc;
    OLKImageStream* out = olkImageStreamCreate(format, path);
    if (!out)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (colour == OLK_COLOUR_BILEVEL && format == OLK_IMAGE_TIFF)
        olkImageStreamSetInvertBilevel(out); // TIFF bilevel output is min-is-white
    int width = in->width, height = in->height;
    float dpi = in->xResolution;
    // A resolution that is missing, NaN or huge becomes 0, and beginImage then gets 72. The upper
    // bound keeps the rounded value within int; 0.3 also rounds to 0.
    int resolution = dpi > 0 && dpi < 1e6f ? static_cast<int>(std::lround(dpi)) : 0;
    // Room for the widest row: four bytes a pixel.
    std::vector<uint8_t> row(4 * static_cast<size_t>(width) + 4);
    size_t inRow = sampleRowBytes(in);
    int rc = out->beginImage(out, width, height, resolution ? resolution : 72, nullptr, nullptr, colour);
    for (int y = 0; rc == 0 && y < height; ++y) {
        // BMP streams take the bottom row first.
        int source = format == OLK_IMAGE_BMP ? height - 1 - y : y;
        const uint8_t* a = in->alpha ? in->alpha + static_cast<size_t>(source) * static_cast<size_t>(width) : nullptr;
        olkImageConvertRow(in, colour, data.data() + static_cast<size_t>(source) * inRow, a, row.data());
        // The row buffer is refilled each time because writeRow may change it: the BMP writer
        // swaps red and blue in place.
        rc = out->writeRow(out, row.data());
    }
    if (rc) {
        // The stream is closed on failure too, since closing is what releases it; for BMP, the
        // failed flag then keeps the output from being committed.
        olkImageStreamClose(out);
        return olkErrorOr(rc);
    }
    // Finishing the file records an error when it fails (and leaves no file).
    olkClearError();
    olkImageStreamClose(out);
    return olkGetError();
}
