// RunLengthDecode: a length byte 0-127 copies the next length + 1 bytes, 129-255
// repeats the next byte 257 - length times, 128 ends the data.
#include "ipfilterpriv.h"

#include <cstdlib>
#include <cstring>

namespace {

// Holds one decoded run between reads: nextRun fills it and rlRead drains it. Either literal bytes
// or repeats are pending, not both. The buffer fits the longest literal, 127 + 1 bytes, and base
// must stay first for the cast in asRL.
struct RLFeed {
    IPFilterFeed base;
    uint8_t run[128];
    int runPos;
    int runLen; // bytes of a literal run
    int repeatLeft; // copies of repeatByte still to deliver
    uint8_t repeatByte;
};

RLFeed* asRL(IPFeed* feed)
{
    return reinterpret_cast<RLFeed*>(feed);
}

// Reads the next run; false at the end of the data.
bool nextRun(RLFeed* f)
{
    IPFeed* source = f->base.head.source;
    f->runPos = f->runLen = f->repeatLeft = 0;
    int length = ipFeedGetc(source);
    if (length < 0 || length == 128) {
        f->base.head.atEnd = 1;
        return false;
    }
    // Here delivered counts encoded bytes taken from the source: a length byte of 2 and its three
    // literals add 4. The decoded size goes to ipFilterCountOutput instead.
    f->base.delivered++;
    int count;
    if (length < 128) {
        int got = 0;
        // The source may return less than asked, so reading repeats until the run is full or the
        // data end. A cut-off run is still delivered: if five bytes are due and two remain, the
        // run is two long.
        while (got < length + 1) {
            int k = ipFeedRead(source, f->run + got, length + 1 - got);
            if (k <= 0)
                break;
            got += k;
        }
        if (got == 0) {
            f->base.head.atEnd = 1;
            return false;
        }
        f->base.delivered += got;
        f->runLen = count = got;
    } else {
        int c = ipFeedGetc(source);
        if (c < 0) {
            f->base.head.atEnd = 1;
            return false;
        }
        f->base.delivered++;
        f->repeatByte = static_cast<uint8_t>(c);
        // Length 255 gives 2 copies and 129 gives 128.
        f->repeatLeft = count = 257 - length;
    }
    if (ipFilterCountOutput(&f->base, count) < 0) {
        // A refused run is discarded whole, so rlRead cannot deliver bytes the count did not
        // accept.
        f->runLen = f->repeatLeft = 0;
        return false;
    }
    return true;
}

int rlRead(IPFeed* feed, void* buffer, int n)
{
    RLFeed* f = asRL(feed);
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    // One request may span several runs, and a run larger than the space left stays pending for
    // the next call.
    while (got < n) {
        if (f->repeatLeft > 0) {
            int take = f->repeatLeft < n - got ? f->repeatLeft : n - got;
            std::memset(out + got, f->repeatByte, static_cast<size_t>(take));
            f->repeatLeft -= take;
            got += take;
        } else if (f->runPos < f->runLen) {
            int take = f->runLen - f->runPos < n - got ? f->runLen - f->runPos : n - got;
            std::memcpy(out + got, f->run + f->runPos, static_cast<size_t>(take));
            f->runPos += take;
            got += take;
        } else if (f->base.head.atEnd || !nextRun(f)) {
            break;
        }
    }
    // End of data is reported only when nothing was copied; a partial result is returned first.
    return got == 0 && n > 0 ? -1 : got;
}

int rlGetc(IPFeed* feed)
{
    uint8_t b;
    return rlRead(feed, &b, 1) == 1 ? b : -1;
}

int rlEof(IPFeed* feed)
{
    // The flag rises only when nextRun meets the end, so after the last decoded byte this stays 0
    // until another read is tried.
    return feed->atEnd;
}

int rlReset(IPFeed* feed)
{
    RLFeed* f = asRL(feed);
    // Pending bytes belong to the old position and must not appear after the reset.
    f->runPos = f->runLen = f->repeatLeft = 0;
    ipFilterResetCounts(&f->base);
    return 0;
}

void rlClose(IPFeed* feed)
{
    std::free(feed);
}

IPFeed* rlClone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = ipRunLengthFeedCreate(source, feed->lengthLimit);
    if (!copy)
        ipFeedClose(source);
    return copy;
}

} // namespace

IPFeed* ipRunLengthFeedCreate(IPFeed* source, int64_t lengthLimit)
{
    IPFilterFeed* base = ipFilterFeedAlloc(sizeof(RLFeed), "Rle feed", IPFEED_RUNLENGTH, source, lengthLimit);
    if (!base)
        return nullptr;
    IPFeed* head = &base->head;
    head->opClose = rlClose;
    head->opClone = rlClone;
    head->opEof = rlEof;
    head->opGetc = rlGetc;
    head->opRead = rlRead;
    head->opReset = rlReset;
    return head;
}
