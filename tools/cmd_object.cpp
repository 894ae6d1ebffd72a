// quarntool object <pdf> <num> [--password P]: prints indirect object <num>
// (with the generation the cross-reference gives it) in PDF syntax on one line;
// a stream prints its dictionary and then "stream-length: N", the length of its
// decoded data. Private values the library keeps in memory (its unique ids and
// marks) are left out.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "global/files/olksink.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ipxref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the stream's decode chain to its end: the decoded length, or -1 with the error.
int64_t decodedLength(IPStream* stream, FILE* copyTo)
{
    olkClearError();
    if (ipStreamRewind(stream))
        return -1;
    std::vector<char> buffer(65536);
    int64_t total = 0;
    for (int n; (n = ipStreamRead(stream, buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
        if (copyTo && std::fwrite(buffer.data(), 1, static_cast<size_t>(n), copyTo) != static_cast<size_t>(n)) {
            OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the decoded data");
            ipStreamCloseFiles(stream);
            return -1;
        }
        total += n;
    }
    ipStreamCloseFiles(stream);
    return olkGetError() ? -1 : total;
}

} // namespace

// The object of a number with the generation its cross-reference entry gives.
IPObj* toolResolveNumber(IPDoc* doc, long number)
{
    if (number < 1 || number > IP_REF_MAX_NUMBER) {
        OLK_SET_ERROR(OLK_E_RANGE, "Object number %ld out of range", number);
        return nullptr;
    }
    uint32_t ref = ipRefMake(static_cast<int>(number), 0);
    int i = ipXRefFind(doc->xref, ref);
    if (i >= 0)
        ref = ipRefMake(static_cast<int>(number), doc->xref->entries[i].generation);
    IPObj* value = ipDocResolveRef(doc, ref);
    if (!value && !olkGetError())
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Object does not exist [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
    return value;
}

long long toolDecodeStream(IPStream* stream, int toStdout)
{
    return decodedLength(stream, toStdout ? stdout : nullptr);
}

int toolParseNumber(const char* text, long* out)
{
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end)
        return 0;
    *out = n;
    return 1;
}

int cmdObject(int argc, char** argv)
{
    static const ToolCommand self = {"object", "<pdf> <num> [--password P]", cmdObject};
    const char* args[2] = {nullptr, nullptr};
    const char* password = nullptr;
    long number = 0;
    if (!toolParsePdfArgs(argc, argv, 2, args, &password) || !toolParseNumber(args[1], &number))
        return toolUsage(self);
    return toolWithPdf(args[0], password, [number](IPDoc* doc) {
        IPObj* value = toolResolveNumber(doc, number);
        if (!value)
            return toolLibraryError();
        // The saved file's text of the value, spaced out for reading.
        OLKBuffer* text = olkBufferCreate();
        OLKSink sink;
        olkSinkInit(&sink, nullptr, text);
        IPPrinter printer {&sink, nullptr, nullptr, IP_PRINT_SPACED | IP_PRINT_HIDE_UID, nullptr};
        int rc = text ? ipPrintValue(&printer, value, 0, 1) : olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (!rc && sink.error)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (!rc) {
            std::fwrite(olkBufferGetData(text), 1, olkBufferGetLength(text), stdout);
            std::fputc('\n', stdout);
        }
        olkBufferFree(text);
        if (rc)
            return toolLibraryError();
        if (value->type == IPOBJ_STREAM) {
            int64_t length = decodedLength(value->v.stream, nullptr);
            if (length < 0)
                return toolLibraryError();
            std::printf("stream-length: %lld\n", static_cast<long long>(length));
        }
        return 0;
    });
}
