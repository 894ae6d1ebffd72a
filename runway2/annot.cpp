// The user's boxes and links: read from the Link annotations of a document,
// kept as lists of items, and written back into the pages' Annots arrays.
#include "runway2/annot.h"
#include "runway2/bookmarks.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ippage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The action types this program takes as its own when it reads a page; a Link annotation of
// another type is passed over. Names added here are also accepted by olkAnnotCreate.
const char* const kAnnotRunwaySubtypes[] = {"Orlec Image Box", "Orlec Table Box", "Orlec Crop Box",
    "Orlec Zone Box", "Orlec Order Box", "GoTo", "GoToR", "URI", "Launch", "Orlec Area Box", "Snapshot"};
// The part of the list above that is stored as subtype "Link" with the name kept as the action.
// The other names are boxes and become the subtype themselves.
const char* const kAnnotLinkActions[] = {"GoTo", "GoToR", "URI", "Launch"};

// Compares the text, not the pointer, and a NULL name matches nothing, so callers can pass a
// missing subtype or action directly.
bool annotNameIs(const IPName* name, const char* text)
{
    return name && std::strcmp(name->text, text) == 0;
}

bool annotIsLinkAction(const IPName* name)
{
    for (const char* a : kAnnotLinkActions)
        if (annotNameIs(name, a))
            return true;
    return false;
}

// A join node is a zeroed item without a subtype that separates the document's items from the
// engine's. It has no rectangle or pages of its own, so walks over a list must skip it.
bool annotIsJoinNode(const OLKAnnot* item)
{
    return item && !item->subtype;
}

// subtype/action of an item made for the name: a link action gives a "Link".
void annotSetNames(OLKAnnot* item, IPName* name)
{
    if (annotIsLinkAction(name)) {
        item->subtype = ipNameIntern("Link");
        item->action = name;
    } else {
        item->subtype = name;
        item->action = nullptr;
    }
}

// Runs on past the join node, so for a joined document list it finds the engine's items too.
// annotInOwnList stops there instead.
bool annotInList(const OLKAnnot* list, const OLKAnnot* item)
{
    for (const OLKAnnot* a = list; a; a = a->next)
        if (a == item)
            return true;
    return false;
}

// The doc's own items: up to (not including) its join node.
bool annotInOwnList(const OLKAnnot* list, const OLKAnnot* item)
{
    for (const OLKAnnot* a = list; a && !annotIsJoinNode(a); a = a->next)
        if (a == item)
            return true;
    return false;
}

Runway* annotEngineOf(const OLKDoc* doc)
{
    return doc ? doc->engine : nullptr;
}

// The number written as End for a box's first range part. A box that reached
// the last page when it was read, and still does, keeps reaching it whatever
// the page count becomes.
int annotEndFor(const OLKAnnot* item, int pageCount, int storedEnd)
{
    int first = olkRangePartFirst(&item->pages, 0);
    int last = olkRangePartLast(&item->pages, 0);
    if (item->pages.count <= 0)
        return 1;
    // The result is a count of pages, not a page number: a box on pages 2 to 4 gives 3. In a
    // document of 10 pages, a box on 3 to 9 whose stored value was OLK_ANNOT_END_LAST keeps that
    // mark; with any other stored value it gives 7. An empty range gives 1.
    if (last >= OLK_RANGE_LAST_PAGE)
        return OLK_ANNOT_END_LAST;
    if (storedEnd == OLK_ANNOT_END_LAST && last == pageCount - 1)
        return OLK_ANNOT_END_LAST;
    return last - first + 1;
}

// The annotation's action type, quietly (the thread's error stays as it was).
IPName* annotActionTypeQuiet(IPDict* annotation)
{
    // Asking for the type may record an error, for instance on an annotation without an action.
    // Saving and restoring the state keeps such a question from hiding or faking an error of the
    // caller's.
    OLKErrorState saved;
    olkErrorSave(&saved);
    IPName* type = ipAnnotGetActionType(annotation);
    olkErrorRestore(&saved);
    return type;
}

// One Link annotation of page i as an item, or NULL when it is none of ours.
OLKAnnot* annotReadItem(IPDict* annotation, int page, int pageCount)
{
    if (!annotNameIs(ipAnnotGetSubtype(annotation), "Link") || ipAnnotIsStamp(annotation))
        return nullptr;
    IPName* type = annotActionTypeQuiet(annotation);
    if (!olkAnnotIsRunwaySubtype(type))
        return nullptr;
    OLKRect rect {};
    if (ipAnnotGetRect(annotation, &rect))
        return nullptr;
    // Starts at 1, so that an annotation for which no value is stored covers just its own page.
    int end = 1;
    ipAnnotGetActionEnd(annotation, &end);
    // The corners may be stored in either order; items keep top as the larger value.
    if (rect.bottom > rect.top) {
        float t = rect.top;
        rect.top = rect.bottom;
        rect.bottom = t;
    }
    OLKAnnot* item = olkAnnotNew();
    if (!item)
        return nullptr;
    annotSetNames(item, type);
    // A count below 1 counts as 1; one that runs past the document is kept
    // (the range is resolved against the page count where it is used).
    long long stop = static_cast<long long>(page) + (end < 1 ? 1 : end) - 1;
    int last = end == OLK_ANNOT_END_LAST
        ? pageCount - 1
        : static_cast<int>(stop < OLK_RANGE_LAST_PAGE ? stop : OLK_RANGE_LAST_PAGE - 1);
    olkRangeAddPart(&item->pages, page, last);
    item->rect = rect;
    item->sourcePage = page;
    item->annotation = annotation;
    // Tells items read from a page from those added by the program; olkDocAnnotsForPage uses it to
    // find where newly read items go.
    item->fromPage = 1;
    if (char* iid = ipAnnotGetIID(annotation)) {
        // The text is copied into the item, so the string handed over by the call is freed here.
        olkAnnotSetIID(item, iid);
        std::free(iid);
    }
    return item;
}

// The items of pages first to last put before `list`, page by page; count
// is the page count their ranges are read against.
OLKAnnot* annotReadPages(Runway* engine, IPDoc* ipDoc, int first, int last, int count, OLKAnnot* list)
{
    OLKProgress* progress = engine ? engine->progress : nullptr;
    // Items are put in front one at a time, so the list ends up with the last page first and,
    // within a page, the last annotation first.
    for (int i = first; i <= last; i++) {
        IPPage* page = ipDocLoadPage(ipDoc, i);
        // A page that will not load is passed over with its error cleared, so one bad page does
        // not cost the items of the others.
        if (!page) {
            olkClearError();
            continue;
        }
        olkProgressMessage(progress, 0, ipGStr("Reading page %d / %d..."), i + 1, count);
        olkProgressSetPercent(progress, i, count);
        int annots = ipPageGetAnnotCount(page);
        for (int k = 0; k < annots; k++) {
            IPDict* annotation = ipPageGetAnnot(page, k);
            if (OLKAnnot* item = annotation ? annotReadItem(annotation, i, count) : nullptr)
                list = olkAnnotPrepend(list, item);
        }
        ipPageRelease(page);
    }
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Document level

OLKAnnot* olkDocReadAnnotItems(Runway* engine, IPDoc* ipDoc)
{
    if (!ipDoc)
        return nullptr;
    // Reads the whole document in one go; olkDocAnnotsForPage does the same work in parts.
    OLKAnnot* list = annotReadPages(engine, ipDoc, 0, ipDoc->pageCount - 1, ipDoc->pageCount, nullptr);
    olkClearError();
    return list;
}

OLKAnnot* olkDocGetAnnots(OLKDoc* doc)
{
    if (!doc)
        return nullptr;
    // A list already held by the document is returned as it is. One built below is only returned,
    // not stored in doc->annots, so keeping it is up to the caller.
    if (doc->annots)
        return doc->annots;
    OLKAnnot* list = olkDocReadAnnotItems(doc->engine, doc->ipDoc);
    if (!list && olkGetError())
        return nullptr;
    // With this feature each page gets an image box over its whole crop box. These boxes stand
    // before the items read from the pages, with the last page's box first.
    if (doc->features & OLK_FEATURE_FULL_PAGE_RENDER_ZONE) {
        IPName* imageBox = ipNameIntern("Orlec Image Box");
        for (int i = 0; i < static_cast<int>(doc->pageCount); i++) {
            OLKPage* page = olkDocGetPage(doc, i);
            OLKAnnot* item = page ? olkAnnotCreateForPages(imageBox, &page->cropBox, i, i) : nullptr;
            // The page can go at once, because the item has its own copy of the crop box.
            if (page)
                olkPageFree(page);
            // One missing box fails the whole call, and the items gathered so far are freed with
            // it.
            if (!item) {
                olkAnnotFreeList(list);
                return nullptr;
            }
            list = olkAnnotPrepend(list, item);
        }
    }
    olkClearError();
    return list;
}

OLKAnnot* olkAnnotJoinLists(OLKAnnot* list, OLKAnnot* engineList)
{
    // The engine's items are linked in, not copied, so both lists share them. That is why
    // olkAnnotFreeList stops at the join node.
    if (!engineList)
        return list;
    OLKAnnot* last = nullptr;
    for (OLKAnnot* a = list; a; a = a->next) {
        // Joined already: a second join node would chain the engine's items twice.
        if (annotIsJoinNode(a))
            return list;
        last = a;
    }
    // The zeroed memory is what makes this a join node: its subtype stays NULL.
    auto* join = static_cast<OLKAnnot*>(olkcalloc(sizeof(OLKAnnot), "Link annot"));
    if (!join) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "olkAnnotJoinLists");
        // Without memory the document keeps its own items and goes without the engine's; the error
        // is recorded.
        return list;
    }
    join->next = engineList;
    // When the document has no items, the join node itself becomes the head of the list.
    if (last)
        last->next = join;
    else
        list = join;
    olkClearError();
    return list;
}

OLKAnnot* olkDocAnnotsForPage(OLKDoc* doc, int pageIndex)
{
    if (!doc)
        return nullptr;
    // A page index past the end means all pages; a negative one reads nothing.
    int last = std::min(pageIndex, static_cast<int>(doc->pageCount) - 1);
    // annotPagesRead is the number of pages done, and so also the next one to read. With 2 pages
    // done and page 5 asked for, pages 2 to 5 are read and the count becomes 6; asking for page 3
    // afterwards reads nothing.
    if (doc->annotsByPage && doc->annotPagesRead <= last) {
        // Reading is no step of the caller's: the thread's error stays.
        OLKErrorState before;
        olkErrorSave(&before);
        OLKAnnot* read = annotReadPages(
            doc->engine, doc->ipDoc, doc->annotPagesRead, last, static_cast<int>(doc->pageCount), nullptr);
        // Moves on even when a page could not be loaded, so such a page is not tried again.
        doc->annotPagesRead = last + 1;
        olkErrorRestore(&before);
        // The list runs: items added (newest first), items read (last page
        // first), the join node; as it would, read whole at the opening.
        OLKAnnot** at = &doc->annots;
        // Stops at the first item read from a page, at the join node or at the end. The new block
        // goes in there, and since it holds later pages, the read items stay in order with the
        // last page first.
        while (*at && !(*at)->fromPage && !annotIsJoinNode(*at))
            at = &(*at)->next;
        if (read) {
            OLKAnnot* tail = read;
            while (tail->next)
                tail = tail->next;
            tail->next = *at;
            *at = read;
        }
    }
    return doc->annots;
}

void olkDocAddAnnotItem(OLKDoc* doc, OLKAnnot* item)
{
    if (!doc || !item || annotIsJoinNode(item))
        return;
    Runway* engine = annotEngineOf(doc);
    // Adding an item that is already listed would link it to itself or cut off part of the list,
    // so both lists are searched first.
    if ((engine && annotInList(engine->annots, item)) || annotInList(doc->annots, item))
        return;
    item->next = nullptr;
    item->fromPage = 0; // heads the list, before the items read later
    doc->annots = olkAnnotPrepend(doc->annots, item);
}

void olkDocRemoveAnnotItem(OLKDoc* doc, OLKAnnot* item)
{
    if (!doc || !item || annotIsJoinNode(item))
        return;
    // Reads whatever pages are left, so that no later read adds items to a list that has already
    // been edited.
    olkDocAnnotsForPage(doc, static_cast<int>(doc->pageCount) - 1);
    // The engine's items belong to the engine and stay with it.
    Runway* engine = annotEngineOf(doc);
    if (engine && annotInList(engine->annots, item))
        return;
    if (annotInOwnList(doc->annots, item))
        doc->annots = olkAnnotRemove(doc->annots, item);
    // An item that is in neither list is freed as well, so the caller's pointer is dead after this
    // unless the item belongs to the engine. The annotation on the page is not touched.
    olkAnnotFreeOne(item);
}

OLKAnnot* olkDocFindAnnotItem(OLKDoc* doc, IPDict* annotation)
{
    if (!doc || !annotation)
        return nullptr;
    // Items are matched by the annotation's pointer, and its page is not known here, so every page
    // has to be read first.
    olkDocAnnotsForPage(doc, static_cast<int>(doc->pageCount) - 1);
    if (!doc->annots)
        olkDocLoadAnnots(doc);
    for (OLKAnnot* a = doc->annots; a; a = a->next)
        if (!annotIsJoinNode(a) && a->annotation == annotation)
            return a;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Making and changing items

OLKAnnot* olkAnnotNew()
{
    // Zeroed, so it begins with no pages, target, destination or annotation. It has no subtype
    // either and would pass for a join node, so its names must be set before it enters a list.
    auto* item = static_cast<OLKAnnot*>(olkcalloc(sizeof(OLKAnnot), "Annot Item"));
    if (!item)
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for annots");
    return item;
}

OLKAnnot* olkAnnotCreate(const char* subtype, const char* range, const OLKZoneRect* rect)
{
    IPName* name = subtype ? ipNameIntern(subtype) : nullptr;
    // Also catches a NULL subtype. The name may be a box or a link action such as "URI";
    // annotSetNames sorts out which.
    if (!olkAnnotIsRunwaySubtype(name)) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown annotation type '%s'", subtype ? subtype : "");
        return nullptr;
    }
    OLKRange pages {};
    // Parsed before the item is made, so a bad range leaves nothing to free.
    if (olkRangeParse(&pages, range ? range : ""))
        return nullptr;
    OLKAnnot* item = olkAnnotNew();
    if (!item)
        return nullptr;
    if (rect)
        olkRectFromZoneRect(&item->rect, rect);
    item->pages = pages;
    annotSetNames(item, name);
    return item;
}

OLKAnnot* olkAnnotCreateForPages(IPName* subtype, const OLKRect* rect, int first, int last)
{
    OLKAnnot* item = olkAnnotNew();
    if (!item)
        return nullptr;
    if (olkRangeAddPart(&item->pages, first, last)) {
        // A plain free is enough here, because a fresh item has no target string yet.
        std::free(item);
        return nullptr;
    }
    if (rect)
        item->rect = *rect;
    // The subtype is taken without the check that olkAnnotCreate makes, so callers must pass one
    // of the known names.
    annotSetNames(item, subtype);
    return item;
}

int olkAnnotAlter(OLKAnnot* item, const char* range, const OLKZoneRect* rect)
{
    if (!item)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "not a valid annot fit for alteration.");
    // Works on a copy, so a range that does not parse leaves both the pages and the rectangle of
    // the item as they were. A NULL range or rect keeps the old value. The annotation in the
    // document changes only with olkAnnotWrite.
    OLKRange pages = item->pages;
    if (range) {
        pages = {};
        if (int rc = olkRangeParse(&pages, range))
            return rc;
    }
    if (rect)
        olkRectFromZoneRect(&item->rect, rect);
    item->pages = pages;
    return 0;
}

void olkAnnotSetIID(OLKAnnot* item, const char* text)
{
    // A text too long for the field is cut to fit and still ends with a zero.
    if (item && text)
        std::snprintf(item->iid, sizeof item->iid, "%s", text);
}

void olkAnnotSetTarget(OLKAnnot* item, const char* target)
{
    if (!item)
        return;
    char* copy = nullptr;
    // The new copy is made before the old string is freed, so the item's own target may be passed
    // in, and a lack of memory leaves the old one standing. A NULL or empty target clears it.
    if (target && *target) {
        size_t n = std::strlen(target) + 1;
        copy = static_cast<char*>(olkmalloc(n, "Annot target"));
        if (!copy)
            return;
        std::memcpy(copy, target, n);
    }
    std::free(item->target);
    item->target = copy;
}

void olkAnnotSetSourcePage(OLKAnnot* item, int page)
{
    if (item)
        item->sourcePage = page;
}

int olkAnnotGetSourcePage(const OLKAnnot* item)
{
    // A NULL item gives 0, which is also the index of the first page, so the result alone does not
    // tell the two apart.
    return item ? item->sourcePage : 0;
}

void olkAnnotSetDest(OLKAnnot* item, int sourcePage, int destPage, int kind)
{
    if (!item)
        return;
    // Only pages and kind are set; a rectangle or zoom from an earlier call stays in the item, so
    // use the two functions below when the kind needs them.
    item->sourcePage = sourcePage;
    item->destPage = destPage;
    item->destKind = kind;
}

void olkAnnotSetDestRect(OLKAnnot* item, int sourcePage, int destPage, const OLKRect* rect)
{
    if (!item || !rect)
        return;
    item->sourcePage = sourcePage;
    item->destPage = destPage;
    item->destLeft = rect->left;
    item->destTop = rect->top;
    item->destRight = rect->right;
    item->destBottom = rect->bottom;
    item->destKind = OLK_DEST_FITR;
}

void olkAnnotSetDestPoint(
    int sourcePage, int destPage, OLKAnnot* item, const OLKPoint* point, float zoom, int kind)
{
    if (!item || !point)
        return;
    item->sourcePage = sourcePage;
    item->destPage = destPage;
    // The point goes into the left and top fields shared with the rectangle form; right and bottom
    // are left alone, and the XYZ case does not read them.
    item->destLeft = point->x;
    item->destTop = point->y;
    item->destZoom = zoom;
    item->destKind = kind;
}

namespace {

// Fills the action of a new link annotation from the item.
int annotFillLinkAction(IPDoc* ipDoc, OLKAnnot* item, IPDict* annotation)
{
    // Missing names become empty strings so that the comparisons below need no tests for NULL.
    const char* action = item->action ? item->action->text : "";
    const char* target = item->target ? item->target : "";
    if (std::strcmp(action, "GoTo") == 0) {
        if (item->destKind == OLK_DEST_XYZ) {
            OLKPoint p {item->destLeft, item->destTop};
            return ipAnnotSetDestXYZ(ipDoc, annotation, item->destPage, &p, item->destZoom);
        }
        if (item->destKind == OLK_DEST_FITR) {
            OLKPoint a {item->destLeft, item->destTop};
            OLKPoint b {item->destRight, item->destBottom};
            return ipAnnotSetDestFitR(ipDoc, annotation, item->destPage, &a, &b);
        }
        // Any other kind, including the zero of a fresh item, goes to the whole destination page.
        return ipAnnotSetDestFit(ipDoc, annotation, item->destPage);
    }
    if (std::strcmp(action, "URI") == 0)
        return ipAnnotSetURL(annotation, target);
    if (std::strcmp(action, "Launch") == 0)
        return ipAnnotSetLaunchFile(annotation, target);
    // An action with no case above, such as "GoToR", gets its type but no details, and this does
    // not count as a failure.
    return 0;
}

// Steps 2 to 6 of making the annotation of a new item on its page.
// The page a new item's annotation is written on: a link's source page, a
// box's first page.
int annotTargetPage(const OLKAnnot* item)
{
    // A link from page 2 to page 7 is written on page 2, and a box on pages 3 to 5 on page 3. A
    // link whose source and destination are the same page falls back on its page range, as boxes
    // do.
    bool link = annotNameIs(item->subtype, "Link");
    return link && item->sourcePage != item->destPage
        ? item->sourcePage
        : (item->pages.count > 0 ? item->pages.parts[0].first : 0);
}

int annotCreateAnnotation(OLKDoc* doc, OLKAnnot* item)
{
    bool link = annotNameIs(item->subtype, "Link");
    int index = annotTargetPage(item);
    IPDoc* ipDoc = doc->ipDoc;
    // The index may come straight from the caller's range or source page, so it is checked against
    // the pages the document really has.
    if (!ipDoc || index < 0 || index >= ipDoc->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", index);
    IPPage* page = ipDocLoadPage(ipDoc, index);
    if (!page)
        return olkErrorOr(OLK_E_RANGE);
    int rc = 0;
    IPDict* annotation = ipDocCreateLinkAnnot(ipDoc, &item->rect);
    if (!annotation)
        rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    else {
        item->annotation = annotation;
        // A box stores its own subtype as the action type; annotReadItem relies on that to know it
        // again.
        const IPName* type = link ? item->action : item->subtype;
        if (!ipAnnotAddAction(annotation, type ? type->text : ""))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        else if (link && annotFillLinkAction(ipDoc, item, annotation))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        else if (ipPageAddAnnot(page, annotation))
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (!rc) {
        // The item tells the page its annotation sits on (link gathering reads it).
        item->sourcePage = index;
        // On success the item joins the document's list, which then owns it; an item already
        // listed is not added twice.
        olkDocAddAnnotItem(doc, item);
    }
    ipPageRelease(page);
    return rc;
}

} // namespace

int olkAnnotWrite(OLKDoc* doc, OLKAnnot* item)
{
    if (!doc || !item || annotIsJoinNode(item))
        return 0;
    // The items of the page an annotation goes on are read before it is
    // added (read afterwards, the written one would come in twice), and
    // every page's before one is changed.
    olkDocAnnotsForPage(doc, item->annotation ? static_cast<int>(doc->pageCount) - 1 : annotTargetPage(item));
    olkClearError();
    // The flags and the End value are read before anything is written, because they are put back
    // or compared further down. A new item starts with flags of 0 and an End of 1.
    int flags = 0;
    olkAnnotGetInfo(item, nullptr, nullptr, nullptr, &flags);
    int storedEnd = 1;
    if (item->annotation) {
        ipAnnotGetActionEnd(item->annotation, &storedEnd);
        olkClearError();
        // For an existing annotation the rectangle is renewed, but the link's target or
        // destination is not written again; only annotCreateAnnotation fills those.
        if (ipAnnotSetRect(item->annotation, &item->rect))
            return olkErrorOr(OLK_E_TYPE_CHECK);
    } else if (int rc = annotCreateAnnotation(doc, item))
        return rc;
    // An annotation whose action is not one of the known types keeps its flags and End as they
    // are.
    if (olkAnnotIsRunwaySubtype(annotActionTypeQuiet(item->annotation))) {
        if (ipAnnotSetActionFlags(item->annotation, flags))
            return olkErrorOr(OLK_E_TYPE_CHECK);
        // Links belong to one page, so End is written only for boxes, which may repeat over
        // several.
        if (!annotNameIs(item->subtype, "Link")
            && ipAnnotSetActionEnd(
                item->annotation, annotEndFor(item, static_cast<int>(doc->pageCount), storedEnd)))
            return olkErrorOr(OLK_E_TYPE_CHECK);
    }
    if (ipAnnotSetIID(item->annotation, item->iid))
        return olkErrorOr(OLK_E_TYPE_CHECK);
    // A link becomes a link source of its page; a box or a failure adds none
    // and does not fail the write.
    olkDocAddLinkSource(doc, item->sourcePage, item->annotation);
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Reading items

void olkAnnotGetInfo(
    const OLKAnnot* item, IPName** subtype, OLKZoneRect* rect, const OLKRange** pages, int* flags)
{
    // A NULL item leaves the outputs untouched, so callers should set them beforehand. Outputs
    // they don't need may be NULL.
    if (!item)
        return;
    if (subtype)
        *subtype = item->subtype;
    if (rect)
        olkRectToZoneRect(rect, &item->rect);
    if (pages)
        *pages = &item->pages;
    if (flags) {
        *flags = 0;
        if (item->annotation) {
            OLKErrorState saved;
            olkErrorSave(&saved);
            // An item without an annotation, or one whose flags cannot be read, gives 0, and the
            // caller's error state is kept.
            if (ipAnnotGetActionFlags(item->annotation, flags))
                *flags = 0;
            olkErrorRestore(&saved);
        }
    }
}

IPDict* olkAnnotGetDict(const OLKAnnot* item)
{
    return item ? item->annotation : nullptr;
}

const OLKRect* olkAnnotGetRect(const OLKAnnot* item)
{
    return item ? &item->rect : nullptr;
}

const OLKRange* olkAnnotGetRange(const OLKAnnot* item)
{
    return item ? &item->pages : nullptr;
}

const char* olkAnnotGetActionName(const OLKAnnot* item)
{
    // NULL for boxes, whose name is in the subtype instead.
    return item && item->action ? item->action->text : nullptr;
}

int olkAnnotIsEditable(const OLKAnnot* item)
{
    // An item not yet written has no annotation and so is not editable. The answer comes from the
    // annotation's own action type, not from the item, and some known types, such as "GoToR" and
    // "Orlec Order Box", are left out.
    if (!item || !item->annotation)
        return 0;
    IPName* type = annotActionTypeQuiet(item->annotation);
    for (const char* name :
        {"GoTo", "URI", "Launch", "Orlec Image Box", "Orlec Table Box", "Orlec Zone Box", "Orlec Crop Box"})
        if (annotNameIs(type, name))
            return 1;
    return 0;
}

int olkAnnotIsRunwaySubtype(const IPName* name)
{
    for (const char* s : kAnnotRunwaySubtypes)
        if (annotNameIs(name, s))
            return 1;
    return 0;
}

namespace {

// The link source covering the item, both rectangles taken as the page shows
// them (the sources are turned with the page's rotation when compared).
HyperSrc* annotLinkSource(OLKPage* page, const OLKAnnot* item)
{
    if (!page || !item)
        return nullptr;
    OLKRect rect = rectNormalised(&item->rect);
    if (page->quadSpace) {
        rectRotateForPage(page->quadSpace, &rect);
        rect = rectNormalised(&rect);
    }
    return findLinkSource(page, &rect);
}

} // namespace

void* olkAnnotFindLinkSource(OLKPage* page, OLKAnnot* item)
{
    return annotLinkSource(page, item);
}

int olkAnnotGetTargetKind(OLKPage* page, OLKAnnot* item)
{
    if (!item || !annotNameIs(item->action, "GoTo"))
        return 0;
    // The kind is read from the link source on the page, not from the item, so it is 0 until the
    // page has a matching source with a target.
    HyperSrc* source = annotLinkSource(page, item);
    return source && source->target ? source->target->kind : 0;
}

// ---------------------------------------------------------------------------
// Walking and freeing lists

OLKAnnot* olkAnnotFindNext(OLKAnnot* item, const char* subtype, int page, int pageCount, OLKRect* rect)
{
    // The search begins with the given item itself, so to go on after a hit pass olkAnnotNext of
    // it. Links have the subtype "Link" here, so asking for "GoTo" finds nothing; a NULL subtype
    // takes any item on the page.
    for (OLKAnnot* a = item; a; a = a->next) {
        if (annotIsJoinNode(a) || !olkRangeContains(page, pageCount, &a->pages))
            continue;
        if (subtype && !annotNameIs(a->subtype, subtype))
            continue;
        if (rect)
            *rect = a->rect;
        return a;
    }
    return nullptr;
}

OLKAnnot* olkAnnotNext(const OLKAnnot* item)
{
    if (!item)
        return nullptr;
    OLKAnnot* next = item->next;
    // Steps over the join node, so a walk passes from the document's items to the engine's without
    // noticing.
    while (annotIsJoinNode(next))
        next = next->next;
    return next;
}

OLKAnnot* olkAnnotPrepend(OLKAnnot* list, OLKAnnot* item)
{
    if (!item)
        return list;
    item->next = list;
    return item;
}

OLKAnnot* olkAnnotRemove(OLKAnnot* list, OLKAnnot* item)
{
    if (!item)
        return list;
    // Walks over the links rather than the items, so removing the head needs no special case. The
    // item is only taken out, not freed, and one that is not in the list changes nothing.
    for (OLKAnnot** link = &list; *link; link = &(*link)->next)
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            break;
        }
    return list;
}

OLKAnnot* olkAnnotFreeOne(OLKAnnot* item)
{
    if (!item)
        return nullptr;
    // Read before the item is freed, so that a caller can free a list while walking it.
    OLKAnnot* next = item->next;
    std::free(item->target);
    std::free(item);
    return next;
}

void olkAnnotFreeList(OLKAnnot* list)
{
    while (list) {
        // What follows the join node belongs to the engine and must outlive this list. The test
        // comes first because the node is gone after the next call.
        bool join = annotIsJoinNode(list);
        list = olkAnnotFreeOne(list);
        if (join)
            break;
    }
}
