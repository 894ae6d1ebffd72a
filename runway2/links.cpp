// Link sources: the document's link annotations as one list of records per
// page, gathered once from the annotation items, kept in step as the GUI adds
// and removes links, and freed with the document.
#include "runway2/links.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/geometry/viewdest.h"
#include "ipannot.h"
#include "ipdest.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "runway2/annot.h"
#include "runway2/bookmarks.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

bool validPage(const OLKDoc* doc, int pageIndex)
{
    return doc && doc->hyperSrc && pageIndex >= 0 && static_cast<uint32_t>(pageIndex) < doc->pageCount;
}

void freeRecord(HyperSrc* src)
{
    if (!src)
        return;
    std::free(src->address);
    std::free(src);
}

int linkKind(const IPName* type)
{
    if (!type)
        return LINK_KIND_OTHER;
    static const struct {
        const char* name;
        int kind;
    } kinds[] = {{"GoTo", LINK_KIND_GOTO}, {"URI", LINK_KIND_URI}, {"Launch", LINK_KIND_LAUNCH},
        {"GoToR", LINK_KIND_GOTOR}};
    for (const auto& k : kinds)
        if (std::strcmp(type->text, k.name) == 0)
            return k.kind;
    return LINK_KIND_OTHER;
}

// The stored form of a web address: "http://" in front of one that names no
// scheme ("://") and is no mail address.
char* storedAddress(const char* url)
{
    size_t length = std::strlen(url);
    char* out = static_cast<char*>(olkmalloc(length + 8, "URL"));
    if (!out)
        return nullptr;
    bool bare = !std::strstr(url, "://") && strncasecmp(url, "mailto:", 7) != 0;
    std::memcpy(out, bare ? "http://" : "", bare ? 7 : 0);
    std::memcpy(out + (bare ? 7 : 0), url, length + 1);
    return out;
}

// Where the anchor of a link into the document belongs on its destination
// page: the point or area the destination shows, else the link's own
// rectangle (a whole-page target is written at the page's start whatever it
// holds).
OLKRect targetRect(const ViewDest& dest, const OLKRect& linkRect)
{
    OLKRect r = linkRect;
    if (dest.fit == VIEWDEST_FIT_XYZ && dest.rect.top != -1) {
        float left = dest.rect.left != -1 ? dest.rect.left : 0;
        r.top = r.bottom = dest.rect.top;
        r.left = r.right = left;
    } else if (dest.fit == VIEWDEST_FIT_RECT) {
        r = dest.rect;
    }
    return r;
}

// A GoTo record's destination: 0 when the record is kept (with a target on
// the destination page, or none when that page lies outside the document),
// else the code of why it is dropped.
int resolveGoTo(OLKDoc* doc, HyperSrc* src)
{
    ViewDest dest;
    if (int rc = viewDestFromAnnot(doc->ipDoc, src->annot, &dest))
        return rc;
    if (dest.page < 0 || static_cast<uint32_t>(dest.page) >= doc->pageCount)
        return 0; // kept with its own page and no target
    olkClearError();
    OLKRect rect = targetRect(dest, src->rect);
    int id = 0;
    HyperDest* target = olkDocAddPageTarget(doc, dest.page, &id, &rect, dest.fit);
    if (!target && olkGetError())
        return olkGetError();
    src->id = id;
    src->page = dest.page;
    src->target = target;
    if (target) {
        target->viewKind0 = dest.kind;
        target->kind = dest.fit;
        target->destPage = dest.page;
        target->destLeft = dest.rect.left;
        target->destTop = dest.rect.top;
        target->destZoom = dest.zoom;
        std::strncpy(target->destName, dest.name, sizeof target->destName - 1);
        target->destName[sizeof target->destName - 1] = '\0';
    }
    return 0;
}

// A new record for the annotation on the page; null when it gives none (*rc
// then holds the error code, 0 when the link is simply of no kind kept).
HyperSrc* makeRecord(OLKDoc* doc, int pageIndex, IPDict* annotation, int* rc)
{
    *rc = 0;
    HyperSrc* src = static_cast<HyperSrc*>(olkcalloc(sizeof(HyperSrc), "HyperSrc"));
    if (!src) {
        *rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for link source");
        return nullptr;
    }
    src->annot = annotation;
    src->page = pageIndex;
    if ((*rc = ipAnnotGetRect(annotation, &src->rect)) != 0) {
        freeRecord(src);
        return nullptr;
    }
    // Stored upside down or mirrored, the rectangle still covers the same area.
    if (src->rect.bottom > src->rect.top)
        std::swap(src->rect.bottom, src->rect.top);
    if (src->rect.left > src->rect.right)
        std::swap(src->rect.left, src->rect.right);
    src->kind = linkKind(ipAnnotGetActionType(annotation));
    switch (src->kind) {
    case LINK_KIND_GOTO:
        *rc = resolveGoTo(doc, src);
        break;
    case LINK_KIND_URI:
        if (char* url = ipAnnotGetURL(annotation)) {
            src->address = storedAddress(url);
            std::free(url);
            *rc = src->address ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
            src->id = runwayNextTargetId(doc->engine);
        } else {
            src->kind = LINK_KIND_OTHER; // no address: nowhere to go
        }
        break;
    case LINK_KIND_GOTOR:
    case LINK_KIND_LAUNCH:
        src->address = ipAnnotGetLaunchFile(annotation);
        if (!src->address)
            *rc = OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Missing key in launch dictionary");
        else
            src->id = runwayNextTargetId(doc->engine);
        break;
    default:
        break;
    }
    if (*rc || src->kind == LINK_KIND_OTHER) {
        freeRecord(src);
        return nullptr;
    }
    return src;
}

// Unlinks the annotation's record from the page's list; the record, or null.
HyperSrc* unlinkRecord(OLKDoc* doc, int pageIndex, const IPDict* annotation)
{
    for (HyperSrc** link = &doc->hyperSrc[pageIndex]; *link; link = &(*link)->next)
        if ((*link)->annot == annotation) {
            HyperSrc* found = *link;
            *link = found->next;
            found->next = nullptr;
            return found;
        }
    return nullptr;
}

// Adds the link sources of the annotation items of one page (pageIndex >= 0)
// or of every page (-1). Errors of single links are cleared; a cancel of the
// engine's progress reporter ends the walk with 31, the records made so far
// staying in their lists.
int gatherLinks(OLKDoc* doc, int pageIndex)
{
    if (olkDocLoadAnnots(doc))
        return olkGetError();
    OLKProgress* progress = runwayGetProgress(doc->engine);
    for (OLKAnnot* item = doc->annots; item; item = olkAnnotNext(item)) {
        if (!item->subtype)
            continue; // the join node heading the engine's items
        if (pageIndex < 0 || item->sourcePage == pageIndex) {
            if (item->annotation && validPage(doc, item->sourcePage))
                olkDocAddLinkSource(doc, item->sourcePage, item->annotation);
            olkClearError();
        }
        if (olkProgressCheckCancel(progress))
            return OLK_E_CANCEL;
    }
    return 0;
}

} // namespace

int olkDocGatherLinks(OLKDoc* doc)
{
    if (!doc || doc->linksGathered)
        return 0;
    doc->linksGathered = 1;
    doc->linkCount = 0;
    int rc = gatherLinks(doc, -1);
    // A cancelled gathering keeps what it made; a later call completes it
    // (each annotation's record replaces the one it already has).
    if (rc)
        doc->linksGathered = 0;
    return rc;
}

int olkDocGatherPageLinks(OLKDoc* doc, int pageIndex)
{
    if (!validPage(doc, pageIndex))
        return 0;
    return gatherLinks(doc, pageIndex);
}

int olkDocAddLinkSource(OLKDoc* doc, int pageIndex, IPDict* annotation)
{
    if (!doc || !annotation || ipAnnotIsStamp(annotation))
        return 0;
    IPName* subtype = ipAnnotGetSubtype(annotation);
    if (!subtype || std::strcmp(subtype->text, "Link") != 0)
        return 0;
    if (!validPage(doc, pageIndex))
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", pageIndex);
    OLKErrorState before;
    olkErrorSave(&before);
    int rc = 0;
    HyperSrc* src = makeRecord(doc, pageIndex, annotation, &rc);
    if (!src) {
        // A link of no kind kept is no failure: the thread's error stays as it was.
        if (!rc)
            olkErrorRestore(&before);
        return rc;
    }
    freeRecord(unlinkRecord(doc, pageIndex, annotation));
    src->next = doc->hyperSrc[pageIndex];
    doc->hyperSrc[pageIndex] = src;
    if (doc->linkCount % 100 == 0)
        olkProgressMessage(
            runwayGetProgress(doc->engine), 0, ipGStr("Gathering hypertext links...%d"), doc->linkCount);
    doc->linkCount++;
    return 0;
}

void olkDocRemoveLinkSource(OLKDoc* doc, int pageIndex, IPDict* annotation)
{
    if (validPage(doc, pageIndex) && annotation)
        freeRecord(unlinkRecord(doc, pageIndex, annotation));
}

void olkDocFreePageLinks(OLKDoc* doc, int pageIndex)
{
    if (!validPage(doc, pageIndex))
        return;
    HyperSrc* src = doc->hyperSrc[pageIndex];
    doc->hyperSrc[pageIndex] = nullptr;
    while (src) {
        HyperSrc* next = src->next;
        freeRecord(src);
        src = next;
    }
}

void olkDocFreeLinks(OLKDoc* doc)
{
    if (!doc || !doc->hyperSrc)
        return;
    for (uint32_t i = 0; i < doc->pageCount; i++)
        olkDocFreePageLinks(doc, static_cast<int>(i));
    doc->linksGathered = 0;
    doc->linkCount = 0;
}
