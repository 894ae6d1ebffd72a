// The content writer's services to the save: the clean-up mark and restore,
// resource dictionaries a page owns, and the regeneration of edited pages.
#include "ipcontentwriter.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipxref.h"

#include <algorithm>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

// ---------------------------------------------------------------------------
// Clean-up

// A set of container addresses without a node per member (open addressing;
// the walk meets hundreds of thousands of containers in a large file).
class AddressSet
{
public:
    // True when the address was not in the set (it is now).
    bool insert(const void* p)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        size_t mask = slots_.size() - 1;
        for (size_t i = hash(p) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == p)
                return false;
            if (!slots_[i]) {
                slots_[i] = p;
                used_++;
                return true;
            }
        }
    }

private:
    static size_t hash(const void* p)
    {
        auto x = reinterpret_cast<uintptr_t>(p);
        x ^= x >> 33;
        x *= UINT64_C(0xff51afd7ed558ccd);
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
    void grow()
    {
        std::vector<const void*> old(slots_.empty() ? 1024 : slots_.size() * 2, nullptr);
        old.swap(slots_);
        used_ = 0;
        for (const void* p : old)
            if (p)
                insert(p);
    }
    std::vector<const void*> slots_;
    size_t used_ = 0;
};

struct Walker {
    // A value to walk; fromRef: it is the stored value of an indirect object,
    // reached through its reference (which the cross-reference mark lets in once).
    struct Pending {
        const IPObj* value;
        bool fromRef;
    };
    IPDoc* doc;
    IPXRef* xref;
    std::vector<Pending> pending;
    AddressSet seen;
    // References met and not yet read: they are read in the order of the
    // file (objects of an object stream together), not in the order the walk
    // meets them, so a large file is read front to back and each object
    // stream is decoded once.
    std::vector<std::pair<uint64_t, uint32_t>> unread;

    void push(const IPObj* v) { pending.push_back({v, false}); }

    // Page dictionaries of the page list: a /Type /Page dictionary outside
    // it is not written (nor what only it reaches).
    std::unordered_map<uint32_t, bool> pageRefs;

    void visitRef(uint32_t ref)
    {
        int i = ipXRefFind(xref, ref);
        // In use already, or hidden from the file.
        if (i < 1 || !xref->entries[i].mark || xref->entries[i].mark == 255)
            return;
        IPXRefEntry& e = xref->entries[i];
        e.mark = 0;
        uint64_t place = UINT64_MAX; // made in memory
        if (e.kind == 2)
            place = (uint64_t(1) << 62) | (uint64_t(uint32_t(e.streamNumber)) << 32) | uint32_t(e.indexInStream);
        else if (e.kind == 1 && e.offset >= 0 && e.offset < (int64_t(1) << 62))
            place = static_cast<uint64_t>(e.offset);
        unread.push_back({place, ref});
    }

    void readUnread()
    {
        std::sort(unread.begin(), unread.end());
        std::vector<std::pair<uint64_t, uint32_t>> batch;
        batch.swap(unread);
        for (const auto& item : batch) {
            if (IPObj* v = ipDocResolveRef(doc, item.second))
                pending.push_back({v, true});
            else
                olkClearError();
        }
    }

    // Direct containers met more than once (shared values) are entered once.
    bool firstTime(const void* container) { return seen.insert(container); }

    static bool isPageDict(IPDict* d)
    {
        IPName* typeKey = ipNameLookup("Type");
        IPDictEntry* e = typeKey ? ipDictFindEntry(d, typeKey) : nullptr;
        return e && e->value.type == IPOBJ_NAME && e->value.v.name
            && std::strcmp(ipNameGetStr(e->value.v.name), "Page") == 0;
    }

    static bool leadsFurther(const IPObj& v)
    {
        switch (v.type) {
        case IPOBJ_REF:
        case IPOBJ_ARRAY:
        case IPOBJ_PROC:
        case IPOBJ_DICT:
        case IPOBJ_STREAM: return true;
        default: return false;
        }
    }
    // An array of plain values (a box, a matrix, widths) leads nowhere: it
    // needs no place in the set.
    static bool leadsFurther(const IPArray* a)
    {
        for (int i = 0; i < a->count; i++)
            if (leadsFurther(a->items[i]))
                return true;
        return false;
    }

    void walk()
    {
        for (;;) {
            if (pending.empty()) {
                if (unread.empty())
                    return;
                readUnread();
                continue;
            }
            Pending next = pending.back();
            pending.pop_back();
            const IPObj* v = next.value;
            switch (v->type) {
            case IPOBJ_REF: visitRef(v->v.ref); break;
            case IPOBJ_ARRAY:
            case IPOBJ_PROC:
                if (IPArray* a = v->v.array; a && leadsFurther(a) && (next.fromRef || firstTime(a)))
                    for (int i = 0; i < a->count; i++)
                        if (leadsFurther(a->items[i]))
                            push(&a->items[i]);
                break;
            case IPOBJ_DICT:
            case IPOBJ_STREAM: {
                IPDict* d = v->type == IPOBJ_DICT ? v->v.dict : (v->v.stream ? v->v.stream->dict : nullptr);
                if (!d)
                    break;
                // A dictionary of an object of its own is written as its
                // reference, and walked once, as that object.
                if (d->ownRef && d->owner == doc && !next.fromRef) {
                    visitRef(d->ownRef);
                    break;
                }
                if (!next.fromRef && !firstTime(d))
                    break;
                // Dictionaries of another document are that document's.
                if (d->owner != doc)
                    break;
                if (next.fromRef && d->ownRef && !pageRefs.count(d->ownRef) && isPageDict(d)) {
                    ipXRefSetMark(doc, d->ownRef, 1);
                    break;
                }
                for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
                    if (leadsFurther(e->value))
                        push(&e->value);
                break;
            }
            default: break;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Compression

// The page dictionaries of the document, by index (NULL where a page cannot be had).
IPDict* pageDict(IPDoc* doc, int index)
{
    uint32_t ref = ipDocGetPageRef(doc, index);
    IPObj* v = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (!v)
        olkClearError();
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The Resources of a page dictionary, inherited from its parents when it has none.
IPDict* resourcesOf(IPDict* page)
{
    for (int depth = 0; page && depth < 64; depth++) {
        if (IPDict* res = ipDictGetQuietDict(page, "Resources"))
            return res;
        page = ipDictGetQuietDict(page, "Parent");
    }
    return nullptr;
}

} // namespace

namespace {

IPDict* cleanUpDict(IPDoc* doc)
{
    IPName* key = doc->catalog ? ipNameLookup("CleanUp") : nullptr;
    IPDictEntry* e = key ? ipDictFindEntry(doc->catalog, key) : nullptr;
    if (!e)
        return nullptr;
    IPObj* v = &e->value;
    if (v->type == IPOBJ_REF) {
        v = ipDocResolveRef(doc, v->v.ref);
        olkClearError();
    }
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

} // namespace

int ipDocCleanUpMark(IPDoc* doc)
{
    if (!doc || !doc->xref)
        return 0;
    IPXRef* xref = doc->xref;
    for (int i = 1; i < xref->count; i++)
        xref->entries[i].mark = xref->entries[i].inUse ? 1 : 0;
    // Catalogue entries CleanUp lists with a boolean are moved into it while
    // the file is written (their objects hidden), and CleanUp itself is kept
    // out of the file.
    if (IPDict* cleanUp = cleanUpDict(doc)) {
        std::vector<IPName*> hide;
        for (IPDictEntry* e = ipDictFirstEntry(cleanUp); e; e = ipDictNextEntry(e))
            if (e->value.type == IPOBJ_BOOL && e->value.v.i && ipDictFindEntry(doc->catalog, e->key))
                hide.push_back(e->key);
        for (IPName* key : hide) {
            IPObj value = ipDictFindEntry(doc->catalog, key)->value;
            if (ipDictPut(cleanUp, key, &value))
                return olkGetError();
            ipDictDelete(doc->catalog, key);
            if (value.type == IPOBJ_REF)
                ipXRefSetMark(doc, value.v.ref, 255);
        }
        IPDictEntry* e = ipDictFindEntry(doc->catalog, ipNameLookup("CleanUp"));
        doc->cleanUpHidden = &e->value;
        doc->cleanUpHiddenType = e->value.type;
        e->value.type = IPOBJ_OPERATOR;
        // A dictionary of its own is hidden with it.
        if (doc->cleanUpHiddenType == IPOBJ_REF)
            ipXRefSetMark(doc, e->value.v.ref, 255);
    }
    Walker walker {doc, xref, {}, {}, {}, {}};
    for (int i = 0; i < doc->pageCount; i++)
        if (uint32_t ref = ipDocGetPageRef(doc, i))
            walker.pageRefs[ref] = true;
    // Resource pages live outside the page tree on purpose: they are written.
    if (IPDict* own = ipDocLookupPrivateDict(doc)) {
        IPDictEntry* e = ipDictFindEntryStr(own, "ResourcePage");
        if (e && e->value.type == IPOBJ_REF)
            walker.pageRefs[e->value.v.ref] = true;
        else if (e && e->value.type == IPOBJ_ARRAY && e->value.v.array)
            for (int i = 0; i < e->value.v.array->count; i++)
                if (e->value.v.array->items[i].type == IPOBJ_REF)
                    walker.pageRefs[e->value.v.array->items[i].v.ref] = true;
    }
    olkClearError();
    if (xref->root)
        walker.visitRef(xref->root);
    if (doc->catalog) {
        IPObj catalog;
        walker.push(ipObjSetDict(doc->catalog, &catalog));
        walker.walk();
    }
    for (int i = 0; i < doc->pageCount; i++) {
        if (uint32_t ref = ipDocGetPageRef(doc, i))
            walker.visitRef(ref);
        walker.walk();
    }
    if (xref->info)
        walker.visitRef(xref->info);
    else if (xref->directInfo.type == IPOBJ_DICT)
        walker.push(&xref->directInfo);
    if (xref->encrypt)
        walker.visitRef(xref->encrypt);
    // The named styles join the private dictionary only as the file is
    // written; the galleys' array is made anew from the pages.
    for (IPDictEntry* e = doc->namedStyles ? ipDictFirstEntry(doc->namedStyles) : nullptr; e; e = ipDictNextEntry(e))
        if (std::strcmp(ipNameGetStr(e->key), "Galley") != 0)
            walker.push(&e->value);
    walker.walk();
    return 0;
}

void ipDocCleanUpRestore(IPDoc* doc)
{
    if (!doc)
        return;
    // The marks describe one save: left in place, the next save's resource
    // flush would refuse objects that are used again.
    ipXRefClearMarks(doc);
    if (!doc->cleanUpHidden)
        return;
    doc->cleanUpHidden->type = doc->cleanUpHiddenType;
    doc->cleanUpHidden = nullptr;
    IPDict* cleanUp = cleanUpDict(doc);
    if (!cleanUp)
        return;
    std::vector<IPName*> back;
    for (IPDictEntry* e = ipDictFirstEntry(cleanUp); e; e = ipDictNextEntry(e))
        if (e->value.type != IPOBJ_BOOL)
            back.push_back(e->key);
    for (IPName* key : back) {
        IPObj value = ipDictFindEntry(cleanUp, key)->value;
        IPObj yes;
        if (ipDictPut(doc->catalog, key, &value) == 0)
            ipDictPut(cleanUp, key, ipObjSetBool(1, &yes));
    }
    olkClearError();
}

namespace {

// Pages per Resources dictionary and per category dictionary of one.
struct ResourceUses {
    std::unordered_map<const void*, int> count;
};

IPDict* resourcesAt(IPDoc* doc, int i)
{
    if (doc->pages && doc->pages[i] && doc->pages[i]->resources)
        return doc->pages[i]->resources;
    return resourcesOf(pageDict(doc, i));
}

} // namespace

void ipDocCountResourceUses(IPDoc* doc)
{
    if (!doc)
        return;
    ipDocFreeResourceUses(doc);
    auto* uses = new ResourceUses;
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* res = resourcesAt(doc, i);
        if (!res)
            continue;
        uses->count[res]++;
        for (IPDictEntry* e = ipDictFirstEntry(res); e; e = ipDictNextEntry(e))
            if (IPDict* cat = ipDictGetQuietDict(res, ipNameGetStr(e->key)))
                if (cat != res)
                    uses->count[cat]++;
    }
    olkClearError();
    doc->resourceUses = uses;
}

void ipDocFreeResourceUses(IPDoc* doc)
{
    if (doc && doc->resourceUses) {
        delete static_cast<ResourceUses*>(doc->resourceUses);
        doc->resourceUses = nullptr;
    }
}

int ipPageOwnsResources(IPPage* page, const char* category)
{
    if (!page || !page->doc || !page->dict)
        return 0;
    IPDict* mine = ipPageInheritedResources(page);
    if (!mine)
        return 0;
    const void* key = mine;
    if (category) {
        key = ipDictGetQuietDict(mine, category);
        if (!key)
            return 0;
    }
    IPDoc* doc = page->doc;
    if (doc->resourceUses) {
        auto* uses = static_cast<ResourceUses*>(doc->resourceUses);
        auto it = uses->count.find(key);
        return it == uses->count.end() || it->second <= 1 ? 1 : 0;
    }
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* other = pageDict(doc, i);
        if (!other || other == page->dict)
            continue;
        IPDict* theirs = (doc->pages && doc->pages[i] && doc->pages[i]->resources) ? doc->pages[i]->resources
                                                                                   : resourcesOf(other);
        if (!theirs)
            continue;
        const void* otherKey = category ? static_cast<const void*>(ipDictGetQuietDict(theirs, category)) : theirs;
        if (otherKey == key)
            return 0;
    }
    return 1;
}

int ipPageOwnResources(IPPage* page)
{
    if (!page || !page->dict)
        return 0;
    IPDict* resources = ipPageInheritedResources(page);
    if (!resources || ipPageOwnsResources(page, nullptr))
        return 0;
    IPDict* copy = ipDictCopy(resources);
    if (!copy)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ipPageOwnResources");
    IPObj value;
    IPDict* xobjects = ipDictGetQuietDict(resources, "XObject");
    IPDict* xcopy = nullptr;
    if (xobjects) {
        xcopy = ipDictCopy(xobjects);
        if (!xcopy)
            return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "ipPageOwnResources");
        if (int rc = ipDictPut(copy, ipNameIntern("XObject"), ipObjSetDict(xcopy, &value)))
            return rc;
    }
    if (int rc = ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(copy, &value)))
        return rc;
    page->resources = copy;
    if (auto* uses = static_cast<ResourceUses*>(page->doc->resourceUses)) {
        uses->count[resources]--;
        uses->count[copy] = 1;
        if (xobjects) {
            uses->count[xobjects]--;
            uses->count[xcopy] = 1;
        }
        // The other categories are used by the same pages as before.
    }
    return 0;
}
