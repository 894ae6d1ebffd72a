// Operators of the file syntax: obj, endobj, R, stream, endstream and stop
// (with startxref, startref, xref and trailer, which end the reading of a
// trailer, or of an object whose endobj is missing).
#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

#include <cstdio>
#include <cstring>

namespace {

int pushStop(IPParseContext* ctx)
{
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    return ipParseContextExecPush(ctx, &stop);
}

// Passes over the rest of the line after the keyword stream: the data begin
// after CR LF, a lone CR or a lone LF.
void skipToLineEnd(IPFeed* feed)
{
    for (;;) {
        int c = ipFeedGetc(feed);
        if (c < 0 || c == '\n')
            return;
        if (c == '\r') {
            int next = ipFeedGetc(feed);
            if (next >= 0 && next != '\n')
                ipFeedUnget(feed, next);
            return;
        }
    }
}

// Whether the keyword endstream follows the data of the given length.
bool endstreamAt(IPFeed* feed, int64_t position)
{
    if (ipFeedSeek(feed, position, SEEK_SET) != 0)
        return false;
    int c;
    do
        c = ipFeedGetc(feed);
    while (c >= 0 && c <= 32);
    if (c != 'e')
        return false;
    ipFeedUnget(feed, c);
    char word[9];
    return ipFeedRead(feed, word, 9) == 9 && std::memcmp(word, "endstream", 9) == 0;
}

// The length of the data found by the keyword endstream: from the data start
// up to the line end before the keyword. -1 when the file ends first.
int64_t searchEndstream(IPFeed* feed, int64_t dataStart)
{
    static const char kWord[] = "endstream";
    constexpr int kWordLength = 9;
    if (ipFeedSeek(feed, dataStart, SEEK_SET) != 0)
        return -1;
    char buffer[65536 + kWordLength];
    int kept = 0; // bytes carried over from the previous block
    int64_t blockStart = dataStart;
    // The bytes just before the keyword, for its line end.
    for (;;) {
        int n = ipFeedRead(feed, buffer + kept, 65536);
        if (n <= 0)
            return -1;
        int total = kept + n;
        for (int i = 0; i + kWordLength <= total; i++) {
            if (buffer[i] != 'e' || std::memcmp(buffer + i, kWord, kWordLength) != 0)
                continue;
            int64_t at = blockStart + i;
            int64_t length = at - dataStart;
            // The line end before the keyword is not data.
            if (length > 0 && i > 0 && buffer[i - 1] == '\n') {
                length--;
                if (length > 0 && i > 1 && buffer[i - 2] == '\r')
                    length--;
            } else if (length > 0 && i > 0 && buffer[i - 1] == '\r') {
                length--;
            }
            return length;
        }
        // Keep the tail that could start the keyword (and the two bytes before it).
        int keep = total < kWordLength + 1 ? total : kWordLength + 1;
        std::memmove(buffer, buffer + total - keep, static_cast<size_t>(keep));
        blockStart += total - keep;
        kept = keep;
    }
}

} // namespace

int ipOpObj(IPParseContext* ctx)
{
    if (ctx->openObject) {
        // A header follows a value without endobj: that object ends here and
        // the new header is dropped.
        if (int rc = ipParseContextDiscard(ctx, 2))
            return rc;
        return ipOpEndObj(ctx);
    }
    IPDoc* doc = ctx->doc;
    if (!doc || !doc->security.encryptOn) {
        ctx->openObject = 1;
        return 0;
    }
    // Encrypted: the object's number and generation give the key of its strings.
    if (ipParseContextCount(ctx) < 2)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "obj");
    IPObj* generation = ipParseContextPeek(ctx, 0);
    IPObj* number = ipParseContextPeek(ctx, 1);
    if (generation->type != IPOBJ_INT || number->type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid parameter for 'obj'");
    ctx->openObject = number->v.i > 0 ? number->v.i : 1;
    ctx->openGeneration = generation->v.i;
    return 0;
}

int ipOpEndObj(IPParseContext* ctx)
{
    if (int rc = ipObjEndObject(ctx, 1))
        return rc;
    return pushStop(ctx);
}

int ipOpR(IPParseContext* ctx)
{
    if (ipParseContextCount(ctx) < 2) {
        ipParseContextClearOperands(ctx);
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "'R' keyword");
    }
    IPObj generation = *ipParseContextPop(ctx);
    IPObj number = *ipParseContextPop(ctx);
    if (number.type != IPOBJ_INT || generation.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "'R' expects integer arguments");
    IPObj ref;
    ipObjSetRef(ipRefMake(number.v.i, generation.v.i), &ref);
    return ipParseContextPush(ctx, &ref);
}

int ipOpStream(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top || top->type != IPOBJ_DICT || !top->v.dict)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Stream requires a dictionary object");
    // The data are read from the file being scanned, through a feed of their own.
    IPStream* scanned = ipParseContextCurrentStream(ctx);
    IPFeed* feed = ipStreamGetFeed(scanned);
    const char* path = ipFileFeedGetPath(feed);
    if (!path || feed->source || !ctx->doc)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "Stream data must lie in the file");
    IPDoc* doc = ctx->doc;
    IPDict* dict = ipParseContextPop(ctx)->v.dict;
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    if (!stream)
        return olkGetError();
    stream->dict = dict;
    skipToLineEnd(feed);
    stream->dataStart = ipFeedTell(feed);
    // Length may be an indirect object read now (moving the file's position),
    // or unusable: the keyword endstream then gives it.
    IPObj* length = ipDictGetQuietStr(dict, "Length", -1);
    if (length && length->type == IPOBJ_INT && length->v.i > 0)
        stream->length = length->v.i;
    else if (length && length->type == IPOBJ_REAL && length->v.r > 0)
        stream->length = ipNumberToInt(length);
    olkClearError();
    int64_t fileEnd = feed->start + feed->lengthLimit;
    if (stream->length > fileEnd - stream->dataStart || !endstreamAt(feed, stream->dataStart + stream->length)) {
        int64_t found = searchEndstream(feed, stream->dataStart);
        if (found < 0)
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Missing 'endstream' in document");
        stream->length = found;
    }
    if (int rc = ipStreamBuildChain(doc, stream, path))
        return rc;
    IPObj value;
    ipObjSetStream(stream, &value);
    int rc = ipParseContextPush(ctx, &value);
    if (!rc)
        rc = ipOpEndObj(ctx);
    if (rc)
        ipStreamCloseFeed(stream);
    return rc;
}

int ipOpEndStream(IPParseContext* ctx)
{
    ipFeedRelease(ipStreamGetFeed(ipParseContextCurrentStream(ctx)));
    return 0;
}

int ipOpStop(IPParseContext* ctx)
{
    return pushStop(ctx);
}
