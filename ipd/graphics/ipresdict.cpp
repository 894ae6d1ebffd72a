// Resource dictionaries by category and name.
#include "ipresdict.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipxref.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Page-tree levels followed upwards through Parent: deeper trees do not
// occur, and a Parent chain that loops ends here.
constexpr int kMaxTreeLevels = 256;

IPObj* findIn(IPDict* resources, const char* category, const IPName* name)
{
    return ipDictGetQuiet(ipDictGetQuietDict(resources, category), name, -1);
}

// Walks the category's entries in dictionary order and gives the key of the first value equal to
// object, so the earlier name wins when two names hold equal values.
IPName* findNameIn(IPDict* resources, const char* category, const IPObj* object)
{
    IPDict* cat = ipDictGetQuietDict(resources, category);
    for (IPDictEntry* e = cat ? ipDictFirstEntry(cat) : nullptr; e; e = ipDictNextEntry(e)) {
        if (ipObjEqual(&e->value, object))
            return e->key;
    }
    return nullptr;
}

} // namespace

IPName* ipResDictFindObjName(IPDict* resources, const char* category, const IPObj* value)
{
    IPDict* dict = ipDictGetQuietDict(resources, category);
    if (!dict || !value)
        return nullptr;
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e))
        if (ipObjEqual(&e->value, value))
            return e->key;
    return nullptr;
}

IPObj* ipResDictGet(IPDict* resources, const char* category, const IPName* name)
{
    IPObj* v = ipDictGetQuiet(ipDictGetQuietDict(resources, category), name, -1);
    // A null object under the name counts as missing, the same as no entry, so a caller that gets
    // a pointer need not test for that type.
    if (!v || v->type == IPOBJ_NULL) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No such %s '%s' in resource", category ? category : "", ipNameGetStr(name));
        return nullptr;
    }
    return v;
}

int ipResDictStore(IPDict* resources, const IPName* name, const IPObj* value, const char* category)
{
    if (!resources || !name || !value || !category)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid resource");
    IPDoc* doc = resources->owner;
    // With clean-up on save, a reference whose object is marked is skipped and the answer is still
    // 0, so success does not prove that the name is now in the category.
    if (value->type == IPOBJ_REF && ipGetCleanUpOnSave() && ipXRefGetMark(doc, value->v.ref))
        return 0;
    IPDict* dict = ipDictGetQuietDict(resources, category);
    // A missing category is made as an object of its own, and resources gets a reference to it
    // under the category name.
    if (!dict) {
        dict = ipDictCreateIndirect(doc);
        if (!dict)
            return olkGetError();
        IPObj ref;
        if (int rc = ipDictPut(resources, ipNameIntern(category), ipObjSetRef(ipDictGetObjRef(dict), &ref)))
            return rc;
    }
    return ipDictPut(dict, name, value);
}

// ---------------------------------------------------------------------------
// The resources a page's content reads: the stacked resources of the forms
// being run, the page's own, then those of the page tree above it.

IPDict* ipPageGetStackedResources(IPPage* page, int index)
{
    if (!page || index < 0 || index >= IP_PAGE_RESOURCE_STACK_MAX)
        return nullptr;
    // The stack holds dictionaries that carry a Resources entry, not the resources themselves; a
    // null slot gives no scope to search.
    IPDict* d = page->resourceStack[index];
    return d ? ipDictGetQuietDict(d, "Resources") : nullptr;
}

IPName* ipPageFindObjectName(IPPage* page, const char* category, const IPObj* object)
{
    if (!page || !category || !object)
        return nullptr;
    // Innermost scope first: with resourceTop 1 the order is slot 1, slot 0, then the page's own
    // resources. The page tree is not searched here, unlike in ipPageFindResourceEx.
    for (int i = page->resourceTop; i >= 0 && i < IP_PAGE_RESOURCE_STACK_MAX; i--) {
        if (IPName* name = findNameIn(ipPageGetStackedResources(page, i), category, object))
            return name;
    }
    return findNameIn(page->resources, category, object);
}

IPObj* ipPageFindResourceEx(IPPage* page, const char* category, const IPName* name, IPDict** holder)
{
    // Cleared before any test, so holder is null after every failure. Null arguments return
    // without setting an error here, while a search that finds nothing sets one.
    if (holder)
        *holder = nullptr;
    if (!page || !category || !name)
        return nullptr;
    auto found = [&](IPDict* resources, IPObj* v) {
        if (holder)
            *holder = resources;
        return v;
    };
    for (int i = page->resourceTop; i >= 0 && i < IP_PAGE_RESOURCE_STACK_MAX; i--) {
        IPDict* resources = ipPageGetStackedResources(page, i);
        if (IPObj* v = findIn(resources, category, name))
            return found(resources, v);
    }
    if (IPObj* v = findIn(page->resources, category, name))
        return found(page->resources, v);
    // Resources of the page tree above the page; a node without any ends the search.
    IPDict* node = page->dict ? ipDictGetQuietDict(page->dict, "Parent") : nullptr;
    // Nearest node first. Two nodes with Resources that name each other as Parent are searched 128
    // times each before the level count ends the walk.
    for (int level = 0; node && level < kMaxTreeLevels; level++) {
        IPDict* resources = ipDictGetQuietDict(node, "Resources");
        if (!resources)
            break;
        if (IPObj* v = findIn(resources, category, name))
            return found(resources, v);
        IPDict* parent = ipDictGetQuietDict(node, "Parent");
        if (parent == node)
            break;
        node = parent;
    }
    OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No such %s '%s' in resource", category, ipNameGetStr(name));
    return nullptr;
}

IPObj* ipPageFindResource(IPPage* page, const char* category, const IPName* name)
{
    return ipPageFindResourceEx(page, category, name, nullptr);
}

IPDict* ipPageGetFont(IPPage* page, const IPName* name)
{
    IPObj* v = ipPageFindResource(page, "Font", name);
    if (!v)
        return nullptr;
    if (v->type != IPOBJ_DICT) {
        char text[120];
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Font must be a dictionary not a %s", ipObjToStr(v, text, sizeof text));
        return nullptr;
    }
    return v->v.dict;
}

IPStream* ipPageGetXObject(IPPage* page, const IPName* name)
{
    IPObj* v = ipPageFindResource(page, "XObject", name);
    if (!v)
        return nullptr;
    if (v->type != IPOBJ_STREAM) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "XObject must be a stream");
        return nullptr;
    }
    return v->v.stream;
}

// Stores the bare pointer, so dict must stay alive until it is popped. A null dict takes a slot
// too, which keeps pushes and pops paired. A refused push leaves the stack as it was; popping
// after it would drop the enclosing entry.
int ipPagePushResources(IPPage* page, IPDict* dict)
{
    if (!page)
        return 0;
    if (page->resourceTop + 1 >= IP_PAGE_RESOURCE_STACK_MAX)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Resource stack");
    if (page->resourceTop < -1)
        page->resourceTop = -1;
    page->resourceStack[++page->resourceTop] = dict;
    return 0;
}

void ipPagePopResources(IPPage* page)
{
    // Lowers the top and leaves the old pointer in its slot; the searches start at resourceTop and
    // so no longer reach it.
    if (page && page->resourceTop >= 0)
        page->resourceTop--;
}

// ---------------------------------------------------------------------------
// Temporary names

namespace {

// A name handed out before its value is in the category. Entries form a list, newest first, whose
// head is kept in the resource dictionary itself under kMapKey, until ipResDictFlushTmpRes stores
// them as ordinary entries.
struct TmpResEntry {
    IPDoc* doc;
    IPObj value;
    IPName* category;
    IPName* name;
    TmpResEntry* next;
};

const char kMapKey[] = "tmpResMap";
const char kCounterKey[] = "tmpResCounter";

TmpResEntry* mapHead(IPDict* resources)
{
    IPDictEntry* e = resources ? ipDictFindEntryStr(resources, kMapKey) : nullptr;
    // The type test keeps an ordinary entry that happens to have this key from being read as a
    // pointer.
    return e && e->value.type == IPOBJ_OPERATOR ? static_cast<TmpResEntry*>(e->value.v.ptr) : nullptr;
}

// The next number to try, shared by all categories of the dictionary; 0 when none is stored.
int counterOf(IPDict* resources)
{
    IPDictEntry* e = resources ? ipDictFindEntryStr(resources, kCounterKey) : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? e->value.v.i : 0;
}

// A private value: never written, never walked.
int putPrivate(IPDict* resources, const char* key, void* pointer, int number)
{
    IPObj v {};
    v.type = IPOBJ_OPERATOR;
    if (pointer)
        v.v.ptr = pointer;
    else
        v.v.i = number;
    return ipDictPut(resources, ipNameIntern(key), &v);
}

bool sameValue(const TmpResEntry* e, const IPObj* value, const IPName* category)
{
    // Both categories come from ipNameIntern or ipNameLookup, so comparing the pointers is enough.
    return e->category == category && ipObjEqual(&e->value, value);
}

// Whether a value of another document can be stored as it stands.
bool holdsNoReferences(const IPObj* v)
{
    // Types not listed count as tied to their document, which makes the flush refuse them when
    // they come from another one.
    switch (v->type) {
    case IPOBJ_NAME:
    case IPOBJ_BOOL:
    case IPOBJ_INT:
    case IPOBJ_REAL:
    case IPOBJ_NULL: return true;
    default: return false;
    }
}

} // namespace

IPName* ipResDictAddTmpRes(IPDict* resources, IPDoc* valueDoc, const IPObj* value, const char* category,
    int pagePlusOne)
{
    if (!resources || !value || !category || !*category) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Invalid resource");
        return nullptr;
    }
    IPName* cat = ipNameIntern(category);
    // An equal value in the same category gets the name already handed out, not a second entry.
    for (TmpResEntry* e = mapHead(resources); e; e = e->next)
        if (sameValue(e, value, cat))
            return e->name;
    // The entry lives as long as the dictionary it names values for.
    auto* entry = olkChainNew<TmpResEntry>(resources->arena);
    if (!entry) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipResDictAddTmpRes");
        return nullptr;
    }
    IPDict* catDict = ipDictGetQuietDict(resources, category);
    // Made at once, so that the name test below has a dictionary to look in. It is a direct
    // dictionary in the arena of resources, where ipResDictStore would make an indirect one.
    if (!catDict) {
        catDict = ipDictCreateInArena(resources->owner, resources->arena);
        IPObj d;
        if (!catDict || ipDictPut(resources, cat, ipObjSetDict(catDict, &d)))
            return nullptr;
        catDict = ipDictGetQuietDict(resources, category);
    }
    int counter = counterOf(resources);
    char text[300];
    IPName* name = nullptr;
    for (;;) {
        // Tested before the increments below, which would overflow at this value.
        if (counter == INT32_MAX) {
            OLK_SET_ERROR(OLK_E_LIMIT, "No free %s name in resource", category);
            return nullptr;
        }
        // Category "Font" with the counter at 4 gives "Font4", or "Font3-4" when pagePlusOne is 3.
        // The counter moves on with each try, so names still waiting in the list differ from one
        // another although the test below sees just the category's stored entries.
        if (pagePlusOne > 0)
            std::snprintf(text, sizeof text, "%s%d-%d", category, pagePlusOne, counter++);
        else
            std::snprintf(text, sizeof text, "%s%d", category, counter++);
        name = ipNameIntern(text);
        if (name && !ipDictFindEntry(catDict, name))
            break;
    }
    *entry = TmpResEntry {valueDoc ? valueDoc : resources->owner, *value, cat, name, mapHead(resources)};
    // The counter stored is already past the number used. The value itself is not in the category
    // yet: it gets there when ipResDictFlushTmpRes runs.
    if (putPrivate(resources, kMapKey, entry, 0) || putPrivate(resources, kCounterKey, nullptr, counter))
        return nullptr;
    return name;
}

IPName* ipResDictFindTmpRes(IPDict* resources, const IPObj* value, const char* category)
{
    if (!resources || !value || !category)
        return nullptr;
    IPName* cat = ipNameLookup(category);
    for (TmpResEntry* e = cat ? mapHead(resources) : nullptr; e; e = e->next)
        if (sameValue(e, value, cat))
            return e->name;
    return nullptr;
}

int ipResDictHasTmpRes(IPDict* resources)
{
    return mapHead(resources) ? 1 : 0;
}

int ipResDictFlushTmpRes(IPDict* resources)
{
    if (!resources)
        return 0;
    TmpResEntry* head = mapHead(resources);
    // The whole list is checked before the first value is stored, so one that cannot be taken from
    // another document refuses the flush with the categories and the list unchanged.
    for (TmpResEntry* e = head; e; e = e->next) {
        if (e->doc != resources->owner && !holdsNoReferences(&e->value))
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Resource of another document");
    }
    // Oldest first, so that a category made by the flush keeps the order names were given.
    std::vector<TmpResEntry*> order;
    for (TmpResEntry* e = head; e; e = e->next)
        order.push_back(e);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TmpResEntry* e = *it;
        // A failure here keeps what is already stored, and the list too, since the private keys
        // are dropped after the loop.
        if (int rc = ipResDictStore(resources, e->name, &e->value, ipNameGetStr(e->category)))
            return rc;
    }
    if (IPName* k = ipNameLookup(kMapKey))
        ipDictDelete(resources, k);
    // Without the counter, numbers restart at 0 and stored names are stepped over: with "Font0" in
    // the category, the next new value tries "Font0", finds it taken and gets "Font1".
    if (IPName* k = ipNameLookup(kCounterKey))
        ipDictDelete(resources, k);
    return 0;
}
