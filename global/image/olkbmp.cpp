// BMP files: the writer record, the BMP image stream and the BMP reader.
//
// Headers are written and read field by field in little-endian order, never
// as a dump of a structure.
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// 14 bytes of file header plus 40 of info header; the palette, if there is one, follows directly.
const size_t kHeaderSize = 54;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    // Low half first, each half low byte first: 1078 (0x436) is stored as 36 04 00 00.
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

uint32_t get16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t get32(const uint8_t* p)
{
    return get16(p) | get16(p + 2) << 16;
}

// The header of a BMP file that was read.
struct BMPHeader {
    uint32_t fileSize;
    uint32_t reserved;
    // File position of the first stored row; olkBMPReadRow counts every row from here.
    uint32_t dataOffset;
    uint32_t infoSize;
    int32_t width; // as stored
    int32_t height; // as stored: negative for rows stored top-down
    uint32_t planes;
    uint32_t bitCount;
    uint32_t compression;
    uint32_t imageSize;
    uint32_t xPixelsPerMetre;
    uint32_t yPixelsPerMetre;
    uint32_t coloursUsed;
    uint32_t coloursImportant;
    int invert; // 1-bit data whose first palette entry is white
};

int bmpBegin(OLKImageStream* stream, int width, int height, int resolution, const char*, const char*,
    int colourFormat);
int bmpWriteRow(OLKImageStream* stream, uint8_t* row);
// Nothing is left to do per image: the file is finished in bmpClose.
void bmpEndImage(OLKImageStream*) { }
void bmpClose(OLKImageStream* stream);
// Streams from the reader keep a BMPHeader in codec, not an OLKBMPInfo, so they must not be closed
// with bmpClose.
void bmpReadClose(OLKImageStream* stream)
{
    olkBMPStreamFree(stream);
}

} // namespace

// ---- The writer record ------------------------------------------------------------

OLKBMPInfo* olkBMPInfoCreate(
    FILE* file, int width, int height, int resolution, int bitsPerChannel, int channels)
{
    // The record borrows file: neither a failure here nor olkBMPInfoFree closes it.
    if (olkImageCheckSize(width, height, channels, bitsPerChannel) != 0)
        return nullptr;
    auto* info = static_cast<OLKBMPInfo*>(olkcalloc(sizeof(OLKBMPInfo), "BMP Info"));
    if (!info) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for BMP output");
        return nullptr;
    }
    info->file = file;
    info->infoSize = 40;
    info->width = width;
    info->height = height;
    info->channels = static_cast<uint16_t>(channels);
    info->bitsPerChannel = static_cast<uint16_t>(bitsPerChannel);
    // The size check keeps the row within 32 bits.
    info->rowBytes = static_cast<uint32_t>(
        (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerChannel * channels) + 7) / 8);
    info->xPixelsPerMetre = info->yPixelsPerMetre = olkImagePixelsPerMetre(resolution);
    // BMP pixels of 8 bits or fewer are palette indices, so gray and bilevel output need a
    // palette; RGB leaves coloursUsed at 0.
    if (bitsPerChannel == 8 && channels == 1) {
        if (olkBMPMakeGrayPalette(info) != 0) {
            olkBMPInfoFree(info);
            return nullptr;
        }
    } else if (bitsPerChannel == 1 && channels == 1) {
        info->palette = static_cast<uint8_t*>(olkcalloc(8, "tiny palette"));
        if (!info->palette) {
            olkBMPInfoFree(info);
            return nullptr;
        }
        // Entry 0 stays zero (black) and entry 1 becomes white, so a set bit shows white.
        std::memset(info->palette + 4, 255, 4);
        info->coloursUsed = 2;
    }
    return info;
}

int olkBMPMakeGrayPalette(OLKBMPInfo* info)
{
    auto* palette = static_cast<uint8_t*>(olkcallocArray(256, 4, "BMP Palette"));
    if (!palette)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for BMP palette");
    // Entry i is the gray level i, so a sample serves directly as its index. The fourth byte of
    // each entry stays 0.
    for (int i = 0; i < 256; ++i)
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
    std::free(info->palette);
    info->palette = palette;
    info->coloursUsed = 256;
    return 0;
}

// Must run once before the first olkBMPWriteRow, which uses the padBytes set here, and after any
// palette change, since palette and offsets are written from the record now.
int olkBMPWriteHeader(OLKBMPInfo* info)
{
    // Rows are padded to a multiple of 4 bytes. Five RGB pixels take 15 bytes, so rest is 3 and
    // padBytes 1; two such rows make an imageSize of 32.
    uint32_t rest = info->rowBytes % 4;
    info->padBytes = static_cast<uint8_t>(rest ? 4 - rest : 0);
    info->imageSize = (info->rowBytes + info->padBytes) * static_cast<uint32_t>(info->height);
    // Each palette entry takes 4 bytes: 54 + 4 * 256 = 1078 for gray, 62 for bilevel, 54 for RGB.
    info->dataOffset = static_cast<uint32_t>(kHeaderSize) + 4 * info->coloursUsed;
    info->fileSize = info->dataOffset + info->imageSize;

    uint8_t header[kHeaderSize];
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, info->fileSize);
    put32(header + 6, info->reserved);
    put32(header + 10, info->dataOffset);
    put32(header + 14, info->infoSize);
    put32(header + 18, static_cast<uint32_t>(info->width));
    // A positive height declares the rows bottom-up, so callers must deliver the bottom row first,
    // as olkImageConvert does.
    put32(header + 22, static_cast<uint32_t>(info->height));
    put16(header + 26, 1);
    put16(header + 28, static_cast<uint32_t>(info->channels) * info->bitsPerChannel);
    put32(header + 30, info->compression);
    put32(header + 34, info->imageSize);
    put32(header + 38, info->xPixelsPerMetre);
    put32(header + 42, info->yPixelsPerMetre);
    put32(header + 46, info->coloursUsed);
    put32(header + 50, info->coloursImportant);
    size_t paletteBytes = info->palette ? 4 * static_cast<size_t>(info->coloursUsed) : 0;
    if (std::fwrite(header, 1, sizeof header, info->file) != sizeof header
        || (paletteBytes && std::fwrite(info->palette, 1, paletteBytes, info->file) != paletteBytes))
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
    return 0;
}

// Changes the caller's row: BMP stores blue, green, red, so the first and third byte of each RGB
// pixel are swapped in place. A row passed twice would come out with its colours exchanged the
// second time.
int olkBMPWriteRow(OLKBMPInfo* info, uint8_t* row)
{
    if (info->channels == 3 && info->bitsPerChannel == 8) {
        for (uint32_t i = 0; i + 2 < info->rowBytes; i += 3) {
            uint8_t red = row[i];
            row[i] = row[i + 2];
            row[i + 2] = red;
        }
    }
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    if (std::fwrite(row, 1, info->rowBytes, info->file) != info->rowBytes
        || (info->padBytes && std::fwrite(zeros, 1, info->padBytes, info->file) != info->padBytes))
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
    return 0;
}

// Takes count entries of red, green, blue and stores them as blue, green, red, 0. To reach the
// file it has to be called before olkBMPWriteHeader.
int olkBMPSetPalette(OLKBMPInfo* info, int count, const uint8_t* rgb)
{
    int entries;
    if (info->bitsPerChannel == 4)
        entries = 16;
    else if (info->bitsPerChannel == 8)
        entries = 256;
    else
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unsupported BMP colour palette");
    auto* palette = static_cast<uint8_t*>(olkcallocArray(static_cast<size_t>(entries), 4, "BMP Palette"));
    if (!palette)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for BMP palette");
    std::free(info->palette);
    info->palette = palette;
    info->coloursUsed = static_cast<uint32_t>(entries);
    // A longer list is cut to the table size; with a shorter one, or a null rgb, the remaining
    // entries stay black.
    int n = count < entries ? count : entries;
    for (int i = 0; rgb && i < n; ++i) {
        palette[4 * i] = rgb[3 * i + 2];
        palette[4 * i + 1] = rgb[3 * i + 1];
        palette[4 * i + 2] = rgb[3 * i];
    }
    return 0;
}

void olkBMPInfoFree(OLKBMPInfo* info)
{
    if (!info)
        return;
    std::free(info->palette);
    std::free(info);
}

// ---- The BMP image stream ---------------------------------------------------------

OLKImageStream* olkBMPStreamCreate(const char* path)
{
    OLKImageStream* stream = olkImageStreamAlloc("BMP stream", OLK_IMAGE_BMP, path);
    if (!stream) {
        // Only the out-of-memory error gets this message; a name that is too long keeps the error
        // olkImageStreamAlloc recorded.
        if (olkGetError() == OLK_E_OUT_OF_MEMORY)
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for bmp stream");
        return nullptr;
    }
    stream->beginImage = bmpBegin;
    stream->writeRow = bmpWriteRow;
    stream->endImage = bmpEndImage;
    stream->close = bmpClose;
    return stream;
}

namespace {

int bmpBegin(
    OLKImageStream* stream, int width, int height, int resolution, const char*, const char*, int colourFormat)
{
    // Either pointer set means an image was already begun. Setting failed also keeps bmpClose from
    // committing that first image.
    if (stream->codec || stream->file) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "A BMP stream holds one image");
    }
    // The file is opened before the format and size are checked, so the failing branches that
    // follow must each drop it with olkImageFinishOutput(stream, 0).
    if (!olkImageOpenOutput(stream)) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create bmp stream");
    }
    int bits, channels;
    switch (colourFormat) {
    case OLK_COLOUR_BILEVEL: bits = 1, channels = 1; break;
    case OLK_COLOUR_GRAY: bits = 8, channels = 1; break;
    case OLK_COLOUR_RGB: bits = 8, channels = 3; break;
    default:
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid bit depth per channel for BMP stream");
    }
    if (olkImageCheckSize(width, height, channels, bits) != 0) {
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_E_INVALID_IMAGE;
    }
    OLKBMPInfo* info = olkBMPInfoCreate(stream->file, width, height, resolution, bits, channels);
    if (!info) {
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to create BMP structures");
    }
    // From here the stream owns the record, and bmpClose frees it.
    stream->codec = info;
    stream->width = width;
    stream->height = height;
    // Bits per pixel here (24 for RGB); streams from the reader hold bits per component instead.
    stream->bits = bits * channels;
    stream->rows = 0;
    int rc = olkBMPWriteHeader(info);
    // The file and record stay in place after a failed header; bmpClose releases them and, because
    // failed is set, nothing is committed.
    if (rc)
        stream->failed = 1;
    return rc;
}

int bmpWriteRow(OLKImageStream* stream, uint8_t* row)
{
    auto* info = static_cast<OLKBMPInfo*>(stream->codec);
    if (!info || !stream->file || !row) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The BMP stream has no image under way");
    }
    int rc = olkBMPWriteRow(info, row);
    if (rc)
        stream->failed = 1;
    ++stream->rows;
    return rc;
}

void bmpClose(OLKImageStream* stream)
{
    olkBMPInfoFree(static_cast<OLKBMPInfo*>(stream->codec));
    stream->codec = nullptr;
    // Asks for a commit, but olkImageFinishOutput overrides that when failed is set. Must precede
    // the free, as it reads tempPath and failed from the stream.
    olkImageFinishOutput(stream, 1);
    std::free(stream);
}

} // namespace

// ---- The BMP reader ------------------------------------------------------------------

OLKImageStream* olkBMPFileDecompress(FILE* file, const char* path)
{
    // Until the stream is returned, file belongs to the caller: the null returns leave it open.
    // Afterwards olkBMPStreamFree closes it.
    if (!file || fseeko(file, 0, SEEK_END) != 0)
        return nullptr;
    off_t size = ftello(file);
    if (size <= 56 || fseeko(file, 0, SEEK_SET) != 0)
        return nullptr;
    uint8_t raw[kHeaderSize];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw)
        return nullptr;
    auto* header = static_cast<BMPHeader*>(olkcalloc(sizeof(BMPHeader), "olkBMPFileDecompress header"));
    if (!header)
        return nullptr;
    header->fileSize = get32(raw + 2);
    header->reserved = get32(raw + 6);
    header->dataOffset = get32(raw + 10);
    header->infoSize = get32(raw + 14);
    header->width = static_cast<int32_t>(get32(raw + 18));
    header->height = static_cast<int32_t>(get32(raw + 22));
    header->planes = get16(raw + 26);
    header->bitCount = get16(raw + 28);
    header->compression = get32(raw + 30);
    header->imageSize = get32(raw + 34);
    header->xPixelsPerMetre = get32(raw + 38);
    header->yPixelsPerMetre = get32(raw + 42);
    header->coloursUsed = get32(raw + 46);
    header->coloursImportant = get32(raw + 50);

    if (raw[0] != 'B' || raw[1] != 'M' || header->infoSize != 40) {
        std::free(header);
        return nullptr;
    }
    if (header->coloursUsed != 0 && header->bitCount > 1) {
        std::free(header);
        olkClearError();
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Indexed Bitmap Images are not supported");
        return nullptr;
    }
    if (header->compression != 0) {
        std::free(header);
        olkClearError();
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Compressed Bitmaps are not supported");
        return nullptr;
    }
    // Widened to 64 bits before negating, because -2147483648 has no positive counterpart in 32
    // bits.
    int64_t width = header->width < 0 ? -static_cast<int64_t>(header->width) : header->width;
    int64_t height = header->height < 0 ? -static_cast<int64_t>(header->height) : header->height;
    // 32-bit pixels count as 3 components; olkBMPReadRow drops their fourth byte.
    int bits, components;
    if (header->planes == 1 && header->bitCount == 1)
        bits = 1, components = 1;
    else if (header->planes == 1 && (header->bitCount == 24 || header->bitCount == 32))
        bits = 8, components = 3;
    else {
        std::free(header);
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return nullptr;
    }
    // The stored rows (up to 32 bits a pixel) must be within the size limit too.
    if (olkImageCheckSize(width, height, 1, static_cast<int>(header->bitCount)) != 0
        || olkImageCheckSize(width, height, components, bits) != 0) {
        std::free(header);
        return nullptr;
    }
    if (bits == 1 && header->dataOffset > kHeaderSize) {
        // The header read left the file at byte 54, the first byte of the palette. 255 there is
        // taken as white for entry 0, and olkBMPWriteDataToFile then flips the bits so that 0
        // means black.
        int first = std::fgetc(file);
        if (first == 255)
            header->invert = 1;
    }
    OLKImageStream* stream = olkImageStreamAlloc(
        "olkBMPFileDecompress bitmap stream", OLK_IMAGE_BMP, path && std::strlen(path) < PATH_MAX ? path : "");
    if (!stream) {
        std::free(header);
        return nullptr;
    }
    stream->codec = header;
    stream->file = file;
    stream->width = static_cast<int32_t>(width);
    stream->height = static_cast<int32_t>(height);
    stream->bits = bits;
    stream->components = components;
    stream->close = bmpReadClose;
    // 0.0254 metres to the inch: 2835 pixels per metre become about 72 dpi.
    stream->xResolution = static_cast<float>(header->xPixelsPerMetre * 0.0254);
    stream->yResolution = static_cast<float>(header->yPixelsPerMetre * 0.0254);
    fseeko(file, header->dataOffset, SEEK_SET);
    return stream;
}

namespace {

// Reads stored row `index` (0 = the first row in the file) into the buffer.
int olkBMPReadRow(OLKImageStream* stream, uint8_t* buffer, size_t storedRow, int64_t index)
{
    auto* header = static_cast<BMPHeader*>(stream->codec);
    // Each row is found by its own seek, so rows may be read in either direction. With dataOffset
    // 54 and 16-byte rows, row 2 starts at 54 + 32 = 86.
    off_t position = static_cast<off_t>(header->dataOffset) + static_cast<off_t>(index * storedRow);
    if (fseeko(stream->file, position, SEEK_SET) != 0
        || std::fread(buffer, 1, storedRow, stream->file) != storedRow)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "The BMP file '%s' ends before row %lld of its pixel data", stream->path,
            static_cast<long long>(index));
    if (stream->components == 3) {
        size_t width = static_cast<size_t>(stream->width);
        if (header->bitCount == 32) {
            // Four-byte pixels are packed to three in the same buffer. Going upwards is needed:
            // the target 3 * i never passes the source 4 * i, so no pixel is overwritten before it
            // is moved.
            for (size_t i = 0; i < width; ++i)
                std::memmove(buffer + 3 * i, buffer + 4 * i, 3);
        }
        for (size_t i = 0; i < width; ++i) {
            uint8_t blue = buffer[3 * i];
            buffer[3 * i] = buffer[3 * i + 2];
            buffer[3 * i + 2] = blue;
        }
    }
    return 0;
}

} // namespace

int olkBMPWriteDataToFile(OLKImageStream* stream, const char* path)
{
    if (!stream || !stream->codec)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "BMPHeader structure not allocated");
    if (!stream->file)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "BMP file not open not allocated");
    // Only for streams from olkBMPFileDecompress, whose codec is a BMPHeader.
    auto* header = static_cast<BMPHeader*>(stream->codec);
    size_t width = static_cast<size_t>(stream->width);
    // Stored rows end on a 4-byte boundary, written rows do not. Five 24-bit pixels take 16 bytes
    // stored and 15 written; at 32 bits it is 20 and 15, so the buffer sized for the stored row
    // holds both.
    size_t storedRow = ((width * header->bitCount + 7) / 8 + 3) & ~static_cast<size_t>(3);
    size_t outRow = (width * static_cast<size_t>(stream->bits * stream->components) + 7) / 8;
    auto* buffer = static_cast<uint8_t*>(olkmalloc(storedRow, "olkBMPWriteDataToFile buffer"));
    if (!buffer)
        return OLK_E_OUT_OF_MEMORY;
    char tempPath[OLK_IMAGE_TEMP_PATH];
    FILE* out = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!out) {
        std::free(buffer);
        return olkGetError();
    }
    int rc = 0;
    // Bottom-up files (positive height) store the bottom row first; a negative
    // height means the rows are stored top-down.
    bool topDown = header->height < 0;
    for (int64_t i = 0; i < stream->height && rc == 0; ++i) {
        // For 3 rows stored bottom-up, i = 0 reads stored row 2, so the output runs top to bottom
        // either way.
        int64_t index = topDown ? i : stream->height - 1 - i;
        rc = olkBMPReadRow(stream, buffer, storedRow, index);
        if (rc)
            break;
        if (header->invert) {
            for (size_t k = 0; k < outRow; ++k)
                buffer[k] = static_cast<uint8_t>(~buffer[k]);
        }
        if (std::fwrite(buffer, 1, outRow, out) != outRow)
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
    }
    std::free(buffer);
    // An incomplete file is not committed. An earlier error wins over that of closing.
    int closeRc = olkFcloseReplace(out, tempPath, rc == 0);
    return rc ? rc : closeRc;
}

// Frees what a reader stream owns, including its file. The header is one block, so a plain free of
// codec suffices; an OLKBMPInfo would lose its palette.
void olkBMPStreamFree(OLKImageStream* stream)
{
    if (!stream)
        return;
    std::free(stream->codec);
    if (stream->file)
        std::fclose(stream->file);
    std::free(stream->alpha);
    std::free(stream);
}
