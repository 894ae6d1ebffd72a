// The flight check over a document or portfolio: overset and autofitted text
// boxes, page by page.
#include "ipflightcheck.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdoccollection.h"
#include "ipfdict.h"
#include "ippage.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Autofit changes of the text size up to this fraction are not reported.
constexpr float kFitChangeLimit = 0.1f;
constexpr float kQuadTolerance = 0.0005f;

int addItem(IPFlightCheck* check, IPDoc* doc, IPVis* vis, int pageIndex, int category, int value)
{
    IPFlightCheckItem item {doc, vis->quad, vis->kind, pageIndex, category, value};
    try {
        check->items.push_back(item);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFlightCheckAddItem");
    }
    check->categoryCounts[category]++;
    return 0;
}

// The text boxes of a page: category 2 when overset, then category 3 when
// autofit changed the size by more than the limit (a box can give both).
int checkObjects(IPFlightCheck* check, IPDoc* doc, IPPage* page, int pageIndex)
{
    for (IPVis* vis = ipPageGetFirstVis(page); vis; vis = ipVisGetNextInTree(vis)) {
        if (!ipVisIsSelectable(vis) || ipVisIsClipPath(vis) || !ipVisIsGalley(vis))
            continue;
        // Only a text box's own record knows its text; a deleted box is not shown.
        IPVisGalley* record = ipTLGalleyOf(vis);
        if (!record || record->deleted)
            continue;
        if (ipTLGalleyIsOverset(vis))
            if (int rc = addItem(check, doc, vis, pageIndex, IP_FLIGHT_OVERSET, 0))
                return rc;
        int percent = 0;
        if (ipTLGalleyGetFitChange(vis, &percent, kFitChangeLimit))
            if (int rc = addItem(check, doc, vis, pageIndex, IP_FLIGHT_AUTOFIT, percent))
                return rc;
    }
    return 0;
}

// Every page of one document. A cancel ends it without an error.
int checkPages(IPFlightCheck* check, IPDoc* doc, int loadPages)
{
    const IPFlightCheckPageCallbacks* cb = check->pageCallbacks;
    OLKProgress* progress = ipGetProgress();
    int count = doc->pageCount;
    for (int n = 0; n < count; n++) {
        if (olkProgressCheckCancel(progress))
            return 0;
        olkProgressMessage(progress, 0, ipGStr("Checking page %d..."), n + 1);
        olkProgressSetPercent(progress, n, count);
        IPPage* page = ipDocGetPage(doc, n);
        bool loaded = false;
        if (!page && loadPages) {
            // A page that cannot be built is passed over, as a save does.
            page = ipDocLoadPage(doc, n);
            loaded = page != nullptr;
        }
        olkClearError();
        if (!page)
            continue;
        int rc = cb && cb->preparePage ? cb->preparePage(cb->userData, doc, n) : 0;
        if (rc == 0)
            rc = checkObjects(check, doc, page, n);
        if (loaded) {
            // The caller's uses go first; the check's own use is given back
            // before the caller frees the page, so that no released page is
            // touched again.
            if (cb && cb->releasePage)
                cb->releasePage(cb->userData, doc, n);
            ipPageRelease(page);
            if (cb && cb->freePage)
                cb->freePage(cb->userData, doc, n);
        }
        if (rc)
            return olkErrorOr(rc);
    }
    return 0;
}

bool hasCollectionDict(IPDoc* doc)
{
    IPObj* v = doc->catalog ? ipDictGetQuietStr(doc->catalog, "Collection", -1) : nullptr;
    olkClearError();
    return v != nullptr;
}

// Each PDF member of the portfolio, opened when needed; the first failure stops.
int checkMembers(IPFlightCheck* check, IPDoc* parent, int loadPages)
{
    int count = 0;
    IPCollectionEntry* entries = ipDocGetCollectionEntries(parent, &count);
    if (count <= 0)
        return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "Collection document without collections");
    for (int i = 0; i < count; i++) {
        if (entries[i].kind != 1)
            continue;
        IPDoc* member = ipDocGetMember(parent, i);
        if (!member)
            return olkErrorOr(OLK_E_OPEN_FAILED);
        if (int rc = checkPages(check, member, loadPages))
            return rc;
    }
    return 0;
}

} // namespace

IPFlightCheck* ipFlightCheckCreate()
{
    auto* check = new (std::nothrow) IPFlightCheck();
    if (!check)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "ipFlightCheckCreate");
    return check;
}

void ipFlightCheckFree(IPFlightCheck* check)
{
    delete check;
}

IPFlightCheck* ipFlightCheckRun(IPDoc* doc, int loadPages, const IPFlightCheckPageCallbacks* callbacks)
{
    IPFlightCheck* check = ipFlightCheckCreate();
    if (!check)
        return nullptr;
    check->mode = 1;
    check->pageCallbacks = callbacks;
    int rc = 0;
    if (doc) {
        IPDoc* parent = doc->parentCollection ? doc->parentCollection : doc;
        if (ipDocIsCollection(parent) || hasCollectionDict(parent))
            rc = checkMembers(check, parent, loadPages);
        else
            rc = checkPages(check, doc, loadPages);
    }
    // A callee that recorded an error without failing the check leaves no
    // trace: the thread's error tells a failed run only.
    if (rc == 0)
        olkClearError();
    if (rc == 0 && check->items.empty()) {
        ipFlightCheckFree(check);
        return nullptr;
    }
    return check;
}

const IPFlightCheckItem* ipFlightCheckGetItem(const IPFlightCheck* check, int index)
{
    if (!check || index < 0 || static_cast<size_t>(index) >= check->items.size())
        return nullptr;
    return &check->items[static_cast<size_t>(index)];
}

int ipFlightCheckGetItemCount(const IPFlightCheck* check)
{
    return check ? static_cast<int>(check->items.size()) : 0;
}

int ipFlightCheckGetCategoryCount(const IPFlightCheck* check, int category)
{
    if (!check || category < 0 || category >= IP_FLIGHT_CATEGORIES)
        return -1;
    return check->categoryCounts[category];
}

std::string ipFlightCheckItemGetText(const IPFlightCheckItem* item)
{
    if (!item)
        return "";
    if (item->category == IP_FLIGHT_OVERSET)
        return ipGStr("Overset text");
    if (item->category != IP_FLIGHT_AUTOFIT)
        return "";
    char text[256];
    std::snprintf(text, sizeof text, ipGStr("Auto-fit size change (%d%%)"), item->value);
    return text;
}

IPVis* ipFlightCheckFindObject(IPPage* page, const IPFlightCheckItem* item)
{
    if (!page || !item)
        return nullptr;
    auto near = [](const OLKPoint& a, const OLKPoint& b) {
        return std::fabs(a.x - b.x) <= kQuadTolerance && std::fabs(a.y - b.y) <= kQuadTolerance;
    };
    const OLKQuad& q = item->quad;
    for (IPVis* vis = ipPageGetFirstVis(page); vis; vis = ipVisGetNextInTree(vis)) {
        if (vis->kind == item->kind && near(vis->quad.ll, q.ll) && near(vis->quad.ul, q.ul)
            && near(vis->quad.ur, q.ur) && near(vis->quad.lr, q.lr))
            return vis;
    }
    return nullptr;
}
