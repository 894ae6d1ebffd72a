// The page record of the graphics and page-object layers, and the page
// services the object tree needs: appending objects, the last-object pointer,
// the edit counter and resource lookup.
#include "ippagerecord.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"

#include <cstdlib>

namespace {

// Page arenas grow in blocks of this size.
constexpr size_t kPageArenaBlock = 256 * 1024;
// Page-tree levels searched for inherited resources.
constexpr int kMaxTreeLevels = 64;

const IPObj* resolve(IPDoc* doc, const IPObj* value)
{
    for (int i = 0; value && value->type == IPOBJ_REF && i < 32; i++)
        value = doc ? ipDocResolveRef(doc, value->v.ref) : nullptr;
    return value && value->type == IPOBJ_REF ? nullptr : value;
}

IPDict* dictOf(IPDoc* doc, IPDict* dict, const char* key)
{
    IPName* atom = ipNameLookup(key);
    IPDictEntry* e = atom ? ipDictFindEntry(dict, atom) : nullptr;
    const IPObj* v = e ? resolve(doc, &e->value) : nullptr;
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The resource of a category in one Resources dictionary.
IPObj* findIn(IPDoc* doc, IPDict* resources, const char* category, const IPName* name)
{
    IPDict* cat = dictOf(doc, resources, category);
    IPDictEntry* e = cat ? ipDictFindEntry(cat, name) : nullptr;
    if (!e)
        return nullptr;
    const IPObj* v = resolve(doc, &e->value);
    return const_cast<IPObj*>(v);
}

} // namespace

IPPage* ipPageRecordCreate(IPDoc* doc, IPDict* pageDict)
{
    auto* page = static_cast<IPPage*>(olkcalloc(sizeof(IPPage), "IPPage"));
    if (!page)
        return nullptr;
    page->doc = doc;
    page->dict = pageDict;
    page->resourceTop = -1;
    page->groupDepth = -1;
    page->mcTop = -1;
    page->galleyRelease = 1;
    page->mediaBox = {792, 0, 0, 612};
    page->cropBox = page->mediaBox;
    page->lastVis = &page->head;
    page->head.extGStateTop = IP_PAGE_HEAD_EXTGSTATE_TOP;
    page->head.serial = IP_PAGE_HEAD_SERIAL;
    page->extGStateCacheTop = -1;
    ipMatrixSetIdentity(&page->baseMatrix);
    ipGStateInit(&page->gstate, nullptr);
    page->arena = olkChainCreate(kPageArenaBlock);
    if (!page->arena) {
        ipPageRecordFree(page);
        return nullptr;
    }
    page->pathHolder = olkChainNew<IPPathSegment>(page->arena);
    if (!page->pathHolder) {
        ipPageRecordFree(page);
        return nullptr;
    }
    page->pathTail = page->pathHolder;
    if (doc) {
        page->parseContext = ipParseContextCreate(doc, page, page->arena);
        if (!page->parseContext) {
            ipPageRecordFree(page);
            return nullptr;
        }
    }
    if (doc && pageDict)
        page->resources = dictOf(doc, pageDict, "Resources");
    return page;
}

void ipPageRecordFree(IPPage* page)
{
    if (!page)
        return;
    ipParseContextFree(page->parseContext);
    olkChainFree(page->arena);
    std::free(page);
}

int ipPageAppendVisObj(IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return 0;
    IPVis* last = page->lastVis ? page->lastVis : &page->head;
    IPVis* end = vis;
    while (end->next)
        end = end->next;
    last->next = vis;
    vis->prev = last;
    page->lastVis = end;
    return 0;
}

int ipPageSetEdited(int value, IPPage* page)
{
    if (page)
        page->editCount++;
    return value;
}

void ipPageUpdateLastVisObj(IPPage* page)
{
    if (!page)
        return;
    IPVis* v = &page->head;
    while (v->next)
        v = v->next;
    page->lastVis = v;
}

IPObj* ipPageFindResourceEx(IPPage* page, const char* category, const IPName* name, IPDict** holder)
{
    if (holder)
        *holder = nullptr;
    if (!page || !category || !name)
        return nullptr;
    IPDoc* doc = page->doc;
    for (int i = page->resourceTop; i >= 0; i--) {
        IPDict* resources = dictOf(doc, page->resourceStack[i], "Resources");
        if (IPObj* v = findIn(doc, resources, category, name)) {
            if (holder)
                *holder = resources;
            return v;
        }
    }
    if (IPObj* v = findIn(doc, page->resources, category, name)) {
        if (holder)
            *holder = page->resources;
        return v;
    }
    // Resources inherited from the page tree.
    IPDict* node = page->dict;
    for (int level = 0; node && level < kMaxTreeLevels; level++) {
        IPDict* resources = dictOf(doc, node, "Resources");
        if (resources && resources != page->resources) {
            if (IPObj* v = findIn(doc, resources, category, name)) {
                if (holder)
                    *holder = resources;
                return v;
            }
        }
        IPDict* parent = dictOf(doc, node, "Parent");
        if (parent == node)
            break;
        node = parent;
    }
    return nullptr;
}
