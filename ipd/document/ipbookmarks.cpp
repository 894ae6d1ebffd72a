// The document outline (bookmarks).
#include "ipbookmarks.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipdoc.h"
#include "ipdocmerge.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"
#include "ipxref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The dictionary of an item value (a stream's dictionary for a stream root).
IPDict* dictOf(const IPObj* value)
{
    // A null value, a stream without a stream pointer and a value of another type all end as
    // nullptr, so callers test one result instead of checking types themselves.
    if (!value)
        return nullptr;
    if (value->type == IPOBJ_DICT)
        return value->v.dict;
    if (value->type == IPOBJ_STREAM && value->v.stream)
        return ipStreamGetDict(value->v.stream);
    return nullptr;
}

// The item a link key names, or NULL.
IPDict* link(IPDict* item, const char* key)
{
    // A null item gives a null link, so loops over First and Next can follow a chain to its end
    // without a check of their own.
    return item ? ipDictGetQuietDict(item, key) : nullptr;
}

// The value of an item: its object-table entry; the null value for none.
IPObj* valueOf(IPDict* item)
{
    if (!item)
        return ipObjGetNull();
    if (uint32_t ref = ipDictGetObjRef(item)) {
        // The error state is put back after the lookup, so a reference that cannot be resolved
        // leaves no error behind for a caller who merely asked for a value.
        OLKErrorState before;
        olkErrorSave(&before);
        IPObj* v = ipDocResolveRef(ipDictGetDoc(item), ref);
        olkErrorRestore(&before);
        // The entry is used when it leads back to this very dictionary. Otherwise the caller would
        // get a value for some other object, so the code falls through to a direct value.
        if (v && dictOf(v) == item)
            return v;
    }
    // A direct dictionary (a root kept in the catalogue itself): a value of
    // the thread's own, good until the next few calls.
    thread_local IPObj ring[8];
    // Slots are taken in turn: calls one to eight use slots 0 to 7 and the ninth writes slot 0
    // again. Code that needs an item for longer must keep the dictionary pointer or copy the
    // value.
    thread_local int next = 0;
    IPObj* v = &ring[next++ % 8];
    ipObjSetDict(item, v);
    return v;
}

// The reference of an item, making it indirect when it is not yet.
uint32_t refOf(IPDoc* doc, IPDict* item)
{
    // Zero stands for "no reference" throughout: it is returned for a null item and for one that
    // could not be made indirect, and putRef turns it into an error.
    if (!item)
        return 0;
    if (uint32_t ref = ipDictGetObjRef(item))
        return ref;
    if (!ipDictMakeIndirect(doc, item))
        return 0;
    return ipDictGetObjRef(item);
}

// Links are stored as references, not as nested dictionaries, because one item is pointed at from
// several places: its neighbours, its parent and its children. A direct target becomes indirect on
// the way. The result is 0 on success.
int putRef(IPDoc* doc, IPDict* dict, const char* key, IPDict* target)
{
    uint32_t ref = refOf(doc, target);
    if (!ref)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

// Sets a link, or removes it when the target is NULL.
int setLink(IPDoc* doc, IPDict* dict, const char* key, IPDict* target)
{
    // A missing dictionary counts as success, so callers may pass on the end of a chain unchecked.
    if (!dict)
        return 0;
    if (target)
        return putRef(doc, dict, key, target);
    // Removing a key that is not there also succeeds; the delete runs when both the name and the
    // entry are found.
    if (IPName* name = ipNameLookup(key)) {
        if (ipDictFindEntry(dict, name))
            ipDictDelete(dict, name);
    }
    return 0;
}

void removeKey(IPDict* dict, const char* key)
{
    IPName* name = ipNameLookup(key);
    if (dict && name && ipDictFindEntry(dict, name))
        ipDictDelete(dict, name);
}

// The outline root dictionary, or NULL.
IPDict* rootOf(IPDoc* doc)
{
    return dictOf(ipDocGetOutlines(doc));
}

// The items under a root in depth-first order, each once, at most
// IP_OUTLINE_MAX_DEPTH levels deep. A chain of siblings (or of first
// children) ends at the first item the walk has met before; all chains
// together take at most kMaxLinkSteps steps.
constexpr long kMaxLinkSteps = 4000000;

// Works with a stack of its own instead of recursion, so deep outlines do not use up the call
// stack. For an item A with children A1 and A2, followed by B, the result is A at depth 0, A1 and
// A2 at depth 1, then B at depth 0.
std::vector<IPOutlineItem> collect(IPDict* root)
{
    std::vector<IPOutlineItem> out;
    if (!root)
        return out;
    // One chain of siblings still being walked: the item they were reached from, the next one to
    // visit and the depth they are listed with. The parent is the one the walk came through,
    // whatever the item's own Parent key says.
    struct Frame {
        IPDict* parent;
        IPDict* next;
        int depth;
    };
    // A link back to an ancestor or to an earlier item is a loop: what
    // follows it is where the walk has been already, and listing it again
    // would put the items under the wrong parent.
    std::unordered_set<IPDict*> seen {root};
    std::vector<Frame> stack;
    stack.push_back(Frame {root, link(root, "First"), 0});
    long steps = 0;
    while (!stack.empty() && steps < kMaxLinkSteps) {
        Frame& f = stack.back();
        IPDict* cur = f.next;
        // The insert both tests and marks the item. At the end of a chain, or at an item met
        // before, the frame is dropped and the walk goes on with the parent's next sibling.
        if (!cur || !seen.insert(cur).second) {
            stack.pop_back();
            continue;
        }
        steps++;
        // The frame is moved on before a child frame is pushed, and the depth is copied out,
        // because push_back may reallocate the stack and leave f pointing at freed memory.
        f.next = link(cur, "Next");
        out.push_back(IPOutlineItem {cur, f.parent, f.depth});
        int depth = f.depth;
        // An item on the deepest allowed level is listed, but its children are not followed.
        IPDict* child = depth + 1 < IP_OUTLINE_MAX_DEPTH ? link(cur, "First") : nullptr;
        if (child)
            stack.push_back(Frame {cur, child, depth + 1});
    }
    return out;
}

// The children of an item in order, each once (the First/Next chain).
std::vector<IPDict*> children(IPDict* parent)
{
    std::vector<IPDict*> out;
    // The parent is in the set from the start, so a Next link that leads back up to it ends the
    // chain too.
    std::unordered_set<IPDict*> seen {parent};
    for (IPDict* c = link(parent, "First"); c && seen.insert(c).second; c = link(c, "Next"))
        out.push_back(c);
    return out;
}

// The parent an item is reached from in the walk; NULL when the walk does
// not reach it.
IPDict* walkParent(const std::vector<IPOutlineItem>& items, IPDict* item)
{
    // The root is not in the walk's list, so asking for its parent gives nullptr just as for an
    // item outside the outline.
    for (const IPOutlineItem& i : items)
        if (i.item == item)
            return i.parent;
    return nullptr;
}

// Whether `inner` is `outer` or lies in its subtree, by the walk's parents.
bool within(const std::vector<IPOutlineItem>& items, IPDict* inner, IPDict* outer)
{
    std::unordered_map<IPDict*, IPDict*> parents;
    for (const IPOutlineItem& i : items)
        parents.emplace(i.item, i.parent);
    // Climbs from the inner item towards the root. The root has no entry in the map, which ends
    // the climb with false. An item counts as within itself, since the comparison comes before the
    // first step up.
    for (IPDict* d = inner; d;) {
        if (d == outer)
            return true;
        auto it = parents.find(d);
        if (it == parents.end())
            return false;
        d = it->second;
    }
    return false;
}

// Takes an item out of its parent's chain of children; its own links stay.
int unlinkItem(IPDoc* doc, IPDict* item, IPDict* parent)
{
    // The neighbours are taken from the chain as it is walked, before any link changes, so a wrong
    // Prev key on the item does no harm here.
    std::vector<IPDict*> siblings = children(parent);
    auto at = std::find(siblings.begin(), siblings.end(), item);
    IPDict* prev = nullptr;
    IPDict* next = link(item, "Next");
    if (at != siblings.end()) {
        prev = at == siblings.begin() ? nullptr : *(at - 1);
        next = at + 1 == siblings.end() ? nullptr : *(at + 1);
    } else {
        // The walked chain does not hold the item, so its own Prev link has to name the neighbour.
        prev = link(item, "Prev");
    }
    // With no item before it, the parent's First is what points here. When nothing follows either,
    // setLink gets nullptr and removes the key.
    int rc = prev ? setLink(doc, prev, "Next", next) : setLink(doc, parent, "First", next);
    if (rc)
        return rc;
    if (next && (rc = setLink(doc, next, "Prev", prev)))
        return rc;
    // Must come after the links are changed, because Last is worked out from the new chain. If the
    // chain is now empty, First, Last and Count all go.
    return ipBookmarkFixLast(valueOf(parent));
}

// Appends an item as the last child of a parent.
int appendChild(IPDoc* doc, IPDict* parent, IPDict* item)
{
    // The end of the chain is found by following First and Next rather than by trusting the Last
    // key, which may be stale.
    std::vector<IPDict*> kids = children(parent);
    IPDict* last = kids.empty() ? nullptr : kids.back();
    int rc = 0;
    if (last) {
        if ((rc = setLink(doc, last, "Next", item)) || (rc = setLink(doc, item, "Prev", last)))
            return rc;
    } else {
        if ((rc = setLink(doc, parent, "First", item)))
            return rc;
        removeKey(item, "Prev");
    }
    // The item is now the end of the chain. An old Next kept from its former place would pull its
    // former siblings in behind it.
    removeKey(item, "Next");
    if ((rc = setLink(doc, parent, "Last", item)) || (rc = setLink(doc, item, "Parent", parent)))
        return rc;
    return 0;
}

// Brings the Count keys in line with the links. It is called after each change of structure; a
// document without an outline is a success.
int recount(IPDoc* doc)
{
    IPDict* root = rootOf(doc);
    return root ? ipOutlineRecount(doc, valueOf(root)) : 0;
}

// A PDF text string of an istr in the document's arena.
IPString* textString(IPDoc* doc, const IChar* text)
{
    // A null title is written as an empty string, so the Title key still gets a value.
    static const IChar kEmpty[] = {0};
    if (!text)
        text = kEmpty;
    return ipStringCreatePDFText(doc->arena, text, static_cast<int>(istrlen(text)));
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

IPObj* ipDocGetOutlines(IPDoc* doc)
{
    // A missing document or catalogue gives the null value, not nullptr, so the result can be
    // handed straight to dictOf.
    IPDict* catalog = doc ? doc->catalog : nullptr;
    if (!catalog)
        return ipObjGetNull();
    if (IPObj* v = ipDictGetQuietStr(catalog, "Outlines", IPOBJ_DICT))
        return v;
    if (IPObj* v = ipDictGetQuietStr(catalog, "Outlines", IPOBJ_STREAM))
        return v;
    return ipObjGetNull();
}

// With no such link the result is the null value, not nullptr; a caller walking the outline stops
// on the type of the value.
IPObj* ipOutlineGetFirst(const IPObj* item)
{
    return valueOf(link(dictOf(item), "First"));
}

// Reads the stored Last key as it stands. ipBookmarkGetLastSibling follows the chain instead, so
// the two can differ in a damaged outline.
IPObj* ipOutlineGetLast(const IPObj* item)
{
    return valueOf(link(dictOf(item), "Last"));
}

IPObj* ipOutlineGetNext(const IPObj* item)
{
    return valueOf(link(dictOf(item), "Next"));
}

// Gives the stored Parent key; deleting and moving prefer the parent found by the walk.
IPObj* ipBookmarkGetParent(const IPObj* item)
{
    return valueOf(link(dictOf(item), "Parent"));
}

// Tests for the key alone without following it, so a First entry that leads to no dictionary still
// counts as children.
int ipBookmarkHasChildren(const IPObj* item)
{
    IPDict* d = dictOf(item);
    return d && ipDictFindEntryStr(d, "First") ? 1 : 0;
}

// The decoded text belongs to the caller, who releases it with std::free. An item without a Title
// string gives nullptr without an error being set here, unlike a value that is no dictionary.
IChar* ipBookmarkGetiTitle(const IPObj* item)
{
    IPDict* d = dictOf(item);
    if (!d) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Dictionary expected in ipBookmarkGetiTitle");
        return nullptr;
    }
    IPObj* title = ipDictGetQuietStr(d, "Title", IPOBJ_STRING);
    return title ? ipStringDecodeText(title->v.string) : nullptr;
}

// The buffer must hold IP_BOOKMARK_TITLE_SIZE bytes. It is emptied first, so an item without a
// title gives an empty string, and the error state is left as it was before the call.
char* ipBookmarkGetTitleUTF8(const IPObj* item, char* buffer)
{
    if (!buffer)
        return nullptr;
    buffer[0] = 0;
    OLKErrorState before;
    olkErrorSave(&before);
    IChar* title = ipBookmarkGetiTitle(item);
    olkErrorRestore(&before);
    if (title)
        istrtoUTF8(buffer, IP_BOOKMARK_TITLE_SIZE, title);
    std::free(title);
    return buffer;
}

// Accepts just the operator-typed value that ipBookmarkSetVisited stores; an entry of another type
// under the same key reads as 0.
int ipBookmarkGetVisited(const IPObj* item)
{
    IPDict* d = dictOf(item);
    IPDictEntry* e = d ? ipDictFindEntryStr(d, "Visited") : nullptr;
    return e && e->value.type == IPOBJ_OPERATOR ? e->value.v.i : 0;
}

int ipBookmarkSetVisited(const IPObj* item, int value)
{
    IPDict* d = dictOf(item);
    if (!d)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    // A private value: the save never writes it.
    IPObj mark;
    ipObjSetNull(&mark);
    mark.type = IPOBJ_OPERATOR;
    mark.v.i = value;
    return ipDictPut(d, ipNameIntern("Visited"), &mark);
}

// The caller owns the array. An empty outline and a failed allocation both return nullptr with a
// count of 0; the error state is what tells them apart.
IPOutlineItem* ipDocListOutline(IPDoc* doc, int* count)
{
    if (count)
        *count = 0;
    std::vector<IPOutlineItem> items = collect(rootOf(doc));
    if (items.empty())
        return nullptr;
    auto* out = static_cast<IPOutlineItem*>(
        olkcallocArray(items.size(), sizeof(IPOutlineItem), "ipDocListOutline"));
    if (!out)
        return nullptr;
    std::copy(items.begin(), items.end(), out);
    if (count)
        *count = static_cast<int>(items.size());
    return out;
}

// Compares the UTF-8 form of each title and returns an array of values owned by the caller. No
// match gives nullptr and a count of 0.
IPObj* ipBookmarkFindByTitle(IPDoc* doc, const char* title, int* count)
{
    if (count)
        *count = 0;
    if (!doc || !title)
        return nullptr;
    std::vector<IPOutlineItem> items = collect(rootOf(doc));
    std::vector<IPDict*> found;
    char buffer[IP_BOOKMARK_TITLE_SIZE];
    for (size_t i = 0; i < items.size(); i++) {
        if (olkStricmp(ipBookmarkGetTitleUTF8(valueOf(items[i].item), buffer), title) != 0)
            continue;
        // For depths 0, 1, 2, 0 with a match at index 0, the skip below stops at index 2 and the
        // loop's own step then tests index 3.
        found.push_back(items[i].item);
        // The children of a match are not searched.
        while (i + 1 < items.size() && items[i + 1].depth > items[i].depth)
            i++;
    }
    if (found.empty())
        return nullptr;
    auto* out = static_cast<IPObj*>(olkcallocArray(found.size(), sizeof(IPObj), "ipBookmarkFindByTitle"));
    if (!out)
        return nullptr;
    // The values are copied out one at a time, because valueOf may return a slot that is
    // overwritten after a few more calls.
    for (size_t i = 0; i < found.size(); i++)
        out[i] = *valueOf(found[i]);
    if (count)
        *count = static_cast<int>(found.size());
    return out;
}

// ---------------------------------------------------------------------------
// Building blocks

IPObj* ipDocCreateOutlineRoot(IPDoc* doc)
{
    // The new root is not yet part of the document: ipDocSetOutlines has to attach it to the
    // catalogue.
    IPDict* root = doc ? ipDictCreateIndirect(doc) : nullptr;
    if (!root)
        return nullptr;
    IPObj type;
    if (ipDictPut(root, ipNameIntern("Type"), ipObjSetName("Outlines", &type)))
        return nullptr;
    return valueOf(root);
}

// A null root, or one that is no dictionary, takes the outline off the catalogue and succeeds. The
// document is not marked as modified here; that is left to the caller.
int ipDocSetOutlines(IPDoc* doc, const IPObj* root)
{
    if (!doc || !doc->catalog)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No catalogue");
    IPDict* d = dictOf(root);
    if (!d) {
        removeKey(doc->catalog, "Outlines");
        return 0;
    }
    return putRef(doc, doc->catalog, "Outlines", d);
}

// First and Last are both pointed at the new child without a look at existing children, so this is
// for an item that has none. ipBookmarkAddChild keeps the children already there. Counts are not
// updated.
IPObj* ipBookmarkCreateFirstChild(IPDoc* doc, const IPObj* item)
{
    IPDict* parent = dictOf(item);
    IPDict* child = parent ? ipDictCreateIndirect(doc) : nullptr;
    if (!child)
        return nullptr;
    if (setLink(doc, parent, "First", child) || setLink(doc, parent, "Last", child)
        || setLink(doc, child, "Parent", parent))
        return nullptr;
    return valueOf(child);
}

// Adds at the end of the whole chain, not directly behind the given item. Without an existing item
// to add, a new empty one is made.
IPObj* ipBookmarkAppendSibling(IPDoc* doc, const IPObj* item, const IPObj* added)
{
    IPDict* d = dictOf(item);
    if (!doc || !d)
        return nullptr;
    IPDict* fresh = dictOf(added);
    if (!fresh && !(fresh = ipDictCreateIndirect(doc)))
        return nullptr;
    if (IPDict* parent = link(d, "Parent")) {
        if (appendChild(doc, parent, fresh))
            return nullptr;
        return valueOf(fresh);
    }
    // An item with no Parent link can still have siblings, so the end is found by following Next
    // and the new item is tied to it directly.
    IPDict* last = dictOf(ipBookmarkGetLastSibling(item));
    if (!last)
        last = d;
    if (setLink(doc, last, "Next", fresh) || setLink(doc, fresh, "Prev", last))
        return nullptr;
    return valueOf(fresh);
}

// An item passed in is linked as it is, not taken out of an earlier place first; ipBookmarkMove
// does that. Counts are left for ipOutlineRecount.
IPObj* ipBookmarkAddChild(IPDoc* doc, const IPObj* parent, const IPObj* item)
{
    IPDict* p = dictOf(parent);
    if (!doc || !p)
        return nullptr;
    IPDict* child = dictOf(item);
    if (!child && !(child = ipDictCreateIndirect(doc)))
        return nullptr;
    if (appendChild(doc, p, child))
        return nullptr;
    return valueOf(child);
}

int ipDocCreateOutlines(IPDoc* doc, const IPObj* item)
{
    IPObj* root = ipDocCreateOutlineRoot(doc);
    if (!root)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    // The dictionary is kept rather than the value, and a value is fetched anew for each later
    // call, since one from valueOf may not last.
    IPDict* rootDict = dictOf(root);
    if (item && !ipBookmarkAddChild(doc, root, item))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    // The catalogue is changed after the item is in place, so a failure up to here leaves the
    // document's present outline attached.
    if (int rc = ipDocSetOutlines(doc, valueOf(rootDict)))
        return rc;
    return ipOutlineRecount(doc, valueOf(rootDict));
}

// The page and its reference are settled before the item is touched, so a bad page number changes
// nothing. The caller marks the document as modified.
int ipBookmarkSetTitleAndDest(
    IPDoc* doc, const IPObj* item, const IChar* title, const OLKRect* rect, int pageIndex, float zoom)
{
    IPDict* d = dictOf(item);
    if (!doc || !d)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    // Page indexes start at 0: a document of 3 pages takes 0 to 2.
    if (pageIndex < 0 || pageIndex >= doc->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    uint32_t pageRef = ipDocGetPageRef(doc, pageIndex);
    if (!pageRef) {
        // A missing page object is repaired when the page loads.
        IPPage* page = ipDocLoadPage(doc, pageIndex);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        // The reference has to be read before the release, after which the page must not be used.
        pageRef = ipDictGetObjRef(ipPageGetDict(page));
        ipPageRelease(page);
        if (!pageRef)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad pagenumber");
    }
    OLKRect r = rect ? *rect : OLKRect {0, 0, 0, 0};
    rectNormalise(&r);
    IPString* text = textString(doc, title);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (int rc = ipDictPut(d, ipNameIntern("Title"), ipObjSetString(text, &v)))
        return rc;
    IPArray* dest = ipArrayCreate(doc, 0);
    if (!dest)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj items[5];
    // The PDF form is page, XYZ, left, top, zoom. A normalised rectangle with left 72 and top 700
    // at zoom 1.5 gives the page reference, XYZ, 72, 700, 1.5; a null rectangle gives 0 for left
    // and top.
    ipObjSetRef(pageRef, &items[0]);
    ipObjSetName("XYZ", &items[1]);
    ipObjSetReal(r.left, &items[2]);
    ipObjSetReal(r.top, &items[3]);
    ipObjSetReal(zoom, &items[4]);
    for (const IPObj& item5 : items)
        if (int rc = ipArrayAppend(dest, &item5))
            return rc;
    return ipDictPut(d, ipNameIntern("Dest"), ipObjSetArray(dest, &v));
}

// Sets Last from the walked chain, so it also mends a parent whose Last key was wrong. A parent
// with no children left loses its child keys, Count included.
int ipBookmarkFixLast(const IPObj* item)
{
    IPDict* d = dictOf(item);
    if (!d)
        return 0;
    std::vector<IPDict*> kids = children(d);
    if (kids.empty()) {
        removeKey(d, "First");
        removeKey(d, "Last");
        removeKey(d, "Count");
        return 0;
    }
    return setLink(ipDictGetDoc(d), d, "Last", kids.back());
}

// Follows Next from the given item and stops at the end or at an item met before, so a loop cannot
// hold it. An item without a Next is its own last sibling.
IPObj* ipBookmarkGetLastSibling(const IPObj* item)
{
    IPDict* d = dictOf(item);
    if (!d)
        return ipObjGetNull();
    std::unordered_set<IPDict*> seen {d};
    IPDict* last = d;
    for (IPDict* n = link(d, "Next"); n && seen.insert(n).second; n = link(n, "Next"))
        last = n;
    return valueOf(last);
}

// Rebuilds each Count from the links alone, ignoring the old numbers. The counts are written as
// positive values, which in PDF means an open item, and take in descendants on all levels the walk
// lists.
int ipOutlineRecount(IPDoc* doc, const IPObj* root)
{
    (void)doc;
    IPDict* r = dictOf(root);
    if (!r)
        return 0;
    std::vector<IPOutlineItem> items = collect(r);
    size_t n = items.size();
    // Each item's descendants: the items that follow it deeper, up to the
    // next item at its depth or above.
    std::vector<size_t> end(n, n);
    // Indexes of items whose subtree is not finished yet, with rising depths from bottom to top.
    // Those still here after the loop run to the end of the list and keep the starting value n.
    std::vector<size_t> open;
    for (size_t i = 0; i < n; i++) {
        while (!open.empty() && items[open.back()].depth >= items[i].depth) {
            end[open.back()] = i;
            open.pop_back();
        }
        open.push_back(i);
    }
    for (size_t i = 0; i < n; i++) {
        // For depths 0, 1, 2, 1, 0 the ends are 4, 3, 3, 4, 5, so the counts are 3, 1, 0, 0, 0 and
        // the root gets 5.
        int descendants = static_cast<int>(end[i] - i - 1);
        if (descendants > 0) {
            if (int rc = ipDictPutIntStr(items[i].item, "Count", descendants))
                return rc;
        } else {
            removeKey(items[i].item, "Count");
        }
    }
    if (n == 0) {
        removeKey(r, "Count");
        return 0;
    }
    return ipDictPutIntStr(r, "Count", static_cast<int>(n));
}

// ---------------------------------------------------------------------------
// Changing

IPObj* ipBookmarkAdd(IPDoc* doc, const IChar* title, int pageIndex, const OLKRect* rect, float zoom)
{
    if (!doc)
        return nullptr;
    if (pageIndex < 0 || pageIndex >= doc->pageCount) {
        OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
        return nullptr;
    }
    // The new item becomes the last one on the top level. A document without an outline first gets
    // an empty root, attached to the catalogue at once.
    IPDict* root = rootOf(doc);
    if (!root) {
        IPObj* made = ipDocCreateOutlineRoot(doc);
        if (!made || ipDocSetOutlines(doc, made))
            return nullptr;
        root = dictOf(made);
    }
    IPDict* item = ipDictCreateIndirect(doc);
    if (!item || appendChild(doc, root, item))
        return nullptr;
    // The recount is reached when title and destination were set without error, and it needs the
    // item to be linked already.
    if (ipBookmarkSetTitleAndDest(doc, valueOf(item), title, rect, pageIndex, zoom) || recount(doc))
        return nullptr;
    ipDocSetModified(doc);
    return valueOf(item);
}

int ipBookmarkRename(IPDoc* doc, const IPObj* item, const IChar* title)
{
    IPDict* d = dictOf(item);
    if (!doc || !d)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    size_t units = title ? istrlen(title) : 0;
    // The title is written as UTF-16 with the high byte first, after the byte-order mark FE FF
    // that tells a PDF reader so. "A" becomes FE FF 00 41. The zero bytes are why the length is
    // passed along rather than found by a terminator.
    std::string bytes("\xfe\xff", 2);
    for (size_t i = 0; i < units; i++) {
        if (title[i] == 0xFFFB)
            continue;
        bytes += static_cast<char>(title[i] >> 8);
        bytes += static_cast<char>(title[i] & 0xff);
    }
    IPString* s = ipStringCreate(doc->arena, bytes.data(), static_cast<int>(bytes.size()));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (int rc = ipDictPut(d, ipNameIntern("Title"), ipObjSetString(s, &v)))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

// The children go with the item: they stay linked to it, but nothing in the outline leads there
// any more.
int ipBookmarkDelete(IPDoc* doc, const IPObj* item)
{
    IPDict* d = dictOf(item);
    IPDict* root = rootOf(doc);
    if (!doc || !d || !root)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    std::vector<IPOutlineItem> items = collect(root);
    // The parent found by the walk comes first because its chain is the one to mend. The item's
    // own Parent key serves when the walk does not reach it.
    IPDict* parent = walkParent(items, d);
    if (!parent)
        parent = link(d, "Parent");
    if (!parent)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "Parent missing from bookmark");
    if (parent == root && children(root).size() == 1 && children(root)[0] == d) {
        // The only item: the outline goes.
        removeKey(doc->catalog, "Outlines");
        ipDocSetModified(doc);
        return 0;
    }
    if (int rc = unlinkItem(doc, d, parent))
        return rc;
    if (int rc = recount(doc))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

// With a non-zero `after` the item goes directly behind the target as its sibling; with 0 it
// becomes the target's last child. Its own children move with it.
int ipBookmarkMove(IPDoc* doc, const IPObj* item, const IPObj* target, int after)
{
    IPDict* d = dictOf(item);
    IPDict* t = dictOf(target);
    IPDict* root = rootOf(doc);
    if (!doc || !d || !t || !root)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    std::vector<IPOutlineItem> items = collect(root);
    IPDict* parent = walkParent(items, d);
    // Both items must be reached by the walk. The root has no parent there, so it can be neither
    // moved nor used as a target.
    IPDict* targetParent = walkParent(items, t);
    if (!parent || !targetParent)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bookmark not in the outline");
    // Already a child of the target: it keeps its place, even when it is not the last one, and the
    // document is not marked as modified.
    if (!after && parent == t)
        return 0;
    // An item cannot go inside its own subtree.
    if (within(items, t, d))
        return OLK_SET_ERROR(OLK_E_SYNTAX, "A bookmark cannot be moved into itself");
    if (int rc = unlinkItem(doc, d, parent))
        return rc;
    int rc = 0;
    if (after) {
        // Read after the item was taken out. In the chain t, d, x the target's Next is x by now;
        // read earlier it would have been d, and d would end up pointing at itself.
        IPDict* next = link(t, "Next");
        if ((rc = setLink(doc, d, "Next", next)) || (rc = setLink(doc, t, "Next", d))
            || (rc = setLink(doc, d, "Prev", t)) || (rc = setLink(doc, d, "Parent", targetParent)))
            return rc;
        if (next && (rc = setLink(doc, next, "Prev", d)))
            return rc;
        // When the target was the last child, the moved item now is, and the parent's Last has to
        // follow.
        if ((rc = ipBookmarkFixLast(valueOf(targetParent))))
            return rc;
    } else if ((rc = appendChild(doc, t, d))) {
        return rc;
    }
    if ((rc = recount(doc)))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

// Puts the other document's outline under a single new item here. A missing outline, an empty one
// or the same document twice is a success with nothing done.
int ipDocImportBookmarks(IPDoc* doc, IPDoc* other)
{
    if (!doc || !other || doc == other || !other->catalog)
        return 0;
    IPDictEntry* entry = ipDictFindEntryStr(other->catalog, "Outlines");
    if (!entry || !rootOf(other) || collect(rootOf(other)).empty())
        return 0;
    // Only the pages already copied from the other document come along: a
    // destination elsewhere becomes null rather than pulling its page in.
    std::vector<uint32_t> mapped;
    for (int i = 0; i < other->pageCount; i++) {
        uint32_t ref = other->pageRefs[i];
        if (ref && ipXRefMapImport(doc, other, ref))
            mapped.push_back(ref);
    }
    std::sort(mapped.begin(), mapped.end());
    // One element more than the references, so the request is not for zero bytes when none of the
    // pages was copied.
    auto* list
        = static_cast<uint32_t*>(olkcallocArray(mapped.size() + 1, sizeof(uint32_t), "ipDocImportBookmarks"));
    if (!list)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::copy(mapped.begin(), mapped.end(), list);
    // The other document's own extraction settings are set aside for the import and put back
    // straight after it, before a return can happen and before the temporary list is freed.
    uint32_t* keptList = other->extractionList;
    int keptCount = other->extractionCount;
    uint8_t keptAnnots = other->extractionAnnots;
    other->extractionList = list;
    other->extractionCount = static_cast<int>(mapped.size());
    other->extractionAnnots = 0;
    IPObj copy;
    ipDocImportObj(doc, other, &entry->value, &copy);
    other->extractionList = keptList;
    other->extractionCount = keptCount;
    other->extractionAnnots = keptAnnots;
    std::free(list);

    // The import may give a reference or a direct value. The item has to end up indirect, since
    // outline links are stored as references.
    IPObj* copied = copy.type == IPOBJ_REF ? ipDocResolveRef(doc, copy.v.ref) : &copy;
    IPDict* item = dictOf(copied);
    if (!item)
        return olkErrorOr(OLK_E_CREATE_FAILED);
    if (!ipDictGetObjRef(item) && !ipDictMakeIndirect(doc, item))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    const char* path = ipDocGetPath(other);
    const char* name = olkPathFileName(path);
    std::string title = std::string(ipGStr("Bookmarks from %s"));
    size_t at = title.find("%s");
    // The placeholder is replaced by hand, so a percent sign in the file name is plain text and a
    // translation without a placeholder still works.
    if (at != std::string::npos)
        title.replace(at, 2, name ? name : path);
    IChar* text = utf8toistrAlloc(title.c_str());
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPString* s = textString(doc, text);
    std::free(text);
    IPObj v;
    if (!s || ipDictPut(item, ipNameIntern("Title"), ipObjSetString(s, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The copied outline root becomes an ordinary item here, so the type entry of a root is taken
    // off.
    removeKey(item, "Type");
    // With an outline present the copy is added as its last item and the counts are redone;
    // otherwise ipDocCreateOutlines builds a root around it and does its own recount.
    IPDict* root = rootOf(doc);
    int rc = root ? (ipBookmarkAddChild(doc, valueOf(root), valueOf(item)) ? recount(doc)
                                                                           : olkErrorOr(OLK_E_CREATE_FAILED))
                  : ipDocCreateOutlines(doc, valueOf(item));
    if (rc)
        return rc;
    ipDocSetModified(doc);
    return 0;
}
