// Stream records: a dictionary and the decode chain of the data.
#include "ipfstream.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"

#include <cstdlib>

IPStream* ipStreamCreate(IPDoc* doc, OLKChain* arena)
{
    IPStream* s = arena ? olkChainNew<IPStream>(arena)
                        : static_cast<IPStream*>(olkcalloc(sizeof(IPStream), "ipStreamCreate"));
    if (!s)
        return nullptr;
    s->owner = doc;
    s->arena = arena;
    return s;
}

void ipStreamFree(IPStream* stream)
{
    if (stream && !stream->arena)
        std::free(stream);
}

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

void ipStreamSetFeed(IPStream* stream, IPFeed* feed)
{
    if (stream)
        stream->topFeed = feed;
}

IPFeed* ipStreamGetFeed(const IPStream* stream)
{
    return stream ? stream->topFeed : nullptr;
}

void ipStreamSetLength(IPStream* stream, int length)
{
    if (stream)
        stream->length = length;
}

uint32_t ipStreamGetObjRef(const IPStream* stream)
{
    return stream ? ipDictGetObjRef(stream->dict) : 0;
}

int ipStreamRewind(IPStream* stream)
{
    if (!stream)
        return OLK_SET_ERROR(3, "No stream");
    return ipFeedReset(stream->topFeed);
}

int ipStreamRead(IPStream* stream, void* buffer, int n)
{
    if (!stream)
        return 0;
    return ipFeedRead(stream->topFeed, buffer, n);
}

int ipStreamClone(const IPStream* stream, IPStream* copy)
{
    if (!stream || !copy)
        return OLK_SET_ERROR(3, "No stream");
    IPDoc* owner = copy->owner;
    OLKChain* arena = copy->arena;
    *copy = *stream;
    copy->owner = owner;
    copy->arena = arena;
    copy->topFeed = nullptr;
    if (stream->topFeed) {
        copy->topFeed = ipFeedClone(stream->topFeed);
        if (!copy->topFeed)
            return olkGetError() ? olkGetError() : OLK_SET_ERROR(4, "ipStreamClone");
    }
    return 0;
}

void ipStreamCloseFeed(IPStream* stream)
{
    if (!stream)
        return;
    IPFeed* feed = stream->topFeed;
    stream->topFeed = nullptr;
    while (feed) {
        IPFeed* below = feed->source;
        ipFeedClose(feed);
        feed = below;
    }
}
