// The generic operations of feeds, with their one byte of push-back.
#include "ipfilefeed.h"

#include <vector>

int ipFeedGetc(IPFeed* feed)
{
    if (!feed)
        return -1;
    if (feed->ungetPending) {
        feed->ungetPending = 0;
        return feed->ungetByte;
    }
    if (feed->atEnd || !feed->opGetc)
        return -1;
    return feed->opGetc(feed);
}

void ipFeedUnget(IPFeed* feed, int byte)
{
    if (!feed)
        return;
    feed->ungetPending = 1;
    feed->ungetByte = static_cast<uint8_t>(byte);
}

int ipFeedRead(IPFeed* feed, void* buffer, int n)
{
    if (!feed || !buffer || n < 0)
        return -1;
    if (feed->atEnd && !feed->ungetPending)
        return -1;
    if (feed->ungetPending && n > 0) {
        auto* out = static_cast<uint8_t*>(buffer);
        out[0] = feed->ungetByte;
        feed->ungetPending = 0;
        if (n == 1 || feed->atEnd || !feed->opRead)
            return 1;
        int rest = feed->opRead(feed, out + 1, n - 1);
        return 1 + (rest > 0 ? rest : 0);
    }
    if (!feed->opRead)
        return -1;
    return feed->opRead(feed, buffer, n);
}

int ipFeedEof(IPFeed* feed)
{
    if (!feed)
        return 1;
    if (feed->ungetPending)
        return 0;
    if (feed->atEnd || !feed->opEof)
        return 1;
    return feed->opEof(feed);
}

long ipFeedTell(IPFeed* feed)
{
    if (!feed || !feed->opTell)
        return -1;
    long position = feed->opTell(feed);
    return feed->ungetPending ? position - 1 : position;
}

int ipFeedSeek(IPFeed* feed, long offset, int whence)
{
    if (!feed)
        return -1;
    feed->ungetPending = 0;
    if (!feed->opSeek)
        return -1;
    return feed->opSeek(feed, offset, whence);
}

int ipFeedRewind(IPFeed* feed, IPFeed* stop)
{
    // The feeds further down restart first.
    std::vector<IPFeed*> chain;
    for (IPFeed* f = feed; f && f != stop; f = f->source)
        chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        IPFeed* f = *it;
        f->ungetPending = 0;
        f->atEnd = 0;
        f->kindWord = 0;
        if (f->opReset)
            if (int rc = f->opReset(f))
                return rc;
    }
    return 0;
}

int ipFeedReset(IPFeed* feed)
{
    return ipFeedRewind(feed, nullptr);
}

void ipFeedSetLength(IPFeed* feed, uint32_t n)
{
    if (feed)
        feed->lengthLimit = n;
}

IPFeed* ipFeedClone(IPFeed* feed)
{
    return feed && feed->opClone ? feed->opClone(feed) : nullptr;
}

void ipFeedClose(IPFeed* feed)
{
    if (feed && feed->opClose)
        feed->opClose(feed);
}

void ipFeedRelease(IPFeed* feed)
{
    if (feed && feed->opRelease)
        feed->opRelease(feed);
}
