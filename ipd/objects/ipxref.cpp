// The cross-reference table of a document: in-use flags, generations, unique
// ids and new object numbers.
#include "ipxref.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "ipdoc.h"

#include <cstring>

namespace {

constexpr int kInitialCapacity = 500;

IPXRef* xrefOf(IPDoc* doc)
{
    return doc ? doc->xref : nullptr;
}

} // namespace

IPXRef* ipXRefCreate(IPDoc* doc)
{
    if (!doc || !doc->arena) {
        OLK_SET_ERROR(24, "No document for the cross-reference");
        return nullptr;
    }
    auto* xref = olkChainNew<IPXRef>(doc->arena);
    if (!xref)
        return nullptr;
    xref->entries
        = static_cast<IPXRefEntry*>(olkChainAllocr(doc->arena, sizeof(IPXRefEntry) * kInitialCapacity));
    if (!xref->entries)
        return nullptr;
    std::memset(xref->entries, 0, sizeof(IPXRefEntry) * kInitialCapacity);
    xref->capacity = kInitialCapacity;
    // Entry 0 is the head of the free list.
    xref->entries[0].generation = 0xffff;
    xref->count = 1;
    doc->xref = xref;
    return xref;
}

int ipXRefFind(const IPXRef* xref, uint32_t ref)
{
    if (!xref)
        return -1;
    int number = ipRefNumber(ref);
    int lo = 0;
    int hi = xref->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int n = xref->entries[mid].number;
        if (n == number)
            return mid;
        if (n < number)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int ipXRefIsInUse(IPDoc* doc, uint32_t ref)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    return i >= 1 ? xref->entries[i].inUse : 0;
}

uint32_t ipXRefNewObj(IPDoc* doc)
{
    IPXRef* xref = xrefOf(doc);
    if (!xref) {
        OLK_SET_ERROR(26, "Document has no cross-reference");
        return 0;
    }
    // A deleted number (free, with its bumped generation recorded) is taken again.
    for (int i = 1; i < xref->count; i++) {
        IPXRefEntry& e = xref->entries[i];
        if (!e.inUse && e.ref == ipRefMake(e.number, e.generation)) {
            e.inUse = 1;
            e.mark = 0;
            e.offset = IP_XREF_IN_MEMORY;
            return e.ref;
        }
    }
    int number = xref->entries[xref->count - 1].number + 1;
    if (number > IP_REF_MAX_NUMBER) {
        OLK_SET_ERROR(28, "Too many index entries");
        return 0;
    }
    if (xref->count >= xref->capacity) {
        int capacity = xref->capacity * 2;
        auto* entries = static_cast<IPXRefEntry*>(
            olkChainAllocr(doc->arena, sizeof(IPXRefEntry) * static_cast<size_t>(capacity)));
        if (!entries) {
            OLK_SET_ERROR(28, "Too many index entries");
            return 0;
        }
        std::memset(entries, 0, sizeof(IPXRefEntry) * static_cast<size_t>(capacity));
        std::memcpy(entries, xref->entries, sizeof(IPXRefEntry) * static_cast<size_t>(xref->count));
        xref->entries = entries;
        xref->capacity = capacity;
    }
    IPXRefEntry& e = xref->entries[xref->count++];
    std::memset(&e, 0, sizeof e);
    e.number = number;
    e.inUse = 1;
    e.offset = 1;
    e.ref = ipRefMake(number, 0);
    return e.ref;
}

int ipXRefSetOLUID(IPDoc* doc, uint32_t ref, const char* text)
{
    IPXRef* xref = xrefOf(doc);
    int i = ipXRefFind(xref, ref);
    if (i < 0)
        return OLK_SET_ERROR(26, "Object %d %d not in xref table", ipRefNumber(ref), ipRefGeneration(ref));
    IPXRefEntry& e = xref->entries[i];
    std::strncpy(e.uid, text ? text : "", 19);
    e.uid[19] = 0;
    return 0;
}
