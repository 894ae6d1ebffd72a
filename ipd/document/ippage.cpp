// The page tree: the walk over the Pages nodes and the page reference array
// built from it at open.
#include "ippage.h"

#include "global/diag.h"
#include "global/olkbuffer.h"
#include "global/olkchainbuff.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The value of a key without recording "Missing key"; a reference is resolved.
// NULL when absent, unresolvable or (with a type other than -1) of another type.
IPObj* quiet(IPDict* dict, const char* key, int type)
{
    IPName* atom = dict ? ipNameLookup(key) : nullptr;
    IPDictEntry* e = atom ? ipDictFindEntry(dict, atom) : nullptr;
    if (!e)
        return nullptr;
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF && type != IPOBJ_REF)
        v = ipDocResolveRef(dict->owner, v->v.ref);
    return v && (type == -1 || v->type == type) ? v : nullptr;
}

IPName* visitedKey()
{
    return ipNameIntern("Visited");
}

// The node's Visited stamp; -1 when it has none.
int visitedStamp(IPDict* node)
{
    IPDictEntry* e = ipDictFindEntry(node, visitedKey());
    return e && e->value.type == IPOBJ_OPERATOR ? e->value.v.i : -1;
}

int setVisited(IPDict* node, int stamp)
{
    // An internal value: never written when the document is saved.
    IPObj value;
    value.type = IPOBJ_OPERATOR;
    value.v.ptr = nullptr;
    value.v.i = stamp;
    return ipDictPut(node, visitedKey(), &value);
}

int currentCode(int fallback)
{
    int rc = olkGetError();
    return rc ? rc : fallback;
}

// The dictionary of a node value: a direct dictionary, or the object of a
// reference (an array of key/value pairs becomes a dictionary in its place).
// *missing is set for a reference that does not resolve. NULL with the error
// for anything else.
IPDict* nodeDict(IPDoc* doc, IPObj* node, bool* missing, int* rc)
{
    *missing = false;
    *rc = 0;
    char text[120];
    if (node->type == IPOBJ_DICT)
        return node->v.dict;
    if (node->type != IPOBJ_REF) {
        *rc = OLK_SET_ERROR(35, "Unwanted type in pages traversal '%s'", ipObjToStr(node, text, sizeof text));
        return nullptr;
    }
    IPObj* value = ipDocResolveRef(doc, node->v.ref);
    if (!value) {
        *missing = true;
        return nullptr;
    }
    if (value->type == IPOBJ_DICT)
        return value->v.dict;
    if (value->type == IPOBJ_ARRAY) {
        IPDict* dict = ipDictFromArray(doc, value->v.array);
        IPObj stored;
        if (!dict || ipObjArrayStore(doc, ipRefNumber(node->v.ref), ipRefGeneration(node->v.ref),
                ipObjSetDict(dict, &stored))) {
            *rc = currentCode(12);
            return nullptr;
        }
        return dict;
    }
    *rc = OLK_SET_ERROR(35, "Invalid object in pages tree '%s'", ipObjToStr(value, text, sizeof text));
    return nullptr;
}

// The Kids array of a node; NULL when it has none.
IPArray* kidsOf(IPDict* node)
{
    IPObj* kids = quiet(node, "Kids", IPOBJ_ARRAY);
    return kids ? kids->v.array : nullptr;
}

struct Frame {
    IPArray* kids;
    int next;
};

// Collects the page references at open.
struct Collector {
    std::vector<uint32_t> refs;
    int64_t limit; // /Count, or -1 when the tree is counted
};

int collectRef(IPDoc* doc, IPObj* kid, void* data)
{
    auto* c = static_cast<Collector*>(data);
    if (c->limit >= 0 && static_cast<int64_t>(c->refs.size()) >= c->limit)
        return 0;
    uint32_t ref = 0;
    if (kid->type == IPOBJ_REF) {
        ref = kid->v.ref;
    } else if (kid->type == IPOBJ_DICT && kid->v.dict) {
        // A page given directly in Kids gets a number of its own, so that it
        // can be referred to like every other page.
        ref = ipDictGetObjRef(kid->v.dict);
        if (!ref && ipDictMakeIndirect(doc, kid->v.dict))
            ref = ipDictGetObjRef(kid->v.dict);
    }
    if (c->refs.size() >= static_cast<size_t>(INT32_MAX / 2))
        return 0;
    c->refs.push_back(ref);
    return 0;
}

} // namespace

int ipPagesTreeWalk(IPDoc* doc, IPObj* node, OLKBuffer* collector, IPPageTreeCallback callback, int stamp,
    void* data)
{
    if (!doc || !node)
        return 0;
    std::vector<Frame> stack;
    IPObj* current = node;
    for (;;) {
        if (current && current->type != IPOBJ_NULL) {
            bool missing = false;
            int rc = 0;
            IPDict* dict = nodeDict(doc, current, &missing, &rc);
            if (rc)
                return rc;
            if (missing) {
                // An unloadable kid keeps its place and its number.
                olkClearError();
                if (int result = callback ? callback(doc, current, data) : 0)
                    return currentCode(result);
            } else if (visitedStamp(dict) != stamp) {
                if (setVisited(dict, stamp))
                    return currentCode(4);
                IPObj* type = quiet(dict, "Type", IPOBJ_NAME);
                const char* name = type ? type->v.name->text : nullptr;
                if (name && std::strcmp(name, "Page") == 0) {
                    if (int result = callback ? callback(doc, current, data) : 0)
                        return currentCode(result);
                } else if (!name || std::strcmp(name, "Pages") == 0) {
                    if (current->type == IPOBJ_REF && collector
                        && olkBufferAppendPtr(collector, reinterpret_cast<void*>(uintptr_t(current->v.ref))))
                        return currentCode(4);
                    // A Pages node without Kids holds no pages.
                    if (IPArray* kids = kidsOf(dict))
                        stack.push_back({kids, 0});
                }
            }
        }
        // The next kid: null kids are pages whose object is missing.
        current = nullptr;
        while (!stack.empty() && !current) {
            Frame& f = stack.back();
            if (f.next >= f.kids->count) {
                stack.pop_back();
                continue;
            }
            IPObj* kid = &f.kids->items[f.next++];
            if (kid->type == IPOBJ_NULL) {
                IPObj none;
                ipObjSetRef(0, &none);
                if (int result = callback ? callback(doc, &none, data) : 0)
                    return currentCode(result);
                continue;
            }
            current = kid;
        }
        if (!current)
            return 0;
    }
}

int ipDocWalkPagesTree(IPDoc* doc, IPPageTreeCallback callback, void* data)
{
    if (!doc || !doc->catalog)
        return currentCode(3);
    IPDictEntry* e = ipDictFindEntry(doc->catalog, ipNameIntern("Pages"));
    if (!e)
        return currentCode(3);
    IPObj root = e->value;
    bool missing = false;
    int rc = 0;
    IPDict* rootDict = nodeDict(doc, &root, &missing, &rc);
    if (!rootDict)
        return rc ? rc : currentCode(3);
    int previous = visitedStamp(rootDict);
    int stamp = previous >= 0 ? previous + 1 : 0;
    if ((rc = ipPagesTreeWalk(doc, &root, nullptr, callback, stamp, data)))
        return rc;
    if (setVisited(rootDict, stamp))
        return currentCode(4);
    return 0;
}

int ipDocLoadPageTree(IPDoc* doc)
{
    if (!doc)
        return 0;
    int count = ipDocGetPageCount(doc);
    IPObj* pages = doc->catalog ? quiet(doc->catalog, "Pages", IPOBJ_DICT) : nullptr;
    if (!pages)
        return OLK_SET_ERROR(3, "Page Tree Missing from Dictionary");
    Collector collector;
    // Without a usable /Count the tree itself is counted.
    collector.limit = count;
    if (int rc = ipDocWalkPagesTree(doc, collectRef, &collector))
        return rc;
    size_t found = collector.refs.size();
    doc->pageCount = static_cast<int>(found);
    doc->pageRefs = static_cast<uint32_t*>(
        olkChainAllocr(doc->arena, sizeof(uint32_t) * (found ? found : 1)));
    if (!doc->pageRefs) {
        doc->pageCount = 0;
        return currentCode(4);
    }
    if (found)
        std::memcpy(doc->pageRefs, collector.refs.data(), sizeof(uint32_t) * found);
    olkClearError();
    return 0;
}
