// quarntool image-info <file>: what the image file readers make of a file, one
// value a line (format, width, height, components, bits, resolution in dots
// per inch as "<x>x<y>", "0x0" when the file gives none).
// quarntool image-convert <in> <out.{bmp,jpg,png,tif}>: reads a file with the
// readers and writes it with the image stream of the output's extension.
// quarntool tiff2pdf <in.tif> <out.pdf>: converts a TIFF file into a PDF file.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"
#include "global/image/olkimage.h"
#include "global/image/tifftopdf.h"
#include "global/text/utils.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A file read by the first reader that takes it (JPEG, PNG, TIFF, BMP, the
// order in which the image layer tries them).
struct ReadImage {
    OLKImageStream* stream = nullptr;
    FILE* file = nullptr; // kept open for the JPEG reader, which does not own it
    char* temporaryPath = nullptr; // a converted palette TIFF

    ~ReadImage()
    {
        if (stream)
            olkImageStreamClose(stream);
        if (file)
            std::fclose(file);
        if (temporaryPath) {
            olkUnlink(temporaryPath);
            std::free(temporaryPath);
        }
    }
};

const char* formatName(int format)
{
    switch (format) {
    case OLK_IMAGE_JPEG: return "jpeg";
    case OLK_IMAGE_TIFF: return "tiff";
    case OLK_IMAGE_PNG: return "png";
    case OLK_IMAGE_BMP: return "bmp";
    default: return "unknown";
    }
}

bool readImage(const char* path, ReadImage& image)
{
    FILE* file = olkFopen(path, "rb");
    if (!file)
        return false;
    image.stream = olkJPEGFileDecompress(file);
    if (image.stream) {
        image.file = file;
        return true;
    }
    std::rewind(file);
    image.stream = olkPNGFileDecompress(file, nullptr);
    if (image.stream)
        return true; // the stream owns the FILE
    std::fclose(file);
    image.stream = olkTIFFFileDecompress(path, &image.temporaryPath);
    if (image.stream)
        return true;
    file = olkFopen(path, "rb");
    if (!file)
        return false;
    image.stream = olkBMPFileDecompress(file, path);
    if (image.stream)
        return true;
    std::fclose(file);
    if (olkGetError() != OLK_E_IMAGE_COLOUR_SPACE)
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "'%s' is not a valid or supported image file", path);
    return false;
}

int writeData(OLKImageStream* stream, const char* path)
{
    switch (stream->format) {
    case OLK_IMAGE_JPEG: return olkJPEGWriteDataToFile(stream, path);
    case OLK_IMAGE_PNG: return olkPNGWriteDataToFile(stream, path);
    case OLK_IMAGE_TIFF: return olkTIFFWriteDataToFile(stream, path);
    default: return olkBMPWriteDataToFile(stream, path);
    }
}

int outputFormat(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return 0;
    std::string extension = dot + 1;
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "jpg" || extension == "jpeg")
        return OLK_IMAGE_JPEG;
    if (extension == "tif" || extension == "tiff")
        return OLK_IMAGE_TIFF;
    if (extension == "png")
        return OLK_IMAGE_PNG;
    if (extension == "bmp")
        return OLK_IMAGE_BMP;
    return 0;
}

int roundResolution(float dpi)
{
    return dpi > 0 && dpi < 1e6f ? static_cast<int>(std::lround(dpi)) : 0;
}

} // namespace

int cmdImageInfo(int argc, char** argv)
{
    static const ToolCommand self = {"image-info", "<file>", cmdImageInfo};
    if (argc != 2)
        return toolUsage(self);
    ReadImage image;
    if (!readImage(argv[1], image))
        return toolLibraryError();
    OLKImageStream* s = image.stream;
    std::printf("format: %s\nwidth: %d\nheight: %d\ncomponents: %d\nbits: %d\nresolution: %dx%d\n",
        formatName(s->format), s->width, s->height, s->components, s->bits, roundResolution(s->xResolution),
        roundResolution(s->yResolution));
    return 0;
}

int cmdImageConvert(int argc, char** argv)
{
    static const ToolCommand self = {"image-convert", "<in> <out.{bmp,jpg,png,tif}>", cmdImageConvert};
    if (argc != 3)
        return toolUsage(self);
    int format = outputFormat(argv[2]);
    if (!format)
        return toolUsage(self);
    ReadImage image;
    if (!readImage(argv[1], image))
        return toolLibraryError();
    OLKImageStream* in = image.stream;
    int width = in->width, height = in->height, components = in->components, bits = in->bits;
    int photometric = in->format == OLK_IMAGE_TIFF ? in->photometric : -1;
    // Lab and other TIFF colour models have no image stream format.
    if (photometric > 6 || (photometric == 3) || (photometric == 4)) {
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return toolLibraryError();
    }
    if (!(components == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
        && !((components == 3 || components == 4) && bits == 8)) {
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return toolLibraryError();
    }

    // The samples, as the readers deliver them.
    char dataPath[PATH_MAX];
    if (olkTempFileName(dataPath, sizeof dataPath) != 0)
        return toolLibraryError();
    int rc = writeData(in, dataPath);
    std::vector<uint8_t> data;
    if (rc == 0) {
        FILE* f = olkFopen(dataPath, "rb");
        size_t rowBytes = (static_cast<size_t>(width) * components * bits + 7) / 8;
        data.resize(rowBytes * static_cast<size_t>(height));
        if (!f || std::fread(data.data(), 1, data.size(), f) != data.size())
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read the decoded samples back");
        if (f)
            std::fclose(f);
    }
    olkUnlink(dataPath);
    if (rc)
        return toolLibraryError();

    // Rows of the stream's colour format. Gray data is read with 0 as black,
    // except in a min-is-white TIFF, which is turned round here.
    bool invertGray = photometric == 0;
    int colour;
    size_t pixelBytes;
    const uint8_t* alpha = in->alpha;
    if (components == 1 && bits == 1 && format != OLK_IMAGE_JPEG) {
        colour = OLK_COLOUR_BILEVEL;
        pixelBytes = 0;
    } else if (components == 1) {
        colour = alpha && format == OLK_IMAGE_PNG ? OLK_COLOUR_RGBX : OLK_COLOUR_GRAY;
        pixelBytes = colour == OLK_COLOUR_RGBX ? 4 : 1;
    } else if (components == 4) {
        colour = format == OLK_IMAGE_JPEG || format == OLK_IMAGE_TIFF ? OLK_COLOUR_CMYK : OLK_COLOUR_RGB;
        pixelBytes = colour == OLK_COLOUR_CMYK ? 4 : 3;
    } else {
        colour = alpha && format == OLK_IMAGE_PNG ? OLK_COLOUR_RGBX : OLK_COLOUR_RGB;
        pixelBytes = colour == OLK_COLOUR_RGBX ? 4 : 3;
    }
    size_t inRow = (static_cast<size_t>(width) * components * bits + 7) / 8;
    size_t outRow
        = pixelBytes ? pixelBytes * static_cast<size_t>(width) : (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> row(outRow + 4);

    OLKImageStream* out = olkImageStreamCreate(format, argv[2]);
    if (!out)
        return toolLibraryError();
    if (colour == OLK_COLOUR_BILEVEL && format == OLK_IMAGE_TIFF)
        olkImageStreamSetInvertBilevel(out); // TIFF bilevel output is min-is-white
    int dpi = roundResolution(in->xResolution);
    rc = out->beginImage(out, width, height, dpi ? dpi : 72, nullptr, nullptr, colour);
    for (int y = 0; rc == 0 && y < height; ++y) {
        // BMP streams take the bottom row first.
        int source = format == OLK_IMAGE_BMP ? height - 1 - y : y;
        const uint8_t* src = data.data() + static_cast<size_t>(source) * inRow;
        const uint8_t* a = alpha ? alpha + static_cast<size_t>(source) * width : nullptr;
        if (colour == OLK_COLOUR_BILEVEL) {
            for (size_t k = 0; k < outRow; ++k)
                row[k] = invertGray ? static_cast<uint8_t>(~src[k]) : src[k];
        } else if (components == 1) {
            int max = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                int shift = 8 - bits - (x * bits) % 8;
                int v = (src[x * bits / 8] >> shift) & max;
                auto g = static_cast<uint8_t>(v * 255 / max);
                if (invertGray)
                    g = static_cast<uint8_t>(255 - g);
                if (pixelBytes == 4) {
                    row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = g;
                    row[4 * x + 3] = a[x];
                } else {
                    row[x] = g;
                }
            }
        } else if (components == 4 && pixelBytes == 3) {
            convertCMYKtoRGB(row.data(), src, static_cast<size_t>(width) * 4);
        } else if (pixelBytes == 4 && components == 3) {
            for (int x = 0; x < width; ++x) {
                std::memcpy(&row[4 * x], src + 3 * x, 3);
                row[4 * x + 3] = a[x];
            }
        } else {
            std::memcpy(row.data(), src, outRow);
        }
        rc = out->writeRow(out, row.data());
    }
    if (rc) {
        olkImageStreamClose(out);
        return toolLibraryError();
    }
    // Finishing the file records an error when it fails (and leaves no file).
    olkClearError();
    olkImageStreamClose(out);
    if (olkGetError())
        return toolLibraryError();
    return 0;
}

int cmdTiff2Pdf(int argc, char** argv)
{
    static const ToolCommand self = {"tiff2pdf", "<in.tif> <out.pdf>", cmdTiff2Pdf};
    if (argc != 3)
        return toolUsage(self);
    if (tiffToPDF(argv[1], argv[2]) != 0)
        return toolLibraryError();
    return 0;
}
