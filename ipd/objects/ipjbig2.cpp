// JBIG2Decode in process through libjbig2dec, in embedded mode: the
// JBIG2Globals stream's segments first, then the page's. The page comes out
// as packed rows with 0 for black (the library's 1 bits inverted). Every block
// the library asks for is counted against the decode limit, so a page header
// of absurd size fails as a limit instead of exhausting memory; any failure
// records its error and ends the data.
#include "ipfilterpriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfstream.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jbig2.h>
// The header defines inline away for C compilers that lack the keyword; C++
// code after it (in a unity build, the files that follow) needs it back.
#undef inline

namespace {

// An allocator that refuses blocks beyond a budget. Each block carries its size
// in front of it.
struct CountingAllocator {
    Jbig2Allocator pub;
    int64_t used;
    int64_t limit;
    uint8_t refused;
};

constexpr size_t kHeader = 16;

void* countedAlloc(Jbig2Allocator* a, size_t size)
{
    auto* c = reinterpret_cast<CountingAllocator*>(a);
    if (size > static_cast<size_t>(c->limit) || c->used + static_cast<int64_t>(size) > c->limit) {
        c->refused = 1;
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    c->used += static_cast<int64_t>(size);
    return block + kHeader;
}

void countedFree(Jbig2Allocator* a, void* p)
{
    if (!p)
        return;
    auto* c = reinterpret_cast<CountingAllocator*>(a);
    uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    c->used -= static_cast<int64_t>(size);
    std::free(block);
}

void* countedRealloc(Jbig2Allocator* a, void* p, size_t size)
{
    if (!p)
        return countedAlloc(a, size);
    auto* c = reinterpret_cast<CountingAllocator*>(a);
    uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
    size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > static_cast<size_t>(c->limit) || c->used - static_cast<int64_t>(old) + static_cast<int64_t>(size) > c->limit) {
        c->refused = 1;
        return nullptr;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(block, size + kHeader));
    if (!grown)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    c->used += static_cast<int64_t>(size) - static_cast<int64_t>(old);
    return grown + kHeader;
}

struct JBIG2Feed {
    IPFilterFeed base;
    IPStream* globals;
    uint8_t* page; // packed rows, 0 for black
    int64_t rowBytes;
    int64_t height;
    int64_t pos; // bytes delivered of page
    int64_t size;
    char message[256]; // the library's last fatal message
};

JBIG2Feed* asJBIG2(IPFeed* feed)
{
    return reinterpret_cast<JBIG2Feed*>(feed);
}

void onError(void* data, const char* msg, Jbig2Severity severity, uint32_t)
{
    if (severity == JBIG2_SEVERITY_FATAL && msg) {
        auto* f = static_cast<JBIG2Feed*>(data);
        std::snprintf(f->message, sizeof f->message, "%s", msg);
    }
}

// Every byte of a feed, or of a stream when feed is NULL, into a buffer that
// grows with them (held against limit).
uint8_t* readAll(IPFeed* feed, IPStream* stream, int64_t limit, size_t* size)
{
    size_t capacity = 16384;
    size_t used = 0;
    auto* data = static_cast<uint8_t*>(olkmalloc(capacity, "JBig2 Feed"));
    if (!data)
        return nullptr;
    for (;;) {
        if (used == capacity) {
            if (static_cast<int64_t>(capacity) >= limit) {
                std::free(data);
                OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
                    static_cast<long long>(limit));
                return nullptr;
            }
            auto* grown = static_cast<uint8_t*>(std::realloc(data, capacity * 2));
            if (!grown) {
                std::free(data);
                OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "JBig2 Feed");
                return nullptr;
            }
            data = grown;
            capacity *= 2;
        }
        size_t room = capacity - used;
        int want = static_cast<int>(room < (1u << 20) ? room : (1u << 20));
        int n = feed ? ipFeedRead(feed, data + used, want) : ipStreamRead(stream, data + used, want);
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    *size = used;
    return data;
}

int jbig2ResetInner(IPFeed* feed);

void releasePage(JBIG2Feed* f)
{
    std::free(f->page);
    f->page = nullptr;
    f->pos = f->size = 0;
}

// Runs the decoder over the globals and the data; the first page becomes f->page.
int decodePage(JBIG2Feed* f, const uint8_t* globals, size_t globalsSize, const uint8_t* data, size_t size)
{
    CountingAllocator allocator {{countedAlloc, countedFree, countedRealloc}, 0, f->base.decodeLimit, 0};
    f->message[0] = 0;
    Jbig2GlobalCtx* globalCtx = nullptr;
    if (globals && globalsSize > 0) {
        Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.pub, JBIG2_OPTIONS_EMBEDDED, nullptr, onError, f);
        if (!ctx)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "JBig2 Feed");
        if (jbig2_data_in(ctx, globals, globalsSize) < 0) {
            jbig2_ctx_free(ctx);
            goto failed;
        }
        globalCtx = jbig2_make_global_ctx(ctx);
    }
    {
        // Some writers store a whole JBIG2 file, header included, where the
        // embedded segments belong: the library reads such data in its file mode.
        static const uint8_t fileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
        bool wholeFile = size >= sizeof fileId && std::memcmp(data, fileId, sizeof fileId) == 0;
        Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.pub, wholeFile ? Jbig2Options(0) : JBIG2_OPTIONS_EMBEDDED,
            globalCtx, onError, f);
        if (!ctx) {
            if (globalCtx)
                jbig2_global_ctx_free(globalCtx);
            goto failed;
        }
        Jbig2Image* image = nullptr;
        bool refused = jbig2_data_in(ctx, data, size) < 0;
        // A segment the library stops at (a kind it does not handle, damaged
        // data) leaves the page as far as it was drawn: that page is the
        // image, as the other readers of such data show it. Memory refused
        // by the budget is no such case.
        if (!allocator.refused) {
            jbig2_complete_page(ctx);
            image = jbig2_page_out(ctx);
        }
        int rc = 0;
        if (image && image->width > 0 && image->height > 0 && image->data) {
            f->rowBytes = (static_cast<int64_t>(image->width) + 7) / 8;
            f->height = image->height;
            f->size = f->rowBytes * f->height;
            // The copy is held beside the library's page: both count against
            // the one budget, so the decode never holds more than the limit.
            if (f->size > f->base.decodeLimit - allocator.used) {
                rc = OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
                    static_cast<long long>(f->base.decodeLimit));
            } else if ((f->page = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(f->size), "JBig2 Feed")))) {
                for (int64_t y = 0; y < f->height; y++) {
                    const uint8_t* in = image->data + y * static_cast<int64_t>(image->stride);
                    uint8_t* out = f->page + y * f->rowBytes;
                    for (int64_t i = 0; i < f->rowBytes; i++)
                        out[i] = static_cast<uint8_t>(~in[i]);
                }
            } else {
                rc = olkGetError();
            }
        }
        if (image)
            jbig2_release_page(ctx, image);
        jbig2_ctx_free(ctx);
        if (globalCtx)
            jbig2_global_ctx_free(globalCtx);
        if (rc)
            return rc;
        if (f->page) {
            if (refused)
                OLK_LOG("JBIG2 page drawn as far as the decoder went: %s",
                    f->message[0] ? f->message : "data not decoded");
            return 0;
        }
    }
failed:
    if (allocator.refused)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Decoded stream data exceed the limit of %lld bytes",
            static_cast<long long>(f->base.decodeLimit));
    return OLK_SET_ERROR(OLK_E_INVALID_DATA, "JBIG2 data cannot be decoded: %s",
        f->message[0] ? f->message : "no page");
}

// Globals are read through their own chain, which could lead back here.
thread_local int t_depth = 0;

int jbig2Reset(IPFeed* feed)
{
    if (t_depth > 2) {
        feed->atEnd = 1;
        return OLK_SET_ERROR(OLK_E_LIMIT, "JBIG2Globals lead back to their own stream");
    }
    ++t_depth;
    int rc = jbig2ResetInner(feed);
    --t_depth;
    return rc;
}

int jbig2ResetInner(IPFeed* feed)
{
    JBIG2Feed* f = asJBIG2(feed);
    releasePage(f);
    ipFilterResetCounts(&f->base);
    size_t globalsSize = 0;
    uint8_t* globals = nullptr;
    if (f->globals) {
        if (int rc = ipStreamRewind(f->globals)) {
            feed->atEnd = 1;
            return rc;
        }
        globals = readAll(nullptr, f->globals, f->base.decodeLimit, &globalsSize);
        ipStreamCloseFiles(f->globals);
        if (!globals) {
            feed->atEnd = 1;
            return olkGetError();
        }
    }
    size_t size = 0;
    uint8_t* data = readAll(feed->source, nullptr, f->base.decodeLimit, &size);
    if (!data) {
        std::free(globals);
        feed->atEnd = 1;
        return olkGetError();
    }
    f->base.delivered = static_cast<int64_t>(size);
    int rc = decodePage(f, globals, globalsSize, data, size);
    std::free(globals);
    std::free(data);
    if (rc) {
        feed->atEnd = 1;
        return rc;
    }
    return 0;
}

int jbig2Read(IPFeed* feed, void* buffer, int n)
{
    JBIG2Feed* f = asJBIG2(feed);
    int64_t left = f->size - f->pos;
    if (left <= 0 || !f->page) {
        feed->atEnd = 1;
        return n > 0 ? -1 : 0;
    }
    int take = left < n ? static_cast<int>(left) : n;
    if (ipFilterCountOutput(&f->base, take) < 0)
        return -1;
    std::memcpy(buffer, f->page + f->pos, static_cast<size_t>(take));
    f->pos += take;
    return take;
}

int jbig2Getc(IPFeed* feed)
{
    uint8_t b;
    return jbig2Read(feed, &b, 1) == 1 ? b : -1;
}

int jbig2Eof(IPFeed* feed)
{
    return feed->atEnd;
}

void jbig2Close(IPFeed* feed)
{
    releasePage(asJBIG2(feed));
    std::free(feed);
}

IPFeed* jbig2Create(IPFeed* source, int64_t lengthLimit, IPStream* globals);

IPFeed* jbig2Clone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = jbig2Create(source, feed->lengthLimit, asJBIG2(feed)->globals);
    if (!copy)
        ipFeedClose(source);
    return copy;
}

IPFeed* jbig2Create(IPFeed* source, int64_t lengthLimit, IPStream* globals)
{
    IPFilterFeed* base = ipFilterFeedAlloc(sizeof(JBIG2Feed), "JBig2 Feed", IPFEED_JBIG2, source, lengthLimit);
    if (!base)
        return nullptr;
    asJBIG2(&base->head)->globals = globals;
    IPFeed* head = &base->head;
    head->opClose = jbig2Close;
    head->opClone = jbig2Clone;
    head->opEof = jbig2Eof;
    head->opGetc = jbig2Getc;
    head->opRead = jbig2Read;
    head->opReset = jbig2Reset;
    return head;
}

} // namespace

IPFeed* ipJBIG2FeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms)
{
    IPStream* globals = nullptr;
    if (parms) {
        IPObj* v = ipDictGetQuietStr(parms, "JBIG2Globals", -1);
        if (v && v->type == IPOBJ_STREAM)
            globals = v->v.stream;
        olkClearError();
    }
    return jbig2Create(source, lengthLimit, globals);
}
