// The object table: the loaded indirect objects of a document, sorted by
// reference, each value kept in the document's arena.
#include "ipobjarray.h"

#include "global/diag.h"
#include "global/olkbuffer.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipxref.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kGrowth = 500;

IPObjArray* tableOf(IPDoc* doc)
{
    return doc ? doc->objects : nullptr;
}

} // namespace

IPObjArray* ipObjArrayCreate()
{
    auto* table = static_cast<IPObjArray*>(olkcalloc(sizeof(IPObjArray), "Named Object Array"));
    if (!table)
        return nullptr;
    table->buffer = olkBufferCreate();
    if (!table->buffer) {
        std::free(table);
        return nullptr;
    }
    return table;
}

void ipObjArrayFree(IPDoc* doc)
{
    IPObjArray* table = tableOf(doc);
    if (!table)
        return;
    for (int i = 0; i < table->count; i++) {
        IPObj* o = table->entries[i].object;
        if (o && o->type == IPOBJ_STREAM && o->v.stream && o->v.stream->owner == doc)
            ipStreamCloseFeed(o->v.stream);
    }
    olkBufferFree(table->buffer);
    std::free(table);
    doc->objects = nullptr;
}

int ipObjArrayFind(IPDoc* doc, int number, int generation, int insert)
{
    IPObjArray* table = tableOf(doc);
    if (!table)
        return -1;
    uint32_t ref = ipRefMake(number, generation);
    int lo = 0;
    int hi = table->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        uint32_t r = table->entries[mid].ref;
        if (r == ref)
            return mid;
        if (r < ref)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (!insert)
        return -1;
    if (table->count + 1 >= table->capacity) {
        size_t bytes = sizeof(IPObjArrayEntry) * kGrowth;
        void* more = olkBufferReserve(table->buffer, bytes);
        if (!more)
            return -1;
        std::memset(more, 0, bytes);
        table->capacity += kGrowth;
        table->entries = static_cast<IPObjArrayEntry*>(olkBufferGetData(table->buffer));
    }
    IPObjArrayEntry* at = table->entries + lo;
    std::memmove(at + 1, at, sizeof(IPObjArrayEntry) * static_cast<size_t>(table->count - lo));
    std::memset(at, 0, sizeof *at);
    at->ref = ref;
    table->count++;
    return lo;
}

int ipObjArrayStore(IPDoc* doc, int number, int generation, const IPObj* value)
{
    IPObjArray* table = tableOf(doc);
    if (!table || !value)
        return olkGetError();
    if (number < 0 || number > IP_REF_MAX_NUMBER || generation < 0 || generation > 1023)
        return OLK_SET_ERROR(19, "Object %d %d out of range", number, generation);
    auto* stored = olkChainNew<IPObj>(doc->arena);
    if (!stored)
        return olkGetError();
    *stored = *value;
    int i = ipObjArrayFind(doc, number, generation, 1);
    if (i < 0)
        return olkGetError();
    IPObjArrayEntry& e = table->entries[i];
    uint32_t ref = ipRefMake(number, generation);
    e.ref = ref;
    e.object = stored;
    e.mark = 0;
    // The value knows its own reference. A unique id that cannot be recorded in
    // the cross-reference does not undo the store.
    switch (stored->type) {
    case IPOBJ_DICT: ipDictSetObjRef(stored->v.dict, ref); break;
    case IPOBJ_STREAM: ipDictSetObjRef(ipStreamGetDict(stored->v.stream), ref); break;
    case IPOBJ_ARRAY:
    case IPOBJ_PROC:
        if (stored->v.array)
            stored->v.array->ownRef = ref;
        break;
    default: break;
    }
    return 0;
}

int ipObjArrayIndexOf(IPDoc* doc, uint32_t ref)
{
    int i = ipObjArrayFind(doc, ipRefNumber(ref), ipRefGeneration(ref), 0);
    if (i < 0 || !doc->objects->entries[i].object)
        return -1;
    return i;
}

IPObjArrayEntry* ipObjArrayEntry(IPObjArray* table, int index)
{
    if (!table || index < 0 || index >= table->count)
        return nullptr;
    return table->entries + index;
}

IPObj* ipDocResolveRef(IPDoc* doc, uint32_t ref)
{
    if (!tableOf(doc))
        return nullptr;
    int i = ipObjArrayIndexOf(doc, ref);
    if (i >= 0)
        return doc->objects->entries[i].object;
    if (!ipXRefIsInUse(doc, ref))
        return nullptr;
    OLK_SET_ERROR(15, "Error finding object [%d %d]", ipRefNumber(ref), ipRefGeneration(ref));
    return nullptr;
}

IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref)
{
    if (ref)
        *ref = 0;
    if (!doc || !value)
        return nullptr;
    uint32_t r = ipXRefNewObj(doc);
    if (!r)
        return nullptr;
    if (ipObjArrayStore(doc, ipRefNumber(r), ipRefGeneration(r), value))
        return nullptr;
    if (ref)
        *ref = r;
    return ipDocResolveRef(doc, r);
}
