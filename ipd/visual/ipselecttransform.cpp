// Operations on the selection as a whole that the object tools need first:
// deleting, undoing a transform, the leaves of the selection, and removing
// what lies in rectangles.
#include "ipselect.h"
#include "ipsettings.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipvisual.h"
#include "ipvisualpriv.h"

#include "global/text/istr.h"
#include "ipfdict.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace ipvis;

namespace {

// Groups are opened and never listed themselves, so an empty group adds nothing. The walk is depth
// first in sibling order, which keeps the leaves of one entry in the order of its child lists.
void collectLeaves(IPVis* vis, std::vector<IPVis*>& out)
{
    if (vis->kind == IP_VIS_GROUP) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next)
            collectLeaves(c, out);
    } else {
        out.push_back(vis);
    }
}

// A heap copy of the objects (tag names the asker); NULL for none.
IPVis** visHeapArray(const std::vector<IPVis*>& items, int32_t* count, const char* tag)
{
    // An empty list and a failed allocation both give NULL, and count is written only on success.
    // Callers therefore zero their count before calling.
    if (items.empty())
        return nullptr;
    auto* out = static_cast<IPVis**>(olkmalloc(sizeof(IPVis*) * items.size(), tag));
    if (!out)
        return nullptr;
    std::copy(items.begin(), items.end(), out);
    if (count)
        *count = static_cast<int32_t>(items.size());
    // The array belongs to the caller, who releases it with std::free. The objects in it stay in
    // the page.
    return out;
}

// Declared ahead of its body because removeWithUndo needs it before the later part of this unnamed
// namespace defines it.
int saveClipStep(IPSelect* sel, IPPage* page, IPVis* path, int kind, const char* name);

// Takes an object out of the page with a removal step; its box joins area.
// A clipping path takes its Clip group with it: the group is released first
// with a step of its own (what it clipped takes its place), so that undo puts
// the path back at the head of that run and then builds the group around it
// again. Unlinked together, the group could not be given back.
int removeWithUndo(IPSelect* sel, IPPage* page, IPVis* vis, const char* name, OLKRect* area)
{
    IPVis* clipGroup = ipVisIsClipPath(vis) ? ipVisGetParent(vis) : nullptr;
    // Only the first child of a Clip group takes the group along. A clip path found further down
    // the list is removed like any other object.
    if (clipGroup && ipVisIsClipGroup(clipGroup) && ipGroupGetFirstChild(clipGroup) == vis) {
        // The step has to be saved while the group still stands: saveClipStep reads the path's
        // parent and the group's last child, and the dissolve below takes that structure apart.
        if (int rc = saveClipStep(sel, page, vis, IP_UNDO_UNCLIP, name))
            return rc;
        ipGroupDissolve(clipGroup);
    }
    if (int rc = ipSelectUndoSaveRemove(sel, vis, page, name, 1))
        return rc;
    rectUniteNormalised(area, &vis->bbox);
    ipPageRemoveVis(page, vis);
    ipPageSetEdited(page);
    return 0;
}

} // namespace

int ipVisIsBorderPath(const IPVis* vis)
{
    // The frame a Border group draws around its object: its last child.
    IPVis* parent = vis && vis->kind == IP_VIS_PATH ? ipVisGetParent(vis) : nullptr;
    // The path must be last without also being first, so a path alone in a Border group is neither
    // border nor background. With children A, object, B, only B passes here and only A passes in
    // ipVisIsBackgroundPath.
    return parent && ipGroupGetType(parent) == IP_GROUP_BORDER && !vis->next && ipGroupGetFirstChild(parent) != vis;
}

int ipVisIsBackgroundPath(const IPVis* vis)
{
    // The background of a Border group: its first child, drawn under the object.
    IPVis* parent = vis && vis->kind == IP_VIS_PATH ? ipVisGetParent(vis) : nullptr;
    return parent && ipGroupGetType(parent) == IP_GROUP_BORDER && ipGroupGetFirstChild(parent) == vis && vis->next;
}

// Flags each form that encloses one of the objects, at any depth, by climbing the parent links. An
// object that is itself a form is not flagged, since the climb starts at its parent. Call it while
// the objects are still linked in the page: once they are taken out, the way up to their forms is
// lost.
void ipPageMarkFormsAround(IPPage* page, IPVis* const* objects, int32_t count)
{
    if (!page || !objects || count <= 0)
        return;
    // The loop reads the parent fields directly, so they are set for the whole page first.
    ipPageSetParents(page);
    for (int32_t i = 0; i < count; i++) {
        IPVis* v = objects[i];
        for (IPVis* p = v ? v->parent : nullptr; p; p = p->parent) {
            auto* g = static_cast<IPVisGroup*>(p);
            // The kind test comes first because recordCode may be read only when the object really
            // is a group; the cast above checks nothing.
            if (p->kind == IP_VIS_GROUP && g->recordCode == IP_VIS_FORM_START)
                static_cast<IPVisForm*>(g)->formModified = 1;
        }
    }
}

// Gives the leaves entry by entry in selection order, not sorted by drawing order, and removes no
// duplicates. The caller releases the array with std::free. NULL with a count of 0 means either no
// leaves or no memory.
IPVis** ipSelectGetLeafArray(IPSelect* sel, int32_t* count)
{
    if (count)
        *count = 0;
    if (!sel || sel->count == 0)
        return nullptr;
    std::vector<IPVis*> leaves;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (sel->objects[i])
            collectLeaves(sel->objects[i], leaves);
    }
    return visHeapArray(leaves, count, "ipSelectGetLeafArray");
}

// Any text counts as painted. A path counts when it is no guide and has a fill, a stroke or the
// painting code IP_PAINT_NONE. Images alone give 0.
int ipSelectHasPaint(IPSelect* sel)
{
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    int found = 0;
    for (int32_t i = 0; i < n && !found; i++) {
        IPVis* v = leaves[i];
        if (v->kind == IP_VIS_TEXT)
            found = 1;
        else if (v->kind == IP_VIS_PATH && !ipVisIsGuide(v)
            && (ipVisHasFill(v) || ipVisHasStroke(v) || static_cast<IPVisPath*>(v)->paintOp == IP_PAINT_NONE))
            found = 1;
    }
    // Without leaves the pointer is NULL and n is 0, so the loop is skipped and the free does
    // nothing.
    std::free(leaves);
    return found;
}

// Reverses a transform by applying the inverse matrix instead of restoring saved coordinates. This
// is why ipSelectTransformEntries turns away matrices that cannot be inverted.
int ipSelectUndoTransform(IPSelect* sel, IPPage* page, IPVis* vis, int kind, const IPMatrix* m, float scale)
{
    (void)sel;
    (void)kind;
    if (!page || !vis || !m)
        return 0;
    IPMatrix inverse;
    if (int rc = calcInverseMatrix(&inverse, m))
        return rc;
    // The size factor is reversed along with the matrix: a scale of 2 becomes 0.5. A zero or
    // non-finite scale has no usable reciprocal and counts as 1.
    float factor = scale != 0 && std::isfinite(scale) ? 1.0f / scale : 1.0f;
    return ipVisObjTransform(page, vis, factor, &inverse);
}

int ipSelectDeleteObject(IPSelect* sel, IPPage* page, IPVis* vis, const char* name, OLKRect* area)
{
    if (!sel || !page || !vis)
        return 0;
    // A clipping path goes with its Clip group's new box.
    if (ipVisIsClipPath(vis)) {
        if (IPVis* parent = ipVisGetParent(vis)) {
            // The group's box is brought up to date before it is read, and both happen before the
            // removal, which may dissolve the group.
            ipGroupComputeQuad(parent, 1);
            OLKRect groupBox = rectNormalised(&parent->bbox);
            if (area)
                rectUnion(area, area, &groupBox);
        }
    }
    OLKRect removed {};
    // When the caller asks for no area, a local rectangle takes the box, so removeWithUndo gets a
    // real one on this path.
    return removeWithUndo(sel, page, vis, name ? name : "Delete", area ? area : &removed);
}

// Deletes the entries one after another inside one undo group and stops at the first error. The
// steps after the loop run even then, so the selection is cleared and the page marked edited
// whatever the result. Returns 0 or that error.
int ipSelectDelete(IPSelect* sel, IPPage* page, const char* name, OLKRect* area)
{
    if (!sel || !page || sel->count == 0)
        return 0;
    // Done before the loop, because the removed objects no longer lead up to the forms around
    // them.
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    // What removing objects asks to repaint besides them (a galley's chain
    // laid out again) gathers in the pending rectangle from here on.
    ipResetPendingRepaintRect();
    OLKRect removed {};
    int rc = 0;
    {
        // The inner block ends the undo group as soon as the last object is out, before the
        // repaint areas are worked out.
        IPSelectUndoGroup group(sel, name ? name : "Delete");
        for (int32_t i = 0; i < sel->objectsLength && !rc; i++) {
            if (IPVis* v = sel->objects[i])
                rc = ipSelectDeleteObject(sel, page, v, name, &removed);
        }
    }
    // The view repaints the objects' boxes and what the removal asked for,
    // within the CropBox; the pending rectangle keeps the whole of it.
    OLKRect crop = rectNormalised(&page->cropBox);
    OLKRect* pending = ipGetPendingRepaintRect();
    rectUnion(&removed, &removed, pending);
    rectIntersection(&removed, &removed, &crop);
    *pending = removed;
    // The caller's rectangle is added to, not reset, and then cut to the CropBox. A caller that
    // wants only this deletion's area must pass in an empty one.
    if (area) {
        rectUnion(area, area, &removed);
        rectIntersection(area, area, &crop);
    }
    // The selection is cleared after the objects went: clearing it first
    // would leave nothing to delete.
    ipSelectClear(sel);
    // One of the deleted objects may have been the last in the page, so the page's last-object
    // pointer is worked out again.
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return rc;
}

// Deletes one object whether or not it is selected; a NULL object means the whole selection. Page
// and selection must exist, otherwise nothing happens and 0 is returned.
int ipPageDeleteVisObjUndo(IPPage* page, IPVis* vis)
{
    IPSelect* sel = page && page->doc ? page->doc->selection : nullptr;
    if (!page || !sel)
        return 0;
    if (!vis)
        return ipSelectDelete(sel, page, "Delete", nullptr);
    ipPageMarkFormsAround(page, &vis, 1);
    IPSelectUndoGroup group(sel, "Delete");
    // An object that is selected leaves the selection first, so that no entry goes on pointing at
    // something no longer in the page.
    if (ipSelectIsEntry(sel, vis)) {
        int removed = 0;
        ipSelectToggle(sel, vis, page, &removed, 1);
    }
    return removeWithUndo(sel, page, vis, "Delete", nullptr);
}

// Works in two passes: it first collects everything to be removed, then removes it in one undo
// group. Unlinking during the search would change the lists being walked. Returns the number of
// objects collected, 0 when there is nothing to do, or -1 when a removal failed.
int ipPageRemoveObjectsInRects(IPPage* page, const OLKRect* rects, int count)
{
    IPSelect* sel = page && page->doc ? page->doc->selection : nullptr;
    if (!page || !sel || !rects || count <= 0)
        return 0;
    std::vector<IPVis*> doomed;
    // The rectangles are copied so that they can be normalised without changing the caller's.
    std::vector<OLKRect> boxes(rects, rects + count);
    for (OLKRect& r : boxes)
        rectNormalise(&r);
    // Top-level objects and the insides of Clip groups.
    std::vector<IPVis*> todo;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = v->next)
        todo.push_back(v);
    // The list grows while it is walked, so it is read by index; an iterator would become invalid
    // when push_back moves the storage.
    for (size_t i = 0; i < todo.size(); i++) {
        IPVis* v = todo[i];
        if (ipVisIsClipGroup(v)) {
            // The children, clip path included, are tested one by one later in this same loop, and
            // a nested Clip group is opened in its turn. The Clip group itself is never put on the
            // list of doomed objects.
            for (IPVis* c = ipGroupGetFirstChild(v); c; c = c->next)
                todo.push_back(c);
            continue;
        }
        if (!ipSelectIsPickable(page, v))
            continue;
        for (const OLKRect& r : boxes) {
            if (ipVisMeetsRect(v, &r)) {
                doomed.push_back(v);
                // One hit is enough. Without the break an object touching two rectangles would be
                // listed, and removed, twice.
                break;
            }
        }
    }
    ipPageMarkFormsAround(page, doomed.data(), static_cast<int32_t>(doomed.size()));
    int rc = 0;
    {
        IPSelectUndoGroup group(sel, "Delete");
        for (IPVis* v : doomed) {
            if (ipSelectIsEntry(sel, v)) {
                int removed = 0;
                ipSelectToggle(sel, v, page, &removed, 1);
            }
            if ((rc = removeWithUndo(sel, page, v, "Delete", nullptr)) != 0)
                break;
        }
    }
    return rc ? -1 : static_cast<int>(doomed.size());
}

// Applies one matrix to each entry, with a step per object inside a single undo group. It stops at
// the first error; the entries handled before it stay transformed and keep their steps.
int ipSelectTransformEntries(
    IPSelect* sel, IPPage* page, const IPMatrix* m, float factor, int kind, const char* name)
{
    if (!sel || !page || !m || sel->count == 0)
        return 0;
    // Refused before the group opens: undo applies the inverse.
    double det = double(m->a) * m->d - double(m->b) * m->c;
    // Written as a negated comparison so that a NaN determinant is refused too. Scaling by 0.0005
    // on both axes gives 2.5e-7 and is refused, while 0.001 gives 1e-6 and passes. The offsets e
    // and f have no part in the determinant and are tested by themselves.
    if (!(std::fabs(det) >= 4.9e-7) || !std::isfinite(m->e) || !std::isfinite(m->f) || !std::isfinite(factor))
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, name);
    int rc = 0;
    for (int32_t i = 0; i < sel->objectsLength && !rc; i++) {
        if (IPVis* v = sel->objects[i])
            rc = ipVisTransformWithUndo(sel, page, v, m, factor, kind, name);
    }
    return rc;
}

int ipVisTransformWithUndo(
    IPSelect* sel, IPPage* page, IPVis* vis, const IPMatrix* m, float factor, int kind, const char* name)
{
    // The step is saved first; if that fails, the object is left untouched.
    if (int rc = ipSelectUndoSaveTransform(sel, page, vis, factor, m, kind, name))
        return rc;
    IPUndoRecord* step = ipSelectUndoPeek(sel);
    int rc = ipVisObjTransform(page, vis, factor, m);
    // A transform that did not happen must not be undone.
    if (rc && step && ipSelectUndoPeek(sel) == step && step->object == vis) {
        OLKErrorState saved;
        // Taking the step back may change the current error. It is saved and restored so that the
        // caller sees the error that goes with rc.
        olkErrorSave(&saved);
        ipSelectUndoRelease(sel, ipSelectUndoPop(sel));
        olkErrorRestore(&saved);
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Drawing order, clipping masks and layers

namespace {

constexpr double kSelPi = 3.14159265358979323846;

// The selected objects in drawing order (the page numbered first); empty
// entries left out. Ordinals are 32-bit: a page of more than 32767 objects
// still sorts right.
std::vector<IPVis*> sortedEntries(IPSelect* sel, IPPage* page)
{
    std::vector<IPVis*> out;
    ipPageNumberVis(page);
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (sel->objects[i])
            out.push_back(sel->objects[i]);
    }
    // The stable sort leaves entries with equal ordinals in selection order.
    std::stable_sort(out.begin(), out.end(), [](const IPVis* a, const IPVis* b) { return a->ordinal < b->ordinal; });
    return out;
}

// A clipping path stands for its Clip group when it moves.
IPVis* clipActor(IPVis* vis)
{
    if (ipVisIsClipPath(vis)) {
        IPVis* parent = ipVisGetParent(vis);
        // Only the first child stands for its group. A clip path at any other place in the list is
        // returned as itself and moves alone.
        if (parent && ipVisIsClipGroup(parent) && ipGroupGetFirstChild(parent) == vis)
            return parent;
    }
    return vis;
}

// The clipping paths the object is drawn through, innermost first.
std::vector<IPVis*> clipChain(IPVis* vis)
{
    std::vector<IPVis*> chain;
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        IPVis* clip = ipVisIsClipGroup(p) ? ipGroupGetFirstChild(p) : nullptr;
        // A clip path is not listed as clipping itself. If C heads a group that lies inside a
        // group headed by D, an object beside C gives C, D, while C itself gives only D.
        if (clip && clip != vis && ipVisIsClipPath(clip))
            chain.push_back(clip);
    }
    return chain;
}

// The top-level object that holds the object (the object itself at the top level).
IPVis* outermostAncestor(IPVis* vis)
{
    IPVis* outer = vis;
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p))
        outer = p;
    return outer;
}

void growArea(OLKRect* area, const OLKRect& box)
{
    rectUniteNormalised(area, &box);
}

// The objects that move for the sorted entries: clipping paths as their
// groups, and nothing that lies inside an object already taken.
std::vector<IPVis*> movingObjects(const std::vector<IPVis*>& sorted, const IPVis* skip)
{
    std::vector<IPVis*> out;
    for (IPVis* v : sorted) {
        if (v == skip)
            continue;
        IPVis* a = clipActor(v);
        bool inside = false;
        // Catches the same actor twice as well as anything inside one already taken. If a clip
        // path and an object it clips are both selected, the path yields the group and the object
        // is then dropped, since it travels with that group.
        for (IPVis* m : out)
            inside = inside || m == a || ipVisIsDescendantOf(a, m);
        // The skipped path stays in the page as the place the chain is linked to, so no object
        // that holds it may be taken out.
        if (skip && (a == skip || ipVisIsDescendantOf(skip, a)))
            inside = true;
        if (!inside)
            out.push_back(a);
    }
    return out;
}

// Takes the objects out of the page, each with a removal step, and links
// them into one chain in order. 0 or the error (objects taken out so far
// are put back by their steps).
int takeOutAsChain(IPSelect* sel, IPPage* page, const std::vector<IPVis*>& objects, const char* name)
{
    IPVis* prev = nullptr;
    for (IPVis* v : objects) {
        // Recorded before the unlinking, while the object's place in the page can still be read.
        if (int rc = ipSelectUndoSaveRemove(sel, v, page, name, 1))
            return rc;
        ipPageRemoveVis(page, v);
        // The chain has to end in NULL at its last object, so any link to a former neighbour is
        // cut before the next object is joined on.
        v->next = nullptr;
        if (prev) {
            prev->next = v;
            v->prev = prev;
        }
        prev = v;
    }
    return 0;
}

// Links a chain taken out by takeOutAsChain after the object, with the
// "paste" step that takes it away again.
int linkChainAfter(IPSelect* sel, IPPage* page, IPVis* after, const std::vector<IPVis*>& chain)
{
    if (chain.empty())
        return 0;
    ipPageInsertVisChainAfter(page, after, chain.front(), chain.back());
    // Saved only after the insertion: from then on the last object's next is the page object
    // behind the run, so the step has both ends of what it must take away.
    return ipSelectUndoSavePaste(sel, page, after, chain.back()->next);
}

// Moves the selected objects to one end of the drawing order and keeps their order among
// themselves. With A B C D and B, D selected, the front gives A C B D and the back gives B D A C.
int restackToEnd(IPSelect* sel, IPPage* page, OLKRect* area, bool front)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    for (IPVis* v : sorted) {
        // The repaint area takes the box of the whole top-level object around each entry. It is
        // read before the move, because taking the entry out of its group cuts that connection.
        growArea(area, outermostAncestor(v)->bbox);
    }
    std::vector<IPVis*> moving = movingObjects(sorted, nullptr);
    const char* name = front ? "bring to front" : "send to back";
    ipPageMarkFormsAround(page, moving.data(), static_cast<int32_t>(moving.size()));
    IPSelectUndoGroup group(sel, name);
    if (int rc = takeOutAsChain(sel, page, moving, name))
        return rc;
    // The old last object may be among those just taken out. The pointer is renewed before it
    // serves as the insertion point, or the chain could be linked behind itself.
    ipPageUpdateLastVisObj(page);
    // The page's head comes before the first object, so inserting after it puts the chain at the
    // back. It also serves the front case when everything was taken out and no last object
    // remains.
    IPVis* after = front && page->lastVis ? page->lastVis : &page->head;
    int rc = linkChainAfter(sel, page, after, moving);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return rc;
}

// An undo step of the clip kinds: the path, its painting code, and for a
// released group the group record and the last of its children.
int saveClipStep(IPSelect* sel, IPPage* page, IPVis* path, int kind, const char* name)
{
    // While recording is suspended this returns 0 without a step, so callers go on with their
    // change as usual.
    if (!sel || !page || !path || ipSelectUndoIsSuspended(sel))
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, kind, name);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->page = page;
    r->pageNum = page->pageIndex;
    r->object = path;
    // Taken before the caller changes the path. ipUndoClipStep writes it back for both kinds of
    // step.
    r->savedPaint = asPath(path) ? asPath(path)->paintOp : 0;
    if (kind == IP_UNDO_UNCLIP) {
        IPVis* g = ipVisGetParent(path);
        r->group = g;
        // Group and last child mark the run that undo must gather up again. The record refers to
        // the dissolved group itself, so that group object has to stay valid as long as the step
        // can be undone.
        r->last = ipGroupGetLastChild(g);
        // Releasing a mask paints its path black, so the former stroke colour is kept here. If
        // this allocation fails the step is still pushed, and undo then leaves the colour alone.
        r->stroke = static_cast<IPColour*>(olkChainAlloc(sel->undoArena, sizeof(IPColour)));
        if (r->stroke && asPath(path))
            *r->stroke = asPath(path)->strokeColour;
    }
    ipSelectUndoPush(sel, r);
    return 0;
}

// The layer of each flattened object, for a "Layer Change" step.
struct LayerEntry {
    IPVis* vis;
    IPDict* layer;
};

// Unlike collectLeaves, this lists the groups too, each ahead of its contents, because a layer is
// set on groups as well as on leaves.
void flattenInto(IPVis* vis, std::vector<IPVis*>& out)
{
    out.push_back(vis);
    if (vis->kind == IP_VIS_GROUP) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next)
            flattenInto(c, out);
    }
}

} // namespace

int ipSelectMoveForward(IPSelect* sel, IPPage* page, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    IPSelectUndoGroup group(sel, "bring forward");
    // Goes from the topmost entry down so that selected neighbours do not swap with each other.
    // With A B C and A, B selected, B moves first to give A C B, then A to give C A B. Starting
    // with A would end at A B C again. Testing i before the decrement stops the unsigned index
    // from wrapping.
    for (size_t i = sorted.size(); i-- > 0;) {
        IPVis* v = sorted[i];
        // Clipped by another selected object: it moves with that object's group.
        bool clippedBySelected = false;
        for (IPVis* c : clipChain(v))
            clippedBySelected = clippedBySelected || std::find(sorted.begin(), sorted.end(), c) != sorted.end();
        if (clippedBySelected)
            continue;
        if (int rc = ipSelectBringForward(sel, page, v, area))
            return rc;
    }
    ipPageSetEdited(page);
    return 0;
}

int ipSelectMoveBackward(IPSelect* sel, IPPage* page, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    IPSelectUndoGroup group(sel, "send backward");
    IPVis* lastClip = nullptr;
    // Goes from the lowest entry up, the reverse of moving forward and for the same reason. With A
    // B C and B, C selected, the result is B C A.
    for (IPVis* v : sorted) {
        std::vector<IPVis*> chain = clipChain(v);
        // An object drawn through the clip path handled last has already moved with that path's
        // group, so a second move would take it one place too far.
        if (lastClip && std::find(chain.begin(), chain.end(), lastClip) != chain.end())
            continue;
        if (int rc = ipSelectSendBackward(sel, page, v, area))
            return rc;
        if (ipVisIsClipPath(v))
            lastClip = v;
    }
    ipPageSetEdited(page);
    return 0;
}

int ipSelectBringToFront(IPSelect* sel, IPPage* page, OLKRect* area)
{
    return restackToEnd(sel, page, area, true);
}

int ipSelectSendToBack(IPSelect* sel, IPPage* page, OLKRect* area)
{
    return restackToEnd(sel, page, area, false);
}

int ipSelectUndoSaveClipMask(IPSelect* sel, IPPage* page, IPVis* path)
{
    return saveClipStep(sel, page, path, IP_UNDO_CLIP_MASK, "convert to clipping mask");
}

int ipSelectUndoSaveUnclip(IPSelect* sel, IPPage* page, IPVis* path)
{
    return saveClipStep(sel, page, path, IP_UNDO_UNCLIP, "convert from clipping mask");
}

// Makes the topmost suitable path of the selection into a clip path and puts the other selected
// objects into its group. With X Y P drawn in that order and all selected, the group ends up
// holding P, X, Y. If only the path is selected, the group holds it alone.
int ipSelectMakeClipMask(IPSelect* sel, IPPage* page, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    IPVis* path = nullptr;
    // Searches from the top of the drawing order down. Guides and paths that already clip are
    // passed over and do not become the mask.
    for (size_t i = sorted.size(); i-- > 0 && !path;) {
        IPVis* v = sorted[i];
        if (v->kind == IP_VIS_PATH && !ipVisIsClipPath(v) && !ipVisIsGuide(v))
            path = v;
    }
    // Refused before anything changes: there is nothing to clip with.
    if (!path)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Select a path to make the clipping mask of");
    growArea(area, path->bbox);
    std::vector<IPVis*> moving = movingObjects(sorted, path);
    for (IPVis* v : moving) {
        OLKRect r;
        IPVis* parent = ipVisGetParent(v);
        // An object inside a group repaints the refresh rectangle of its parent, which is filled
        // in only in that case; a top-level object repaints its own box.
        if (parent)
            ipGroupGetRefreshRect(&r, parent);
        growArea(area, parent ? r : v->bbox);
    }
    ipPageMarkFormsAround(page, sorted.data(), static_cast<int32_t>(sorted.size()));
    IPSelectUndoGroup group(sel, "convert to clipping mask");
    // The order of the steps matters for undo, which runs backwards: the paste step takes the
    // objects out of the group, the clip step dissolves the group around the lone path, and the
    // removal steps put the objects back.
    if (int rc = takeOutAsChain(sel, page, moving, "convert to clipping mask"))
        return rc;
    // Must come before the wrapping, so that the record holds the painting code the path had as an
    // ordinary path.
    if (int rc = ipSelectUndoSaveClipMask(sel, page, path))
        return rc;
    IPVis* clip = ipPathWrapInClipGroup(page, path);
    if (!clip)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = linkChainAfter(sel, page, path, moving);
    // The group's box depends on its children, so it is computed after the objects have been
    // linked in.
    ipGroupComputeQuad(clip, 1);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return rc;
}

int ipSelectReleaseClipMask(IPSelect* sel, IPPage* page, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    ipPageMarkFormsAround(page, sorted.data(), static_cast<int32_t>(sorted.size()));
    IPSelectUndoGroup group(sel, "convert from clipping mask");
    // What the groups released so far held: a clip path among them was
    // freed with its group's release and is only repainted.
    std::vector<IPVis*> released;
    for (IPVis* v : sorted) {
        IPVis* g = ipVisGetParent(v);
        bool inReleased = std::find(released.begin(), released.end(), v) != released.end();
        // Only a clip path heading a Clip group that still stands is released. Other entries just
        // add their box to the repaint area.
        if (!ipVisIsClipPath(v) || !g || !ipVisIsClipGroup(g) || ipGroupGetFirstChild(g) != v || inReleased) {
            growArea(area, v->bbox);
            continue;
        }
        OLKRect r;
        // The refresh rectangle is read while the group still exists; the dissolve further down
        // removes it.
        ipGroupGetRefreshRect(&r, g);
        growArea(area, r);
        if (int rc = ipSelectUndoSaveUnclip(sel, page, v))
            return rc;
        // The contents are noted before the dissolve, because afterwards they can no longer be
        // found through the group. Nested groups are opened, so clip paths deeper down are
        // recognised too.
        for (IPVis* c = ipGroupGetFirstChild(g); c; c = c->next)
            flattenInto(c, released);
        ipGroupDissolve(g);
        // Shown again as an outline.
        IPVisPath* p = asPath(v);
        p->paintOp = IP_PAINT_STROKE;
        // The empty initialiser sets the components to zero, which in RGB is black. Undo brings
        // back the former painting code and stroke colour from the step saved above.
        IPColour black {};
        black.family = IP_COLOUR_DEVICE_RGB;
        black.count = 3;
        p->strokeColour = black;
        ipPageUpdateLastVisObj(page);
    }
    ipPageSetEdited(page);
    return 0;
}

int ipSelectReleaseFromClips(IPSelect* sel, IPPage* page, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    ipPageMarkFormsAround(page, sorted.data(), static_cast<int32_t>(sorted.size()));
    int rc = 0;
    {
        IPSelectUndoGroup group(sel, "remove from clipping mask");
        for (IPVis* v : sorted) {
            // Takes the object out of one Clip group per pass until its parent is something else,
            // so an object two Clip groups deep needs two passes. The actor is looked up again
            // each time because its place has changed. The loop relies on every successful removal
            // bringing the object further out.
            for (IPVis* a = clipActor(v); !rc; a = clipActor(v)) {
                IPVis* parent = ipVisGetParent(a);
                if (!parent || !ipVisIsClipGroup(parent))
                    break;
                rc = ipSelectRemoveFromClip(sel, page, v, area, 1);
            }
            if (rc)
                break;
        }
        ipPageUpdateLastVisObj(page);
    }
    ipPageSetEdited(page);
    return rc;
}

int ipSelectAddToClip(IPSelect* sel, IPPage* page)
{
    if (!sel || !page || sel->count == 0)
        return 0;
    std::vector<IPVis*> sorted = sortedEntries(sel, page);
    if (sorted.size() > 2)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "You can only add a single object/group to a clip");
    // The roles: the last selected clip path and the last other object; of
    // two clip paths, the lower one is added to the upper one's group.
    IPVis* clip = nullptr;
    IPVis* object = nullptr;
    // The conditional picks which variable is assigned, so the last entry of each sort wins. Two
    // clip paths both go to clip and leave object NULL, which the next test settles by taking the
    // lower one as the object.
    for (IPVis* v : sorted)
        (ipVisIsClipPath(v) ? clip : object) = v;
    if (sorted.size() == 2 && !object && clip == sorted[1])
        object = sorted[0];
    if (!clip || !object)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Select one clip path and one object to add to it");
    // A clip path with something after it in its group is still clipping. One that is alone in its
    // group may be added, and moves as that group.
    if (ipVisIsClipPath(object) && object->next)
        return OLK_SET_ERROR(OLK_E_INVALID_DATA,
            "You cannot add clip paths that are currently clipping something to a clip, group the clipped "
            "objects first");
    IPVis* clipGroup = clipActor(clip);
    IPVis* moving = clipActor(object);
    // A group cannot be put into itself or into something it contains. Without this test the chain
    // would be linked to a place that had left the page with it.
    if (moving == clipGroup || ipVisIsDescendantOf(clipGroup, moving))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Select one clip path and one object to add to it");
    ipPageMarkFormsAround(page, sorted.data(), static_cast<int32_t>(sorted.size()));
    IPSelectUndoGroup group(sel, "add to clipping mask");
    if (int rc = takeOutAsChain(sel, page, {moving}, "add to clipping mask"))
        return rc;
    // The last child is asked for only after the object was taken out. If the object was already
    // the last one in this group, an earlier answer would name the moving object itself as the
    // insertion point.
    int rc = linkChainAfter(sel, page, ipGroupGetLastChild(clipGroup), {moving});
    ipGroupComputeQuad(clipGroup, 1);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return rc;
}

int ipUndoClipStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    (void)sel;
    IPPage* page = r->page;
    IPVisPath* path = asPath(r->object);
    // Without a page or a path nothing is changed, and the step counts as done.
    if (!page || !path)
        return 0;
    if (r->kind == IP_UNDO_CLIP_MASK) {
        // The clipped objects went back with the later steps; the group
        // holds the path alone and gives its place back to it.
        IPVis* g = ipVisGetParent(path);
        if (g && ipVisIsClipGroup(g) && ipGroupGetFirstChild(g) == path) {
            growArea(&info->area, g->bbox);
            ipGroupDissolve(g);
        }
    } else {
        IPVis* g = r->group;
        if (!g || !r->last)
            return 0;
        // Puts the group in the place of the run that starts at the path and ends before the
        // object behind the recorded last one. The lines after it then hang the run under the
        // group and set the parent links.
        replaceRun(page, path, r->last->next, g);
        asGroup(g)->firstChild = path;
        path->prev = g;
        ipVisListSetParents(path, g);
        if (r->stroke)
            path->strokeColour = *r->stroke;
        // The box is computed from the children again, so it fits the run just put back.
        ipGroupComputeQuad(g, 1);
        growArea(&info->area, g->bbox);
    }
    // Shared by both kinds of step: undoing a mask and undoing a release each return the path to
    // the painting code it had before.
    path->paintOp = r->savedPaint;
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return 0;
}

IPVis** ipSelectGetTopLevelArray(IPSelect* sel, int32_t* count)
{
    if (count)
        *count = 0;
    if (!sel || sel->count == 0)
        return nullptr;
    std::vector<IPVis*> top;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (IPVis* v = sel->objects[i])
            top.push_back(outermostAncestor(v));
    }
    // Sorting by address serves only to bring equal pointers together for unique, so two children
    // of one group give that group once. The result is therefore in no drawing order. std::less is
    // used because it guarantees a total order for unrelated pointers, which a plain comparison
    // does not.
    std::sort(top.begin(), top.end(), std::less<IPVis*>());
    top.erase(std::unique(top.begin(), top.end()), top.end());
    return visHeapArray(top, count, "ipSelectGetTopLevelArray");
}

// Keeps one entry per object, since the objects may come from different layers. The array must
// hold no NULL. While recording is suspended nothing is stored and 0 is returned.
int ipSelectUndoSaveLayers(IPSelect* sel, IPPage* page, IPVis* const* objects, int32_t count)
{
    if (!sel || !page || count <= 0 || ipSelectUndoIsSuspended(sel))
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_LAYERS, "Layer Change");
    auto* entries = r ? static_cast<LayerEntry*>(olkChainAlloc(sel->undoArena, sizeof(LayerEntry) * size_t(count)))
                      : nullptr;
    if (!r || !entries)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int32_t i = 0; i < count; i++)
        entries[i] = LayerEntry {objects[i], objects[i]->layer};
    r->page = page;
    r->pageNum = page->pageIndex;
    r->object = objects[0];
    r->count = count;
    // The payload carries no type: ipUndoLayersStep reads it back as LayerEntry, with count as its
    // length. Both places must change together.
    r->payload = entries;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipUndoLayersStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    (void)sel;
    auto* entries = static_cast<LayerEntry*>(r->payload);
    for (int32_t i = 0; entries && i < r->count; i++) {
        entries[i].vis->layer = entries[i].layer;
        growArea(&info->area, entries[i].vis->bbox);
    }
    if (r->page)
        ipPageSetEdited(r->page);
    return 0;
}

// Sets the layer on whole top-level objects: choosing one child of a group changes the group and
// everything in it. A NULL layer is stored as it is.
int ipSelectSetLayer(IPSelect* sel, IPPage* page, IPDict* layer, OLKRect* area)
{
    if (area)
        *area = OLKRect {};
    if (!sel || !page || sel->count == 0)
        return 0;
    int32_t n = 0;
    IPVis** top = ipSelectGetTopLevelArray(sel, &n);
    // The selection was found non-empty above, so a missing array is reported as a lack of memory.
    if (!top)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::vector<IPVis*> all;
    for (int32_t i = 0; i < n; i++)
        flattenInto(top[i], all);
    // The old layers must be recorded before the loop below overwrites them. If that fails, no
    // object is changed.
    int rc = ipSelectUndoSaveLayers(sel, page, all.data(), static_cast<int32_t>(all.size()));
    if (!rc) {
        for (int32_t i = 0; i < n; i++)
            growArea(area, top[i]->bbox);
        for (IPVis* v : all)
            v->layer = layer;
        ipPageSetEdited(page);
    }
    std::free(top);
    return rc;
}

// ---------------------------------------------------------------------------
// Transforms

int ipSelectMove(IPSelect* sel, float dx, float dy, IPPage* page)
{
    IPMatrix m {1, 0, 0, 1, dx, dy};
    return ipSelectTransformEntries(sel, page, &m, 1.0f, IP_UNDO_MOVE, "move");
}

int ipSelectMoveFromTo(const OLKRect* from, IPSelect* sel, const OLKRect* to, IPPage* page)
{
    if (!from || !to)
        return 0;
    // Only the left and bottom edges are compared; a difference in size is ignored. From left 10,
    // bottom 20 to left 15, bottom 18 moves the selection by 5 and -2.
    return ipSelectMove(sel, to->left - from->left, to->bottom - from->bottom, page);
}

namespace {

IPVis* singleEntry(IPSelect* sel)
{
    if (!sel || sel->count != 1)
        return nullptr;
    // The slots may contain gaps, so the single entry need not be in the first one.
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (sel->objects[i])
            return sel->objects[i];
    }
    return nullptr;
}

// The rotation of the only selected object in degrees; 0 for several.
double singleRotation(IPSelect* sel)
{
    IPVis* v = singleEntry(sel);
    return v ? ipVisGetAngle(v) : 0;
}

// The skew of the only selected object's matrix, in whole degrees modulo 180.
double singleSkew(IPSelect* sel)
{
    IPVis* v = singleEntry(sel);
    IPMatrix* m = v ? ipVisGetMatrix(v) : nullptr;
    if (!m)
        return 0;
    double k = std::fmod(std::round(ipMatrixGetSkew(m) * 180 / kSelPi), 180.0);
    // fmod keeps the sign of its argument, so negative angles are lifted into the range from 0 up
    // to 180: a skew of -10 degrees is reported as 170.
    return k < 0 ? k + 180 : k;
}

double degToRadians(double degrees)
{
    return degrees * kSelPi / 180;
}

// Joins two matrices so that first acts on a point before second. The callers build their
// transforms as a chain read from top to bottom, and swapping the arguments would change the
// result.
IPMatrix matThen(const IPMatrix& first, const IPMatrix& second)
{
    IPMatrix out;
    ipMatrixMultiply(&out, &first, &second);
    return out;
}

IPMatrix rotationAbout(double degrees, const OLKPoint& centre)
{
    IPMatrix m;
    ipMatrixMakeRotation(&m, degToRadians(degrees), &centre);
    return m;
}

IPMatrix skewAbout(double degrees, const OLKPoint& centre)
{
    IPMatrix m;
    ipMatrixMakeSkew(&m, degToRadians(degrees), &centre);
    return m;
}

bool closeTo(float a, float b, float tolerance = 0.0005f)
{
    return std::fabs(a - b) < tolerance;
}

bool samePointTol(const OLKPoint& a, const OLKPoint& b)
{
    return closeTo(a.x, b.x) && closeTo(a.y, b.y);
}

} // namespace

// Derives one matrix from how the frame around the selection changed and applies it to each entry.
// Scaling runs along the axes of the turned frame, not of the page, and the fixed point stays
// where it is.
int ipSelectStretch(IPSelect* sel, const OLKPoint* fixed, const OLKQuad* before, const OLKQuad* after, IPPage* page,
    int recordUndo, int galleysAsObjects)
{
    if (!sel || !page || !fixed || !before || !after || sel->count == 0)
        return 0;
    const OLKPoint p = *fixed;
    double a = quadGetAngle(before);
    // Both quads turned upright about the fixed point.
    OLKQuad q0 = *before, q1 = *after;
    // In the upright quads, widths and heights are plain differences of x and y. The turn is about
    // the fixed point, so that point does not move and can be compared with the turned corners
    // directly.
    ipQuadRotateAbout(&q0, -a, p.x, p.y);
    ipQuadRotateAbout(&q1, -a, p.x, p.y);
    float w0 = q0.lr.x - q0.ll.x, w1 = q1.lr.x - q1.ll.x;
    float h0 = q0.ur.y - q0.lr.y, h1 = q1.ur.y - q1.lr.y;
    // An axis with almost no extent before or after is left at a scale of 1. This avoids dividing
    // by zero for a horizontal or vertical line and a zero scale that would make the matrix
    // singular.
    bool widths = std::fabs(w1) >= 0.0005f && std::fabs(w0) >= 0.0005f;
    bool heights = std::fabs(h1) >= 0.0005f && std::fabs(h0) >= 0.0005f;
    float sx = widths ? w1 / w0 : 1, sy = heights ? h1 / h0 : 1;
    if (widths && heights) {
        // Dragged past the opposite edge: that axis is mirrored. The tests
        // read the quads as dragged (turned upright), the fixed point too.
        OLKPoint fp = p;
        bool flipX = false, flipY = false;
        // An axis is mirrored when an old edge lies where the opposite new edge is now. Take x
        // from 0 to 100 with 0 fixed, and the right edge dragged to -50: the new quad runs from
        // -50 to 0 and its right edge meets the old left one. The scale 0.5 then becomes -0.5,
        // which takes 100 to -50.
        bool leftToRight = closeTo(q0.ll.x, q1.lr.x), rightToLeft = closeTo(q0.lr.x, q1.ll.x);
        bool topToBottom = closeTo(q0.ul.y, q1.ll.y), bottomToTop = closeTo(q0.ll.y, q1.ul.y);
        if (samePointTol(fp, q1.lr)) {
            flipX = leftToRight;
            flipY = topToBottom;
        } else if (samePointTol(fp, q1.ll)) {
            flipX = rightToLeft;
            flipY = topToBottom;
        } else if (samePointTol(fp, q1.ur)) {
            flipX = leftToRight;
            flipY = bottomToTop;
        } else if (samePointTol(fp, q1.ul)) {
            flipX = rightToLeft;
            flipY = bottomToTop;
        } else if (closeTo(fp.x, q1.ur.x, 0.1f)) {
            // From here on the fixed point lies on an edge rather than a corner, so only one axis
            // can be mirrored. The tolerance is wider than for corners.
            flipX = leftToRight;
        } else if (closeTo(fp.x, q1.ul.x, 0.1f)) {
            flipX = rightToLeft;
        } else if (closeTo(fp.y, q1.ll.y, 0.1f)) {
            flipY = topToBottom;
        } else if (closeTo(fp.y, q1.ul.y, 0.1f)) {
            flipY = bottomToTop;
        } else {
            return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "stretchfrom variable not valid");
        }
        if (flipX)
            sx = -sx;
        if (flipY)
            sy = -sy;
    }
    // One factor has to stand for both axes, and the scale nearer to 1 is taken: 1.5 and 1.2 give
    // 1.2. On a tie sy is used. ipSelectScale follows the same rule.
    float factor = std::fabs(1 - sx) < std::fabs(1 - sy) ? sx : sy;
    const OLKPoint origin {0, 0};
    // Built in the order it acts: fixed point to the origin, frame turned upright, scaled, turned
    // back, moved back.
    IPMatrix m {1, 0, 0, 1, -p.x, -p.y};
    m = matThen(m, rotationAbout(-a, origin));
    m = matThen(m, IPMatrix {sx, 0, 0, sy, 0, 0});
    m = matThen(m, rotationAbout(a, origin));
    m = matThen(m, IPMatrix {1, 0, 0, 1, p.x, p.y});
    double det = double(m.a) * m.d - double(m.b) * m.c;
    // Tested here because the objects below are changed directly and not through
    // ipSelectTransformEntries, which has its own test. At this point nothing has been altered.
    if (!(std::fabs(det) >= 4.9e-7))
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    const IPVisTextHooks* hooks = ipVisGetTextHooks();
    auto stretchOne = [&](IPVis* v) -> int {
        // Without hooks, or when galleys are to be treated as objects, a text box falls through
        // and is transformed like anything else.
        if (ipVisIsGalley(v) && !galleysAsObjects && hooks && hooks->galleySetBox) {
            // A text box keeps its text size: only its box changes, and
            // the text layer records that change itself.
            OLKQuad q;
            ipQuadTransform(&q, &m, &v->quad);
            OLKRect box;
            quadGetBounds(&box, &q);
            rectNormalise(&box);
            return hooks->galleySetBox(v, &box);
        }
        if (!recordUndo)
            return ipVisObjTransform(page, v, factor, &m);
        return ipVisTransformWithUndo(sel, page, v, &m, factor, IP_UNDO_STRETCH, "scale");
    };
    // Without recording, the same work is done with no undo group opened.
    if (!recordUndo) {
        for (int32_t i = 0; i < sel->objectsLength; i++) {
            if (IPVis* v = sel->objects[i]; v)
                if (int rc = stretchOne(v))
                    return rc;
        }
        return 0;
    }
    IPSelectUndoGroup group(sel, "scale");
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (IPVis* v = sel->objects[i]; v)
            if (int rc = stretchOne(v))
                return rc;
    }
    return 0;
}

int ipSelectScale(IPSelect* sel, const OLKPoint* anchor, float sx, float sy, const OLKPoint* centre, IPPage* page,
    int recordUndo)
{
    if (!sel || !page || !anchor || sel->count == 0)
        return 0;
    OLKPoint c0 = centre ? *centre : *anchor;
    // Both are 0 when several objects are selected, which leaves plain scaling along the page
    // axes. For a single object its rotation and skew are taken out first, so that sx and sy act
    // along its own sides, and are put back afterwards in reverse order.
    double r = singleRotation(sel), k = singleSkew(sel);
    IPMatrix m;
    ipMatrixSetIdentity(&m);
    if (r != 0)
        m = matThen(m, rotationAbout(-r, c0));
    if (k != 0)
        m = matThen(m, skewAbout(-k, c0));
    OLKPoint c;
    // The anchor is carried into the straightened frame, because the scaling takes place there.
    // The closing steps bring it back to where it was, so the anchor itself does not move.
    ipPointTransform(&c, &m, anchor);
    m = matThen(m, IPMatrix {1, 0, 0, 1, -c.x, -c.y});
    m = matThen(m, IPMatrix {sx, 0, 0, sy, 0, 0});
    m = matThen(m, IPMatrix {1, 0, 0, 1, c.x, c.y});
    if (k != 0)
        m = matThen(m, skewAbout(k, c0));
    if (r != 0)
        m = matThen(m, rotationAbout(r, c0));
    float factor = std::fabs(1 - sy) <= std::fabs(1 - sx) ? sy : sx;
    if (!recordUndo) {
        for (int32_t i = 0; i < sel->objectsLength; i++) {
            if (IPVis* v = sel->objects[i]; v)
                if (int rc = ipVisObjTransform(page, v, factor, &m))
                    return rc;
        }
        return 0;
    }
    return ipSelectTransformEntries(sel, page, &m, factor, IP_UNDO_TRANSFORM, "scale");
}

int ipSelectRotate(IPSelect* sel, const OLKPoint* centre, double radians, IPPage* page)
{
    if (!sel || !page || !centre || sel->count == 0)
        return 0;
    IPMatrix m;
    ipMatrixMakeRotation(&m, radians, centre);
    return ipSelectTransformEntries(sel, page, &m, 1.0f, IP_UNDO_TRANSFORM, "rotate");
}

int ipSelectSkew(IPSelect* sel, const OLKPoint* centre, double radians, IPPage* page)
{
    if (!sel || !page || !centre || sel->count == 0)
        return 0;
    IPMatrix m;
    ipMatrixMakeSkew(&m, radians, centre);
    double k = singleSkew(sel), r = singleRotation(sel);
    // A single object's present skew is taken out before the new one is applied, so the angle
    // replaces the old skew instead of adding to it: from 10 degrees, a request for 25 ends at 25,
    // not 35.
    if (std::fabs(k) >= 0.0005)
        m = matThen(skewAbout(-k, *centre), m);
    // Skewed in the object's own frame.
    if (std::fabs(r) >= 0.0005)
        m = matThen(matThen(rotationAbout(-r, *centre), m), rotationAbout(r, *centre));
    return ipSelectTransformEntries(sel, page, &m, 1.0f, IP_UNDO_TRANSFORM, "skew");
}

int ipSelectRepositionLine(IPSelect* sel, const OLKPoint* oldStart, const OLKPoint* oldEnd, const OLKPoint* newStart,
    const OLKPoint* newEnd, IPPage* page)
{
    if (!sel || !page || !oldStart || !oldEnd || !newStart || !newEnd || sel->count == 0)
        return 0;
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, "reposition line");
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        // The old end points come from the caller and are not read from the object, so they must
        // be the true ones for undo to restore the line. Each entry receives the same new end
        // points.
        if (int rc = ipSelectUndoSaveLinePoints(sel, v, oldStart, oldEnd, page))
            return rc;
        if (int rc = ipPathSetLinePoints(page, v, newStart, newEnd))
            return rc;
    }
    return 0;
}

int ipAlignCodeForRotation(int code, int rotationCode)
{
    static const char kCodes[] = "TBLRMC";
    static const char kTurned[3][7] = {"LRBTCM", "BTRLMC", "RLTBCM"};
    // Zero is kept away from strchr, which would find it at the string's terminator and give an
    // index past the six codes. Zero and unknown codes are both answered with C.
    const char* at = code ? std::strchr(kCodes, code) : nullptr;
    if (!at)
        return 'C';
    if (rotationCode < 1 || rotationCode > 3)
        return code;
    // Each row gives the replacement at the same position as in kCodes. For rotation code 1, T is
    // at index 0 and becomes L, and M at index 4 becomes C. For rotation code 2, T becomes B and M
    // stays.
    return kTurned[rotationCode - 1][at - kCodes];
}

int ipSelectAlign(IPSelect* sel, const OLKRect* target, IPPage* page, int code)
{
    if (!sel || !page || sel->count == 0)
        return 0;
    // One object aligns to the page.
    OLKRect t = sel->count == 1 || !target ? page->cropBox : *target;
    rectNormalise(&t);
    // The boxes are in the page's own coordinates, so a direction as seen on the turned page is
    // translated before any offset is computed.
    code = ipAlignCodeForRotation(code, page->rotationCode);
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, "align");
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        OLKRect b = v->bbox;
        rectNormalise(&b);
        float dx = 0, dy = 0;
        switch (code) {
        case 'T': dy = t.top - b.top; break;
        case 'B': dy = t.bottom - b.bottom; break;
        // With a target from 0 to 100 and an object from 10 to 30, the centres are 50 and 20, so
        // the object moves up by 30.
        case 'M': dy = (t.bottom + t.top) / 2 - (b.bottom + b.top) / 2; break;
        case 'L': dx = t.left - b.left; break;
        case 'R': dx = t.right - b.right; break;
        default: dx = (t.right + t.left) / 2 - (b.right + b.left) / 2; break;
        }
        IPMatrix m {1, 0, 0, 1, dx, dy};
        if (int rc = ipVisTransformWithUndo(sel, page, v, &m, 1.0f, IP_UNDO_MOVE, "align"))
            return rc;
    }
    return 0;
}

int ipSelectDistribute(IPSelect* sel, IPPage* page, int direction)
{
    if (!sel || !page)
        return 0;
    int32_t n = 0;
    IPVis** objects = ipSelectGetVisArray(sel, &n);
    if (!objects)
        return sel->count ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : 0;
    std::vector<IPVis*> list(objects, objects + n);
    std::free(objects);
    // With fewer than three objects there is none between the outer two, and those stay where they
    // are.
    if (list.size() < 3)
        return 0;
    bool horizontal = direction == 1;
    auto box = [](const IPVis* v) {
        OLKRect r = v->bbox;
        rectNormalise(&r);
        return r;
    };
    std::stable_sort(list.begin(), list.end(), [&](const IPVis* x, const IPVis* y) {
        OLKRect a = box(x), b = box(y);
        // The sum of two opposite edges is twice the centre, which sorts the same way without a
        // division. Horizontal runs from left to right, vertical from the top down.
        return horizontal ? a.left + a.right < b.left + b.right : a.bottom + a.top > b.bottom + b.top;
    });
    float sum = 0;
    for (IPVis* v : list) {
        OLKRect r = box(v);
        sum += horizontal ? r.right - r.left : r.top - r.bottom;
    }
    OLKRect first = box(list.front()), last = box(list.back());
    // The space between the outer edges, less the sizes of all the objects, is shared among the
    // gaps. Widths 10, 20, 10 across 0 to 100 leave 60, so each gap is 30 and the middle object
    // starts at 40. The gap turns negative when the objects need more room than there is, and they
    // then overlap evenly.
    float gap = (horizontal ? last.right - first.left - sum : first.top - last.bottom - sum) / float(list.size() - 1);
    ipPageMarkFormsAround(page, list.data(), static_cast<int32_t>(list.size()));
    IPSelectUndoGroup group(sel, "distribute");
    IPMatrix identity;
    ipMatrixSetIdentity(&identity);
    // The outer objects do not move, but each gets a step with an identity matrix, so the undo
    // group covers the whole selection.
    if (int rc = ipSelectUndoSaveTransform(sel, page, list.front(), 1.0f, &identity, IP_UNDO_MOVE, "distribute"))
        return rc;
    for (size_t i = 1; i + 1 < list.size(); i++) {
        // The box of the previous object is read again after its move, so each object is placed
        // against the final position of the one before it.
        OLKRect prev = box(list[i - 1]), r = box(list[i]);
        IPMatrix m {1, 0, 0, 1, 0, 0};
        if (horizontal)
            m.e = prev.right + gap - r.left;
        else
            m.f = prev.bottom - gap - r.top;
        if (int rc = ipVisTransformWithUndo(sel, page, list[i], &m, 1.0f, IP_UNDO_MOVE, "distribute"))
            return rc;
    }
    return ipSelectUndoSaveTransform(sel, page, list.back(), 1.0f, &identity, IP_UNDO_MOVE, "distribute");
}

// ---------------------------------------------------------------------------
// Arrays of the selection and the page

IPVis** ipSelectGetVisArray(IPSelect* sel, int32_t* count)
{
    // The entries in selection order, without empty slots.
    return ipSelectGetEntries(sel, count);
}

namespace {

void collectGalleys(IPVis* vis, std::vector<IPVis*>& out)
{
    // Tested before the group branch, so a galley is listed as a whole and never opened.
    if (ipVisIsGalley(vis)) {
        out.push_back(vis);
    } else if (vis->kind == IP_VIS_GROUP) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next)
            collectGalleys(c, out);
    }
}

// A single handler for the whole program, NULL until one is set. ipSelectGetImageArray fails on a
// pattern-filled path as long as there is none.
IPSelectPatternImageProc gPatternImage = nullptr;

bool patternFilled(const IPVis* v)
{
    const IPVisPath* p = asPath(v);
    return p && ipVisHasFill(v)
        && (p->fillColour.family == IP_COLOUR_PATTERN || p->fillColour.family == IP_COLOUR_SHADING);
}

} // namespace

IPVis** ipSelectGetGalleyArray(IPSelect* sel, int32_t* count)
{
    if (count)
        *count = 0;
    std::vector<IPVis*> galleys;
    for (int32_t i = 0; sel && i < sel->objectsLength; i++) {
        if (sel->objects[i])
            collectGalleys(sel->objects[i], galleys);
    }
    return visHeapArray(galleys, count, "ipSelectGetGalleyArray");
}

int32_t ipSelectCountImages(IPSelect* sel)
{
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    int32_t images = 0;
    for (int32_t i = 0; i < n; i++)
        images += leaves[i]->kind == IP_VIS_IMAGE || leaves[i]->kind == IP_VIS_INLINE_IMAGE;
    std::free(leaves);
    return images;
}

void ipSelectSetPatternImageHandler(IPSelectPatternImageProc handler)
{
    gPatternImage = handler;
}

// Returns an array the caller releases with std::free. NULL with a count of 0 stands for no images
// as well as for a failure. Pattern fills are converted only for paths selected directly, not for
// those inside a selected group.
IPVis** ipSelectGetImageArray(IPSelect* sel, int32_t* count, int convertPatterns)
{
    if (count)
        *count = 0;
    if (!sel || sel->count == 0)
        return nullptr;
    std::vector<IPVis*> images;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        if (v->kind == IP_VIS_IMAGE || v->kind == IP_VIS_INLINE_IMAGE) {
            images.push_back(v);
        } else if (v->kind == IP_VIS_GROUP) {
            std::vector<IPVis*> leaves;
            collectLeaves(v, leaves);
            for (IPVis* l : leaves)
                if (l->kind == IP_VIS_IMAGE)
                    images.push_back(l);
        } else if (convertPatterns && patternFilled(v)) {
            if (!gPatternImage) {
                OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Pattern fills cannot be turned into images");
                return nullptr;
            }
            IPVis* image = gPatternImage(sel->page, v);
            if (!image)
                return nullptr;
            images.push_back(image);
        }
    }
    auto box = [](const IPVis* v) {
        OLKRect r = v->bbox;
        rectNormalise(&r);
        return r;
    };
    // Rows from the top, left to right within a row.
    std::stable_sort(images.begin(), images.end(), [&](const IPVis* x, const IPVis* y) {
        OLKRect a = box(x), b = box(y);
        bool bWithinA = b.bottom >= a.bottom - 1 && b.top <= a.top + 1;
        if (!bWithinA)
            return a.top > b.top;
        return a.left < b.left;
    });
    return visHeapArray(images, count, "ipSelectGetVisArray");
}

IPVis** ipPageGetRedactPathArray(IPPage* page, int32_t* count)
{
    if (count)
        *count = 0;
    std::vector<IPVis*> paths;
    for (IPVis* v = page ? ipPageGetFirstVis(page) : nullptr; v; v = ipVisGetNextInTree(v)) {
        if (IPVisPath* p = asPath(v); p && p->redactMark)
            paths.push_back(v);
    }
    // NULL means either no marked paths or a failed copy. Clearing the error first keeps one left
    // from earlier from being taken for a failure of this call.
    olkClearError();
    return visHeapArray(paths, count, "ipPageGetRedactPathArray");
}

IPVis** ipPageGetRedactImageArray(IPPage* page, int32_t* count, IPVis* const* paths, int32_t pathCount)
{
    if (count)
        *count = 0;
    std::vector<IPVis*> images;
    for (IPVis* v = page ? ipPageGetFirstVis(page) : nullptr; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_IMAGE && v->kind != IP_VIS_INLINE_IMAGE)
            continue;
        OLKRect b = v->bbox;
        rectNormalise(&b);
        for (int32_t i = 0; i < pathCount; i++) {
            OLKRect r = paths[i]->bbox;
            rectNormalise(&r);
            // Touching edges do not count.
            if (b.left < r.right && r.left < b.right && b.bottom < r.top && r.bottom < b.top) {
                images.push_back(v);
                // An image under several paths is listed once.
                break;
            }
        }
    }
    olkClearError();
    return visHeapArray(images, count, "ipPageGetRedactImageArray");
}

int ipSelectToggleMarkForExport(IPSelect* sel)
{
    std::vector<IPVis*> galleys;
    for (int32_t i = 0; sel && i < sel->objectsLength; i++) {
        if (sel->objects[i])
            collectGalleys(sel->objects[i], galleys);
    }
    // Each galley is switched by itself, so a mixed selection stays mixed. A missing key reads as
    // 0 and becomes 1. An error ends the loop and leaves the galleys before it switched.
    for (IPVis* v : galleys) {
        IPDict* dict = static_cast<IPVisGalley*>(v)->dict;
        if (!dict)
            continue;
        IPObj value;
        if (int rc = ipDictPut(dict, ipNameIntern("MarkForExport"),
                ipObjSetInt(dictInt(dict, "MarkForExport", 0) == 0 ? 1 : 0, &value)))
            return rc;
    }
    return 0;
}

int ipSelectDeleteW(IPSelect* sel, IPPage* page, const char16_t* name, OLKRect* area)
{
    // A NULL name stays NULL, and ipSelectDelete then uses its own default. The converted text
    // lives only until this call returns.
    char* utf8 = name ? wchartoUTF8Alloc(name) : nullptr;
    int rc = ipSelectDelete(sel, page, utf8, area);
    std::free(utf8);
    return rc;
}
