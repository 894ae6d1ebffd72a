// The open action and page mode.
#include "ipopenaction.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdest.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The index is the page mode code. Slot 0 is null because mode 0 has no name: the search starts at
// 1, and the setter deletes the key instead of writing one.
const char* const kModeNames[] = {nullptr, "UseOutlines", "UseThumbs", "UseAttachments", "UseOC"};

// The PageMode code of the catalogue; `all` admits UseAttachments.
int readPageMode(IPDoc* doc, bool all)
{
    IPObj* mode = doc->catalog ? ipDictGetQuietStr(doc->catalog, "PageMode", IPOBJ_NAME) : nullptr;
    if (!mode)
        return 0;
    const char* name = ipNameGetStr(mode->v.name);
    // An unknown name falls through to 0, as does a missing one. With `all` false,
    // "UseAttachments" matches code 3 but is also returned as 0.
    for (int code = 1; code <= 4; code++)
        if (std::strcmp(name, kModeNames[code]) == 0)
            return code == 3 && !all ? 0 : code;
    return 0;
}

ViewDest* record(const IPDoc* doc)
{
    return doc ? static_cast<ViewDest*>(doc->openAction) : nullptr;
}

} // namespace

// Clearing the pointer makes a second call harmless and lets a load start by dropping the old
// record.
void ipDocFreeOpenAction(IPDoc* doc)
{
    if (!doc)
        return;
    std::free(doc->openAction);
    doc->openAction = nullptr;
}

// Returns 0 both when a view was loaded and when there is none to load, so callers must check the
// record itself. Once the catalogue is known to exist, the old record goes first, and any later
// exit without a new one leaves none.
int ipDocLoadOpenAction(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return 0;
    ipDocFreeOpenAction(doc);
    IPObj* action = ipDictGetQuietStr(doc->catalog, "OpenAction", -1);
    if (!action || (action->type != IPOBJ_ARRAY && action->type != IPOBJ_DICT))
        return 0;
    if (action->type == IPOBJ_DICT) {
        IPObj* s = ipDictGetQuietStr(action->v.dict, "S", IPOBJ_NAME);
        if (!s)
            return OLK_ERROR_OR(OLK_E_UNEXPECTED_FORMAT, "'S' missing from action dict");
        if (std::strcmp(ipNameGetStr(s->v.name), "GoTo") != 0)
            return 0; // another action: not a view
    }
    auto* dest = static_cast<ViewDest*>(olkcalloc(sizeof(ViewDest), "ipDocLoadOpenAction"));
    if (!dest)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A destination that cannot be read counts as no view: its error is wiped by restoring the
    // caller's state, and the unfinished record is freed before the document ever sees it.
    OLKErrorState before;
    olkErrorSave(&before);
    int rc = action->type == IPOBJ_ARRAY ? viewDestFromArray(doc, action->v.array, dest)
                                         : viewDestFromAction(doc, action->v.dict, dest);
    olkErrorRestore(&before);
    if (rc) {
        std::free(dest);
        return 0;
    }
    dest->kind = VIEWDEST_KIND_RESOLVED;
    dest->pageValue = nullptr; // the record may outlive the value it was read from
    doc->openAction = dest;
    return 0;
}

int ipDocLoadPageMode(IPDoc* doc)
{
    if (!doc)
        return 0;
    // The result is dropped, so a bad open action does not keep the page mode and toolbar flag
    // from being read.
    ipDocLoadOpenAction(doc);
    doc->pageMode = readPageMode(doc, false);
    IPDict* prefs = doc->catalog ? ipDictGetQuietDict(doc->catalog, "ViewerPreferences") : nullptr;
    IPObj* hide = prefs ? ipDictGetQuietStr(prefs, "HideToolbar", IPOBJ_BOOL) : nullptr;
    doc->hideToolbar = hide ? hide->v.i : 0;
    return 0;
}

// The document keeps ownership. The pointer goes stale when the open action is next loaded, freed
// or changed.
const ViewDest* ipDocGetOpenAction(const IPDoc* doc)
{
    return record(doc);
}

int ipDocGetPageMode(const IPDoc* doc)
{
    return doc ? doc->pageMode : 0;
}

int ipDocGetHideToolbar(const IPDoc* doc)
{
    return doc ? doc->hideToolbar : 0;
}

// Any output pointer may be null. Without a record, page and kind are 0 and zoom is 1. The mode is
// read afresh from the catalogue and can be 3 where ipDocGetPageMode gives 0.
void ipDocGetOpenActionInfo(IPDoc* doc, int* page, int* kind, float* zoom, int* pageMode)
{
    int p = 0, k = 0, m = 0;
    float z = 1.0f;
    if (const ViewDest* dest = record(doc)) {
        p = dest->page;
        k = dest->fit;
        if (k == VIEWDEST_FIT_XYZ)
            z = dest->zoom;
    }
    if (doc)
        m = readPageMode(doc, true);
    if (page)
        *page = p;
    if (kind)
        *kind = k;
    if (zoom)
        *zoom = z;
    if (pageMode)
        *pageMode = m;
}

int ipDocSetOpenAction(IPDoc* doc, int page, float zoom, int kind, int pageMode)
{
    if (!doc || !doc->catalog)
        return 0;
    if (page < 0 || page >= doc->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    if (pageMode < 0 || pageMode > 4)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad page mode %d", pageMode);
    bool changed = false;
    const ViewDest* old = record(doc);
    float oldZoom = old && old->fit == VIEWDEST_FIT_XYZ ? old->zoom : 0;
    // Zoom counts only for kinds the switch below writes as XYZ. Asking for kind 1 with zoom 2
    // when page and kind already match compares 0 with 0 and rewrites nothing.
    float newZoom = kind == VIEWDEST_FIT_XYZ || (kind != 1 && kind != 4 && kind != 5) ? zoom : 0;
    if (!old || old->fit != kind || old->page != page || std::fabs(oldZoom - newZoom) > 1e-6f) {
        uint32_t pageRef = ipDocGetPageRef(doc, page);
        if (!pageRef)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Bad pagenumber");
        IPDict* action = ipDictCreateIndirect(doc);
        IPArray* dest = action ? ipArrayCreate(doc, 0) : nullptr;
        if (!dest)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj v[5];
        ipObjSetRef(pageRef, &v[0]);
        int n = 5;
        switch (kind) {
        case 1:
            ipObjSetName("Fit", &v[1]);
            n = 2;
            break;
        case 4:
        case 5:
            ipObjSetName(kind == 4 ? "FitBH" : "FitH", &v[1]);
            ipObjSetInt(-32768, &v[2]);
            ipObjSetNull(&v[3]);
            ipObjSetNull(&v[4]);
            break;
        default:
            ipObjSetName("XYZ", &v[1]);
            ipObjSetInt(-32768, &v[2]);
            ipObjSetInt(-32768, &v[3]);
            ipObjSetReal(zoom, &v[4]);
            break;
        }
        for (int i = 0; i < n; i++)
            if (int rc = ipArrayAppend(dest, &v[i]))
                return rc;
        IPObj value;
        int rc = ipDictPut(action, ipNameIntern("S"), ipObjSetName("GoTo", &value));
        if (!rc)
            rc = ipDictPut(action, ipNameIntern("D"), ipObjSetArray(dest, &value));
        // The catalogue is changed last, so a failure while building the action leaves the old
        // entry in place.
        if (!rc)
            rc = ipDictPut(
                doc->catalog, ipNameIntern("OpenAction"), ipObjSetRef(ipDictGetObjRef(action), &value));
        if (rc)
            return rc;
        // Reading the new action back keeps the getters in step. It frees the record `old` points
        // to, so `old` must not be used after this.
        ipDocLoadOpenAction(doc);
        changed = true;
    }
    // Mode 0 also stands for names not in the table: with "FullScreen" stored and 0 requested, the
    // modes compare equal, yet the key must still be deleted.
    if (readPageMode(doc, true) != pageMode
        || (pageMode == 0 && ipDictFindEntryStr(doc->catalog, "PageMode"))) {
        if (pageMode) {
            IPObj name;
            if (int rc = ipDictPut(
                    doc->catalog, ipNameIntern("PageMode"), ipObjSetName(kModeNames[pageMode], &name)))
                return rc;
        } else {
            ipDictDelete(doc->catalog, ipNameIntern("PageMode"));
        }
        changed = true;
    }
    // The cancel code tells the caller that nothing differed, and the document is not marked
    // modified.
    if (!changed)
        return OLK_E_CANCEL;
    ipDocSetModified(doc);
    return 0;
}
