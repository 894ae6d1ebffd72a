// The document's selection record: membership, picking, rectangle and
// select-all, and the paint edits of the selected objects.
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "iparrow.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ippage.h"
#include "ippathgeom.h"
#include "ipvisual.h"
#include "ipvisualpriv.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Each entry's object and its slot in the entries.
using MemberSet = std::unordered_map<const IPVis*, int32_t>;

// The record holds the set as an untyped pointer. Set and array mirror each other: every non-null
// slot in objects has its key here, and code that changes one must change the other.
MemberSet* members(const IPSelect* sel)
{
    return static_cast<MemberSet*>(sel->members);
}

bool isEntry(const IPSelect* sel, const IPVis* vis)
{
    return sel->members && members(sel)->count(vis) != 0;
}

// Appends an entry; the caller knows no entry holds it.
int addEntry(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (isEntry(sel, vis))
        return 0;
    // A selection belongs to one page. Adding an object from another page drops the old entries
    // first instead of mixing the two.
    if (sel->page && page && sel->page != page)
        ipSelectClear(sel);
    // objectsLength counts slots, including the null ones removeEntry leaves, while count holds
    // the live entries. The array starts at 16 slots and doubles to 32, 64 and so on.
    if (sel->objectsLength == sel->objectsCapacity) {
        int32_t capacity = sel->objectsCapacity ? sel->objectsCapacity * 2 : 16;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid, and the selection must keep it.
        auto* grown = static_cast<IPVis**>(std::realloc(sel->objects, sizeof(IPVis*) * size_t(capacity)));
        if (!grown)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipSelectAdd");
        sel->objects = grown;
        sel->objectsCapacity = capacity;
    }
    // The set is filled before the slot and the counters. If emplace throws, the array and the
    // counts are still as they were, and the exception becomes an error code.
    try {
        members(sel)->emplace(vis, sel->objectsLength);
    } catch (...) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipSelectAdd");
    }
    sel->objects[sel->objectsLength++] = vis;
    sel->count++;
    if (vis->kind == IP_VIS_GROUP)
        sel->groupEntries++;
    if (page) {
        sel->page = page;
        sel->pageNum = page->pageIndex;
    }
    return 0;
}

// Clears the entry holding vis (the entries keep their order).
bool removeEntry(IPSelect* sel, const IPVis* vis)
{
    if (!isEntry(sel, vis))
        return false;
    // The object's kind is read here, so an object has to leave the selection before it is freed.
    if (vis->kind == IP_VIS_GROUP)
        sel->groupEntries--;
    auto it = members(sel)->find(vis);
    // The slot is nulled rather than closed up, because moving later entries down would make the
    // slot numbers stored in the set wrong. Loops over objects therefore have to skip nulls.
    sel->objects[it->second] = nullptr;
    members(sel)->erase(it);
    // When the last entry goes, a full clear also resets the slot count and the page, so the array
    // starts again from slot 0.
    if (--sel->count <= 0)
        ipSelectClear(sel);
    return true;
}

bool ocrImage(IPPage* page, const IPVis* vis)
{
    return vis && vis->kind == IP_VIS_IMAGE && page && page->doc && page->doc->ocrCorrection;
}

bool hiddenGuide(IPPage* page, const IPVis* vis)
{
    return ipVisIsGuide(vis) && page && page->doc && !ipDocGetShowGuides(page->doc);
}

bool paintNone(const IPVis* vis)
{
    return vis && vis->kind == IP_VIS_PATH && static_cast<const IPVisPath*>(vis)->paintOp == IP_PAINT_NONE;
}

bool layerOff(IPPage* page, const IPVis* vis)
{
    // ipVisIsHidden answers for the layer as well as the user's hiding.
    return vis && vis->layer && !vis->hidden && ipVisIsHidden(page, vis);
}

// A Clip group is never visited itself, only its contents, at any depth; other groups are visited
// as one object. v->next is read after visit returns, so a visitor must not unlink or free the
// object it is given.
template <typename F> void forEachSearched(IPVis* first, const F& visit)
{
    // Top-level objects and the insides of Clip groups, in painting order.
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsClipGroup(v))
            forEachSearched(ipGroupGetFirstChild(v), visit);
        else
            visit(v);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Life and membership

IPSelect* ipSelectCreate(IPDoc* doc)
{
    // The zeroed block gives an empty selection at once: no slots, count 0 and no page. The slot
    // array is allocated only by the first addEntry.
    auto* sel = static_cast<IPSelect*>(olkcalloc(sizeof(IPSelect), "IPSelect creation"));
    if (!sel)
        return nullptr;
    sel->doc = doc;
    sel->members = new (std::nothrow) MemberSet();
    sel->undoArena = olkChainCreate(0x10000);
    if (!sel->members || !sel->undoArena) {
        delete members(sel);
        olkChainFree(sel->undoArena);
        std::free(sel);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "IPSelect creation");
        return nullptr;
    }
    return sel;
}

void ipSelectFree(IPSelect* sel)
{
    if (!sel)
        return;
    ipSelectClear(sel);
    std::free(sel->objects);
    ipSelectUndoClear(sel);
    // Pending redactions are requests to a save that will no longer come.
    for (int32_t i = 0; i < sel->undoTop; i++) {
        IPUndoRecord* r = sel->undoSlots[i];
        if (r && r->kind == IP_UNDO_REDACTION && r->payload)
            std::free(static_cast<IPUndoRedaction*>(r->payload)->text);
    }
    std::free(sel->undoSlots);
    olkChainFree(sel->undoArena);
    ipSelectUndoFreeTouched(sel);
    delete members(sel);
    std::free(sel);
}

// Forgets the entries without touching the objects themselves. The slot array and its capacity are
// kept for reuse, and stale pointers beyond objectsLength are not read again.
void ipSelectClear(IPSelect* sel)
{
    if (!sel)
        return;
    sel->objectsLength = 0;
    sel->count = 0;
    sel->groupEntries = 0;
    sel->page = nullptr;
    if (sel->members)
        members(sel)->clear();
}

int ipSelectAddDirect(IPSelect* sel, IPPage* page, IPVis* vis)
{
    // An object inside a selected group already counts as contained, so adding it does nothing and
    // returns 0. This keeps a group and its own member from both becoming entries in that order.
    if (!sel || !vis || ipSelectContains(sel, vis))
        return 0;
    return addEntry(sel, page, vis);
}

int ipSelectAddEx(IPSelect* sel, IPPage* page, IPVis* vis, int direct)
{
    // Unless the caller asks for the object itself, its outermost group is selected in its place,
    // so a click on one member takes the whole group.
    if (!direct) {
        if (IPVis* outer = ipVisGetOutermostGroup(vis))
            vis = outer;
    }
    return ipSelectAddDirect(sel, page, vis);
}

int ipSelectAdd(IPSelect* sel, IPPage* page, IPVis* vis)
{
    return ipSelectAddEx(sel, page, vis, 0);
}

int ipSelectToggle(IPSelect* sel, IPVis* vis, IPPage* page, int* removed, int direct)
{
    if (!sel || !vis)
        return 0;
    // Refused objects return 0 without an error and without writing to removed, so a caller that
    // reads it should set it beforehand, as ipSelectPickAt does.
    if (ipVisIsLocked(vis) || ocrImage(page, vis) || hiddenGuide(page, vis) || layerOff(page, vis))
        return 0;
    // Only an exact entry is removed. A member of a selected group is no entry, so it falls
    // through to the add, which finds it contained and changes nothing.
    if (removeEntry(sel, vis)) {
        if (removed)
            *removed = 1;
        return 0;
    }
    if (removed)
        *removed = 0;
    return ipSelectAddEx(sel, page, vis, direct);
}

int ipSelectIsEntry(const IPSelect* sel, const IPVis* vis)
{
    return sel && vis && isEntry(sel, vis) ? 1 : 0;
}

int ipSelectContains(const IPSelect* sel, const IPVis* vis)
{
    if (!sel || !vis || sel->count == 0)
        return 0;
    // The object itself is a lookup; a group around it is looked for only
    // while some entry is a group.
    if (isEntry(sel, vis))
        return 1;
    if (sel->groupEntries <= 0)
        return 0;
    // Climbs through all enclosing groups, so an object two levels inside a selected group is
    // found as well.
    for (const IPVis* v = ipVisGetParent(vis); v; v = ipVisGetParent(v)) {
        if (isEntry(sel, v))
            return 1;
    }
    return 0;
}

int ipSelectGetCount(const IPSelect* sel)
{
    return sel ? sel->count : 0;
}

IPVis** ipSelectGetEntries(const IPSelect* sel, int32_t* count)
{
    if (count)
        *count = 0;
    if (!sel || sel->count <= 0)
        return nullptr;
    // The caller owns the returned array and frees it. It is a packed copy in the order of adding,
    // without the null slots, so it stays usable while the selection changes.
    auto* out = static_cast<IPVis**>(olkmalloc(sizeof(IPVis*) * size_t(sel->count), "ipSelectGetEntries"));
    if (!out)
        return nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < sel->objectsLength && n < sel->count; i++) {
        if (sel->objects[i])
            out[n++] = sel->objects[i];
    }
    if (count)
        *count = n;
    return out;
}

void ipDocReplaceSelected(IPDoc* doc, IPVis* old, IPVis* replacement)
{
    IPSelect* sel = doc ? doc->selection : nullptr;
    if (!sel || !old || !isEntry(sel, old))
        return;
    auto it = members(sel)->find(old);
    int32_t slot = it->second;
    members(sel)->erase(it);
    if (old->kind == IP_VIS_GROUP)
        sel->groupEntries--;
    // The replacement takes over the slot of the old object, so the order of the entries is kept.
    // A null replacement just empties the slot and lowers the count.
    sel->objects[slot] = replacement;
    if (replacement) {
        (*members(sel))[replacement] = slot;
        if (replacement->kind == IP_VIS_GROUP)
            sel->groupEntries++;
    } else if (--sel->count <= 0) {
        ipSelectClear(sel);
    }
}

void ipSelectDropGuides(IPSelect* sel)
{
    if (!sel || sel->count == 0)
        return;
    // Guides give way only in a mixed selection; one made of guides alone is left as it is. At
    // least one other object therefore remains after the loop below, and count cannot reach zero
    // there.
    bool guides = false, others = false;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (IPVis* v = sel->objects[i])
            (ipVisIsGuide(v) ? guides : others) = true;
    }
    if (!guides || !others)
        return;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (sel->objects[i] && ipVisIsGuide(sel->objects[i])) {
            members(sel)->erase(sel->objects[i]);
            sel->objects[i] = nullptr;
            sel->count--;
        }
    }
}

// Compares the page before clearing, so a selection on another page survives. Calling it for a
// page that goes away keeps the record from holding pointers to that page's objects.
void ipSelectForgetPage(IPSelect* sel, IPPage* page)
{
    if (sel && page && sel->page == page)
        ipSelectClear(sel);
}

// ---------------------------------------------------------------------------
// Picking

int ipSelectIsPickable(IPPage* page, const IPVis* vis)
{
    if (!vis || !ipVisIsSelectable(vis) || paintNone(vis) || ipVisIsLocked(vis) || ipVisIsHidden(page, vis))
        return 0;
    return !ocrImage(page, vis) && !hiddenGuide(page, vis);
}

IPVis* ipSelectFindTopAt(IPPage* page, const OLKPoint* point, float tolerance)
{
    if (!page || !point)
        return nullptr;
    IPVis* found = nullptr;
    // The last hit wins: the topmost in painting order. Locked objects are
    // found too (and refused by the toggle).
    forEachSearched(ipPageGetFirstVis(page), [&](IPVis* v) {
        if (!ipVisIsSelectable(v) || paintNone(v) || ipVisIsHidden(page, v) || ocrImage(page, v)
            || hiddenGuide(page, v))
            return;
        if (ipVisHitTest(v, point, tolerance))
            found = v;
    });
    return found;
}

IPVis* ipPageHitTest(IPPage* page, const OLKPoint* point, float extra)
{
    IPVis* v = ipSelectFindTopAt(page, point, extra);
    // A locked object on top gives null; the search does not go on to an unlocked object beneath
    // it.
    return v && !ipVisIsLocked(v) ? v : nullptr;
}

int ipSelectPickAt(IPSelect* sel, IPPage* page, const OLKPoint* point, int* removed, float tolerance)
{
    if (removed)
        *removed = 0;
    IPVis* v = ipSelectFindTopAt(page, point, tolerance);
    return v ? ipSelectToggle(sel, v, page, removed, 0) : 0;
}

int ipSelectPick(IPSelect* sel, IPPage* page, const OLKPoint* point, int* removed, float tolerance)
{
    int rc = ipSelectPickAt(sel, page, point, removed, tolerance);
    // Guides are dropped after the toggle, so picking an ordinary object while a guide is selected
    // leaves only the ordinary one. The toggle's result is still what is returned.
    ipSelectDropGuides(sel);
    return rc;
}

IPVis* ipSelectFindLastPickable(IPPage* page, IPVis* vis)
{
    IPVis* last = ipVisGetLastSibling(vis);
    // Walks from the last sibling back, so the first match is the topmost. A Clip group is
    // searched inside at its own place in that order and is not returned itself.
    for (IPVis* v = last; v; v = ipVisGetPrevSibling(v)) {
        if (ipVisIsClipGroup(v)) {
            if (IPVis* inner = ipSelectFindLastPickable(page, ipGroupGetFirstChild(v)))
                return inner;
            continue;
        }
        if (ipSelectIsPickable(page, v))
            return v;
    }
    return nullptr;
}

IPVis* ipSelectFindPrevAt(IPPage* page, IPVis* vis, const OLKPoint* point)
{
    if (!page || !point)
        return nullptr;
    // The pickable objects in painting order; the search goes down from the
    // start and round from the top, one round at most.
    std::vector<IPVis*> order;
    forEachSearched(ipPageGetFirstVis(page), [&](IPVis* v) {
        if (ipSelectIsPickable(page, v))
            order.push_back(v);
    });
    if (order.empty())
        return nullptr;
    // When vis is not among the pickable objects, start stays one past the end, so the first step
    // tests the topmost object.
    size_t start = order.size();
    for (size_t i = 0; i < order.size(); i++) {
        if (order[i] == vis)
            start = i;
    }
    const long n = static_cast<long>(order.size());
    const long s0 = static_cast<long>(start);
    for (long step = 1; step <= n; step++) {
        // The remainder of a negative number is negative in C++, hence the added n. With four
        // objects and start 2, the steps test 1, 0, 3 and at last 2 itself, so the starting object
        // can be found again if nothing else is hit.
        long i = ((s0 - step) % n + n) % n;
        if (ipVisHitTestPrecise(order[i], point))
            return order[i];
    }
    return nullptr;
}

int ipSelectObjectsInRect(IPSelect* sel, IPPage* page, const OLKRect* rect)
{
    if (!sel || !page || !rect)
        return 0;
    OLKRect r = *rect;
    rectNormalise(&r);
    olkClearError();
    int rc = 0;
    // What the search meets has only Clip groups around it, which are never
    // entries: the toggle needs no walk up for an enclosing group.
    forEachSearched(ipPageGetFirstVis(page), [&](IPVis* v) {
        // The walk cannot be broken off from inside the visitor, so after an error rc makes the
        // remaining visits return at once.
        if (rc || !ipVisIsSelectable(v) || ipVisIsHidden(page, v) || !ipVisMeetsRect(v, &r))
            return;
        if (ipVisIsLocked(v) || ocrImage(page, v) || hiddenGuide(page, v) || layerOff(page, v))
            return;
        // Each object met is toggled on its own: one already selected drops out, the others join.
        // Dragging the same rectangle twice thus undoes the first drag for ordinary objects.
        if (!removeEntry(sel, v))
            rc = addEntry(sel, page, v);
    });
    ipSelectDropGuides(sel);
    return rc;
}

int ipSelectAll(IPSelect* sel, IPPage* page)
{
    if (!sel || !page)
        return 0;
    // The old selection is replaced, not extended, so addEntry starts with no entries and no page.
    ipSelectClear(sel);
    int rc = 0;
    forEachSearched(ipPageGetFirstVis(page), [&](IPVis* v) {
        if (rc || !ipVisIsSelectable(v) || ipVisIsHidden(page, v) || ipVisIsLocked(v) || v->noDraw)
            return;
        rc = addEntry(sel, page, v);
    });
    ipSelectDropGuides(sel);
    return rc;
}

int ipSelectHitTest(const IPSelect* sel, const OLKPoint* point)
{
    if (!sel || !point)
        return 0;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        // A selectable group is tested as a group; any other entry gets the precise test. One hit
        // is enough.
        if (ipVisIsSelectableGroup(v) ? ipGroupHitTest(v, point) : ipVisHitTestPrecise(v, point))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Queries

OLKRect* ipSelectGetRefreshRect(IPSelect* sel, IPPage* page, OLKRect* out)
{
    (void)page;
    if (!sel || !out)
        return nullptr;
    // With nothing selected the result is this zero rectangle, not null.
    std::memset(out, 0, sizeof *out);
    bool any = false;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        OLKRect r = v->bbox;
        rectNormalise(&r);
        // A stroke reaches half its width beyond the outline. A box from 10 to 20 with line width
        // 4 therefore becomes 8 to 22.
        float half = ipVisGetLineWidth(v) / 2;
        r.left -= half;
        r.bottom -= half;
        r.right += half;
        r.top += half;
        // The first box is copied rather than united, because a union with the zero rectangle
        // would stretch the result to the origin.
        if (any) {
            rectUnion(out, out, &r);
        } else {
            *out = r;
            any = true;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Paint edits

namespace {

bool paintable(const IPVis* v)
{
    return v && (v->kind == IP_VIS_PATH || v->kind == IP_VIS_TEXT);
}

} // namespace

int ipSelectSetColour(IPSelect* sel, const IPColour* colour, IPPage* page, int which, int keepSpace)
{
    if (!sel || !colour || !page || !ipSelectHasPaint(sel))
        return 0;
    int32_t n = 0;
    // Works on the leaves, not the entries, so objects inside selected groups are coloured one by
    // one. The array belongs to this function and is freed at the end.
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    ipPageMarkFormsAround(page, leaves, n);
    int rc = 0;
    for (int32_t i = 0; i < n && !rc; i++) {
        IPVis* v = leaves[i];
        if (!ipVisIsSelectable(v) || ipVisIsBackgroundPath(v) || ipVisIsBorderPath(v) || !paintable(v))
            continue;
        // The undo step is saved before the colour changes, while the old one can still be read.
        // If saving fails the object keeps its colour and the loop stops, but objects handled
        // earlier stay changed.
        if (which == 1) {
            if ((rc = ipSelectUndoSaveColour(sel, page, v, IP_UNDO_FILL, 1)) == 0)
                ipVisSetFillColour(v, page, colour, 2, keepSpace);
        } else {
            if ((rc = ipSelectUndoSaveColour(sel, page, v, IP_UNDO_STROKE, 1)) == 0)
                ipVisSetStrokeColour(v, page, colour, keepSpace);
        }
        ipPageSetEdited(page);
    }
    std::free(leaves);
    return rc;
}

int ipSelectRemovePaint(IPSelect* sel, IPPage* page, int which)
{
    if (!sel || !page)
        return 0;
    // The group object lives until the function returns, so the undo steps saved for the single
    // objects fall within its scope.
    IPSelectUndoGroup group(sel, which == 1 ? "remove fill" : "remove stroke");
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    ipPageMarkFormsAround(page, leaves, n);
    int rc = 0;
    for (int32_t i = 0; i < n && !rc; i++) {
        IPVis* v = leaves[i];
        if (!ipVisIsSelectable(v) || !paintable(v))
            continue;
        if (which == 1) {
            // Objects without a fill are passed over before saving, so they leave no undo step
            // with nothing to restore. The stroke branch does the same.
            if (ipVisIsBackgroundPath(v) || !ipVisHasFill(v))
                continue;
            if ((rc = ipSelectUndoSaveRemoveColour(sel, page, v, IP_UNDO_REMOVE_FILL)) == 0)
                ipVisRemoveFill(v);
        } else {
            if (ipVisIsBorderPath(v) || !ipVisHasStroke(v))
                continue;
            if ((rc = ipSelectUndoSaveRemoveColour(sel, page, v, IP_UNDO_REMOVE_STROKE)) == 0)
                ipVisRemoveStroke(v);
        }
        ipPageSetEdited(page);
    }
    std::free(leaves);
    return rc;
}

int ipSelectSetLineWidth(IPSelect* sel, IPPage* page, float width)
{
    if (!sel || !page)
        return 0;
    // The negated comparison refuses NaN along with negative widths. Zero and the limit itself are
    // accepted.
    if (!(width >= 0) || width > IP_PATH_MAX_LINE_WIDTH)
        return OLK_SET_ERROR(OLK_E_RANGE, "line width out of range");
    IPSelectUndoGroup group(sel, "change line width");
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    ipPageMarkFormsAround(page, leaves, n);
    int rc = 0;
    for (int32_t i = 0; i < n && !rc; i++) {
        IPVis* v = leaves[i];
        if (ipVisIsGuide(v) || !paintable(v) || !(ipVisHasFill(v) || ipVisHasStroke(v)))
            continue;
        if ((rc = ipSelectUndoSaveLineWidth(sel, page, v)) == 0) {
            ipVisSetLineWidth(page, v, width, width);
            ipPageSetEdited(page);
        }
    }
    std::free(leaves);
    return rc;
}

int ipSelectHide(IPSelect* sel, IPPage* page)
{
    if (!sel || !page)
        return 0;
    IPSelectUndoGroup group(sel, "hide selection");
    int rc = 0;
    // Goes over the entries rather than the leaves, so a selected group is hidden as one object.
    // Hidden objects stay in the selection.
    for (int32_t i = 0; i < sel->objectsLength && !rc; i++) {
        IPVis* v = sel->objects[i];
        if (!v || !ipVisIsSelectable(v))
            continue;
        if ((rc = ipSelectUndoSaveHide(sel, page, v)) == 0)
            ipVisSetHidden(v, 1);
    }
    return rc;
}

int ipSelectShowAll(IPSelect* sel, IPPage* page)
{
    if (!sel || !page)
        return 0;
    IPSelectUndoGroup group(sel, "show all");
    int rc = 0;
    // Searches the page instead of the selection, so objects hidden earlier are found whether or
    // not they are selected. Hidden members inside ordinary groups are not reached, only those in
    // Clip groups.
    forEachSearched(ipPageGetFirstVis(page), [&](IPVis* v) {
        if (rc || !ipVisIsSelectable(v) || !v->hidden)
            return;
        if ((rc = ipSelectUndoSaveShow(sel, page, v)) == 0)
            ipVisSetHidden(v, 0);
    });
    return rc;
}

namespace {

// A line that line endings are for: a stroked path that is no guide, clipping
// path or arrowhead.
bool selectTakesArrows(IPVis* v)
{
    return v->kind == IP_VIS_PATH && !ipVisIsGuide(v) && !ipVisIsClipPath(v) && !ipVisIsArrowHead(v)
        && ipPathIsStroked(static_cast<IPVisPath*>(v), 0);
}

} // namespace

int ipSelectSetArrows(IPSelect* sel, IPPage* page, int start, int end)
{
    if (!sel || !page)
        return 0;
    // Besides the styles, -1 is let through for either end; it is the value ipSelectGetArrows
    // reports when the lines differ there.
    if (start < -1 || start > IP_ARROW_STYLE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "Start Arrow head");
    if (end < -1 || end > IP_ARROW_STYLE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "End Arrow head");
    IPSelectUndoGroup group(sel, "change line arrows");
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    ipPageMarkFormsAround(page, leaves, n);
    // The lines are found before any changes: new heads replace old ones.
    std::vector<IPVis*> lines;
    for (int32_t i = 0; i < n; i++) {
        IPVis* v = leaves[i];
        if (selectTakesArrows(v) && ipVisIsSelectable(v))
            lines.push_back(v);
    }
    std::free(leaves);
    int rc = 0;
    for (IPVis* v : lines) {
        // The present heads are read and saved for undo before ipPathSetArrows changes them.
        int oldStart = 0, oldEnd = 0;
        ipPathGetArrows(v, &oldStart, &oldEnd);
        if ((rc = ipSelectUndoSaveArrows(sel, page, v, oldStart, oldEnd)))
            break;
        // A path without a group leaves the selection; its new group takes its place there.
        bool wrapped = !ipPathGetArrowGroup(v);
        bool entry = wrapped && ipSelectIsEntry(sel, v);
        // The path must leave the selection while it still has no group around it. The direct flag
        // makes the toggle act on the path itself.
        if (entry) {
            int removed = 0;
            ipSelectToggle(sel, v, page, &removed, 1);
        }
        rc = ipPathSetArrows(page, v, start, end);
        if (entry && ipPathGetArrowGroup(v))
            ipSelectAddDirect(sel, page, ipPathGetArrowGroup(v));
        if (rc)
            break;
    }
    return rc;
}

int ipSelectGetArrows(IPSelect* sel, int* start, int* end, IPPage* page)
{
    (void)page;
    int sa = 0, ea = 0;
    bool first = true;
    int32_t n = 0;
    IPVis** leaves = sel ? ipSelectGetLeafArray(sel, &n) : nullptr;
    // Only the first 1000 fitting lines are compared, which bounds the work on large selections;
    // leaves that take no arrows do not count towards it.
    for (int32_t i = 0, seen = 0; i < n && seen < 1000; i++) {
        IPVis* v = leaves[i];
        if (!selectTakesArrows(v))
            continue;
        seen++;
        int s = 0, e = 0;
        ipPathGetArrows(v, &s, &e);
        if (first) {
            sa = s, ea = e;
            first = false;
            continue;
        }
        // The first line sets the value and any difference turns it into -1 for good. Start styles
        // 2, 2, 3 give -1, while end styles 1, 1, 1 give 1. Without any line both ends report 0.
        if (s != sa)
            sa = -1;
        if (e != ea)
            ea = -1;
    }
    std::free(leaves);
    if (start)
        *start = sa;
    if (end)
        *end = ea;
    return 0;
}

int ipSelectRemoveFromClip(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area, int reselect)
{
    if (!sel || !page || !vis)
        return 0;
    IPVis* parent = ipVisGetParent(vis);
    // Taking out the clipping path itself means moving its whole Clip group, so the step goes one
    // level up and looks for the parent again.
    if (ipVisIsClipPath(vis) && parent && ipVisIsClipGroup(parent)) {
        vis = parent;
        parent = ipVisGetParent(vis);
    }
    // A top-level object has no group to leave. Only a text clip group can still be undone here,
    // and that work belongs to the installed text hook.
    if (!parent) {
        if (!ipVisIsTextClipGroup(vis))
            return 0;
        const IPVisTextHooks* hooks = ipVisGetTextHooks();
        if (!hooks || !hooks->removeTextClip)
            return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Removing a text clip is not available yet");
        return hooks->removeTextClip(sel, page, vis, area);
    }
    // Saved while the object is still in its old place. On failure nothing has been moved yet.
    if (int rc = ipSelectUndoSaveRemove(sel, vis, page, "remove from clip", reselect))
        return rc;
    // The box is added to what area already holds, so the caller has to initialise it.
    if (area)
        rectUnion(area, area, &vis->bbox);
    ipPageRemoveVis(page, vis);
    // A removed object keeps its links for undo: its old followers must not
    // come along to the new place.
    vis->next = nullptr;
    // The object lands directly after its former group and so is painted just above it.
    ipPageInsertVisAfter(page, parent, vis);
    ipPageSetEdited(page);
    // The move is recorded as a removal and a paste. The neighbours are read only now, because the
    // insertion above has just set them.
    return ipSelectUndoSavePaste(sel, page, vis->prev, vis->next);
}
