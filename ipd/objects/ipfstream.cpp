// Stream records and their decode chains: a file (or memory) feed over the data
// at the bottom and one decoding feed per entry of /Filter above it.
#include "ipfstream.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfilters.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjpriv.h"

#include <cstdlib>
#include <cstring>

namespace {

// Follows the source links down to the feed with none below it, the one that reads the raw data. A
// null feed gives null, so callers may pass the topFeed of a stream that has no chain.
IPFeed* bottomOf(IPFeed* feed)
{
    while (feed && feed->source)
        feed = feed->source;
    return feed;
}

// The error a rewind reports for a filter the chain could not take.
int unavailable(const IPStream* stream)
{
    // With no filter name noted, the error came from ipStreamAddFilters refusing the shape of
    // /Filter, not from addOneFilter failing on one particular name.
    if (!stream->unavailableFilter)
        return OLK_SET_ERROR(stream->chainError, "stream:Filter must be name or array of names");
    const char* name = ipNameGetStr(stream->unavailableFilter);
    if (stream->chainError == OLK_E_NOT_AVAILABLE)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The %s filter is not available", name);
    return OLK_SET_ERROR(stream->chainError, "Cannot decode the %s filter of the stream", name);
}

// Declared ahead because ensureChain needs it, while its body depends on the filter functions
// further down.
int buildChain(IPDoc* doc, IPStream* stream, IPFeed* bottom);

// Builds a chain that waits for its first use. 0 or the error.
int ensureChain(const IPStream* constStream)
{
    // The getters take const streams, yet the first of them to be called has to build the chain,
    // so constness is cast away here. To callers the stream has not changed.
    auto* stream = const_cast<IPStream*>(constStream);
    // Returning 0 does not promise a chain: a null stream, or one that was closed or never built,
    // also ends here with topFeed as it was. Callers still have to cope with a null topFeed.
    if (!stream || stream->topFeed || !stream->chainOnDemand)
        return 0;
    IPDoc* doc = stream->owner;
    // The bottom feed shares the feed of the document's file and is limited to this stream's
    // range, starting at dataStart. The document's file stream must therefore still have its chain
    // when the first read happens.
    IPFeed* file = doc ? ipStreamGetBaseFeed(doc->fileStream) : nullptr;
    IPFeed* bottom = file ? ipFileFeedCreateShared(file, stream->dataStart, stream->length) : nullptr;
    if (!bottom)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    return buildChain(doc, stream, bottom);
}

} // namespace

IPStream* ipStreamCreate(IPDoc* doc, OLKChain* arena)
{
    // The arena pointer recorded below also tells who owns the record: with an arena, ipStreamFree
    // leaves it alone; without one, it is a zeroed heap block that ipStreamFree releases.
    IPStream* s = arena ? olkChainNew<IPStream>(arena)
                        : static_cast<IPStream*>(olkcalloc(sizeof(IPStream), "ipStreamCreate"));
    if (!s)
        return nullptr;
    s->owner = doc;
    s->arena = arena;
    return s;
}

// Releases the record only. The feeds are not touched, so the chain has to be closed first, while
// topFeed can still be reached.
void ipStreamFree(IPStream* stream)
{
    if (stream && !stream->arena)
        std::free(stream);
}

// Clearing the arena makes ipStreamFree pass the record to std::free, so this may only be used on
// a record that really is a heap block of its own.
void ipStreamSetHeapOwned(IPStream* stream)
{
    if (stream)
        stream->arena = nullptr;
}

void ipStreamSetDict(IPStream* stream, IPDict* dict)
{
    if (stream)
        stream->dict = dict;
}

IPDict* ipStreamGetDict(const IPStream* stream)
{
    return stream ? stream->dict : nullptr;
}

// Replaces the pointer without closing the previous chain. A caller that puts a feed on top must
// link the old one as its source or have dealt with it already.
void ipStreamSetFeed(IPStream* stream, IPFeed* feed)
{
    if (stream)
        stream->topFeed = feed;
}

// A chain that waits for its first use is built here. A failure to build shows only as a null
// result, with the reason left in the error slot.
IPFeed* ipStreamGetFeed(const IPStream* stream)
{
    ensureChain(stream);
    return stream ? stream->topFeed : nullptr;
}

IPFeed* ipStreamGetBaseFeed(const IPStream* stream)
{
    ensureChain(stream);
    return stream ? bottomOf(stream->topFeed) : nullptr;
}

int ipStreamGetFeedKind(const IPStream* stream)
{
    ensureChain(stream);
    return stream && stream->topFeed ? stream->topFeed->kind : 0;
}

// Unlike the getters above, this does not trigger a build: a stream that still waits for its first
// use answers 0.
int ipStreamHasChain(const IPStream* stream)
{
    return stream && stream->topFeed ? 1 : 0;
}

// Gives the undecoded data without building the filters where that can be avoided. With *own at 1
// the feed belongs to the caller, who must close it; with 0 it is part of the stream's chain and
// must be left open.
IPFeed* ipStreamRawFeed(IPStream* stream, int* own)
{
    if (own)
        *own = 0;
    if (!stream)
        return nullptr;
    // A separate feed is made only for a chain not yet built, and only if the caller can be told
    // that it owns the result. Otherwise the bottom of the regular chain is handed out.
    if (stream->topFeed || !stream->chainOnDemand || !own)
        return ipStreamGetBaseFeed(stream);
    IPDoc* doc = stream->owner;
    IPFeed* file = doc ? ipStreamGetBaseFeed(doc->fileStream) : nullptr;
    IPFeed* raw = file ? ipFileFeedCreateShared(file, stream->dataStart, stream->length) : nullptr;
    if (!raw)
        return nullptr;
    if (stream->decrypts) {
        // The security handler sets up decryption on the chain's bottom feed:
        // this feed stands in as the chain while it does.
        stream->topFeed = raw;
        ipDecryptStream(doc, stream, ipRefNumber(stream->decryptRef), ipRefGeneration(stream->decryptRef));
        // Must be undone before returning: the feed now belongs to the caller, and a topFeed left
        // set would make ensureChain take the raw feed for the finished, decoding chain.
        stream->topFeed = nullptr;
    }
    *own = 1;
    return raw;
}

// Feeds already built keep their old limit; the new length takes effect when a chain is next
// built.
void ipStreamSetLength(IPStream* stream, int64_t length)
{
    if (stream)
        stream->length = length;
}

uint32_t ipStreamGetObjRef(const IPStream* stream)
{
    return stream ? ipDictGetObjRef(stream->dict) : 0;
}

IPName* ipStreamGetCryptName(const IPStream* stream)
{
    return stream ? stream->cryptFilter : nullptr;
}

void ipStreamSetSeparateData(IPStream* stream, int flag)
{
    if (stream)
        stream->separateData = flag ? 1 : 0;
}

void ipStreamSetInline(IPStream* stream, int flag)
{
    if (stream)
        stream->inlineImage = flag ? 1 : 0;
}

void ipStreamSetFontProgram(IPStream* stream, int flag)
{
    if (stream)
        stream->fontProgram = flag ? 1 : 0;
}

// Makes copy an independent reader of the same data. Whatever chain copy held is overwritten, not
// closed, so pass a record without one. A noted chainError is copied too, and rewinding the copy
// reports it as well.
int ipStreamClone(const IPStream* stream, IPStream* copy)
{
    if (!stream || !copy)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No stream");
    // The chain must exist before the fields are copied, since the copy cannot build one itself:
    // its chainOnDemand is cleared below.
    if (int rc = ensureChain(stream))
        return rc;
    // The assignment below overwrites every field, so the copy's own owner and arena are set aside
    // first. Taking over the source's arena would change whether ipStreamFree releases the copy.
    IPDoc* owner = copy->owner;
    OLKChain* arena = copy->arena;
    *copy = *stream;
    copy->owner = owner;
    copy->arena = arena;
    // The assignment left both records pointing at the same feeds. Clearing the pointer first
    // means a failed clone leaves the copy with no chain rather than with the original's.
    copy->topFeed = nullptr;
    // The copy reads through a clone of the chain, which decrypts as the original does.
    copy->chainOnDemand = 0;
    copy->decrypts = 0;
    if (stream->topFeed) {
        copy->topFeed = ipFeedClone(stream->topFeed);
        if (!copy->topFeed)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipStreamClone");
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reading

int ipStreamRewind(IPStream* stream)
{
    if (!stream)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No stream");
    if (int rc = ensureChain(stream))
        return rc;
    // This is where a filter problem noted by buildChain surfaces. Building itself succeeds, so a
    // document with an undecodable stream can still be opened and its dictionary used.
    if (stream->chainError)
        return unavailable(stream);
    return ipFeedReset(stream->topFeed);
}

int ipStreamRead(IPStream* stream, void* buffer, int n)
{
    if (!stream)
        return 0;
    ensureChain(stream);
    return ipFeedRead(stream->topFeed, buffer, n);
}

// Differs from ipStreamRead in its answer for a null stream: -1 here, 0 there.
int ipStreamReadBytes(IPStream* stream, void* buffer, int n)
{
    ensureChain(stream);
    return stream ? ipFeedRead(stream->topFeed, buffer, n) : -1;
}

// Decodes the whole stream into one block followed by a zero byte that *bytes does not count.
// Without an arena the caller frees the block; with one, the arena holds a copy. Null means
// failure, and partial data are never returned.
uint8_t* ipStreamReadAll(IPStream* stream, OLKChain* arena, int64_t maxBytes, int64_t* bytes)
{
    if (bytes)
        *bytes = 0;
    if (int rc = ipStreamRewind(stream)) {
        (void)rc;
        return nullptr;
    }
    // The slot is emptied so that an error found after the loop must come from this read. On
    // success the earlier error is put back; on failure the new one stays for the caller.
    OLKErrorState before;
    olkErrorSave(&before);
    olkClearError();
    size_t capacity = 4096, used = 0;
    auto* data = static_cast<uint8_t*>(olkmalloc(capacity, "stream data"));
    while (data) {
        // At least 2048 bytes are kept free for each read. With 4096 allocated and 2049 used, 2047
        // remain and the buffer doubles to 8192; with 2048 used it stays.
        if (capacity - used < 2048) {
            size_t grown = capacity * 2;
            auto* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
            if (!bigger) {
                std::free(data);
                data = nullptr;
                OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "stream data");
                break;
            }
            data = bigger;
            capacity = grown;
        }
        // One byte is held back for the terminating zero, so data[used] is inside the buffer even
        // after a read that fills all the room.
        size_t room = capacity - used - 1;
        int n = ipStreamRead(stream, data + used, static_cast<int>(room < (1u << 20) ? room : (1u << 20)));
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
        // Exactly maxBytes is still accepted. Beyond it data becomes null, which also ends the
        // loop.
        if (static_cast<int64_t>(used) > maxBytes) {
            std::free(data);
            data = nullptr;
            OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: stream data beyond %lld bytes", static_cast<long long>(maxBytes));
        }
    }
    // A decoder that stopped on bad data says so in the error slot.
    if (data && olkGetError()) {
        std::free(data);
        data = nullptr;
    }
    if (!data)
        return nullptr;
    olkErrorRestore(&before);
    data[used] = 0;
    if (bytes)
        *bytes = static_cast<int64_t>(used);
    if (!arena)
        return data;
    auto* copy = static_cast<uint8_t*>(olkChainMemdup(arena, data, used + 1));
    std::free(data);
    return copy;
}

// Releases what the feeds hold but keeps them linked under topFeed, whereas ipStreamFreeFeedsTo
// takes the chain apart.
void ipStreamCloseFiles(IPStream* stream)
{
    if (!stream)
        return;
    for (IPFeed* feed = stream->topFeed; feed; feed = feed->source)
        ipFeedRelease(feed);
}

// Closes only a chain that can be built again: chainOnDemand stays set, so the next use rebuilds
// it. Other chains are left as they are, since nothing would bring them back.
void ipStreamDropChain(IPStream* stream)
{
    if (stream && stream->chainOnDemand)
        ipStreamFreeFeedsTo(stream, nullptr);
}

void ipStreamCloseFeed(IPStream* stream)
{
    ipStreamFreeFeedsTo(stream, nullptr);
    // A closed chain is not built again.
    if (stream)
        stream->chainOnDemand = 0;
}

// Closes feeds from the top down until stop is on top. A null stop, or one that is not in the
// chain, closes everything.
void ipStreamFreeFeedsTo(IPStream* stream, IPFeed* stop)
{
    if (!stream)
        return;
    while (stream->topFeed && stream->topFeed != stop) {
        // The link has to be read before the close, after which the feed may no longer be used.
        IPFeed* below = stream->topFeed->source;
        ipFeedClose(stream->topFeed);
        stream->topFeed = below;
    }
}

// ---------------------------------------------------------------------------
// Chain building

IPObj* ipStreamGetFilter(IPDoc* doc, IPStream* stream)
{
    (void)doc;
    if (!stream || !stream->dict)
        return nullptr;
    IPObj* filter = ipDictGetQuietStr(stream->dict, "Filter", -1);
    // F counts as the short form of Filter only in inline images; in an ordinary stream dictionary
    // that key is a file specification.
    if (!filter && stream->inlineImage)
        filter = ipDictGetQuietStr(stream->dict, "F", -1);
    if (filter && filter->type == IPOBJ_NULL)
        return nullptr;
    return filter;
}

// Pairs a filter's position with its parameters. For [null <<...>>], index 0 gives null and index
// 1 the dictionary. A single dictionary that is not in an array is returned whatever the index.
IPDict* ipStreamGetDecodeParms(IPStream* stream, int index)
{
    if (!stream || !stream->dict)
        return nullptr;
    IPObj* parms = ipDictGetQuietStr(stream->dict, "DecodeParms", -1);
    if (!parms)
        parms = ipDictGetQuietStr(stream->dict, "DP", -1);
    if (!parms)
        return nullptr;
    if (parms->type == IPOBJ_ARRAY) {
        IPArray* items = parms->v.array;
        if (index < 0 || index >= ipArrayGetCount(items))
            return nullptr;
        parms = &items->items[index];
        if (parms->type == IPOBJ_REF)
            parms = ipDocResolveRef(stream->dict->owner, parms->v.ref);
    }
    return parms && parms->type == IPOBJ_DICT ? parms->v.dict : nullptr;
}

namespace {

// Whether the stream's own ColorSpace entry is an Indexed space.
bool indexedSpace(IPStream* stream)
{
    IPObj* space = ipDictGetQuietStr(stream->dict, "ColorSpace", IPOBJ_ARRAY);
    IPObj* kind = space && ipArrayGetCount(space->v.array) > 0 ? ipArrayGet(space->v.array, 0) : nullptr;
    bool indexed = kind && kind->type == IPOBJ_NAME && kind->v.name && !std::strcmp(kind->v.name->text, "Indexed");
    // Cleared whatever the outcome, so a failed probe does not look like a decoding error later.
    // An error pending before the call is lost as well.
    olkClearError();
    return indexed;
}

// Stacks the feed of one filter name. A name no decoder knows (Crypt among
// them) adds nothing: the stream's crypt filter name is noted instead. A filter
// the chain cannot take stops the chain, and every later rewind reports it.
void addOneFilter(IPStream* stream, IPName* name, int index)
{
    // Three outcomes: null when the filter cannot be used, the unchanged top when the name adds no
    // feed, or a new feed whose source is the old top.
    IPFeed* top = ipFeedAddFilter(stream->topFeed, name->text, ipStreamGetDecodeParms(stream, index), stream->length);
    if (!top) {
        stream->chainError = olkErrorOr(OLK_E_NOT_AVAILABLE);
        stream->unavailableFilter = name;
        olkClearError();
        return;
    }
    if (top == stream->topFeed)
        stream->cryptFilter = szStreamCryptFilter(stream->dict);
    else if (top->kind == IPFEED_JPX && indexedSpace(stream))
        ipJP2FeedKeepIndices(top);
    stream->topFeed = top;
}

} // namespace

// The first name lies closest to the raw data and the last ends on top: with [ASCII85Decode
// FlateDecode], reads go to the Flate feed, which pulls from the ASCII85 feed, which pulls from
// the file. An absent filter leaves just the bottom feed.
int ipStreamAddFilters(IPStream* stream, const IPObj* filter)
{
    if (!stream || !filter)
        return 0;
    if (filter->type == IPOBJ_NAME) {
        addOneFilter(stream, filter->v.name, 0);
        return 0;
    }
    if (filter->type != IPOBJ_ARRAY)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "stream:Filter must be name or array");
    IPArray* names = filter->v.array;
    int n = ipArrayGetCount(names);
    // The loop stops at the first filter that failed, as later ones would be stacked on data that
    // were never decoded.
    for (int i = 0; i < n && !stream->chainError; i++) {
        const IPObj& item = names->items[i];
        if (item.type != IPOBJ_NAME || !item.v.name)
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "stream:Filter elements must be names");
        addOneFilter(stream, item.v.name, i);
    }
    return 0;
}

namespace {

// Stacks the filters over a bottom feed, limits every feed to the data's
// length and sets up decryption. 0 (a filter that cannot be used fails later,
// when the data are asked for).
int buildChain(IPDoc* doc, IPStream* stream, IPFeed* bottom)
{
    stream->topFeed = bottom;
    stream->chainError = 0;
    stream->unavailableFilter = nullptr;
    IPObj* filter = ipStreamGetFilter(doc, stream);
    if (int rc = ipStreamAddFilters(stream, filter)) {
        // Kept for the next rewind and removed from the error slot, so that the build counts as
        // successful.
        stream->chainError = rc;
        olkClearError();
    }
    for (IPFeed* f = stream->topFeed; f; f = f->source)
        ipFeedSetLength(f, stream->length);
    IPObj* length2 = ipDictGetQuietStr(stream->dict, "OrlecLength2", IPOBJ_INT);
    // Overrides the limit of the top feed alone; the feeds below keep the stream's own length.
    if (length2)
        ipFeedSetLength(stream->topFeed, length2->v.i);
    if (stream->decrypts)
        ipDecryptStream(doc, stream, ipRefNumber(stream->decryptRef), ipRefGeneration(stream->decryptRef));
    return 0;
}

} // namespace

// Any previous chain is closed first, so this can be called again after the stream's position or
// length has changed.
int ipStreamBuildChain(IPDoc* doc, IPStream* stream, const char* path)
{
    if (!stream)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No stream");
    ipStreamFreeFeedsTo(stream, nullptr);
    // Data in the document's own file wait for their first use and are then
    // read through the document's open descriptor.
    IPFeed* file = doc && doc->fileStream ? ipStreamGetBaseFeed(doc->fileStream) : nullptr;
    const char* filePath = ipFileFeedGetPath(file);
    // The owner must match because ensureChain later finds the file through stream->owner, not
    // through the doc given here.
    if (filePath && path && stream->owner == doc && std::strcmp(filePath, path) == 0) {
        stream->chainOnDemand = 1;
        return 0;
    }
    stream->chainOnDemand = 0;
    IPFeed* bottom = ipFeedCreate(IPFEED_FILE, path, stream->dataStart, stream->length);
    if (!bottom)
        return olkGetError();
    return buildChain(doc, stream, bottom);
}

// Works before or after the chain is built: the object number and generation are stored for
// buildChain and ipStreamRawFeed, and a chain that already exists is set up at once.
void ipStreamSetDecryption(IPDoc* doc, IPStream* stream, int number, int generation)
{
    if (!stream)
        return;
    stream->decrypts = 1;
    stream->decryptRef = ipRefMake(number, generation);
    if (stream->topFeed)
        ipDecryptStream(doc, stream, number, generation);
}
