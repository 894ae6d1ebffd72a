// What the decoding feeds share: the decode limit, the common head, decode
// parameters, and the table that turns a filter name into its feed.
#include "ipfilterpriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipobjpriv.h"
#include "ipsettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds what the decoding feeds have in common and builds a filter chain one link at a time.
// ipFeedAddFilter maps a filter name to a feed that reads from the current top of the chain, and
// ipFilterFeedAlloc prepares the record such a feed starts with, including its tell and seek
// operations and its limit. While decoding, a feed reports its output to ipFilterCountOutput,
// which holds the running total against that limit. dumpDataFeed drains a chain into a file.
int64_t filterTell(IPFeed* feed)
{
    return reinterpret_cast<IPFilterFeed*>(feed)->delivered;
}

// Decoding feeds are never positioned; a consumer that needs the data again resets the chain.
int filterSeek(IPFeed*, int64_t, int)
{
    return -1;
}

// An integer entry (a real is truncated); false when absent or of another type.
bool readInt(IPDict* dict, const char* key, int* out)
{
    IPObj* v = ipDictGetQuietStr(dict, key, -1);
    // The type is tested before the conversion, so an entry of another type records no error, and
    // out keeps the default the caller put there.
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return false;
    *out = ipObjGetInt(v);
    return true;
}

// The match is exact and case-sensitive; with a null abbreviation only the full name counts.
bool isFilterName(const char* name, const char* full, const char* abbreviation)
{
    return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

} // namespace

// Guards the casts to IPFilterFeed: ipFeedSetDecodeLimit writes into the record of any kind listed
// here, so a kind belongs in the list only if its record starts with that head.
bool ipFilterIsDecodingKind(uint8_t kind)
{
    switch (kind) {
    case IPFEED_ASCII85:
    case IPFEED_ASCIIHEX:
    case IPFEED_LZW:
    case IPFEED_FLATE:
    case IPFEED_RUNLENGTH:
    case IPFEED_ORLECDECRYPT:
    case IPFEED_DCT:
    case IPFEED_FAX:
    case IPFEED_FAX4:
    case IPFEED_JPX:
    case IPFEED_JBIG2: return true;
    default: return false;
    }
}

// Walks from the top of the chain down the source links, so all decoding feeds in it get the same
// limit. Zero or less restores the default. The counters stay as they are, so bytes already
// produced count against the new limit.
void ipFeedSetDecodeLimit(IPFeed* feed, int64_t bytes)
{
    for (; feed; feed = feed->source)
        if (ipFilterIsDecodingKind(feed->kind))
            reinterpret_cast<IPFilterFeed*>(feed)->decodeLimit = bytes > 0 ? bytes : IP_DEFAULT_DECODE_LIMIT;
}

// size is that of the whole derived record, not of IPFilterFeed. The source is only linked here.
IPFilterFeed* ipFilterFeedAlloc(
    size_t size, const char* tag, uint8_t kind, IPFeed* source, int64_t lengthLimit)
{
    auto* f = static_cast<IPFilterFeed*>(olkcalloc(size, tag));
    if (!f)
        return nullptr;
    ipFeedInitHead(&f->head, kind);
    f->head.source = source;
    f->head.lengthLimit = lengthLimit;
    int64_t position = ipFeedTell(source);
    f->head.start = position > 0 ? position : 0;
    f->head.opTell = filterTell;
    f->head.opSeek = filterSeek;
    int64_t limit = ipGetDecodeLimit();
    f->decodeLimit = limit > 0 ? limit : IP_DEFAULT_DECODE_LIMIT;
    return f;
}

int ipFilterCountOutput(IPFilterFeed* feed, int64_t n)
{
    // Subtracting avoids the overflow that produced + n could run into. With a limit of 100 and 90
    // produced, n = 10 passes and n = 11 fails, leaving produced at 90.
    if (n > feed->decodeLimit - feed->produced) {
        feed->head.atEnd = 1;
        OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
            static_cast<long long>(feed->decodeLimit));
        return -1;
    }
    feed->produced += n;
    return 0;
}

// decodeLimit is kept, so a rewound feed starts again from zero under the same limit.
void ipFilterResetCounts(IPFilterFeed* feed)
{
    feed->delivered = 0;
    feed->produced = 0;
}

int ipFilterNextSignificant(IPFeed* source)
{
    int c;
    do
        c = ipFeedGetc(source);
    while (c >= 0 && c <= 32);
    // The byte returned has been consumed from the source.
    return c;
}

void ipDecodeParmsRead(IPDict* dict, IPDecodeParms* out)
{
    out->predictor = 1;
    out->colors = 1;
    out->bitsPerComponent = 8;
    out->columns = 1;
    out->earlyChange = 1;
    if (!dict)
        return;
    // Read ahead of the predictor test because it concerns LZW data with or without a predictor;
    // the row layout below matters only with one.
    readInt(dict, "EarlyChange", &out->earlyChange);
    if (!readInt(dict, "Predictor", &out->predictor) || out->predictor == 1)
        return;
    readInt(dict, "Columns", &out->columns);
    readInt(dict, "Colors", &out->colors);
    readInt(dict, "BitsPerComponent", &out->bitsPerComponent);
}

IPFeed* ipFeedAddFilter(IPFeed* top, const char* name, IPDict* parms, int64_t lengthLimit)
{
    if (!name)
        return top;
    if (isFilterName(name, "ASCIIHexDecode", "AHx"))
        return ipASCIIHexFeedCreate(top, lengthLimit);
    if (isFilterName(name, "ASCII85Decode", "A85"))
        return ipASCII85FeedCreate(top, lengthLimit);
    if (isFilterName(name, "FlateDecode", "Fl"))
        return ipFlateFeedCreate(top, lengthLimit, parms);
    // LZW takes two links: the lower one decodes, and the Flate feed above passes the bytes
    // through and applies the predictor. Only the upper one gets lengthLimit.
    if (isFilterName(name, "LZWDecode", "LZW")) {
        IPFeed* lzw = ipLZWFeedCreate(top, parms);
        if (!lzw)
            return nullptr;
        IPFeed* flate = ipFlateFeedCreate(lzw, lengthLimit, parms);
        // Nothing else refers to the LZW feed yet, so it has to be closed here.
        if (!flate)
            ipFeedClose(lzw);
        return flate;
    }
    if (isFilterName(name, "RunLengthDecode", "RL"))
        return ipRunLengthFeedCreate(top, lengthLimit);
    if (isFilterName(name, "OrlecDecrypt", nullptr))
        return ipOrlecDecryptFeedCreate(top, lengthLimit);
    if (isFilterName(name, "DCTDecode", "DCT"))
        return ipDCTFeedCreate(top, lengthLimit, parms);
    if (isFilterName(name, "JPXDecode", nullptr))
        return ipJP2FeedCreate(top, lengthLimit, 0, 0);
    if (isFilterName(name, "JBIG2Decode", nullptr))
        return ipJBIG2FeedCreate(top, lengthLimit, parms);
    if (isFilterName(name, "CCITTFaxDecode", "CCF")) {
        IPFaxParms fax;
        ipFaxParmsRead(parms, &fax);
        return ipFaxFeedCreateParms(top, lengthLimit, &fax);
    }
    // Crypt and names no decoder knows pass the data through undecoded.
    return top;
}

int dumpDataFeed(IPFeed* feed, const char* path)
{
    FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "'%s', '%s'", path ? path : "", std::strerror(errno));
    auto* buffer = static_cast<uint8_t*>(olkmalloc(65536, "dumpDataFeed"));
    if (!buffer) {
        std::fclose(file);
        return olkGetError();
    }
    int rc = 0;
    for (;;) {
        int n = ipFeedRead(feed, buffer, 65536);
        if (n <= 0)
            break;
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s', '%s'", path, std::strerror(errno));
            break;
        }
    }
    std::free(buffer);
    // fclose writes out what stdio still buffers, so a full disk may show only now. An earlier
    // write error is kept.
    if (std::fclose(file) != 0 && !rc)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "'%s', '%s'", path, std::strerror(errno));
    return rc;
}
