// The picture feed: source lines of an image, read through its stream or from
// memory, kept in a window that slides forward with the rows asked for (a line
// before the window restarts the stream); bottom-up delivery decodes the image
// once into a private temporary file and reads lines back from its end.
#include "ipimagefeed.h"
#include "subsample.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olkcolor.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipsettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The memory aimed at for the window of source lines; imageFeedSetup goes above it when one line
// or one output row needs more.
constexpr int64_t kCacheBytes = 1 << 20;

// Reads one whole source line, in several calls if the stream hands out less, and counts it in
// linesRead. The error state is cleared first, so an error found afterwards stems from this line.
// Returns the bytes really read, which is 0 for a line beyond the end of the data, or -1.
int64_t readStreamLine(IPPicFeed* f, uint8_t* out)
{
    int64_t got = 0;
    olkClearError();
    while (got < f->sourceRowBytes) {
        int64_t want = f->sourceRowBytes - got;
        // The read takes an int, so a very long line is fetched in portions of at most 1 MB.
        int n = ipStreamRead(f->stream, out + got, static_cast<int>(want < (1 << 20) ? want : (1 << 20)));
        if (n <= 0)
            break;
        got += n;
    }
    // Data that end early read as zeros; data that cannot be decoded fail.
    if (got < f->sourceRowBytes && olkGetError())
        return -1;
    if (got < f->sourceRowBytes)
        std::memset(out + got, 0, static_cast<size_t>(f->sourceRowBytes - got));
    f->linesRead++;
    return got;
}

// Puts the stream back to its first line. The window's first and last are left alone, so a caller
// that goes on reading forward has to empty them itself.
int restartStream(IPPicFeed* f)
{
    f->linesRead = 0;
    ipStreamCloseFiles(f->stream);
    olkClearError();
    if (int rc = ipStreamRewind(f->stream))
        return rc;
    return 0;
}

// Decodes every source line into the temporary file once.
int fillTempFile(IPPicFeed* f)
{
    // mkdtemp makes a folder of its own for each feed, so the plain file name inside cannot clash
    // with another feed's.
    char folder[] = "/tmp/quarn-picfeed-XXXXXX";
    if (!mkdtemp(folder))
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "reverseFillImageCache: '%s'", folder);
    std::snprintf(f->tempPath, sizeof f->tempPath, "%s/lines", folder);
    f->temp = std::fopen(f->tempPath, "w+b");
    if (!f->temp) {
        rmdir(folder);
        f->tempPath[0] = 0;
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "reverseFillImageCache: '%s'", f->tempPath);
    }
    if (int rc = restartStream(f))
        return rc;
    // Lines are written in stream order, so line n lies at n * sourceRowBytes. The first cache
    // slot serves as the buffer and loses what it held.
    for (int64_t i = 0; i < f->sourceHeight; i++) {
        if (readStreamLine(f, f->cache) < 0)
            return olkGetError();
        if (std::fwrite(f->cache, 1, static_cast<size_t>(f->sourceRowBytes), f->temp)
            != static_cast<size_t>(f->sourceRowBytes))
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "reverseFillImageCache: '%s'", f->tempPath);
    }
    return 0;
}

} // namespace

// Returns source line i, counted in delivery order; a row outside the image is drawn in to its
// nearest edge line. The pointer leads into the samples or into the cache, where a later call may
// overwrite it. Null means the line could not be read.
const uint8_t* imageFeedLine(IPPicFeed* f, int64_t i)
{
    if (i < 0)
        i = 0;
    if (i >= f->sourceHeight)
        i = f->sourceHeight - 1;
    bool reverse = (f->flags & IP_PICFEED_BOTTOM_UP) && f->outHeight > 1;
    int64_t source = reverse ? f->sourceHeight - 1 - i : i;
    if (f->inMemory) {
        int64_t at = source * f->sourceRowBytes;
        if (at + f->sourceRowBytes <= f->memSize)
            return f->memData + at;
        // A short in-memory image: the missing part reads as zeros.
        std::memset(f->cache, 0, static_cast<size_t>(f->sourceRowBytes));
        if (at < f->memSize)
            std::memcpy(f->cache, f->memData + at, static_cast<size_t>(f->memSize - at));
        return f->cache;
    }
    // Lines take the cache slots in turn, so a run of cacheLines consecutive lines never shares a
    // slot.
    int64_t slot = i % f->cacheLines;
    uint8_t* line = f->cache + slot * f->sourceRowBytes;
    if (i >= f->first && i <= f->last)
        return line;
    if (reverse) {
        if (!f->temp && fillTempFile(f) != 0)
            return nullptr;
        std::memset(line, 0, static_cast<size_t>(f->sourceRowBytes));
        if (fseeko(f->temp, static_cast<off_t>(source * f->sourceRowBytes), SEEK_SET) != 0
            || std::fread(line, 1, static_cast<size_t>(f->sourceRowBytes), f->temp) != static_cast<size_t>(f->sourceRowBytes)) {
            OLK_SET_ERROR(OLK_E_READ_FAILED, "reverseFillImageCache: '%s'", f->tempPath);
            return nullptr;
        }
        // Only this line counts as held, so another one is read from the file again. Lines
        // returned shortly before keep their bytes until their slot comes round.
        f->first = f->last = i;
        return line;
    }
    // Forward: a line the window no longer holds restarts the stream; lines
    // after it are read on, the window keeping the last cacheLines of them.
    if (i < f->linesRead) {
        if (restartStream(f) != 0)
            return nullptr;
        f->first = f->last = -1;
    }
    while (f->linesRead <= i) {
        int64_t n = f->linesRead;
        if (readStreamLine(f, f->cache + (n % f->cacheLines) * f->sourceRowBytes) < 0)
            return nullptr;
        f->last = n;
        if (f->first < 0)
            f->first = n;
        // The line just read has overwritten the oldest slot, so the window's start moves up: with
        // 4 slots and n = 9, it becomes 6.
        if (n - f->first >= f->cacheLines)
            f->first = n - f->cacheLines + 1;
    }
    return line;
}

// Checks the size, then picks the source: samples already in memory, or the image's stream. Both
// stay the property of the image. There is no cache yet, so imageFeedSetup has to run before the
// first row.
IPPicFeed* imageFeedCreate(IPVis* image, IPImageInfo* info, int64_t sourceRowBytes)
{
    if (!info || !info->data || sourceRowBytes <= 0) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
        return nullptr;
    }
    // Samples beyond the decode limit could not be decoded whole: refused at once.
    int64_t rows = info->heldHeight > 0 ? info->heldHeight : info->height;
    int64_t limit = ipGetDecodeLimit();
    // Dividing the limit avoids a product that could overflow. With a limit of 1000000 and 1000
    // rows, a row may have 1000 bytes but not 1001.
    if (rows > 0 && sourceRowBytes > limit / rows) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: image of %lld bytes", static_cast<long long>(sourceRowBytes * rows));
        return nullptr;
    }
    auto* f = static_cast<IPPicFeed*>(olkcalloc(sizeof(IPPicFeed), "Pic data feed"));
    if (!f) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No room to read picture");
        return nullptr;
    }
    f->info = info;
    f->image = image;
    f->sourceRowBytes = sourceRowBytes;
    f->sourceWidth = info->heldWidth > 0 ? info->heldWidth : info->width;
    f->sourceHeight = info->heldHeight > 0 ? info->heldHeight : info->height;
    f->outWidth = f->sourceWidth;
    f->outHeight = f->sourceHeight;
    f->stepX = 1.0f;
    f->stepY = 1.0;
    f->bits = info->data->bitsPerComponent;
    f->components = 1;
    // Minus one marks an empty window, which no line from 0 on can match.
    f->first = f->last = -1;
    if (info->data->samples) {
        f->inMemory = 1;
        f->memData = info->data->samples;
        f->memSize = info->data->byteCount;
    } else {
        f->stream = image && image->kind == IP_VIS_IMAGE ? static_cast<IPVisImage*>(image)->xobject : nullptr;
        if (!f->stream || restartStream(f) != 0) {
            if (!olkGetError())
                OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
            std::free(f);
            return nullptr;
        }
    }
    return f;
}

// The flags are looked at anew for each row and line, so they belong before the first row; a
// change of direction later would give the lines in the window other numbers.
int imageFeedSetFlags(IPPicFeed* feed, uint32_t flags)
{
    if (feed)
        feed->flags = flags;
    return 0;
}

// Fixes the output size and allocates the line cache. The steps say how many source pixels or
// lines go into one output pixel or row: 2000 lines delivered as 500 give a stepY of 4.
int imageFeedSetup(IPPicFeed* f, int64_t width, int64_t height, int components, int bits, int indexed)
{
    if (!f || width < 1 || height < 1 || components < 1 || bits < 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "imageFeedCacheCreate");
    f->outWidth = width;
    f->outHeight = height;
    f->components = components;
    f->bits = static_cast<uint8_t>(bits);
    f->indexed = indexed ? 1 : 0;
    f->stepX = static_cast<float>(f->sourceWidth) / static_cast<float>(width);
    f->stepY = static_cast<float>(f->sourceHeight) / static_cast<float>(height);
    // Rows are rounded up to whole bytes: 10 pixels of one bit take 2 bytes.
    f->outRowBytes = (static_cast<int64_t>(bits) * components * width + 7) / 8;
    int64_t lines = kCacheBytes / f->sourceRowBytes;
    if (lines < 1)
        lines = 1;
    if (lines > f->sourceHeight)
        lines = f->sourceHeight;
    // At least the rows one output row averages.
    int64_t span = static_cast<int64_t>(f->stepY) + 2;
    // Lines of 600000 bytes leave room for just 1 in the aimed size; with a stepY of 4 the span is
    // 6, and 6 lines are kept as long as the image has that many.
    if (lines < span && span <= f->sourceHeight)
        lines = span;
    f->cacheLines = lines;
    f->cache = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(lines * f->sourceRowBytes), "Image cache"));
    if (!f->cache)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Cannot scale image");
    return 0;
}

int64_t imageFeedRowBytes(const IPPicFeed* feed)
{
    return feed ? feed->outRowBytes : 0;
}

// Delivers the next row in order and can serve no other. The counter moves only after success, so
// a call after a failure works on the same row again. The row buffer must hold imageFeedRowBytes
// bytes.
int imageFeedReadRow(IPPicFeed* f, uint8_t* row)
{
    if (!f || !row || !f->cache)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "imageFeedReadRow");
    if (f->rowsDelivered >= f->outHeight)
        return OLK_SET_ERROR(OLK_E_RANGE, "imageFeedReadRow");
    olkClearError();
    if (int rc = subsampleRow(f, f->rowsDelivered, row))
        return rc;
    if (f->flags & IP_PICFEED_CMYK_TO_RGB)
        convertCMYKtoRGB(row, row, static_cast<size_t>(f->outRowBytes));
    else if (f->flags & IP_PICFEED_LAB_TO_RGB)
        convertDocumentLabtoRGB(row, row, static_cast<size_t>(f->outRowBytes));
    // Inversion comes last and so acts on the converted colours, not on the source samples.
    if (f->flags & IP_PICFEED_INVERT)
        for (int64_t i = 0; i < f->outRowBytes; i++)
            row[i] = static_cast<uint8_t>(~row[i]);
    f->rowsDelivered++;
    return 0;
}

// Closes the stream's files without freeing the stream, which belongs to the image. The temporary
// file goes before its folder, because rmdir removes only an empty one.
void imageFeedFree(IPPicFeed* f)
{
    if (!f)
        return;
    if (f->stream)
        ipStreamCloseFiles(f->stream);
    std::free(f->cache);
    if (f->temp) {
        std::fclose(f->temp);
        unlink(f->tempPath);
        // Cutting the path at its last slash turns the file's name into the folder's.
        char* slash = std::strrchr(f->tempPath, '/');
        if (slash) {
            *slash = 0;
            rmdir(f->tempPath);
        }
    }
    std::free(f);
}

// Swaps pixels from both ends towards the middle, byte by byte, so the order of the components
// within a pixel stays. Rows of 0 or 1 pixel are left as they are.
void mirrorRow(uint8_t* row, int64_t pixels, int bytesPerPixel)
{
    for (int64_t a = 0, b = pixels - 1; a < b; a++, b--)
        for (int k = 0; k < bytesPerPixel; k++) {
            uint8_t t = row[a * bytesPerPixel + k];
            row[a * bytesPerPixel + k] = row[b * bytesPerPixel + k];
            row[b * bytesPerPixel + k] = t;
        }
}

void mirrorBitRow(uint8_t* row, int64_t pixels)
{
    // Pixel i and pixel pixels - 1 - i change places; the pad bits stay at the end.
    for (int64_t a = 0, b = pixels - 1; a < b; a++, b--) {
        int bitA = (row[a >> 3] >> (7 - (a & 7))) & 1;
        int bitB = (row[b >> 3] >> (7 - (b & 7))) & 1;
        // Equal bits need no swap, and for unequal ones flipping both is the swap. Pixel 0 is the
        // top bit of byte 0; in a row of 10, pixels 1 and 8 trade mask 0x40 of byte 0 with mask
        // 0x80 of byte 1.
        if (bitA == bitB)
            continue;
        row[a >> 3] = static_cast<uint8_t>(row[a >> 3] ^ (0x80 >> (a & 7)));
        row[b >> 3] = static_cast<uint8_t>(row[b >> 3] ^ (0x80 >> (b & 7)));
    }
}
