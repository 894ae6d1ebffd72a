// The page-level operations on a page's display list: access and editing,
// content bounds, hit tests, no-draw marks, the pending object, the page's
// galleys and a few page flags.
#include "ippage.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ippathgeom.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "iptlpage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Yields null for a null object as well as for another kind, so callers use the result as test and
// cast in one. It also drops const, so read-only walks and walks that change marks can share it.
IPVisGroup* asGroup(const IPVis* v)
{
    return v && v->kind == IP_VIS_GROUP ? const_cast<IPVisGroup*>(static_cast<const IPVisGroup*>(v)) : nullptr;
}

IPVisPath* asPath(const IPVis* v)
{
    return v && v->kind == IP_VIS_PATH ? const_cast<IPVisPath*>(static_cast<const IPVisPath*>(v)) : nullptr;
}

IPVisText* asText(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? const_cast<IPVisText*>(static_cast<const IPVisText*>(v)) : nullptr;
}

// The object that follows a subtree in tree order.
IPVis* nextAfterSubtree(const IPVis* v)
{
    // The object's own next sibling comes first; failing that, the nearest ancestor with a sibling
    // supplies it. Null means the subtree ends the list.
    for (const IPVis* w = v; w; w = ipVisGetParent(w)) {
        if (w->next)
            return w->next;
    }
    return nullptr;
}

// Starts at head.next because page->head is a sentinel and not an object. The step to the next
// object reads v's links after fn returns, so fn must not unlink v, and it has no way to stop the
// walk early.
template <typename Fn> void forEachInTree(IPPage* page, Fn fn)
{
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v))
        fn(v);
}

bool isTextGalley(const IPVis* v)
{
    return ipVisIsGalley(v) != 0;
}

// The box an object adds to bounds; stroked paths grown when their boxes do
// not already hold half the line width.
OLKRect boundsBox(const IPVis* v, bool growStroked)
{
    // Works on a copy, so the object keeps its own corner order.
    OLKRect box = v->bbox;
    rectNormalise(&box);
    if (growStroked && ipGetBBoxIgnoresLineWidth()) {
        if (IPVisPath* p = asPath(v); p && ipPathIsStroked(p, 1)) {
            float half = p->lineWidth / 2;
            rectInflate(&box, half, half);
        }
    }
    return box;
}

// The union goes through a temporary so that out is not read and written by the same call.
void unionInto(OLKRect* out, const OLKRect& box)
{
    OLKRect joined;
    rectUnion(&joined, out, &box);
    *out = joined;
}

// Bounds of a sibling run (groups other than galleys and Shade groups
// entered); stops after `to`. Returns true when `to` was met.
bool siblingBounds(IPPage* page, const IPVis* first, const IPVis* to, OLKRect* out, const OLKRect* clip, bool grow)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (ipVisIsClipPath(v) && !ipVisCountsForBounds(v)) {
            // What the path clips, cut by its box.
            OLKRect clipped;
            // The rest of the run is measured into a rectangle of its own, because the cut must
            // touch only what follows the clipping path and not what out already holds.
            rectClear(&clipped);
            bool met = siblingBounds(page, v->next, to, &clipped, clip, grow);
            OLKRect box = v->bbox, cut;
            rectNormalise(&box);
            if (rectIntersection(&cut, &clipped, &box))
                unionInto(out, cut);
            // The recursion has already walked the remaining siblings, so going on with the loop
            // would count them again without the cut.
            return met;
        }
        IPVisGroup* g = asGroup(v);
        // Galleys and Shade groups fail this test and go to the branch below, where they count as
        // one object with their own box.
        if (g && !isTextGalley(v) && !ipVisIsShadeGroup(v)) {
            if (siblingBounds(page, g->firstChild, to, out, clip, grow))
                return true;
        } else if (ipVisCountsForBounds(v)) {
            OLKRect box = boundsBox(v, grow);
            // The clip only decides whether an object counts. A box that touches it is added
            // whole, unlike in clippedBounds, which adds just the part inside.
            if (!clip || rectsIntersect(&box, clip))
                unionInto(out, box);
        }
        // Tested after the box was added, so `to` itself is part of the bounds; for a group that
        // means after its contents.
        if (v == to)
            return true;
    }
    return false;
}

// Paths are left to ipPathHitTestRect, while other kinds are judged by their normalised box alone.
bool meetsClip(const IPVis* v, const OLKRect& clip)
{
    if (IPVisPath* p = asPath(v))
        return ipPathHitTestRect(p, &clip) != 0;
    OLKRect box = v->bbox;
    rectNormalise(&box);
    return rectsIntersect(&box, &clip) != 0;
}

// The clip is passed by value, so narrowing inside a group ends with that group. Within one run
// each clipping path narrows it for the siblings after it: with a clip of 0 to 100 across and a
// path box of 20 to 60, a later object at 50 to 90 adds only 50 to 60.
void clippedBounds(IPPage* page, const IPVis* first, OLKRect clip, OLKRect* out)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (ipVisIsClipPath(v)) {
            OLKRect box = v->bbox, cut;
            rectNormalise(&box);
            if (!rectIntersection(&cut, &clip, &box))
                return; // nothing after it can show
            clip = cut;
            continue;
        }
        IPVisGroup* g = asGroup(v);
        // Only these three kinds of group are entered. Another group is treated below as a single
        // object, by its own box and its own hidden state.
        if (g && (g->groupKind == IP_GROUP_SELECT || g->groupKind == IP_GROUP_CLIP || g->groupKind == IP_GROUP_FORM)) {
            clippedBounds(page, g->firstChild, clip, out);
            continue;
        }
        if (!ipVisCountsForBounds(v) || ipVisIsInvisiblePath(v) || ipVisIsHidden(page, v) || ipVisIsGuide(v))
            continue;
        // This test can reject a path whose box overlaps the clip, which the box intersection
        // below would let through.
        if (!meetsClip(v, clip))
            continue;
        OLKRect box = v->bbox, cut;
        rectNormalise(&box);
        if (rectIntersection(&cut, &box, &clip))
            unionInto(out, cut);
    }
}

// No clip is applied here: clip groups are entered and their contents add full boxes, while other
// groups add their own box without being entered. Hidden objects count too, since nothing asks
// ipVisIsHidden.
void unionBounds(const IPVis* first, OLKRect* out)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (ipVisIsClipGroup(v)) {
            unionBounds(ipGroupGetFirstChild(v), out);
            continue;
        }
        if (!ipVisCountsForBounds(v) || ipVisIsGuide(v) || ipVisIsInvisiblePath(v))
            continue;
        OLKRect box = v->bbox;
        rectNormalise(&box);
        unionInto(out, box);
    }
}

// Content wholly outside the crop box leaves a cleared rectangle, not the uncut one.
void cutToCrop(IPPage* page, OLKRect* out)
{
    OLKRect cut;
    if (rectIsEmpty(out) || !rectIntersection(&cut, out, &page->cropBox))
        rectClear(out);
    else
        *out = cut;
}

// Marks for ipVisListMarkOnly: 1 when the object or something below it is drawable.
bool markOnly(IPVis* first, IPVis* const* objects, int count, bool inside)
{
    bool any = false;
    for (IPVis* v = first; v; v = v->next) {
        // Being listed is inherited: `inside` is handed down, so everything below a listed group
        // stays drawable even if it is not in the list itself.
        bool listed = inside || ipVisIsInList(v, objects, count);
        bool drawable = listed;
        if (IPVisGroup* g = asGroup(v)) {
            bool below = markOnly(g->firstChild, objects, count, listed);
            // A group stays drawable for the sake of its contents. If only A of a group holding A
            // and B is listed, the group and A get 0 and B gets 1.
            drawable = drawable || below;
        }
        v->noDraw = drawable ? 0 : 1;
        any = any || drawable;
    }
    // A clipping path is drawn whenever something it clips is.
    if (first && any && ipVisIsClipPath(first)) {
        // Done after the loop because only then is it known whether a sibling is drawable. It
        // applies only to a path that is the first child of a group; one at the start of a
        // top-level run has no parent and keeps the mark from the loop.
        IPVis* parent = ipVisGetParent(first);
        if (parent && ipGroupGetFirstChild(parent) == first)
            first->noDraw = 0;
    }
    return any;
}

// Holds the document's modificationSuspended at 1 for the life of a scope. The earlier value is
// put back instead of 0, so a nested use does not end the suspension of the outer one, and every
// return path restores it. A null document is allowed and does nothing.
struct SuspendModified {
    explicit SuspendModified(IPDoc* d)
        : doc(d), saved(d ? d->modificationSuspended : 0)
    {
        if (doc)
            doc->modificationSuspended = 1;
    }
    ~SuspendModified()
    {
        if (doc)
            doc->modificationSuspended = saved;
    }
    IPDoc* doc;
    int saved;
};

// The steps run in this fixed order and the first non-zero code is returned at once, so
// ipTLChainEnd is reached only when all the earlier steps succeeded.
int reflowChain(IPPage* page, Galley* g)
{
    void* chain = g->firstLine;
    if (int rc = ipTLChainPrepare(chain))
        return rc;
    if (int rc = ipTLChainBegin(page, chain))
        return rc;
    if (int rc = ipTLChainRebreak(chain))
        return rc;
    if (int rc = ipTLChainReflow(chain))
        return rc;
    return ipTLChainEnd(chain);
}

} // namespace

// ---------------------------------------------------------------------------
// Access to the list

IPVis* ipPageGetLastVisObj(IPPage* page)
{
    // On an empty list lastVis points at the sentinel, which must not be handed out as an object.
    return page && page->lastVis != &page->head ? page->lastVis : nullptr;
}

// The last object in the list may lie deep inside groups, so the climb through its parents ends at
// the top-level object that holds it.
IPVis* ipPageGetLastTopObj(IPPage* page)
{
    IPVis* v = ipPageGetLastVisObj(page);
    for (IPVis* p = ipVisGetParent(v); p; p = ipVisGetParent(p))
        v = p;
    return v;
}

// The first object's prev is the sentinel, which lets unlinking write through prev without a
// special case for the first object. A null `last` with a non-null `first` leaves lastVis as it
// was, so the caller then has to see to it.
void ipPageSetDisplayList(IPPage* page, IPVis* first, IPVis* last)
{
    if (!page)
        return;
    page->head.next = first;
    if (first)
        first->prev = &page->head;
    if (last)
        page->lastVis = last;
    else if (!first)
        page->lastVis = &page->head;
}

void ipPageDeleteVisObj(IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return;
    ipPageRemoveVis(page, vis);
    ipPageSetEdited(page);
}

// The new objects go in one by one in front of vis, which keeps their order, and vis is then
// unlinked by hand. An empty list makes this a plain removal, and null entries are skipped.
int ipPageReplaceVisObjList(IPPage* page, IPVis* vis, IPVis* const* objects, int count)
{
    if (!vis)
        return 0;
    if (!objects || count <= 0) {
        ipPageRemoveVis(page, vis);
        return 0;
    }
    // Noted before the insertions, while lastVis still describes the old list.
    bool wasLast = page && page->lastVis == vis;
    for (int i = 0; i < count; i++) {
        if (!objects[i])
            continue;
        // An object taken from another run must not bring its old siblings along.
        objects[i]->next = nullptr;
        ipPageInsertVisBefore(page, objects[i], vis);
    }
    // Read after the loop, so this is the last object inserted; when every entry was null it is
    // still the old neighbour.
    IPVis* before = vis->prev;
    IPVis* after = vis->next;
    before->next = after;
    if (after)
        after->prev = before;
    if (wasLast)
        page->lastVis = before;
    return 0;
}

int ipPageReplaceVisObj(IPVis* vis, IPPage* page, IPVis* replacement)
{
    return ipPageReplaceVisObjList(page, vis, &replacement, 1);
}

// Ownership is a matter of memory: the object must lie in the page's arena. Being linked into the
// page's list is not enough, which is what ipPageAdoptObjects relies on.
int ipPageOwnsVisObj(IPPage* page, const IPVis* vis)
{
    return page && vis && page->arena && olkChainContains(page->arena, vis);
}

// Image data is freed for each object from `from` through `to` in tree order, before the links
// change. With no `next`, `to` becomes the end of its run and lastVis has to be worked out again.
// A null `from` only relinks.
void ipPageRelinkAfter(IPVis* from, IPVis* to, IPPage* page, IPVis* next)
{
    if (!to)
        return;
    for (IPVis* v = from; v; v = ipVisGetNextInTree(v)) {
        ipVisListFreeImageData(page, v, page ? page->doc : nullptr);
        if (v == to)
            break;
    }
    to->next = next;
    if (next)
        next->prev = to;
    else
        ipPageUpdateLastVisObj(page);
}

// Groups count as objects in their own right, in addition to what they hold.
int32_t ipVisListCountDrawable(const IPVis* first)
{
    int32_t n = 0;
    for (const IPVis* v = first; v; v = ipVisGetNextInTree(v))
        n += v->noDraw ? 0 : 1;
    return n;
}

// Counts first, then fills an array of exactly that size in tree order. The array is the caller's
// to free; the objects still belong to their page.
IPVis** ipPageGetVisObjects(IPVis* first, int32_t* count)
{
    int32_t n = ipVisListCountDrawable(first);
    if (count)
        *count = 0;
    if (n == 0) {
        // Both an empty result and a failed allocation return null, so the error is cleared here
        // to let a caller tell them apart.
        olkClearError();
        return nullptr;
    }
    auto** array = static_cast<IPVis**>(olkcallocArray(static_cast<size_t>(n), sizeof(IPVis*), "ipPageGetVisObjects"));
    if (!array)
        return nullptr;
    int32_t i = 0;
    for (IPVis* v = first; v && i < n; v = ipVisGetNextInTree(v)) {
        if (!v->noDraw)
            array[i++] = v;
    }
    if (count)
        *count = i;
    return array;
}

IPVis** ipPageGetVisArray(IPPage* page, int32_t* count)
{
    if (count)
        *count = 0;
    if (!page)
        return nullptr;
    return ipPageGetVisObjects(ipPageGetFirstVisObj(page, nullptr), count);
}

// Returns -1 when the page's list cannot be had and 0 when there is no page. Runs in render mode 3
// are in the total but not in `visible`.
int32_t ipPageCountTextObjs(IPPage* page, int32_t* visible)
{
    if (visible)
        *visible = 0;
    if (!page)
        return 0;
    int status = 0;
    // Called for its status only; the walk below starts from page->head by itself.
    ipPageGetFirstVisObj(page, &status);
    if (status)
        return -1;
    int32_t n = 0, shown = 0;
    forEachInTree(page, [&](IPVis* v) {
        IPVisText* t = asText(v);
        if (!t || !t->chars)
            return;
        // A positioned space (0xFFFE) is text too; only the deleted bit removes a run.
        if (t->chars->count == 0 || (t->textAttr & IP_TEXT_ATTR_DELETED))
            return;
        n++;
        if ((t->renderMode & IP_TEXT_MODE_MASK) != 3)
            shown++;
    });
    if (visible)
        *visible = shown;
    return n;
}

int32_t ipPageCountContentObjs(IPPage* page)
{
    int32_t n = 0;
    if (page)
        forEachInTree(page, [&](IPVis* v) { n += ipVisIsGuide(v) ? 0 : 1; });
    return n;
}

int ipPagePrepareTextObjs(IPPage* page)
{
    if (!page)
        return 0;
    int rc = 0;
    forEachInTree(page, [&](IPVis* v) {
        // The walk cannot be stopped from inside, so after the first failure the remaining objects
        // are passed over and that first code is kept.
        if (!rc && v->kind == IP_VIS_TEXT)
            rc = ipTextPrepare(page, v);
    });
    return rc;
}

// ---------------------------------------------------------------------------
// Content bounds

int ipVisCountsForBounds(const IPVis* vis)
{
    // Clipping paths and guides never add to bounds, nor do paths that paint nothing. Groups are
    // not excluded as such, so a caller that enters a group must decide on that before asking
    // here.
    if (!vis || !ipVisIsSelectable(vis) || ipVisIsClipPath(vis) || ipVisIsGuide(vis))
        return 0;
    IPVisPath* p = asPath(vis);
    return !(p && p->paintOp == IP_PAINT_NONE);
}

void ipVisListGetBBox(IPPage* page, const IPVis* from, const IPVis* to, OLKRect* out, const OLKRect* clip,
    int growStroked, int clearFirst)
{
    if (!out)
        return;
    // Without clearFirst the result is joined to what out already holds, so several ranges can be
    // gathered into one box.
    if (clearFirst)
        rectClear(out);
    // From an object inside a group the walk climbs out again after its siblings.
    bool met = false;
    // Each pass covers the rest of one sibling run, then moves to whatever follows the parent.
    // Starting at B in a group of A, B and C that is followed by D, the first pass takes B and C
    // and the second starts at D. Reaching `to` or the top level ends it.
    for (const IPVis* run = from; run && !met;) {
        met = siblingBounds(page, run, to, out, clip, growStroked != 0);
        const IPVis* parent = ipVisGetParent(run);
        run = parent ? nextAfterSubtree(parent) : nullptr;
        if (!parent)
            break;
    }
}

// The crop box only selects objects here. One that straddles its edge adds its whole box, so the
// result can extend past the crop box, unlike that of ipPageGetContentBounds.
void ipPageGetPageBBox(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (page)
        ipVisListGetBBox(page, page->head.next, nullptr, out, &page->cropBox, 1, 1);
}

void ipVisListClippedBounds(IPPage* page, const IPVis* first, const OLKRect* clip, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (!clip)
        return;
    clippedBounds(page, first, *clip, out);
}

// Starts with the media box as the clip, narrows it by clipping paths on the way down, and cuts
// the total to the crop box at the end. Hidden and invisible objects are left out.
void ipPageGetContentBounds(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (!page)
        return;
    ipVisListClippedBounds(page, page->head.next, &page->mediaBox, out);
    cutToCrop(page, out);
}

void ipVisListUnionBounds(IPPage* page, const IPVis* first, OLKRect* out)
{
    (void)page;
    if (!out)
        return;
    rectClear(out);
    unionBounds(first, out);
}

// Takes the full boxes from unionBounds, hidden objects included, and cuts only their union to the
// crop box. The result can therefore be larger than the content bounds of the same page.
void ipPageGetObjectBounds(IPPage* page, OLKRect* out)
{
    if (!out)
        return;
    rectClear(out);
    if (!page)
        return;
    ipVisListUnionBounds(page, page->head.next, out);
    cutToCrop(page, out);
}

// ---------------------------------------------------------------------------
// Hit tests

namespace {

// Among the boxes that contain the point the smallest area wins, so a small object is found even
// when a larger one covers it: 10 by 10 (100) beats 100 by 20 (2000). With equal areas the earlier
// object in the list is kept. `wanted` is a plain function pointer, so the lambdas passed in
// cannot capture.
IPVis* smallestAt(IPPage* page, float x, float y, bool (*wanted)(const IPVis*))
{
    if (!page)
        return nullptr;
    OLKPoint p = {x, y};
    IPVis* best = nullptr;
    float bestArea = 0;
    forEachInTree(page, [&](IPVis* v) {
        if (!wanted(v))
            return;
        OLKRect box = v->bbox;
        rectNormalise(&box);
        if (!rectContainsPoint(&box, &p))
            return;
        float area = rectArea(&box);
        // bestArea starts at 0, which no area could undercut, hence the separate test for the
        // first match.
        if (!best || area < bestArea) {
            best = v;
            bestArea = area;
        }
    });
    return best;
}

} // namespace

IPVis* ipPageFindTextAt(IPPage* page, float x, float y)
{
    return smallestAt(page, x, y, [](const IPVis* v) { return v->kind == IP_VIS_TEXT; });
}

IPVis* ipPageFindImageAt(IPPage* page, float x, float y)
{
    return smallestAt(page, x, y, [](const IPVis* v) { return ipVisIsImage(v) != 0; });
}

// The last hit in tree order wins, which is the object painted on top. Its lock is tested only at
// the end, so an unlocked object lying over a locked one gives null instead of the locked one
// below.
IPVis* ipPageFindLockedAt(IPPage* page, const OLKPoint* point)
{
    if (!page || !point)
        return nullptr;
    IPVis* hit = nullptr;
    for (IPVis* v = page->head.next; v;) {
        // Groups other than galleys are never hit themselves; the walk goes straight on to their
        // contents.
        if (asGroup(v) && !isTextGalley(v)) {
            v = ipVisGetNextInTree(v);
            continue;
        }
        if (ipVisIsSelectable(v) && !ipVisIsGuide(v) && ipVisHitTest(v, point, ipPathHitTolerance(1)))
            hit = v;
        // A text galley is hit as a whole.
        v = asGroup(v) ? nextAfterSubtree(v) : ipVisGetNextInTree(v);
    }
    return hit && ipVisIsLocked(hit) ? hit : nullptr;
}

// Page guides are ignored, so a page whose only locked objects are its guides reports 0.
int ipPageHasLockedObjects(IPPage* page)
{
    if (!page)
        return 0;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (ipVisIsLocked(v) && !ipVisIsPageGuide(v))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// No-draw marks

void ipPageShowObjects(IPPage* page)
{
    if (page)
        forEachInTree(page, [](IPVis* v) { v->noDraw = 0; });
}

void ipPageHideObjects(IPPage* page)
{
    if (page)
        forEachInTree(page, [](IPVis* v) { v->noDraw = 1; });
}

// The marks are written whatever status comes back, so a non-zero result does not mean that the
// page was left unchanged.
int ipPageSetAllNoDraw(IPPage* page, int mark)
{
    if (!page)
        return 0;
    int status = 0;
    ipPageGetFirstVisObj(page, &status);
    forEachInTree(page, [&](IPVis* v) { v->noDraw = static_cast<uint8_t>(mark); });
    return status;
}

void ipPageShowAll(IPPage* page)
{
    if (!page)
        return;
    ipPageShowObjects(page);
    for (Galley* g = page->galleys; g; g = g->next)
        ipTLGalleySetTextNoDraw(g, 0);
}

// The galley pass comes second because ipPageShowObjects sets every mark in the tree to 0 and
// would undo a mark set there earlier.
void ipPageShowObjectsHideGalleyText(IPPage* page)
{
    if (!page)
        return;
    ipPageShowObjects(page);
    for (Galley* g = page->galleys; g; g = g->next)
        ipTLGalleySetTextNoDraw(g, 1);
}

// Each object keeps its own saved mark, so objects added between saving and
// ipPageRestoreNoDrawMarks have none from this call.
void ipPageSaveNoDrawMarks(IPPage* page)
{
    if (page)
        forEachInTree(page, ipVisSaveNoDraw);
}

void ipPageRestoreNoDrawMarks(IPPage* page)
{
    if (page)
        forEachInTree(page, ipVisRestoreNoDraw);
}

// Every mark in the run is overwritten, also on objects that were already hidden. A caller who
// needs the old marks must save them first.
void ipVisListMarkOnly(IPVis* first, IPVis* const* objects, int count)
{
    markOnly(first, objects, count, false);
}

// ---------------------------------------------------------------------------
// The pending object

int ipPageHasPendingObj(const IPPage* page)
{
    return page && page->pendingVis;
}

// Anything inside the pending object counts as pending too, hence the climb through the parents.
int ipPageIsPendingObj(const IPPage* page, const IPVis* vis)
{
    if (!page || !page->pendingVis)
        return 0;
    for (const IPVis* v = vis; v; v = ipVisGetParent(v)) {
        if (v == page->pendingVis)
            return 1;
    }
    return 0;
}

// Only the pointer is kept. The object is neither linked into the list nor taken out of an earlier
// place here.
void ipPageSetPendingObj(IPPage* page, IPVis* vis)
{
    if (page)
        page->pendingVis = vis;
}

void ipPageDropPendingObj(IPPage* page, OLKRect* box)
{
    if (box)
        rectClear(box);
    if (!page || !page->pendingVis)
        return;
    IPVis* v = page->pendingVis;
    // Copied before the object is removed, so the caller still learns which area it covered.
    if (box)
        *box = v->bbox;
    // An object outside the page's arena is only forgotten, not removed from a list. The pointer
    // is cleared and the page marked as edited in both cases.
    if (ipPageOwnsVisObj(page, v))
        ipPageRemoveVis(page, v);
    page->pendingVis = nullptr;
    ipPageSetEdited(page);
}

// ---------------------------------------------------------------------------
// Galleys

int ipPageHasGalleys(const IPPage* page)
{
    return page && page->galleys;
}

// Returns one galley for each chain, the one whose chainMark is -1. The marks are set by
// ipTLGalleyNumberChains, which must run before they are read. The caller frees the array with
// std::free, but the galleys remain the page's.
Galley** ipPageGetGalleys(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    if (!page || !page->galleys)
        return nullptr;
    ipTLGalleyNumberChains(page);
    int n = 0;
    for (Galley* g = page->galleys; g; g = g->next)
        n += g->chainMark == -1 ? 1 : 0;
    if (!n)
        return nullptr;
    auto** array = static_cast<Galley**>(olkcallocArray(static_cast<size_t>(n), sizeof(Galley*), "ipPageGetGalleys"));
    if (!array)
        return nullptr;
    int i = 0;
    for (Galley* g = page->galleys; g && i < n; g = g->next) {
        if (g->chainMark == -1)
            array[i++] = g;
    }
    if (count)
        *count = i;
    return array;
}

// Hidden or excluded galleys become null in their slot and the count stays the same, so callers
// must skip null entries. An exclusion has to match both the page index and the galley. `count` is
// required here, as the loop reads it.
Galley** ipPageGetVisibleGalleys(IPPage* page, const IPGalleyExclusion* exclusions, int exclusionCount, int* count)
{
    Galley** array = ipPageGetGalleys(page, count);
    for (int i = 0; array && i < *count; i++) {
        Galley* g = array[i];
        bool hide = g->group && ipVisIsHidden(page, g->group);
        for (int e = 0; !hide && exclusions && e < exclusionCount; e++)
            hide = exclusions[e].pageIndex == page->pageIndex && exclusions[e].galley == g;
        if (hide)
            array[i] = nullptr;
    }
    return array;
}

int ipPageFreeGalleys(IPPage* page)
{
    if (!page)
        return 0;
    while (Galley* g = page->galleys) {
        // The chain is finished and checked before anything of it is freed. On failure this galley
        // is still the head of page->galleys and those before it are already gone, so the list
        // stays consistent.
        if (ipTLChainFinish(g->firstLine) || ipTLChainCheck(g->firstLine))
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        // Unlinked while g can still be read; its block is freed at the end of the pass.
        page->galleys = g->next;
        ipTLChainFree(g->firstLine);
        // In a chain of one line both pointers are the same, and freeing both would free that line
        // twice.
        if (g->lastLine != g->firstLine)
            ipTLChainFree(g->lastLine);
        std::free(g->heapBlock);
    }
    // An unedited page has its text runs left as they are.
    if (page->editCount)
        ipPageCompactText(page);
    page->linesBuilt = 0;
    if (page->textArena)
        olkChainReset(page->textArena);
    return 0;
}

void ipPageCompactText(IPPage* page)
{
    if (!page)
        return;
    // Empty runs are collected first and removed after the walk, because removing one inside the
    // callback would break the links that the walk reads next.
    std::vector<IPVis*> empty;
    forEachInTree(page, [&](IPVis* v) {
        IPVisText* t = asText(v);
        if (!t || !t->chars)
            return;
        // A run marked as deleted is emptied here, which makes it fall under the next test and go
        // with the others.
        if (t->textAttr & IP_TEXT_ATTR_DELETED)
            t->chars->count = 0;
        if (t->chars->count == 0)
            empty.push_back(v);
    });
    for (IPVis* v : empty)
        ipPageRemoveVis(page, v);
}

int ipGalleyReflow(IPPage* page, Galley* galley)
{
    if (!galley)
        return 0;
    SuspendModified suspend(page ? page->doc : nullptr);
    return reflowChain(page, galley);
}

// Only the head of each chain is reflowed, since one call handles the chain as a whole; going
// through all the galleys would repeat the work. The first error stops the loop, and the array is
// freed either way.
int ipPageReflowGalleys(IPPage* page)
{
    if (!page)
        return 0;
    SuspendModified suspend(page->doc);
    int count = 0;
    Galley** heads = ipPageGetGalleys(page, &count);
    int rc = 0;
    for (int i = 0; i < count && !rc; i++)
        rc = reflowChain(page, heads[i]);
    std::free(heads);
    return rc;
}

// Only a result of 1 from the check counts as a finding, and the first one ends the search. Other
// results are passed over.
int ipPageCheckGalleyText(IPPage* page)
{
    if (!page)
        return 0;
    OLKProgress* progress = ipGetProgress();
    for (Galley* g = page->galleys; g; g = g->next) {
        olkProgressMessage(progress, 0, "%s", ipGStr("Checking text..."));
        if (ipTLChainCheckText(g->firstLine) == 1)
            return 1;
    }
    return 0;
}

// Chains are checked again here and just those that answer 1 are fixed, so this does not depend on
// an earlier ipPageCheckGalleyText.
int ipPageFixGalleyText(IPPage* page)
{
    if (!page)
        return 0;
    for (Galley* g = page->galleys; g; g = g->next) {
        if (ipTLChainCheckText(g->firstLine) == 1) {
            if (int rc = ipTLChainFixText(g->firstLine))
                return rc;
        }
    }
    return 0;
}

int ipPageDeleteGalleyClips(IPPage* page)
{
    if (!page)
        return 0;
    for (Galley* g = page->galleys; g; g = g->next) {
        if (int rc = ipTLLineDeleteClips(g->firstLine))
            return rc;
    }
    return 0;
}

Galley* ipPageGetGalleyAt(IPPage* page, float x, float y)
{
    if (!page)
        return nullptr;
    OLKPoint p = {x, y};
    for (Galley* g = page->galleys; g; g = g->next) {
        // Galleys without lines or without a group, and those with any flag set, cannot be hit.
        if (!g->firstLine || g->flags || !g->group)
            continue;
        // A locked galley is passed over only when it holds characters; an empty one can still be
        // found.
        if (ipVisIsLocked(g->group) && ipTLGalleyHasChars(g))
            continue;
        // Tests the quad and not the bounding box, so the corners of the box around a rotated
        // galley do not count as hits.
        if (quadContainsPoint(&g->group->quad, &p))
            return g;
    }
    return nullptr;
}

// Collects page indexes in order of first appearance, without repeats or negative values: {2, 5,
// -1} from one galley and {5, 7} from the next give 2, 5, 7. The caller owns the array, and no
// links gives null with a count of 0.
int32_t* ipPageGetLinkedPages(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    if (!page)
        return nullptr;
    std::vector<int32_t> pages;
    for (Galley* g = page->galleys; g; g = g->next) {
        int32_t linked[3];
        int n = ipTLGalleyGetLinkedPages(g, linked);
        for (int i = 0; i < n && i < 3; i++) {
            if (linked[i] >= 0 && std::find(pages.begin(), pages.end(), linked[i]) == pages.end())
                pages.push_back(linked[i]);
        }
    }
    if (pages.empty())
        return nullptr;
    auto* array = static_cast<int32_t*>(olkcallocArray(pages.size(), sizeof(int32_t), "ipPageGetLinkedPages"));
    if (!array)
        return nullptr;
    std::copy(pages.begin(), pages.end(), array);
    if (count)
        *count = static_cast<int>(pages.size());
    return array;
}

int ipPageHasParaStyles(IPPage* page)
{
    if (!page || !page->resources)
        return 0;
    return ipDictGetCount(ipDictGetQuietDict(page->resources, "Para")) > 0;
}

// A missing entry, or one that is not a boolean, reads as 0.
int ipPageGetOverset(IPPage* page)
{
    IPObj* v = page ? ipDictGetQuietStr(page->dict, "Overset", IPOBJ_BOOL) : nullptr;
    return v ? v->v.i : 0;
}

int ipPageSetOverset(IPPage* page, int flag)
{
    if (!page || !page->dict)
        return 0;
    IPObj v;
    return ipDictPut(page->dict, ipNameIntern("Overset"), ipObjSetBool(flag ? 1 : 0, &v));
}

// Records the page's edit count and the document's change number along with the flag.
// ipPageNeedsLineBuild compares these two stamps later and does not look at linesBuilt.
void ipPagesMarkLinesBuilt(IPPage* page)
{
    if (!page)
        return;
    page->linesBuilt = 1;
    page->editCountAtLineBuild = page->editCount;
    page->docChangeAtLineBuild = page->doc ? page->doc->changeNumber : 0;
}

// With `check` 0 the answer is 1 for any page. Otherwise lines built at edit count 3 and change
// number 12 stay valid only while both are unchanged, and an edit count of 0 at build time always
// asks for a new build.
int ipPageNeedsLineBuild(IPPage* page, int check)
{
    if (!page)
        return 0;
    if (!check)
        return 1;
    int docChange = page->doc ? page->doc->changeNumber : 0;
    return docChange != page->docChangeAtLineBuild || page->editCountAtLineBuild == 0
        || page->editCountAtLineBuild != page->editCount;
}

// Replaces only the document half of the stamp; the edit count recorded at the build still has to
// match.
void ipPageSetLineBuildStamp(IPPage* page, int number)
{
    if (page)
        page->docChangeAtLineBuild = number;
}

// ---------------------------------------------------------------------------
// Other page operations

int ipPageAdoptObjects(IPPage* page)
{
    // Concerns only parsed pages that were edited. Each object outside the page's arena is
    // replaced by a copy made in it, so that the list ends up in the page's own memory.
    if (!page || !page->parsed || !page->editCount)
        return 0;
    for (IPVis* v = page->head.next; v;) {
        // An owned group may still hold objects from elsewhere, so the walk steps into it.
        if (ipPageOwnsVisObj(page, v)) {
            v = ipVisGetNextInTree(v);
            continue;
        }
        IPVis* copy = ipVisCopy(page, page->arena, v, 1, 0);
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipPageReplaceVisObj(v, page, copy);
        // Goes on from the copy, because v is no longer in the list, and passes over the copy's
        // contents, which were just made.
        v = nextAfterSubtree(copy);
    }
    return 0;
}

namespace {

// The pair list of the document: (page index, key) pairs of 32-bit words.
bool findPair(const OLKBuffer* pairs, int32_t index, int32_t key)
{
    // A pair takes 8 bytes and the division drops an incomplete one: 20 bytes hold 2 pairs.
    size_t n = pairs ? olkBufferGetLength(pairs) / (2 * sizeof(int32_t)) : 0;
    const auto* words = static_cast<const int32_t*>(pairs ? olkBufferGetData(pairs) : nullptr);
    for (size_t i = 0; words && i < n; i++) {
        if (words[2 * i] == index && words[2 * i + 1] == key)
            return true;
    }
    return false;
}

} // namespace

int ipPageIsDocPairSet(IPPage* page, int32_t key)
{
    // Once the page has been edited its pairs no longer apply, so the answer is 0 even if the pair
    // is in the list.
    if (!page || !page->doc || page->editCount)
        return 0;
    return findPair(page->doc->lists[2], page->pageIndex, key);
}

int ipPageSetDocPair(IPPage* page, int32_t key)
{
    if (!page || !page->doc)
        return 0;
    // A reference to the document's slot, so that a buffer created on first use is stored there.
    OLKBuffer*& pairs = page->doc->lists[2];
    if (!pairs && !(pairs = olkBufferCreate()))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A pair already present is not added again, so repeated calls do not make the buffer grow.
    if (findPair(pairs, page->pageIndex, key))
        return 0;
    const int32_t pair[2] = {page->pageIndex, key};
    return olkBufferAppend(pairs, pair, sizeof pair);
}

// Looks at the pages after this one, then with `wrap` from the start up to and including this one.
// From index 3 of 10 that is 4 to 9, then 0 to 3. The page found is returned without being
// released, so the caller has to release it.
IPPage* ipPageFindNextWithFields(IPPage* page, int wrap)
{
    if (!page || !page->doc)
        return nullptr;
    IPDoc* doc = page->doc;
    auto look = [&](int from, int to) -> IPPage* {
        for (int i = from; i < to; i++) {
            IPPage* p = ipDocLoadPage(doc, i);
            // A page that fails to load is skipped and does not end the search.
            if (!p)
                continue;
            if (ipPageHasFields(p))
                return p;
            ipPageRelease(p);
        }
        return nullptr;
    };
    if (IPPage* found = look(page->pageIndex + 1, doc->pageCount))
        return found;
    IPPage* found = wrap ? look(0, std::min(page->pageIndex + 1, doc->pageCount)) : nullptr;
    olkClearError();
    return found;
}

// Each text object weighs 2 and each path 1, and the family with the largest sum wins. Three texts
// in family 1 make 6 and beat five paths in family 2. `count` receives that sum, not a number of
// objects. Equal sums go to the lower family, and -1 means no coloured object was found.
int ipPageGetMainColourFamily(IPPage* page, int* count)
{
    if (count)
        *count = 0;
    if (!page)
        return -1;
    int counts[14] = {};
    forEachInTree(page, [&](IPVis* v) {
        if (v->kind != IP_VIS_TEXT && v->kind != IP_VIS_PATH)
            return;
        IPColour c {};
        // An object with both stroke and fill counts once, by its stroke colour.
        if (ipVisHasStroke(v))
            ipVisGetStrokeColour(v, &c);
        else if (ipVisHasFill(v))
            ipVisGetFillColour(v, &c);
        else
            return;
        // The bound keeps the family inside the table; an object of a higher family is not
        // counted.
        if (c.family < 14)
            counts[c.family] += v->kind == IP_VIS_TEXT ? 2 : 1;
    });
    int best = -1;
    for (int f = 0; f < 14; f++) {
        if (counts[f] > 0 && (best < 0 || counts[f] > counts[best]))
            best = f;
    }
    if (count && best >= 0)
        *count = counts[best];
    return best;
}

// ---------------------------------------------------------------------------
// Accessors of the working objects

OLKChain* ipPageGetArena(const IPPage* page)
{
    return page ? page->arena : nullptr;
}

// The parse context is given the same arena. ipPageSetTextArena does this too, so the parse
// context follows whichever of the two was called last. The previous arena is not freed here.
void ipPageSetArena(IPPage* page, OLKChain* arena)
{
    if (!page)
        return;
    page->arena = arena;
    ipParseContextSetArena(page->parseContext, arena);
}

OLKChain* ipPageGetTextArena(const IPPage* page)
{
    return page ? page->textArena : nullptr;
}

void ipPageSetTextArena(IPPage* page, OLKChain* arena)
{
    if (!page)
        return;
    page->textArena = arena;
    ipParseContextSetArena(page->parseContext, arena);
}

OLKChain* ipPageGetRenderArena(const IPPage* page)
{
    return page ? page->renderArena : nullptr;
}

// Unlike the other two arenas, this one is not passed to the parse context.
void ipPageSetRenderArena(IPPage* page, OLKChain* arena)
{
    if (page)
        page->renderArena = arena;
}

IPParseContext* ipPageGetParseContext(const IPPage* page)
{
    return page ? page->parseContext : nullptr;
}

// Guides in this list hang from a sentinel of their own, apart from page->head, so walks over the
// display list do not meet them.
IPVis* ipPageGetFirstGuideObj(IPPage* page)
{
    return page ? page->guideHead.next : nullptr;
}

int ipPageGetRenderMark(const IPPage* page)
{
    return page ? page->renderMark : 0;
}

// Only the low 8 bits survive the cast, so 256 is stored as 0.
void ipPageSetRenderMark(IPPage* page, int mark)
{
    if (page)
        page->renderMark = static_cast<uint8_t>(mark);
}

// Sets the flag alone. The stamps that ipPageNeedsLineBuild compares are written by
// ipPagesMarkLinesBuilt.
void ipPageSetLinesBuilt(IPPage* page, int value)
{
    if (page)
        page->linesBuilt = static_cast<uint8_t>(value);
}

int ipPageGetChangeCount(const IPPage* page)
{
    return page ? page->changeCount : 0;
}

// This counter is separate from editCount, so raising it does not make the built lines out of
// date.
void ipPageBumpChangeCount(IPPage* page)
{
    if (page)
        page->changeCount++;
}

void ipPageStampRenderTime(IPPage* page)
{
    if (page)
        page->renderTime = static_cast<int64_t>(std::time(nullptr));
}

// Only the depth goes back to 0; nothing that the stack entries refer to is released here.
void ipPageResetGStateStack(IPPage* page)
{
    if (!page)
        return;
    page->gstateDepth = 0;
}
