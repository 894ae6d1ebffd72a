// TIFF files through libtiff: the TIFF image stream, the TIFF reader and the
// palette converter.
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/image/olktiffapi.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Most libtiff errors reach this code only through the handler, which notes them here. One value
// per thread keeps files handled on different threads from seeing each other's errors.
thread_local int t_tiffErrorCode = 0;

void olkTIFFErrorHandler(const char* module, const char* format, va_list args)
{
    (void)module;
    // Compares the unformatted message, so the text has to match libtiff's own wording letter for
    // letter. Without a match the error is reported as a general export error.
    if (format && std::strcmp(format, "Maximum TIFF file size exceeded") == 0) {
        t_tiffErrorCode = OLK_SET_ERROR(OLK_E_TIFF_TOO_LARGE,
            "TIFF file size has exceeded the maximum size of 4GB\nPlease select a lower resolution, or if "
            "you're exporting a multi-page TIFF, export fewer pages.");
        return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    // The finished text goes in as an argument to "%s", so a percent sign in it, from a file name
    // for instance, is not taken for a conversion. Text beyond 1023 characters is cut.
    t_tiffErrorCode = OLK_SET_ERROR_RAW(OLK_E_TIFF_EXPORT, "%s", text);
}

void olkTIFFWarningHandler(const char*, const char*, va_list) { }

int tiffBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat);
int tiffWriteRow(OLKImageStream* stream, uint8_t* row);
void tiffEndImage(OLKImageStream*) { }
void tiffClose(OLKImageStream* stream);
void tiffReadClose(OLKImageStream* stream)
{
    olkTIFFStreamFree(stream);
}

// The error of a failed libtiff call: what the handler recorded, else the fallback.
int tiffFailure(int fallback, const char* what)
{
    // Holds only if the caller reset the code before its libtiff call, as tiffBegin and
    // tiffWriteRow do; otherwise an error from an earlier call would be returned.
    if (t_tiffErrorCode)
        return t_tiffErrorCode;
    return OLK_SET_ERROR(fallback, "%s", what);
}

} // namespace

void olkTIFFInstallHandlers()
{
    // libtiff keeps these handlers for the whole process, not per file. The entry points that open
    // or create a TIFF install them again, so it does not matter which runs first.
    TIFFSetErrorHandler(olkTIFFErrorHandler);
    TIFFSetWarningHandler(olkTIFFWarningHandler);
}

TIFF* olkTIFFOpenRead(const char* path)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    // Puts a ceiling on any single allocation libtiff makes for this file, so sizes stated in its
    // tags cannot ask for more. The options can be freed right after opening, as libtiff takes
    // over their values.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(OLK_TIFF_ALLOC_MAX));
    TIFF* tif = TIFFOpenExt(path, "r", options);
    TIFFOpenOptionsFree(options);
    return tif;
}

void olkTIFFResetErrorCode()
{
    t_tiffErrorCode = 0;
}

int olkTIFFErrorCode()
{
    return t_tiffErrorCode;
}

// ---- The TIFF image stream --------------------------------------------------------------

OLKImageStream* olkTIFFStreamCreate(const char* path)
{
    olkTIFFInstallHandlers();
    OLKImageStream* stream = olkImageStreamAlloc("Tiff stream", OLK_IMAGE_TIFF, path);
    if (!stream) {
        if (olkGetError() == OLK_E_OUT_OF_MEMORY)
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for tiff stream");
        return nullptr;
    }
    stream->beginImage = tiffBegin;
    stream->writeRow = tiffWriteRow;
    stream->endImage = tiffEndImage;
    stream->close = tiffClose;
    return stream;
}

namespace {

// Called once per page. The first call opens the file; each later one writes out the directory of
// the page before and then sets the tags of the new page. The tags must all be in place before the
// first row, because libtiff fixes the layout when it starts writing data.
int tiffBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat)
{
    olkTIFFResetErrorCode();
    if (stream->failed)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create tiff stream");
    if (!stream->tiff) {
        // The file is written under a temporary name; libtiff gets its own
        // descriptor of it, which TIFFClose closes. It reads back what it
        // wrote when it links further directories, so the descriptor is
        // opened for reading and writing.
        if (!olkImageOpenOutput(stream)) {
            stream->failed = 1;
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create tiff stream");
        }
        int fd = ::open(stream->tempPath, O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            stream->tiff = TIFFFdOpen(fd, stream->path, "w");
        if (!stream->tiff) {
            // TIFFFdOpen leaves the descriptor open when it fails, so it is closed here. When it
            // succeeds, TIFFClose does that.
            if (fd >= 0)
                ::close(fd);
            stream->failed = 1;
            olkImageFinishOutput(stream, 0);
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create tiff stream");
        }
    } else if (stream->tiffImages > 0 && !TIFFWriteDirectory(stream->tiff)) {
        stream->failed = 1;
        return tiffFailure(OLK_E_WRITE_FAILED, "Cannot write the TIFF directory");
    }
    // The default case of the switch below relies on this check: it takes what is left in the
    // range as four samples of RGB.
    if (colourFormat < OLK_COLOUR_BILEVEL || colourFormat > OLK_COLOUR_RGBX) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Invalid colour format specified");
    }
    uint16_t bits = 8, samples, photometric;
    switch (colourFormat) {
    case OLK_COLOUR_BILEVEL:
    // Here a 0 bit means white and a 1 bit black. Rows with the opposite sense need invertBilevel,
    // which tiffWriteRow applies.
    case OLK_COLOUR_BILEVEL2: bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE; break;
    case OLK_COLOUR_GRAY: samples = 1, photometric = PHOTOMETRIC_MINISBLACK; break;
    case OLK_COLOUR_RGB: samples = 3, photometric = PHOTOMETRIC_RGB; break;
    case OLK_COLOUR_CMYK: samples = 4, photometric = PHOTOMETRIC_SEPARATED; break;
    default: samples = 4, photometric = PHOTOMETRIC_RGB; break;
    }
    if (olkImageCheckSize(width, height, samples, bits) != 0) {
        stream->failed = 1;
        return OLK_E_INVALID_IMAGE;
    }
    TIFF* tif = stream->tiff;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (colourFormat == OLK_COLOUR_CMYK)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    // libtiff reads this variable argument as a double. No resolution unit is written, and the
    // TIFF default is the inch.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(static_cast<float>(resolution)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(static_cast<float>(resolution)));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_PACKBITS);
    // Works from the bytes in a row and may ask the codec, so the width, sample and compression
    // tags have to be set first. The limit below keeps a strip within the image: with a default of
    // 8 rows and a height of 5, the strip gets 5.
    uint32_t rowsPerStrip = TIFFDefaultStripSize(tif, 0);
    if (rowsPerStrip > static_cast<uint32_t>(height))
        rowsPerStrip = static_cast<uint32_t>(height);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const char* first = comment ? comment : "";
    const char* second = copyright ? copyright : "";
    // Room for both texts, the blank between them and the terminator: "ab" and "cd" need 2 + 1 + 2
    // + 1 = 6 bytes.
    size_t length = std::strlen(first) + 1 + std::strlen(second) + 1;
    auto* description = static_cast<char*>(olkmalloc(length, "Image info fields"));
    if (!description) {
        stream->failed = 1;
        return OLK_E_OUT_OF_MEMORY;
    }
    std::snprintf(description, length, "%s %s", first, second);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description);
    // libtiff has made its own copy of the string.
    std::free(description);
    // Counted only once all the tags are set. A count above 0 tells the next call that there is a
    // directory to write and tiffWriteRow that rows may come.
    ++stream->tiffImages;
    stream->tiffRow = 0;
    stream->width = width;
    stream->height = height;
    // Bits per pixel, such as 24 for RGB. A stream from olkTIFFFileDecompress keeps the bits of
    // one sample in this field instead.
    stream->bits = bits * samples;
    stream->components = samples;
    stream->photometric = photometric;
    stream->rows = 0;
    return 0;
}

int tiffWriteRow(OLKImageStream* stream, uint8_t* row)
{
    olkTIFFResetErrorCode();
    if (!stream->tiff || stream->tiffImages == 0 || !row) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The TIFF stream has no image under way");
    }
    // Flips the bits in the caller's own buffer, including the padding in the last byte: a row of
    // 10 pixels takes (10 + 7) / 8 = 2 bytes. The caller gets the row back inverted and has to
    // fill it again before the next call.
    if (stream->invertBilevel && stream->bits == 1) {
        size_t bytes = (static_cast<size_t>(stream->width) + 7) / 8;
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
    }
    if (TIFFWriteScanline(stream->tiff, row, stream->tiffRow, 0) < 0) {
        stream->failed = 1;
        return tiffFailure(OLK_E_WRITE_FAILED, "Cannot write a TIFF row");
    }
    // Moves on only after a successful write, so it stays the index of the next row of this page;
    // tiffBegin sets it back to 0.
    ++stream->tiffRow;
    ++stream->rows;
    return 0;
}

void tiffClose(OLKImageStream* stream)
{
    if (stream->tiff) {
        // TIFFClose returns nothing, so an error while it writes the last directory shows only in
        // the recorded code. Resetting before and looking after ties the code to this call.
        olkTIFFResetErrorCode();
        TIFFClose(stream->tiff); // writes the last directory
        stream->tiff = nullptr;
        if (olkTIFFErrorCode())
            stream->failed = 1;
    }
    // Has to come after TIFFClose, which is still writing to the temporary file through its own
    // descriptor.
    olkImageFinishOutput(stream, 1);
    std::free(stream->iccProfile);
    std::free(stream);
}

// ---- reading ----

uint16_t tiffSamplesPerPixel(TIFF* tif)
{
    // TIFF takes a missing tag to mean one sample, and the defaulted call returns that.
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return samples;
}

// Moves the colour samples of every pixel forward so the buffer holds colour
// only, and copies the last sample of each pixel into a new alpha plane.
uint8_t* stripAlphaFileFromTiffBuffer(uint8_t* buffer, size_t pixels, int samples)
{
    auto* alpha = static_cast<uint8_t*>(olkmalloc(pixels ? pixels : 1, "stripAlphaFileFromTiffBuffer"));
    if (!alpha)
        return nullptr;
    size_t colours = static_cast<size_t>(samples - 1);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = buffer + i * static_cast<size_t>(samples);
        // Source and target can overlap, hence memmove. With four samples, pixel 1 moves from
        // bytes 4-6 to 3-5 and its alpha is taken from byte 7. Going forward works because a
        // target never reaches samples that are still to be read.
        std::memmove(buffer + i * colours, in, colours);
        alpha[i] = in[colours];
    }
    return alpha;
}

// Reads the whole image, top row first, into rows of rowBytes bytes.
int tiffReadImage(OLKImageStream* stream, uint8_t* image, size_t rowBytes)
{
    TIFF* tif = stream->tiff;
    uint32_t width = static_cast<uint32_t>(stream->width);
    uint32_t height = static_cast<uint32_t>(stream->height);
    // Read from the file rather than from components, which leaves out the alpha sample; the
    // decoded data still contains it.
    uint16_t samples = tiffSamplesPerPixel(tif);
    uint16_t bits = static_cast<uint16_t>(stream->bits);
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    // Separate planes are woven together one byte per sample, which works for 8-bit samples only.
    if (separate && bits != 8) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
    }

    if (TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        tmsize_t tileSize = TIFFTileSize(tif);
        if (tileWidth == 0 || tileLength == 0 || tileSize <= 0
            || (!separate && tileWidth * static_cast<uint64_t>(samples) * bits % 8 != 0)) {
            olkClearError();
            return OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        }
        // A tile larger than the whole image by more than any encoder pads
        // one is a hostile size: reading it would ask for gigabytes.
        const uint64_t kTilePadding = 64ULL << 20;
        // The allowance is 64 MiB on top of the image itself. A 100 by 100 RGB image takes 30000
        // bytes, so a tile of up to 67138864 bytes is still accepted.
        if (static_cast<uint64_t>(tileSize) > static_cast<uint64_t>(rowBytes) * height + kTilePadding) {
            olkClearError();
            return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "The tiles of TIFF file '%s' are larger than its image",
                stream->path);
        }
        auto* tile = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(tileSize), "TIFF tile"));
        if (!tile)
            return OLK_E_OUT_OF_MEMORY;
        // In a file with separate planes a tile holds one sample per pixel, and those are 8 bits
        // here, so a row has as many bytes as the tile has pixels.
        size_t tileRowBytes
            = separate ? tileWidth : (static_cast<size_t>(tileWidth) * samples * bits + 7) / 8;
        int rc = 0;
        for (uint32_t y = 0; y < height && rc == 0; y += tileLength) {
            uint32_t rows = height - y < tileLength ? height - y : tileLength;
            for (uint32_t x = 0; x < width && rc == 0; x += tileWidth) {
                // Tiles are stored at full size even at the right and bottom edges, so only the
                // part inside the image is copied. For a width of 100 and tiles of 64, the second
                // column of tiles gives 36 pixels, while rows within the tile still lie
                // tileRowBytes apart.
                uint32_t columns = width - x < tileWidth ? width - x : tileWidth;
                for (uint16_t plane = 0; plane < (separate ? samples : 1) && rc == 0; ++plane) {
                    if (TIFFReadTile(tif, tile, x, y, 0, plane) < 0) {
                        rc = OLK_SET_ERROR(
                            OLK_E_READ_FAILED, "Cannot read the tile at %u, %u of TIFF file '%s'", x, y, stream->path);
                        break;
                    }
                    for (uint32_t r = 0; r < rows; ++r) {
                        const uint8_t* in = tile + static_cast<size_t>(r) * tileRowBytes;
                        uint8_t* out = image + static_cast<size_t>(y + r) * rowBytes;
                        if (separate) {
                            // Each plane fills its own byte of every pixel, so after the last
                            // plane the row is interleaved like a contiguous one. Sample 1 of
                            // pixel 5 in an RGB image goes to byte 5 * 3 + 1 = 16.
                            for (uint32_t c = 0; c < columns; ++c)
                                out[(static_cast<size_t>(x) + c) * samples + plane] = in[c];
                        } else {
                            // In a 1-bit image 100 pixels wide with tiles of 64, the second tile
                            // starts at byte 8 and gives (36 + 7) / 8 = 5 bytes, which fills the
                            // 13 bytes of the row exactly.
                            size_t offset = static_cast<size_t>(x) * samples * bits / 8;
                            size_t count = (static_cast<size_t>(columns) * samples * bits + 7) / 8;
                            std::memcpy(out + offset, in, count);
                        }
                    }
                }
            }
        }
        std::free(tile);
        return rc;
    }

    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag gets libtiff's default, a huge number that means one strip for the
    // whole image. The limit brings that down to the height, and replacing 0 keeps the loops below
    // moving forward.
    if (rowsPerStrip == 0 || rowsPerStrip > height)
        rowsPerStrip = height;
    if (!separate) {
        // Strips are decoded straight into the image at multiples of rowBytes, so libtiff's row
        // must have exactly that length. Layouts where it differs, such as subsampled YCbCr, are
        // refused.
        if (TIFFScanlineSize64(tif) != rowBytes) {
            olkClearError();
            return OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        }
        for (uint32_t row = 0; row < height; row += rowsPerStrip) {
            uint32_t rows = height - row < rowsPerStrip ? height - row : rowsPerStrip;
            uint32_t strip = TIFFComputeStrip(tif, row, 0);
            // The last strip may be shorter: 10 rows in strips of 4 are read as 4, 4 and 2. The
            // comparison below catches both an error, reported as -1, and a strip that ends early.
            tmsize_t want = static_cast<tmsize_t>(rows * rowBytes);
            if (TIFFReadEncodedStrip(tif, strip, image + row * rowBytes, want) < want)
                return OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read strip %u of TIFF file '%s'", strip, stream->path);
        }
        return 0;
    }
    // Holds one strip of one plane, at one byte per sample.
    auto* band = static_cast<uint8_t*>(olkcallocArray(static_cast<size_t>(rowsPerStrip), width, "TIFF band"));
    if (!band)
        return OLK_E_OUT_OF_MEMORY;
    int rc = 0;
    for (uint32_t row = 0; row < height && rc == 0; row += rowsPerStrip) {
        uint32_t rows = height - row < rowsPerStrip ? height - row : rowsPerStrip;
        for (uint16_t plane = 0; plane < samples; ++plane) {
            // With separate planes, all strips of one plane are numbered before those of the next.
            // For 10 rows in strips of 4 there are 3 per plane, so row 4 of plane 1 is strip 1 + 3
            // = 4.
            uint32_t strip = TIFFComputeStrip(tif, row, plane);
            tmsize_t want = static_cast<tmsize_t>(static_cast<size_t>(rows) * width);
            if (TIFFReadEncodedStrip(tif, strip, band, want) < want) {
                rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read strip %u of TIFF file '%s'", strip, stream->path);
                break;
            }
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* out = image + static_cast<size_t>(row + r) * rowBytes;
                const uint8_t* in = band + static_cast<size_t>(r) * width;
                for (uint32_t c = 0; c < width; ++c)
                    out[static_cast<size_t>(c) * samples + plane] = in[c];
            }
        }
    }
    std::free(band);
    return rc;
}

} // namespace

OLKImageStream* olkTIFFFileDecompress(const char* path, char** temporaryPath)
{
    // Set to null first, so the caller can test it after any outcome. A path appears there only
    // for a palette image that was converted and opened; the caller then has to delete that file
    // and free the string.
    if (temporaryPath)
        *temporaryPath = nullptr;
    if (!path)
        return nullptr;
    olkTIFFInstallHandlers();
    TIFF* tif = olkTIFFOpenRead(path);
    if (!tif)
        return nullptr;
    // Neither start value is a finding: 0xFFFF stands for a missing photometric tag and matches
    // none of the kinds tested here.
    uint16_t bits = 1, photometric = 0xFFFF;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits >= 9) {
        TIFFClose(tif);
        olkClearError();
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return nullptr;
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The handle is no longer needed, because the converter opens the file again by its path.
        TIFFClose(tif);
        auto* temp = static_cast<char*>(olkcalloc(PATH_MAX, "olkTIFFFileDecompress"));
        if (!temp || olkTempFileName(temp, PATH_MAX) != 0) {
            std::free(temp);
            return nullptr;
        }
        OLKImageStream* result = nullptr;
        if (olkTIFFPaletteToRGB(path, temp) == 0) {
            char* nested = nullptr;
            // The converter marks its output as RGB or YCbCr, never as palette, so the nested call
            // does not convert again and leaves nested null.
            result = olkTIFFFileDecompress(temp, &nested);
            std::free(nested);
        }
        if (!result || !temporaryPath) {
            // Without a place for the name the file goes now; the open handle
            // keeps its data readable.
            olkUnlink(temp);
            std::free(temp);
            return result;
        }
        *temporaryPath = temp;
        return result;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    uint16_t samples = tiffSamplesPerPixel(tif);
    if (olkImageCheckSize(width, height, samples, bits) != 0) {
        TIFFClose(tif);
        return nullptr;
    }
    OLKImageStream* stream
        = olkImageStreamAlloc("TIFF decode imagestream", OLK_IMAGE_TIFF, std::strlen(path) < PATH_MAX ? path : "");
    if (!stream) {
        TIFFClose(tif);
        return nullptr;
    }
    stream->tiff = tif;
    stream->width = static_cast<int32_t>(width);
    stream->height = static_cast<int32_t>(height);
    stream->bits = bits;
    stream->photometric = photometric;
    stream->components = samples;
    stream->close = tiffReadClose;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Brings the resolution to pixels per inch: 100 per centimetre become 254. Values that are
    // missing, not above 0, not a number, or 1e7 and more end up as 0.
    float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    stream->xResolution = xres > 0 && xres < 1e7f ? xres * scale : 0;
    stream->yResolution = yres > 0 && yres < 1e7f ? yres * scale : 0;
    uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength) {
        // libtiff owns the data behind icc and drops it when the file is closed, so the stream
        // keeps a copy. If there is no memory for it, the stream goes on without a profile.
        stream->iccProfile = static_cast<uint8_t*>(olkmalloc(iccLength, "TIFF stream ICC profile"));
        if (stream->iccProfile) {
            std::memcpy(stream->iccProfile, icc, iccLength);
            stream->iccLength = iccLength;
        }
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // decoded as RGB
    // Asked only now because the answer depends on the format, tiff, bits and photometric fields
    // set above.
    if (olkTIFFHasAlpha(stream)) {
        stream->components = samples - 1;
        stream->hasAlpha = 1;
    }
    return stream;
}

// Writes the bare samples, top row first and without a header. For an image with alpha, the file
// gets the colours alone and the alpha plane stays in the stream.
int olkTIFFWriteDataToFile(OLKImageStream* stream, const char* path)
{
    if (!stream || !stream->tiff)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "TIFFStream structure not allocated");
    olkTIFFResetErrorCode();
    uint16_t samples = tiffSamplesPerPixel(stream->tiff);
    size_t width = static_cast<size_t>(stream->width);
    size_t height = static_cast<size_t>(stream->height);
    size_t rowBytes = (width * samples * static_cast<size_t>(stream->bits) + 7) / 8;
    // Checked when the stream was made: within OLK_IMAGE_MAX_BYTES.
    auto* image = static_cast<uint8_t*>(olkcallocArray(rowBytes, height, "olkTIFFWriteDataToFile"));
    if (!image)
        return OLK_E_OUT_OF_MEMORY;
    int rc = tiffReadImage(stream, image, rowBytes);
    size_t outBytes = rowBytes * height;
    if (rc == 0 && stream->hasAlpha) {
        uint8_t* alpha = stripAlphaFileFromTiffBuffer(image, width * height, samples);
        if (!alpha)
            rc = OLK_E_OUT_OF_MEMORY;
        // Drops the plane of an earlier call, so calling again does not leak it. If stripping
        // failed, the field becomes null rather than keeping the old pointer.
        std::free(stream->alpha);
        stream->alpha = alpha;
        // Counts the colour bytes that are left at the front of the buffer. For 100 by 50 pixels
        // of RGBA, 20000 bytes were read, 15000 are written and 5000 are in the alpha plane.
        outBytes = width * height * static_cast<size_t>(stream->components);
    }
    if (rc == 0) {
        char tempPath[OLK_IMAGE_TEMP_PATH];
        FILE* out = olkFopenReplace(path, tempPath, sizeof tempPath);
        if (!out) {
            rc = olkGetError();
        } else {
            if (std::fwrite(image, 1, outBytes, out) != outBytes)
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
            // The last argument says whether the write succeeded, and the file is closed in either
            // case. A failed write keeps its own error rather than the one from closing.
            int closeRc = olkFcloseReplace(out, tempPath, rc == 0);
            if (rc == 0)
                rc = closeRc;
        }
    }
    std::free(image);
    return rc;
}

// The pointer returned still belongs to the stream and ends with it, so the caller must not free
// it. Without a stream or a profile, it is null and the length 0.
const uint8_t* olkTIFFGetICCProfile(OLKImageStream* stream, uint32_t* length)
{
    if (length)
        *length = stream ? stream->iccLength : 0;
    return stream ? stream->iccProfile : nullptr;
}

int olkTIFFIsSimple8Bit(OLKImageStream* stream)
{
    if (!stream || stream->format != OLK_IMAGE_TIFF || stream->bits != 8)
        return 0;
    int p = stream->photometric;
    // Images with white as 0, palette images and YCbCr are left out, since their sample values
    // need converting before use.
    return p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_RGB || p == PHOTOMETRIC_SEPARATED;
}

int olkTIFFHasAlpha(OLKImageStream* stream)
{
    if (!stream || stream->format != OLK_IMAGE_TIFF || stream->bits != 8 || !stream->tiff)
        return 0;
    uint16_t samples = tiffSamplesPerPixel(stream->tiff);
    int p = stream->photometric;
    // Alpha is inferred from one sample more than the colour model needs: 2 for grey, 4 for RGB, 5
    // for CMYK. tiffReadImage keeps that sample last in each pixel, where
    // stripAlphaFileFromTiffBuffer looks for it.
    return (samples == 2 && p == PHOTOMETRIC_MINISBLACK) || (samples == 4 && p == PHOTOMETRIC_RGB)
        || (samples == 5 && p == PHOTOMETRIC_SEPARATED);
}

// For streams opened for reading. It ends the alpha plane and the profile as well, so pointers
// taken from the stream are no longer valid after it.
void olkTIFFStreamFree(OLKImageStream* stream)
{
    if (!stream)
        return;
    std::free(stream->alpha);
    if (stream->tiff)
        TIFFClose(stream->tiff);
    std::free(stream->iccProfile);
    std::free(stream);
}

// ---- The palette converter ---------------------------------------------------------------

namespace {

// TIFFGetField and TIFFSetField take untyped variable arguments, so the kind has to tell
// olkTIFFCopyTag what to pass. A kind narrower than the tag would let libtiff write past the
// variable.
enum TagKind { kShort1, kShort2, kLong1, kFloat1, kFloatArray, kAscii };

struct TagCopy {
    uint32_t tag;
    TagKind kind;
};

// The tags carried over from a palette TIFF to its RGB copy, in the form
// libtiff hands them over.
const TagCopy kPaletteTags[] = {
    {TIFFTAG_IMAGEWIDTH, kLong1},
    {TIFFTAG_IMAGELENGTH, kLong1},
    {TIFFTAG_BITSPERSAMPLE, kShort1},
    {TIFFTAG_COMPRESSION, kShort1},
    {TIFFTAG_FILLORDER, kShort1},
    {TIFFTAG_ROWSPERSTRIP, kLong1},
    {TIFFTAG_GROUP3OPTIONS, kLong1},
    {TIFFTAG_SUBFILETYPE, kLong1},
    {TIFFTAG_THRESHHOLDING, kShort1},
    {TIFFTAG_DOCUMENTNAME, kAscii},
    {TIFFTAG_IMAGEDESCRIPTION, kAscii},
    {TIFFTAG_MAKE, kAscii},
    {TIFFTAG_MODEL, kAscii},
    {TIFFTAG_ORIENTATION, kShort1},
    {TIFFTAG_MINSAMPLEVALUE, kShort1},
    {TIFFTAG_MAXSAMPLEVALUE, kShort1},
    {TIFFTAG_XRESOLUTION, kFloat1},
    {TIFFTAG_YRESOLUTION, kFloat1},
    {TIFFTAG_PAGENAME, kAscii},
    {TIFFTAG_XPOSITION, kFloat1},
    {TIFFTAG_YPOSITION, kFloat1},
    {TIFFTAG_GROUP4OPTIONS, kLong1},
    {TIFFTAG_RESOLUTIONUNIT, kShort1},
    {TIFFTAG_PAGENUMBER, kShort2},
    {TIFFTAG_SOFTWARE, kAscii},
    {TIFFTAG_DATETIME, kAscii},
    {TIFFTAG_ARTIST, kAscii},
    {TIFFTAG_HOSTCOMPUTER, kAscii},
    {TIFFTAG_WHITEPOINT, kFloatArray},
    {TIFFTAG_PRIMARYCHROMATICITIES, kFloatArray},
    {TIFFTAG_HALFTONEHINTS, kShort2},
    {TIFFTAG_BADFAXLINES, kLong1},
    {TIFFTAG_CLEANFAXDATA, kShort1},
    {TIFFTAG_CONSECUTIVEBADFAXLINES, kLong1},
    {TIFFTAG_INKSET, kShort1},
    {TIFFTAG_INKNAMES, kAscii},
    {TIFFTAG_DOTRANGE, kShort2},
    {TIFFTAG_TARGETPRINTER, kAscii},
    {TIFFTAG_SAMPLEFORMAT, kShort1},
    {TIFFTAG_YCBCRCOEFFICIENTS, kFloatArray},
    {TIFFTAG_YCBCRSUBSAMPLING, kShort2},
    {TIFFTAG_YCBCRPOSITIONING, kShort1},
    {TIFFTAG_REFERENCEBLACKWHITE, kFloatArray},
};

// Copies one tag when the input has it.
void olkTIFFCopyTag(TIFF* in, TIFF* out, uint32_t tag, TagKind kind)
{
    switch (kind) {
    case kShort1: {
        uint16_t v = 0;
        if (TIFFGetField(in, tag, &v))
            TIFFSetField(out, tag, v);
        break;
    }
    case kShort2: {
        uint16_t a = 0, b = 0;
        if (TIFFGetField(in, tag, &a, &b))
            TIFFSetField(out, tag, a, b);
        break;
    }
    case kLong1: {
        uint32_t v = 0;
        if (TIFFGetField(in, tag, &v))
            TIFFSetField(out, tag, v);
        break;
    }
    case kFloat1: {
        float v = 0;
        // Asymmetric on purpose of the interface: libtiff stores a float through the pointer when
        // reading but takes a double when setting.
        if (TIFFGetField(in, tag, &v))
            TIFFSetField(out, tag, static_cast<double>(v));
        break;
    }
    case kFloatArray: {
        // libtiff hands out a pointer to its own array here, which stays valid while the input is
        // open. Setting the tag copies the values, so nothing is freed.
        float* v = nullptr;
        if (TIFFGetField(in, tag, &v) && v)
            TIFFSetField(out, tag, v);
        break;
    }
    case kAscii: {
        char* v = nullptr;
        if (TIFFGetField(in, tag, &v) && v)
            TIFFSetField(out, tag, v);
        break;
    }
    }
}

void olkTIFFCopyTags(TIFF* in, TIFF* out)
{
    // The order of the table matters: compression comes before the Group 3 and Group 4 options,
    // which libtiff knows only once the matching codec is chosen.
    for (const TagCopy& t : kPaletteTags)
        olkTIFFCopyTag(in, out, t.tag, t.kind);
}

// 1 when the map holds 16-bit values (any entry of 256 or more).
int olkTIFFCheckColourMap(int count, const uint16_t* r, const uint16_t* g, const uint16_t* b)
{
    for (int i = 0; i < count; ++i)
        if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256)
            return 1;
    return 0;
}

} // namespace

// Returns 0 on success, -1 when the input, its size or memory is the trouble, and -2 when the
// output cannot be opened or written. After a failure a partial output file may remain, which the
// caller has to delete, as olkTIFFFileDecompress does.
int olkTIFFPaletteToRGB(const char* inPath, const char* outPath)
{
    olkTIFFInstallHandlers();
    TIFF* in = olkTIFFOpenRead(inPath);
    if (!in)
        return -1;
    uint16_t photometric = 0, bits = 0;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
    if (photometric != PHOTOMETRIC_PALETTE || bits != 8
        || !TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        TIFFClose(in);
        return -1;
    }
    TIFF* out = TIFFOpen(outPath, "w");
    if (!out) {
        TIFFClose(in);
        return -2;
    }
    // Copied first, so the compression and strip size set below replace the values from the input.
    // Photometric, samples per pixel and planar layout are not in the table, because the RGB copy
    // needs its own.
    olkTIFFCopyTags(in, out);

    OLKGlobal* g = olkGlobalGet();
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // The value 0xFFFF in the global settings means that the compression of the input is kept.
    if (g && g->tiffCompression != 0xFFFF)
        compression = g->tiffCompression;
    // Has to come before the JPEG and predictor tags, which belong to the codec and are unknown to
    // libtiff until it is selected.
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
        int mode = g ? g->tiffJpegColourMode : JPEGCOLORMODE_RGB;
        // In the RGB colour mode libtiff takes RGB rows and turns them into YCbCr itself, so the
        // file has to be labelled YCbCr although the rows written below are RGB.
        TIFFSetField(
            out, TIFFTAG_PHOTOMETRIC, mode == JPEGCOLORMODE_RGB ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
        TIFFSetField(out, TIFFTAG_JPEGQUALITY, g ? g->tiffJpegQuality : 85);
        TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, mode);
    } else {
        if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) && g
            && g->tiffPredictor)
            TIFFSetField(out, TIFFTAG_PREDICTOR, g->tiffPredictor);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The new strip size depends on the row length, so it follows the tags for samples and
    // compression; the value copied from the input was meant for rows a third as long.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, static_cast<uint32_t>(-1)));

    // An 8-bit image has a map of 256 entries.
    uint8_t map[256][3];
    bool wide = olkTIFFCheckColourMap(256, red, green, blue) != 0;
    if (!wide)
        std::fputs("Warning, assuming 8-bit colormap.\n", stderr);
    for (int i = 0; i < 256; ++i) {
        // Scales 16-bit entries to 8 bits: 65535 becomes 255, and 32768 becomes 32768 * 255 /
        // 65535 = 127 after rounding down. When no entry reaches 256, the values are taken to be
        // 8-bit already and kept.
        map[i][0] = static_cast<uint8_t>(wide ? red[i] * 255 / 65535 : red[i]);
        map[i][1] = static_cast<uint8_t>(wide ? green[i] * 255 / 65535 : green[i]);
        map[i][2] = static_cast<uint8_t>(wide ? blue[i] * 255 / 65535 : blue[i]);
    }

    uint32_t width = 0, height = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    int result = 0;
    tmsize_t scanline = TIFFScanlineSize(in);
    // Requires at least one byte per pixel in a row, so that inRow[x] stays inside the buffer for
    // every x below the width.
    auto* inRow = scanline > 0 && static_cast<uint64_t>(scanline) >= width
        ? static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(scanline), "olkTIFFPaletteToRGB"))
        : nullptr;
    auto* outRow = inRow
        ? static_cast<uint8_t*>(olkcallocArray(static_cast<size_t>(width) + 1, 3, "olkTIFFPaletteToRGB"))
        : nullptr;
    // One test covers a bad row size, failed allocations and an unacceptable image size. The loop
    // is then skipped, and the shared end frees the buffers and closes both files.
    if (!inRow || !outRow || olkImageCheckSize(width, height, 3, 8) != 0)
        result = -1;
    // Every row must convert: a copy that stopped early would be taken for the picture.
    for (uint32_t row = 0; result == 0 && row < height; ++row) {
        if (TIFFReadScanline(in, inRow, row, 0) < 0) {
            OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read row %u of TIFF file '%s'", row, inPath);
            result = -1;
            break;
        }
        // Each byte of the input row is an index from 0 to 255 and map has 256 entries, so any
        // value finds its colour. Pixel 2 is written to bytes 6 to 8.
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(outRow + 3 * static_cast<size_t>(x), map[inRow[x]], 3);
        if (TIFFWriteScanline(out, outRow, row, 0) < 0) {
            OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write row %u of TIFF file '%s'", row, outPath);
            result = -2;
            break;
        }
    }
    std::free(inRow);
    std::free(outRow);
    TIFFClose(in);
    TIFFClose(out);
    return result;
}
