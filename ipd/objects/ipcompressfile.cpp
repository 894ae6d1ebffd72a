// Deflated stream objects made from a file: the content writer and the font
// code write a temporary file and turn it into a FlateDecode stream object.
#include "ipcompressfile.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/flate.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

// Deflates one file into another; 0 or the error.
int deflateFile(const char* source, FILE* out, int64_t* written, const char* caller)
{
    FILE* in = olkFopen(source, "rb");
    if (!in)
        return olkGetError();
    // The zeroed structure gives zlib null allocator hooks, which make it use its own defaults;
    // deflateInit reads them.
    z_stream z {};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        std::fclose(in);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "%s: cannot start compression", caller);
    }
    std::vector<unsigned char> inBuffer(64 * 1024), outBuffer(64 * 1024);
    int rc = 0;
    int flush = Z_NO_FLUSH;
    *written = 0;
    do {
        size_t got = std::fread(inBuffer.data(), 1, inBuffer.size(), in);
        if (std::ferror(in)) {
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "%s: cannot read '%s'", caller, source);
            break;
        }
        // The end shows only once a read comes up short. A file of exactly 65536 bytes therefore
        // takes a second pass with no input, and that pass carries Z_FINISH.
        flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = inBuffer.data();
        z.avail_in = static_cast<uInt>(got);
        // A completely filled output buffer may mean that deflate holds more, so it is called
        // again until it leaves room. Only then is the input used up and inBuffer free for the
        // next read.
        do {
            z.next_out = outBuffer.data();
            z.avail_out = static_cast<uInt>(outBuffer.size());
            // The result needs no test here: a call that can make no progress returns Z_BUF_ERROR,
            // which is not fatal, and produces 0 bytes, which skips the write and ends the loop.
            deflate(&z, flush);
            size_t have = outBuffer.size() - z.avail_out;
            if (have && std::fwrite(outBuffer.data(), 1, have, out) != have) {
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "%s: cannot write: %s", caller, std::strerror(errno));
                break;
            }
            *written += static_cast<int64_t>(have);
        } while (z.avail_out == 0 && !rc);
    } while (flush != Z_FINISH && !rc);
    // Errors leave the loops by break rather than return, so the compressor and the input are
    // released on every path.
    deflateEnd(&z);
    std::fclose(in);
    return rc;
}

} // namespace

// Compresses a file under its own name: the deflated data go to a temporary file that takes the
// place of the original only when deflateFile succeeded. The stream then reads from the same path.
IPStream* _compressFile(IPDoc* doc, const char* path, const char* caller)
{
    if (!caller)
        caller = "_compressFile";
    if (!doc || !path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "%s: no file to compress", caller);
        return nullptr;
    }
    size_t room = std::strlen(path) + 32;
    std::vector<char> temp(room);
    FILE* out = olkFopenReplace(path, temp.data(), room);
    if (!out)
        return nullptr;
    int64_t size = 0;
    int rc = deflateFile(path, out, &size, caller);
    int closeRc = olkFcloseReplace(out, temp.data(), rc == 0);
    if (rc || closeRc)
        return nullptr;
    IPStream* stream = ipStreamFromCompressedFile(nullptr, doc, path);
    if (stream)
        ipStreamSetTempFile(stream);
    return stream;
}

// Here path is both input and output. The plain file is deleted, and when its name cannot be taken
// over, the buffer of pathSize bytes receives the new name, so the caller must use path as it
// stands afterwards. NULL comes back with no error for empty content, so only the error state
// tells that from a failure.
IPStream* _compressFile(IPDoc* doc, char* path, size_t pathSize, IPStream* refill, const char* caller)
{
    if (!caller)
        caller = "_compressFile";
    if (!doc || !path || !*path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "%s: no file to compress", caller);
        return nullptr;
    }
    char compressed[512];
    if (olkTempFileName(compressed, sizeof compressed)) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "unable to create temporary file [%s:%s]", caller, "_compressFile");
        return nullptr;
    }
    if (deflateFileNew2(path, compressed)) {
        OLK_ERROR_OR(OLK_E_WRITE_FAILED, "deflate error");
        olkUnlink(compressed);
        return nullptr;
    }
    // An empty content file compresses to nothing: no stream, no error.
    bool empty = olkFileSize(compressed) == 0;
    // ipStreamFromCompressedFile judges its size query by the recorded error, so one left over
    // from the steps before must not reach it.
    olkClearError();
    // The plain file goes first because on some platforms rename refuses an existing target. Its
    // errno is saved before the second unlink can overwrite it.
    if (olkUnlink(path) != 0) {
        int err = errno;
        olkUnlink(compressed);
        OLK_SET_ERROR(OLK_E_SYSTEM, "Unlink of '%s' failed: %s [%s:%s]", path, std::strerror(err), caller,
            "_compressFile");
        return nullptr;
    }
    if (empty) {
        olkUnlink(compressed);
        return nullptr;
    }
    // The compressed data take the content file's name, or else a new one.
    const int kTries = 100;
    int tries = 0;
    // Each failed rename but the last picks a fresh name and tries again: at most 100 renames with
    // 99 new names. Giving up deletes the compressed file, and the plain one is already gone by
    // then.
    while (std::rename(compressed, path) != 0) {
        int err = errno;
        if (++tries >= kTries) {
            olkUnlink(compressed);
            OLK_SET_ERROR(OLK_E_CREATE_FAILED, "temporary files (tried %d times). Last Error: %s(%d). [%s:%s]", kTries,
                std::strerror(err), err, caller, "_compressFile");
            return nullptr;
        }
        if (olkTempFileName(path, pathSize)) {
            olkUnlink(compressed);
            OLK_SET_ERROR(OLK_E_CREATE_FAILED, "temporary file (rename failed) [%s:%s]", caller, "_compressFile");
            return nullptr;
        }
    }
    return ipStreamFromCompressedFile(refill, doc, path);
}

IPStream* ipStreamFromCompressedFile(IPStream* refill, IPDoc* doc, const char* path)
{
    int64_t size = olkFileSize(path);
    // The error state decides, not the size, so a size of 0 is passed on as valid.
    if (olkGetError())
        return nullptr;
    return ipStreamFromCompressedStretch(refill, doc, path, 0, size);
}

IPStream* ipStreamFromCompressedStretch(IPStream* refill, IPDoc* doc, const char* path, int64_t offset, int64_t size)
{
    // The bytes must already be deflated; this only labels them and compresses nothing.
    return ipStreamFromFileStretch(refill, doc, path, offset, size, "FlateDecode");
}

// The stream refers to a stretch of the file instead of copying it in, and filter must name the
// encoding those bytes already have. With refill, the given stream object is turned over to the
// new data, and dictionary keys not touched below stay as they were.
IPStream* ipStreamFromFileStretch(
    IPStream* refill, IPDoc* doc, const char* path, int64_t offset, int64_t size, const char* filter)
{
    if (!doc || !path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file for a stream");
        return nullptr;
    }
    IPStream* stream = refill ? refill : ipStreamCreate(doc, doc->arena);
    IPDict* dict = stream ? ipStreamGetDict(stream) : nullptr;
    // A stream that could not be created leaves dict NULL as well, so the one test below covers
    // both failures.
    if (stream && !dict)
        dict = ipDictCreate(doc);
    if (!dict) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Content stream");
        return nullptr;
    }
    IPObj value;
    // Parameters of the data a refilled stream had do not describe the new data.
    for (const char* key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms", "DL"})
        if (ipDictFindEntryStr(dict, key))
            ipDictDelete(dict, ipNameIntern(key));
    if (ipDictPut(dict, ipNameIntern("Filter"), ipObjSetName(filter, &value))
        || ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(static_cast<int>(size), &value)))
        return nullptr;
    ipStreamSetDict(stream, dict);
    stream->length = size;
    stream->dataStart = offset;
    // The new data are plain: nothing decrypts them, whatever the old data needed.
    stream->decrypts = 0;
    stream->decryptRef = 0;
    stream->cryptFilter = nullptr;
    // What an earlier filter chain recorded about its failure is cleared before the new chain is
    // built.
    stream->unavailableFilter = nullptr;
    stream->chainError = 0;
    stream->inlineImage = 0;
    stream->separateData = 1;
    if (ipStreamBuildChain(doc, stream, path))
        return nullptr;
    // A refilled stream whose dictionary already has a reference keeps it, so existing references
    // to the object now lead to the new data. Otherwise the stream is added to the document as a
    // new indirect object.
    if (!ipDictGetObjRef(dict)) {
        uint32_t ref = 0;
        if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref)) {
            // The chain was already built for this stream, so its feed is closed before giving up.
            ipStreamCloseFeed(stream);
            OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Content stream");
            return nullptr;
        }
    }
    return stream;
}
