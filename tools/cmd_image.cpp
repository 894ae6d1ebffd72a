// quarntool image-info <file>: what the image file readers make of a file, one
// value a line (format, width, height, components, bits, resolution in dots
// per inch as "<x>x<y>", "0x0" when the file gives none).
// quarntool image-convert <in> <out.{bmp,jpg,png,tif}>: reads a file with the
// readers and writes it with the image stream of the output's extension.
// quarntool tiff2pdf <in.tif> <out.pdf>: converts a TIFF file into a PDF file.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "global/image/tifftopdf.h"
#include "global/text/utils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    if (olkImageConvert(image.stream, format, argv[2]) != 0)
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
