// ASCII85Decode: groups of five base-85 digits ("!" to "u") give four bytes,
// "z" stands for four zero bytes, "~>" ends the data.
#include "ipfilterpriv.h"

#include <cstdlib>

namespace {

struct A85Feed {
    IPFilterFeed base;
    uint8_t group[4];
    int groupPos;
    int groupLen;
    bool ended; // no group follows the current one
};

A85Feed* asA85(IPFeed* feed)
{
    return reinterpret_cast<A85Feed*>(feed);
}

// Reads the next group into the group buffer. A group cut short by "~>", by
// the end of the source or by a byte that is no digit is completed with "u"
// digits and gives one byte fewer than its digits (nothing for one digit).
void readGroup(A85Feed* f)
{
    IPFeed* source = f->base.head.source;
    f->groupPos = 0;
    f->groupLen = 0;
    uint32_t digits[5];
    int n = 0;
    while (n < 5) {
        int c = ipFilterNextSignificant(source);
        if (c == 'z') {
            f->group[0] = f->group[1] = f->group[2] = f->group[3] = 0;
            f->groupLen = 4;
            return;
        }
        if (c == '~') {
            int next = n == 4 ? ipFeedGetc(source) : ipFilterNextSignificant(source);
            if (next >= 0 && next != '>')
                ipFeedUnget(source, next);
            f->ended = true;
            break;
        }
        if (c < '!' || c > 'u') {
            f->ended = true;
            break;
        }
        digits[n++] = static_cast<uint32_t>(c - '!');
    }
    if (n < 2)
        return;
    int count = n == 5 ? 4 : n - 1;
    for (int k = n; k < 5; ++k)
        digits[k] = 84;
    uint32_t value = 0;
    for (uint32_t d : digits)
        value = value * 85u + d; // modulo 2^32
    for (int k = 0; k < 4; ++k)
        f->group[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
    f->groupLen = count;
}

int a85Getc(IPFeed* feed)
{
    A85Feed* f = asA85(feed);
    while (f->groupPos >= f->groupLen) {
        if (f->ended) {
            f->base.head.atEnd = 1;
            return -1;
        }
        readGroup(f);
        if (f->groupLen && ipFilterCountOutput(&f->base, f->groupLen) < 0) {
            f->ended = true;
            f->groupLen = 0;
            return -1;
        }
    }
    f->base.delivered++;
    return f->group[f->groupPos++];
}

int a85Read(IPFeed* feed, void* buffer, int n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        int c = a85Getc(feed);
        if (c < 0)
            break;
        out[got++] = static_cast<uint8_t>(c);
    }
    return got == 0 && n > 0 ? -1 : got;
}

int a85Eof(IPFeed* feed)
{
    A85Feed* f = asA85(feed);
    return f->ended && f->groupPos >= f->groupLen;
}

int a85Reset(IPFeed* feed)
{
    A85Feed* f = asA85(feed);
    f->groupPos = f->groupLen = 0;
    f->ended = false;
    ipFilterResetCounts(&f->base);
    return 0;
}

void a85Close(IPFeed* feed)
{
    std::free(feed);
}

IPFeed* a85Clone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = ipASCII85FeedCreate(source, feed->lengthLimit);
    if (!copy)
        ipFeedClose(source);
    return copy;
}

} // namespace

IPFeed* ipASCII85FeedCreate(IPFeed* source, int64_t lengthLimit)
{
    IPFilterFeed* base
        = ipFilterFeedAlloc(sizeof(A85Feed), "ASCI85 feed", IPFEED_ASCII85, source, lengthLimit);
    if (!base)
        return nullptr;
    IPFeed* head = &base->head;
    head->opClose = a85Close;
    head->opClone = a85Clone;
    head->opEof = a85Eof;
    head->opGetc = a85Getc;
    head->opRead = a85Read;
    head->opReset = a85Reset;
    return head;
}
