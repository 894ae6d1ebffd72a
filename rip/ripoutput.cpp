// Raster output: the writer of an export chosen by its format and checked
// against the colour device, and the writers that hand each finished band's
// rows to an image stream (TIFF, JPEG, PNG, BMP) or to a file of raw rows.
// Every file is written beside its target and renamed over it only when the
// whole image was written.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "rip/ripprivate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The colour model of the stream for the device as the image begins.
int colourModel(const RipRenderer* job)
{
    if (job->device.dither || job->device.bitsPerPixel == 1)
        return OLK_COLOUR_BILEVEL;
    switch (job->device.code) {
    case RIP_DEVICE_GRAY: return OLK_COLOUR_GRAY;
    case RIP_DEVICE_RGB: return OLK_COLOUR_RGB;
    case RIP_DEVICE_CMYK: return OLK_COLOUR_CMYK;
    default: return OLK_COLOUR_RGBX;
    }
}

// Bytes of one row as the stream reads it.
int64_t streamRowBytes(const RipRenderer* job)
{
    if (job->device.dither || job->device.bitsPerPixel == 1)
        return (job->outCols + 7) / 8;
    return (job->device.bitsPerPixel * job->outCols + 7) / 8;
}

int beginStream(RipRenderer* job, int format)
{
    if (!job->imageStream) {
        job->imageStream = olkImageStreamCreate(format, job->outputPathPtr);
        if (!job->imageStream)
            return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    OLKImageStream* s = job->imageStream;
    if (format == OLK_IMAGE_TIFF)
        olkImageStreamSetInvertBilevel(s);
    if (format == OLK_IMAGE_JPEG)
        olkImageStreamSetQuality(s, job->jpegQuality);
    int model = colourModel(job);
    // BMP has no fourth byte: RGB with its filler left out.
    if (format == OLK_IMAGE_BMP && model == OLK_COLOUR_RGBX)
        model = OLK_COLOUR_RGB;
    if (job->outCols > INT32_MAX || job->outRows > INT32_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "zero height or width of output");
    if (int rc = s->beginImage(s, static_cast<int>(job->outCols), static_cast<int>(job->outRows), job->resolution,
            job->descriptionB, job->descriptionA, model))
        return olkErrorOr(rc);
    s->components = job->device.channels;
    job->rowBuffer = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(job->rowBytes + 16), "ImageWrite"));
    if (!job->rowBuffer)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

// The rows of the band one after another, as the stream wants them.
template <typename Emit>
int forEachRow(RipRenderer* job, Emit emit)
{
    int64_t rows = job->curBandRows;
    // A dithered band holds its packed bits at the start of each gray row.
    for (int64_t r = 0; r < rows; r++)
        if (int rc = emit(job->bandBitmap + r * job->rowBytes))
            return rc;
    return 0;
}

int streamBand(RipRenderer* job, int format)
{
    if (job->bandIndex == 1 || !job->rowBuffer)
        if (int rc = beginStream(job, format))
            return rc;
    OLKImageStream* s = job->imageStream;
    bool dropFourth = format == OLK_IMAGE_BMP && job->device.bitsPerPixel == 32 && job->device.channels == 3;
    int64_t bytes = streamRowBytes(job);
    return forEachRow(job, [&](const uint8_t* row) -> int {
        if (dropFourth) {
            for (int64_t i = 0; i < job->outCols; i++)
                std::memcpy(job->rowBuffer + 3 * i, row + 4 * i, 3);
        } else {
            std::memcpy(job->rowBuffer, row, static_cast<size_t>(bytes));
        }
        if (int rc = s->writeRow(s, job->rowBuffer))
            return olkErrorOr(rc);
        return 0;
    });
}

int tiffBand(RipRenderer* job)
{
    return streamBand(job, OLK_IMAGE_TIFF);
}
int jpegBand(RipRenderer* job)
{
    return streamBand(job, OLK_IMAGE_JPEG);
}
int pngBand(RipRenderer* job)
{
    return streamBand(job, OLK_IMAGE_PNG);
}

// BMP keeps its rows bottom-up: the rows are held in a scratch file and
// handed to the stream from the last to the first when the image is closed.
int bmpBand(RipRenderer* job)
{
    if (job->bandIndex == 1 || !job->rawFile) {
        job->rawFile = std::tmpfile();
        if (!job->rawFile)
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Raw image '%s': %s", "BMP rows", std::strerror(errno));
    }
    int64_t bytes = streamRowBytes(job);
    return forEachRow(job, [&](const uint8_t* row) -> int {
        if (std::fwrite(row, 1, static_cast<size_t>(bytes), job->rawFile) != static_cast<size_t>(bytes))
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
        return 0;
    });
}

int bmpClose(RipRenderer* job, int failed)
{
    FILE* rows = job->rawFile;
    job->rawFile = nullptr;
    int rc = failed ? 1 : 0;
    if (!rc && rows) {
        rc = beginStream(job, OLK_IMAGE_BMP);
        int64_t bytes = streamRowBytes(job);
        uint8_t* held = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(bytes + 16), "ImageWrite"));
        if (!held)
            rc = OLK_E_OUT_OF_MEMORY;
        bool dropFourth = job->device.bitsPerPixel == 32 && job->device.channels == 3;
        for (int64_t r = job->outRows - 1; r >= 0 && !rc; r--) {
            if (fseeko(rows, static_cast<off_t>(r * bytes), SEEK_SET) != 0
                || std::fread(held, 1, static_cast<size_t>(bytes), rows) != static_cast<size_t>(bytes)) {
                rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Raw image '%s': %s", "BMP rows", std::strerror(errno));
                break;
            }
            if (dropFourth) {
                for (int64_t i = 0; i < job->outCols; i++)
                    std::memcpy(job->rowBuffer + 3 * i, held + 4 * i, 3);
            } else {
                std::memcpy(job->rowBuffer, held, static_cast<size_t>(bytes));
            }
            rc = job->imageStream->writeRow(job->imageStream, job->rowBuffer);
        }
        std::free(held);
    }
    if (rows)
        std::fclose(rows);
    std::free(job->rowBuffer);
    job->rowBuffer = nullptr;
    if (job->imageStream) {
        if (rc)
            job->imageStream->failed = 1;
        olkImageStreamClose(job->imageStream);
        job->imageStream = nullptr;
    }
    return failed ? 0 : rc;
}

int streamClose(RipRenderer* job, int failed)
{
    std::free(job->rowBuffer);
    job->rowBuffer = nullptr;
    if (!job->imageStream)
        return 0;
    // A stream ends its image when the next begins or when it is closed.
    if (failed)
        job->imageStream->failed = 1;
    // A stream kept open belongs to the caller, who closes it (discarding the
    // file when a page failed).
    if (job->writer.keepOpen) {
        job->imageStream = nullptr;
        return 0;
    }
    bool broken = job->imageStream->failed && !failed;
    olkImageStreamClose(job->imageStream);
    job->imageStream = nullptr;
    return broken ? olkErrorOr(OLK_E_WRITE_FAILED) : 0;
}

// Raw rows: the band's rows as they lie, no header.

int rawBand(RipRenderer* job)
{
    if (!job->outputPathPtr)
        return 0;
    if (job->bandIndex == 1 || !job->rawFile) {
        job->rawFile = olkFopenReplace(job->outputPathPtr, job->rawTemp, sizeof job->rawTemp);
        if (!job->rawFile)
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Raw image '%s': %s", job->outputPathPtr, std::strerror(errno));
        size_t header = job->rawHeader ? std::strlen(job->rawHeader) : 0;
        if (header && std::fwrite(job->rawHeader, 1, header, job->rawFile) != header)
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
        if (!job->rowBuffer) {
            job->rowBuffer = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(job->rowBytes + 16), "ImageWrite"));
            if (!job->rowBuffer)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    int64_t bytes = streamRowBytes(job);
    bool invert = job->rawInvertBilevel && (job->device.dither || job->device.bitsPerPixel == 1);
    // Rows that lie end to end go out in one write, not a system call for
    // every few kilobytes of the stream's buffer.
    if (!invert && bytes == job->rowBytes && job->curBandRows > 0) {
        size_t all = static_cast<size_t>(bytes * job->curBandRows);
        if (std::fwrite(job->bandBitmap, 1, all, job->rawFile) != all)
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
        return 0;
    }
    return forEachRow(job, [&](const uint8_t* row) -> int {
        if (invert) {
            for (int64_t i = 0; i < bytes; i++)
                job->rowBuffer[i] = static_cast<uint8_t>(~row[i]);
            row = job->rowBuffer;
        }
        if (std::fwrite(row, 1, static_cast<size_t>(bytes), job->rawFile) != static_cast<size_t>(bytes))
            return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
        return 0;
    });
}

int rawClose(RipRenderer* job, int failed)
{
    if (!job->rawFile)
        return 0;
    int rc = olkFcloseReplace(job->rawFile, job->rawTemp, failed ? 0 : 1);
    job->rawFile = nullptr;
    std::free(job->rowBuffer);
    job->rowBuffer = nullptr;
    return failed ? 0 : rc;
}

int nullBand(RipRenderer*)
{
    return 0;
}
int nullClose(RipRenderer*, int)
{
    return 0;
}

} // namespace

int ripSelectImageWriter(const RipRequest* request, RipImageWriter* writer, uint32_t deviceCode)
{
    writer->keepOpen = 0;
    switch (request->formatCode) {
    case RIP_FORMAT_BMP:
        writer->bandWriter = bmpBand;
        writer->close = bmpClose;
        break;
    case RIP_FORMAT_PNG:
        writer->bandWriter = pngBand;
        writer->close = streamClose;
        break;
    case RIP_FORMAT_TIFF:
        writer->bandWriter = tiffBand;
        writer->close = streamClose;
        break;
    case RIP_FORMAT_TIFF_MULTI:
        writer->bandWriter = tiffBand;
        writer->close = streamClose;
        writer->keepOpen = 1;
        break;
    case RIP_FORMAT_RAW:
        writer->bandWriter = rawBand;
        writer->close = rawClose;
        break;
    case RIP_FORMAT_JPEG:
        writer->bandWriter = jpegBand;
        writer->close = streamClose;
        break;
    default: return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid output format");
    }
    bool bmpOrPng = request->formatCode == RIP_FORMAT_BMP || request->formatCode == RIP_FORMAT_PNG;
    if (bmpOrPng && deviceCode == RIP_DEVICE_CMYK)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "unable to write CMYK in PNG or BMP");
    if (request->formatCode == RIP_FORMAT_JPEG && (deviceCode == RIP_DEVICE_MONO || deviceCode == RIP_DEVICE_DITHER))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unable to write CMYK or bitmaps in JPEG format");
    return 0;
}

void ripSelectNullWriter(RipImageWriter* writer)
{
    writer->bandWriter = nullBand;
    writer->close = nullClose;
    writer->keepOpen = 0;
}
