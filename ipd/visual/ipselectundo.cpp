// The undo store of a document's selection: the record stack, named groups,
// the savers of object steps and the undo of one object step.
#include "ipselect.h"

#include "ipselectappearance.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "iparrow.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "ipvisualpriv.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Both hooks are shared by every selection in the process. They are atomic because they may be set
// while another thread reads them, and the code that uses them tests for null first, since null
// means no handler is registered.
std::atomic<IPUndoGroupReplay> g_replay {nullptr};
std::atomic<const IPUndoPageOps*> g_pageOps {nullptr};

// The payload of the page-list steps (kinds 40 and 47).
struct PageList {
    int32_t* pages; // heap: the record's until undone (then the info's) or cleared
    int32_t count;
    int32_t* rotations; // kind 40, quarter turns
    OLKRect* crops; // kind 47
    OLKRect* medias;
};

// Puts each page's saved rotation or boxes back through the registered page operations, then hands
// the page array to the info. Without those operations it fails with OLK_E_NOT_AVAILABLE; a record
// with no payload counts as nothing to undo.
int undoPageList(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    auto* list = static_cast<PageList*>(r->payload);
    const IPUndoPageOps* ops = g_pageOps.load();
    if (!list)
        return 0;
    if (!ops || !ops->load)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Undoing page changes is not available yet");
    int rc = 0;
    for (int32_t i = 0; i < list->count && !rc; i++) {
        // Rotate steps store the index the loader takes, while resize steps store numbers one
        // higher. An entry of 3 therefore loads page 3 for a rotate step and page 2 for a resize
        // step.
        int index = r->kind == IP_UNDO_ROTATE_PAGE ? list->pages[i] : list->pages[i] - 1;
        IPPage* page = ops->load(sel->doc, index);
        if (!page) {
            rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            break;
        }
        // Rotations are kept as quarter turns but set in degrees, so a saved 3 becomes 270.
        if (r->kind == IP_UNDO_ROTATE_PAGE)
            rc = ops->setRotate(page, 90 * list->rotations[i]);
        else
            rc = ops->setBoxes(page, &list->medias[i], &list->crops[i]);
        ops->release(page);
    }
    // No info will carry the array when a page failed, so it is freed here. Clearing the pointer
    // keeps freePageList from freeing it a second time.
    if (rc) {
        std::free(list->pages);
        list->pages = nullptr;
        return rc;
    }
    info->geometryChanged = 1;
    info->pagesChanged = 1;
    // Ownership moves to the info, whose ipSelectUndoInfoFree frees the array. The record's
    // pointer is cleared below so that the array has one owner.
    info->pages = list->pages;
    info->pageCount = list->count;
    list->pages = nullptr;
    // The info reports the loader's index for both kinds, so the first resize number is lowered by
    // one: pages 5 and 6 give pageNum 4.
    info->pageNum = info->pageCount > 0 ? (r->kind == IP_UNDO_RESIZE_PAGE ? info->pages[0] - 1 : info->pages[0]) : 0;
    return 0;
}

// Records the present rotation or boxes of the listed pages, so it has to run before they are
// changed. The list, rotations and boxes lie in the undo arena and go with the record; the page
// array is on the heap because it outlives the record once the step is undone.
int savePageList(IPSelect* sel, const int32_t* pages, int count, int kind, const char* name)
{
    if (!sel || !pages || count <= 0)
        return 0;
    const IPUndoPageOps* ops = g_pageOps.load();
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, kind, name);
    auto* list = r ? olkChainNew<PageList>(sel->undoArena) : nullptr;
    if (!list)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    list->count = count;
    if (kind == IP_UNDO_ROTATE_PAGE) {
        list->rotations = static_cast<int32_t*>(olkChainAlloc(sel->undoArena, sizeof(int32_t) * size_t(count)));
    } else {
        list->crops = static_cast<OLKRect*>(olkChainAlloc(sel->undoArena, sizeof(OLKRect) * size_t(count)));
        list->medias = static_cast<OLKRect*>(olkChainAlloc(sel->undoArena, sizeof(OLKRect) * size_t(count)));
    }
    list->pages = static_cast<int32_t*>(olkmalloc(sizeof(int32_t) * size_t(count),
        kind == IP_UNDO_ROTATE_PAGE ? "ipSelectUndoSaveRotatePage" : "ipSelectUndoSaveResizePage pages"));
    // Each kind fills its own arrays and leaves the others unused, so the test covers just the
    // ones this kind needs. The record is not on the stack yet, and releasing it gives its arena
    // space back.
    if (!list->pages || (kind == IP_UNDO_ROTATE_PAGE ? !list->rotations : !list->crops || !list->medias)) {
        std::free(list->pages);
        ipSelectUndoRelease(sel, r);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    for (int i = 0; i < count; i++) {
        list->pages[i] = pages[i];
        int index = kind == IP_UNDO_ROTATE_PAGE ? pages[i] : pages[i] - 1;
        // A page that cannot be loaded keeps a zero entry.
        IPPage* page = ops && ops->load ? ops->load(sel->doc, index) : nullptr;
        if (!page) {
            // A page that fails to load does not fail the save, so its error must not be left
            // behind for the caller to find.
            olkClearError();
            if (kind == IP_UNDO_ROTATE_PAGE)
                list->rotations[i] = 0;
            else
                list->crops[i] = list->medias[i] = OLKRect {};
            continue;
        }
        if (kind == IP_UNDO_ROTATE_PAGE) {
            list->rotations[i] = page->rotationCode;
        } else {
            list->crops[i] = page->cropBox;
            list->medias[i] = page->mediaBox;
        }
        ops->release(page);
    }
    r->payload = list;
    r->count = count;
    r->pageNum = kind == IP_UNDO_ROTATE_PAGE ? pages[0] : pages[0] - 1;
    ipSelectUndoPush(sel, r);
    return 0;
}

// Frees the one part of a page-list step that the arena does not own. Other kinds are left alone,
// because their payload is a different type and the cast would be wrong.
void freePageList(IPUndoRecord* r)
{
    if (r && (r->kind == IP_UNDO_ROTATE_PAGE || r->kind == IP_UNDO_RESIZE_PAGE) && r->payload) {
        std::free(static_cast<PageList*>(r->payload)->pages);
        static_cast<PageList*>(r->payload)->pages = nullptr;
    }
}

// Bit of IPUndoRecord::value: the object was its group's first child.
constexpr uint32_t kWasFirstChild = 1;

// Copies a name, cut to 39 bytes without splitting a UTF-8 sequence.
void copyName(char* out, const char* name)
{
    out[0] = 0;
    if (!name)
        return;
    size_t n = std::strlen(name);
    if (n > IP_UNDO_NAME_SIZE - 1) {
        n = IP_UNDO_NAME_SIZE - 1;
        // The byte at n is the first one left out. If it is a continuation byte the cut falls
        // inside a character, so n moves back to that character's lead byte. With a three-byte
        // character at offsets 38 to 40, n goes from 39 to 38 and the whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, name, n);
    out[n] = 0;
}

// Suspension is a count, so nested suspends work. Group marks, redactions, arrow steps and tidy
// steps ask this before recording; the other savers here record whatever the count is.
bool suspended(const IPSelect* sel)
{
    return sel->undoSuspend > 0;
}

// Gives the mark of a begin or end record and null for any other kind. The kind must be tested
// before the cast, since redactions and page lists use the same payload pointer for their own
// types.
IPUndoMark* markOf(const IPUndoRecord* r)
{
    return r && (r->kind == IP_UNDO_BEGIN || r->kind == IP_UNDO_END) ? static_cast<IPUndoMark*>(r->payload)
                                                                      : nullptr;
}

// A group's first child has the group itself as its prev, so prev alone does not tell a child from
// the sibling that follows a group. The group's firstChild pointer settles it. This must be asked
// while the object is still linked.
bool wasFirstChild(const IPVis* vis)
{
    const IPVis* p = vis ? vis->prev : nullptr;
    return p && p->kind == IP_VIS_GROUP && static_cast<const IPVisGroup*>(p)->firstChild == vis;
}

// Puts an object back between the neighbours it had.
void linkBack(IPPage* page, IPVis* vis, IPVis* prev, IPVis* next, bool firstChild)
{
    vis->prev = prev;
    vis->next = next;
    if (next)
        next->prev = vis;
    if (prev) {
        if (firstChild)
            static_cast<IPVisGroup*>(prev)->firstChild = vis;
        else
            prev->next = vis;
    }
    // The page's tail pointer concerns the top level, so the last child of a group must not become
    // lastVis.
    if (page && !next && !ipVisGetParent(vis))
        page->lastVis = vis;
}

using Touched = std::vector<std::pair<IPPage*, IPVis*>>;

// Remembers an object undo changed; the forms around it are marked when the
// outermost undo ends (one walk of each page instead of one per object).
void touch(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return;
    if (!sel->touched)
        sel->touched = new (std::nothrow) Touched();
    if (auto* t = static_cast<Touched*>(sel->touched)) {
        try {
            t->emplace_back(page, vis);
        } catch (...) {
            // If the list cannot grow, the forms around this object are marked at once, which
            // costs a separate walk but loses nothing.
            ipVisMarkEnclosingFormsModified(vis);
        }
    }
}

void markTouched(IPSelect* sel)
{
    auto* t = static_cast<Touched*>(sel->touched);
    if (!t || t->empty())
        return;
    std::vector<IPVis*> objects;
    // Sorting the pairs puts the objects of one page side by side, so each page gets a single
    // call. The touches (A,x), (B,y), (A,z) become one call for A with x and z and one for B with
    // y.
    std::sort(t->begin(), t->end());
    for (size_t i = 0; i < t->size(); i++) {
        objects.push_back((*t)[i].second);
        if (i + 1 == t->size() || (*t)[i + 1].first != (*t)[i].first) {
            IPPage* page = (*t)[i].first;
            // Only objects still in the page have parents to mark.
            ipPageMarkFormsAround(page, objects.data(), static_cast<int32_t>(objects.size()));
            objects.clear();
        }
    }
    // The emptied vector stays with the selection for the next undo; ipSelectUndoFreeTouched
    // deletes it.
    t->clear();
}

// Adds the object to the selection unless the selection already contains it, so undoing several
// steps on one object does not enter it twice.
void reselect(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (!ipSelectContains(sel, vis))
        ipSelectAddDirect(sel, page, vis);
}

// The area to repaint is the box grown by half the line width, as a stroke is centred on its path.
// Top is the larger y here: with a width of 2, top 100 and bottom 50 become 101 and 49, left 10
// and right 30 become 9 and 31.
void refreshBox(IPVis* vis, OLKRect* out)
{
    OLKRect r = vis->bbox;
    rectNormalise(&r);
    float half = ipVisGetLineWidth(vis) / 2;
    *out = {r.top + half, r.left - half, r.bottom - half, r.right + half};
}

// Makes a record with its page and object filled in but does not push it, so a saver can add its
// own fields first. A pageNum of -1 stands for no page. The number is kept beside the pointer
// because ipSelectUndoForgetPage clears the pointer.
IPUndoRecord* newStep(IPSelect* sel, IPPage* page, int kind, const char* name, IPVis* vis)
{
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, kind, name);
    if (!r)
        return nullptr;
    r->page = page;
    r->pageNum = page ? page->pageIndex : -1;
    r->object = vis;
    return r;
}

// A step that holds only its object: hide, show, lock, unlock.
int pushPlainStep(IPSelect* sel, IPPage* page, int kind, const char* name, IPVis* vis)
{
    if (!sel || !page || !vis)
        return 0;
    IPUndoRecord* r = newStep(sel, page, kind, name, vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipSelectUndoPush(sel, r);
    return 0;
}

// The colour whose pattern dictionary a pattern-matrix step is about: the
// fill, or the fill as it was before it was first replaced.
IPColour* patternColourOf(IPVis* vis)
{
    if (!vis || vis->kind != IP_VIS_PATH)
        return nullptr;
    auto* p = static_cast<IPVisPath*>(vis);
    // The current fill is tried first and patternFill second; the latter may be null. Either one
    // counts only if it is a pattern or shading colour that has a dictionary.
    for (IPColour* c : {&p->fillColour, p->patternFill}) {
        if (c && (c->family == IP_COLOUR_PATTERN || c->family == IP_COLOUR_SHADING) && c->patternDict)
            return c;
    }
    return nullptr;
}

// Rewrites the Matrix entry of the pattern's dictionary. The colour is looked up again at undo
// time, and if the object no longer has a pattern the step does nothing and reports success.
int undoPatternMatrix(IPUndoRecord* r, IPUndoInfo* info)
{
    IPColour* c = patternColourOf(r->object);
    if (!c)
        return 0;
    IPDict* dict = c->patternDict;
    // In PDF a pattern without a Matrix entry uses the identity, so the entry is deleted instead
    // of written. The error is cleared because the key being absent already is no failure.
    if (ipMatrixIsIdentity(&r->matrix)) {
        ipDictDelete(dict, ipNameIntern("Matrix"));
        olkClearError();
    } else {
        // The array is made in the dictionary's own arena so that it lives as long as the
        // dictionary that refers to it. It is put in after all six numbers are appended, so a
        // failure on the way leaves the old entry in place.
        IPArray* array = ipArrayCreateInArena(ipDictGetDoc(dict), 0, dict->arena);
        if (!array)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        const IPMatrix& m = r->matrix;
        for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
            IPObj item;
            if (int rc = ipArrayAppend(array, ipObjSetReal(v, &item)))
                return rc;
        }
        IPObj value;
        if (int rc = ipDictPut(dict, ipNameIntern("Matrix"), ipObjSetArray(array, &value)))
            return rc;
    }
    rectUniteNormalised(&info->area, &r->object->bbox);
    ipPageSetEdited(r->page);
    return 0;
}

int undoTransform(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    IPVis* vis = r->object;
    // Selected again (a toggle that would take it out is made twice).
    reselect(sel, page, vis);
    // The object's own refresh box: a group's steps unite them, and the
    // whole selection's box per step would make undoing a large selection
    // quadratic.
    refreshBox(vis, &info->area);
    if (int rc = ipSelectUndoTransform(sel, page, vis, r->kind, &r->matrix, r->scale))
        return rc;
    touch(sel, page, vis);
    OLKRect after;
    refreshBox(vis, &after);
    // Overlapping old and new boxes become one area, while boxes that lie apart stay separate so
    // the gap is not repainted. A shape going from x 10..20 to x 500..510 gives two areas of width
    // 10, not one of width 500.
    if (rectsIntersect(&after, &info->area))
        rectUniteNormalised(&info->area, &after);
    else
        info->area2 = after;
    return 0;
}

// Removes the pasted run, which starts at r->group and stops before r->next, or at the end of the
// sibling list if r->next is null. The selection is cleared first because it may hold objects that
// are about to leave the page.
int undoPaste(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    IPVis* first = r->group;
    ipSelectClear(sel);
    for (IPVis* v = first; v && v != r->next;) {
        // The following object is read before the removal, which unlinks v from its neighbours.
        IPVis* following = v->next;
        rectUniteNormalised(&info->area, &v->bbox);
        ipPageRemoveVis(page, v);
        v = following;
    }
    ipPageSetEdited(page);
    return 0;
}

// The inserted object (the image, or the clip group made around it) leaves
// the page; the object it replaced takes its place again.
int undoInsertImage(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    IPVis* placed = r->object;
    IPVis* replaced = r->group;
    // The object is taken out of the selection before it leaves the page, so that no entry is left
    // for something no longer there.
    if (ipSelectIsEntry(sel, placed)) {
        int removed = 0;
        ipSelectToggle(sel, placed, page, &removed, 1);
    }
    rectUniteNormalised(&info->area, &placed->bbox);
    // The replaced object goes in while the placed one is still linked, because the placed one
    // marks the position. Removing it first would lose the place in the stacking order.
    if (replaced) {
        ipPageInsertVisBefore(page, replaced, placed);
        rectUniteNormalised(&info->area, &replaced->bbox);
    }
    ipPageRemoveVis(page, placed);
    if (replaced)
        touch(sel, page, replaced);
    ipPageSetEdited(page);
    return 0;
}

// Restores paint mode and colours from the copies made by ipSelectUndoSaveColour or
// ipSelectUndoSaveRemoveColour. Both copies must exist even though a fill or stroke step uses one
// of them; without both, nothing is changed.
int undoColour(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPVis* vis = r->object;
    IPPage* page = r->page;
    if (!r->fill || !r->stroke)
        return 0;
    if (r->kind == IP_UNDO_FILL) {
        // A reselect value of 1 makes the object the sole selection. Any other nonzero value adds
        // it to what is selected, which lets several fill steps build up a selection, and 0 leaves
        // the selection alone.
        if (r->reselect == 1)
            ipSelectClear(sel);
        if (vis->kind == IP_VIS_PATH) {
            auto* p = static_cast<IPVisPath*>(vis);
            p->paintOp = r->savedPaint;
            p->fillColour = *r->fill;
        } else if (vis->kind == IP_VIS_TEXT) {
            auto* t = static_cast<IPVisText*>(vis);
            // The bits in IP_TEXT_MODE_KEEP come from the text as it is now and the rest from the
            // record. If the mask were 4, a saved mode of 1 and a present mode of 6 would give 5.
            t->renderMode = static_cast<uint8_t>((r->savedPaint & ~IP_TEXT_MODE_KEEP) | (t->renderMode & IP_TEXT_MODE_KEEP));
            t->fillColour = *r->fill;
        }
        if (r->reselect)
            reselect(sel, page, vis);
        info->colourRestored = 1;
    } else if (r->kind == IP_UNDO_STROKE) {
        ipSelectClear(sel);
        reselect(sel, page, vis);
        if (vis->kind == IP_VIS_PATH) {
            auto* p = static_cast<IPVisPath*>(vis);
            int old = r->savedPaint;
            // With one of these three operators the path had no stroke, so putting the operator
            // back is enough to hide the stroke and its colour is left as it is. With any other
            // operator the path was already stroked and just the colour needs restoring.
            if (old == IP_PAINT_FILL || old == IP_PAINT_EOFILL || old == IP_PAINT_NONE)
                p->paintOp = static_cast<int16_t>(old);
            else
                p->strokeColour = *r->stroke;
        } else if (vis->kind == IP_VIS_TEXT) {
            auto* t = static_cast<IPVisText*>(vis);
            t->renderMode = static_cast<uint8_t>((r->savedPaint & ~IP_TEXT_MODE_KEEP) | (t->renderMode & IP_TEXT_MODE_KEEP));
            t->strokeColour = *r->stroke;
        }
    } else {
        ipSelectClear(sel);
        reselect(sel, page, vis);
        if (vis->kind == IP_VIS_PATH) {
            auto* p = static_cast<IPVisPath*>(vis);
            p->paintOp = r->savedPaint;
            p->fillColour = *r->fill;
            p->strokeColour = *r->stroke;
        } else if (vis->kind == IP_VIS_TEXT) {
            auto* t = static_cast<IPVisText*>(vis);
            // A removed fill or stroke puts the whole render mode back, including the bits that
            // the fill and stroke steps above leave as they are.
            t->renderMode = static_cast<uint8_t>(r->savedPaint);
            t->fillColour = *r->fill;
            t->strokeColour = *r->stroke;
        }
    }
    rectUniteNormalised(&info->area, &vis->bbox);
    touch(sel, page, vis);
    ipPageSetEdited(page);
    return 0;
}

// A paragraph end (a marker character 10) that no galley holds: what is left
// on the page of a paragraph mark once the lines that held it are gone.
bool isOrphanParaEnd(const IPVis* vis)
{
    if (vis->kind != IP_VIS_TEXT)
        return false;
    auto* t = static_cast<const IPVisText*>(vis);
    // The tests run in this order so that the first character is read only when the character
    // array exists and is not empty.
    if (!(t->textFlags & IP_TEXT_MARKER) || !t->chars || t->chars->count < 1 || t->chars->records()[0].code != 10)
        return false;
    for (const IPVis* p = vis->parent; p; p = p->parent)
        if (ipVisIsGalley(p))
            return false;
    return true;
}

// Removes the page's orphaned paragraph ends.
int undoTidyParas(IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    if (!page)
        return 0;
    std::vector<IPVis*> orphans;
    // The orphans are gathered before any is removed, since removing an object during the walk
    // would take away the links that the walk follows.
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (isOrphanParaEnd(v))
            orphans.push_back(v);
    for (IPVis* v : orphans) {
        rectUniteNormalised(&info->area, &v->bbox);
        ipPageRemoveVis(page, v);
    }
    if (!orphans.empty())
        ipPageSetEdited(page);
    return 0;
}

// Undoes one object step (the record is popped; the caller releases it).
int undoStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    IPVis* vis = r->object;
    info->page = page;
    // These kinds work without an object: some need just the page or the payload, and those from
    // IP_UNDO_ANNOT up carry GUI objects instead. Any other step that lacks its page or object is
    // passed over as already done with.
    bool needsObject = r->kind != IP_UNDO_FORGOTTEN && r->kind != IP_UNDO_BEGIN && r->kind != IP_UNDO_REDACTION
        && r->kind != IP_UNDO_ROTATE_PAGE && r->kind != IP_UNDO_RESIZE_PAGE && r->kind != IP_UNDO_TIDY_PARAS
        && r->kind < IP_UNDO_ANNOT;
    if (needsObject && (!page || !vis))
        return 0;
    switch (r->kind) {
    case IP_UNDO_FORGOTTEN: return 0;
    case IP_UNDO_REDACTION:
        // Undoing the request drops it; its text was the record's alone.
        if (r->payload) {
            std::free(static_cast<IPUndoRedaction*>(r->payload)->text);
            static_cast<IPUndoRedaction*>(r->payload)->text = nullptr;
        }
        return 0;
    case IP_UNDO_MOVE:
    case IP_UNDO_TRANSFORM:
    case IP_UNDO_STRETCH: return undoTransform(sel, r, info);
    case IP_UNDO_HIDE:
    case IP_UNDO_SHOW:
        // The new state is the opposite of the step: undoing a hide passes false and makes the
        // object visible, undoing a show passes true and hides it again. The lock and unlock steps
        // below work the same way.
        ipVisSetHidden(vis, r->kind == IP_UNDO_SHOW);
        rectUniteNormalised(&info->area, &vis->bbox);
        ipPageSetEdited(page);
        return 0;
    case IP_UNDO_REMOVE:
        // The saver recorded in this bit whether prev was the enclosing group or a sibling, and
        // linkBack needs it to choose which pointer to repair.
        linkBack(page, vis, r->prev, r->next, (r->value & kWasFirstChild) != 0);
        rectUniteNormalised(&info->area, &vis->bbox);
        if (r->reselect)
            reselect(sel, page, vis);
        touch(sel, page, vis);
        ipPageSetEdited(page);
        return 0;
    case IP_UNDO_PASTE: return undoPaste(sel, r, info);
    case IP_UNDO_INSERT_IMAGE: return undoInsertImage(sel, r, info);
    case IP_UNDO_FILL:
    case IP_UNDO_STROKE:
    case IP_UNDO_REMOVE_FILL:
    case IP_UNDO_REMOVE_STROKE: return undoColour(sel, r, info);
    // Reached when a begin mark is itself the top record. It changes nothing on the page and
    // passes the group's value to the caller.
    case IP_UNDO_BEGIN: {
        IPUndoMark* m = markOf(r);
        info->groupValue = m ? m->value : 0;
        return 0;
    }
    case IP_UNDO_LOCK:
    case IP_UNDO_UNLOCK:
        ipVisSetLocked(vis, r->kind == IP_UNDO_UNLOCK);
        info->lockChanged = 1;
        rectUniteNormalised(&info->area, &vis->bbox);
        return 0;
    case IP_UNDO_ADD:
        if (ipSelectIsEntry(sel, vis)) {
            int removed = 0;
            ipSelectToggle(sel, vis, page, &removed, 1);
        }
        // The box is added to the area before the removal, so the place the object leaves gets
        // repainted.
        rectUniteNormalised(&info->area, &vis->bbox);
        ipPageRemoveVis(page, vis);
        ipPageSetEdited(page);
        return 0;
    case IP_UNDO_LINE_WIDTH:
        reselect(sel, page, vis);
        rectUniteNormalised(&info->area, &vis->bbox);
        ipVisSetLineWidth(page, vis, r->width, r->baseWidth);
        ipPageSetEdited(page);
        return 0;
    case IP_UNDO_PATTERN_MATRIX: return undoPatternMatrix(r, info);
    case IP_UNDO_TIDY_PARAS: return undoTidyParas(r, info);
    case IP_UNDO_UNGROUP: return ipSelectUndoUngroupStep(sel, r, info);
    case IP_UNDO_OPACITY: return ipSelectUndoOpacityStep(sel, r, info);
    case IP_UNDO_BORDER: return ipSelectUndoBorderStep(sel, r, info);
    case IP_UNDO_UNCLIP:
    case IP_UNDO_CLIP_MASK: return ipUndoClipStep(sel, r, info);
    case IP_UNDO_LAYERS: return ipUndoLayersStep(sel, r, info);
    case IP_UNDO_ARROWS: {
        // The arrow group is looked up before and after the change, because setting the arrows can
        // remove it, create it or change its size. Both boxes must be repainted. The start arrow
        // is kept in count and the end arrow in value.
        IPVis* group = ipPathGetArrowGroup(vis);
        if (group)
            rectUniteNormalised(&info->area, &group->bbox);
        int rc = ipPathSetArrows(page, vis, r->count, static_cast<int>(r->value));
        if ((group = ipPathGetArrowGroup(vis)))
            rectUniteNormalised(&info->area, &group->bbox);
        info->geometryChanged = 1;
        ipPageSetEdited(page);
        return rc;
    }
    case IP_UNDO_TEXT_CLIP:
        // The text clips again with the render mode it had.
        if (IPVisText* t = ipvis::asText(vis))
            t->renderMode = static_cast<uint8_t>(r->value);
        rectUniteNormalised(&info->area, &vis->bbox);
        return 0;
    case IP_UNDO_LINE_POINTS:
        // The box is taken before and after the points move, so the area covers where the line was
        // and where it is again.
        rectUniteNormalised(&info->area, &vis->bbox);
        ipPathSetLinePoints(page, vis, &r->points[0], &r->points[1]);
        rectUniteNormalised(&info->area, &vis->bbox);
        return 0;
    case IP_UNDO_ROTATE_PAGE:
    case IP_UNDO_RESIZE_PAGE: return undoPageList(sel, r, info);
    case IP_UNDO_ANNOT:
    case IP_UNDO_FORM_CHANGE:
    case IP_UNDO_ADD_FORM_ELEMENT:
    case IP_UNDO_DELETE_FORM_ELEMENT:
        // Nothing is undone here for these kinds. The objects and the kind are handed to the GUI,
        // which has to act on them; the second object is passed for annotation steps alone.
        info->guiObject = r->guiObject;
        info->guiObject2 = r->kind == IP_UNDO_ANNOT ? r->guiObject2 : nullptr;
        info->guiKind = r->kind;
        info->area = r->rect;
        return 0;
    default:
        // Kinds with nothing to put back here (crop steps the GUI replays).
        return 0;
    }
}

} // namespace

// Discards the list of touched objects without marking their forms, so it belongs to taking a
// selection down and not to ending an undo. The pointer is cleared, so a second call does nothing.
void ipSelectUndoFreeTouched(IPSelect* sel)
{
    if (sel) {
        delete static_cast<Touched*>(sel->touched);
        sel->touched = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Handlers

void ipSelectSetGroupReplay(IPUndoGroupReplay replay)
{
    g_replay.store(replay);
}

// The pointer is stored and the table is not copied, so the table must stay alive for as long as
// it is registered. Null unregisters it.
void ipSelectSetPageOps(const IPUndoPageOps* ops)
{
    g_pageOps.store(ops);
}

int ipSelectUndoSaveRotatePage(IPSelect* sel, const int32_t* pages, int count)
{
    return savePageList(sel, pages, count, IP_UNDO_ROTATE_PAGE, "Rotate Page");
}

int ipSelectUndoSaveResizePage(IPSelect* sel, const int32_t* pages, int count)
{
    return savePageList(sel, pages, count, IP_UNDO_RESIZE_PAGE, "Resize Page/s");
}

int ipSelectUndoSaveTidyParas(IPSelect* sel, IPPage* page)
{
    if (!sel || !page || suspended(sel))
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_TIDY_PARAS, nullptr, nullptr);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Stored as it is, not through the message table.
    copyName(r->name, "tidy paras");
    ipSelectUndoPush(sel, r);
    return 0;
}

// ---------------------------------------------------------------------------
// Stack

IPUndoRecord* ipSelectUndoNewRecord(IPSelect* sel, int kind, const char* name)
{
    if (!sel)
        return nullptr;
    // Releases are applied to the arena only now: finding a position's block
    // walks the blocks, and a replay releases one record per step.
    if (sel->undoReleased) {
        // Rewinding to the released record gives back its space and that of everything allocated
        // after it, including colours, marks and other payloads.
        olkChainSetMark(sel->undoArena, sel->undoReleased);
        sel->undoReleased = nullptr;
    }
    auto* r = olkChainNew<IPUndoRecord>(sel->undoArena);
    if (!r) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipSelectUndo record");
        return nullptr;
    }
    r->kind = static_cast<uint16_t>(kind);
    copyName(r->name, name ? ipGStr(name) : nullptr);
    return r;
}

// The stack holds pointers to arena records, so growing it does not move the records themselves.
// The capacity goes 64, 128, 256 and so on.
void ipSelectUndoPush(IPSelect* sel, IPUndoRecord* record)
{
    if (!sel || !record)
        return;
    if (sel->undoTop >= sel->undoCapacity) {
        // Doubling keeps a long session's pushes linear.
        int32_t capacity = sel->undoCapacity ? sel->undoCapacity * 2 : 64;
        auto* grown
            = static_cast<IPUndoRecord**>(std::realloc(sel->undoSlots, sizeof(IPUndoRecord*) * size_t(capacity)));
        if (!grown) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipSelectUndoPush");
            return;
        }
        // Both pointers must follow the reallocated block, as the old address may no longer be
        // valid.
        sel->undoSlots = sel->undoSlotData = grown;
        sel->undoCapacity = capacity;
    }
    sel->undoSlots[sel->undoTop++] = record;
    sel->undoChangeCount++;
}

// Takes the record off the stack without giving up its memory. The caller may go on reading it and
// then passes it to ipSelectUndoRelease.
IPUndoRecord* ipSelectUndoPop(IPSelect* sel)
{
    if (!sel || sel->undoTop <= 0) {
        OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "No undos left");
        return nullptr;
    }
    // The count goes up on a pop as well as a push, so it tells of change and not of depth: a push
    // followed by a pop leaves the stack as it was but the count two higher.
    sel->undoChangeCount++;
    return sel->undoSlots[--sel->undoTop];
}

IPUndoRecord* ipSelectUndoPeek(IPSelect* sel)
{
    return ipSelectUndoPeekAt(sel, 0);
}

// Counts down from the top, with 0 as the newest record. On a stack of 5, n = 1 gives slot 3; an n
// outside the stack gives null without setting an error.
IPUndoRecord* ipSelectUndoPeekAt(IPSelect* sel, int n)
{
    if (!sel || n < 0 || n >= sel->undoTop)
        return nullptr;
    return sel->undoSlots[sel->undoTop - 1 - n];
}

void ipSelectUndoRelease(IPSelect* sel, IPUndoRecord* record)
{
    if (!sel || !record)
        return;
    // Records are made in stack order, so everything after a discarded one
    // was discarded before it, and a later release lies lower still.
    sel->undoReleased = record;
}

int ipSelectUndoBeginEx(IPSelect* sel, const char* name, uint32_t value)
{
    if (!sel || suspended(sel))
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_BEGIN, nullptr);
    auto* mark = r ? olkChainNew<IPUndoMark>(sel->undoArena) : nullptr;
    if (!mark)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipSelectUndoBegin");
    // A mark carries the level outside its group. The first begin gets 0 and raises the level to
    // 1, and one nested in it gets 1 and raises it to 2, which is how ipSelectUndoEnd pairs them.
    mark->level = sel->undoMarkLevel;
    mark->value = value;
    copyName(mark->name, name ? ipGStr(name) : "");
    r->payload = mark;
    // undoTop copies the record's pageNum into the info, so the value reaches the caller there as
    // well as in groupValue.
    r->pageNum = static_cast<int32_t>(value);
    ipSelectUndoPush(sel, r);
    sel->undoMarkLevel++;
    return 0;
}

int ipSelectUndoBegin(IPSelect* sel, const char* name)
{
    return ipSelectUndoBeginEx(sel, name, 0);
}

int ipSelectUndoBeginExW(IPSelect* sel, const char16_t* name, uint32_t value)
{
    // The converted name is temporary, since ipSelectUndoBeginEx copies it into the mark. A null
    // name or a failed conversion gives a group with an empty name.
    char* utf8 = name ? wchartoUTF8Alloc(name) : nullptr;
    int rc = ipSelectUndoBeginEx(sel, utf8 ? utf8 : "", value);
    std::free(utf8);
    return rc;
}

int ipSelectUndoBeginW(IPSelect* sel, const char16_t* name)
{
    return ipSelectUndoBeginExW(sel, name, 0);
}

// Closes the innermost open group by searching down for the newest begin mark of its level. Groups
// already closed at the same level lie deeper, so they are not found by mistake. With no matching
// begin nothing is pushed.
int ipSelectUndoEnd(IPSelect* sel)
{
    if (!sel || suspended(sel))
        return 0;
    if (sel->undoMarkLevel > 0)
        sel->undoMarkLevel--;
    int level = sel->undoMarkLevel;
    for (int32_t i = sel->undoTop - 1; i >= 0; i--) {
        IPUndoRecord* r = sel->undoSlots[i];
        IPUndoMark* m = r->kind == IP_UNDO_BEGIN ? markOf(r) : nullptr;
        if (!m || m->level != level)
            continue;
        if (i == sel->undoTop - 1) {
            // An empty group leaves nothing.
            ipSelectUndoRelease(sel, ipSelectUndoPop(sel));
            return 0;
        }
        char name[IP_UNDO_NAME_SIZE];
        std::memcpy(name, m->name, sizeof name);
        IPUndoRecord* end = ipSelectUndoNewRecord(sel, IP_UNDO_END, nullptr);
        auto* mark = end ? olkChainNew<IPUndoMark>(sel->undoArena) : nullptr;
        if (!mark)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipSelectUndoEnd");
        mark->level = level;
        // The end mark repeats the group's name, so ipSelectUndoGetName can show it from the top
        // record without searching for the begin.
        std::memcpy(mark->name, name, sizeof name);
        end->payload = mark;
        ipSelectUndoPush(sel, end);
        return 0;
    }
    return 0;
}

// The name buffer must hold IP_UNDO_NAME_SIZE bytes, as the whole array is copied however short
// the name is. Either output may be null.
int ipSelectUndoGetMark(const IPUndoRecord* record, char* name, int* level)
{
    IPUndoMark* m = markOf(record);
    if (!m)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a mark");
    if (name)
        std::memcpy(name, m->name, IP_UNDO_NAME_SIZE);
    if (level)
        *level = m->level;
    return 0;
}

// The text belongs to the record, so it must be used or copied before that record is released and
// its space reused.
const char* ipSelectUndoGetName(IPSelect* sel)
{
    IPUndoRecord* top = ipSelectUndoPeek(sel);
    if (!top)
        return "";
    if (IPUndoMark* m = markOf(top))
        return m->name;
    return top->name;
}

// Suspends add up and each needs its own resume: after two suspends, one resume still leaves
// recording off. A resume at 0 is ignored, so the count cannot go negative. The new count is
// returned.
int ipSelectUndoSuspend(int on, IPSelect* sel)
{
    if (!sel)
        return 0;
    if (on)
        sel->undoSuspend++;
    else if (sel->undoSuspend > 0)
        sel->undoSuspend--;
    return sel->undoSuspend;
}

int ipSelectUndoIsSuspended(const IPSelect* sel)
{
    return sel && suspended(sel) ? 1 : 0;
}

void ipSelectUndoClear(IPSelect* sel)
{
    if (!sel)
        return;
    // Pending redactions are requests to the next save: clearing the history
    // must not let redacted text reach the file. They are kept, in order.
    std::vector<IPUndoRedaction> kept;
    for (int32_t i = 0; i < sel->undoTop; i++) {
        IPUndoRecord* r = sel->undoSlots[i];
        freePageList(r);
        // The payload is copied by value because the arena reset below takes the original away.
        // Its text is on the heap and survives, so the copy now owns it.
        if (r->kind == IP_UNDO_REDACTION && r->payload)
            kept.push_back(*static_cast<IPUndoRedaction*>(r->payload));
    }
    sel->undoTop = 0;
    sel->undoMarkLevel = 0;
    sel->undoChangeCount++;
    olkChainReset(sel->undoArena);
    sel->undoReleased = nullptr;
    for (const IPUndoRedaction& k : kept) {
        IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_REDACTION, nullptr);
        auto* payload = r ? olkChainNew<IPUndoRedaction>(sel->undoArena) : nullptr;
        if (!payload) {
            // Without a new record nothing would own the text any more, so it is freed here.
            std::free(k.text);
            continue;
        }
        *payload = k;
        r->payload = payload;
        ipSelectUndoPush(sel, r);
    }
}

// Steps on a page that is going away are turned into empty ones in place. Taking them out would
// shift the stack, and the begin and end marks around them must keep their order. Marks and
// redactions stay in force and merely lose the page pointer.
void ipSelectUndoForgetPage(IPSelect* sel, IPPage* page)
{
    if (!sel || !page)
        return;
    for (int32_t i = 0; i < sel->undoTop; i++) {
        IPUndoRecord* r = sel->undoSlots[i];
        if (r->page == page && r->kind != IP_UNDO_REDACTION && !markOf(r)) {
            r->kind = IP_UNDO_FORGOTTEN;
            // The page number is noted while the page can still be read, so undoing the empty step
            // can still report which page it concerned.
            r->pageNum = page->pageIndex;
            r->page = nullptr;
            r->object = r->prev = r->next = r->group = r->last = nullptr;
        } else if (r->page == page) {
            r->page = nullptr;
        }
    }
    ipSelectForgetPage(sel, page);
}

int ipDocGetUndoChangeCount(const IPDoc* doc)
{
    return doc && doc->selection ? doc->selection->undoChangeCount : 0;
}

// ---------------------------------------------------------------------------
// Redactions

int ipSelectUndoAddRedaction(IPSelect* sel, const IChar* text, int wholeWord, int wildcard)
{
    if (!sel || !text || suspended(sel))
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_REDACTION, nullptr);
    auto* payload = r ? olkChainNew<IPUndoRedaction>(sel->undoArena) : nullptr;
    IChar* copy = payload ? istrdup(text) : nullptr;
    if (!copy)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipSelectUndoAddRedaction");
    payload->text = copy;
    payload->wholeWord = wholeWord ? 1 : 0;
    payload->wildcard = wildcard ? 1 : 0;
    r->payload = payload;
    ipSelectUndoPush(sel, r);
    return 0;
}

// Returns one entry per distinct text, in sorted order, as an array with its own copies of the
// texts that the caller must free. Null means that there are none, that font writing is off or
// that memory ran out.
IPRedaction* ipSelectUndoGetRedactions(IPSelect* sel, int* count)
{
    if (count)
        *count = 0;
    if (!sel || !ipGetFontWriting())
        return nullptr;
    std::vector<const IPUndoRedaction*> found;
    // The walk goes from newest to oldest, and the stable sort keeps that order among equal texts,
    // so std::unique keeps the newest. If the same text was added first with wholeWord 0 and later
    // with 1, the result has 1.
    for (int32_t i = sel->undoTop - 1; i >= 0; i--) {
        IPUndoRecord* r = sel->undoSlots[i];
        if (r->kind == IP_UNDO_REDACTION && r->payload)
            found.push_back(static_cast<IPUndoRedaction*>(r->payload));
    }
    if (found.empty())
        return nullptr;
    std::stable_sort(found.begin(), found.end(),
        [](const IPUndoRedaction* a, const IPUndoRedaction* b) { return istrcmp(a->text, b->text) < 0; });
    found.erase(std::unique(found.begin(), found.end(),
                    [](const IPUndoRedaction* a, const IPUndoRedaction* b) { return istrcmp(a->text, b->text) == 0; }),
        found.end());
    auto* out = static_cast<IPRedaction*>(olkcallocArray(found.size(), sizeof(IPRedaction), "ipSelectUndoGetRedactions"));
    if (!out)
        return nullptr;
    int n = 0;
    for (const IPUndoRedaction* f : found) {
        // If a copy fails, count covers just the entries filled so far.
        out[n].text = istrdup(f->text);
        if (!out[n].text)
            break;
        out[n].wholeWord = f->wholeWord;
        out[n].wildcard = f->wildcard;
        n++;
    }
    if (count)
        *count = n;
    return out;
}

// ---------------------------------------------------------------------------
// Undo

namespace {

IPUndoInfo* undoTop(IPSelect* sel);

} // namespace

// A group replay can call this again for each step in the group. The depth count makes the
// outermost call alone mark the touched forms, so a group of 100 steps ends in one marking pass
// and not 100.
IPUndoInfo* ipSelectUndo(IPSelect* sel)
{
    if (!sel)
        return nullptr;
    sel->undoDepth++;
    IPUndoInfo* info = undoTop(sel);
    if (--sel->undoDepth == 0)
        markTouched(sel);
    return info;
}

namespace {

// Undoes the top of the stack, either one step here or a group or text step through the replay
// handler. An empty stack gives null with the error cleared, which tells it apart from a failed
// undo.
IPUndoInfo* undoTop(IPSelect* sel)
{
    IPUndoRecord* top = ipSelectUndoPeek(sel);
    if (!top) {
        olkClearError();
        return nullptr;
    }
    auto* info = static_cast<IPUndoInfo*>(olkcalloc(sizeof(IPUndoInfo), "ipSelectUndo:IPUndoInfo"));
    if (!info)
        return nullptr;
    // The record is peeked and not popped in this case: the replay receives the selection with its
    // stack intact and takes off the records itself.
    if (top->kind == IP_UNDO_END || (top->kind & IP_UNDO_TEXT_KIND)) {
        IPUndoGroupReplay replay = g_replay.load();
        int rc = replay ? replay(sel, info)
                        : OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Undoing a group is not available yet");
        if (rc) {
            ipSelectUndoInfoFree(info);
            return nullptr;
        }
        return info;
    }
    IPUndoRecord* r = ipSelectUndoPop(sel);
    int rc = undoStep(sel, r, info);
    if (rc) {
        ipSelectUndoInfoFree(info);
        return nullptr;
    }
    // Page-list steps have already had pageNum set from their page array by undoPageList, so it
    // must not be overwritten.
    if (r->kind != IP_UNDO_RESIZE_PAGE && r->kind != IP_UNDO_ROTATE_PAGE)
        info->pageNum = r->pageNum;
    ipSelectUndoRelease(sel, r);
    return info;
}

} // namespace

// Undoes one step with recording suspended, then turns the areas to match the page's rotation.
// Suspend and resume must stay paired around the call, including when it returns null.
IPUndoInfo* ipSelectUndoWithPageRotation(IPSelect* sel)
{
    if (!sel)
        return nullptr;
    ipSelectUndoSuspend(1, sel);
    IPUndoInfo* info = ipSelectUndo(sel);
    ipSelectUndoSuspend(0, sel);
    if (info && info->page && info->page->rotation) {
        rectRotateForPage(info->page->rotation, &info->area);
        OLKRect zero {};
        // An all-zero area2 means there is no second area. It is left untouched, since rotating it
        // could turn it into a rectangle that looks real.
        if (std::memcmp(&info->area2, &zero, sizeof zero) != 0)
            rectRotateForPage(info->page->rotation, &info->area2);
    }
    return info;
}

void ipSelectUndoInfoFree(IPUndoInfo* info)
{
    if (!info)
        return;
    std::free(info->pages);
    // The text layer's selection is a plain heap record.
    std::free(info->selection);
    std::free(info);
}

// Folds one step's result into a group's. Areas are united and flags are combined with or, so a
// change reported by any step is kept. The page array and text selection are not taken over: from
// still owns them and must be freed separately.
void ipSelectUndoInfoMerge(IPUndoInfo* into, const IPUndoInfo* from, int kind)
{
    if (!into || !from)
        return;
    rectUniteNormalised(&into->area, &from->area);
    rectUniteNormalised(&into->area2, &from->area2);
    // The first step with a page decides which page is reported, except that a resize step
    // replaces it. After steps on pages 4 and 7 the result names 4, or 7 if the second was a
    // resize.
    if (!into->page || kind == IP_UNDO_RESIZE_PAGE) {
        into->pageNum = from->pageNum;
        into->page = from->page;
    }
    into->galleyRemoved |= from->galleyRemoved;
    into->geometryChanged |= from->geometryChanged;
    into->textChanged |= from->textChanged;
    into->pagesChanged |= from->pagesChanged;
    into->lockChanged |= from->lockChanged;
    into->colourRestored |= from->colourRestored;
    if (from->signatureObject)
        into->signatureObject = from->signatureObject;
    if (from->guiKind) {
        into->guiKind = from->guiKind;
        into->guiObject = from->guiObject;
        into->guiObject2 = from->guiObject2;
    }
}

// ---------------------------------------------------------------------------
// Savers

int ipSelectUndoSaveTransform(
    IPSelect* sel, IPPage* page, IPVis* vis, float scale, const IPMatrix* m, int kind, const char* name)
{
    if (!sel || !page || !vis || !m || sel->count == 0)
        return 0;
    IPUndoRecord* r = newStep(sel, page, kind, name, vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->matrix = *m;
    r->scale = scale;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveHide(IPSelect* sel, IPPage* page, IPVis* vis)
{
    return pushPlainStep(sel, page, IP_UNDO_HIDE, "hide selection", vis);
}

int ipSelectUndoSaveArrows(IPSelect* sel, IPPage* page, IPVis* path, int start, int end)
{
    if (!sel || !page || !path || suspended(sel))
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_ARROWS, "Line Arrows", path);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Arrow steps borrow the general fields count and value for the two ends, and undoStep reads
    // them back in the same way. The arguments are the arrows to return to, not the new ones.
    r->count = start;
    r->value = static_cast<uint32_t>(end);
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveTextClip(IPSelect* sel, IPPage* page, IPVis* text)
{
    IPVisText* t = ipvis::asText(text);
    if (!sel || !page || !t)
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_TEXT_CLIP, "remove text clip", text);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The mode is read from the text here, so the call has to come before the clip is removed.
    r->value = t->renderMode;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveShow(IPSelect* sel, IPPage* page, IPVis* vis)
{
    return pushPlainStep(sel, page, IP_UNDO_SHOW, "show all", vis);
}

int ipSelectUndoSaveRemove(IPSelect* sel, IPVis* vis, IPPage* page, const char* name, int reselectFlag)
{
    if (!sel || !page || !vis)
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_REMOVE, name, vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The neighbours are read from the object itself, so this must be called while it is still
    // linked into the page.
    r->prev = vis->prev;
    r->next = vis->next;
    r->value = wasFirstChild(vis) ? kWasFirstChild : 0;
    r->reselect = reselectFlag ? 1 : 0;
    ipSelectUndoPush(sel, r);
    return 0;
}

// Called once the objects are in place, with the objects on either side of them. If X and Y were
// pasted between A and B, the run starts at X and undoPaste removes X and Y and stops at B.
int ipSelectUndoSavePaste(IPSelect* sel, IPPage* page, IPVis* before, IPVis* after)
{
    if (!sel || !page || !before)
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_PASTE, "paste", before);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->next = after;
    // The run starts after the object before it, or is its group's first
    // child when that object is the group it was put into.
    IPVis* first = before->next;
    if (before->kind == IP_VIS_GROUP || before == &page->head) {
        // The page head is the start of the object list and not a group, so its firstChild must
        // not be read; a paste at the very start uses head.next.
        IPVis* child = before == &page->head ? nullptr : static_cast<IPVisGroup*>(before)->firstChild;
        // If nothing lies between the group and after, the pasted objects cannot be its siblings,
        // so they are inside it.
        if (child && before->next == after)
            first = child;
    }
    r->group = first;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveInsertImage(IPSelect* sel, IPPage* page, IPVis* placed, IPVis* replaced)
{
    if (!sel || !page || !placed)
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_INSERT_IMAGE, "insert image", placed);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The replaced object may be null, in which case undo just takes the placed one away.
    r->group = replaced;
    ipSelectUndoPush(sel, r);
    return 0;
}

// Copies the paint mode and both colours, so it must run before the new colour is set. Objects
// that cannot be selected are skipped.
int ipSelectUndoSaveColour(IPSelect* sel, IPPage* page, IPVis* vis, int kind, int reselectFlag)
{
    if (!sel || !page || !vis || !ipVisIsSelectable(vis))
        return 0;
    IPUndoRecord* r = newStep(sel, page, kind, kind == IP_UNDO_FILL ? "fill colour" : "stroke colour", vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (vis->kind == IP_VIS_PATH)
        r->savedPaint = static_cast<IPVisPath*>(vis)->paintOp;
    else if (vis->kind == IP_VIS_TEXT)
        r->savedPaint = static_cast<IPVisText*>(vis)->renderMode;
    // The colours are allocated after the record in the same arena, so releasing the record gives
    // them back too.
    r->fill = olkChainNew<IPColour>(sel->undoArena);
    r->stroke = r->fill ? olkChainNew<IPColour>(sel->undoArena) : nullptr;
    if (!r->stroke)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipVisGetFillColour(vis, r->fill);
    ipVisGetStrokeColour(vis, r->stroke);
    // The flag is stored as given and not reduced to 0 or 1, because undoColour treats 1
    // differently from other nonzero values.
    r->reselect = static_cast<uint8_t>(reselectFlag);
    ipSelectUndoPush(sel, r);
    return 0;
}

// Saves both colours and the paint mode whichever of the two is being removed, since undoColour
// puts all of them back for these kinds. An object with neither fill nor stroke has nothing to
// remove and gets no step.
int ipSelectUndoSaveRemoveColour(IPSelect* sel, IPPage* page, IPVis* vis, int kind)
{
    if (!sel || !page || !vis || !(ipVisHasFill(vis) || ipVisHasStroke(vis)))
        return 0;
    IPUndoRecord* r = newStep(
        sel, page, kind, kind == IP_UNDO_REMOVE_FILL ? "remove fill colour" : "remove stroke colour", vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (vis->kind == IP_VIS_PATH)
        r->savedPaint = static_cast<IPVisPath*>(vis)->paintOp;
    else if (vis->kind == IP_VIS_TEXT)
        r->savedPaint = static_cast<IPVisText*>(vis)->renderMode;
    r->fill = olkChainNew<IPColour>(sel->undoArena);
    r->stroke = r->fill ? olkChainNew<IPColour>(sel->undoArena) : nullptr;
    if (!r->stroke)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipVisGetFillColour(vis, r->fill);
    ipVisGetStrokeColour(vis, r->stroke);
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveLock(IPSelect* sel, IPPage* page, IPVis* vis)
{
    return pushPlainStep(sel, page, IP_UNDO_LOCK, "lock selection", vis);
}

int ipSelectUndoSaveUnlock(IPSelect* sel, IPPage* page, IPVis* vis)
{
    return pushPlainStep(sel, page, IP_UNDO_UNLOCK, "unlock selection", vis);
}

// Records an object that has been added, so that undo removes it. Unlike the other savers it
// treats a null object as an error, and it takes the page before the selection.
int ipSelectUndoSaveAdd(IPPage* page, IPSelect* sel, IPVis* vis, const char* name)
{
    if (!sel || !page)
        return 0;
    if (!vis)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No object to delete");
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_ADD, name, vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveLineWidth(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (!sel || !page || !vis || !(ipVisHasFill(vis) || ipVisHasStroke(vis)))
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_LINE_WIDTH, nullptr, vis);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // A path has a current and a base width, which undo sets together. Text has a single stroke
    // width, so it is stored in both fields.
    if (vis->kind == IP_VIS_PATH) {
        r->width = static_cast<IPVisPath*>(vis)->lineWidth;
        r->baseWidth = static_cast<IPVisPath*>(vis)->baseLineWidth;
    } else if (vis->kind == IP_VIS_TEXT) {
        r->width = r->baseWidth = static_cast<IPVisText*>(vis)->strokeWidth;
    }
    ipSelectUndoPush(sel, r);
    return 0;
}

// The points given are those undo will set, so the caller passes the line's ends from before the
// move. Nothing is recorded while the selection is empty.
int ipSelectUndoSaveLinePoints(IPSelect* sel, IPVis* path, const OLKPoint* start, const OLKPoint* end, IPPage* page)
{
    if (!sel || !page || !path || !start || !end || sel->count == 0)
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_LINE_POINTS, "reposition line", path);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->points[0] = *start;
    r->points[1] = *end;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSavePatternMatrix(IPSelect* sel, IPPage* page, IPVis* path, const IPMatrix* matrix)
{
    // The same lookup is used by undoPatternMatrix, so a step is recorded only for a path whose
    // pattern dictionary can be found. The matrix given is the one undo writes back.
    if (!sel || !page || !matrix || !patternColourOf(path))
        return 0;
    IPUndoRecord* r = newStep(sel, page, IP_UNDO_PATTERN_MATRIX, "", path);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->matrix = *matrix;
    ipSelectUndoPush(sel, r);
    return 0;
}
