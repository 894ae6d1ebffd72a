// Copying the selection into a chain of heap copies (and a clipboard file),
// and pasting a copy or a clipboard file onto a page.
#include "ipselectcopy.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfontmerge.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ippageplace.h"
#include "ipselect.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Both edges of each axis move by the same amount, so width and height stay the same; placePasted
// relies on this when it compares only two edges.
OLKRect shifted(const OLKRect& r, float dx, float dy)
{
    OLKRect out = r;
    out.left += dx;
    out.right += dx;
    out.bottom += dy;
    out.top += dy;
    return out;
}

// Links copy after *last, or makes it the first (a group's first child points
// back at the group).
void append(IPVis** first, IPVis** last, IPVis* copy, IPVis* parent)
{
    copy->next = nullptr;
    if (*last) {
        (*last)->next = copy;
        // Only later siblings point back at the one before them. The first copy of a chain gets
        // the parent instead, which is null at the top level.
        copy->prev = *last;
    } else {
        *first = copy;
        copy->prev = parent;
    }
    *last = copy;
}

// A heap copy. A galley copied off its page has no line list of its own: it
// travels as a Select group of its characters.
IPVis* heapCopy(IPPage* page, IPVis* vis, int deep)
{
    // The null arena puts the copy on the heap, so it can outlive the page's arena and must be
    // freed with ipVisCopyFree or ipVisChainFree.
    IPVis* copy = ipVisCopy(page, nullptr, vis, deep, 0);
    for (IPVis* v = copy; v; v = v == copy ? ipGroupGetFirstChild(v) : ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_GROUP)
            continue;
        auto* g = static_cast<IPVisGroup*>(v);
        if (g->recordCode == IP_VIS_TEXT_GALLEY || g->groupKind == IP_GROUP_TEXT) {
            g->recordCode = IP_VIS_GROUP;
            g->groupKind = IP_GROUP_SELECT;
        }
    }
    return copy;
}

// Copies the selected objects, in display order, into a chain; an object
// under a clipping path goes into a copy of its Clip group.
struct Copier {
    // The page that the objects lie on; the copies are made from it.
    IPPage* page;
    // Must be sorted by display order, as ipSelectCopy does. The members of a Clip group then lie
    // next to each other, and one copy of the group takes them all.
    IPVis* const* objects;
    int32_t count;
    // Maps an object to its parent, with null at the top level. ipSelectCopy creates and frees it;
    // the copier only reads it.
    IPVisParents* parents;

    // Starts at the parent, so a group does not count as lying inside itself.
    bool inside(IPVis* v, IPVis* group) const
    {
        for (IPVis* p = ipVisParentsGet(parents, v); p; p = ipVisParentsGet(parents, p))
            if (p == group)
                return true;
        return false;
    }
    // The outermost Clip group around v that lies inside the open one.
    IPVis* clipGroupFor(IPVis* v, IPVis* open) const
    {
        // The walk goes outwards and overwrites found at each Clip group, so the last one met, the
        // outermost, remains. With nested groups G1 and G2 around v, the answer is G1 when nothing
        // is open and G2 when G1 is open.
        IPVis* found = nullptr;
        for (IPVis* p = ipVisParentsGet(parents, v); p && p != open; p = ipVisParentsGet(parents, p))
            if (ipVisIsClipGroup(p))
                found = p;
        return found;
    }
    // Copies objects from *i onwards until one lies outside the open group, and the index is
    // shared with the caller, which goes on from there. Take A, then B in Clip group G1, C in G2
    // inside G1, and D outside. A is copied at the top; G1 opens for B, then G2 for C. D ends the
    // G2 call and the G1 call in turn and is copied at the top.
    int run(int32_t* i, IPVis* open, IPVis* parentCopy, IPVis** first, IPVis** last) const
    {
        while (*i < count) {
            IPVis* v = objects[*i];
            if (!v) {
                ++*i;
                continue;
            }
            // Not an error: the object stays unconsumed, and the caller, which has an outer group
            // or none open, takes it.
            if (open && !inside(v, open))
                return 0;
            if (IPVis* clip = clipGroupFor(v, open)) {
                IPVis* path = ipGroupGetFirstChild(clip);
                if (!path)
                    return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Clip group without a clipping path");
                IPVis* group = heapCopy(page, clip, 0);
                if (!group)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                // The copied group starts without children before it joins the chain, so freeing
                // the chain after a failure cannot reach objects of the page through it.
                ipGroupSetFirstChild(group, nullptr);
                append(first, last, group, parentCopy);
                IPVis* pathCopy = heapCopy(page, path, 1);
                if (!pathCopy)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                IPVis* childFirst = nullptr;
                IPVis* childLast = nullptr;
                append(&childFirst, &childLast, pathCopy, group);
                // Set before the recursion, so that everything copied so far can be reached from
                // the chain's start if a later copy fails. Once is enough: the path copy stays the
                // first child and later ones are linked behind it.
                ipGroupSetFirstChild(group, childFirst);
                // If the clipping path itself is selected, its copy was just made as the group's
                // first child; moving on keeps it from being copied twice.
                if (v == path)
                    ++*i;
                if (int rc = run(i, clip, group, &childFirst, &childLast))
                    return rc;
                continue;
            }
            // No further Clip group lies between the open one and v here, so v is copied whole,
            // including its children if it is a group.
            IPVis* copy = heapCopy(page, v, 1);
            if (!copy)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            append(first, last, copy, parentCopy);
            ++*i;
        }
        return 0;
    }
};

// Selects what lies in the run, inside Clip groups each child.
int selectPasted(IPSelect* sel, IPPage* page, IPVis* first)
{
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsClipGroup(v)) {
            // A Clip group is not selected as such, but its children are, to any depth. Other
            // groups are selected as one object, without a look inside.
            if (int rc = selectPasted(sel, page, ipGroupGetFirstChild(v)))
                return rc;
        } else if (ipVisIsSelectable(v) && !ipVisIsLocked(v) && !ipVisIsHidden(page, v) && !v->noDraw) {
            if (int rc = ipSelectAddDirect(sel, page, v))
                return rc;
        }
    }
    return 0;
}

// Every edge may differ by up to 0.0005, which absorbs rounding: 595.2756 and 595.2760 count as
// equal, 595.276 and 595.280 do not.
bool sameBox(const OLKRect& a, const OLKRect& b)
{
    return std::fabs(a.left - b.left) <= 0.0005f && std::fabs(a.bottom - b.bottom) <= 0.0005f
        && std::fabs(a.right - b.right) <= 0.0005f && std::fabs(a.top - b.top) <= 0.0005f;
}

// Places the selected, pasted objects (box b): centred in the target (cut to
// the crop box), or kept where they were relative to the source's crop box.
int placePasted(IPSelect* sel, IPPage* page, const OLKRect& b, OLKRect* target, int mode, const OLKRect* sourceCrop,
    OLKRect* pasted)
{
    OLKRect crop;
    ipPageGetCropBox(page, &crop);
    OLKRect to = b;
    if (mode == IP_PASTE_CENTRE && target) {
        OLKRect cut;
        rectNormalise(target);
        // The caller's target is changed in place: its edges are put in order, and it is cut to
        // the crop box if the two overlap. Without an overlap it keeps its full size, and the
        // objects are centred there.
        if (rectIntersection(&cut, target, &crop))
            *target = cut;
        // The distance between the two centres. For a box from 0 to 100 and a target from 300 to
        // 500, dx is 400 - 50 = 350.
        float dx = (target->left + target->right) / 2 - (b.left + b.right) / 2;
        float dy = (target->bottom + target->top) / 2 - (b.bottom + b.top) / 2;
        to = shifted(b, dx, dy);
    } else if (sourceCrop) {
        // Keeps the distance to the crop box's lower left corner: if this page's box starts at 20
        // and the source's at 0, the objects move 20 to the right. Centring without a target also
        // ends up here.
        float dx = crop.left - sourceCrop->left;
        float dy = crop.bottom - sourceCrop->bottom;
        to = shifted(b, dx, dy);
    }
    if (pasted)
        *pasted = to;
    // A shift keeps the size, so equal left and bottom edges mean an equal box and nothing to
    // move.
    if (to.left == b.left && to.bottom == b.bottom)
        return 0;
    // The move belongs to the paste: undoing the paste takes the objects away.
    ipSelectUndoSuspend(1, sel);
    // The result is held back so that recording for undo is switched on again after a failed move
    // too.
    int rc = ipSelectMoveFromTo(&b, sel, &to, page);
    ipSelectUndoSuspend(0, sel);
    return rc;
}

// A pasted Form group placed unchanged would name an XObject of the page it
// came from: it is written anew instead.
void markFormsModified(IPVis* first)
{
    // Walks the whole tree from first, so nested Form groups are marked as well. The pasted chain
    // sits at the end of the page, which keeps the walk off the older objects.
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_GROUP && static_cast<IPVisGroup*>(v)->recordCode == IP_VIS_FORM_START)
            static_cast<IPVisForm*>(v)->formModified = 1;
    }
}

// On a page without objects this is the list head, so callers can insert after the result, or read
// its next, without a special case for the empty page.
IPVis* lastTop(IPPage* page)
{
    IPVis* last = ipPageGetLastTopObj(page);
    return last ? last : &page->head;
}

// Pastes the chain kept in memory. It copies the chain once more instead of linking it in, so the
// same copy can be pasted again and again.
int pasteCopy(IPSelect* sel, IPPage* page, OLKRect* target, OLKRect* pasted, int* mode)
{
    IPVis* chain = sel->clipboard;
    if (!chain)
        return 0;
    OLKRect b;
    ipVisListUnionBounds(page, chain, &b);
    IPVis* before = lastTop(page);
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    for (IPVis* v = chain; v; v = v->next) {
        // Guides in the copy are not pasted. A copy made of guides alone pastes nothing, which is
        // no error, and leaves the selection as it was.
        if (ipVisIsGuide(v))
            continue;
        // These copies live in the page's arena, unlike those of the chain, so they must not be
        // given to ipVisChainFree.
        IPVis* copy = ipVisCopy(page, page->arena, v, 1, 0);
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        append(&first, &last, copy, nullptr);
    }
    if (!first)
        return 0;
    ipPageInsertVisChainAfter(page, before, first, last);
    // Pages are told apart by index alone. On the same page the fonts and Form groups are already
    // known, so neither step is needed.
    bool otherPage = sel->clipboardPage != page->pageIndex;
    if (otherPage) {
        markFormsModified(first);
        if (int rc = ipDocMergeFontList(page, first))
            return rc;
    }
    ipSelectClear(sel);
    if (int rc = selectPasted(sel, page, first))
        return rc;
    OLKRect sourceCrop {};
    bool haveSource = false;
    if (IPPage* source = ipDocLoadPage(page->doc, sel->clipboardPage)) {
        ipPageGetCropBox(source, &sourceCrop);
        haveSource = true;
        ipPageRelease(source);
    }
    // The page copied from may no longer load. That only costs the reference crop box, so its
    // error must not linger.
    olkClearError();
    OLKRect crop;
    ipPageGetCropBox(page, &crop);
    // Between pages with the same crop box the objects keep their place instead of being centred.
    // The change goes to the caller through *mode.
    if (otherPage && haveSource && *mode == IP_PASTE_CENTRE && sameBox(crop, sourceCrop))
        *mode = IP_PASTE_KEEP;
    ipPageSetEdited(page);
    if (int rc = placePasted(sel, page, b, target, *mode, haveSource ? &sourceCrop : nullptr, pasted))
        return rc;
    return ipSelectUndoSavePaste(sel, page, before, nullptr);
}

int pasteFile(IPSelect* sel, IPPage* page, const char* path, OLKRect* target, OLKRect* pasted, int* mode,
    OLKRect* sourceBounds)
{
    IPDoc* doc = page->doc;
    // The file may go away with the process that wrote it: a copy of our own
    // lives as long as the document.
    char local[512];
    // A file the document already keeps as a temporary file is used directly; any other is copied
    // first.
    if (!ipDocIsTempFile(doc, path)) {
        if (olkTempFileName(local, sizeof local))
            return olkErrorOr(OLK_E_CREATE_FAILED);
        if (int rc = olkCopyFile(path, local, ipGetProgress())) {
            unlink(local);
            return rc;
        }
        if (int rc = ipDocAddTempFile(doc, local)) {
            // Until the document has registered the copy, it has to be deleted here; from then on
            // the document looks after it.
            unlink(local);
            return rc;
        }
        path = local;
    }
    // Must be noted before anything is placed: the objects that follow it afterwards are the
    // pasted ones.
    IPVis* before = lastTop(page);
    IPPage* source = ipDocLoadPageFromFile(doc, path, 0, 1);
    if (!source)
        return OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Cannot open %s", path);
    OLKRect sourceCrop;
    ipPageGetCropBox(source, &sourceCrop);
    IPPlaceSettings settings;
    settings.doc = doc;
    settings.pageIndex = page->pageIndex;
    settings.sourcePath = path;
    int rc = ipPagePlaceObjects(page, source, &settings, 1);
    // Handed to the document whether or not placing worked, and therefore before rc is looked at.
    ipPageKeepPlacedSource(doc, source);
    if (rc)
        return rc;
    IPVis* first = before->next;
    ipSelectClear(sel);
    if (!first)
        return 0;
    OLKRect b;
    ipVisListUnionBounds(page, first, &b);
    if (sourceBounds)
        *sourceBounds = b;
    if (int rc = selectPasted(sel, page, first))
        return rc;
    if (int rc = placePasted(sel, page, b, target, *mode, &sourceCrop, pasted))
        return rc;
    return ipSelectUndoSavePaste(sel, page, before, nullptr);
}

int writeSelection(IPSelect* sel, IPPage* page, const char* path, int exportFlag)
{
    int32_t count = 0;
    IPVis** entries = ipSelectGetEntries(sel, &count);
    if (!entries)
        return 0;
    int rc = ipPageExtractObjects(page, path, entries, count, exportFlag, nullptr);
    // Only the array belongs to this function; the objects in it are still those of the page.
    std::free(entries);
    return rc;
}

} // namespace

// Replaces the copy in memory and, when path is given, also writes a clipboard file and returns
// its name there. The buffer at path must hold 512 characters. An empty selection leaves the
// earlier copy in place.
int ipSelectCopy(IPSelect* sel, int pageIndex, char* path, int exportFlag)
{
    if (!sel || !sel->doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipSelectCopy");
    if (ipSelectGetCount(sel) == 0)
        return olkGetError();
    ipVisChainFree(sel->clipboard);
    // Cleared at once, because the steps below can fail and must not leave a pointer to freed
    // objects. After such a failure there is no copy at all.
    sel->clipboard = nullptr;
    IPPage* page = ipDocGetPage(sel->doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int32_t count = 0;
    IPVis** entries = ipSelectGetEntries(sel, &count);
    if (!entries)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The sort below reads the ordinals, so the page has to be numbered first. Selection order may
    // differ from display order, which the copier depends on.
    ipPageNumberVis(page);
    std::stable_sort(entries, entries + count, [](const IPVis* a, const IPVis* b) { return a->ordinal < b->ordinal; });
    Copier copier {page, entries, count, ipVisParentsCreate(ipPageGetFirstVis(page))};
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    int32_t i = 0;
    int rc = copier.run(&i, nullptr, nullptr, &first, &last);
    ipVisParentsFree(copier.parents);
    std::free(entries);
    // A paste on another page no longer finds this page's resources, which
    // the glyphs of a Type 3 font without its own may read.
    if (!rc)
        rc = ipDocGiveType3Resources(page, first, nullptr);
    if (rc) {
        // On failure the chain holds only part of the selection; it is freed and never becomes the
        // clipboard.
        ipVisChainFree(first);
        return rc;
    }
    sel->clipboard = first;
    sel->clipboardPage = pageIndex;
    // The copies share the page's records (graphics-state lists, images):
    // an edited page stays loaded as long as the document.
    ipPageSetEdited(page);
    if (!path)
        return 0;
    // The temporary name serves only to find the folder: "/tmp/abc" gives "/tmp", to which the
    // fixed clipboard name is added. The file of that name is removed again.
    char made[512];
    if (olkTempFileName(made, sizeof made))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    unlink(made);
    std::string folder(made);
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    int n = std::snprintf(path, 512, "%s/%s", folder.c_str(), IP_CLIPBOARD_NAME);
    if (n < 0 || n >= 512)
        return OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "%s", made);
    rc = ipSelectWriteObjectsToPDF(sel, pageIndex, path, exportFlag);
    // Writing the file regenerated the page's content with the selected
    // objects alone: the page is written anew at the next save.
    ipPageSetEdited(page);
    return rc;
}

int ipSelectWriteObjectsToPDF(IPSelect* sel, int pageIndex, const char* path, int exportFlag)
{
    if (!sel || !path)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipSelectWriteObjectsToPDF");
    if (ipSelectGetCount(sel) == 0)
        return 0;
    IPPage* page = ipDocGetPage(sel->doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    return writeSelection(sel, page, path, exportFlag);
}

// Does the same as ipSelectWriteObjectsToPDF, but takes its own use of the page and gives it back
// at the end.
int ipSelectSaveObjectsAsPDF(IPSelect* sel, int pageIndex, const char* path, int exportFlag)
{
    if (!sel || !path)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipSelectSaveObjectsAsPDF");
    if (ipSelectGetCount(sel) == 0)
        return 0;
    IPPage* page = ipDocLoadPage(sel->doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    int rc = writeSelection(sel, page, path, exportFlag);
    // Marked before the release, while this function still holds its use, and also after a failed
    // write.
    ipPageSetEdited(page);
    ipPageRelease(page);
    return rc;
}

// Tells of the copy in memory only; a clipboard file does not count.
int ipSelectHasCopy(const IPSelect* sel)
{
    return sel && sel->clipboard ? 1 : 0;
}

// Pastes the file when path is given, even if there is a copy in memory too. With neither, nothing
// happens and the result is 0.
int ipSelectPasteClipboard(IPSelect* sel, int pageIndex, const char* path, OLKRect* target, OLKRect* pastedBounds,
    IPGState* state, int* mode, OLKRect* sourceBounds)
{
    (void)state; // the objects carry their own graphics state
    if (!sel || !sel->doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipSelectPasteClipboard");
    if (!path && !sel->clipboard)
        return 0;
    int keep = IP_PASTE_KEEP;
    // The helpers read *mode without a test, so a caller that passes null gets a local one that
    // keeps the place.
    if (!mode)
        mode = &keep;
    IPPage* page = ipDocGetPage(sel->doc, pageIndex);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    // A parse error stops the paste only if the page did not end up parsed; otherwise the paste
    // goes on with what was read.
    if (int rc = ipPageParse(page); rc && !page->parsed)
        return rc;
    return path ? pasteFile(sel, page, path, target, pastedBounds, mode, sourceBounds)
                : pasteCopy(sel, page, target, pastedBounds, mode);
}

// Frees one heap copy with the parts it owns. Its neighbours are not relinked, so the caller must
// read next beforehand. Objects from a page's arena must not come here.
void ipVisCopyFree(IPVis* copy, int deep)
{
    if (!copy)
        return;
    switch (copy->kind) {
    case IP_VIS_TEXT:
        std::free(static_cast<IPVisText*>(copy)->chars);
        break;
    case IP_VIS_PATH: {
        auto* p = static_cast<IPVisPath*>(copy);
        for (IPPathSegment* s = p->segments; s;) {
            IPPathSegment* next = s->next;
            std::free(s);
            s = next;
        }
        // Nothing else of the path is freed: graphics-state lists and images are shared with the
        // page.
        std::free(p->patternFill);
        break;
    }
    case IP_VIS_GROUP: {
        auto* g = static_cast<IPVisGroup*>(copy);
        // Groups of a selectable kind lose their children even when deep is 0; for other kinds the
        // children are left alone then.
        if (deep || ipGroupKindIsSelectable(g->groupKind)) {
            for (IPVis* c = g->firstChild; c;) {
                IPVis* next = c->next;
                ipVisCopyFree(c, deep);
                c = next;
            }
        }
        break;
    }
    default: break;
    }
    std::free(copy);
}

// Frees a whole chain with all children, as made by ipSelectCopy. A null chain is fine, so callers
// need not test for an empty clipboard.
void ipVisChainFree(IPVis* first)
{
    for (IPVis* v = first; v;) {
        IPVis* next = v->next;
        ipVisCopyFree(v, 1);
        v = next;
    }
}
