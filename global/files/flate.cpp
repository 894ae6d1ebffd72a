// Whole-file deflation for content files written as plain text first.
#include "flate.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "file.h"

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace {

// One pass over the whole input into a buffer of outSize bytes: the byte
// count, 0 when the output did not fit, -1 on failure (error recorded).
int64_t deflateOnce(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize)
{
    z_stream z {};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "deflate init error");
        return -1;
    }
    // zlib counts in 32-bit units: a larger buffer is offered in pieces.
    size_t inLeft = inSize, outLeft = outSize;
    z.next_in = const_cast<unsigned char*>(in);
    z.next_out = out;
    int zrc = Z_OK;
    for (;;) {
        uInt inChunk = static_cast<uInt>(inLeft > 0x40000000u ? 0x40000000u : inLeft);
        uInt outChunk = static_cast<uInt>(outLeft > 0x40000000u ? 0x40000000u : outLeft);
        z.avail_in = inChunk;
        z.avail_out = outChunk;
        zrc = deflate(&z, inChunk == inLeft ? Z_FINISH : Z_NO_FLUSH);
        size_t usedIn = inChunk - z.avail_in, usedOut = outChunk - z.avail_out;
        inLeft -= usedIn;
        outLeft -= usedOut;
        // Ended, failed, out of room (start again with more), or stuck.
        if (zrc != Z_OK || outLeft == 0 || (usedIn == 0 && usedOut == 0))
            break;
    }
    if (zrc != Z_STREAM_END) {
        deflateEnd(&z);
        if (zrc == Z_OK || zrc == Z_BUF_ERROR)
            return 0;
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "deflate error");
        return -1;
    }
    // A stream that ended cleanly ends without error; anything else counts.
    if (deflateEnd(&z) != Z_OK) {
        OLK_SET_ERROR(OLK_E_READ_FAILED, "deflate end error");
        return -1;
    }
    return static_cast<int64_t>(outSize - outLeft);
}

} // namespace

int deflateFileNew2(const char* source, const char* destination)
{
    // A file that is not there is no empty content: its open error stands.
    if (!olkFileExists(source)) {
        FILE* missing = olkFopen(source, "rb");
        if (missing)
            std::fclose(missing);
        return olkErrorOr(OLK_E_OPEN_FAILED);
    }
    int64_t size = olkFileSize(source);
    if (size <= 0) {
        olkClearError();
        return 0;
    }
    unsigned char* in = static_cast<unsigned char*>(olkmalloc(static_cast<size_t>(size), "deflateFileNew2 input buffer"));
    if (!in)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    FILE* file = olkFopen(source, "rb");
    if (!file) {
        std::free(in);
        return olkErrorOr(OLK_E_OPEN_FAILED);
    }
    size_t got = std::fread(in, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    if (got != static_cast<size_t>(size)) {
        std::free(in);
        return OLK_SET_ERROR_RAW(OLK_E_READ_FAILED, "deflate read error");
    }
    size_t outSize = static_cast<size_t>(size);
    unsigned char* out = nullptr;
    int64_t produced = 0;
    for (;;) {
        out = static_cast<unsigned char*>(olkmalloc(outSize, "deflateFileNew2 input buffer"));
        if (!out) {
            std::free(in);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        produced = deflateOnce(in, static_cast<size_t>(size), out, outSize);
        if (produced != 0)
            break;
        std::free(out);
        out = nullptr;
        if (outSize > (SIZE_MAX >> 1)) {
            std::free(in);
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "deflate error");
        }
        outSize *= 2;
    }
    std::free(in);
    if (produced < 0) {
        std::free(out);
        return olkErrorOr(OLK_E_OPEN_FAILED);
    }
    FILE* target = olkFopen(destination, "wb");
    if (!target) {
        std::free(out);
        return olkErrorOr(OLK_E_OPEN_FAILED);
    }
    size_t put = std::fwrite(out, 1, static_cast<size_t>(produced), target);
    int closed = std::fclose(target);
    std::free(out);
    if (put != static_cast<size_t>(produced) || closed != 0)
        return OLK_SET_ERROR_RAW(OLK_E_READ_FAILED, "deflate write error");
    return 0;
}
