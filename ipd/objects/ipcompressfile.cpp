// Deflated stream objects made from a file: the content writer and the font
// code write a temporary file and turn it into a FlateDecode stream object.
#include "ipcompressfile.h"

#include "global/core/diag.h"
#include "global/files/file.h"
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
        flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = inBuffer.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = outBuffer.data();
            z.avail_out = static_cast<uInt>(outBuffer.size());
            deflate(&z, flush);
            size_t have = outBuffer.size() - z.avail_out;
            if (have && std::fwrite(outBuffer.data(), 1, have, out) != have) {
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "%s: cannot write: %s", caller, std::strerror(errno));
                break;
            }
            *written += static_cast<int64_t>(have);
        } while (z.avail_out == 0 && !rc);
    } while (flush != Z_FINISH && !rc);
    deflateEnd(&z);
    std::fclose(in);
    return rc;
}

} // namespace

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
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
    if (!dict)
        return nullptr;
    IPObj value;
    if (ipDictPut(dict, ipNameIntern("Filter"), ipObjSetName("FlateDecode", &value))
        || ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(static_cast<int>(size), &value)))
        return nullptr;
    ipStreamSetDict(stream, dict);
    stream->length = size;
    stream->dataStart = 0;
    stream->separateData = 1;
    if (ipStreamBuildChain(doc, stream, path))
        return nullptr;
    ipStreamSetTempFile(stream);
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref)) {
        ipStreamCloseFeed(stream);
        return nullptr;
    }
    return stream;
}

