// The image stream factory and the accessors shared by every format.
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"

#include <cstdlib>
#include <cstring>

OLKImageStream* olkImageStreamAlloc(const char* tag, uint8_t format, const char* path)
{
    size_t length = path ? std::strlen(path) : 0;
    // The test is >= so that the terminator fits as well. It runs before the allocation, so this
    // failure has nothing to free.
    if (length >= sizeof(((OLKImageStream*)nullptr)->path)) {
        OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Image file name too long: %s", path);
        return nullptr;
    }
    // The zeroed block gives the null file, codec and hooks that later tests rely on, such as the
    // one in olkImageStreamClose.
    auto* stream = static_cast<OLKImageStream*>(olkcalloc(sizeof(OLKImageStream), tag));
    if (!stream)
        return nullptr;
    stream->format = format;
    if (path)
        std::memcpy(stream->path, path, length + 1);
    return stream;
}

FILE* olkImageOpenOutput(OLKImageStream* stream)
{
    // tempPath is filled here and must stay untouched until olkImageFinishOutput hands it to
    // olkFcloseReplace.
    stream->file = olkFopenReplace(stream->path, stream->tempPath, sizeof stream->tempPath);
    return stream->file;
}

int olkImageFinishOutput(OLKImageStream* stream, int commit)
{
    if (!stream->file)
        return 0;
    FILE* file = stream->file;
    // Clearing the pointer makes a second call return 0 at the top.
    stream->file = nullptr;
    // Output is committed only when the caller asks for it and no earlier step set failed.
    int rc = olkFcloseReplace(file, stream->tempPath, commit && !stream->failed);
    stream->tempPath[0] = 0;
    return rc;
}

OLKImageStream* olkImageStreamCreate(int format, const char* path)
{
    switch (format & 0xFF & 0x35) {
    case OLK_IMAGE_JPEG: return olkJPEGStreamCreate(path);
    case OLK_IMAGE_TIFF: return olkTIFFStreamCreate(path);
    case OLK_IMAGE_PNG: return olkPNGStreamCreate(path);
    case OLK_IMAGE_BMP: return olkBMPStreamCreate(path);
    default: break;
    }
    OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown output format");
    return nullptr;
}

void olkImageStreamClose(OLKImageStream* stream)
{
    if (stream && stream->close)
        stream->close(stream);
}

void olkImageStreamSetInvertBilevel(OLKImageStream* stream)
{
    if (stream)
        stream->invertBilevel = 1;
}

void olkImageStreamSetQuality(OLKImageStream* stream, int quality)
{
    // Values are clamped to 0 to 100: 150 is stored as 100, -5 as 0.
    if (stream)
        stream->quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

int olkImageCheckSize(int64_t width, int64_t height, int components, int bits)
{
    if (width > 0 && height > 0 && components > 0 && bits > 0 && width <= OLK_IMAGE_MAX_BYTES
        && height <= OLK_IMAGE_MAX_BYTES && components <= 64 && bits <= 64) {
        // Each factor is below 2^31 and components x bits below 2^12: no overflow.
        uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(components * bits);
        uint64_t rowBytes = (rowBits + 7) / 8;
        // The row is tested alone before it is multiplied by the height, which bounds the 64-bit
        // product. 100 x 50 pixels of 3 components at 8 bits give 300 bytes a row and 15000 in
        // all.
        if (rowBytes <= static_cast<uint64_t>(OLK_IMAGE_MAX_BYTES)
            && rowBytes * static_cast<uint64_t>(height) <= static_cast<uint64_t>(OLK_IMAGE_MAX_BYTES))
            return 0;
    }
    return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image");
}

uint32_t olkImagePixelsPerMetre(int dpi)
{
    if (dpi <= 0)
        return 0;
    // Adding 0.5 makes the cast round to nearest: 72 gives 2834.
    return static_cast<uint32_t>(dpi * 39.361111111111114 + 0.5);
}
