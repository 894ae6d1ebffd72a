// The page tree: the walk over the Pages nodes and the page reference array
// built from it at open; loading and releasing pages with their use counts;
// reading a page's content into its display list on demand, and tidying the
// list after the read.
#include "ippage.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipcontent.h"
#include "ipgroup.h"
#include "ipguides.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "iptlpage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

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
        *rc = OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Unwanted type in pages traversal '%s'", ipObjToStr(node, text, sizeof text));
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
            *rc = olkErrorOr(OLK_E_SYNTAX);
            return nullptr;
        }
        return dict;
    }
    *rc = OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid object in pages tree '%s'", ipObjToStr(value, text, sizeof text));
    return nullptr;
}

// The Kids array of a node; NULL when it has none.
IPArray* kidsOf(IPDict* node)
{
    IPObj* kids = ipDictGetQuietStr(node, "Kids", IPOBJ_ARRAY);
    return kids ? kids->v.array : nullptr;
}

struct Frame {
    IPArray* kids;
    int next;
    uint32_t node; // the node holding kids, 0 when it is direct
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
    uint32_t holder = 0; // the node whose Kids hold current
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
                    return olkErrorOr(result);
            } else if (visitedStamp(dict) != stamp) {
                if (setVisited(dict, stamp))
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
                const char* name = type ? type->v.name->text : nullptr;
                // A kid typed as something else that names the node holding
                // it as its Parent, and has no Kids, is a misnamed page:
                // readers show it among the pages.
                IPObj* parent = ipDictGetQuietStr(dict, "Parent", IPOBJ_REF);
                bool page = name && (std::strcmp(name, "Page") == 0
                    || (std::strcmp(name, "Pages") != 0 && !kidsOf(dict) && parent && holder
                        && parent->v.ref == holder));
                if (page) {
                    if (int result = callback ? callback(doc, current, data) : 0)
                        return olkErrorOr(result);
                } else {
                    if (current->type == IPOBJ_REF && collector
                        && olkBufferAppendPtr(collector, reinterpret_cast<void*>(uintptr_t(current->v.ref))))
                        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                    // A Pages node without Kids holds no pages.
                    if (IPArray* kids = kidsOf(dict))
                        stack.push_back({kids, 0, current->type == IPOBJ_REF ? current->v.ref : 0});
                }
            }
        }
        // The next kid: null kids are pages whose object is missing.
        current = nullptr;
        while (!stack.empty() && !current) {
            Frame& f = stack.back();
            holder = f.node;
            if (f.next >= f.kids->count) {
                stack.pop_back();
                continue;
            }
            IPObj* kid = &f.kids->items[f.next++];
            if (kid->type == IPOBJ_NULL) {
                IPObj none;
                ipObjSetRef(0, &none);
                if (int result = callback ? callback(doc, &none, data) : 0)
                    return olkErrorOr(result);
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
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    IPDictEntry* e = ipDictFindEntry(doc->catalog, ipNameIntern("Pages"));
    if (!e)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    IPObj root = e->value;
    bool missing = false;
    int rc = 0;
    IPDict* rootDict = nodeDict(doc, &root, &missing, &rc);
    if (!rootDict)
        return rc ? rc : olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int previous = visitedStamp(rootDict);
    int stamp = previous >= 0 ? previous + 1 : 0;
    if ((rc = ipPagesTreeWalk(doc, &root, nullptr, callback, stamp, data)))
        return rc;
    if (setVisited(rootDict, stamp))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return 0;
}

int ipDocLoadPageTree(IPDoc* doc)
{
    if (!doc)
        return 0;
    int count = ipDocGetPageTreeCount(doc);
    IPObj* pages = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_DICT) : nullptr;
    if (!pages)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Page Tree Missing from Dictionary");
    Collector collector;
    // The root's /Count is the number of pages: a root without a number there
    // (or a page standing where the root should be) holds none, as other
    // readers count it; a negative number leaves the tree to be counted.
    collector.limit = count;
    if (count < 0) {
        IPObj* n = ipDictGetQuietStr(pages->v.dict, "Count", -1);
        collector.limit = n && (n->type == IPOBJ_INT || n->type == IPOBJ_REAL) ? -1 : 0;
    }
    if (int rc = ipDocWalkPagesTree(doc, collectRef, &collector))
        return rc;
    size_t found = collector.refs.size();
    auto* refs = static_cast<uint32_t*>(olkcallocArray(found ? found : 1, sizeof(uint32_t), "ipDocLoadPageTree"));
    if (!refs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (found)
        std::memcpy(refs, collector.refs.data(), sizeof(uint32_t) * found);
    if (int rc = ipDocSetPageArrays(doc, refs, nullptr, static_cast<int>(found), static_cast<int>(found ? found : 1)))
        return rc;
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Loading and release

namespace {

// The page dictionary of a slot: its reference resolved to a dictionary that
// is not a Pages node (a page may be misnamed or have no Type); NULL otherwise.
IPDict* pageDictOf(IPDoc* doc, int index)
{
    uint32_t ref = ipDocGetPageRef(doc, index);
    IPObj* value = ref ? ipDocResolveRef(doc, ref) : nullptr;
    if (!value || value->type != IPOBJ_DICT)
        return nullptr;
    IPObj* type = ipDictGetQuietStr(value->v.dict, "Type", IPOBJ_NAME);
    if (type && std::strcmp(type->v.name->text, "Pages") == 0)
        return nullptr;
    return value->v.dict;
}

// Records 3 "Page %d" with the page's number and why it has no page
// dictionary: no object in the tree, an object that cannot be read, or one
// that is not a page.
void setPageError(IPDoc* doc, int index)
{
    uint32_t ref = ipDocGetPageRef(doc, index);
    char cause[300];
    int number = ipRefNumber(ref), generation = ipRefGeneration(ref);
    if (!ref) {
        std::snprintf(cause, sizeof cause, "the page tree names no object for it");
    } else {
        olkClearError();
        IPObj* value = ipDocResolveRef(doc, ref);
        const char* why = olkGetError() ? olkGetErrorMessage() : nullptr;
        char text[120];
        if (!value && why && *why)
            std::snprintf(cause, sizeof cause, "object %d %d cannot be read (%s)", number, generation, why);
        else if (!value)
            std::snprintf(cause, sizeof cause, "object %d %d does not exist", number, generation);
        else if (value->type != IPOBJ_DICT)
            std::snprintf(cause, sizeof cause, "object %d %d is not a dictionary but %s", number, generation,
                ipObjToStr(value, text, sizeof text));
        else
            std::snprintf(cause, sizeof cause, "object %d %d is not a page", number, generation);
    }
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Page %d: %s", index + 1, cause);
}

// Where a page stands in the tree: the Kids array holding it, its position
// there and the node that owns the array.
struct KidPlace {
    IPArray* kids;
    int position;
    IPDict* parent;
};

// The places of the document's pages, in the order of ipPagesTreeWalk
// (each node entered once), at most one per page slot: one walk.
std::vector<KidPlace> locatePageKids(IPDoc* doc)
{
    std::vector<KidPlace> places;
    IPObj* rootValue = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_REF) : nullptr;
    IPObj root;
    if (rootValue) {
        root = *rootValue;
    } else {
        IPObj* direct = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Pages", IPOBJ_DICT) : nullptr;
        if (!direct)
            return places;
        root = *direct;
    }
    struct Level {
        IPDict* node;
        IPArray* kids;
        int next;
    };
    std::unordered_set<IPDict*> entered;
    std::vector<Level> stack;
    bool missing = false;
    int rc = 0;
    IPDict* rootDict = nodeDict(doc, &root, &missing, &rc);
    if (!rootDict)
        return places;
    entered.insert(rootDict);
    if (IPArray* kids = kidsOf(rootDict))
        stack.push_back({rootDict, kids, 0});
    size_t wanted = static_cast<size_t>(doc->pageCount > 0 ? doc->pageCount : 0);
    while (!stack.empty() && places.size() < wanted) {
        Level& level = stack.back();
        if (level.next >= level.kids->count) {
            stack.pop_back();
            continue;
        }
        int position = level.next++;
        IPArray* kids = level.kids;
        IPDict* owner = level.node;
        IPObj* kid = &kids->items[position];
        bool isPage = false;
        IPArray* below = nullptr;
        IPDict* dict = nullptr;
        if (kid->type == IPOBJ_NULL) {
            isPage = true;
        } else {
            dict = nodeDict(doc, kid, &missing, &rc);
            if (rc)
                return places;
            if (missing) {
                isPage = true;
            } else if (entered.insert(dict).second) {
                IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
                const char* name = type ? type->v.name->text : nullptr;
                if (name && std::strcmp(name, "Page") == 0)
                    isPage = true;
                else if (!name || std::strcmp(name, "Pages") == 0)
                    below = kidsOf(dict);
            }
        }
        if (isPage)
            places.push_back({kids, position, owner});
        else if (below)
            stack.push_back({dict, below, 0});
    }
    return places;
}

// A blank page of the size given in the place of the missing page of a slot:
// in the page tree (when the place still holds the missing kid) and in the
// reference array.
bool makeBlankPage(IPDoc* doc, int index, float width, float height, const KidPlace* place)
{
    IPDict* blank = ipDictCreateIndirect(doc);
    IPArray* box = ipArrayCreate(doc, 4);
    IPDict* resources = ipDictCreate(doc);
    if (!blank || !box || !resources)
        return false;
    IPObj v;
    const float corners[4] = {0, 0, width, height};
    for (int i = 0; i < 4; i++) {
        if (ipArrayPut(box, i, ipObjSetReal(corners[i], &v)))
            return false;
    }
    if (ipDictPut(blank, ipNameIntern("Type"), ipObjSetName("Page", &v))
        || ipDictPut(blank, ipNameIntern("MediaBox"), ipObjSetArray(box, &v))
        || ipDictPut(blank, ipNameIntern("Resources"), ipObjSetDict(resources, &v)))
        return false;
    uint32_t ref = ipDictGetObjRef(blank);
    if (!ref)
        return false;
    const IPObj* kid
        = place && place->position < place->kids->count ? &place->kids->items[place->position] : nullptr;
    uint32_t was = doc->pageRefs[index];
    if (kid && (kid->type == IPOBJ_NULL || (kid->type == IPOBJ_REF && kid->v.ref == was))) {
        if (uint32_t parentRef = ipDictGetObjRef(place->parent)) {
            if (ipDictPut(blank, ipNameIntern("Parent"), ipObjSetRef(parentRef, &v)))
                return false;
        }
        if (ipArrayPut(place->kids, place->position, ipObjSetRef(ref, &v)))
            return false;
    }
    doc->pageRefs[index] = ref;
    return true;
}

// Replaces missing page objects by blank pages, each the size of the next
// page that loads. All of them go at once, in one walk of the tree: page by
// page, a document of many missing pages would cost a walk each. false with
// the error when the page of the index cannot be replaced (3 "Page %d" when
// no page follows it).
bool replaceMissingPages(IPDoc* doc, int index)
{
    bool follows = false;
    for (int next = index + 1; next < doc->pageCount && !follows; next++)
        follows = pageDictOf(doc, next) != nullptr;
    if (!follows) {
        setPageError(doc, index);
        return false;
    }
    std::vector<KidPlace> places = locatePageKids(doc);
    olkClearError();
    int follower = -1; // the next page that has an object
    bool sized = false, usable = false, any = false;
    float width = 0, height = 0;
    for (int k = doc->pageCount - 1; k >= 0; k--) {
        if (pageDictOf(doc, k)) {
            follower = k;
            sized = false;
            continue;
        }
        if (follower < 0)
            continue;
        if (!sized) {
            sized = true;
            IPPage* neighbour = ipDocLoadPage(doc, follower);
            usable = neighbour != nullptr;
            if (neighbour) {
                width = neighbour->mediaBox.right - neighbour->mediaBox.left;
                height = neighbour->mediaBox.top - neighbour->mediaBox.bottom;
                ipPageRelease(neighbour);
            }
        }
        // A run whose neighbour does not load stays missing.
        const KidPlace* place = static_cast<size_t>(k) < places.size() ? &places[k] : nullptr;
        bool made = usable && makeBlankPage(doc, k, width, height, place);
        any = any || made;
        if (k == index && !made) {
            // Its error stands; the pages before it are repaired when they load.
            if (any)
                ipDocSetModified(doc);
            if (!olkGetError())
                setPageError(doc, index);
            return false;
        }
    }
    ipDocSetModified(doc);
    olkClearError();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The page tree of a save

namespace {

// The dictionary of a kid as a reader finds it; NULL for a null kid, a
// reference that does not resolve and anything but a dictionary.
IPDict* kidDict(IPDoc* doc, const IPObj* kid)
{
    if (kid->type == IPOBJ_DICT)
        return kid->v.dict;
    if (kid->type != IPOBJ_REF)
        return nullptr;
    IPObj* value = ipDocResolveRef(doc, kid->v.ref);
    return value && value->type == IPOBJ_DICT ? value->v.dict : nullptr;
}

// The stored tree as a reader walks it from the catalogue: the pages in
// reading order and, per node, the pages beneath it. sound is false when a
// reader would not find each of the document's pages exactly once: a loop, a
// node or page met twice, a kid that is no dictionary, a node of another type
// or without Kids, or a tree deeper than 256 levels.
struct StoredTree {
    bool sound = true;
    std::vector<uint32_t> pages;
    std::vector<std::pair<IPDict*, int64_t>> counts;
};

StoredTree readStoredTree(IPDoc* doc, IPDict* root)
{
    StoredTree tree;
    struct Level {
        IPDict* node;
        IPArray* kids;
        int next;
        size_t before;
    };
    std::unordered_set<IPDict*> entered {root};
    std::vector<Level> stack;
    IPArray* rootKids = kidsOf(root);
    if (!rootKids) {
        tree.sound = false;
        return tree;
    }
    stack.push_back({root, rootKids, 0, 0});
    size_t limit = static_cast<size_t>(doc->pageCount > 0 ? doc->pageCount : 0);
    while (!stack.empty() && tree.sound) {
        Level& level = stack.back();
        if (level.next >= level.kids->count) {
            tree.counts.emplace_back(level.node, static_cast<int64_t>(tree.pages.size() - level.before));
            stack.pop_back();
            continue;
        }
        const IPObj* kid = &level.kids->items[level.next++];
        IPDict* dict = kidDict(doc, kid);
        if (!dict || !entered.insert(dict).second) {
            tree.sound = false;
            break;
        }
        IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
        const char* name = type ? type->v.name->text : nullptr;
        if (name && std::strcmp(name, "Page") == 0) {
            tree.pages.push_back(kid->type == IPOBJ_REF ? kid->v.ref : ipDictGetObjRef(dict));
            tree.sound = tree.pages.size() <= limit;
        } else if (!name || std::strcmp(name, "Pages") == 0) {
            IPArray* kids = kidsOf(dict);
            tree.sound = kids && stack.size() < static_cast<size_t>(IP_PAGE_TREE_MAX_LEVELS);
            if (tree.sound)
                stack.push_back({dict, kids, 0, tree.pages.size()});
        } else {
            tree.sound = false;
        }
    }
    olkClearError();
    return tree;
}

// A new flat tree: one Pages node holding the document's pages in order. Each
// page takes over what it inherited, since its old ancestors go.
int rebuildPageTree(IPDoc* doc)
{
    for (int i = 0; i < doc->pageCount; i++) {
        IPDict* page = pageDictOf(doc, i);
        if (!page) {
            setPageError(doc, i);
            return OLK_E_NO_SUCH_OBJECT;
        }
        if (int rc = ipPageDictTakeInherited(doc, page))
            return rc;
    }
    return ipDocRebuildPagesTree(doc);
}

} // namespace

int ipDocMendPageTree(IPDoc* doc)
{
    if (!doc || !doc->catalog || doc->pageCount < 0)
        return 0;
    // A document without pages keeps a catalogue without Pages as it is; a
    // tree it did not take pages from (no root /Count, a page as the root) is
    // written as an empty one.
    if (doc->pageCount == 0 && !ipDictFindEntry(doc->catalog, ipNameIntern("Pages")))
        return 0;
    // Every page has a page dictionary: missing ones are repaired as a load
    // repairs them, or the page's error ends the save.
    for (int i = 0; i < doc->pageCount; i++) {
        if (pageDictOf(doc, i))
            continue;
        olkClearError();
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        ipPageRelease(page);
    }
    IPDictEntry* e = ipDictFindEntry(doc->catalog, ipNameIntern("Pages"));
    IPDict* root = e ? kidDict(doc, &e->value) : nullptr;
    olkClearError();
    StoredTree tree;
    if (root)
        tree = readStoredTree(doc, root);
    bool same = root && tree.sound && tree.pages.size() == static_cast<size_t>(doc->pageCount)
        && std::equal(tree.pages.begin(), tree.pages.end(), doc->pageRefs);
    if (!same)
        return rebuildPageTree(doc);
    // Each node counts the pages beneath it, whatever /Count it held.
    IPName* countKey = ipNameIntern("Count");
    for (const auto& [node, pages] : tree.counts) {
        IPObj* count = ipDictGetQuietStr(node, "Count", -1);
        if (count && count->type == IPOBJ_INT && count->v.i == pages)
            continue;
        IPObj value;
        if (int rc = ipDictPut(node, countKey, ipObjSetInt(static_cast<int>(pages), &value)))
            return rc;
    }
    olkClearError();
    return 0;
}

IPPage* ipDocGetPage(IPDoc* doc, int index)
{
    if (!doc)
        return nullptr;
    if (index < 0 || index >= doc->pageCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "ipDocGetPage: pageNum (%d)", index + 1);
        return nullptr;
    }
    return doc->pages ? doc->pages[index] : nullptr;
}

IPPage* ipDocLoadPage(IPDoc* doc, int index)
{
    return ipDocLoadPageInternal(doc, index);
}

IPPage* ipDocLoadPageInternal(IPDoc* doc, int index)
{
    if (!doc)
        return nullptr;
    if (!doc->pages && ipDocSetPageArrays(doc, doc->pageRefs, nullptr, doc->pageCount, doc->pageCapacity))
        return nullptr;
    if (index < 0 || index >= doc->pageCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "ipDocGetPage: pageNum (%d)", index + 1);
        return nullptr;
    }
    if (IPPage* loaded = doc->pages[index]) {
        ipPageAddUse(loaded);
        return loaded;
    }
    IPDict* dict = pageDictOf(doc, index);
    if (!dict) {
        if (doc->pageCount == 1) {
            setPageError(doc, index);
            return nullptr;
        }
        if (!replaceMissingPages(doc, index))
            return nullptr;
        dict = pageDictOf(doc, index);
        if (!dict) {
            setPageError(doc, index);
            return nullptr;
        }
    }
    IPPage* page = ipPageFromDict(doc, dict, index);
    if (!page)
        return nullptr;
    doc->pages[index] = page;
    page->useCount = 1;
    return page;
}

int ipPageUnref(IPPage* page)
{
    if (!page)
        return 0;
    ipPageDropUse(page);
    // An edited page stays until its document goes.
    if (page->useCount == 0 && page->editCount != 0)
        page->useCount = 1;
    return page->useCount;
}

void ipPageRelease(IPPage* page)
{
    if (!page || ipPageUnref(page) > 0)
        return;
    ipPageRecordFree(page);
}

void ipPageAddUse(IPPage* page)
{
    if (page)
        page->useCount++;
}

void ipPageDropUse(IPPage* page)
{
    if (page && page->useCount > 0)
        page->useCount--;
}

int ipPageGetUseCount(const IPPage* page)
{
    return page ? page->useCount : 0;
}

void ipDocFreePages(IPDoc* doc)
{
    if (!doc || !doc->pages)
        return;
    for (int i = 0; i < doc->pageCount; i++) {
        if (IPPage* page = doc->pages[i]) {
            doc->pages[i] = nullptr;
            page->doc = doc;
            page->pageIndex = -1; // nothing left to clear in the slots
            ipPageRecordFree(page);
        }
    }
}

// ---------------------------------------------------------------------------
// Content on demand

IPVis* ipPageGetFirstVisObj(IPPage* page, int* status)
{
    if (status)
        *status = 0;
    if (!page)
        return nullptr;
    if (!page->parsed) {
        int rc = ipPageParse(page);
        // Warnings the interpreter left behind go with a successful read.
        if (rc == 0)
            olkClearError();
        if (status)
            *status = rc;
    }
    return page->head.next;
}

int ipPageParse(IPPage* page)
{
    if (!page)
        return 0;
    ipPageAddUse(page);
    int rc = ipPageParseContents(page);
    ipPageDropUse(page);
    return rc;
}

namespace {

// Runs the interpreter over one content stream with the page's context; 0 or
// the error. The operands a stream leaves stay on the stack: the streams of a
// Contents array are one content, and a producer may end one stream with an
// operator's operands (a TJ array, say) and begin the next with the operator.
int runContentStream(IPPage* page, IPStream* stream, bool* rewindFailed)
{
    *rewindFailed = false;
    if (int rc = ipStreamRewind(stream)) {
        *rewindFailed = true;
        return rc;
    }
    int rc = ipParseStream(page->parseContext, stream, 1);
    ipStreamCloseFiles(stream);
    return rc;
}

} // namespace

int ipPageParseContents(IPPage* page)
{
    if (!page)
        return 0;
    if (page->parsed)
        return 0;
    ipParseContextReset(page->parseContext);
    page->resourceTop = -1;
    page->textId = 0;
    page->watermarkForm = nullptr;
    if (int rc = ipPageResetParseState(page, 1))
        return rc;
    // Content that cannot be read leaves the page parsed with what was read
    // before the failure, and nothing is built from it: no tidying, guides or
    // grid, and the edit counter stays as it was.
    page->contentReadError = 0;
    auto failed = [page](int rc) {
        page->contentReadError = rc;
        ipPageCloseAllGroups(page);
        ipParseContextResetStacks(page->parseContext);
        page->parsed = 1;
        return rc;
    };
    int result = 0;
    // Contents is not inherited.
    IPName* key = page->dict ? ipNameLookup("Contents") : nullptr;
    IPDictEntry* entry = key ? ipDictFindEntry(page->dict, key) : nullptr;
    IPObj* contents = entry ? &entry->value : nullptr;
    IPObj* value = nullptr;
    if (contents && contents->type == IPOBJ_REF) {
        value = ipDocResolveRef(page->doc, contents->v.ref);
        // A reference to a missing object: a page that is parsed and empty.
        if (!value) {
            olkClearError();
            return failed(0);
        }
    } else if (contents && contents->type != IPOBJ_NULL) {
        value = contents;
    }
    if (value && value->type == IPOBJ_STREAM) {
        bool rewindFailed = false;
        result = runContentStream(page, value->v.stream, &rewindFailed);
        if (rewindFailed)
            return failed(olkErrorOr(OLK_E_READ_FAILED));
    } else if (value && value->type == IPOBJ_ARRAY) {
        // The streams continue one another: one context reads them all; the
        // interpreter's results for them are not checked.
        IPArray* array = value->v.array;
        for (int i = 0; i < ipArrayGetCount(array); i++) {
            IPObj* item = &array->items[i];
            if (item->type == IPOBJ_REF) {
                item = ipDocResolveRef(page->doc, item->v.ref);
                if (!item)
                    return failed(olkErrorOr(OLK_E_DOES_NOT_EXIST));
            }
            if (item->type != IPOBJ_STREAM)
                return failed(OLK_SET_ERROR(OLK_E_SYNTAX, "Contents array must contain streams"));
            bool rewindFailed = false;
            int rc = runContentStream(page, item->v.stream, &rewindFailed);
            if (rewindFailed)
                return failed(olkErrorOr(rc ? rc : OLK_E_READ_FAILED));
        }
    } else if (value && value->type != IPOBJ_NULL) {
        return failed(OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Page contents not a stream or array"));
    }

    ipParseContextClearOperands(page->parseContext);
    page->contentReadError = result;
    // Whatever was read stays, closed into a consistent tree.
    int closed = ipPageCloseAllGroups(page);
    if (result == 0)
        result = closed;
    if (result == 0) {
        result = ipPagePrepareText(page);
        if (result == 0)
            result = ipPageLinkTextRuns(page);
    }
    ipParseContextReset(page->parseContext);
    page->parsed = 1;
    ipPageTidyMarkedContent(page);
    ipPageTidyClipGroups(page);
    ipPageUpdateLastVisObj(page);
    ipPageMakeGuideObjects(page);
    ipPageUpdateOpacity(page);
    ipPageClearEdited(page);
    if (ipDocGetShowGrid(page->doc))
        ipPageMakeGrid(page);
    return result;
}

int ipPageResetParseState(IPPage* page, int resetArena)
{
    if (!page)
        return 0;
    page->gstateDepth = 0;
    page->gstateFloor = 0;
    page->pathClip = 0;
    ipGStateInit(&page->gstate, &page->baseMatrix);
    if (resetArena) {
        // Objects go with the arena; their decoded images live on the heap,
        // and no XObject may keep pointing at them.
        ipVisListFreeImageData(page, page->head.next, page->doc);
        // (A list read into another arena leaves the page's own images be.)
        if (!page->foreignArena)
            ipPageForgetImages(page);
        if (page->pendingVis && olkChainContains(page->arena, page->pendingVis))
            page->pendingVis = nullptr;
        olkChainReset(page->arena);
        page->head.next = nullptr;
        page->lastVis = &page->head;
        page->extGStateCache = nullptr;
        page->extGStateCacheTop = -1;
        page->redactionCount = 0;
        page->textClipCount = 0;
        page->pathHolder = olkChainNew<IPPathSegment>(page->arena);
        page->pathTail = page->pathHolder;
        page->pathOpen = 0;
        if (!page->pathHolder)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    page->groupDepth = -1;
    page->mcTop = -1;
    ipParseContextSetArena(page->parseContext, page->arena);
    return 0;
}

void ipPageUnparse(IPPage* page)
{
    if (!page)
        return;
    ipVisListFreeImageData(page, page->head.next, page->doc);
    page->parsed = 0;
    ipPageResetParseState(page, 1);
}

namespace {

// Reads a stream into a list of its own in the arena (see ipPageParseStream);
// the clipping object, when given, is the state's clip.
IPVis* parseIntoList(IPPage* page, IPStream* stream, OLKChain* arena, const IPMatrix* matrix, const IPColour* fill,
    IPVis* clip)
{
    if (!page || !stream || !arena)
        return nullptr;
    if (!page->parsed) {
        OLK_SET_ERROR(OLK_E_PARSE, "Page has not yet been parsed");
        return nullptr;
    }
    // What the page's own list needs back afterwards.
    IPVis* first = page->head.next;
    IPVis* last = page->lastVis;
    OLKChain* ownArena = page->arena;
    IPPathSegment* holder = page->pathHolder;
    IPPathSegment* tail = page->pathTail;
    uint8_t open = page->pathOpen;
    uint8_t pathClip = page->pathClip;
    IPDict** cache = page->extGStateCache;
    int32_t cacheTop = page->extGStateCacheTop;
    IPGState ownState = page->gstate;
    uint8_t foreign = page->foreignArena;
    int32_t resourceTop = page->resourceTop;
    auto restore = [&]() {
        page->foreignArena = foreign;
        page->resourceTop = resourceTop;
        page->gstate = ownState;
        page->arena = ownArena;
        ipParseContextSetArena(page->parseContext, ownArena);
        page->head.next = first;
        page->lastVis = last;
        page->pathHolder = holder;
        page->pathTail = tail;
        page->pathOpen = open;
        page->pathClip = pathClip;
        page->extGStateCache = cache;
        page->extGStateCacheTop = cacheTop;
        page->gstateDepth = 0;
        page->groupDepth = -1;
        page->mcTop = -1;
    };
    page->head.next = nullptr;
    page->lastVis = &page->head;
    page->arena = arena;
    page->foreignArena = 1;
    if (ipPageResetParseState(page, 1)) {
        restore();
        return nullptr;
    }
    if (matrix) {
        IPMatrix ctm;
        ipMatrixMultiply(&ctm, matrix, &page->baseMatrix);
        page->gstate.ctm = ctm;
    }
    if (fill)
        page->gstate.fill = *fill;
    page->gstate.clip = clip;
    IPVis* result = nullptr;
    if (ipStreamRewind(stream) == 0) {
        ipParseContextResetStacks(page->parseContext);
        int rc = ipGStatePush(page);
        if (rc == 0)
            rc = ipParseStream(page->parseContext, stream, 1);
        ipStreamCloseFiles(stream);
        ipPageCloseAllGroups(page);
        ipParseContextResetStacks(page->parseContext);
        if (rc == 0)
            result = page->head.next;
    }
    restore();
    // The list read belongs to no page's head.
    if (result)
        result->prev = nullptr;
    return result;
}

} // namespace

IPVis* ipPageParseStream(IPPage* page, IPStream* stream, OLKChain* arena, const IPMatrix* matrix,
    const IPColour* fill)
{
    return parseIntoList(page, stream, arena, matrix, fill, nullptr);
}

IPVis* ipPageParseContentList(IPPage* page, IPStream* stream, OLKChain* arena, const IPColour* fill,
    const IPMatrix* matrix, IPVis* clip)
{
    if (!page || !stream || !arena)
        return nullptr;
    // The stream's Resources are searched first, as a form's are; a stream
    // that is being read already is not read again.
    IPDict* dict = ipStreamGetDict(stream);
    for (int i = 0; i <= page->resourceTop && i < IP_PAGE_RESOURCE_STACK_MAX; i++) {
        if (page->resourceStack[i] == dict) {
            OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Content stream draws itself");
            return nullptr;
        }
    }
    if (ipPagePushResources(page, dict))
        return nullptr;
    IPColour black {};
    black.family = IP_COLOUR_DEVICE_GRAY;
    black.count = 1;
    IPVis* first = parseIntoList(page, stream, arena, matrix, fill ? fill : &black, clip);
    ipPagePopResources(page);
    return first;
}

IPVis* ipPageParseContentListEx(IPPage* page, IPStream* stream, OLKChain* arena, const IPColour* fill,
    const IPMatrix* matrix, IPVis* clip)
{
    return ipPageParseContentList(page, stream, arena, fill, matrix, clip);
}

// ---------------------------------------------------------------------------
// Tidying after a read

int ipPageRemoveSpanPair(IPPage* page, IPVis* bdc)
{
    if (!bdc || (bdc->kind != IP_VIS_BDC && bdc->kind != IP_VIS_BMC))
        return 0;
    int depth = 1;
    for (IPVis* v = ipVisGetNextInTree(bdc); v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_BDC || v->kind == IP_VIS_BMC) {
            depth++;
        } else if (v->kind == IP_VIS_EMC && --depth == 0) {
            ipPageRemoveVis(page, v);
            ipPageRemoveVis(page, bdc);
            return 1;
        }
    }
    return 0;
}

void ipPageTidyMarkedContent(IPPage* page)
{
    if (!page)
        return;
    // Each mark's matching EMC, found in one pass: searching from every
    // doubled span would take quadratic time on deeply nested spans. Removing
    // balanced pairs keeps the others matched.
    std::unordered_map<IPVis*, IPVis*> emcOf;
    std::vector<IPVis*> open;
    for (IPVis* w = page->head.next; w; w = ipVisGetNextInTree(w)) {
        if (w->kind == IP_VIS_BDC || w->kind == IP_VIS_BMC) {
            open.push_back(w);
        } else if (w->kind == IP_VIS_EMC && !open.empty()) {
            emcOf[open.back()] = w;
            open.pop_back();
        }
    }
    IPVis* v = page->head.next;
    while (v) {
        IPVis* following = v->next;
        if (v->kind == IP_VIS_BDC && following && following->kind == IP_VIS_EMC) {
            IPVis* after = ipVisGetNextInTree(following);
            ipPageRemoveVis(page, following);
            ipPageRemoveVis(page, v);
            v = after;
            continue;
        }
        if (ipVisIsCharIdSpan(v) && following && ipVisIsCharIdSpan(following)) {
            auto match = emcOf.find(v);
            if (match != emcOf.end()) {
                ipPageRemoveVis(page, match->second);
                ipPageRemoveVis(page, v);
            }
            v = following;
            continue;
        }
        if (v->kind == IP_VIS_PATH && static_cast<IPVisPath*>(v)->paintOp == IP_PAINT_NONE) {
            while (following && following->kind == IP_VIS_PATH
                && static_cast<IPVisPath*>(following)->paintOp == IP_PAINT_NONE) {
                IPVis* after = following->next;
                ipPageRemoveVis(page, following);
                following = after;
            }
        }
        v = ipVisGetNextInTree(v);
    }
}

namespace {

// A path of four or five points (the fifth closing it) that bound an
// axis-aligned rectangle, or one rectangle segment.
bool isRectanglePath(const IPVis* vis)
{
    if (!vis || vis->kind != IP_VIS_PATH)
        return false;
    const auto* path = static_cast<const IPVisPath*>(vis);
    OLKPoint points[6];
    int count = 0;
    int rects = 0;
    for (const IPPathSegment* s = path->segments; s; s = s->next) {
        int kind = IP_SEG_KIND(s->header);
        int words = IP_SEG_WORDS(s->header);
        if (kind == IP_SEG_RECT && words >= 4) {
            rects++;
            continue;
        }
        if (kind == IP_SEG_CLOSEPATH)
            continue;
        if ((kind != IP_SEG_MOVETO && kind != IP_SEG_LINETO) || words < 2 || count >= 6)
            return false;
        if (kind == IP_SEG_MOVETO && count > 0)
            return false;
        points[count++] = {s->data[0], s->data[1]};
    }
    if (rects == 1 && count == 0)
        return true;
    if (rects || (count != 4 && count != 5))
        return false;
    if (count == 5 && (std::fabs(points[4].x - points[0].x) > 0.01f || std::fabs(points[4].y - points[0].y) > 0.01f))
        return false;
    // Each edge horizontal or vertical, alternating.
    bool horizontalFirst = std::fabs(points[0].y - points[1].y) < 0.01f;
    for (int i = 0; i < 4; i++) {
        const OLKPoint& a = points[i];
        const OLKPoint& b = points[(i + 1) % 4];
        bool horizontal = (i % 2 == 0) == horizontalFirst;
        if (horizontal ? std::fabs(a.y - b.y) > 0.01f : std::fabs(a.x - b.x) > 0.01f)
            return false;
    }
    return true;
}

void tidyClipGroup(IPPage* page, IPVis* group)
{
    IPVis* clip = ipGroupGetFirstChild(group);
    if (!clip)
        return;
    // Nested clip groups first: their clips may go on their own.
    for (IPVis* c = clip->next; c;) {
        IPVis* following = c->next;
        if (ipVisIsClipGroup(c))
            tidyClipGroup(page, c);
        c = following;
    }
    if (!ipVisIsClipPath(clip) || !isRectanglePath(clip))
        return;
    OLKRect box = clip->bbox;
    for (IPVis* c = clip->next; c; c = c->next) {
        if ((ipVisIsSelectable(c) || ipVisIsClipGroup(c)) && !rectsAlmostSame(&c->bbox, &box))
            return;
    }
    ipPageDropRedundantClip(page, group);
}

} // namespace

int ipPageDropRedundantClip(IPPage* page, IPVis* clipGroup)
{
    IPVis* clip = ipGroupGetFirstChild(clipGroup);
    if (!ipVisIsClipGroup(clipGroup) || !ipVisIsClipPath(clip))
        return 0;
    ipPageRemoveClipPath(page, clip);
    return 1;
}

void ipPageTidyClipGroups(IPPage* page)
{
    if (!page)
        return;
    for (IPVis* v = page->head.next; v;) {
        IPVis* following = v->next;
        if (ipVisIsClipGroup(v)) {
            if (!ipGroupGetFirstChild(v))
                ipPageRemoveVis(page, v);
            else
                tidyClipGroup(page, v);
        }
        v = following;
    }
}
