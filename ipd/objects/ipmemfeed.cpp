// Memory feeds: the bytes of a string delivered through the feed operations.
#include "ipmemfeed.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfilefeed.h"
#include "ipstring.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves the bytes of an IPString through the operation table of an IPFeed. ipMemFeedCreate fills
// that table with the functions here, which share one read position and stop at the smaller of the
// string's length and the feed's lengthLimit. Closing frees the string only when the feed owns it.
struct MemFeed {
    // Must stay first: mem() casts the IPFeed pointer straight to MemFeed.
    IPFeed head;
    IPString* string;
    int64_t position;
    int owns;
};

MemFeed* mem(IPFeed* feed)
{
    return reinterpret_cast<MemFeed*>(feed);
}

int64_t size(IPFeed* feed)
{
    MemFeed* m = mem(feed);
    int64_t n = m->string ? m->string->length : 0;
    int64_t limit = feed->lengthLimit;
    return n < limit ? n : limit;
}

int memGetc(IPFeed* feed)
{
    MemFeed* m = mem(feed);
    if (m->position >= size(feed))
        return -1;
    // The unsigned cast keeps byte 0xFF as 255, apart from the -1 that means end.
    return static_cast<unsigned char>(m->string->data()[m->position++]);
}

int memRead(IPFeed* feed, void* buffer, int n)
{
    MemFeed* m = mem(feed);
    int64_t left = size(feed) - m->position;
    // At the end even a request for 0 bytes gives -1; before it, such a request gives 0.
    if (left <= 0 || n <= 0)
        return left <= 0 ? -1 : 0;
    int k = static_cast<int>(left < n ? left : n);
    std::memcpy(buffer, m->string->data() + m->position, static_cast<size_t>(k));
    m->position += k;
    return k;
}

// True as soon as the last byte is read, with no failed read needed first.
int memEof(IPFeed* feed)
{
    return mem(feed)->position >= size(feed);
}

int memSeek(IPFeed* feed, int64_t offset, int whence)
{
    MemFeed* m = mem(feed);
    int64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? size(feed) : 0;
    int64_t target = base + offset;
    // The end itself is a valid target; a refused seek leaves the position alone. With 10 bytes,
    // -3 from SEEK_END lands on 7.
    if (target < 0 || target > size(feed))
        return -1;
    m->position = target;
    return 0;
}

int64_t memTell(IPFeed* feed)
{
    return mem(feed)->position;
}

int memReset(IPFeed* feed)
{
    mem(feed)->position = 0;
    return 0;
}

void memRelease(IPFeed*) { }

void memClose(IPFeed* feed)
{
    MemFeed* m = mem(feed);
    if (m->owns)
        std::free(m->string);
    std::free(m);
}

IPFeed* memClone(IPFeed* feed)
{
    // The clone starts at position 0 and borrows the string, so it must not be read after the
    // owner closes.
    IPFeed* copy = ipMemFeedCreate(mem(feed)->string, 0);
    if (copy)
        copy->lengthLimit = feed->lengthLimit;
    return copy;
}

} // namespace

IPFeed* ipMemFeedCreate(IPString* string, int owns)
{
    auto* m = static_cast<MemFeed*>(olkcalloc(sizeof(MemFeed), "File feed"));
    if (!m)
        return nullptr;
    m->string = string;
    m->owns = owns;
    IPFeed* f = &m->head;
    ipFeedInitHead(f, IP_FEED_KIND_MEMORY);
    f->opClose = memClose;
    f->opClone = memClone;
    f->opEof = memEof;
    f->opGetc = memGetc;
    f->opRead = memRead;
    f->opSeek = memSeek;
    f->opTell = memTell;
    f->opReset = memReset;
    f->opRelease = memRelease;
    f->lengthLimit = string ? string->length : 0;
    return f;
}

IPFeed* ipMemFeedCreateBytes(const void* bytes, size_t n)
{
    // Checked before the cast to int below, which could not hold a larger length.
    if (n > static_cast<size_t>(INT_MAX - 64)) {
        OLK_SET_ERROR(OLK_E_RANGE, "String length %zu", n);
        return nullptr;
    }
    IPString* s = ipStringCreate(nullptr, static_cast<const char*>(bytes), static_cast<int>(n));
    if (!s)
        return nullptr;
    IPFeed* f = ipMemFeedCreate(s, 1);
    // Ownership passes only with a created feed, so on failure the string is freed here.
    if (!f)
        std::free(s);
    return f;
}
