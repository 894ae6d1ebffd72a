// The PDF library's per-thread record and the interpreter's keyword table.
// Each layer adds its keywords at start-up (ipregister.h); the table holds
// function pointers only, so this bottom layer names no handler above it.
#include "ipd.h"

#include "global/core/diag.h"
#include "global/core/olkthreads.h"
#include "ipparsecontext.h"

#include <algorithm>
#include <cstring>

namespace {

// The calling thread's record and how often the thread has started the library.
thread_local IPGlobal* t_global = nullptr;
thread_local int t_level = 0;

int compareBytes(const char* a, const char* b)
{
    return std::strcmp(a, b); // strcmp compares as unsigned char
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void ipLibrarySetRecord(IPGlobal* record, int level)
{
    t_global = record;
    t_level = record ? level : 0;
}

int ipKeywordRegisterTable(const IPKeyword* table, int count)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !table || count < 0)
        return OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
    if (g->keywordCount + count > IP_KEYWORD_MAX)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Keyword table full");
    for (int i = 0; i < count; i++)
        ipKeywordRegister(table[i].name, table[i].handler, table[i].kinds);
    // Lookups bisect: keep the table sorted after every addition.
    std::sort(g->keywords, g->keywords + g->keywordCount, [](const IPKeyword& a, const IPKeyword& b) {
        return compareBytes(a.name, b.name) < 0;
    });
    return 0;
}

IPGlobal* ipGetGlobal()
{
    return t_level > 0 ? t_global : nullptr;
}

int ipdGetLevel()
{
    return t_level;
}

void ipKeywordRegister(const char* name, IPOperator handler, uint32_t kinds)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !name || g->keywordCount >= IP_KEYWORD_MAX)
        return;
    g->keywords[g->keywordCount].name = name;
    g->keywords[g->keywordCount].handler = handler;
    g->keywords[g->keywordCount].kinds = kinds;
    g->keywordCount++;
}

int ipKeywordCompare(const void* a, const void* b)
{
    return compareBytes(static_cast<const IPKeyword*>(a)->name, static_cast<const IPKeyword*>(b)->name);
}

const IPKeyword* ipKeywordFind(const char* token)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !token)
        return nullptr;
    const IPKeyword* table = g->keywords;
    int count = g->keywordCount;
    int lo = 0;
    int hi = count - 1;
    if (hi < 0)
        return nullptr;
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        int cmp = compareBytes(token, table[mid].name);
        if (cmp == 0)
            return &table[mid];
        if (cmp < 0) {
            if (hi == mid)
                hi = mid - 1;
            else
                hi = mid;
        } else {
            if (lo == mid)
                lo = mid + 1;
            else
                lo = mid;
        }
    }
    // A keyword written directly before a number ("Tf12") still runs.
    if (hi >= 0 && hi < count) {
        const char* name = table[hi].name;
        size_t n = std::strlen(name);
        if (std::strncmp(token, name, n) == 0 && isDigit(token[n]))
            return &table[hi];
    }
    return nullptr;
}

IPOperator ipKeywordLookup(const char* token)
{
    const IPKeyword* k = ipKeywordFind(token);
    return k ? k->handler : nullptr;
}

IPOperator ipKeywordLookupKind(const char* token, int kind)
{
    const IPKeyword* k = ipKeywordFind(token);
    if (!k || kind < 0 || kind >= IP_PARSE_KIND_COUNT || !(k->kinds & IP_KIND_BIT(kind)))
        return nullptr;
    return k->handler;
}

int ipKeywordIsHandler(IPOperator handler)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !handler)
        return 0;
    for (int i = 0; i < g->keywordCount; i++)
        if (g->keywords[i].handler == handler)
            return 1;
    return 0;
}

IPKeyword* ipGetKeywordTable(int* count)
{
    IPGlobal* g = ipGetGlobal();
    if (count)
        *count = g ? g->keywordCount : 0;
    return g ? g->keywords : nullptr;
}

IPTLocal* ipGetTLocal()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    if (local)
        return local;
    return static_cast<IPTLocal*>(olkLockAllocThreadData(g->lock, sizeof(IPTLocal), "ipGetTLocal()"));
}

void ipSetProgress(OLKProgress* progress)
{
    if (IPTLocal* local = ipGetTLocal())
        local->progress = progress;
}

void ipSetProgressEx(OLKProgress* progress, float reserved)
{
    if (IPTLocal* local = ipGetTLocal()) {
        local->progress = progress;
        local->reserved = reserved;
    }
}

OLKProgress* ipGetProgress()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    return local ? local->progress : nullptr;
}

int ipOpNoop(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}

