// OrlecDecrypt, the program's private scrambling of stream data: byte c at
// position k becomes (255 - c - k) modulo 256. The same formula undoes it.
#include "ipfilterpriv.h"

#include <cstdlib>

namespace {

// The base comes first, so the IPFeed pointer handed out by ipOrlecDecryptFeedCreate can be cast
// back to this struct. The counter is the position k of the formula.
struct ScrambleFeed {
    IPFilterFeed base;
    int counter;
};

ScrambleFeed* asScramble(IPFeed* feed)
{
    return reinterpret_cast<ScrambleFeed*>(feed);
}

int scrambleGetc(IPFeed* feed)
{
    ScrambleFeed* f = asScramble(feed);
    // The limit is tested before the source is read, so no source byte is consumed beyond it.
    if (f->base.delivered >= f->base.head.lengthLimit)
        return -1;
    int c = ipFeedGetc(f->base.head.source);
    if (c < 0)
        return -1;
    // Byte 65 at position 3 gives 255 - 65 - 3 = 187, and 187 at position 3 gives 65 again. The
    // mask wraps negative results: 250 at position 10 gives -5, which becomes 251.
    int out = (255 - c - f->counter) & 0xff;
    f->counter++;
    f->base.delivered++;
    return out;
}

int scrambleRead(IPFeed* feed, void* buffer, int n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        int c = scrambleGetc(feed);
        if (c < 0)
            break;
        out[got++] = static_cast<uint8_t>(c);
    }
    return got == 0 && n > 0 ? -1 : got;
}

int scrambleEof(IPFeed* feed)
{
    ScrambleFeed* f = asScramble(feed);
    return f->base.delivered >= f->base.head.lengthLimit || ipFeedEof(f->base.head.source);
}

int scrambleReset(IPFeed* feed)
{
    ScrambleFeed* f = asScramble(feed);
    // The position must restart together with the counts, or the bytes after a reset would be
    // decoded with a stale k.
    f->counter = 0;
    ipFilterResetCounts(&f->base);
    return 0;
}

void scrambleClose(IPFeed* feed)
{
    std::free(feed);
}

IPFeed* scrambleClone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = ipOrlecDecryptFeedCreate(source, feed->lengthLimit);
    // The cloned source has no other owner if creation fails, so it is closed here.
    if (!copy)
        ipFeedClose(source);
    return copy;
}

} // namespace

IPFeed* ipOrlecDecryptFeedCreate(IPFeed* source, int64_t lengthLimit)
{
    IPFilterFeed* base = ipFilterFeedAlloc(
        sizeof(ScrambleFeed), "OrlecDecrypt feed", IPFEED_ORLECDECRYPT, source, lengthLimit);
    if (!base)
        return nullptr;
    IPFeed* head = &base->head;
    head->opClose = scrambleClose;
    head->opClone = scrambleClone;
    head->opEof = scrambleEof;
    head->opGetc = scrambleGetc;
    head->opRead = scrambleRead;
    head->opReset = scrambleReset;
    return head;
}
